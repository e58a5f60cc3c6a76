#pragma once

// The application's mark: a banner picture set before its name. The banner
// is measured once so that its brightest upper column can stand a fixed
// distance before the text, whatever picture the resource holds.

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <optional>

#include "palomir/style/theme.hpp"

namespace palomir::style {

struct MarkPicture {
    QImage image;
    // The centre of the brightest column of the top third, as a fraction of the width.
    double peakColumn = 0.5;
    // The first and last visible (non-dark) column centres, as fractions.
    double litFirst = 0;
    double litLast = 1;

    // Width over height in pixels, the height taken as 1 when it is 0 or 1.
    double aspectRatio() const;

    // Measures any banner: the picture scaled to its width and a quarter of its
    // height (ten rows under 40 pixels), composited over black and read as grey.
    static MarkPicture measure(const QImage& image);
    // The compiled-in banner ":/palomir/style/mark-banner.png", measured once;
    // absent when it cannot be read.
    static const std::optional<MarkPicture>& shared();
};

// Draws the banner stretched into `frame`: on a day ground its alpha in
// accent yellow over a faint dark shadow, on a night ground its own colours.
void paintMarkLight(QPainter& painter, const QRectF& frame, const Theme& theme,
                    const MarkPicture& picture);

// The mark set before content at `scale`: the content starts 20 × scale after
// the leading edge, and the banner (30 × scale high, fading in over its first
// fifth and out over its last three tenths) has its peak column at
// 10 × scale. Without a banner there is no mark and no inset.
class MarkBefore {
  public:
    static double inset(double scale, const std::optional<MarkPicture>& picture);
    // The banner's frame for content whose leading edge (before the inset) is
    // at `leading` and whose vertical centre is `centerY`.
    static QRectF frame(double leading, double centerY, double scale, const MarkPicture& picture);
    static void paint(QPainter& painter, double leading, double centerY, double scale,
                      const Theme& theme, const std::optional<MarkPicture>& picture);
};

}  // namespace palomir::style
