/*
 * Makes the widgets for the application's screens, sheets, notices and cards, so that callers deal
 * in plain QWidget pointers and need no concrete widget class. Each method passes on the models it
 * is given, many together with the clock and ticker shared by this object. The methods keep no
 * record of what they made: placing a widget and deciding when it goes is left to the caller.
 * Where a widget may outlive a model or has to follow one that appears later, the method adds a
 * guarded pointer or a connection for it.
 */
#include "palomir/shell/app_screens.hpp"

#include <QShortcut>

#include "palomir/client/app_config.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/develop/lens/lens_profile_manager.hpp"
#include "palomir/develop/looks/copy_settings_sheet.hpp"
#include "palomir/develop/screen/develop_context.hpp"
#include "palomir/develop/screen/develop_tools.hpp"
#include "palomir/develop/screen/develop_view.hpp"
#include "palomir/exporting/export_notices.hpp"
#include "palomir/exporting/export_page.hpp"
#include "palomir/library/copy_question_card.hpp"
#include "palomir/library/filmstrip.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view.hpp"
#include "palomir/library/merge_notices.hpp"
#include "palomir/library/merge_sheet.hpp"
#include "palomir/library/status_line.hpp"
#include "palomir/settings/about_view.hpp"
#include "palomir/settings/beta_notice.hpp"
#include "palomir/settings/display_settings.hpp"
#include "palomir/settings/prerelease_notice.hpp"
#include "palomir/settings/settings_buttons.hpp"
#include "palomir/settings/settings_view.hpp"
#include "palomir/settings/update_prompt.hpp"
#include "palomir/settings/usage_question.hpp"
#include "palomir/shell/app_model.hpp"
#include "palomir/shell/library_picture.hpp"

namespace palomir::shell {

QWidget* AppScreens::libraryView(library::LibraryModel& model,
                                 std::function<void(const QString&)> onOpen, QWidget* sidebarFoot) {
    return new library::LibraryView(model, std::move(onOpen), sidebarFoot, ticker_, clock_);
}

QWidget* AppScreens::developView(develop::DevelopModel& model, library::LibraryModel& filmstrip,
                                 QWidget* railFoot, double topInset) {
    // The develop view receives the strip as a finished widget, so the filmstrip's library model
    // does not have to be passed to it.
    QWidget* strip = new library::Filmstrip(filmstrip, ticker_);
    return new develop::DevelopView(model, clock_, &ticker_, strip, railFoot, topInset);
}

QWidget* AppScreens::settingsButtons(settings::AppSettings& settings,
                                     settings::UpdateModel& updates) {
    // The gear asks at its click, so a hook set later still counts.
    return new settings::SettingsButtons(settings, updates, [this] {
        // With no hook set the click does nothing. The lambda holds this object by plain pointer,
        // so the object must outlive the buttons.
        if (opensSettings_) opensSettings_();
    });
}

QWidget* AppScreens::libraryContext(library::LibraryModel& model) {
    auto* context = new library::LibraryContext(model, ticker_);
    context->setObjectName(QStringLiteral("LibraryContext"));
    return context;
}

QWidget* AppScreens::developContext(develop::DevelopModel& model) {
    return new develop::DevelopContext(model);
}

QWidget* AppScreens::developTools(develop::DevelopModel& model) {
    return new develop::DevelopTools(model);
}

QWidget* AppScreens::exportPage(AppModel& app, exporting::ExportModel& model,
                                library::LibraryModel& library, double headerLeading,
                                std::function<void()> onClose) {
    // The page asks for pictures later, possibly after the library model is gone. The guarded
    // pointer turns null then, where a captured reference would dangle.
    const QPointer<library::LibraryModel> source(&library);
    // The count and the selector are asked for once, when the page is made. AppModel::openExport
    // sets the photos before it raises the export flag, so a page made in answer to that flag
    // finds the new ones.
    return new exporting::ExportPage(
        model, app.models(), app.exportPhotos(), library.actedOnCount(), library.selector(),
        headerLeading,
        [source](QString id, std::int64_t longEdge) {
            return libraryPicture(source, std::move(id), longEdge);
        },
        std::move(onClose), clock_, ticker_);
}

QWidget* AppScreens::mergeNotices(library::LibraryModel& model) {
    return new library::MergeNotices(model, ticker_);
}

QWidget* AppScreens::exportNotices(exporting::ExportModel& model) {
    auto* notices = new exporting::ExportNotices(model, ticker_);
    notices->setObjectName(QStringLiteral("ExportNotices"));
    return notices;
}

QWidget* AppScreens::mergeSheet(library::LibraryModel& library, library::Merging& merging) {
    return new library::MergeSheet(library, merging, ticker_);
}

QWidget* AppScreens::copySettingsSheet(develop::DevelopModel& model,
                                       client::SettingsClipboard& clipboard,
                                       const client::SettingsClipboard::Request& request) {
    return new develop::CopySettingsSheet(model, clipboard, request, ticker_);
}

QWidget* AppScreens::copyQuestionCard(const library::PromisedPhotos::CopyQuestion& question,
                                      std::function<void(bool, bool)> onAnswer) {
    auto* card = new library::CopyQuestionCard(question, std::move(onAnswer));
    // Over the root view the card is a layer of its own, not a sheet: its keys
    // are the sheet's, Return copying and Escape cancelling.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // Qt tells the main Return key from the Enter key of the keypad, so each gets its own
        // shortcut. The shortcuts are children of the card and are deleted with it.
        QObject::connect(new QShortcut(key, card), &QShortcut::activated, card->copyButton(),
                         &QAbstractButton::click);
    }
    // As with copying, the key clicks the button instead of calling onAnswer, so a disabled button
    // also blocks its key.
    QObject::connect(new QShortcut(QKeySequence(Qt::Key_Escape), card), &QShortcut::activated,
                     card->cancelButton(), &QAbstractButton::click);
    return card;
}

// The statistics go unused: the card reports the choice through onChoose alone, and recording it
// is up to the caller.
QWidget* AppScreens::usageQuestion(settings::UsageStatistics&,
                                   std::function<void(settings::UsageSharing)> onChoose) {
    return new settings::UsageQuestion(std::move(onChoose));
}

QWidget* AppScreens::betaNoticeCard(std::optional<std::function<void()>> onClose) {
    // The disclaimer's page for the loaded language on the configured site.
    const client::AppConfig config = client::AppConfig::load();
    // Site and language are read at this call, so a card made later may lead to another page. A
    // missing onClose is handed on as missing, not as an empty function, which lets the card tell
    // the two apart.
    return new settings::BetaNoticeCard(
        settings::BetaNotice::disclaimerURL(config.webSite, client::Strings::launch().language()),
        settings::desktopURLOpener(), std::move(onClose));
}

QWidget* AppScreens::updatePrompt(settings::UpdateModel& updates) {
    return new settings::UpdatePrompt(updates, ticker_);
}

namespace {

// Gathers the models as they are at this moment. AppModel creates them only once its backend is
// ready, so settingsView calls this again at each modelsChanged instead of keeping the first
// result.
settings::SettingsView::Models settingsModels(const AppModel& app) {
    return {app.catalogSettings(), app.models(), app.agents(), app.storage()};
}

}  // namespace

QWidget* AppScreens::settingsView(AppModel& app) {
    // The inputs are handed over once, at construction, while the second argument is replaced
    // through setModels during the view's life. The view is also the context of the connection
    // below and app is its sender, so the connection ends when either goes and the captured
    // pointer and reference are not used after that.
    auto* view = new settings::SettingsView(
        settings::SettingsView::Inputs{app.settings(), app.usage(), app.updates(), app.launcher(),
                                       clock_, ticker_},
        settingsModels(app));
    // A tab comes as soon as its model exists and goes with it.
    QObject::connect(&app, &AppModel::modelsChanged, view,
                     [view, &app] { view->setModels(settingsModels(app)); });
    // The connection needs the SettingsView itself, so it is made before the view goes into
    // windowGlass, whose result is what the caller receives.
    return design::windowGlass(view);
}

QWidget* AppScreens::aboutView(settings::AppSettings& settings, const QString& version,
                               const QString& build) {
    const client::AppConfig config = client::AppConfig::load();
    settings::AboutFacts facts{version, build, config.copyright, config.webSite, std::nullopt};
    return new settings::AboutView(settings, std::move(facts), settings::desktopURLOpener());
}

QWidget* AppScreens::lensProfileManager(client::LensProfilesModel& model) {
    return new develop::LensProfileManager(model, &ticker_);
}

}  // namespace palomir::shell
