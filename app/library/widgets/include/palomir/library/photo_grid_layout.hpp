#pragma once

// Where the photo grid puts things, in the coordinates of its scrolled
// content: justified rows of the photos under an optional section at the
// top, with a 6-point inset on every side and 10 points between rows and
// between cells. Also the grid's small pure rules: the pinched row height,
// the pinch's anchor, the photo nearest a point and a cell's thumbnail level.
// Pure values: any thread.

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "palomir/library/justified_layout.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::library {

class PhotoGridLayout {
  public:
    static constexpr double kSpacing = 10;
    static constexpr double kInset = 6;

    // The width the rows are laid out in: the width less both insets, at least 1.
    static double usableWidth(double width);
    // Shown width over shown height per photo, 0 for a height of 0.
    static std::vector<double> aspectRatios(const std::vector<palomir::v1::VersionSummary>& photos);

    // Lays the photos out in `width` (the whole grid's) at the target row
    // height, below a top section `sectionHeight` high (0: none, and no gap).
    void layOut(std::span<const double> aspectRatios, double width, double rowHeight,
                double sectionHeight);

    const QList<JustifiedLayout::Row>& rows() const { return rows_; }
    double rowTop(qsizetype row) const { return tops_[std::size_t(row)]; }
    // The top section's rectangle (empty height when there is none).
    QRectF sectionRect() const { return section_; }
    double contentHeight() const { return height_; }
    qsizetype photoCount() const { return qsizetype(rowOf_.size()); }
    // The row that holds the photo.
    qsizetype rowOf(qsizetype photo) const { return rowOf_[std::size_t(photo)]; }
    // The photo's cell in the content.
    QRectF cellRect(qsizetype photo) const;
    // The rows meeting [top, bottom): first and last (last < first: none).
    std::pair<qsizetype, qsizetype> rowsIn(double top, double bottom) const;
    // The photo whose cell holds the point, if any (gaps hold none).
    std::optional<qsizetype> photoAt(QPointF point) const;

  private:
    QList<JustifiedLayout::Row> rows_;
    std::vector<double> tops_;
    std::vector<qsizetype> rowOf_;
    // Per photo, its cell's left edge in the content.
    std::vector<double> lefts_;
    QRectF section_;
    double height_ = 2 * kInset;
};

// The row height a pinch of `magnification` from `base` sets: held to 60…420.
double pinchedRowHeight(double base, double magnification);
// The unit point of a pinch that starts at `start` in a grid `height` high:
// x 0.5, y the start's relative height (its own y below a height of 1), held
// to 0…1.
QPointF pinchAnchor(QPointF start, double height);
// The scroll offset that puts the anchor's height of the cell `cell` (in the
// content) at the same height of a visible area `visibleHeight` high.
double anchoredOffset(const QRectF& cell, QPointF anchor, double visibleHeight);
// The offset that brings [top, bottom) into a view from `offset` to
// `offset + visibleHeight` with the least movement.
double revealingOffset(double top, double bottom, double offset, double visibleHeight);
// The entry whose frame lies nearest the point (0 inside it); ties keep the
// first met; none without entries.
std::optional<QString> nearestFrame(const QHash<QString, QRectF>& frames, QPointF point);
// The thumbnail level of a cell: its longer side times the display scale,
// fraction dropped, as the thumbnail store buckets it.
std::uint32_t cellThumbnailLevel(QSizeF size, double displayScale);

}  // namespace palomir::library
