// The colour matrix, tone mapping and output transform rows give the same
// bits whatever register width they are built for: the kernels choose
// AVX-512 (tone mapping only), AVX2, AVX or baseline rows at run time, and
// the nodes' CPU twins run the baseline ones.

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

// A camera matrix's spread of weights, negative ones included.
constexpr float k_matrix[9] = {1.7f, -0.6f, -0.1f, -0.2f, 1.4f, -0.2f, 0.02f, -0.5f, 1.48f};

RowAt color_matrix_rows() {
    return [](Width width, const float* in, float* out, std::size_t n) {
        (width == Width::avx512 ? testing::color_matrix_avx512
         : width == Width::avx2 ? testing::color_matrix_avx2
                                : testing::color_matrix_baseline)(k_matrix, in, out, n);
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
        {"colour matrix", color_matrix_rows()},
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

// Each channel is its three products summed from the left, one pixel at a
// time, whatever the row's grouping: the bits of a matrix applied pixel by
// pixel, special values included.
TEST(OutputWidths, TheColourMatrixRowSumsEachChannelsProductsFromTheLeft) {
    constexpr std::size_t count = 1000 + 13;
    const std::vector<float> in = testing::row_of_pixels(count, 39);
    for (const Width width : {Width::baseline, Width::avx2, Width::avx512}) {
        if (width == Width::avx2 && !__builtin_cpu_supports("avx2")) continue;
        if (width == Width::avx512 && !testing::has_avx512()) continue;
        std::vector<float> out(in.size());
        color_matrix_rows()(width, in.data(), out.data(), count);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::size_t pixel = i / 4 * 4;
            const std::size_t k = i % 4;
            const float expected = k == 3 ? in[i]
                                          : k_matrix[3 * k] * in[pixel] +
                                                k_matrix[3 * k + 1] * in[pixel + 1] +
                                                k_matrix[3 * k + 2] * in[pixel + 2];
            ASSERT_TRUE(testing::same_bits(out[i], expected))
                << "width " << static_cast<int>(width) << " sample " << i << ": " << out[i]
                << " against " << expected;
        }
    }
}

}  // namespace
}  // namespace palomir::operators
