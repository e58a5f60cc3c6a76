/*
 * Checks the arithmetic on pixel regions: emptiness, containment, intersection, union and growing
 * by a margin within a limit. Most tests walk a table of named cases, and the name is printed when
 * one fails. Two rules run through them: an empty result is expected as {0, 0, 0, 0} whatever the
 * origins of the inputs, and edges are compared without wrapping at 2^32. A union or a grown
 * region that no longer fits 32 bits ends the process instead.
 */
#include "palomir/pipeline/region.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "pipeline_test_support.hpp"

namespace palomir::pipeline {
namespace {

using palomir::testing::contract_report;

// 2^32 - 1, the largest 32-bit coordinate. Anything added to it leaves the range, which is what
// the edge cases need.
constexpr std::uint32_t k_max = 4294967295u;

// unite and grow_within are expected to fail with this same report, so its text has to follow the
// condition and message of that one check.
const std::string k_fits_report = contract_report(
    "left <= k_limit && top <= k_limit && right - left <= k_limit && bottom - top <= k_limit",
    "a pixel region fits into 32-bit coordinates");

TEST(ImageSize, BoundsStartAtTheOrigin) {
    EXPECT_EQ(bounds(ImageSize{.width = 640, .height = 480}), (PixelRegion{0, 0, 640, 480}));
    // A default ImageSize has no pixels, and neither have its bounds.
    EXPECT_TRUE(bounds(ImageSize{}).empty());
}

TEST(PixelRegion, IsEmptyWithoutWidthOrHeightWhateverItsOrigin) {
    EXPECT_TRUE((PixelRegion{7, 9, 0, 5}).empty());
    EXPECT_TRUE((PixelRegion{7, 9, 5, 0}).empty());
    EXPECT_FALSE((PixelRegion{0, 0, 1, 1}).empty());
}

struct ContainsCase {
    const char* name;
    PixelRegion outer;
    PixelRegion inner;
    bool expected;
};

// An empty region lies in any other, even far outside it, because it has no pixel that could be
// missing. For the rest all four edges count: an inner region from 5 with width 6 ends at 11, one
// past an outer edge of 10.
TEST(PixelRegion, Contains) {
    const ContainsCase cases[] = {
        {"empty in empty", {5, 5, 0, 0}, {0, 0, 0, 0}, true},
        {"empty far away", {0, 0, 10, 10}, {100, 100, 0, 5}, true},
        {"non-empty in empty", {3, 3, 0, 0}, {3, 3, 1, 1}, false},
        {"itself", {4, 6, 10, 12}, {4, 6, 10, 12}, true},
        {"inner corner", {0, 0, 10, 10}, {5, 5, 5, 5}, true},
        {"one column too wide", {0, 0, 10, 10}, {5, 5, 6, 5}, false},
        {"one row too high", {0, 0, 10, 10}, {0, 0, 10, 11}, false},
        {"left of it", {1, 0, 10, 10}, {0, 0, 1, 1}, false},
        {"above it", {0, 1, 10, 10}, {0, 0, 1, 1}, false},
        // The inner right edge is 2^32: in 32-bit arithmetic it would wrap to 0.
        {"right edge past 2^32", {0, 0, k_max, 1}, {k_max, 0, 1, 1}, false},
        {"last column", {0, 0, k_max, 1}, {k_max - 1, 0, 1, 1}, true},
    };
    for (const ContainsCase& c : cases) {
        EXPECT_EQ(c.outer.contains(c.inner), c.expected) << c.name;
    }
}

struct BinaryCase {
    const char* name;
    PixelRegion a;
    PixelRegion b;
    PixelRegion expected;
};

// Regions that merely touch share no pixel: one covers x from 0 to 9, the other starts at 10. In
// the last case the left edge is k_max and the nearer right edge is k_max - 1 + k_max, so the
// width is k_max - 1, though both right edges lie beyond 32 bits.
TEST(Intersect, Cases) {
    const BinaryCase cases[] = {
        {"touching edges", {0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}},
        {"overlapping corner", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {"contained", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {"apart", {0, 0, 2, 2}, {5, 5, 2, 2}, {0, 0, 0, 0}},
        {"first empty", {3, 3, 0, 4}, {0, 0, 10, 10}, {0, 0, 0, 0}},
        {"second empty", {0, 0, 10, 10}, {3, 3, 4, 0}, {0, 0, 0, 0}},
        {"overlap in x only", {0, 0, 10, 10}, {5, 10, 10, 10}, {0, 0, 0, 0}},
        {"right edges past 2^32",
         {k_max - 1, 0, k_max, 1},
         {k_max, 0, k_max, 1},
         {k_max, 0, k_max - 1, 1}},
    };
    for (const BinaryCase& c : cases) {
        EXPECT_EQ(intersect(c.a, c.b), c.expected) << c.name;
        // The order of the two regions must not matter, so each case runs both ways.
        EXPECT_EQ(intersect(c.b, c.a), c.expected) << c.name << " (swapped)";
    }
}

// The union is the smallest region around both, gaps included: pixels at 0 and 9 give a width of
// 10. An empty region adds nothing, so its origin must not stretch the result.
TEST(Unite, Cases) {
    const BinaryCase cases[] = {
        {"empty and a pixel", {0, 0, 0, 0}, {3, 4, 1, 1}, {3, 4, 1, 1}},
        {"empty with an origin and a pixel", {8, 8, 0, 3}, {3, 4, 1, 1}, {3, 4, 1, 1}},
        {"two pixels apart", {0, 0, 1, 1}, {9, 9, 1, 1}, {0, 0, 10, 10}},
        {"two empties", {2, 2, 0, 0}, {5, 5, 0, 9}, {0, 0, 0, 0}},
        {"overlapping", {0, 0, 10, 10}, {5, 5, 10, 10}, {0, 0, 15, 15}},
        {"contained", {0, 0, 10, 10}, {2, 3, 4, 5}, {0, 0, 10, 10}},
    };
    for (const BinaryCase& c : cases) {
        EXPECT_EQ(unite(c.a, c.b), c.expected) << c.name;
        EXPECT_EQ(unite(c.b, c.a), c.expected) << c.name << " (swapped)";
    }
}

TEST(UniteDeathTest, RegionsTooFarApartToFit32BitsEndTheProcess) {
    // The right edge is k_max + 1, that is 2^32, and the left edge 0, so the width is too large by
    // exactly one.
    EXPECT_DEATH(unite(PixelRegion{0, 0, 1, 1}, PixelRegion{k_max, 0, 1, 1}), k_fits_report);
}

struct GrowCase {
    const char* name;
    PixelRegion region;
    std::uint32_t margin;
    PixelRegion limit;
    PixelRegion expected;
};

// The region grows first and is then cut to the limit. With margin 4, {10, 10, 5, 5} reaches from
// 6 to 19; the limit begins at 8 and 9, which leaves a width of 11 and a height of 10. Growing
// stops at 0 on the left and top, and an empty region stays empty however large the margin.
TEST(GrowWithin, Cases) {
    const GrowCase cases[] = {
        {"cut on every side", {2, 2, 4, 4}, 3, {0, 0, 8, 8}, {0, 0, 8, 8}},
        {"stops at the origin", {2, 2, 4, 4}, 3, {0, 0, 100, 100}, {0, 0, 9, 9}},
        {"grows on every side", {10, 20, 4, 4}, 3, {0, 0, 100, 100}, {7, 17, 10, 10}},
        {"no margin is the intersection", {5, 5, 10, 10}, 0, {0, 0, 8, 8}, {5, 5, 3, 3}},
        {"empty region, big margin", {50, 50, 0, 10}, 1000, {0, 0, 100, 100}, {0, 0, 0, 0}},
        {"empty limit", {2, 2, 4, 4}, 3, {0, 0, 0, 8}, {0, 0, 0, 0}},
        {"limit beyond the reach", {0, 0, 2, 2}, 1, {10, 10, 5, 5}, {0, 0, 0, 0}},
        {"limit touching the grown edge", {0, 0, 2, 2}, 1, {3, 0, 5, 5}, {0, 0, 0, 0}},
        {"limit with an origin", {10, 10, 5, 5}, 4, {8, 9, 100, 100}, {8, 9, 11, 10}},
        {"margin near 2^32", {10, 10, 5, 5}, 4000000000u, {0, 0, 100, 100}, {0, 0, 100, 100}},
    };
    for (const GrowCase& c : cases) {
        EXPECT_EQ(grow_within(c.region, c.margin, c.limit), c.expected) << c.name;
    }
}

TEST(GrowWithinDeathTest, AGrownRegionWiderThan32BitsEndsTheProcess) {
    // Even though the limit would cut it back: the grown region is checked first.
    EXPECT_DEATH(grow_within(PixelRegion{0, 0, 1, 1}, k_max, PixelRegion{0, 0, 10, 10}),
                 k_fits_report);
    // Here the margin is small and the region itself is nearly as wide as 32 bits allow: it grows
    // from 4 to k_max + 6, a width of k_max + 2.
    EXPECT_DEATH(grow_within(PixelRegion{5, 0, k_max, 1}, 1, PixelRegion{0, 0, 10, 10}),
                 k_fits_report);
}

}  // namespace
}  // namespace palomir::pipeline
