/*
 * Lays items out from left to right and starts a new row when the next one does not fit. Measuring
 * and placing both run arrange on the same ideal sizes, so the height reported for a width matches
 * the rows that setGeometry makes at it.
 */
#include "palomir/exporting/flow_layout.hpp"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace palomir::exporting {

FlowLayout::FlowLayout(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// Deletes the items the layout still holds; takeAt gives null once none are left, which ends the
// loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

// With sizes 40 × 10, 50 × 20 and 30 × 10, width 100 and spacing 8, the first two go to x 0 and
// 48, ending at 98. The third would end at 136, so it goes to (0, 28) and the height is 38.
FlowArrangement FlowLayout::arrange(const std::vector<QSizeF>& sizes, double maxWidth,
                                    double spacing) {
    FlowArrangement out;
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    for (const QSizeF& size : sizes) {
        // The test on x lets an item wider than the whole row stay at its start instead of leaving
        // an empty row above.
        if (x > 0 && x + size.width() > maxWidth) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        out.positions.emplace_back(x, y);
        x += size.width() + spacing;
        // x already counts the spacing after this item, which is no part of the row's width.
        out.widest = std::max(out.widest, x - spacing);
        rowHeight = std::max(rowHeight, size.height());
    }
    out.height = y + rowHeight;
    return out;
}

std::vector<QLayoutItem*> FlowLayout::shownItems() const {
    // Hidden widgets take no place, not even the spacing.
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) shown.push_back(item);
    }
    return shown;
}

std::vector<QSizeF> FlowLayout::idealSizes() const {
    std::vector<QSizeF> sizes;
    for (QLayoutItem* item : shownItems()) sizes.emplace_back(item->sizeHint());
    return sizes;
}

// Without a width all items share one endless row; with one, that width is returned as given, even
// if the rows are narrower.
QSizeF FlowLayout::measure(std::optional<double> proposedWidth) const {
    if (!proposedWidth) {
        const FlowArrangement one =
            arrange(idealSizes(), std::numeric_limits<double>::infinity(), spacing_);
        return {one.widest, one.height};
    }
    return {*proposedWidth, arrange(idealSizes(), *proposedWidth, spacing_).height};
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

// Removes the item without deleting it, so the caller must.
QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return int(std::ceil(measure(double(width)).height()));
}

QSize FlowLayout::sizeHint() const {
    const QSizeF size = measure(std::nullopt);
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

QSize FlowLayout::minimumSize() const {
    // As narrow as its widest item, each item then on a row of its own.
    double widest = 0;
    for (const QSizeF& size : idealSizes()) widest = std::max(widest, size.width());
    return {int(std::ceil(widest)), heightForWidth(int(std::ceil(widest)))};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QLayoutItem*> shown = shownItems();
    // Positions follow the order of shownItems, so index i means the same item in both lists.
    const FlowArrangement rows = arrange(idealSizes(), rect.width(), spacing_);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QPointF at = rows.positions[i];
        shown[i]->setGeometry(QRect(
            QPoint(rect.left() + int(std::lround(at.x())), rect.top() + int(std::lround(at.y()))),
            shown[i]->sizeHint()));
    }
}

}  // namespace palomir::exporting
