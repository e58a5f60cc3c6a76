/*
 * Provides the common parts of a short list: a row that turns a left press and release into a
 * click, a titled list that shows either its rows or an empty notice, and an inspector for a hint
 * or a panel. A ShortList is built in two steps: the constructor lays out the header, and
 * addBody() must run before rows are inserted, fitted or swapped for the notice. Rows and
 * inspector contents leave their layout at once but are destroyed later, from the event loop.
 */
#include "palomir/develop/lists/short_list.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

#include "palomir/develop/lists/see_through_scroll.hpp"
#include "palomir/develop/lists/short_list_row.hpp"
#include "palomir/develop/parts/section_title.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::develop {

// --- ShortListRow --------------------------------------------------------------

ShortListRow::ShortListRow(std::string id, QWidget* parent) : QWidget(parent), id_(std::move(id)) {
    follower_.follow(this, [this] { update(); });
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRectF ShortListRow::box() const { return shortRowBox(rect()); }

void ShortListRow::mousePressEvent(QMouseEvent* event) {
    // A press with another button clears the flag, so a click needs the left button for both press
    // and release.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ShortListRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Reset before clicked() runs, and nothing touches the row afterwards, so the handler may
    // retire this very row.
    pressed_ = false;
    if (click) clicked();
}

// --- ShortList -----------------------------------------------------------------

ShortList::ShortList(const QString& objectName, const QString& title, int visibleRows,
                     QWidget* parent)
    : QWidget(parent), visibleRows_(visibleRows) {
    setObjectName(objectName);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    headerRow_ = new QHBoxLayout(header);
    headerRow_->setContentsMargins(14, 0, 8, 0);
    headerRow_->addWidget(new SectionTitle(
        title, [](const style::Theme& theme) { return theme.primaryInk(); }, header));
    column_->addWidget(header);
}

void ShortList::addBody(QWidget* empty) {
    empty_ = empty;
    column_->addWidget(empty_);
    listBox_ = new QWidget(this);
    const ShortRowColumn rows = makeShortRowColumn(listBox_);
    scroll_ = rows.scroll;
    rowsHolder_ = rows.holder;
    rowsColumn_ = rows.column;
    // The scroll range changes only once the layout has placed inserted or removed rows. Right
    // after insertRow() it is still the old one, so reveal() is run from this signal.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { reveal(); });
    column_->addWidget(listBox_);
    column_->addStretch(1);
}

void ShortList::showEmpty(bool empty) {
    empty_->setVisible(empty);
    listBox_->setVisible(!empty);
}

// Leaving the layout now keeps the indexes of insertRow() counting live rows only, while
// deleteLater() keeps the row valid until control is back in the event loop.
void ShortList::retire(ShortListRow* row) {
    rowsColumn_->removeWidget(row);
    row->hide();
    row->deleteLater();
}

// Indexes from 0 to the number of rows land above the stretch that closes the column.
void ShortList::insertRow(int index, ShortListRow* row) { rowsColumn_->insertWidget(index, row); }

// Gives the list the height of its rows, up to visibleRows_, and lets the rest scroll. With
// visibleRows_ at 5, 3 rows take 3 * kHeight, 8 rows take 5 * kHeight, and no rows take 0.
void ShortList::fitRows(std::size_t count) {
    scroll_->setFixedHeight(ShortListRow::kHeight *
                            int(std::min<std::size_t>(count, std::size_t(visibleRows_))));
}

// --- ShortListInspector --------------------------------------------------------

ShortListInspector::ShortListInspector(const QString& objectName, QWidget* parent)
    : QWidget(parent) {
    setObjectName(objectName);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const SeeThroughScroll made = makeSeeThroughScroll(this, Qt::ScrollBarAlwaysOff);
    scroll_ = made.scroll;
    content_ = made.content;
    column_ = made.column;
    outer->addWidget(scroll_);
}

// Either pointer may be null. showHint() and showPanel() overwrite their own pointer and leave the
// other content in place, so this has to run before new content is shown.
void ShortListInspector::clearShown() {
    for (QWidget* old : {static_cast<QWidget*>(hint_), panel_}) {
        if (!old) continue;
        column_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    hint_ = nullptr;
    panel_ = nullptr;
}

void ShortListInspector::showHint(const QString& text) {
    auto* hint = new design::TextLabel(
        text, style::Typography::body(),
        [](const style::Theme& theme) { return theme.secondaryInk(); }, true, content_);
    hint->setAlignment(Qt::AlignCenter);
    hint->setContentsMargins(20, 20, 20, 20);
    hint_ = hint;
    column_->insertWidget(0, hint_);
}

void ShortListInspector::showPanel(QWidget* panel) {
    panel_ = panel;
    column_->insertWidget(0, panel_);
}

}  // namespace palomir::develop
