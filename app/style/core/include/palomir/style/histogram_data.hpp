#pragma once

// An image histogram as the application shows it: bar heights of three colour
// channels and luminance on one shared scale (1 = the tallest colour bar),
// the clipped fractions of shadows and highlights, and where reference white
// sits when the histogram reaches into high dynamic range. Plain value: any
// thread.

#include <QPainterPath>
#include <QSizeF>
#include <array>
#include <vector>

namespace palomir::style {

struct HistogramData {
    HistogramData(std::vector<double> red, std::vector<double> green, std::vector<double> blue,
                  std::vector<double> luma, double shadowClipping, double highlightClipping,
                  double referenceWhite, double hdrStops)
        : red(std::move(red)),
          green(std::move(green)),
          blue(std::move(blue)),
          luma(std::move(luma)),
          shadowClipping(shadowClipping),
          highlightClipping(highlightClipping),
          referenceWhite(referenceWhite),
          hdrStops(hdrStops) {}

    // Red, green, blue and luminance, exactly four (anything else stops the
    // program); reference white at 1 and no high-dynamic-range stops.
    HistogramData(const std::vector<std::vector<double>>& channels, double shadowClipping,
                  double highlightClipping);

    // Four empty channels, nothing clipped, reference white at 1, no stops.
    // Made once.
    static const HistogramData& empty();

    // Where a peak level (a multiple of reference white) lies, as a fraction of
    // the width: reference white for a peak of at most 1 (or not a number) or
    // without stops, and never beyond 1.
    double peakPosition(double peak) const;

    // Element by element, then the four numbers with floating-point equality
    // (so a NaN makes two histograms unequal).
    friend bool operator==(const HistogramData&, const HistogramData&) = default;

    std::vector<double> red;
    std::vector<double> green;
    std::vector<double> blue;
    std::vector<double> luma;
    double shadowClipping = 0;
    double highlightClipping = 0;
    // 0 … 1 of the width; 1 means all of it is standard range.
    double referenceWhite = 1;
    // Stops between reference white and the right edge; 0 or less, or NaN, means none.
    double hdrStops = 0;
};

// The bars of `values` in `size`: first and last bins on the left and right
// edges, the tallest reaching 94 % of the height, negative and NaN heights on
// the baseline. Filled, the path closes along the baseline. Fewer than two
// values give an empty path.
QPainterPath histogramPath(const std::vector<double>& values, QSizeF size, bool filled);

}  // namespace palomir::style
