/*
 * Checks how bin values become the corners of a histogram's outline, and how the data object
 * places a highlight peak, compares itself and rejects a wrong number of channels. The path and
 * peak tests run tables of ordinary and broken numbers, where NaN, infinity and values out of
 * range must still give a defined position. Expected corners are compared after points() has
 * flattened the path.
 */
#include "palomir/style/histogram_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "special_numbers.hpp"

namespace palomir::style {
namespace {

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

// The path's corners; a repeated point (which QPainterPath may drop) counts once.
std::vector<QPointF> points(const QPainterPath& path) {
    std::vector<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPointF p(path.elementAt(i).x, path.elementAt(i).y);
        // Only neighbours are merged, so the closing corner of a filled path stays although it
        // equals the first one.
        if (out.empty() || out.back() != p) out.push_back(p);
    }
    return out;
}

TEST(HistogramPath, PlacesBinsAcrossTheWidth) {
    struct Case {
        const char* what;
        std::vector<double> values;
        bool filled;
        std::vector<QPointF> expected;
    };
    // In a 100 × 50 area a value v lies at y = 50 − 47v, after clamping to 0 … 1: 1 gives 3, 0.5
    // gives 26.5. Bins spread from edge to edge, so fewer than two give no path.
    const Case cases[] = {
        {"two bins, unfilled", {0, 1}, false, {{0, 50}, {100, 3}}},
        {"two bins, filled", {0, 1}, true, {{0, 50}, {100, 3}, {100, 50}, {0, 50}}},
        {"too tall and negative", {1.5, -0.2, 1}, false, {{0, 3}, {50, 50}, {100, 3}}},
        {"not a number on the baseline", {k_nan, 0.5}, false, {{0, 50}, {100, 26.5}}},
        {"filled from the baseline",
         {0.5, 0.5},
         true,
         {{0, 50}, {0, 26.5}, {100, 26.5}, {100, 50}, {0, 50}}},
        {"one bin", {0.5}, true, {}},
        {"no bins", {}, false, {}},
    };
    for (const Case& c : cases) {
        const auto got = points(histogramPath(c.values, QSizeF(100, 50), c.filled));
        EXPECT_EQ(got.size(), c.expected.size()) << c.what;
        // Differing sizes are already reported; going on would index past the shorter list.
        if (got.size() != c.expected.size()) continue;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x(), c.expected[i].x(), 1e-9) << c.what << " point " << i;
            EXPECT_NEAR(got[i].y(), c.expected[i].y(), 1e-9) << c.what << " point " << i;
        }
    }
}

TEST(HistogramData, PeakPosition) {
    struct Case {
        double referenceWhite;
        double hdrStops;
        double peak;
        double expected;
    };
    // Above white the position is 0.6 + 0.4 · log2(peak) / stops, held at 1: with 3 stops, peak 2
    // gives 0.6 + 0.4 / 3 and 64 ends at 1. Stops that are zero, negative or not finite give the
    // reference white itself.
    const Case cases[] = {
        {0.6, 3, 1, 0.6},     {0.6, 3, 2, 0.6 + 0.4 / 3}, {0.6, 3, 8, 1},   {0.6, 3, 64, 1},
        {0.6, 3, 0.5, 0.6},   {0.6, 3, k_nan, 0.6},       {0.6, 0, 4, 0.6}, {0.6, -1, 4, 0.6},
        {0.6, k_nan, 4, 0.6}, {0.6, k_infinity, 4, 0.6},  {1, 0, 2, 1},
    };
    for (const Case& c : cases) {
        const HistogramData h({}, {}, {}, {}, 0, 0, c.referenceWhite, c.hdrStops);
        EXPECT_NEAR(h.peakPosition(c.peak), c.expected, 1e-12) << c.hdrStops << " " << c.peak;
    }
}

TEST(HistogramData, EmptyChannelsAndEquality) {
    const HistogramData& empty = HistogramData::empty();
    EXPECT_EQ(&empty, &HistogramData::empty());
    EXPECT_TRUE(empty.red.empty() && empty.green.empty() && empty.blue.empty() &&
                empty.luma.empty());
    EXPECT_EQ(empty.referenceWhite, 1);
    EXPECT_EQ(empty.hdrStops, 0);
    EXPECT_EQ(empty.shadowClipping, 0);

    // The list is read as red, green, blue, luma, with reference white 1 and no HDR stops filled
    // in.
    const HistogramData fromChannels({{1, 0.5}, {0.2}, {}, {0.3, 0.3}}, 0.01, 0.02);
    EXPECT_EQ(fromChannels, HistogramData({1, 0.5}, {0.2}, {}, {0.3, 0.3}, 0.01, 0.02, 1, 0));
    EXPECT_NE(fromChannels, HistogramData({1, 0.5}, {0.2}, {}, {0.3}, 0.01, 0.02, 1, 0));
    EXPECT_NE(fromChannels, HistogramData({1, 0.5}, {0.2}, {}, {0.3, 0.3}, 0.01, 0.02, 1, 2));
    const HistogramData withNaN({}, {}, {}, {}, k_nan, 0, 1, 0);
    // NaN differs from itself, so data holding one never compares equal, not even to the same
    // object.
    EXPECT_NE(withNaN, withNaN);
}

TEST(HistogramDataDeathTest, NeedsFourChannels) {
    EXPECT_DEATH(HistogramData({{1}, {1}, {1}}, 0, 0), "four channels");
}

}  // namespace
}  // namespace palomir::style
