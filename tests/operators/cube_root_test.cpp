#include "palomir/kernels/cube_root.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "palomir/kernels/sharpen.hpp"

namespace palomir::kernels {
namespace {

constexpr float k_inf = std::numeric_limits<float>::infinity();
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();

// The lanes of eight floats from `first`, each `stride` bit patterns apart.
fastmath::Lanes lanes_from(std::uint32_t first, std::uint32_t stride) {
    fastmath::Lanes v{};
    for (int k = 0; k < fastmath::k_lanes; ++k) {
        const std::uint64_t bits = std::uint64_t{first} + std::uint64_t{stride} * k;
        v[k] = std::bit_cast<float>(static_cast<std::uint32_t>(std::min<std::uint64_t>(
            bits, std::bit_cast<std::uint32_t>(std::numeric_limits<float>::max()))));
    }
    return v;
}

TEST(CubeRoot, IsWithinAnUlpOfTheExactRootOverEveryBinade) {
    double worst = 0.0;
    // Every 97th float from the smallest subnormal to the largest float.
    constexpr std::uint32_t k_stride = 97;
    for (std::uint64_t bits = 1; bits < 0x7f800000u; bits += k_stride * fastmath::k_lanes) {
        const fastmath::Lanes x = lanes_from(static_cast<std::uint32_t>(bits), k_stride);
        const fastmath::Lanes root = cube_root_lanes(x);
        for (int k = 0; k < fastmath::k_lanes; ++k) {
            const double exact = std::cbrt(static_cast<double>(x[k]));
            const auto rounded = static_cast<float>(exact);
            const double ulp = std::nextafter(rounded, k_inf) - rounded;
            worst = std::max(worst, std::fabs(root[k] - exact) / ulp);
        }
    }
    EXPECT_LT(worst, 1.0);
    EXPECT_EQ(cube_root_lanes(fastmath::splat(k_inf))[0], k_inf);
    EXPECT_EQ(cube_root_lanes(fastmath::splat(8.0f))[0], 2.0f);
    EXPECT_EQ(cube_root_lanes(fastmath::splat(0.125f))[0], 0.5f);
}

// The lightness pass gave each pixel the C library's cbrtf of its luminance
// before it took eight at a time; it still gives the same bits (every float
// agrees, which was checked once over all of them, here over a sample and
// over the rows' tails).
TEST(CubeRoot, GivesTheLightnessPassTheBitsOfCbrtf) {
    constexpr std::uint32_t k_stride = 7919;
    for (std::uint64_t bits = 1; bits < 0x7f800000u; bits += k_stride * fastmath::k_lanes) {
        const fastmath::Lanes x = lanes_from(static_cast<std::uint32_t>(bits), k_stride);
        const fastmath::Lanes root = cube_root_lanes(x);
        for (int k = 0; k < fastmath::k_lanes; ++k) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(root[k]),
                      std::bit_cast<std::uint32_t>(std::cbrt(x[k])))
                << x[k];
        }
    }
    const float luminance[3] = {0.2627f, 0.678f, 0.0593f};
    const float values[] = {0.0f, -0.5f, k_nan, 1e-40f, 3e-39f, 0.18f,
                            1.0f, 7.5f,  1e30f, k_inf,  -k_inf, 0.003f};
    for (const std::size_t count : {1u, 7u, 8u, 9u, 17u}) {
        std::vector<float> pixels;
        for (std::size_t i = 0; i < count; ++i) {
            const float v = values[i % std::size(values)];
            pixels.insert(pixels.end(), {v, v * 0.5f, v * 2.0f, 1.0f});
        }
        std::vector<float> out(count + 1, -1.0f);
        sharpen_lightness_row(luminance, pixels.data(), out.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const float* p = pixels.data() + 4 * i;
            const float y = luminance[0] * p[0] + luminance[1] * p[1] + luminance[2] * p[2];
            const float expected = y > 0.0f ? std::cbrt(y) : 0.0f;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(expected))
                << "pixel " << i << " of " << count;
        }
        EXPECT_EQ(out[count], -1.0f) << "the row writes no further than its pixels";
    }
}

}  // namespace
}  // namespace palomir::kernels
