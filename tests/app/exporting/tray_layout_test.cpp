// The tray's row geometry, the tiles' near zone and the preview long edges:
// pure functions, checked against worked numbers.

#include "palomir/exporting/tray_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace palomir::exporting {
namespace {

struct LayoutCase {
    const char* name;
    std::vector<double> aspects;
    std::int64_t more;
    QSizeF size;
    std::vector<QRectF> places;
    double width;
    double leading;
};

TEST(TrayLayout, LaysTheRowOutFromTheFirstFivePhotos) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const LayoutCase cases[] = {
        // Budget 1000 − 48 − 64 = 888 over 7.5: h 118, y 41, tiles 177 wide.
        {"five photos of 1.5",
         {1.5, 1.5, 1.5, 1.5, 1.5},
         0,
         {1000, 200},
         {{24, 41, 177, 118},
          {217, 41, 177, 118},
          {410, 41, 177, 118},
          {603, 41, 177, 118},
          {796, 41, 177, 118}},
         997,
         2},
        // The sixth follows the fifth and is reached by scrolling.
        {"six photos",
         {1.5, 1.5, 1.5, 1.5, 1.5, 1.5},
         0,
         {1000, 200},
         {{24, 41, 177, 118},
          {217, 41, 177, 118},
          {410, 41, 177, 118},
          {603, 41, 177, 118},
          {796, 41, 177, 118},
          {989, 41, 177, 118}},
         1190,
         0},
        // Not above 0 and non-numbers are 1.5; 0.3 is 0.5; 3.0 is 2.4. The
        // height is bounded by H − 32 = 168.
        {"clamped aspects",
         {0, -1, nan, 0.3, 3.0},
         0,
         {2000, 200},
         {{24, 16, 252, 168},
          {292, 16, 252, 168},
          {560, 16, 252, 168},
          {828, 16, 84, 168},
          {928, 16, 403, 168}},
         1355,
         323},
        // The more tile: 0.6 h, at most 140, not rounded.
        {"a more tile",
         {1.0},
         5,
         {1000, 200},
         {{24, 16, 168, 168}, {208, 16, 100.8, 168}},
         332.8,
         334},
        {"no photos and none more", {}, 0, {1000, 200}, {}, 32, 484},
        // The height candidate is 2 × (W − 48), bounded by H − 32.
        {"no photos and three more", {}, 3, {300, 200}, {{24, 16, 100.8, 168}}, 148.8, 76},
        // A low tray keeps tiles of 40; below 40 the row overflows upwards.
        {"a low tray", {1.0}, 0, {1000, 60}, {{24, 10, 40, 40}}, 88, 456},
        {"a tray lower than the tiles", {1.0}, 0, {1000, 30}, {{24, -5, 40, 40}}, 88, 456},
        // A strip wider than the tray is not moved.
        {"a narrow tray",
         {2.0, 2.0},
         0,
         {100, 400},
         {{24, 180, 80, 40}, {120, 180, 80, 40}},
         224,
         0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TrayLayout layout(c.aspects, c.more, c.size);
        ASSERT_EQ(layout.places.size(), c.places.size());
        for (std::size_t i = 0; i < c.places.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(layout.places[i].x(), c.places[i].x());
            EXPECT_DOUBLE_EQ(layout.places[i].y(), c.places[i].y());
            EXPECT_DOUBLE_EQ(layout.places[i].width(), c.places[i].width());
            EXPECT_DOUBLE_EQ(layout.places[i].height(), c.places[i].height());
        }
        EXPECT_DOUBLE_EQ(layout.width, c.width);
        EXPECT_DOUBLE_EQ(layout.leading, c.leading);
    }
}

TEST(TrayLayout, EqualsByEveryNumber) {
    const TrayLayout a({1.5, 1.0}, 0, {1000, 200});
    EXPECT_EQ(a, TrayLayout({1.5, 1.0}, 0, {1000, 200}));
    EXPECT_FALSE(a == TrayLayout({1.5, 1.0}, 1, {1000, 200}));
    EXPECT_FALSE(a == TrayLayout({1.5, 1.1}, 0, {1000, 200}));
}

TEST(TrayLayout, ATileIsNearWithinOneTrayWidthOfTheVisiblePart) {
    struct Case {
        double x, width, scroll;
        bool near;
    };
    // A tray 1000 wide, no leading.
    const Case cases[] = {
        {24, 177, 0, true},                              // visible
        {1990, 177, 0, true},                            // in the band on the right
        {2000, 177, 0, false},                           // starts at 2 W
        {1999, 177, 0, true},    {24, 177, 1200, true},  // its right edge at −999
        {24, 177, 1201, false},                          // its right edge at −W
        {3000, 177, 1500, true},                         // scrolled closer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x " << c.x << " scroll " << c.scroll);
        EXPECT_EQ(isNearInTray(0, c.x, c.width, c.scroll, 1000), c.near);
    }
}

TEST(TrayLayout, PreviewLongEdgesComeInStepsOf256UpTo2048) {
    struct Case {
        QSizeF size;
        double scale;
        std::uint32_t edge;
    };
    const Case cases[] = {
        {{100, 60}, 2, 256},    {{300, 200}, 2, 768},
        {{1200, 800}, 2, 2048}, {{128, 80}, 2, 256},
        {{129, 80}, 2, 512},    {{177, 118}, 1, 256},
        {{0, 0}, 1, 256},       {{300, 200}, std::numeric_limits<double>::quiet_NaN(), 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.size.width() << " x " << c.size.height() << " @ " << c.scale);
        EXPECT_EQ(trayLongEdge(c.size, c.scale), c.edge);
    }
}

}  // namespace
}  // namespace palomir::exporting
