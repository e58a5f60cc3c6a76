/*
 * Lets the user look over the groups found for merging and start or cancel the merge, on a glass
 * card above a scrim that fills the widget. The state lives in the Merging object; its signals
 * lead to refreshBody(), refreshRows() and refreshFooter(), which bring the widgets in line with
 * it. The body changes with the phase, and in the ready phase holds a scrolling list with one row
 * per group. Clicks, keys and taps on the scrim all end in cancel() or startMerging(), which pass
 * the request to the library model. A start runs as a task outside the sheet and reports back only
 * if the sheet still exists.
 */
#include "palomir/library/merge_sheet.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/task.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/library/merge_group_row.hpp"
#include "palomir/library/merge_texts.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

namespace {

// The card's content width.
constexpr double kContentWidth = MergeSheet::kCardWidth - 2 * MergeSheet::kPadding;

// Starts land in one scope per library model, a child of it: a start goes on
// when its sheet goes, and ends with the model at the latest.
client::TaskScope& startScope(LibraryModel& library) {
    const QString name = QStringLiteral("palomir.mergeStarts");
    // The object name is the key: the first start makes the scope, and later ones, from this sheet
    // or another, find it again.
    auto* scope = library.findChild<client::TaskScope*>(name, Qt::FindDirectChildrenOnly);
    if (!scope) {
        scope = new client::TaskScope;
        scope->setObjectName(name);
        scope->setParent(&library);
    }
    return *scope;
}

// Calls ended once startMerging() has answered, whether with true or false. The callback is taken
// by value so it lives in the coroutine's frame across the wait; a reference would outlive what it
// points to.
client::Task<> starting(LibraryModel* library, std::function<void()> ended) {
    // The answer is the merging's to show: a failure stays in its footer.
    const bool all = co_await library->merges().startMerging();
    (void)all;
    ended();
}

// Makes a label whose height is known at once, from the text wrapped at the given width.
// maximumLines 0 means no limit; with a limit of 2 and a line spacing of 17, a text 51 high is
// held to 34.
design::TextLabel* wrapped(const QString& text, const QFont& font, design::InkRole ink,
                           double width, int maximumLines = 0) {
    auto* label = new design::TextLabel(text, font, std::move(ink), true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFixedWidth(int(width));
    int height = label->heightForWidth(int(width));
    if (maximumLines > 0)
        height = std::min(height, maximumLines * QFontMetrics(font).lineSpacing());
    label->setFixedHeight(height);
    return label;
}

}  // namespace

MergeSheet::MergeSheet(LibraryModel& library, Merging& merging, style::FrameTicker& ticker,
                       QWidget* parent)
    : QWidget(parent), library_(&library), ticker_(ticker) {
    setObjectName(QStringLiteral("MergeSheet"));
    setFocusPolicy(Qt::StrongFocus);
    // Held while the sheet lives; a merging the model does not hold (a
    // test's) is only referred to.
    merging_ = library.merges().merging().get() == &merging
                   ? library.merges().merging()
                   : std::shared_ptr<Merging>(std::shared_ptr<Merging>(), &merging);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("mergeSheetCard"));
    content->setFixedWidth(int(kCardWidth));
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(int(kPadding), int(kPadding), int(kPadding), int(kPadding));
    column_->setSpacing(int(kSpacing));
    // Ties the card to its layout's size hint, so it grows and shrinks by itself when the body or
    // the footer changes.
    column_->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    auto* title = wrapped(
        mergeString(QStringLiteral("library.merge.title")), style::Typography::title(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, kContentWidth, 1);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title);
    auto* message = wrapped(
        mergeString(QStringLiteral("library.merge.message")), style::Typography::body(),
        [](const style::Theme& theme) { return theme.ink(); }, kContentWidth);
    message->setObjectName(QStringLiteral("message"));
    header->addWidget(message);
    column_->addLayout(header);

    body_ = new QWidget;
    column_->addWidget(body_);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(10);
    footerFailure_ = new QWidget;
    footerFailure_->setObjectName(QStringLiteral("footerFailure"));
    auto* failureRow = new QHBoxLayout(footerFailure_);
    failureRow->setContentsMargins(0, 0, 0, 0);
    failureRow->setSpacing(10);
    failureRow->addWidget(new design::FailureDot(false), 0, Qt::AlignVCenter);
    footer->addWidget(footerFailure_, 0, Qt::AlignVCenter);
    footer->addSpacing(8);
    footer->addStretch(1);
    cancel_ = new design::SecondaryButton(mergeString(QStringLiteral("library.cancel")));
    cancel_->setObjectName(QStringLiteral("cancel"));
    // Has no text yet: refreshFooter() writes it, since it contains the number of chosen groups.
    start_ = new design::PrimaryButton(QString());
    start_->setObjectName(QStringLiteral("start"));
    footer->addWidget(cancel_, 0, Qt::AlignVCenter);
    footer->addWidget(start_, 0, Qt::AlignVCenter);
    column_->addLayout(footer);

    glass_ = design::windowGlass(content, style::roundedRectShape(kRadius));
    glass_->setShadowMargins(QMargins(kShadowSide, kShadowTop, kShadowSide, kShadowBottom));
    auto* centre = new QVBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(glass_, 0, Qt::AlignCenter);

    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancel(); });
    connect(start_, &QAbstractButton::clicked, this, [this] { startMerging(); });
    // The footer follows the phase as well, because the start button is enabled only in the ready
    // phase.
    connect(merging_.get(), &Merging::phaseChanged, this, [this] {
        refreshBody();
        refreshFooter();
    });
    connect(merging_.get(), &Merging::groupsChanged, this, [this] {
        refreshRows();
        refreshFooter();
    });
    // An id without a row is passed over. New previews can change a row's height, so the list is
    // fitted again.
    connect(merging_.get(), &Merging::previewsChanged, this, [this](int id) {
        if (MergeGroupRow* shown = row(id)) shown->previewChanged();
        fitList();
    });
    connect(merging_.get(), &Merging::failureChanged, this, [this] { refreshFooter(); });

    // The signals tell only of later changes, so the present state is shown once by hand.
    refreshBody();
    refreshFooter();
}

MergeSheet::~MergeSheet() = default;

QColor MergeSheet::scrimColor(bool day) { return day ? style::whiteAt(0.4) : style::blackAt(0.35); }

QWidget* MergeSheet::card() const { return glass_ ? glass_->content() : nullptr; }

// Read from the layout, so the rows come in the order they are seen, whereas rows_ is sorted by
// id. The cast also drops the stretch at the end, which has no widget.
std::vector<MergeGroupRow*> MergeSheet::rows() const {
    std::vector<MergeGroupRow*> out;
    if (!rowsLayout_) return out;
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (auto* shown = qobject_cast<MergeGroupRow*>(rowsLayout_->itemAt(i)->widget()))
            out.push_back(shown);
    return out;
}

MergeGroupRow* MergeSheet::row(int id) const {
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second;
}

// Gives the text only while it can be seen: isVisible() is false as long as the sheet itself is
// hidden, even when a failure is set.
QString MergeSheet::footerFailure() const {
    return footerText_ && footerFailure_->isVisible() ? footerText_->text() : QString();
}

void MergeSheet::refreshBody() {
    const Merging::Phase& phase = merging_->phase();
    const bool hasRows = phase.kind == Merging::Phase::Kind::ready && !merging_->groups().empty();
    // The same kind of body stays in place and only its rows are updated, which keeps the row
    // widgets and the scroll position.
    if (bodyShown_ && bodyPhase_ == phase.kind && bodyHasRows_ == hasRows) {
        refreshRows();
        return;
    }
    bodyShown_ = true;
    bodyPhase_ = phase.kind;
    bodyHasRows_ = hasRows;
    // The row widgets are not deleted here: they are descendants of the old body and go with it
    // below. The null pointers make refreshRows() and fitList() return early in phases without a
    // list.
    rows_.clear();
    rowsLayout_ = nullptr;
    list_ = nullptr;
    QWidget* old = body_;
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("body"));
    switch (phase.kind) {
        case Merging::Phase::Kind::finding: {
            body->setObjectName(QStringLiteral("finding"));
            auto* row = new QHBoxLayout(body);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            row->addStretch(1);
            row->addWidget(new design::Spinner(ticker_), 0, Qt::AlignVCenter);
            auto* text = new design::TextLabel(
                mergeString(QStringLiteral("library.merge.finding")), style::Typography::body(),
                [](const style::Theme& theme) { return theme.ink(); }, false);
            text->setTextFormat(Qt::PlainText);
            row->addWidget(text, 0, Qt::AlignVCenter);
            row->addStretch(1);
            body->setFixedSize(int(kContentWidth), 80);
            break;
        }
        case Merging::Phase::Kind::failed: {
            body->setObjectName(QStringLiteral("failed"));
            auto* row = new QHBoxLayout(body);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(9);
            auto* dot = new design::FailureDot(false);
            row->addWidget(dot, 0, Qt::AlignVCenter);
            // What is left beside the dot and the row's spacing of 9.
            auto* text = wrapped(
                client::localizedText(phase.error).resolved(), style::Typography::body(),
                [](const style::Theme& theme) { return theme.primaryInk(); },
                kContentWidth - 9 - dot->sizeHint().width());
            text->setObjectName(QStringLiteral("failureText"));
            row->addWidget(text, 1, Qt::AlignVCenter);
            break;
        }
        case Merging::Phase::Kind::ready: {
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            // The ready phase without groups shows one line of text and no list, so rowsLayout_
            // stays null.
            if (!hasRows) {
                body->setObjectName(QStringLiteral("none"));
                auto* text = wrapped(
                    mergeString(QStringLiteral("library.merge.none")), style::Typography::body(),
                    [](const style::Theme& theme) { return theme.secondaryInk(); }, kContentWidth);
                text->setObjectName(QStringLiteral("noneText"));
                column->addWidget(text);
                break;
            }
            body->setObjectName(QStringLiteral("groups"));
            list_ = new QScrollArea;
            list_->setObjectName(QStringLiteral("groupList"));
            list_->setFrameShape(QFrame::NoFrame);
            list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            list_->setWidgetResizable(true);
            list_->viewport()->setAutoFillBackground(false);
            auto* rows = new QWidget;
            rows->setAutoFillBackground(false);
            rowsLayout_ = new QVBoxLayout(rows);
            rowsLayout_->setContentsMargins(0, 2, 0, 2);
            rowsLayout_->setSpacing(int(kRowSpacing));
            // Stays last, as rows are inserted by index in front of it, and keeps them together at
            // the top.
            rowsLayout_->addStretch(1);
            list_->setWidget(rows);
            // The scroll area fills its widget; the rows lie on the card.
            rows->setAutoFillBackground(false);
            // A row that grows or shrinks (notes, options) lays the rows out
            // again on a later turn; the list follows then.
            rows->installEventFilter(this);
            list_->setFixedWidth(int(kContentWidth));
            column->addWidget(list_);
            break;
        }
    }
    // The layout hands back the item that held the old body; it is ours to delete.
    delete column_->replaceWidget(old, body);
    // Deletion waits for the event loop, so the old body is hidden now to keep it from showing
    // through the new one.
    old->hide();
    old->deleteLater();
    body->show();
    body_ = body;
    // Fills the new list; in the other bodies it returns at once.
    refreshRows();
}

// Matches rows to groups by id, reusing widgets so that a row keeps its state. With rows 1, 2, 3
// and groups 3, 1, 4, row 3 moves to the front, row 1 is then already at index 1, row 4 is made
// and put at index 2, and row 2, never taken out of rows_, is removed.
void MergeSheet::refreshRows() {
    if (!rowsLayout_ || !library_) return;
    std::map<int, MergeGroupRow*> kept;
    int index = 0;
    for (const Merging::Group& group : merging_->groups()) {
        MergeGroupRow* shown = nullptr;
        if (const auto found = rows_.find(group.id); found != rows_.end()) {
            shown = found->second;
            rows_.erase(found);
            shown->setGroup(group);
        } else {
            shown = new MergeGroupRow(*library_, merging_, group, ticker_);
            shown->setFixedWidth(int(MergeGroupRow::kWidth));
        }
        // A new row has index -1 and so is always inserted, while a row already in its place is
        // left alone.
        if (rowsLayout_->indexOf(shown) != index) {
            rowsLayout_->removeWidget(shown);
            rowsLayout_->insertWidget(index, shown);
            shown->show();
        }
        kept.emplace(group.id, shown);
        ++index;
    }
    // Whatever is still in rows_ had no group in this pass.
    for (const auto& [id, gone] : rows_) {
        rowsLayout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    rows_ = std::move(kept);
    fitList();
}

// Watches the widget inside the list for layout requests. The call is queued so the request is
// dealt with first, and the event itself goes on its normal way. The QPointer covers a sheet
// destroyed in between.
bool MergeSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && list_ && watched == list_->widget())
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<MergeSheet>(this)] {
                if (self) self->fitList();
            },
            Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void MergeSheet::fitList() {
    if (!list_ || !list_->widget()) return;
    // Activated first so the size hint counts rows just added, removed or resized.
    list_->widget()->layout()->activate();
    const int content = list_->widget()->layout()->sizeHint().height();
    // The list is as tall as its rows up to kListHeight; beyond that it scrolls.
    list_->setFixedHeight(std::min(content, int(kListHeight)));
}

// Makes the failure text anew each time, because its fixed height depends on the wording, and sets
// the start button's count and state.
void MergeSheet::refreshFooter() {
    const std::optional<client::PalomirError>& failure = merging_->failure();
    if (footerText_) {
        footerText_->hide();
        footerText_->deleteLater();
        footerText_ = nullptr;
    }
    if (failure) {
        // Beside the buttons, at most two lines.
        const double width =
            kContentWidth - 8 - 10 - 10 - 10 - cancel_->sizeHint().width() - 200 - 18;
        footerText_ = wrapped(
            client::localizedText(*failure).resolved(), style::Typography::body(),
            [](const style::Theme& theme) { return theme.primaryInk(); }, width, 2);
        footerText_->setObjectName(QStringLiteral("footerFailureText"));
        footerFailure_->layout()->addWidget(footerText_);
        footerText_->show();
    }
    footerFailure_->setVisible(failure.has_value());
    const std::int64_t count = std::int64_t(merging_->chosenGroups().size());
    start_->setText(mergeString(QStringLiteral("library.merge.button %lld"), {count}));
    // Needs at least one chosen group, a ready phase and no start of this sheet under way;
    // starting_ is what stops a second click while the first is still being answered.
    start_->setEnabled(count > 0 && !starting_ &&
                       merging_->phase().kind == Merging::Phase::Kind::ready);
    start_->updateGeometry();
}

// Only passes the wish on to the model; nothing here hides or closes the sheet.
void MergeSheet::cancel() {
    if (library_) library_->merges().cancelMerging();
}

void MergeSheet::startMerging() {
    // Tests the button rather than repeating its conditions, so refreshFooter() remains the one
    // place that decides whether a start is possible.
    if (!library_ || !start_->isEnabled()) return;
    // Set and shown before the task begins, so the button is already disabled if the task calls
    // back at once.
    starting_ = true;
    refreshFooter();
    // The task may outlast the sheet, so its callback holds a guarded pointer and does nothing
    // once the sheet is gone.
    const QPointer<MergeSheet> self(this);
    startScope(*library_).start(starting(library_.data(), [self] {
        if (self) self->startEnded();
    }));
}

// Runs after either answer: if the merging is still ready with groups chosen, the button can be
// used again.
void MergeSheet::startEnded() {
    starting_ = false;
    refreshFooter();
}

// The outline is in the glass widget's own coordinates, so the point is mapped first. Without a
// glass, every point counts as scrim.
bool MergeSheet::onScrim(const QPoint& point) const {
    if (!glass_) return true;
    return !glass_->outline().contains(QPointF(glass_->mapFrom(this, point)));
}

void MergeSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(),
                     scrimColor(style::ViewContext::themeOf(this).ground() == style::Ground::day));
}

void MergeSheet::mousePressEvent(QMouseEvent* event) {
    // Nothing under the sheet is touched.
    event->accept();
    // Only remembered here; the release decides. A press that begins on the card and ends on the
    // scrim therefore cancels nothing.
    pressedOnScrim_ = event->button() == Qt::LeftButton && onScrim(event->position().toPoint());
}

void MergeSheet::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool tapped = pressedOnScrim_ && event->button() == Qt::LeftButton &&
                        onScrim(event->position().toPoint());
    // Cleared on any release, so a press never pairs with a later, unrelated one.
    pressedOnScrim_ = false;
    if (tapped) cancel();
}

// Return and Escape go through click(), taking the same path as the mouse. Return is used up even
// when the start button is disabled, so it does not reach a parent widget; other keys are left to
// QWidget.
void MergeSheet::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (start_->isEnabled()) start_->click();
        return;
    }
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MergeSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Return and Escape reach the sheet wherever the pointer was.
    setFocus(Qt::OtherFocusReason);
}

}  // namespace palomir::library
