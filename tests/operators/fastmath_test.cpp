/*
 * Measures the vector versions of log2, exp2, atan2, sine and cosine against the standard library
 * in double precision, and checks exact points, special values and the loading and storing of
 * pixels. A scalar is spread over all lanes and lane 0 is read back. The accuracy tests sweep a
 * range, keep the worst error and compare it with the bound once, after the loop.
 */
#include "palomir/kernels/fastmath.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace palomir::kernels::fastmath {
namespace {

constexpr float k_inf = std::numeric_limits<float>::infinity();
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();

float log2_of(float x) { return log2(splat(x))[0]; }
float exp2_of(float y) { return exp2(splat(y))[0]; }

TEST(FastMath, Log2IsWithinItsBoundOverEveryBinade) {
    double worst = 0.0;
    // Every 61st float from the smallest normal to the largest.
    for (std::uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 61) {
        // Positive floats sort as their bit patterns do, so counting up the patterns visits every
        // normal binade. Each holds 2^23 patterns, which gives about 137,500 samples.
        const auto x = std::bit_cast<float>(bits);
        const double exact = std::log2(static_cast<double>(x));
        const float rounded = static_cast<float>(exact);
        // The gap from the rounded result to the next float. Taking it off leaves the error beyond
        // one ulp, which the absolute bound limits; near x = 1 the ulp shrinks towards 0 and that
        // bound carries the test.
        const double ulp = std::nextafter(std::fabs(rounded), k_inf) - std::fabs(rounded);
        worst = std::max(worst, std::fabs(log2_of(x) - exact) - ulp);
    }
    EXPECT_LT(worst, 6e-8);
}

TEST(FastMath, Log2KeepsExactPointsAndSpecialValues) {
    EXPECT_EQ(log2_of(1.0f), 0.0f);
    for (int k = -126; k <= 127; ++k)
        EXPECT_EQ(log2_of(std::ldexp(1.0f, k)), static_cast<float>(k));
    EXPECT_EQ(log2_of(0.0f), -k_inf);
    EXPECT_EQ(log2_of(-0.0f), -k_inf);
    EXPECT_EQ(log2_of(k_inf), k_inf);
    EXPECT_TRUE(std::isnan(log2_of(-1.0f)));
    EXPECT_TRUE(std::isnan(log2_of(k_nan)));
    EXPECT_EQ(log2_of(1e-40f), -k_inf);  // subnormals count as 0
}

TEST(FastMath, Exp2IsWithinItsBoundAndSaturates) {
    double worst = 0.0;
    // The step grows with the size of y, from 0.00073 at 0 to about 0.093 at -126.
    for (float y = -126.0f; y <= 127.5f; y += 0.000731f * (1.0f + std::fabs(y))) {
        const double exact = std::exp2(static_cast<double>(y));
        worst = std::max(worst, std::fabs(exp2_of(y) - exact) / exact);
    }
    EXPECT_LT(worst, 1.2e-7);
    for (int k = -126; k <= 127; ++k)
        EXPECT_EQ(exp2_of(static_cast<float>(k)), std::ldexp(1.0f, k));
    // 2^-126.6 is below the smallest normal float, 2^-126, and must become 0 rather than a
    // subnormal.
    EXPECT_EQ(exp2_of(-126.6f), 0.0f);
    EXPECT_EQ(exp2_of(-200.0f), 0.0f);
    EXPECT_EQ(exp2_of(-k_inf), 0.0f);
    EXPECT_EQ(exp2_of(200.0f), k_inf);
    EXPECT_TRUE(std::isnan(exp2_of(k_nan)));
    // The logarithm of 0 is minus infinity, yet a zero base has to give 0 and not NaN.
    EXPECT_EQ(pow(splat(0.0f), 0.6f)[0], 0.0f);
}

TEST(FastMath, Log2NonnegativeIsLog2WhereverItIsDefined) {
    // The same reduction and polynomial: equal bits from the smallest normal
    // float to the largest, every 61st float.
    for (std::uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 61) {
        const auto x = std::bit_cast<float>(bits);
        ASSERT_EQ(log2_nonnegative(splat(x))[0], log2_of(x)) << x;
    }
    EXPECT_EQ(log2_nonnegative(splat(0.0f))[0], -k_inf);
    EXPECT_EQ(log2_nonnegative(splat(1e-40f))[0], -k_inf);
}

TEST(FastMath, Exp2UpTo127IsWithinItsBound) {
    double worst = 0.0;
    // The sweep stops at 127 and the bound is over twice that of exp2; nothing is asked of larger
    // arguments.
    for (float y = -126.0f; y <= 127.0f; y += 0.000731f * (1.0f + std::fabs(y))) {
        const double exact = std::exp2(static_cast<double>(y));
        worst = std::max(worst, std::fabs(exp2_up_to_127(splat(y))[0] - exact) / exact);
    }
    EXPECT_LT(worst, 2.7e-7);
    for (int k = -126; k <= 127; ++k)
        EXPECT_EQ(exp2_up_to_127(splat(static_cast<float>(k)))[0], std::ldexp(1.0f, k));
    EXPECT_EQ(exp2_up_to_127(splat(-200.0f))[0], 0.0f);
    EXPECT_EQ(exp2_up_to_127(splat(-k_inf))[0], 0.0f);
    EXPECT_TRUE(std::isnan(exp2_up_to_127(splat(k_nan))[0]));
}

TEST(FastMath, Atan2IsWithinItsBoundAllAroundTheCircle) {
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i) {
        const double angle = -3.14159265 + 6.2831853 * i / 200000.0;
        // The radius cycles through 97 sizes from 10^-6 to 10^3.6. 97 does not divide 200000, so
        // sizes and angles keep mixing.
        const double radius = std::pow(10.0, -6.0 + (i % 97) * 0.1);
        const auto x = static_cast<float>(radius * std::cos(angle));
        const auto y = static_cast<float>(radius * std::sin(angle));
        // The exact angle is taken from the rounded x and y, so their rounding is not charged to
        // atan2.
        const double exact = std::atan2(static_cast<double>(y), static_cast<double>(x));
        worst = std::max(worst, std::fabs(atan2(splat(y), splat(x))[0] - exact));
    }
    EXPECT_LT(worst, 3e-7);
    EXPECT_EQ(atan2(splat(0.0f), splat(0.0f))[0], 0.0f);
    EXPECT_TRUE(std::isnan(atan2(splat(k_nan), splat(1.0f))[0]));
}

TEST(FastMath, SineAndCosineAreWithinTheirBound) {
    double worst = 0.0;
    for (int i = 0; i <= 100000; ++i) {
        // The range runs slightly past pi on both sides.
        const float a = -3.2f + 6.4f * static_cast<float>(i) / 100000.0f;
        Lanes s;
        Lanes c;
        sincos(splat(a), s, c);
        worst = std::max({worst, std::fabs(s[0] - std::sin(static_cast<double>(a))),
                          std::fabs(c[0] - std::cos(static_cast<double>(a)))});
    }
    EXPECT_LT(worst, 8e-7);
    Lanes s;
    Lanes c;
    sincos(splat(0.0f), s, c);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(c[0], 1.0f);
}

TEST(FastMath, QuadsLoadAndStoreAnyCountOfPixels) {
    constexpr std::size_t floats = 4 * k_lanes;
    float pixels[floats];
    for (std::size_t i = 0; i < floats; ++i) pixels[i] = static_cast<float>(i);
    for (std::size_t count = 1; count <= k_lanes; ++count) {
        const Quad q = load_quad(pixels, count);
        // Lanes beyond the count must read as 0. With a count of 2, q.r starts 0, 4 and q.g starts
        // 1, 5, with zeros after them.
        for (std::size_t p = 0; p < k_lanes; ++p) {
            const float expected = p < count ? static_cast<float>(4 * p) : 0.0f;
            EXPECT_EQ(q.r[p], expected);
            EXPECT_EQ(q.g[p], p < count ? expected + 1.0f : 0.0f);
            EXPECT_EQ(q.b[p], p < count ? expected + 2.0f : 0.0f);
            EXPECT_EQ(q.a[p], p < count ? expected + 3.0f : 0.0f);
        }
        float out[floats];
        // No pixel holds -1, so any sample written past the count shows up.
        std::fill(std::begin(out), std::end(out), -1.0f);
        store_quad(q, out, count);
        for (std::size_t i = 0; i < floats; ++i) {
            EXPECT_EQ(out[i], i < 4 * count ? pixels[i] : -1.0f);
        }
    }
}

}  // namespace
}  // namespace palomir::kernels::fastmath
