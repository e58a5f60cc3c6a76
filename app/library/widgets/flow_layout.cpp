/*
 * Arranges items left to right in rows, starting a new row when the next item would overrun the
 * width. The static functions do the arithmetic on plain sizes: one breaks them into lines, and
 * the measuring and placing functions both call it, so a measured height agrees with the frames
 * laid out at the same width and spacing. The layout's own methods read the size hints from their
 * items on each call and pass them through, keeping no lines between calls.
 */
#include "palomir/library/flow_layout.hpp"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace palomir::library {

std::vector<FlowLayout::Line> FlowLayout::lines(const std::vector<QSizeF>& sizes, double maxWidth,
                                                double spacing) {
    std::vector<Line> made;
    Line current;
    double y = 0;
    double x = 0;
    double h = 0;
    for (qsizetype i = 0; i < qsizetype(sizes.size()); ++i) {
        const double w = sizes[std::size_t(i)].width();
        const double height = sizes[std::size_t(i)].height();
        double gap = 0;
        if (!current.indices.empty()) {
            // The first item of a line skips this test, so an item wider than maxWidth gets a line
            // to itself and no line is ever empty. An exact fit stays: with maxWidth 100, spacing
            // 10 and widths 40, 50 and 30, the second item ends at 100 and stays, while the third
            // would end at 140 and wraps.
            if (maxWidth < x + spacing + w) {
                current.y = y;
                current.width = x;
                current.height = h;
                made.push_back(std::move(current));
                current = Line();
                y = y + h + spacing;
                x = 0;
                h = 0;
            } else {
                gap = spacing;
            }
        }
        current.indices.push_back(i);
        x = x + w + gap;
        h = std::max(h, height);
    }
    // The loop closes a line only when another item follows it, so the last one is stored here;
    // empty input gives no lines.
    if (!current.indices.empty()) {
        current.y = y;
        current.width = x;
        current.height = h;
        made.push_back(std::move(current));
    }
    return made;
}

QSizeF FlowLayout::sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<double> width,
                                double spacing) {
    // Without a width nothing wraps, and the result is the size of one single line.
    const double maxWidth = width.value_or(std::numeric_limits<double>::infinity());
    const std::vector<Line> broken = lines(sizes, maxWidth, spacing);
    const double height = broken.empty() ? 0 : broken.back().y + broken.back().height;
    if (width) return QSizeF(*width, height);
    double widest = 0;
    for (const Line& line : broken) widest = std::max(widest, line.width);
    return QSizeF(widest, height);
}

std::vector<QRectF> FlowLayout::placements(const std::vector<QSizeF>& sizes, const QRectF& bounds,
                                           double spacing) {
    std::vector<QRectF> frames(sizes.size());
    for (const Line& line : lines(sizes, bounds.width(), spacing)) {
        double x = bounds.left();
        for (const qsizetype index : line.indices) {
            const QSizeF size = sizes[std::size_t(index)];
            frames[std::size_t(index)] = QRectF(QPointF(x, bounds.top() + line.y), size);
            x = x + size.width() + spacing;
        }
    }
    return frames;
}

FlowLayout::FlowLayout(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt gives null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

std::vector<QSizeF> FlowLayout::itemSizes() const {
    // Each item at its ideal size; hidden widgets take no place.
    std::vector<QSizeF> sizes;
    sizes.reserve(std::size_t(items_.size()));
    // One size per item, empty ones included, because setGeometry uses the same index for items
    // and frames.
    for (QLayoutItem* item : items_)
        sizes.push_back(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    // Rounded up, so that a fractional height does not cut into the last line.
    return int(std::ceil(sizeThatFits(itemSizes(), double(width), spacing_).height()));
}

QSize FlowLayout::sizeHint() const {
    const QSizeF size = sizeThatFits(itemSizes(), std::nullopt, spacing_);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item, however tall that makes it.
    double widest = 0;
    for (const QSizeF& size : itemSizes()) widest = std::max(widest, size.width());
    return QSize(int(std::ceil(widest)), 0);
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QSizeF> sizes = itemSizes();
    const std::vector<QRectF> frames = placements(sizes, QRectF(rect), spacing_);
    for (qsizetype i = 0; i < items_.size(); ++i)
        items_.at(i)->setGeometry(frames[std::size_t(i)].toRect());
}

}  // namespace palomir::library
