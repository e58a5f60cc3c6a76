/*
 * Lays items out in rows from left to right and starts a new row when the next item would pass the
 * available width. The static functions do the arithmetic on plain sizes, and both measuring and
 * placing break rows through lines(), so the reported height agrees with the placement at the same
 * width. The layout methods feed them the size hints of the items that are not empty, and round
 * the results to whole pixels.
 */
#include "palomir/design/flow_layout.hpp"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace palomir::design {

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
        // Whether the line holds an item, not where the last one ended: an
        // item of no width still holds its line.
        if (!current.indices.empty()) {
            // With widths 40, 50, 30, spacing 10 and a maximum of 100, the second item ends
            // exactly at 100 and stays, while the third would end at 140 and moves down. The first
            // item of a row is never tested, so one wider than the maximum gets a row of its own.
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
    // Without a proposed width nothing breaks, and the result is the width of a single row. A
    // given width is returned as it is, even if an item is wider.
    const double maxWidth = width.value_or(std::numeric_limits<double>::infinity());
    const std::vector<Line> broken = lines(sizes, maxWidth, spacing);
    const double height = broken.empty() ? 0 : broken.back().y + broken.back().height;
    if (width) return QSizeF(*width, height);
    double widest = 0;
    for (const Line& line : broken) widest = std::max(widest, line.width);
    return QSizeF(widest, height);
}

// Frames come back in the order of the sizes, so callers can match them by index. Items of
// different height in one row share its top edge.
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

FlowLayout::FlowLayout(double spacing, QWidget* parent, MinimumHeight minimumHeight)
    : QLayout(parent), spacing_(spacing), minimumHeight_(minimumHeight) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and takeAt() passes that ownership on. It returns null once the list
// is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QLayoutItem*> FlowLayout::shownItems() const {
    // Hidden widgets take no place, not even the spacing.
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) shown.push_back(item);
    }
    return shown;
}

std::vector<QSizeF> FlowLayout::idealSizes(const std::vector<QLayoutItem*>& items) {
    std::vector<QSizeF> sizes;
    sizes.reserve(items.size());
    for (QLayoutItem* item : items) sizes.emplace_back(item->sizeHint());
    return sizes;
}

QSizeF FlowLayout::measure(std::optional<double> proposedWidth) const {
    return sizeThatFits(idealSizes(shownItems()), proposedWidth, spacing_);
}

int FlowLayout::heightForWidth(int width) const {
    // Rounded up so that a fractional spacing does not cut the last row: two rows of 20 with 6.5
    // between them need 46.5 and get 47.
    return int(std::ceil(measure(double(width)).height()));
}

QSize FlowLayout::sizeHint() const {
    const QSizeF size = measure(std::nullopt);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item.
    double widest = 0;
    for (const QSizeF& size : idealSizes(shownItems())) widest = std::max(widest, size.width());
    const int width = int(std::ceil(widest));
    // At the narrowest width the rows are at their most numerous, so this height can be large. The
    // other choice asks for no minimum height at all.
    return QSize(width, minimumHeight_ == MinimumHeight::atNarrowest ? heightForWidth(width) : 0);
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // The list is taken once and used for both measuring and placing, because the frames match the
    // items only by index.
    const std::vector<QLayoutItem*> shown = shownItems();
    const std::vector<QRectF> frames = placements(idealSizes(shown), QRectF(rect), spacing_);
    for (std::size_t i = 0; i < shown.size(); ++i) shown[i]->setGeometry(frames[i].toRect());
}

}  // namespace palomir::design
