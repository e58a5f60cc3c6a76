/*
 * Shows a photo's snapshots above its edit history, and lets the user take, restore and delete
 * snapshots or go back to an earlier revision. While visible, the drawer compares a key of version
 * and revision with the one last loaded and starts a new load when they differ. Snapshots come
 * back from that load as a list, while history arrives through the model's signal; both end in
 * rows being rebuilt from scratch. Loading belongs to the drawer and is cancelled when it hides,
 * whereas taking and deleting run in a scope owned by the model. Those tasks hand their new list
 * to the drawer if it still exists.
 */
#include "palomir/develop/drawers/history_drawer.hpp"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>
#include <stop_token>
#include <utility>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/drawers/enhance_drawer.hpp"
#include "palomir/develop/lists/clear_list.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

QString localText(const QString& key, const std::vector<client::FormatArgument>& arguments = {}) {
    return client::Strings::launch().format(developText(key), arguments);
}

// The accent of the current row's bar: 242, 207, 29.
QColor currentBar() { return QColor(242, 207, 29); }

// Taking and deleting a snapshot go on when the drawer closes: their tasks
// run in a scope that belongs to the model and goes with it.
client::TaskScope& modelScope(DevelopModel& model) {
    static const QString name = QStringLiteral("snapshotTasks");
    // The object name is what finds the scope again, so the first call creates it and later calls
    // for the same model get that one. It must be a direct child, which setParent() below sees to.
    auto* scope = model.findChild<client::TaskScope*>(name, Qt::FindDirectChildrenOnly);
    if (!scope) {
        scope = new client::TaskScope;
        scope->setObjectName(name);
        scope->setParent(&model);
    }
    return *scope;
}

// The parameters are taken by value because the coroutine can outlive the call that started it.
// The model is tested again after the first wait, since it may have gone meanwhile; the caller has
// to pass a live one to begin with. The view may also be gone by the end, so store receives a
// QPointer and has to test it.
client::Task<> takeAndList(
    QPointer<DevelopModel> model, QPointer<DrawerView> view, std::string name,
    std::function<void(QPointer<DrawerView>, std::vector<v1::Snapshot>)> store) {
    co_await model->versionHistory().createSnapshot(std::move(name));
    if (!model) co_return;
    std::vector<v1::Snapshot> listed = co_await model->versionHistory().listSnapshots();
    store(view, std::move(listed));
}

client::Task<> deleteAndList(
    QPointer<DevelopModel> model, QPointer<DrawerView> view, v1::Snapshot snapshot,
    std::function<void(QPointer<DrawerView>, std::vector<v1::Snapshot>)> store) {
    // The list is fetched after the deletion has finished, so it no longer depends on what the
    // drawer showed before.
    co_await model->versionHistory().deleteSnapshot(std::move(snapshot));
    if (!model) co_return;
    std::vector<v1::Snapshot> listed = co_await model->versionHistory().listSnapshots();
    store(view, std::move(listed));
}

}  // namespace

// An entry with exactly one operation is named after what it touched: the parameter's label, or
// the reset text with the adjustment's label. Entries with several operations, other kinds of
// operation, or an adjustment or parameter that the layout does not know fall through to the text
// for action_key. Labels therefore depend on the layout, and the drawer rebuilds its rows when
// that changes.
QString historyEntryLabel(const v1::HistoryEntry& entry, const InspectorLayout& layout) {
    if (entry.operations_size() == 1) {
        const v1::Operation& operation = entry.operations(0);
        if (operation.has_set_parameter()) {
            const v1::SetParameter& set = operation.set_parameter();
            if (const v1::Parameter* parameter =
                    layout.parameter(set.adjustment(), set.parameter())) {
                return client::label(*parameter).resolved();
            }
        } else if (operation.has_reset_adjustment()) {
            if (const v1::Adjustment* adjustment =
                    layout.adjustment(operation.reset_adjustment().adjustment())) {
                return localText(QStringLiteral("develop.history.reset %@"),
                                 {client::label(*adjustment).resolved()});
            }
        }
    }
    return client::BackendText::resource(QString::fromStdString(entry.action_key())).resolved();
}

QString historyTimeText(std::int64_t secondsSinceEpoch, const QLocale& locale,
                        const QString& zone) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(locale.name().toStdString().c_str());
    // An empty zone means the zone of the host system. The calendar created below takes ownership
    // of this raw pointer, so it must not be deleted here.
    icu::TimeZone* timeZone =
        zone.isEmpty()
            ? icu::TimeZone::detectHostTimeZone()
            : icu::TimeZone::createTimeZone(icu::UnicodeString(zone.toStdU16String().c_str()));
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(timeZone, where, status));
    const QTime fallback = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).time();
    if (U_FAILURE(status) || calendar == nullptr)
        return locale.toString(fallback, QLocale::ShortFormat);
    // In the skeleton, j stands for the hour in the locale's usual style, so five past two in the
    // afternoon reads 2:05 PM in US English and 14:05 in German. The formatter takes ownership of
    // the calendar, hence release(). If ICU fails at either step, Qt's short time format is used
    // instead.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createInstanceForSkeleton(
        calendar.release(), icu::UnicodeString(u"jmm"), where, status));
    if (U_FAILURE(status) || format == nullptr)
        return locale.toString(fallback, QLocale::ShortFormat);
    icu::UnicodeString shown;
    // ICU counts time in milliseconds since the epoch, so 90 seconds become 90000.0.
    format->format(double(secondsSinceEpoch) * 1000.0, shown);
    // The buffer need not end in a zero, so the length is passed along. Both types hold UTF-16
    // units, and QString copies them before shown goes away.
    return QString(reinterpret_cast<const QChar*>(shown.getBuffer()), shown.length());
}

// Version "abc" at revision 7 gives "abc/7", and no version gives "/7". The slash means a key is
// never empty, so an empty runningKey_ can stand for no load.
QString historyTaskKey(const std::optional<std::string>& versionID, std::uint32_t revision) {
    return QString::fromStdString(versionID.value_or(std::string())) + QLatin1Char('/') +
           QString::number(revision);
}

// Strips spaces and tabs from both ends and leaves those inside: two spaces, "Warm" and a tab have
// from = 2 and to = 6, which gives "Warm". A name of blanks alone ends with from equal to to and
// comes back empty. Other white space counts as part of the name.
QString trimmedName(const QString& name) {
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype from = 0;
    qsizetype to = name.size();
    while (from < to && blank(name[from])) ++from;
    while (to > from && blank(name[to - 1])) --to;
    return name.mid(from, to - from);
}

// --- HistoryRow ----------------------------------------------------------------------------

HistoryRow::HistoryRow(std::uint32_t revision, QString label, QString time, bool isCurrent,
                       QWidget* parent)
    : QAbstractButton(parent),
      revision_(revision),
      label_(std::move(label)),
      time_(std::move(time)),
      current_(isCurrent) {
    follower_.follow(this);
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setText(label_);
    setAccessibleName(time_.isEmpty() ? label_ : label_ + QStringLiteral(", ") + time_);
}

QSize HistoryRow::sizeHint() const { return QSize(200, int(kHeight)); }

void HistoryRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    if (current_) {
        painter.fillRect(rect(), theme.controlFill());
        painter.fillRect(QRectF(0, 0, kBarWidth, height()), currentBar());
    }
    QRectF inner = QRectF(rect()).adjusted(kInset, 0, -kInset, 0);
    // The time is drawn first and its width plus a gap of 8 is taken off the right, so the label
    // is shortened before it can run into the time. With 180 to share and a time 40 wide, the
    // label gets 132. Without a time it has the full width.
    if (!time_.isEmpty()) {
        const QFont& numeric = style::Typography::numeric();
        const double timeWidth = QFontMetricsF(numeric).horizontalAdvance(time_);
        painter.setFont(numeric);
        painter.setPen(theme.secondaryInk());
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, time_);
        inner.setRight(inner.right() - timeWidth - 8);
    }
    const QFont& body = style::Typography::body();
    painter.setFont(body);
    painter.setPen(current_ ? theme.primaryInk() : theme.ink());
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(body).elidedText(label_, Qt::ElideRight, inner.width()));
}

// --- SnapshotRow -----------------------------------------------------------------------------

SnapshotRow::SnapshotRow(v1::Snapshot snapshot, std::function<void()> remove, QWidget* parent)
    : QAbstractButton(parent), snapshot_(std::move(snapshot)), remove_(std::move(remove)) {
    follower_.follow(this);
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setText(QString::fromStdString(snapshot_.name()));
    setAccessibleName(text());
}

QSize SnapshotRow::sizeHint() const { return QSize(200, int(kHeight)); }

// Each request builds a new menu, which deletes itself on closing. As a child of the row it also
// goes when the row is deleted, for example when the list is rebuilt while the menu is open.
QMenu* SnapshotRow::makeMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(localText(QStringLiteral("develop.snapshots.delete")));
    remove->setObjectName(QStringLiteral("deleteSnapshot"));
    // Shown as the destructive item.
    remove->setProperty("destructive", true);
    connect(remove, &QAction::triggered, this, [this] {
        if (remove_) remove_();
    });
    return menu;
}

void SnapshotRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const QRectF inner = QRectF(rect()).adjusted(kInset, 0, -kInset, 0);
    const QFont& body = style::Typography::body();
    painter.setFont(body);
    painter.setPen(theme.ink());
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(body).elidedText(text(), Qt::ElideRight, inner.width()));
}

void SnapshotRow::contextMenuEvent(QContextMenuEvent* event) {
    // popup() returns at once, unlike exec(), so the row's handler is not left waiting while the
    // menu is open.
    makeMenu()->popup(event->globalPos());
    event->accept();
}

// --- SnapshotNamingCard -------------------------------------------------------------------------

SnapshotNamingCard::SnapshotNamingCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("snapshotNamingCard"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(int(kInset), int(kInset), int(kInset), int(kInset));
    column->setSpacing(int(kSpacing));
    auto* title = new design::TextLabel(
        localText(QStringLiteral("develop.snapshots.take")), style::Typography::heading(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, true);
    title->setObjectName(QStringLiteral("title"));
    column->addWidget(title);
    field_ = new design::TextField;
    field_->setObjectName(QStringLiteral("name"));
    field_->setFont(style::Typography::body());
    field_->setPlaceholderText(localText(QStringLiteral("develop.looks.name")));
    field_->setAccessibleName(localText(QStringLiteral("develop.looks.name")));
    column->addWidget(field_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    cancel_ = new design::SecondaryButton(localText(QStringLiteral("develop.cancel")));
    cancel_->setObjectName(QStringLiteral("cancel"));
    save_ = new design::PrimaryButton(localText(QStringLiteral("develop.looks.saveButton")));
    save_->setObjectName(QStringLiteral("save"));
    save_->setDefault(true);
    // The field starts empty and textChanged comes only with a change, so the button has to be
    // disabled by hand here. After that, the same trimmedName() test decides as in
    // DrawerView::endNaming().
    save_->setEnabled(false);
    row->addWidget(cancel_);
    row->addWidget(save_);
    column->addLayout(row);
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& name) { save_->setEnabled(!trimmedName(name).isEmpty()); });

    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(design::promptCard(content));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// --- DrawerView
// ------------------------------------------------------------------------------------

DrawerView::DrawerView(DevelopModel& model, Drawer kind, QWidget* parent)
    : DrawerPanel(model, kind, parent) {
    // The times are stored in the rows as finished text, so a new locale needs new rows. Other
    // changes of context leave them alone.
    follower_.follow(this, [this] {
        if (timeLocale() != shownLocale_) refreshHistory();
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto primary = [](const style::Theme& theme) { return theme.primaryInk(); };

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("SnapshotHeader"));
    header->setFixedHeight(int(kHeaderHeight));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(int(kLeadingInset), 0, int(kTrailingInset), 0);
    headerRow->setSpacing(0);
    auto* snapshotsTitle =
        new SectionLabel(developText(QStringLiteral("develop.snapshots")), primary);
    snapshotsTitle->setObjectName(QStringLiteral("DrawerTitle"));
    headerRow->addWidget(snapshotsTitle, 1);
    take_ = new design::IconButton(style::symbol("camera.aperture"),
                                   localText(QStringLiteral("develop.snapshots.take")), false,
                                   kGlyphSize, [this] { beginNaming(); });
    take_->setObjectName(QStringLiteral("takeSnapshot"));
    headerRow->addWidget(take_, 0, Qt::AlignVCenter);
    column->addWidget(header);

    snapshotBox_ = new QWidget;
    snapshotColumn_ = new QVBoxLayout(snapshotBox_);
    snapshotColumn_->setContentsMargins(0, 0, 0, 0);
    snapshotColumn_->setSpacing(0);
    column->addWidget(snapshotBox_);
    column->addWidget(new Hairline);

    auto* historyTitle =
        new SectionLabel(developText(QStringLiteral("develop.rail.history")), primary);
    historyTitle->setObjectName(QStringLiteral("HistoryTitle"));
    historyTitle->setContentsMargins(int(kLeadingInset), 0, int(kLeadingInset), 0);
    historyTitle->setFixedHeight(int(kHeaderHeight));
    column->addWidget(historyTitle);
    column->addWidget(new Hairline);

    const ClearList list =
        makeClearList(QStringLiteral("HistoryList"), Qt::ScrollBarAsNeeded,
                      QMargins(0, int(kListPadding), 0, int(kListPadding)), int(kRowSpacing));
    list_ = list.area;
    historyColumn_ = list.column;
    column->addWidget(list_, 1);

    // A new version or revision may call for a load, which followKey() decides. The rows are also
    // rebuilt when the history arrives, when the document changes, because the current revision is
    // marked in them, and when the layout changes, because the labels come from it.
    connect(&model, &DevelopModel::versionChanged, this, &DrawerView::followKey);
    connect(&model, &DevelopModel::documentChanged, this, &DrawerView::followKey);
    connect(&model.versionHistory(), &VersionHistory::historyChanged, this,
            &DrawerView::refreshHistory);
    connect(&model, &DevelopModel::documentChanged, this, &DrawerView::refreshHistory);
    connect(&model.catalogue(), &AdjustmentCatalogue::layoutChanged, this,
            &DrawerView::refreshHistory);
    // With no snapshots yet, this hides the empty box; the history list gets its stretch or, if
    // the model already has a history, its rows.
    refreshSnapshotRows();
    refreshHistory();
}

DrawerView::~DrawerView() {
    // The card may be showing in the window's sheet when the drawer goes. It is dismissed only if
    // it is still the presenter's current card, so that a sheet belonging to someone else stays
    // up.
    if (card_) {
        if (design::SheetPresenter* sheets = design::SheetPresenter::existing(window());
            sheets && sheets->card() == card_) {
            sheets->dismiss();
        }
    }
}

std::vector<SnapshotRow*> DrawerView::snapshotRows() const {
    std::vector<SnapshotRow*> rows;
    for (int i = 0; i < snapshotColumn_->count(); ++i) {
        if (auto* row = qobject_cast<SnapshotRow*>(snapshotColumn_->itemAt(i)->widget()))
            rows.push_back(row);
    }
    return rows;
}

std::vector<HistoryRow*> DrawerView::historyRows() const {
    std::vector<HistoryRow*> rows;
    for (int i = 0; i < historyColumn_->count(); ++i) {
        // The column also holds the stretch, whose widget is null, and sometimes the caption.
        // qobject_cast gives null for both, so they are passed over.
        if (auto* row = qobject_cast<HistoryRow*>(historyColumn_->itemAt(i)->widget()))
            rows.push_back(row);
    }
    return rows;
}

QLocale DrawerView::timeLocale() const {
    if (const style::ViewContext* context = style::ViewContext::of(this)) return context->locale();
    return QLocale();
}

void DrawerView::showEvent(QShowEvent* event) {
    DrawerPanel::showEvent(event);
    refreshHistory();
    followKey();
}

void DrawerView::hideEvent(QHideEvent* event) {
    DrawerPanel::hideEvent(event);
    // Clearing the key makes the next showEvent() load again even if version and revision are the
    // same, since snapshots may have changed while the drawer was hidden.
    if (loading_) loading_->cancel();
    loading_.reset();
    runningKey_.clear();
}

void DrawerView::followKey() {
    DevelopModel* model = this->model();
    if (!model || !isVisible()) return;
    const QString key = historyTaskKey(model->versionID(), model->revision());
    // A signal that leaves version and revision as they were does not disturb a load or repeat a
    // finished one. Going from "abc/7" to "abc/8" starts a new load.
    if (key == runningKey_) return;
    startLoading();
}

void DrawerView::startLoading() {
    if (loading_) loading_->cancel();
    DevelopModel* model = this->model();
    // The key is stored before the task starts, so a signal raised during the load finds it in
    // place and does not start a second one. The model is not tested here: followKey() has done
    // so.
    runningKey_ = historyTaskKey(model->versionID(), model->revision());
    loading_ = scope_.start(load());
}

client::Task<> DrawerView::load() {
    const QPointer<DevelopModel> model = this->model();
    if (!model) co_return;
    const std::stop_token stop = co_await client::currentStopToken();
    // This call is not awaited. Its result reaches the drawer through historyChanged, which runs
    // refreshHistory(); only the snapshots are waited for here.
    model->versionHistory().loadHistory();
    std::vector<v1::Snapshot> listed = co_await model->versionHistory().listSnapshots();
    // A cancelled load must stop before it touches the drawer, or an older list could overwrite
    // that of the load that replaced it.
    if (stop.stop_requested()) co_return;
    setSnapshots(std::move(listed));
}

void DrawerView::setSnapshots(std::vector<v1::Snapshot> snapshots) {
    snapshots_ = std::move(snapshots);
    refreshSnapshotRows();
}

void DrawerView::refreshSnapshotRows() {
    // A row may be the one whose click led here: it goes on a later turn.
    while (QLayoutItem* item = snapshotColumn_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it does not delete its widget,
        // so the two are disposed of separately.
        delete item;
    }
    for (const v1::Snapshot& snapshot : snapshots_) {
        // The callbacks hold their own copy of the snapshot, because snapshots_ is replaced as a
        // whole while old rows may still exist.
        auto* row = new SnapshotRow(snapshot, [this, snapshot] { remove(snapshot); });
        connect(row, &QAbstractButton::clicked, this, [this, snapshot] {
            if (DevelopModel* model = this->model()) model->restoreSnapshot(snapshot);
        });
        snapshotColumn_->addWidget(row);
        row->show();
    }
    // An empty box is hidden so that it takes no room between the header and the line below.
    snapshotBox_->setVisible(!snapshots_.empty());
}

void DrawerView::refreshHistory() {
    // A row may be the one whose click led here: it goes on a later turn.
    while (QLayoutItem* item = historyColumn_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The loop above has scheduled the old caption for deletion along with the rows, so the
    // pointer must not be kept.
    caption_ = nullptr;
    DevelopModel* model = this->model();
    if (!model || !model->versionHistory().history()) {
        historyColumn_->addStretch(1);
        return;
    }
    const v1::GetHistoryResponse& history = *model->versionHistory().history();
    const QLocale locale = timeLocale();
    shownLocale_ = locale;
    for (const v1::HistoryEntry& entry : history.entries()) {
        const QString time =
            entry.has_time() ? historyTimeText(entry.time().seconds(), locale) : QString();
        auto* row =
            new HistoryRow(entry.revision(), historyEntryLabel(entry, model->catalogue().layout()),
                           time, entry.revision() == model->revision());
        // The callback copies the number, not the entry, which is a reference into a response that
        // a later load may replace.
        const std::uint32_t revision = entry.revision();
        connect(row, &QAbstractButton::clicked, this, [this, revision] {
            if (DevelopModel* model = this->model()) model->revert(revision);
        });
        historyColumn_->addWidget(row);
        row->show();
    }
    if (history.history_steps() > 0) {
        caption_ = new design::TextLabel(
            localText(QStringLiteral("develop.history.kept %lld"),
                      {std::int64_t(history.history_steps())}),
            style::Typography::font(kCaptionPoints, QFont::Normal),
            [](const style::Theme& theme) { return theme.secondaryInk(); }, true);
        caption_->setObjectName(QStringLiteral("keptCaption"));
        caption_->setContentsMargins(int(kLeadingInset), int(kCaptionTop), int(kLeadingInset), 0);
        historyColumn_->addWidget(caption_);
        caption_->show();
    }
    historyColumn_->addStretch(1);
}

void DrawerView::beginNaming() {
    design::SheetPresenter* sheets = design::SheetPresenter::of(window());
    auto* card = new SnapshotNamingCard;
    if (style::ViewContext* context = style::ViewContext::of(this))
        style::ViewContext::adopt(card, context);
    card->field()->clear();
    card_ = card;
    naming_ = true;
    connect(card->saveButton(), &QAbstractButton::clicked, this, [this] { endNaming(true); });
    connect(card->cancelButton(), &QAbstractButton::clicked, this, [this] { endNaming(false); });
    // The presenter is the same for each naming in one window, so the connection is made once.
    // Connecting on each call would run sheetEnded() several times for one sheet; a change of
    // window drops the old connection first.
    if (presenter_ != sheets) {
        if (presenter_) disconnect(presenter_, nullptr, this, nullptr);
        presenter_ = sheets;
        connect(sheets, &design::SheetPresenter::sheetEnded, this, &DrawerView::sheetEnded);
    }
    sheets->present(card, card->saveButton(), card->cancelButton());
    card->field()->setFocus();
}

void DrawerView::sheetEnded() {
    // Gone another way (another sheet took its place): no longer naming.
    if (!card_ || !presenter_ || presenter_->card() != card_) {
        naming_ = false;
        card_ = nullptr;
    }
}

void DrawerView::endNaming(bool save) {
    if (!card_) return;
    // The text is copied while the card is still there. dismiss() may lead to sheetEnded(), which
    // clears card_.
    const QString name = card_->field()->text();
    // The button is disabled while the trimmed name is empty; Return must not pass it.
    if (save && trimmedName(name).isEmpty()) return;
    naming_ = false;
    if (design::SheetPresenter* sheets = design::SheetPresenter::existing(window());
        sheets && sheets->card() == card_) {
        sheets->dismiss();
    }
    card_ = nullptr;
    DevelopModel* model = this->model();
    if (!save || !model) return;
    // The task is given a QPointer to the drawer, so closing the drawer does not stop the snapshot
    // from being taken; the list is then simply dropped.
    modelScope(*model).start(
        takeAndList(model, this, name.toStdString(),
                    [](const QPointer<DrawerView>& view, std::vector<v1::Snapshot> listed) {
                        if (view) view->setSnapshots(std::move(listed));
                    }));
}

void DrawerView::remove(const v1::Snapshot& snapshot) {
    DevelopModel* model = this->model();
    if (!model) return;
    // The row stays until the new list arrives and setSnapshots() rebuilds the rows, so what is
    // shown follows the stored snapshots and not the click.
    modelScope(*model).start(
        deleteAndList(model, this, snapshot,
                      [](const QPointer<DrawerView>& view, std::vector<v1::Snapshot> listed) {
                          if (view) view->setSnapshots(std::move(listed));
                      }));
}

}  // namespace palomir::develop
