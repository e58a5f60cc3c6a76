/*
 * Takes in four histogram channels, places an HDR peak on the horizontal axis, and turns one
 * channel's bins into a curve or closed area for painting.
 */
#include "palomir/style/histogram_data.hpp"

#include <algorithm>
#include <cmath>

#include "palomir/foundation/check.hpp"

namespace palomir::style {

HistogramData::HistogramData(const std::vector<std::vector<double>>& channels,
                             double shadowClipping, double highlightClipping)
    : shadowClipping(shadowClipping), highlightClipping(highlightClipping) {
    PALOMIR_CHECK(channels.size() == 4,
                  "a histogram has four channels: red, green, blue and luminance");
    red = channels[0];
    green = channels[1];
    blue = channels[2];
    luma = channels[3];
}

const HistogramData& HistogramData::empty() {
    static const HistogramData value({}, {}, {}, {}, 0, 0, 1, 0);
    return value;
}

double HistogramData::peakPosition(double peak) const {
    // The negated comparisons also catch NaN, which lands on reference white.
    if (!(hdrStops > 0) || !(peak > 1)) return referenceWhite;
    // With hdrStops 2, a peak of 2 lies halfway between reference white and the right edge; 4 or
    // more reaches the edge.
    return std::min(1.0, referenceWhite + (1 - referenceWhite) * std::log2(peak) / hdrStops);
}

QPainterPath histogramPath(const std::vector<double>& values, QSizeF size, bool filled) {
    QPainterPath path;
    const std::size_t n = values.size();
    // A single value would make the step below divide by zero.
    if (n < 2) return path;
    const double w = size.width();
    const double h = size.height();
    // A full bin stops at 0.06 h, below the top; negative and NaN values sit on the baseline.
    const auto y = [h](double v) { return v >= 0 ? h * (1 - 0.94 * std::min(v, 1.0)) : h; };
    if (filled)
        path.moveTo(0, h);
    else
        path.moveTo(0, y(values[0]));
    for (std::size_t i = 0; i < n; ++i)
        path.lineTo(w / static_cast<double>(n - 1) * static_cast<double>(i), y(values[i]));
    if (filled) {
        path.lineTo(w, h);
        path.closeSubpath();
    }
    return path;
}

}  // namespace palomir::style
