// The tone mapping and output transform rows give the same bits whatever
// register width they are built for: the kernels choose AVX-512 (tone mapping
// only), AVX2, AVX or baseline rows at run time, and the nodes' CPU twins run
// the baseline ones.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output_rows.hpp"
#include "palomir/operators/output_transform.hpp"
#include "palomir/operators/tone_mapping.hpp"
#include "widths.hpp"

namespace palomir::operators {
namespace {

using kernels::shared::OutputTransformSettings;
using kernels::shared::ToneMappingParameters;

using testing::RowAt;
using testing::Width;
using Case = testing::WidthCase;

RowAt output_rows(pipeline::OutputColor color, double peak, float block_peak) {
    const OutputTransformSettings s =
        output_transform_settings(output_transform_data(color, peak), block_peak);
    return [s](Width width, const float* in, float* out, std::size_t n) {
        // The kernel runs the AVX2 row on processors with AVX-512 too.
        (width == Width::baseline ? testing::output_transform_baseline
                                  : testing::output_transform_avx2)(s, in, out, n);
    };
}

RowAt tone_rows(const ToneMappingSettings& settings, double target_white, float white) {
    const ToneMappingParameters p =
        tone_mapping_parameters(*tone_mapping_data(settings, target_white));
    return [p, white](Width width, const float* in, float* out, std::size_t n) {
        (width == Width::avx512 ? testing::tone_mapping_avx512
         : width == Width::avx2 ? testing::tone_mapping_avx2
                                : testing::tone_mapping_baseline)(p, white, in, out, n);
    };
}

std::vector<Case> cases() {
    using pipeline::OutputPrimaries;
    using pipeline::TransferFunction;
    return {
        {"output to sRGB", output_rows({OutputPrimaries::srgb, TransferFunction::srgb}, 1.0, 0.0f)},
        {"output to Display P3 with a peak",
         output_rows({OutputPrimaries::display_p3, TransferFunction::srgb}, 4.0, 4.0f)},
        {"output to Adobe RGB",
         output_rows({OutputPrimaries::adobe_rgb, TransferFunction::adobe_rgb}, 1.0, 0.0f)},
        {"output to linear Rec.2020",
         output_rows({OutputPrimaries::rec2020, TransferFunction::linear}, 1.0, 0.0f)},
        {"tone mapping", tone_rows({1.0, 0.0, 0.0}, 1.0, 0.0f)},
        {"tone mapping, contrasty and measured", tone_rows({2.0, 0.4, 0.05}, 4.0, 7.5f)}};
}

TEST(OutputWidths, EveryWidthGivesTheBaselineBits) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor lacks AVX2";
    testing::expect_baseline_bits_at_every_width(cases(), 20000 + 13, 37);
}

// A row's last few pixels run as one run filled up with zeros.
TEST(OutputWidths, ARowOfAnyLengthGivesEachPixelItsOwnBitsAndWritesNothingPastItsEnd) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor lacks AVX2";
    testing::expect_own_bits_at_every_length(cases(), 38);
}

}  // namespace
}  // namespace palomir::operators
