/*
 * Checks the conversions between float and 16-bit half against a table of edge cases, by a round
 * trip of the finite halves, and by comparing the F16C code with the portable code. Scalar and row
 * functions are also held against each other, so a change to one of them must be made in both.
 */
#include "palomir/kernels/half.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace palomir::kernels {
namespace {

// A half has 11 significant bits, so neighbours between 1 and 2 are 1/1024 apart and 1 + 1/2048 is
// a tie. Values too large for a half, infinity included, become the largest finite half, 0x7bff
// (65504), with their sign kept.
TEST(Half, RoundsToNearestEvenAndSaturates) {
    const struct {
        float value;
        std::uint16_t half;
    } cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {65504.0f, 0x7bff},
        {65519.0f, 0x7bff},
        {65520.0f, 0x7bff},  // would round to infinity
        {1e9f, 0x7bff},
        {-1e9f, 0xfbff},
        {std::numeric_limits<float>::infinity(), 0x7bff},
        {-std::numeric_limits<float>::infinity(), 0xfbff},
        {1.0f + 1.0f / 2048, 0x3c00},  // halfway: stays even
        {1.0f + 3.0f / 2048, 0x3c02},  // halfway: up to even
        {5.9604645e-8f, 0x0001},       // smallest subnormal
        {2.9802322e-8f, 0x0000},       // half of it: to even (zero)
        {8.940697e-8f, 0x0002},        // one and a half: to even
        {6.1035156e-5f, 0x0400},       // smallest normal
        {6.1e-5f, 0x03ff},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_to_half(c.value), c.half) << c.value;
        std::uint16_t row = 0;
        floats_to_halves(&c.value, &row, 1);
        EXPECT_EQ(row, c.half) << c.value;
    }
    // The mask covers the exponent and the top mantissa bit, so the result must be a quiet NaN
    // while its sign and payload stay free.
    EXPECT_EQ(float_to_half(std::numeric_limits<float>::quiet_NaN()) & 0x7e00, 0x7e00);
    EXPECT_TRUE(std::isnan(half_to_float(0x7e00)));
}

TEST(Half, EveryFiniteHalfSurvivesARoundTrip) {
    std::vector<std::uint16_t> halves;
    for (std::uint32_t bits = 0; bits <= 0xffff; ++bits) {
        // An exponent of all ones marks infinities and NaNs. Infinity could not survive, since
        // converting back saturates it. That leaves 65536 - 2048 = 63488 values.
        if ((bits & 0x7c00) != 0x7c00) halves.push_back(static_cast<std::uint16_t>(bits));
    }
    std::vector<float> floats(halves.size());
    halves_to_floats(halves.data(), floats.data(), halves.size());
    std::vector<std::uint16_t> back(halves.size());
    floats_to_halves(floats.data(), back.data(), floats.size());
    EXPECT_EQ(back, halves);
    for (std::size_t i = 0; i < halves.size(); ++i) {
        // Comparing bits tells -0.0 from 0.0, which a float comparison would treat as equal.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(half_to_float(halves[i])),
                  std::bit_cast<std::uint32_t>(floats[i]));
    }
}

TEST(Half, TheVectorAndPortablePathsAgree) {
    if (!detail::cpu_has_f16c()) GTEST_SKIP() << "this CPU has no F16C instructions";
    std::vector<float> values;
    // Each step adds one to both 16-bit halves of the pattern (0x00010001, 0x00020002, ...), so
    // signs, exponents and low mantissa bits all vary. The bound ends the loop before `bits` could
    // wrap around.
    for (std::uint32_t bits = 0; bits < 0xffffffffu - 0x10001u; bits += 0x10001u) {
        const float value = std::bit_cast<float>(bits);
        // NaNs are left out, so the two paths are not required to agree on NaN bits.
        if (!std::isnan(value)) values.push_back(value);
    }
    std::vector<std::uint16_t> portable(values.size());
    std::vector<std::uint16_t> vector(values.size());
    detail::floats_to_halves_portable(values.data(), portable.data(), values.size());
#if defined(__x86_64__)
    detail::floats_to_halves_f16c(values.data(), vector.data(), values.size());
#endif
    EXPECT_EQ(portable, vector);
}

}  // namespace
}  // namespace palomir::kernels
