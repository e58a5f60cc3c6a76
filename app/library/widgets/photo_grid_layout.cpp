/*
 * Computes where photos stand in the grid and answers geometric questions about it. layOut() fills
 * the rows and the per-row and per-photo tables together, and the lookups by photo, vertical range
 * or point read them until the next layOut(). The free functions keep no state and serve pinching,
 * scrolling, finding the nearest frame and choosing a thumbnail level.
 */
#include "palomir/library/photo_grid_layout.hpp"

#include <algorithm>
#include <cmath>

#include "palomir/library/library_model.hpp"
#include "palomir/library/thumbnail_store.hpp"

namespace palomir::library {

// The floor of 1 keeps the width positive when the view is narrower than its two insets.
double PhotoGridLayout::usableWidth(double width) { return std::max(width - 2 * kInset, 1.0); }

std::vector<double> PhotoGridLayout::aspectRatios(
    const std::vector<palomir::v1::VersionSummary>& photos) {
    std::vector<double> ratios;
    ratios.reserve(photos.size());
    for (const auto& photo : photos) {
        // A photo without a known height gets a ratio of 0, which avoids dividing by zero and
        // keeps ratios in step with photo indices.
        ratios.push_back(photo.shown_height() == 0
                             ? 0.0
                             : double(photo.shown_width()) / double(photo.shown_height()));
    }
    return ratios;
}

void PhotoGridLayout::layOut(std::span<const double> aspectRatios, double width, double rowHeight,
                             double sectionHeight) {
    const double usable = usableWidth(width);
    rows_ = JustifiedLayout::rows(aspectRatios, usable, rowHeight, kSpacing);
    tops_.clear();
    tops_.reserve(std::size_t(rows_.size()));
    // These two tables are indexed by photo, while tops_ is indexed by row.
    rowOf_.assign(aspectRatios.size(), 0);
    lefts_.assign(aspectRatios.size(), kInset);
    double y = kInset;
    if (sectionHeight > 0) {
        section_ = QRectF(kInset, y, usable, sectionHeight);
        y += sectionHeight + kSpacing;
    } else {
        section_ = QRectF(kInset, y, usable, 0);
    }
    // Without rows the height must not include the spacing meant to part the section from them: a
    // section of 100 gives 100 plus two insets, and no section gives two insets.
    double bottom = sectionHeight > 0 ? y - kSpacing : kInset;
    for (qsizetype r = 0; r < rows_.size(); ++r) {
        const JustifiedLayout::Row& row = rows_[r];
        tops_.push_back(y);
        double x = kInset;
        for (const JustifiedLayout::Item& item : row.items) {
            rowOf_[std::size_t(item.index)] = r;
            lefts_[std::size_t(item.index)] = x;
            x += item.size.width() + kSpacing;
        }
        bottom = y + row.height();
        y = bottom + kSpacing;
    }
    height_ = bottom + kInset;
}

QRectF PhotoGridLayout::cellRect(qsizetype photo) const {
    // A photo the layout does not hold (the grid emptied by a reload, say) has
    // no place: an empty rectangle rather than a read past the rows.
    if (photo < 0 || photo >= photoCount()) return QRectF();
    const qsizetype r = rowOf(photo);
    if (r < 0 || r >= rows_.size()) return QRectF();
    for (const JustifiedLayout::Item& item : rows_[r].items) {
        if (item.index == photo)
            return QRectF(QPointF(lefts_[std::size_t(photo)], tops_[std::size_t(r)]), item.size);
    }
    return QRectF();
}

// Returns inclusive row indices, with {0, -1} for none so that a loop from first to last doesn't
// run. For rows of height 100 at tops 10 and 120, the range 50 to 120 gives {0, 0}, while 112 to
// 118 falls in the gap and gives {0, -1}.
std::pair<qsizetype, qsizetype> PhotoGridLayout::rowsIn(double top, double bottom) const {
    if (rows_.isEmpty() || bottom <= top) return {0, -1};
    // The first row whose bottom lies below `top`: rows are in order, so
    // their bottoms rise with their index.
    qsizetype low = 0;
    qsizetype high = rows_.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (tops_[std::size_t(middle)] + rows_[middle].height() <= top)
            low = middle + 1;
        else
            high = middle;
    }
    const auto firstBelow = tops_.begin() + low;
    // The first row starting at or below `bottom`.
    const auto past = std::lower_bound(tops_.begin(), tops_.end(), bottom);
    const auto first = qsizetype(firstBelow - tops_.begin());
    const auto last = qsizetype(past - tops_.begin()) - 1;
    if (last < first) return {0, -1};
    return {first, last};
}

std::optional<qsizetype> PhotoGridLayout::photoAt(QPointF point) const {
    // rowsIn() rejects an empty range, so the point is given a sliver of height.
    const auto [first, last] = rowsIn(point.y(), point.y() + 1e-9);
    for (qsizetype r = first; r <= last; ++r) {
        for (const JustifiedLayout::Item& item : rows_[r].items) {
            if (cellRect(item.index).contains(point)) return item.index;
        }
    }
    return std::nullopt;
}

double pinchedRowHeight(double base, double magnification) {
    return std::clamp(base * magnification, LibraryViewSettings::kMinimumRowHeight,
                      LibraryViewSettings::kMaximumRowHeight);
}

// The vertical anchor is a fraction of the height: 300 in 600 gives 0.5. Below a height of 1 the
// division is skipped and the clamp alone bounds the result.
QPointF pinchAnchor(QPointF start, double height) {
    const double y = height >= 1 ? start.y() / height : start.y();
    return QPointF(0.5, std::clamp(y, 0.0, 1.0));
}

// Lines up the same fraction of cell and view: a cell at 1000, 200 high, with anchor 0.5 in a view
// of 600 gives 1000 + 100 - 300 = 800. The result isn't clamped to the scroll range.
double anchoredOffset(const QRectF& cell, QPointF anchor, double visibleHeight) {
    return cell.top() + anchor.y() * cell.height() - anchor.y() * visibleHeight;
}

double revealingOffset(double top, double bottom, double offset, double visibleHeight) {
    if (top < offset) return top;
    // Scrolls just far enough to show the bottom, but never past the top: for 100 to 900 in a view
    // of 600, the top at 100 wins over 300.
    if (bottom > offset + visibleHeight) return std::min(top, bottom - visibleHeight);
    return offset;
}

std::optional<QString> nearestFrame(const QHash<QString, QRectF>& frames, QPointF point) {
    std::optional<QString> nearest;
    double best = 0;
    for (auto entry = frames.cbegin(); entry != frames.cend(); ++entry) {
        const QRectF& frame = entry.value();
        // Zero while the point lies within the frame's span, so a frame containing the point has
        // distance 0. On a tie the first frame met stays, and QHash order is arbitrary.
        const double dx = std::max({frame.left() - point.x(), 0.0, point.x() - frame.right()});
        const double dy = std::max({frame.top() - point.y(), 0.0, point.y() - frame.bottom()});
        const double distance = std::hypot(dx, dy);
        if (!nearest || distance < best) {
            nearest = entry.key();
            best = distance;
        }
    }
    return nearest;
}

std::uint32_t cellThumbnailLevel(QSizeF size, double displayScale) {
    const double pixels = std::max(size.width(), size.height()) * displayScale;
    // Converting a double outside the 32-bit range is undefined, so it is clamped first; the cast
    // then drops the fraction, 225.45 becoming 225.
    const double held = std::clamp(pixels, 0.0, double(UINT32_MAX));
    return ThumbnailStore::level(std::uint32_t(held));
}

}  // namespace palomir::library
