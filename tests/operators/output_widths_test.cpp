// The tone mapping and output transform rows give the same bits whatever
// register width they are built for: the kernels choose AVX-512 (tone mapping
// only), AVX2, AVX or baseline rows at run time, and the nodes' CPU twins run
// the baseline ones.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "output_rows.hpp"
#include "palomir/operators/output_transform.hpp"
#include "palomir/operators/tone_mapping.hpp"
#include "widths.hpp"

namespace palomir::operators {
namespace {

using testing::has_avx512;
using testing::same_bits;

using kernels::shared::OutputTransformSettings;
using kernels::shared::ToneMappingParameters;

enum class Width { baseline, avx2, avx512 };

// One row of `count` pixels at a width.
using RowAt = std::function<void(Width, const float*, float*, std::size_t)>;

struct Case {
    std::string name;
    RowAt row;
};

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

// Random colours over 40 stops, some channels negative, and the values that
// take the lane functions' special cases, in a row long enough for whole runs
// of every width and a tail.
std::vector<float> row_of_pixels(std::size_t count) {
    std::mt19937 random(37);
    std::uniform_real_distribution<float> stops(-30.0f, 10.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float special[] = {0.0f,
                             -0.0f,
                             FLT_MIN / 4.0f,
                             FLT_MIN,
                             1e30f,
                             -1.0f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    std::vector<float> values(4 * count);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % 4 == 3) {
            values[i] = 0.5f;
        } else if (unit(random) < 0.02f) {
            values[i] = special[random() % std::size(special)];
        } else {
            const float v = std::exp2(stops(random));
            values[i] = unit(random) < 0.05f ? -v : v;
        }
    }
    return values;
}

TEST(OutputWidths, EveryWidthGivesTheBaselineBits) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor lacks AVX2";
    constexpr std::size_t count = 20000 + 13;
    const std::vector<float> in = row_of_pixels(count);
    for (const Case& c : cases()) {
        std::vector<float> expected(in.size());
        c.row(Width::baseline, in.data(), expected.data(), count);
        for (const Width width : {Width::avx2, Width::avx512}) {
            if (width == Width::avx512 && !has_avx512()) continue;
            std::vector<float> out(in.size());
            c.row(width, in.data(), out.data(), count);
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_TRUE(same_bits(out[i], expected[i]))
                    << c.name << " width " << static_cast<int>(width) << " sample " << i << ": "
                    << out[i] << " against " << expected[i] << " from " << in[i];
            }
        }
    }
}

}  // namespace
}  // namespace palomir::operators
