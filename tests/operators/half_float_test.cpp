#include "palomir/operators/half_float.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace palomir::operators::detail {
namespace {

struct Case {
    double value;
    std::uint16_t bits;
};

TEST(HalfFromDouble, RoundsToTheNearestHalfWithTiesToEven) {
    const std::vector<Case> cases = {
        {0.0, 0x0000},
        {-0.0, 0x8000},
        {1.0, 0x3C00},
        {-2.0, 0xC000},
        {0.1, 0x2E66},
        {65504.0, 0x7BFF},   // largest finite half
        {65519.99, 0x7BFF},  // just below the midpoint to infinity
        {-65504.0, 0xFBFF},
        {std::ldexp(1.0, -14), 0x0400},  // smallest normal
        {std::ldexp(1.0, -24), 0x0001},  // smallest subnormal
        {std::ldexp(1.0, -25), 0x0000},  // halfway to it: ties to even (zero)
        {std::ldexp(1.0, -25) * 1.0000001, 0x0001},
        {-std::ldexp(1.0, -30), 0x8000},
        {std::ldexp(1.0, -14) - std::ldexp(1.0, -25), 0x0400},  // subnormal rounds up to normal
        {1.0 + std::ldexp(1.0, -11), 0x3C00},                   // tie, even below
        {1.0 + 3 * std::ldexp(1.0, -11), 0x3C02},               // tie, even above
        // Just above a tie: a detour through float would land on the tie and
        // round down; rounding once from the double rounds up.
        {1.0 + std::ldexp(1.0, -11) + std::ldexp(1.0, -40), 0x3C01},
        {std::numeric_limits<double>::denorm_min(), 0x0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(half_from_double(c.value), c.bits) << std::hexfloat << c.value;
    }
}

// Where IEEE rounding gives infinity, the largest finite half stands in, as in
// the kernels' conversion.
TEST(HalfFromDouble, NeverRoundsToInfinity) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {65520.0, 0x7BFF},  // the midpoint, which rounds to even: infinity
        {65535.0, 0x7BFF}, {65536.0, 0x7BFF},
        {1e10, 0x7BFF},    {std::numeric_limits<double>::max(), 0x7BFF},
        {inf, 0x7BFF},     {-65520.0, 0xFBFF},
        {-1e300, 0xFBFF},  {-inf, 0xFBFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(half_from_double(c.value), c.bits) << std::hexfloat << c.value;
    }
}

TEST(HalfFromDouble, NaNStaysANaN) {
    const std::uint16_t bits = half_from_double(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(bits & 0x7C00, 0x7C00);
    EXPECT_NE(bits & 0x03FF, 0);
}

#if defined(__FLT16_MAX__)
// The compiler's own conversion rounds once from double as well; it serves as
// an independent reference over the whole range of half floats, its
// infinities taken as the largest finite half.
TEST(HalfFromDouble, AgreesWithTheCompilersConversion) {
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> exponent(-27.0, 17.0);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    for (int i = 0; i < 200000; ++i) {
        const double sign = (i & 1) != 0 ? -1.0 : 1.0;
        const double value =
            sign * std::ldexp(mantissa(random), static_cast<int>(exponent(random)));
        auto expected = std::bit_cast<std::uint16_t>(static_cast<_Float16>(value));
        if ((expected & 0x7FFF) == 0x7C00) expected = static_cast<std::uint16_t>(expected - 1);
        ASSERT_EQ(half_from_double(value), expected) << std::hexfloat << value;
    }
}
#endif

}  // namespace
}  // namespace palomir::operators::detail
