/*
 * Places equally wide tiles along a horizontal strip by arithmetic and tracks which run of them is
 * current. Ranges include both ends, with {0, -1} for none, so a result of tilesIn can go straight
 * to moveTo, which answers with the indices that came and went. The layout methods change no
 * state.
 */
#include "palomir/library/lazy_strip.hpp"

#include <algorithm>
#include <cmath>

namespace palomir::library {

double StripLayout::contentWidth(qsizetype count) const {
    // One tile fewer than none would subtract a spacing below, as n tiles have n - 1 gaps.
    if (count <= 0) return 2 * inset;
    return 2 * inset + double(count) * tileWidth + double(count - 1) * spacing;
}

QRectF StripLayout::tileRect(qsizetype index, double height) const {
    return QRectF(inset + double(index) * (tileWidth + spacing), (height - tileHeight) / 2,
                  tileWidth, tileHeight);
}

std::pair<qsizetype, qsizetype> StripLayout::tilesIn(double left, double right,
                                                     qsizetype count) const {
    if (count <= 0 || right <= left) return {0, -1};
    const double pitch = tileWidth + spacing;
    // The first tile whose right edge lies beyond `left`, the last whose left
    // edge lies before `right`.
    const auto first = qsizetype(std::max(0.0, std::floor((left - inset - tileWidth) / pitch) + 1));
    const auto last = qsizetype(std::ceil((right - inset) / pitch) - 1);
    // A span beyond either end of the strip clamps to `to` < `from`, hence to the empty range.
    const qsizetype from = std::clamp<qsizetype>(first, 0, count);
    const qsizetype to = std::clamp<qsizetype>(last, -1, count - 1);
    if (to < from) return {0, -1};
    return {from, to};
}

std::optional<qsizetype> StripLayout::tileAt(double x, qsizetype count) const {
    const double along = x - inset;
    if (along < 0 || count <= 0) return std::nullopt;
    const double pitch = tileWidth + spacing;
    const auto index = qsizetype(std::floor(along / pitch));
    // Gaps hit nothing: with tiles 100 wide and spacing 10, 105 along gives index 0 but lies past
    // its tile.
    if (index >= count || along - double(index) * pitch >= tileWidth) return std::nullopt;
    return index;
}

double StripLayout::centringOffset(qsizetype index, double width, qsizetype count) const {
    const double centre = inset + double(index) * (tileWidth + spacing) + tileWidth / 2;
    // Zero when the content fits, so the clamp's bounds stay ordered.
    const double highest = std::max(0.0, contentWidth(count) - width);
    return std::clamp(centre - width / 2, 0.0, highest);
}

CellWindow::Moves CellWindow::moveTo(qsizetype first, qsizetype last) {
    Moves moves;
    if (last < first) {
        first = 0;
        last = -1;
    }
    for (qsizetype i = first_; i <= last_; ++i) {
        if (i < first || i > last) moves.disappeared.push_back(i);
    }
    for (qsizetype i = first; i <= last; ++i) {
        if (!contains(i)) moves.appeared.push_back(i);
    }
    // Stored after the loops, which need the old range: from 2..5 to 4..7, 2 and 3 disappear, 6
    // and 7 appear.
    first_ = first;
    last_ = last;
    return moves;
}

}  // namespace palomir::library
