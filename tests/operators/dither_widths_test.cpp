// The dither row gives every pixel the noise of its own position, channel by
// channel as noise() gives it, and copies alpha, at every width its kernel
// chooses (AVX-512, AVX2, baseline): from any first column (across the wrap of the
// column's word too), for any number of pixels, in place and into another
// buffer, writing nothing past the row's end.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "output_rows.hpp"
#include "palomir/kernels/dither.hpp"
#include "widths.hpp"

namespace palomir::operators {
namespace {

using testing::same_bits;

TEST(DitherWidths, EveryPixelTakesTheNoiseOfItsPosition) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor lacks AVX2";
    constexpr std::size_t longest = 130;
    std::vector<float> in = testing::row_of_pixels(longest, 23);
    // Alpha is copied, not computed: a negative zero stays one.
    in[3] = -0.0f;
    in[4 * 9 + 3] = -0.0f;
    constexpr float sentinel = -12345.0f;
    const float step = 1.0f / 255.0f;
    for (const std::uint32_t x0 : {0u, 5u, 4093u, 0xFFFFFFC3u}) {
        for (const std::uint32_t y : {0u, 1u, 3455u}) {
            const kernels::dither::RowSeeds seeds = kernels::dither::row_seeds(y);
            for (const std::size_t count : {1, 7, 8, 9, 15, 16, 17, 31, 33, 64, 127, 130}) {
                std::vector<float> expected(in.begin(), in.end());
                for (std::size_t i = 0; i < count; ++i) {
                    const auto x = static_cast<std::uint32_t>(x0 + i);
                    for (int c = 0; c < 3; ++c) {
                        expected[4 * i + c] =
                            in[4 * i + c] + kernels::dither::noise(seeds, c, x, step);
                    }
                }
                for (const auto row :
                     {&testing::dither_baseline, &testing::dither_avx2, &testing::dither_avx512}) {
                    if (row == &testing::dither_avx512 && !testing::has_avx512()) continue;
                    const char* width = row == &testing::dither_avx512 ? "AVX-512"
                                        : row == &testing::dither_avx2 ? "AVX2"
                                                                       : "baseline";
                    std::vector<float> out(in.size(), sentinel);
                    row(step, x0, y, in.data(), out.data(), count);
                    std::vector<float> in_place(in.begin(), in.end());
                    row(step, x0, y, in_place.data(), in_place.data(), count);
                    for (std::size_t i = 0; i < in.size(); ++i) {
                        const bool inside = i < 4 * count;
                        ASSERT_TRUE(same_bits(out[i], inside ? expected[i] : sentinel))
                            << width << ", row " << y << " from " << x0 << ", " << count
                            << " pixels, sample " << i;
                        ASSERT_TRUE(same_bits(in_place[i], expected[i]))
                            << width << ", row " << y << " from " << x0 << ", " << count
                            << " pixels, sample " << i << " in place";
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace palomir::operators
