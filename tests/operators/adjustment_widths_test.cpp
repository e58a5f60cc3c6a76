// The colour adjustments' row functions give the same bits whatever register
// width they are built for: the kernels choose AVX-512, AVX2, AVX or baseline
// rows at run time, and the nodes' CPU twins run the baseline ones.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adjustment_widths_rows.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/operators/color_balance.hpp"
#include "palomir/operators/curves.hpp"
#include "palomir/operators/hsl.hpp"
#include "widths.hpp"

namespace palomir::operators {
namespace {

using width_rows::color_balance_avx2;
using width_rows::color_balance_baseline;
using width_rows::color_balance_wide;
using width_rows::curves_avx2;
using width_rows::curves_baseline;
using width_rows::curves_wide;
using width_rows::hsl_avx2;
using width_rows::hsl_baseline;
using width_rows::hsl_wide;

using testing::RowAt;
using testing::Width;
using Case = testing::WidthCase;

RowAt curves_rows(const CurvesSettings& settings) {
    const CurvesData data = curves_data(settings).value();
    const kernels::PreparedCurves c = kernels::prepare_curves(CurvesNode(data).parameters({}));
    return [c](Width width, const float* in, float* out, std::size_t n) {
        (width == Width::avx512 ? curves_wide
         : width == Width::avx2 ? curves_avx2
                                : curves_baseline)(c, in, out, n);
    };
}

RowAt hsl_rows(const HslSettings& settings) {
    const HslData data = hsl_data(settings, color::rec2020_to_xyz()).value();
    const kernels::shared::HslParameters p = HslNode(data).parameters({});
    return [data, p](Width width, const float* in, float* out, std::size_t n) {
        (width == Width::avx512 ? hsl_wide
         : width == Width::avx2 ? hsl_avx2
                                : hsl_baseline)(p, data.tables.data(), in, out, n);
    };
}

RowAt color_balance_rows(const ColorBalanceSettings& settings) {
    const ColorBalanceData data = color_balance_data(settings, color::rec2020_to_xyz()).value();
    const kernels::shared::ColorBalanceParameters p = color_balance_parameters(data, {});
    return [data, p](Width width, const float* in, float* out, std::size_t n) {
        (width == Width::avx512 ? color_balance_wide
         : width == Width::avx2 ? color_balance_avx2
                                : color_balance_baseline)(p, data.gamut->data(), in, out, n);
    };
}

std::vector<Case> cases() {
    CurvesSettings luminance;
    luminance.tone.points = {{0.0, 0.0}, {0.3, 0.25}, {0.6, 0.65}, {0.85, 0.9}, {1.0, 1.0}};
    luminance.mode = ColorPreservation::luminance;
    luminance.blue.points = {{0.0, 0.02}, {0.5, 0.5}, {1.0, 0.97}};
    // More points than one register of segment starts holds.
    CurvesSettings per_channel;
    per_channel.tone.points.clear();
    for (int i = 0; i <= 11; ++i) {
        const double x = i / 11.0;
        per_channel.tone.points.push_back({x, x + 0.04 * std::sin(5.0 * x)});
    }
    per_channel.red.points = {{0.0, 0.05}, {0.4, 0.45}, {1.0, 1.0}};

    HslSettings hsl;
    hsl.hue = {10.0, -20.0, 30.0, 0.0, 90.0, -45.0, 0.0, 15.0};
    hsl.saturation = {1.2, 0.5, 1.0, 1.8, 0.0, 1.1, 1.0, 0.9};
    hsl.brightness = {0.8, 1.0, 1.3, 1.0, 2.0, 0.6, 1.0, 1.1};

    ColorBalanceSettings vivid;
    vivid.vibrance = 0.6;
    vivid.saturation = 0.4;
    vivid.brilliance = 0.2;
    vivid.shadows = {220.0, 0.3, -0.1};
    vivid.highlights = {40.0, 0.2, 0.1};
    vivid.blending = 0.5;
    ColorBalanceSettings muted;
    muted.saturation = -0.5;
    muted.brilliance = -0.3;
    muted.midtones = {120.0, 0.4, 0.2};

    return {{"curves on luminance", curves_rows(luminance)},
            {"curves per channel", curves_rows(per_channel)},
            {"hsl", hsl_rows(hsl)},
            {"colour balance, vivid", color_balance_rows(vivid)},
            {"colour balance, muted", color_balance_rows(muted)}};
}

TEST(AdjustmentWidths, EveryWidthGivesTheBaselineBits) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor lacks AVX2";
    testing::expect_baseline_bits_at_every_width(cases(), 20000 + 13, 24);
}

// Rows of every length around the runs of four groups end with a run filled
// up with zeros: each pixel still gets the bits it gets in a long row, in
// place as into another buffer, and nothing past the row's end is written.
TEST(AdjustmentWidths, ARowOfAnyLengthGivesEachPixelItsOwnBitsAndWritesNothingPastItsEnd) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor lacks AVX2";
    testing::expect_own_bits_at_every_length(cases(), 25);
}

}  // namespace
}  // namespace palomir::operators
