/*
 * Derives the lens's rectangles, and the offsets and opacities of what lies beneath it, from the
 * window size alone. Everything vertical starts from the band, 62 percent of the height: a height
 * of 1000 gives a band of 620 and a lens of 644.
 */
#include "palomir/library/lens_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace palomir::library {

double LensGeometry::bandHeight() const { return std::round(size.height() * 0.62); }

double LensGeometry::lensHeight() const { return bandHeight() + 30 - 6; }

QRectF LensGeometry::stage() const {
    const double width =
        size.width() - kSpacing - kPanelWidth - (kSidebarWidth + kSpacing) - 2 * kSpacing;
    // A window too small gives negative sizes; normalizing flips them into a valid rectangle.
    return QRectF(kSidebarWidth + 2 * kSpacing, 56, width, bandHeight() - 50 - 26).normalized();
}

QRectF LensGeometry::fitArea() const {
    const QRectF on = stage();
    return QRectF(on.left() + 60, on.top() + 88, on.width() - 120, on.height() - 88 - 30)
        .normalized();
}

double BeneathTheLens::padding(double height, double reveal) {
    const double band = LensGeometry{QSizeF(0, height)}.bandHeight();
    // Never negative, however low the window; fully revealed at height 1000 it is 590.
    return reveal * std::max(0.0, band + 30 - 60);
}

QPointF BeneathTheLens::labelOffset(double height, double reveal) {
    const double band = LensGeometry{QSizeF(0, height)}.bandHeight();
    return QPointF(6, reveal * std::max(0.0, band - 60) + 6);
}

BeneathTheLens::Fade BeneathTheLens::fade(double reveal) {
    return {1 - reveal, 1 - 0.45 * reveal, 1};
}

}  // namespace palomir::library
