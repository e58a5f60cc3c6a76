#pragma once

// The geometry of the export page's photo tray: one row of tiles whose
// height follows the tray's height and the first five photos, the widths
// following each photo's framed aspect, and a last tile for the photos the
// tray does not hold. The tray lays its tiles out with it and the page aims
// the photos' flights with the same value, so both agree to the point.
// Plain value and pure functions; any thread.

#include <QRectF>
#include <QSizeF>
#include <cstdint>
#include <vector>

namespace palomir::exporting {

struct TrayLayout {
    // Outer margins, the gap between tiles, and the smallest tile height.
    static constexpr double kMargin = 24;
    static constexpr double kGap = 16;
    static constexpr double kMinimumHeight = 40;
    // The number of photos that decide the tile height.
    static constexpr std::size_t kSizingPhotos = 5;

    // `aspects`: the framed aspect (width over height) of each photo in
    // order; `more`: the photos of the export beyond those (a last tile
    // shows them when above 0); `size`: the tray's width and height.
    TrayLayout(const std::vector<double>& aspects, std::int64_t more, QSizeF size);

    // One rectangle per photo, then the more tile's when there is one, from
    // the strip's top-left corner, before `leading`.
    std::vector<QRectF> places;
    // The strip's width: the last place's right edge and the trailing margin.
    double width = 0;
    // How far the strip is moved right so that a strip narrower than the
    // tray sits in its middle; never negative.
    double leading = 0;

    // An aspect the tray can lay out: not above 0 (or not a number) is 1.5,
    // then at least 0.5 and at most 2.4.
    static double clampedAspect(double aspect);

    // Exact: every number of every place.
    friend bool operator==(const TrayLayout& a, const TrayLayout& b);
};

// Whether a tile whose strip place starts at `x` (before `leading`) and is
// `width` wide lies near the tray's visible part: within one tray width on
// either side of it, with the tray `trayWidth` wide and scrolled by `scroll`.
bool isNearInTray(double leading, double x, double width, double scroll, double trayWidth);

// The pixel long edge a tray photo of `size` points asks its preview for on a
// display of `scale` pixels a point: a multiple of 256 from 256 to 2048.
std::uint32_t trayLongEdge(QSizeF size, double scale);

}  // namespace palomir::exporting
