#include "palomir/merge/point_mapping.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "palomir/merge/half_bits.hpp"

namespace palomir::merge::detail {
namespace {

TEST(MapPoint, MapsThroughTheHomographyInRowOrder) {
    const color::Matrix3 h{{2, 1, 3, -1, 4, 5, 0.5, 0.25, 2}};
    const auto point = map_point(h, 2.0, 4.0);
    ASSERT_TRUE(point.has_value());
    // w = 1 + 1 + 2 = 4
    EXPECT_DOUBLE_EQ(point->x, (4.0 + 4.0 + 3.0) / 4.0);
    EXPECT_DOUBLE_EQ(point->y, (-2.0 + 16.0 + 5.0) / 4.0);
}

TEST(MapPoint, PointsOnOrBehindTheHorizonHaveNoImage) {
    const color::Matrix3 at_limit{{1, 0, 0, 0, 1, 0, 0, 0, 1e-9}};
    EXPECT_FALSE(map_point(at_limit, 3.0, 4.0).has_value());
    const color::Matrix3 just_above{{1, 0, 0, 0, 1, 0, 0, 0, 2e-9}};
    EXPECT_TRUE(map_point(just_above, 3.0, 4.0).has_value());
    const color::Matrix3 tilted{{1, 0, 0, 0, 1, 0, 0.01, 0, 1}};
    EXPECT_FALSE(map_point(tilted, -100.0, 0.0).has_value());
    EXPECT_FALSE(map_point(tilted, -200.0, 0.0).has_value());
    EXPECT_TRUE(map_point(tilted, -99.0, 0.0).has_value());
    EXPECT_FALSE(map_point(tilted, std::nan(""), 0.0).has_value());
}

TEST(HalfBits, EdgeValues) {
    struct Case {
        float value;
        std::uint16_t bits;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {0.1f, 0x2E66},
        {65504.0f, 0x7BFF},
        {65519.996f, 0x7BFF},
        {65520.0f, 0x7C00},  // the tie above the largest half rounds to infinity
        {-65520.0f, 0xFC00},
        {1e10f, 0x7C00},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        {0x1p-14f, 0x0400},  // smallest normal
        {0x1p-24f, 0x0001},  // smallest subnormal
        {0x1p-25f, 0x0000},  // halfway to it: ties to the even zero
        {0x1.8p-25f, 0x0001},
        {0x1.8p-24f, 0x0002},    // 1.5 units: ties to even 2
        {0x1.ffcp-15f, 0x0400},  // a tie that rounds up out of the subnormals
        {-0x1p-24f, 0x8001},
        {1e-30f, 0x0000},
        {1.0f + 0x1p-11f, 0x3C00},    // tie: stays even
        {1.0f + 0x1.8p-10f, 0x3C02},  // tie: rounds up to even
        {1.0f + 0x1.2p-11f, 0x3C01},  // just above the tie
        {2047.5f, 0x67FF + 1},        // tie at the top of a binade carries into the exponent
    };
    for (const Case& c : cases) {
        EXPECT_EQ(half_bits(c.value), c.bits) << c.value;
    }
}

TEST(HalfBits, NotANumberStaysNotANumber) {
    for (const std::uint32_t bits : {0x7FC00000u, 0x7F800001u, 0xFFC12345u}) {
        const std::uint16_t half = half_bits(std::bit_cast<float>(bits));
        EXPECT_EQ(half & 0x7C00, 0x7C00);
        EXPECT_NE(half & 0x03FF, 0);
        EXPECT_EQ(half & 0x8000, (bits >> 16) & 0x8000);
    }
}

#if defined(__FLT16_MAX__)
TEST(HalfBits, AgreesWithTheCompilersConversionAcrossTheFloats) {
    // Every 997th bit pattern covers every exponent with many mantissas.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 997) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (std::isnan(value)) {
            continue;
        }
        const auto expected = std::bit_cast<std::uint16_t>(static_cast<_Float16>(value));
        ASSERT_EQ(half_bits(value), expected) << std::hexfloat << value;
    }
}
#endif

}  // namespace
}  // namespace palomir::merge::detail
