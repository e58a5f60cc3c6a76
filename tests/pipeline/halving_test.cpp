/*
 * Feeds halve() one region per table row and compares both returned parts with the expected ones,
 * so a gap or an overlap at the cut shows up.
 */
#include <gtest/gtest.h>

#include "executor_impl.hpp"
#include "pipeline_test_support.hpp"

namespace palomir::pipeline {
namespace {

struct HalvingCase {
    PixelRegion region;
    PixelRegion first;
    PixelRegion second;
};

TEST(Halve, CutsTheLongerSideOnAMultipleOf64PastItsFirstQuarter) {
    // In the third row the middle, 1150, drops to 1088, a multiple of 64 beyond 1075; in the
    // second, 50 would drop to 0, so the cut stays at 50.
    const HalvingCase cases[] = {
        {{0, 0, 1000, 10}, {0, 0, 448, 10}, {448, 0, 552, 10}},
        {{0, 5, 100, 100}, {0, 5, 50, 100}, {50, 5, 50, 100}},  // square: across x
        {{1000, 7, 300, 20}, {1000, 7, 88, 20}, {1088, 7, 212, 20}},
        {{3, 0, 2, 1}, {3, 0, 1, 1}, {4, 0, 1, 1}},
        {{4, 1000, 30, 300}, {4, 1000, 30, 88}, {4, 1088, 30, 212}},
        {{0, 0, 1, 2}, {0, 0, 1, 1}, {0, 1, 1, 1}},
    };
    for (const HalvingCase& c : cases) {
        const Halves halves = halve(c.region);
        EXPECT_EQ(halves.first, c.first) << ::testing::PrintToString(c.region);
        EXPECT_EQ(halves.second, c.second) << ::testing::PrintToString(c.region);
    }
}

}  // namespace
}  // namespace palomir::pipeline
