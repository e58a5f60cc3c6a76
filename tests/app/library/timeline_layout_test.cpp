#include "palomir/library/timeline_layout.hpp"

#include <gtest/gtest.h>

namespace palomir::library {
namespace {

TEST(TimelineLayout, PlacesTheAxisFromTheLensAreaAlone) {
    struct Case {
        double width;
        double height;
        TimelineLayout layout;
    };
    for (const Case& c : {
             Case{1000, 800, {444, 102, 1000, 234, 696}},
             Case{1000, 600, {320, 102, 1000, 234, 696}},  // band 372
             // Band 62: the stage is 14 high upside down, so its top edge rises.
             Case{1000, 100, {10, 88, 1000, 234, 696}},
             // Narrower than the side columns: the stage's ends change places.
             Case{500, 800, {444, 102, 500, 196, 234}},
             Case{538, 800, {444, 102, 538, 234, 234}},
             // 0.62 x 175 = 108.5: rounded up, away from zero.
             Case{1000, 175, {108.5 + 0.5 - 52, 102, 1000, 234, 696}},
         }) {
        EXPECT_EQ(TimelineLayout::of(c.width, c.height), c.layout) << c.width << " x " << c.height;
    }
}

TEST(TimelineLayout, PileHeightsGrowLinearlyUpToTheRoomLeftForTheTopPrint) {
    // base - ceiling = 342 for a lens area 800 high.
    const TimelineLayout layout = TimelineLayout::of(1000, 800);
    ASSERT_EQ(layout.base - layout.ceiling, 342);
    struct Case {
        std::size_t count;
        std::size_t largest;
        double printWidth;
        double height;
    };
    for (const Case& c : {
             // The top print needs 1.25 x 55.5 - 42 = 27.375 points.
             Case{11, 11, 55.5, 314.625},
             Case{6, 11, 55.5, 178.3125},
             Case{1, 11, 55.5, 42},
             // Prints narrower than 33.6 need no extra room at the top.
             Case{11, 11, 30, 342},
             Case{2, 3, 30, 42 + (342 - 42) / 2.0},
             // No bin holds more than one photo: every pile is the lowest.
             Case{1, 1, 55.5, 42},
             Case{0, 0, 55.5, 42},
         }) {
        EXPECT_DOUBLE_EQ(layout.pileHeight(c.count, c.largest, c.printWidth), c.height)
            << c.count << " of " << c.largest << " at " << c.printWidth;
    }
}

}  // namespace
}  // namespace palomir::library
