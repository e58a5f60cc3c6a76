/*
 * Shows the models as a scrolled list, with a failure notice under it and a confirmation card
 * before a removal. The model object is the source of truth: its signals lead to rows and notice
 * being thrown away and built anew, not patched. Row rebuilds wait for the next event loop turn,
 * so an install click puts a progress bar into its row in the meantime. The notice is rebuilt at
 * once on its own signal. A removal keeps the chosen entry in removing_ until a button or the end
 * of the sheet clears it.
 */
#include "palomir/settings/models_tab.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <variant>

#include "content_holder.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/settings/models_tab_rows.hpp"
#include "palomir/settings/settings_inks.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/storage_figures.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/v1/error_code.pb.h"

namespace palomir::settings {

namespace {

// A row's rounded plate of the control fill at half its opacity.
class ModelRow final : public QWidget {
  public:
    ModelRow() { follower_.follow(this); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QColor fill = style::ViewContext::themeOf(this).controlFill();
        // Scaling the alpha keeps whatever translucency the theme gave the fill: 0.2 becomes 0.1,
        // where setting a plain 0.5 would make the plate stronger than the control fill itself.
        fill.setAlphaF(fill.alphaF() * 0.5f);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(shape, fill);
    }

  private:
    design::ContextFollower follower_;
};

// A size: its label in the section-label style, then the count.
void addSize(QHBoxLayout* line, const char* labelKey, const QString& count) {
    auto* pair = new QHBoxLayout;
    pair->setSpacing(4);
    pair->addWidget(sectionTitle(settingsWord(labelKey), inkOf(&style::Theme::secondaryInk)), 0,
                    Qt::AlignVCenter);
    pair->addWidget(new design::TextLabel(count, style::Typography::numeric(),
                                          inkOf(&style::Theme::ink), false),
                    0, Qt::AlignVCenter);
    line->addLayout(pair);
}

}  // namespace

ModelsSettings::ModelsSettings(client::ModelsModel& model, style::FrameTicker& ticker,
                               QWidget* parent)
    : QWidget(parent), model_(&model), ticker_(ticker) {
    setObjectName(QStringLiteral("ModelsSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addWidget(new design::TextLabel(settingsWord("settings.models.intro"),
                                            style::Typography::body(), inkOf(&style::Theme::ink),
                                            true));
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("modelsList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is always there, so the rows keep their width and their wrapped reasons do not
    // reflow when the list grows past the visible height.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setMinimumHeight(kMinimumListHeight);
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    listHolder_ = makeHolder();
    inner->addWidget(listHolder_);
    // The stretch takes the spare height, so a short list stays at the top and its rows are not
    // pulled apart.
    inner->addStretch(1);
    scroll_->setWidget(content);
    // The scroll area turns its content's fill on; the window's glass shows through.
    content->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
    failureHolder_ = makeHolder();
    column->addWidget(failureHolder_);

    // Both signals end in the same deferred rebuild, so a change that raises the two of them in
    // one turn builds the rows once.
    connect(&model, &client::ModelsModel::modelsChanged, this, &ModelsSettings::scheduleRebuild);
    connect(&model, &client::ModelsModel::installingChanged, this,
            &ModelsSettings::scheduleRebuild);
    // This one is not deferred: the notice has its own holder, so replacing it leaves a pressed
    // row button alone. The dismiss button, which does sit in that holder, puts off its own action
    // instead.
    connect(&model, &client::ModelsModel::failureChanged, this, &ModelsSettings::rebuildFailure);
    rebuildRows();
    rebuildFailure();
}

// The dismiss button stands for the notice as a whole: while there is none, the text is empty too.
QString ModelsSettings::failureText() const { return dismiss_ ? failureText_ : QString(); }

void ModelsSettings::scheduleRebuild() {
    // The pressed button may be one of the rows': they go on the next turn.
    if (rebuildPending_) return;
    // The flag folds repeated signals into one timer. It is lowered before the rows are built, so
    // a signal raised during the rebuild schedules another one and is not lost. The timer has this
    // widget as its context and does not fire once the widget is gone.
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        rebuildPending_ = false;
        rebuildRows();
    });
}

// Builds one row per entry in the model's order. What stands at the end of a row is chosen by the
// first match: not downloadable gives a label, a running install a bar, installed a Remove button,
// blocked a disabled Install button, and the rest a live Install button. Changing the order
// changes which state wins.
void ModelsSettings::rebuildRows() {
    if (!model_) return;
    client::ModelsModel& model = *model_;
    // The rows point at widgets in the holder, so they are dropped before its content is replaced.
    rows_.clear();
    QVBoxLayout* list = replaceContent(listHolder_, 1);
    for (const palomir::v1::Model& entry : model.models()) {
        Row row;
        row.id = entry.model_id();
        auto* widget = new ModelRow;
        widget->setObjectName(QString::fromStdString(entry.model_id()));
        row.widget = widget;
        auto* line = new QHBoxLayout(widget);
        row.line = line;
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(new design::TextLabel(QString::fromStdString(entry.name()),
                                               style::Typography::label(),
                                               inkOf(&style::Theme::primaryInk), false));
        row.task = settingsWord(taskKey(entry.task()));
        texts->addWidget(new design::TextLabel(row.task, style::Typography::body(),
                                               inkOf(&style::Theme::ink), false));
        auto* sizes = new QHBoxLayout;
        sizes->setSpacing(10);
        const bool downloadable = isDownloadable(entry);
        // Both conditions are needed for the word in place of a figure. Zero bytes with the
        // unpublished blocker reads as unpublished; zero bytes with another blocker, or a known
        // size with the unpublished one, still goes through byteCountText.
        if (downloadable) {
            // A size the publisher does not list is not shown as zero.
            row.download = entry.download_bytes() == 0 &&
                                   entry.blocker() == palomir::v1::MODEL_BLOCKER_UNPUBLISHED
                               ? settingsWord("settings.models.sizeUnpublished")
                               : byteCountText(entry.download_bytes());
            addSize(sizes, "settings.models.download", *row.download);
        }
        row.memory = byteCountText(entry.memory_estimate_bytes());
        addSize(sizes, "settings.models.memory", row.memory);
        sizes->addStretch(1);
        texts->addLayout(sizes);
        // Why a model this build cannot install is not offered, in its row.
        if (downloadable && !entry.installed()) {
            // A null key means there is nothing to explain: row.blocked stays unset, and the row
            // gets a live Install button further down unless an install is already running.
            if (const char* key = blockerKey(entry.blocker())) {
                row.blocked = settingsWord(key);
                auto* reason = new design::TextLabel(*row.blocked, style::Typography::body(),
                                                     inkOf(&style::Theme::secondaryInk), true);
                reason->setObjectName(QStringLiteral("blocked"));
                texts->addWidget(reason);
            }
        }
        // The labels were put into layouts that had no widget yet. Joining them to the row's own
        // layout is what gives them the row as parent, and with it their owner.
        line->addLayout(texts, 1);

        const std::string& id = entry.model_id();
        if (!downloadable) {
            // Set for every entry that cannot be downloaded, including one whose label says it is
            // not carried. It tells the kind of row, not whether the model is present.
            row.builtIn = true;
            // A carried model this build lacks is not called built in, nor one
            // that waits for the detector standing in for it to be installed.
            const bool carried = entry.installed();
            line->addWidget(
                new design::TextLabel(settingsWord(carried ? "settings.models.builtIn"
                                                           : "settings.models.notCarried"),
                                      style::Typography::body(), inkOf(&style::Theme::secondaryInk),
                                      false),
                0, Qt::AlignVCenter);
        } else if (const std::optional<double> fraction = model.installProgress(id)) {
            // The branch tests whether there is a fraction, not its value, so an install that
            // stands at 0.0 already shows a bar. It comes before the installed and blocked
            // branches, so a running install hides both buttons.
            auto* bar = new style::ProgressBar(*fraction, 1, ticker_);
            bar->setFixedWidth(kProgressWidth);
            row.progress = bar;
            line->addWidget(bar, 0, Qt::AlignVCenter);
        } else if (entry.installed()) {
            auto* remove = new design::SecondaryButton(settingsWord("settings.models.remove"));
            // The handler holds its own copy of the entry, because the model's list may have
            // changed by the time of the click.
            connect(remove, &QAbstractButton::clicked, this,
                    [this, chosen = entry] { askRemoval(chosen); });
            row.button = remove;
            line->addWidget(remove, 0, Qt::AlignVCenter);
        } else if (row.blocked) {
            // Install would only be refused: the button stays, disabled.
            auto* install = new design::SecondaryButton(settingsWord("settings.models.install"));
            install->setEnabled(false);
            install->setToolTip(row.blocked->toHtmlEscaped());
            row.button = install;
            line->addWidget(install, 0, Qt::AlignVCenter);
        } else {
            auto* install = new design::SecondaryButton(settingsWord("settings.models.install"));
            // The id is captured as a copy of the string, although it is a reference here, so the
            // handler does not depend on the entry living on. The bar is asked for right after the
            // install starts, since the rebuild comes a turn later at the earliest.
            connect(install, &QAbstractButton::clicked, this, [this, id] {
                if (!model_) return;
                model_->install(id);
                showProgress(id);
            });
            row.button = install;
            line->addWidget(install, 0, Qt::AlignVCenter);
        }
        list->addWidget(widget);
        // The row is stored last, when its button or bar is set, because showProgress reads those
        // pointers from the stored copy.
        rows_.push_back(row);
    }
}

// Bridges the time between an install click and the next rebuild. When the model reports no
// progress for the id, for example because the install did not start, the row keeps its button.
void ModelsSettings::showProgress(const std::string& id) {
    if (!model_) return;
    const std::optional<double> fraction = model_->installProgress(id);
    if (!fraction) return;
    for (Row& row : rows_) {
        // A row that already has a bar, or has no button to replace, is left alone, so a second
        // call for the same id adds no second bar.
        if (row.id != id || row.progress || !row.button) continue;
        // The pressed button is hidden, not deleted: the rebuild takes it.
        row.button->hide();
        // Hiding takes the button out of the layout's space, and clearing the pointer makes the
        // row look the same as one built with a bar.
        row.button = nullptr;
        auto* bar = new style::ProgressBar(*fraction, 1, ticker_);
        bar->setFixedWidth(kProgressWidth);
        row.progress = bar;
        row.line->addWidget(bar, 0, Qt::AlignVCenter);
    }
}

// Goes from the most specific reading of a failure to the most general. Each branch returns only
// when the details it needs are there; anything else falls through to the client's own localized
// text at the end, so an unknown code or detail still yields a message.
QString modelsFailureText(const client::PalomirError& failure) {
    // A refusal that names what this build lacks says that plainly: the
    // request itself was sound.
    if (failure.code == palomir::v1::ERROR_CODE_INVALID_ARGUMENT) {
        const auto argument = failure.details.find("argument");
        if (argument != failure.details.end() &&
            std::holds_alternative<std::string>(argument->second)) {
            const std::string& name = std::get<std::string>(argument->second);
            if (name == "model_source") return settingsWord("settings.models.noSource");
            if (name == "models_directory") return settingsWord("settings.models.carriedOnly");
        }
    }
    // A detail is a variant, so a key that is missing and a key that holds another type are
    // treated alike: both give no value, and the caller need not catch an exception from std::get.
    const auto text = [&failure](const char* key) -> std::optional<std::string> {
        const auto found = failure.details.find(key);
        if (found == failure.details.end() || !std::holds_alternative<std::string>(found->second))
            return std::nullopt;
        return std::get<std::string>(found->second);
    };
    // The key carries its placeholders, one %@ for each argument, and the arguments fill them in
    // order. A caller that adds or swaps an argument has to change the key and its text as well.
    const auto format = [](const char* key, const std::vector<QString>& arguments) {
        std::vector<client::FormatArgument> values;
        values.reserve(arguments.size());
        for (const QString& argument : arguments) values.emplace_back(argument);
        return client::Strings::launch().format(settingsText(key), values);
    };
    // A missing detail becomes an empty string here. For the url, that emptiness is tested below
    // before the server is blamed.
    const QString file = QString::fromStdString(text("file").value_or(std::string()));
    const QString url = QString::fromStdString(text("url").value_or(std::string()));
    if (failure.code == palomir::v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED) {
        // Refused before any fetch: what would be fetched, and why not.
        const std::optional<std::string> needs = text("needs");
        if (needs == "self_test_reference")
            return format("settings.models.noSelfTest %@ %@", {file, QUrl(url).host()});
        if (needs == "published_size" || needs == "published_checksum")
            return format("settings.models.unpublished %@ %@", {file, QUrl(url).host()});
        // The publisher's server did not give the file.
        if (!url.isEmpty()) return format("settings.models.notServed %@", {QUrl(url).host()});
    }
    // Only the presence of the self_test detail counts, whatever its type. A mismatch without it
    // gets the general text.
    if (failure.code == palomir::v1::ERROR_CODE_MODEL_CHECKSUM_MISMATCH &&
        failure.details.count("self_test") > 0) {
        return settingsWord("settings.models.selfTestFailed");
    }
    return client::localizedText(failure).resolved();
}

void ModelsSettings::rebuildFailure() {
    QVBoxLayout* column = replaceContent(failureHolder_, 0);
    // The old state is cleared before the failure is looked at, so a failure that has been taken
    // back leaves an empty holder and an empty failureText.
    dismiss_ = nullptr;
    failureText_.clear();
    if (!model_ || !model_->failure()) return;
    failureText_ = modelsFailureText(*model_->failure());
    auto* notice = new QHBoxLayout;
    notice->setSpacing(8);
    notice->addWidget(new design::SymbolLabel(style::symbol("exclamationmark.triangle"), 14,
                                              inkOf(&style::Theme::ink)),
                      0, Qt::AlignVCenter);
    auto* label = new design::TextLabel(failureText_, style::Typography::body(),
                                        inkOf(&style::Theme::primaryInk), true);
    label->setObjectName(QStringLiteral("failure"));
    notice->addWidget(label, 1, Qt::AlignVCenter);
    // The guard is checked twice, in the click and again in the timer, because the tab can be
    // destroyed before either runs.
    QPointer<ModelsSettings> self(this);
    auto* dismiss = new design::IconButton(style::symbol("xmark"), settingsWord("settings.dismiss"),
                                           false, 22, [self] {
                                               // The next turn: this button goes with the notice.
                                               if (self)
                                                   QTimer::singleShot(0, self, [self] {
                                                       // Only the model is changed here. The notice goes
                                                       // when failureChanged brings rebuildFailure round
                                                       // again.
                                                       if (self && self->model_)
                                                           self->model_->setFailure(std::nullopt);
                                                   });
                                           });
    dismiss->setObjectName(QStringLiteral("dismiss"));
    dismiss_ = dismiss;
    notice->addWidget(dismiss, 0, Qt::AlignVCenter);
    column->addLayout(notice);
}

// Opens the confirmation card for one model. Nothing is removed here: the entry waits in removing_
// until the card's destructive button is pressed. A tab without a window does nothing.
void ModelsSettings::askRemoval(const palomir::v1::Model& model) {
    QWidget* top = window();
    if (!top) return;
    removing_ = model;
    design::SheetPresenter* sheets = design::SheetPresenter::of(top);
    // The presenter belongs to the window, which can differ from one call to the next. Connecting
    // only when it changes, and disconnecting the former one, keeps sheetEnded from being called
    // twice for one sheet.
    if (presenter_ != sheets) {
        if (presenter_) disconnect(presenter_, nullptr, this, nullptr);
        presenter_ = sheets;
        connect(sheets, &design::SheetPresenter::sheetEnded, this, &ModelsSettings::sheetEnded);
    }
    QPointer<ModelsSettings> self(this);
    // One destructive action; the other button only closes.
    auto* card = new design::ConfirmationCard(
        settingsWord("settings.models.remove.title"),
        settingsWord("settings.models.remove.message"), std::nullopt,
        settingsWord("settings.models.remove"), settingsWord("settings.models.keep"),
        [self] {
            if (!self) return;
            // The choice is copied out first, because closeRemoval resets removing_. Closing
            // before removing also means the card is on its way out when the model starts to
            // signal changes.
            const std::optional<palomir::v1::Model> chosen = self->removing_;
            self->closeRemoval();
            if (chosen && self->model_) self->model_->remove(chosen->model_id());
        },
        [self] {
            if (self) self->closeRemoval();
        });
    card->setObjectName(QStringLiteral("modelRemovalCard"));
    if (style::ViewContext* context = style::ViewContext::of(this))
        style::ViewContext::adopt(card, context);
    // While the flag is down, sheetEnded returns at once. Should present end an earlier sheet,
    // that signal would otherwise clear the removing_ and card_ just set for the new one.
    presenting_ = false;
    card_ = card;
    sheets->present(card, card->keepButton(), card->keepButton());
    presenting_ = true;
}

// Shared by both buttons of the card. The flag goes down before dismiss, so a sheetEnded that
// results from it finds nothing to do. The sheet is dismissed only if it still shows this card, so
// another sheet in the same window is left alone.
void ModelsSettings::closeRemoval() {
    removing_.reset();
    presenting_ = false;
    if (card_ && presenter_ && presenter_->card() == card_) presenter_->dismiss();
    card_ = nullptr;
}

// Handles a sheet that ended without either button. A signal that comes while this card is still
// the one presented belongs to another sheet and is ignored; otherwise the pending removal is
// forgotten.
void ModelsSettings::sheetEnded() {
    if (!presenting_ || (card_ && presenter_ && presenter_->card() == card_)) return;
    presenting_ = false;
    card_ = nullptr;
    removing_.reset();
}

}  // namespace palomir::settings
