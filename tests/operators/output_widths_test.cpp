// The colour matrix, tone mapping and output transform rows give the same
// bits whatever register width they are built for: the kernels choose
// AVX-512, AVX2, AVX or baseline rows at run time, and the nodes' CPU twins
// run the baseline ones.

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
        (width == Width::avx512 ? testing::output_transform_avx512
         : width == Width::avx2 ? testing::output_transform_avx2
                                : testing::output_transform_baseline)(s, in, out, n);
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

// The AVX-512 row sets the pixels that need the compression's powers aside
// and transforms them together once a run's worth has gathered: wherever
// they lie in a row of pale pixels, however many gather before the row ends,
// each gets the baseline's bits, in place as into another buffer.
TEST(OutputWidths, PixelsSetAsideForThePowersGetTheirOwnBits) {
    if (!testing::has_avx512()) GTEST_SKIP() << "this processor lacks AVX-512";
    const OutputTransformSettings s = output_transform_settings(
        output_transform_data({pipeline::OutputPrimaries::srgb, pipeline::TransferFunction::srgb},
                              1.0),
        0.0f);
    constexpr std::size_t count = 301;
    const struct {
        const char* name;
        bool (*saturated)(std::size_t pixel);
    } cases[] = {
        {"none", [](std::size_t) { return false; }},
        {"the first", [](std::size_t p) { return p == 0; }},
        {"the last", [](std::size_t p) { return p == count - 1; }},
        {"the last of each run", [](std::size_t p) { return p % 48 == 47; }},
        {"every fifth", [](std::size_t p) { return p % 5 == 0; }},
        {"all but every seventh", [](std::size_t p) { return p % 7 != 0; }},
        {"all", [](std::size_t) { return true; }},
    };
    for (const auto& c : cases) {
        std::vector<float> in(4 * count);
        for (std::size_t p = 0; p < count; ++p) {
            const float level = 0.05f + 0.003f * static_cast<float>(p);
            in[4 * p] = level;
            in[4 * p + 1] = 0.9f * level;
            // A saturated pixel's blue is far below its red and green.
            in[4 * p + 2] = c.saturated(p) ? 0.001f * level : 0.95f * level;
            in[4 * p + 3] = 1.0f;
        }
        std::vector<float> expected(in.size());
        testing::output_transform_baseline(s, in.data(), expected.data(), count);
        std::vector<float> out(in.size());
        testing::output_transform_avx512(s, in.data(), out.data(), count);
        std::vector<float> in_place = in;
        testing::output_transform_avx512(s, in_place.data(), in_place.data(), count);
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_TRUE(testing::same_bits(out[i], expected[i])) << c.name << " sample " << i;
            ASSERT_TRUE(testing::same_bits(in_place[i], expected[i]))
                << c.name << " sample " << i << " in place";
        }
    }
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
