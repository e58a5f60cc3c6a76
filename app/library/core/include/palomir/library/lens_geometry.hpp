#pragma once

// Where the lenses lay themselves out within the library screen, and how the
// screen's content makes room below an open lens. Every rectangle is read
// standardised, so minX <= maxX holds even on a screen narrower than the
// stage's margins. Pure values; any thread.

#include <QRectF>
#include <QSizeF>

namespace palomir::library {

struct LensGeometry {
    // The library screen's width and height, in points.
    QSizeF size;

    // The screen's side columns and their spacing, which the stage lies between.
    static constexpr double kSidebarWidth = 214;
    static constexpr double kPanelWidth = 284;
    static constexpr double kSpacing = 10;

    // 0.62 of the height, rounded to a whole number (halves away from zero).
    double bandHeight() const;
    // The lens band's height: bandHeight + 30 - 6.
    double lensHeight() const;
    // The lenses' working area: origin (234, 56), W - 538 wide and bandHeight - 76
    // high, standardised.
    QRectF stage() const;
    // The stage less 60 on the left and right, 88 at the top and 30 at the bottom.
    QRectF fitArea() const;

    friend bool operator==(const LensGeometry& a, const LensGeometry& b) {
        return a.size.width() == b.size.width() && a.size.height() == b.size.height();
    }
};

// How the screen's content area makes room for a lens revealed by `reveal`
// (0 hidden, 1 shown; a spring may carry it past 1) on a screen `height` high.
struct BeneathTheLens {
    // The fade at the top of the pushed-down content.
    static constexpr double kFadeHeight = 120;

    // How far the content moves down: reveal x max(0, L + 30 - 60).
    static double padding(double height, double reveal);
    // The count label's offset from the content area's unpadded top-left corner.
    static QPointF labelOffset(double height, double reveal);
    // The fade's opacities at the top, middle and bottom of its band.
    struct Fade {
        double top;
        double middle;
        double bottom;
    };
    static Fade fade(double reveal);
};

}  // namespace palomir::library
