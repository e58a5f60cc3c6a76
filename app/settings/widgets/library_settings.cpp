/*
 * Builds the library tab and keeps it in step with three sources: the catalog settings model, the
 * preference store and the raw files opener. The constructor lays out fixed rows and empty
 * holders, fills them once, then lets the sources' signals run the follow and rebuild methods.
 * Edits go the other way: a switch or the history picker hands its source a change, and what the
 * source then reports is shown with the switches' signals blocked, so showing a value never writes
 * it. Lowering the history count takes a detour through a confirmation card, with the count
 * waiting in `fewerSteps_` until the card is answered or its sheet ends.
 */
#include "palomir/settings/library_settings.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "content_holder.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/library/copied_photos.hpp"
#include "palomir/settings/settings_inks.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::settings {

namespace {

// The width left between the tab's side paddings. Notes are measured against it before any layout
// has run, so it has to agree with the margins the constructor sets.
constexpr int kLibraryContentWidth = LibrarySettings::kWidth - 2 * LibrarySettings::kPadding;

// `count` is widened to 64 bits to match the `%lld` in the keys passed here; every 32-bit value
// fits.
QString counted(const char* key, std::uint32_t count) {
    return client::Strings::launch().format(settingsText(key), {std::int64_t(count)});
}

// A note under a row: the system font at 10.5 points in the secondary ink,
// on as many lines as it needs.
design::TextLabel* note(const QString& content) {
    // Width and height are both fixed here, from the content given now. A note whose text changes
    // has to be made anew, as `rebuildRawFiles()` does; setting other text on the label would keep
    // the old height.
    auto* label =
        new design::TextLabel(content, systemFont(10.5), inkOf(&style::Theme::secondaryInk), true);
    // Without this, Qt guesses the format from the content, and text that looks like markup would
    // be rendered as such.
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(kLibraryContentWidth);
    label->setFixedHeight(label->heightForWidth(kLibraryContentWidth));
    return label;
}

// `ink` is a member function of the theme rather than a colour, so the label can ask again when
// the theme changes.
design::TextLabel* title(const QString& content,
                         QColor (style::Theme::*ink)() const = &style::Theme::primaryInk) {
    auto* label = new design::TextLabel(content, style::Typography::body(), inkOf(ink), false);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A row and the note below it, 5 points apart.
QVBoxLayout* rowWithNote(QWidget* row) {
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(LibrarySettings::kNoteSpacing);
    return column;
}

// A switch with its label, then its note.
QWidget* switchRow(design::Switch*& toggle, const char* labelKey, const char* noteKey,
                   const QString& name) {
    // `toggle` is an out parameter: the caller's member points at the new switch on return, and
    // the caller connects it afterwards. The switch starts without a value from any source; the
    // follow methods set it.
    auto* row = new QWidget;
    QVBoxLayout* column = rowWithNote(row);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    toggle = new design::Switch;
    toggle->setObjectName(name);
    // The visible label is a separate widget, so the switch needs the same words as its own
    // accessible name.
    toggle->setAccessibleName(settingsWord(labelKey));
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    line->addWidget(title(settingsWord(labelKey)), 0, Qt::AlignVCenter);
    line->addStretch(1);
    column->addLayout(line);
    column->addWidget(note(settingsWord(noteKey)));
    return row;
}

}  // namespace

// Adds the count in force to the fixed ones, so the picker can show it even when it is not a fixed
// choice. If the fixed counts were 50 and 100, a current 70 would give 50, 70, 100, and a current
// 100 would give 50, 100.
std::vector<std::uint32_t> historyStepChoices(std::uint32_t current) {
    std::vector<std::uint32_t> choices(LibrarySettings::kFixedHistorySteps.begin(),
                                       LibrarySettings::kFixedHistorySteps.end());
    choices.push_back(current);
    std::sort(choices.begin(), choices.end());
    // `std::unique` drops only neighbouring duplicates, which is why the sort comes first.
    choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
    return choices;
}

// A null `opener` is replaced by a default one, so `opener_` is set from here on. `model_`, by
// contrast, is tested before each use.
LibrarySettings::LibrarySettings(client::CatalogSettingsModel& model,
                                 client::PreferenceStore& preferences,
                                 std::unique_ptr<RawFilesOpener> opener, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      preferences_(preferences),
      opener_(opener ? std::move(opener) : std::make_unique<RawFilesOpener>()) {
    setObjectName(QStringLiteral("librarySettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kRowSpacing);
    catalogRows_ = buildCatalogRows();
    column->addWidget(catalogRows_);
    refusals_ = makeHolder(column);
    rawFiles_ = makeHolder(column);
    column->addWidget(buildCopyingRow());
    failure_ = makeHolder(column);
    column->addStretch(1);
    setFixedWidth(kWidth);

    // The first fill needs the switches, picker and holders made above, and it runs before the
    // connections below because the signals only report later changes.
    followSettings();
    followAsksBeforeCopying();
    rebuildRawFiles();
    rebuildFailure();
    rebuildRefusals();
    connect(&model, &client::CatalogSettingsModel::sidecarRefusalsChanged, this,
            &LibrarySettings::rebuildRefusals);
    connect(&model, &client::CatalogSettingsModel::settingsChanged, this,
            &LibrarySettings::followSettings);
    connect(&model, &client::CatalogSettingsModel::failureChanged, this,
            &LibrarySettings::rebuildFailure);
    connect(opener_.get(), &RawFilesOpener::stateChanged, this, &LibrarySettings::rebuildRawFiles);
    // The default opener may have been changed elsewhere while the user was
    // away; the opener read it when it was made, so not at once.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) opener_->refresh();
            });
}

// `card_` is cleared before `dismiss()`, so a sheet end reported during the call finds no card and
// `sheetEnded()` returns at once. A card that is not this tab's is left showing.
LibrarySettings::~LibrarySettings() {
    // A card still showing asks nothing of a tab that is gone.
    if (card_ && presenter_ && presenter_->card() == card_) {
        card_ = nullptr;
        presenter_->dismiss();
    }
}

// Reads the flag that `followSettings()` sets, so the answer holds even while the window is off
// screen, where `isVisible()` would be false.
bool LibrarySettings::showsCatalogRows() const { return !catalogRows_->isHidden(); }

QWidget* LibrarySettings::buildCatalogRows() {
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kRowSpacing);

    column->addWidget(switchRow(addNewFiles_, "settings.library.addNewFiles",
                                "settings.library.addNewFiles.note",
                                QStringLiteral("addNewFiles")));
    // `toggled` fires for `setChecked()` as well as for clicks, so code that only shows a value
    // has to block it. The edit touches one field and leaves the rest of the settings as the model
    // passes them in.
    connect(addNewFiles_, &QAbstractButton::toggled, this, [this](bool on) {
        if (model_)
            model_->update(
                [on](palomir::v1::CatalogSettings& settings) { settings.set_add_new_files(on); });
    });
    column->addWidget(switchRow(sidecars_, "settings.library.sidecars",
                                "settings.library.sidecars.note", QStringLiteral("sidecars")));
    connect(sidecars_, &QAbstractButton::toggled, this, [this](bool on) {
        if (model_)
            model_->update(
                [on](palomir::v1::CatalogSettings& settings) { settings.set_write_sidecars(on); });
    });

    auto* history = new QWidget;
    QVBoxLayout* historyColumn = rowWithNote(history);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(title(settingsWord("settings.library.historySteps")), 0, Qt::AlignVCenter);
    // Made without sections; `followSettings()` supplies them. An item's id is its count in
    // decimal, so "50" comes back as 50, and an id that does not parse is ignored.
    historySteps_ = new design::PopUpButton({}, {}, [this](const QString& id) {
        bool ok = false;
        const std::uint32_t count = id.toUInt(&ok);
        // After the menu is done with its item: the choice rebuilds the menu.
        if (ok) QTimer::singleShot(0, this, [this, count] { chooseHistorySteps(count); });
    });
    historySteps_->setObjectName(QStringLiteral("historySteps"));
    historySteps_->setAccessibleName(settingsWord("settings.library.historySteps"));
    line->addWidget(historySteps_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    historyColumn->addLayout(line);
    historyColumn->addWidget(note(settingsWord("settings.library.historySteps.note")));
    column->addWidget(history);
    return rows;
}

// Stands apart from the catalog rows because its value lives in the preference store: it stays on
// show when there are no catalog settings. The switch gets its state later, from
// `followAsksBeforeCopying()`.
QWidget* LibrarySettings::buildCopyingRow() {
    QWidget* row =
        switchRow(asksBeforeCopying_, "settings.library.asksBeforeCopying",
                  "settings.library.asksBeforeCopying.note", QStringLiteral("asksBeforeCopying"));
    // Written at once; the library screen reads it when photos arrive.
    connect(asksBeforeCopying_, &QAbstractButton::toggled, this,
            [this](bool on) { library::CopiedPhotos::setAsksBeforeCopying(preferences_, on); });
    return row;
}

void LibrarySettings::followSettings() {
    // The two branches differ in type, so the expression yields a temporary optional that the
    // reference keeps alive to the end of the method. What follows works on that copy, not on the
    // model's own value.
    const std::optional<palomir::v1::CatalogSettings>& settings =
        model_ ? model_->settings() : std::nullopt;
    // Without settings there is nothing true to show, so the rows are hidden whole and their
    // controls keep whatever they last held.
    catalogRows_->setHidden(!settings);
    if (!settings) return;
    {
        // Unblocked, `setChecked()` would emit `toggled` and send the value just read back to the
        // model as an edit.
        const QSignalBlocker quiet(addNewFiles_);
        addNewFiles_->setChecked(settings->add_new_files());
    }
    {
        const QSignalBlocker quiet(sidecars_);
        sidecars_->setChecked(settings->write_sidecars());
    }
    std::vector<design::PopUpItem> items;
    for (const std::uint32_t count : historyStepChoices(settings->history_steps())) {
        items.push_back(
            {QString::number(count), counted("settings.library.historySteps.value %lld", count)});
    }
    // Sections go in before the selection, so the id selected next is among the items;
    // `historyStepChoices()` has made sure the current count is one of them.
    historySteps_->setSections({design::PopUpSection{{}, std::move(items)}});
    historySteps_->setSelection(QString::number(settings->history_steps()));
}

void LibrarySettings::followAsksBeforeCopying() {
    // Keeps a value that was only read from being written straight back to the preferences.
    const QSignalBlocker quiet(asksBeforeCopying_);
    asksBeforeCopying_->setChecked(library::CopiedPhotos::asksBeforeCopying(preferences_));
}

bool LibrarySettings::event(QEvent* event) {
    // The key may have been written elsewhere (the library screen's question,
    // another window): read again whenever the tab comes back to the user.
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
        followAsksBeforeCopying();
    return QWidget::event(event);
}

void LibrarySettings::rebuildRawFiles() {
    QVBoxLayout* column = replaceContent(rawFiles_, kNoteSpacing);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(title(settingsWord("settings.library.rawFiles")), 0, Qt::AlignVCenter);
    line->addStretch(1);
    // Cleared before the branch, so that when the application is already the default no pointer to
    // an earlier button remains.
    useForRawFiles_ = nullptr;
    rawFilesStatus_.clear();
    if (opener_->opensWithPalomir()) {
        rawFilesStatus_ = settingsWord("settings.library.rawFiles.done");
        auto* done = title(rawFilesStatus_, &style::Theme::ink);
        done->setObjectName(QStringLiteral("rawFilesDone"));
        // As tall as the button it replaces, so the rows below stay put.
        done->setMinimumHeight(
            design::SecondaryButton(settingsWord("settings.library.rawFiles.use"))
                .sizeHint()
                .height());
        done->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(done, 0, Qt::AlignVCenter);
    } else {
        auto* use = new design::SecondaryButton(settingsWord("settings.library.rawFiles.use"));
        use->setObjectName(QStringLiteral("useForRawFiles"));
        // Run after the click has been handled: the registration rebuilds
        // this row, button included.
        connect(use, &QAbstractButton::clicked, this,
                [this] { QTimer::singleShot(0, this, [this] { opener_->makeDefault(); }); });
        line->addWidget(use, 0, Qt::AlignVCenter);
        useForRawFiles_ = use;
    }
    column->addLayout(line);
    // The note depends on `failed()` alone, whichever of the two branches above was taken.
    rawFilesNote_ = settingsWord(opener_->failed() ? "settings.library.rawFiles.failed"
                                                   : "settings.library.rawFiles.note");
    auto* rawNote = note(rawFilesNote_);
    rawNote->setObjectName(QStringLiteral("rawFilesNote"));
    column->addWidget(rawNote);
}

void LibrarySettings::rebuildFailure() {
    QVBoxLayout* column = replaceContent(failure_, 0);
    failureText_.clear();
    // The holder stays visible only with both a model and a failure, which is what the dereference
    // below relies on. The text was cleared first, so a hidden holder goes with an empty
    // `failureText_`.
    failure_->setHidden(!model_ || !model_->failure());
    if (failure_->isHidden()) return;
    failureText_ = client::localizedText(*model_->failure()).resolved();
    auto* label = new design::TextLabel(failureText_, style::Typography::body(),
                                        inkOf(&style::Theme::ink), true);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("failure"));
    column->addWidget(label);
}

void LibrarySettings::rebuildRefusals() {
    QVBoxLayout* column = replaceContent(refusals_, kNoteSpacing);
    refusalTexts_.clear();
    if (model_) {
        for (const client::CatalogSettingsModel::SidecarRefusal& refusal :
             model_->sidecarRefusals()) {
            // A "reason" detail is shown word for word, but only if it holds a string: `std::get`
            // would throw on another type. A missing reason, or one stored as a number, falls back
            // to the error's localized text.
            const auto reason = refusal.error.details.find("reason");
            const QString why = reason != refusal.error.details.end() &&
                                        std::holds_alternative<std::string>(reason->second)
                                    ? QString::fromStdString(std::get<std::string>(reason->second))
                                    : client::localizedText(refusal.error).resolved();
            refusalTexts_.push_back(client::Strings::launch().format(
                settingsText("settings.library.sidecars.refused %@ %@"), {refusal.folder, why}));
            auto* label = new design::TextLabel(refusalTexts_.back(), style::Typography::body(),
                                                inkOf(&style::Theme::ink), true);
            label->setTextFormat(Qt::PlainText);
            label->setObjectName(QStringLiteral("sidecarRefusal"));
            column->addWidget(label);
        }
    }
    // Hidden when empty, because a visible empty holder would still take the column's row spacing.
    refusals_->setHidden(refusalTexts_.isEmpty());
}

// Raising the count is written at once, lowering it is asked first. With 100 in force, choosing
// 100 or 200 goes straight to the model, while 50 leaves the picker on 100 and opens the card.
void LibrarySettings::chooseHistorySteps(std::uint32_t count) {
    // This runs from a timer after the menu's click, so the model or its settings may have gone in
    // between.
    if (!model_ || !model_->settings()) return;
    if (count >= model_->settings()->history_steps()) {
        model_->update(
            [count](palomir::v1::CatalogSettings& settings) { settings.set_history_steps(count); });
        return;
    }
    // Fewer steps trim every history: asked first, and the picker goes on
    // showing the count that holds.
    historySteps_->setSelection(QString::number(model_->settings()->history_steps()));
    setFewerSteps(count);
}

// Both opens and closes the question: a count is kept as pending and a card is presented for it,
// while no count drops the pending one and takes down the card if it is still the one showing.
void LibrarySettings::setFewerSteps(std::optional<std::uint32_t> count) {
    fewerSteps_ = count;
    if (!count) {
        if (card_ && presenter_ && presenter_->card() == card_) {
            // Cleared first so that `sheetEnded()`, if it runs during `dismiss()`, has nothing to
            // do.
            card_ = nullptr;
            presenter_->dismiss();
        }
        card_ = nullptr;
        return;
    }
    QWidget* top = window();
    design::SheetPresenter* sheets = design::SheetPresenter::of(top);
    // The presenter belongs to the window, which can differ from the one used last time.
    // Connecting only on a change keeps repeated questions from stacking up connections, and the
    // former presenter's signals are dropped.
    if (presenter_ != sheets) {
        if (presenter_) disconnect(presenter_, nullptr, this, nullptr);
        presenter_ = sheets;
        connect(sheets, &design::SheetPresenter::sheetEnded, this, &LibrarySettings::sheetEnded);
    }
    // The card's callbacks hold a guarded pointer in place of `this`, so a callback that runs
    // after the tab is destroyed does nothing.
    QPointer<LibrarySettings> self(this);
    auto* card = new design::ConfirmationCard(
        counted("settings.library.historySteps.confirm.title %lld", *count),
        settingsWord("settings.library.historySteps.confirm.message"), std::nullopt,
        settingsWord("settings.library.historySteps.confirm.remove"),
        settingsWord("settings.library.historySteps.confirm.keep"),
        [self] {
            if (!self || !self->fewerSteps_) return;
            // Copied out before the next call, which resets `fewerSteps_`. The question is closed
            // before the model is updated, so signals from the update find nothing pending, and a
            // second press stops at the check above.
            const std::uint32_t pending = *self->fewerSteps_;
            self->setFewerSteps(std::nullopt);
            if (self->model_) {
                self->model_->update([pending](palomir::v1::CatalogSettings& settings) {
                    settings.set_history_steps(pending);
                });
            }
        },
        [self] {
            if (self) self->setFewerSteps(std::nullopt);
        });
    card->setObjectName(QStringLiteral("fewerHistorySteps"));
    if (style::ViewContext* context = style::ViewContext::of(this))
        style::ViewContext::adopt(card, context);
    // A card of ours already showing is replaced, not dismissed.
    card_ = nullptr;
    // The keep button is passed for both button arguments; the one that removes steps is passed
    // for neither.
    sheets->present(card, card->keepButton(), card->keepButton());
    // Set only after `present()`. If replacing an earlier card ends its sheet during that call,
    // `sheetEnded()` sees no card and returns; otherwise it would wipe the new pending count, and
    // the remove button would then do nothing.
    card_ = card;
}

// The signal is the presenter's, not this card's, so it is ignored when no card of this tab is up
// or when this tab's card is still the one showing.
void LibrarySettings::sheetEnded() {
    if (!card_ || (presenter_ && presenter_->card() == card_)) return;
    // However the sheet went away, nothing is written.
    card_ = nullptr;
    fewerSteps_ = std::nullopt;
}

}  // namespace palomir::settings
