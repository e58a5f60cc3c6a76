/*
 * Shows how much space the app's data takes and lets the user clear caches, reveal folders and
 * remove parts of the library. The page is four holders, for the header, the list, the library
 * rows and the failure line, whose contents are thrown away and built again from the model
 * whenever it signals a change. Between rebuilds a list of conditions keeps the buttons enabled or
 * disabled. Removal runs through a separate object that holds the pending question; this page only
 * mirrors that question as a sheet and reports back how the sheet ended.
 */
#include "palomir/settings/storage_settings.hpp"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "content_holder.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/settings/settings_inks.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/storage_parts.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::settings {

namespace {

using palomir::v1::StorageKind;

}  // namespace

// The model and the ticker are borrowed. With no reveal service given, the desktop's own is used.
// The holders are created before the signals are connected and before the first rebuild(), because
// all of those reach into them.
StorageSettings::StorageSettings(client::StorageModel& model, std::function<void()> showModels,
                                 style::FrameTicker& ticker,
                                 std::shared_ptr<design::FileReveal> reveal, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      showModels_(std::move(showModels)),
      ticker_(ticker),
      reveal_(reveal ? std::move(reveal) : design::FileReveal::desktop()),
      removals_(model) {
    setObjectName(QStringLiteral("StorageSettings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("storageScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setMinimumHeight(kMinimumHeight);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    header_ = makeHolder(column);
    list_ = makeHolder(column);
    auto* library = new QVBoxLayout;
    library->setSpacing(12);
    disclosure_ = new DisclosureButton(settingsWord("settings.storage.yourLibrary"), ticker_);
    library->addWidget(disclosure_, 0, Qt::AlignLeft);
    column->addLayout(library);
    libraryRows_ = makeHolder(library);
    // Matches the disclosure button, which starts closed.
    libraryRows_->setVisible(false);
    failure_ = makeHolder(column);
    column->addStretch(1);
    scroll_->setWidget(content);
    // The scroll area turns its content's fill on; the window's glass shows through.
    content->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    // The button's own click handler was connected in its constructor and so runs first, which
    // means isOpen() already gives the new state here.
    connect(disclosure_, &QAbstractButton::clicked, this,
            [this] { libraryRows_->setVisible(disclosure_->isOpen()); });
    // Any of these can change a text or a row, so all five lead to the same delayed rebuild.
    for (auto signal : {&client::StorageModel::usesChanged, &client::StorageModel::freeingChanged,
                        &client::StorageModel::failureChanged, &client::StorageModel::copiesChanged,
                        &client::StorageModel::copiesMeasured}) {
        connect(&model, signal, this, &StorageSettings::scheduleRebuild);
    }
    // Buttons react to the start or end of freeing at once and do not wait for the rebuild, so a
    // second press cannot slip in before it.
    connect(&model, &client::StorageModel::freeingChanged, this, &StorageSettings::updateEnabled);
    connect(&removals_, &StorageRemovals::confirmingChanged, this,
            &StorageSettings::confirmingChanged);
    rebuild();
}

bool StorageSettings::showsLibrary() const { return disclosure_->isOpen(); }

std::vector<StorageRow*> StorageSettings::rows() const {
    std::vector<StorageRow*> rows;
    for (const QPointer<StorageRow>& row : rows_) {
        // The list holds guarded pointers, so a row that has been destroyed is skipped instead of
        // being returned as a dangling pointer.
        if (row) rows.push_back(row);
    }
    return rows;
}

QAbstractButton* StorageSettings::removalButton(StorageRemoval::Case which) const {
    // While the section is closed its buttons exist but are hidden, and the answer is null as if
    // they were not there.
    if (!showsLibrary()) return nullptr;
    const auto found = removalButtons_.find(which);
    return found == removalButtons_.end() ? nullptr : found->second.data();
}

void StorageSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Figures are asked for anew each time the page appears; the changes arrive through the
    // signals and lead to a rebuild.
    if (model_) model_->refresh();
}

void StorageSettings::scheduleRebuild() {
    // Buttons may be the ones being pressed: they go on the next turn.
    if (rebuildPending_) return;
    // Several signals in one turn of the event loop make a single rebuild. The flag is cleared
    // before rebuild() runs, so a change signalled during it schedules another.
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        rebuildPending_ = false;
        rebuild();
    });
}

// Applies the condition now and keeps it for updateEnabled(), so the starting state and later ones
// come from the same rule.
void StorageSettings::enableWhen(QAbstractButton* button, std::function<bool()> condition) {
    button->setEnabled(condition());
    enablers_.emplace_back(button, std::move(condition));
}

void StorageSettings::updateEnabled() {
    for (const auto& [button, condition] : enablers_) {
        if (button) button->setEnabled(condition());
    }
}

void StorageSettings::rebuild() {
    if (!model_) return;
    // The old conditions belong to buttons about to be replaced. The list must be emptied before
    // the parts are built, as they add their new buttons to it. The failure line adds none, which
    // is why it can also be rebuilt alone.
    enablers_.clear();
    rebuildHeader();
    rebuildList();
    rebuildLibrary();
    rebuildFailure();
}

void StorageSettings::rebuildHeader() {
    client::StorageModel& model = *model_;
    QVBoxLayout* header = replaceContent(header_, 10);
    auto* total = new QHBoxLayout;
    total->setSpacing(6);
    total->addWidget(
        new design::TextLabel(settingsWord("settings.storage.total"), style::Typography::body(),
                              inkOf(&style::Theme::ink), false),
        0, Qt::AlignBaseline);
    auto* totalBytes = new design::TextLabel(byteCountText(model.totalBytes()),
                                             style::Typography::font(20, QFont::DemiBold, true),
                                             inkOf(&style::Theme::primaryInk), false);
    totalBytes->setObjectName(QStringLiteral("totalBytes"));
    total->addWidget(totalBytes, 0, Qt::AlignBaseline);
    total->addStretch(1);
    header->addLayout(total);

    bar_ = new UsageBar;
    bar_->setFigures(model.uses(), model.copiesBytes(), model.totalBytes());
    header->addWidget(bar_);

    auto* clearable = new QHBoxLayout;
    clearable->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* amount = new QHBoxLayout;
    amount->setSpacing(4);
    amount->addWidget(new design::TextLabel(settingsWord("settings.storage.clearable"),
                                            style::Typography::body(),
                                            inkOf(&style::Theme::primaryInk), false));
    auto* clearableBytes =
        new design::TextLabel(byteCountText(model.clearableBytes()), style::Typography::numeric(),
                              inkOf(&style::Theme::primaryInk), false);
    clearableBytes->setObjectName(QStringLiteral("clearableBytes"));
    amount->addWidget(clearableBytes);
    amount->addStretch(1);
    texts->addLayout(amount);
    texts->addWidget(new design::TextLabel(settingsWord("settings.storage.clearable.note"),
                                           systemFont(10.5), inkOf(&style::Theme::secondaryInk),
                                           true));
    clearable->addLayout(texts, 1);
    auto* clearCaches = new design::PrimaryButton(settingsWord("settings.storage.clearCaches"));
    clearCaches->setObjectName(QStringLiteral("clearCaches"));
    // The condition reads the model at each check, so it follows both the clearable amount and a
    // running clean-up.
    enableWhen(clearCaches, [&model] { return model.clearableBytes() != 0 && !model.freeing(); });
    connect(clearCaches, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->clearCaches();
    });
    clearCaches_ = clearCaches;
    clearable->addWidget(clearCaches, 0, Qt::AlignVCenter);
    header->addLayout(clearable);

    // The text is emptied first, so that it stays empty when the model has no freed amount to
    // report.
    freedText_.clear();
    if (model.freed()) {
        freedText_ = client::Strings::launch().format(settingsText("settings.storage.freed %@"),
                                                      {byteCountText(*model.freed())});
        auto* freed =
            new design::TextLabel(freedText_, systemFont(10.5), inkOf(&style::Theme::ink), false);
        freed->setObjectName(QStringLiteral("freed"));
        header->addWidget(freed);
    }
}

void StorageSettings::addUseRow(StorageKind kind) {
    client::StorageModel& model = *model_;
    const std::optional<palomir::v1::StorageUse> use = model.use(kind);
    // A kind for which the model has no figures gets no row at all, not a row showing zero.
    if (!use) return;
    const StoragePlace place = storagePlace(kind);
    const QString path = QString::fromStdString(use->path());
    QPointer<StorageSettings> self(this);
    auto* row = new StorageRow(place, settingsWord(titleKey(place)), byteCountText(use->bytes()),
                               settingsWord(noteKey(place)),
                               [self, path] {
                                   if (self) self->revealPath(path);
                               },
                               {});
    // Three cases: a clearable kind gets a clear button, the models kind gets one that leads to
    // its own page, and other kinds have no action. A clearable models kind would take the first
    // case.
    if (use->clearable()) {
        auto* clear = new design::SecondaryButton(settingsWord("settings.storage.clear"));
        // The size is captured as it is now. A change of the figures rebuilds the row and with it
        // this number, so only freeing() has to be read live.
        const std::uint64_t bytes = use->bytes();
        enableWhen(clear, [&model, bytes] { return bytes != 0 && !model.freeing(); });
        connect(clear, &QAbstractButton::clicked, this, [this, kind] {
            if (model_) model_->clearCaches(std::vector<StorageKind>{kind});
        });
        row->setActionButton(clear);
    } else if (kind == palomir::v1::STORAGE_KIND_MODELS) {
        auto* manage = new design::SecondaryButton(settingsWord("settings.storage.manage"));
        connect(manage, &QAbstractButton::clicked, this, [this] {
            if (showModels_) showModels_();
        });
        row->setActionButton(manage);
    }
    // The first item of the holder's layout is the content widget that replaceContent() put there,
    // and rows go into its layout. This therefore works only after rebuildList() has replaced the
    // content.
    list_->layout()->itemAt(0)->widget()->layout()->addWidget(row);
    rows_.push_back(row);
}

void StorageSettings::addCopiesRow() {
    client::StorageModel& model = *model_;
    // Without a copies source there is no row, and the accesses below rely on this check.
    if (!model.copies()) return;
    const QString folder = model.copies()->folder.toLocalFile();
    QPointer<StorageSettings> self(this);
    auto* row = new StorageRow(
        StoragePlace::copies, settingsWord("settings.storage.copies"),
        byteCountText(model.copiesBytes()),
        client::Strings::launch().format(settingsText("settings.storage.copies.note %lld"),
                                         {std::int64_t(model.copiesCount())}),
        [self, folder] {
            if (self) self->revealPath(folder);
        },
        [folder] { return QFileInfo::exists(folder); });
    auto* show = new design::SecondaryButton(settingsWord("settings.storage.copies.show"));
    show->setEnabled(model.copiesCount() != 0);
    // The action is copied out of the model, so the button does not depend on the copies entry
    // still being there when pressed.
    const std::function<void()> action = model.copies()->show;
    connect(show, &QAbstractButton::clicked, this, [action] {
        if (action) action();
    });
    row->setActionButton(show);
    list_->layout()->itemAt(0)->widget()->layout()->addWidget(row);
    rows_.push_back(row);
}

void StorageSettings::rebuildList() {
    // The rows are forgotten before their widgets are replaced, and the calls below append new
    // ones. The order of those calls is the order on screen: the catalog, the copies, then the
    // later kinds.
    rows_.clear();
    replaceContent(list_, 1);
    addUseRow(palomir::v1::STORAGE_KIND_CATALOG);
    addCopiesRow();
    for (const StorageKind kind : kLaterKinds) addUseRow(kind);
}

void StorageSettings::rebuildLibrary() {
    client::StorageModel& model = *model_;
    // Emptied first so that a case skipped below, such as copies without a source, leaves no
    // button of the previous build behind.
    removalButtons_.clear();
    QVBoxLayout* rows = replaceContent(libraryRows_, 12);
    for (const StorageRemoval::Case which :
         {StorageRemoval::Case::histories, StorageRemoval::Case::copies,
          StorageRemoval::Case::library}) {
        if (which == StorageRemoval::Case::copies && !model.copies()) continue;
        const RemovalKeys keys = rowKeys(which);
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(new design::TextLabel(settingsWord(keys.title), style::Typography::label(),
                                               inkOf(&style::Theme::primaryInk), false));
        texts->addWidget(new design::TextLabel(settingsWord(keys.note), systemFont(10.5),
                                               inkOf(&style::Theme::secondaryInk), true));
        row->addLayout(texts, 1);
        auto* button = new design::SecondaryButton(settingsWord(keys.action));
        button->setObjectName(QString::fromLatin1(keys.action));
        enableWhen(button, [&model, which] { return canAsk(which, model); });
        // A press only asks the question; the removal itself waits for the sheet that
        // confirmingChanged() presents.
        connect(button, &QAbstractButton::clicked, this, [this, which] { removals_.ask(which); });
        row->addWidget(button, 0, Qt::AlignTop);
        rows->addLayout(row);
        removalButtons_[which] = button;
    }
}

// Two failures can show at once, a failed reveal above the model's own. They have separate
// sources: the first is a flag of this page, the second is read from the model. The early return
// must stay after the first part, or a failed reveal would not show without a model failure.
void StorageSettings::rebuildFailure() {
    QVBoxLayout* line = replaceContent(failure_, 0);
    failureText_.clear();
    revealFailureText_.clear();
    if (revealFailed_) {
        revealFailureText_ = settingsWord("settings.storage.revealFailed");
        auto* label = new design::TextLabel(revealFailureText_, style::Typography::body(),
                                            inkOf(&style::Theme::ink), true);
        label->setObjectName(QStringLiteral("revealFailure"));
        line->addWidget(label);
    }
    if (!model_->failure()) return;
    failureText_ = client::localizedText(*model_->failure()).resolved();
    auto* label = new design::TextLabel(failureText_, style::Typography::body(),
                                        inkOf(&style::Theme::ink), true);
    label->setObjectName(QStringLiteral("failure"));
    line->addWidget(label);
}

void StorageSettings::revealPath(const QString& path) {
    if (path.isEmpty()) return;
    // Each try starts without the last one's failure; one that finds no file
    // manager says so under the list, as the press would do nothing else.
    if (std::exchange(revealFailed_, false)) rebuildFailure();
    const QPointer<StorageSettings> self(this);
    // The callback may run after the page is gone, so it checks the guarded pointer before it
    // touches anything.
    const auto failed = [self] {
        if (!self) return;
        self->revealFailed_ = true;
        self->rebuildFailure();
        // The line lies under the list, out of sight in a low window: it is
        // scrolled to once laid out.
        QTimer::singleShot(0, self, [self] {
            if (self && self->failure_) self->scroll_->ensureWidgetVisible(self->failure_, 0, 20);
        });
    };
    // A folder is shown itself, a file in its folder.
    if (QFileInfo(path).isDir())
        reveal_->showFolders({path}, failed);
    else
        reveal_->showItems({path}, failed);
}

// Mirrors the pending removal as a sheet. No removal means that our sheet, if still up, is
// dismissed; a removal, including the second step of the same one, gets a fresh card.
void StorageSettings::confirmingChanged() {
    const std::optional<StorageRemoval>& removal = removals_.confirming();
    if (!removal) {
        // Cleared before dismissing, so that sheetEnded() ignores the end caused here and does not
        // answer the question again. The sheet is dismissed only while it still shows our card, as
        // another owner's card may have taken its place.
        presenting_ = false;
        if (card_ && presenter_ && presenter_->card() == card_) presenter_->dismiss();
        card_ = nullptr;
        return;
    }
    QWidget* top = window();
    if (!top) return;
    design::SheetPresenter* sheets = design::SheetPresenter::of(top);
    // The presenter belongs to the window, so it changes if the page moves to another one. The old
    // connection is cut first, or the former window's sheets would still be heard here.
    if (presenter_ != sheets) {
        if (presenter_) disconnect(presenter_, nullptr, this, nullptr);
        presenter_ = sheets;
        connect(sheets, &design::SheetPresenter::sheetEnded, this, &StorageSettings::sheetEnded);
    }
    const CardKeys keys = cardKeys(*removal);
    const auto resolve = [](const QString& key) {
        return client::LocalizedText{QString::fromLatin1(kSettingsStringTable), key}.resolved();
    };
    QPointer<StorageSettings> self(this);
    // Both answers go to the removal object and do not close the sheet themselves; when its
    // pending question changes, it signals and this method runs again.
    auto* card = new design::ConfirmationCard(
        resolve(keys.title), resolve(keys.message), std::nullopt, resolve(keys.action),
        resolve(keys.keep),
        [self] {
            if (self) self->removals_.act();
        },
        [self] {
            if (self) self->removals_.keep();
        });
    // The sheet is keyed by the case and its step.
    card->setObjectName(removal->identity());
    if (style::ViewContext* context = style::ViewContext::of(this))
        style::ViewContext::adopt(card, context);
    // The first card's end, when the second replaces it, is not a dismissal.
    presenting_ = false;
    card_ = card;
    // The keep button is passed in both places, not the one that removes.
    sheets->present(card, card->keepButton(), card->keepButton());
    // Set only after the new card is up, so an end signalled while it is being presented does not
    // count as the user's answer.
    presenting_ = true;
}

void StorageSettings::sheetEnded() {
    // Ignores ends that are not ours: those raised while no card is being presented, and those
    // that arrive while the presenter still shows our card.
    if (!presenting_ || (card_ && presenter_ && presenter_->card() == card_)) return;
    // However our sheet went, nothing is removed.
    presenting_ = false;
    // The state is reset before keep(), so if that signals a change, confirmingChanged() finds no
    // card left to dismiss.
    card_ = nullptr;
    removals_.keep();
}

}  // namespace palomir::settings
