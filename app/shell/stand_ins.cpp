/*
 * Creates the widgets for the app's screens, sheets, notices and cards on request. Some of them
 * need a clock or a ticker; when that is not set, the method returns a dashed frame carrying the
 * screen's name instead, so the layout around it still works. Both are looked at when a method is
 * called, so setting them later does not change a widget already handed out. Models passed by
 * reference stay the caller's and are handed on to the real widgets, while callbacks are moved
 * into them.
 */
#include "palomir/shell/stand_ins.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QShortcut>

#include <algorithm>

#include "palomir/client/app_config.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/develop/copy_settings_sheet.hpp"
#include "palomir/develop/develop_context.hpp"
#include "palomir/develop/develop_tools.hpp"
#include "palomir/develop/develop_view.hpp"
#include "palomir/develop/lens_profile_manager.hpp"
#include "palomir/exporting/export_notices.hpp"
#include "palomir/exporting/export_page.hpp"
#include "palomir/library/copy_question_card.hpp"
#include "palomir/library/filmstrip.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view.hpp"
#include "palomir/library/status_line.hpp"
#include "palomir/library/merge_notices.hpp"
#include "palomir/library/merge_sheet.hpp"
#include "palomir/settings/about_view.hpp"
#include "palomir/settings/display_settings.hpp"
#include "palomir/settings/beta_notice.hpp"
#include "palomir/settings/prerelease_notice.hpp"
#include "palomir/settings/settings_buttons.hpp"
#include "palomir/settings/settings_view.hpp"
#include "palomir/settings/update_prompt.hpp"
#include "palomir/settings/usage_question.hpp"
#include "palomir/shell/app_model.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::shell {

// A valid size is fixed; an invalid one, such as a default QSize(), leaves the widget free to be
// stretched by its layout. QSize(0, 0) counts as valid and pins it to nothing.
StandIn::StandIn(const QString& name, QSize size, QWidget* parent) : QWidget(parent), size_(size) {
    setObjectName(name);
    setAccessibleName(name);
    if (size_.isValid()) setFixedSize(size_);
}

// An invalid size is reported as zero by zero, so the frame asks for no room of its own.
QSize StandIn::sizeHint() const { return size_.isValid() ? size_ : QSize(0, 0); }

void StandIn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPen pen(theme.hairline(), 1, Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen one pixel wide is centred on its path, so the half pixel inset keeps the line inside
    // the widget: at a width of 100 it runs from 0.5 to 99.5 and is not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

namespace {

// The stand-in keeps what it was handed, so nothing leaks or dangles.
template <typename... Owned>
QWidget* standIn(const char* name, QSize size, Owned*... owned) {
    // Created without a parent, so whoever receives the widget has to place it in a tree or delete
    // it.
    auto* widget = new StandIn(QString::fromLatin1(name), size);
    (
        [&] {
            // Null entries are skipped, so callers can pass optional widgets unchecked.
            if (owned) owned->setParent(widget);
        }(),
        ...);
    return widget;
}

}  // namespace

QWidget* StandInScreens::libraryView(library::LibraryModel& model, std::function<void(const QString&)> onOpen,
                                     QWidget* sidebarFoot) {
    // The real screen animates on the ticker and pauses on the clock.
    if (clock_ && ticker_) return new library::LibraryView(model, std::move(onOpen), sidebarFoot, *ticker_, *clock_);
    auto* view = standIn("LibraryView", QSize(), sidebarFoot);
    // The foot now belongs to the placeholder, which has no layout for it. Hiding it explicitly
    // keeps it from appearing when the placeholder is shown.
    if (sidebarFoot) sidebarFoot->hide();
    return view;
}

QWidget* StandInScreens::developView(develop::DevelopModel& model, library::LibraryModel& filmstrip,
                                     QWidget* railFoot, double topInset) {
    // Only the clock decides here. The ticker is passed on as a pointer and may be null, in which
    // case the view is built without a filmstrip.
    if (clock_) {
        QWidget* strip = ticker_ ? new library::Filmstrip(filmstrip, *ticker_) : nullptr;
        return new develop::DevelopView(model, *clock_, ticker_, strip, railFoot, topInset);
    }
    QWidget* view = standIn("DevelopView", QSize());
    // The same treatment the sidebar foot gets in libraryView: owned by the placeholder, but not
    // visible.
    if (railFoot) railFoot->setParent(view);
    if (railFoot) railFoot->hide();
    return view;
}

// The callback holds this object, so it must outlive the buttons or at least their last click.
QWidget* StandInScreens::settingsButtons(settings::AppSettings& settings, settings::UpdateModel& updates) {
    // The gear asks at its click, so a hook set later still counts.
    return new settings::SettingsButtons(settings, updates, [this] {
        // With no hook set, the click does nothing.
        if (opensSettings_) opensSettings_();
    });
}

QWidget* StandInScreens::libraryContext(library::LibraryModel& model) {
    if (ticker_) {
        auto* context = new library::LibraryContext(model, *ticker_);
        // The same name the placeholder would carry, so a lookup by object name finds either one.
        context->setObjectName(QStringLiteral("LibraryContext"));
        return context;
    }
    return standIn("LibraryContext", QSize(160, 24));
}

QWidget* StandInScreens::developContext(develop::DevelopModel& model) { return new develop::DevelopContext(model); }

QWidget* StandInScreens::developTools(develop::DevelopModel& model) { return new develop::DevelopTools(model); }

namespace {

// The library's thumbnail store as the export page asks it: the picture or none.
client::Task<std::optional<QImage>> libraryThumbnail(QPointer<library::LibraryModel> library, QString id,
                                                     std::int64_t longEdge) {
    // The library may be gone by the time this runs, which gives no picture. The parameters are
    // taken by value because a coroutine keeps its own copies across a suspension, whereas
    // references could dangle.
    if (!library) co_return std::nullopt;
    // The library is not touched again after this wait, so it needs no second check.
    std::optional<library::Thumbnail> thumbnail = co_await library->thumbnail(std::move(id), longEdge);
    if (!thumbnail) co_return std::nullopt;
    co_return thumbnail->image;
}

}  // namespace

QWidget* StandInScreens::exportPage(AppModel& app, exporting::ExportModel& model, library::LibraryModel& library,
                                    double headerLeading, std::function<void()> onClose) {
    if (!clock_ || !ticker_) return standIn("ExportPage", QSize());
    // The page can ask for thumbnails after the library is deleted; the guarded pointer then reads
    // as null and libraryThumbnail answers with none.
    const QPointer<library::LibraryModel> source(&library);
    return new exporting::ExportPage(
        model, app.models(), app.exportPhotos(), library.actedOnCount(), library.selector(), headerLeading,
        [source](QString id, std::int64_t longEdge) { return libraryThumbnail(source, std::move(id), longEdge); },
        std::move(onClose), *clock_, *ticker_);
}

QWidget* StandInScreens::mergeNotices(library::LibraryModel& model) {
    // The notices animate on the ticker; without one they stand in.
    if (ticker_) return new library::MergeNotices(model, *ticker_);
    // Fixed at zero, so missing notices take up no room, unlike the sheets, whose placeholders get
    // no fixed size.
    return standIn("MergeNotices", QSize(0, 0));
}

QWidget* StandInScreens::exportNotices(exporting::ExportModel& model) {
    // The notices animate on the ticker; without one they stand in.
    if (ticker_) {
        auto* notices = new exporting::ExportNotices(model, *ticker_);
        // Matches the placeholder's name below, as in libraryContext.
        notices->setObjectName(QStringLiteral("ExportNotices"));
        return notices;
    }
    return standIn("ExportNotices", QSize(0, 0));
}

QWidget* StandInScreens::mergeSheet(library::LibraryModel& library, library::Merging& merging) {
    if (ticker_) return new library::MergeSheet(library, merging, *ticker_);
    // Nothing is handed to the placeholder: both models are references and remain with the caller.
    return standIn("MergeSheet", QSize());
}

QWidget* StandInScreens::copySettingsSheet(develop::DevelopModel& model, client::SettingsClipboard& clipboard,
                                           const client::SettingsClipboard::Request& request) {
    if (ticker_) return new develop::CopySettingsSheet(model, clipboard, request, *ticker_);
    return standIn("CopySettingsSheet", QSize());
}

QWidget* StandInScreens::copyQuestionCard(const library::PromisedPhotos::CopyQuestion& question,
                                          std::function<void(bool, bool)> onAnswer) {
    auto* card = new library::CopyQuestionCard(question, std::move(onAnswer));
    // Over the root view the card is a layer of its own, not a sheet: its keys
    // are the sheet's, Return copying and Escape cancelling.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // Return and the keypad's Enter are separate keys in Qt, so each gets a shortcut. Each one
        // belongs to the card and goes with it. Clicking the button instead of calling onAnswer
        // means a disabled button ignores the key too.
        QObject::connect(new QShortcut(key, card), &QShortcut::activated, card->copyButton(),
                         &QAbstractButton::click);
    }
    QObject::connect(new QShortcut(QKeySequence(Qt::Key_Escape), card), &QShortcut::activated,
                     card->cancelButton(), &QAbstractButton::click);
    return card;
}

// The choice leaves only through onChoose; the statistics are not read here.
QWidget* StandInScreens::usageQuestion(settings::UsageStatistics&,
                                       std::function<void(settings::UsageSharing)> onChoose) {
    return new settings::UsageQuestion(std::move(onChoose));
}

// Needs neither clock nor ticker, so there is no placeholder for it. The configuration is loaded
// anew at each call.
QWidget* StandInScreens::betaNoticeCard(std::optional<std::function<void()>> onClose) {
    // The disclaimer's page for the loaded language on the configured site.
    const client::AppConfig config = client::AppConfig::load();
    return new settings::BetaNoticeCard(
        settings::BetaNotice::disclaimerUrl(config.webSite, client::Strings::launch().language()),
        settings::desktopUrlOpener(), std::move(onClose));
}

QWidget* StandInScreens::updatePrompt(settings::UpdateModel& updates) {
    // Its progress moves on the ticker; without one it stands in.
    if (!ticker_) return standIn("UpdatePrompt", QSize(420, 260));
    return new settings::UpdatePrompt(updates, *ticker_);
}

namespace {

// Takes the app's models as they are at this moment. The order must match the members of Models,
// since they are filled by position.
settings::SettingsView::Models settingsModels(const AppModel& app) {
    return {app.catalogSettings(), app.models(), app.agents(), app.storage()};
}

}  // namespace

QWidget* StandInScreens::settingsView(AppModel& app) {
    // Its tabs need the clock and the ticker; without them it stands in.
    if (!clock_ || !ticker_) return standIn("SettingsView", QSize(600, 480));
    // Starts with the models present now and takes a fresh set at each modelsChanged. The view is
    // the context of that connection, so the updates stop when it is deleted, and the app,
    // captured by reference, is the sender itself.
    auto* view = new settings::SettingsView(
        settings::SettingsView::Inputs{app.settings(), app.usage(), app.updates(), app.launcher(), *clock_, *ticker_},
        settingsModels(app));
    // A tab comes as soon as its model exists and goes with it.
    QObject::connect(&app, &AppModel::modelsChanged, view, [view, &app] { view->setModels(settingsModels(app)); });
    // The caller gets the glass around the view, not the view itself.
    return design::windowGlass(view);
}

QWidget* StandInScreens::aboutView(settings::AppSettings& settings, const QString& version, const QString& build) {
    const client::AppConfig config = client::AppConfig::load();
    settings::AboutFacts facts{version, build, config.copyright, config.webSite, std::nullopt};
    return new settings::AboutView(settings, std::move(facts), settings::desktopUrlOpener());
}

QWidget* StandInScreens::lensProfileManager(client::LensProfilesModel& model) {
    // The ticker goes in as a pointer and may be null, so the manager is the real one either way.
    return new develop::LensProfileManager(model, ticker_);
}

}  // namespace palomir::shell
