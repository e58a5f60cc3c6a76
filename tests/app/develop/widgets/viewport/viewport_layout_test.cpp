// The develop viewport's geometry: side areas, the mapping onto the right
// area, the photo area, the scroll zoom factors and the badge's text.

#include "palomir/develop/viewport/viewport_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace palomir::develop {
namespace {

// Both areas get the same whole width, half of what a gap of at least 2 leaves, rounded down, and
// an odd point goes to the gap: a width of 1001 gives 499 twice and a gap of 3, a width of 1000
// gives 499 twice and a gap of 2. Equal sizes let a single offset carry one area onto the other.
TEST(ViewportLayout, SideAreas) {
    struct Case {
        QRectF free;
        QRectF left, right;
    };
    const std::vector<Case> cases = {
        {QRectF(0, 0, 1001, 600), QRectF(0, 0, 499, 600), QRectF(502, 0, 499, 600)},
        {QRectF(0, 0, 1000, 600), QRectF(0, 0, 499, 600), QRectF(501, 0, 499, 600)},
        {QRectF(40, 10, 300, 200), QRectF(40, 10, 149, 200), QRectF(191, 10, 149, 200)},
    };
    for (const Case& c : cases) {
        const auto areas = sideAreas(Compare::sideBySide, c.free);
        // An assertion, not an expectation: it leaves the test when there are no areas, so the
        // optional is not dereferenced empty below.
        ASSERT_TRUE(areas);
        EXPECT_EQ(areas->left, c.left);
        EXPECT_EQ(areas->right, c.right);
        EXPECT_EQ(sideOffset(Compare::sideBySide, c.free), c.right.left() - c.left.left());
    }
    // Without two areas the offset is 0, so adding it to a point changes nothing.
    for (const Compare compare : {Compare::off, Compare::before, Compare::split}) {
        EXPECT_FALSE(sideAreas(compare, QRectF(0, 0, 1000, 600)));
        EXPECT_EQ(sideOffset(compare, QRectF(0, 0, 1000, 600)), 0);
    }
}

// Only a point inside the left area moves, by the side offset: 100 + 501 = 601. The gap lies
// between 499 and 501, so 500 stays where it is.
TEST(ViewportLayout, MainPoint) {
    const QRectF free(0, 0, 1000, 600);
    struct Case {
        Compare compare;
        QPointF in, out;
    };
    const std::vector<Case> cases = {
        {Compare::sideBySide, QPointF(100, 50), QPointF(601, 50)},  // left area onto the right
        {Compare::sideBySide, QPointF(700, 50), QPointF(700, 50)},  // already right
        {Compare::sideBySide, QPointF(500, 50), QPointF(500, 50)},  // in the gap
        {Compare::split, QPointF(100, 50), QPointF(100, 50)},
        {Compare::off, QPointF(100, 50), QPointF(100, 50)},
    };
    for (const Case& c : cases) EXPECT_EQ(mainPoint(c.compare, free, c.in), c.out) << c.in.x();
}

TEST(ViewportLayout, PhotoArea) {
    struct Case {
        const char* name;
        Compare compare;
        Tool tool;
        QRectF free;
        QRectF expected;
        // The height of the options bar, which counts only with crop and heal: their bottom margin
        // is this plus 26, so 66 for 40 and 103 for 77, which leaves a height of 600 - 30 - 103 =
        // 467.
        double options = 40;
    };
    // Side by side starts from the right area, whose width of 499 less 14 on either side is 471.
    // Margins that would use up either dimension are dropped altogether, and the free area comes
    // back unchanged: 60 - 30 - 30 leaves no width, 96 - 30 - 66 no height.
    const std::vector<Case> cases = {
        {"edit", Compare::off, Tool::edit, QRectF(0, 0, 1000, 600), QRectF(30, 30, 940, 540)},
        {"mask", Compare::split, Tool::mask, QRectF(0, 0, 1000, 600), QRectF(30, 30, 940, 540)},
        {"crop: 66 at the bottom", Compare::off, Tool::crop, QRectF(0, 0, 1000, 600),
         QRectF(30, 30, 940, 504)},
        {"heal: 66 at the bottom", Compare::off, Tool::heal, QRectF(0, 0, 1000, 600),
         QRectF(30, 30, 940, 504)},
        {"crop with a bar of two rows: its height and 26 at the bottom", Compare::off, Tool::crop,
         QRectF(0, 0, 1000, 600), QRectF(30, 30, 940, 467), 77},
        {"side by side: right area inset 14", Compare::sideBySide, Tool::edit,
         QRectF(0, 0, 1000, 600), QRectF(515, 14, 471, 572)},
        {"side by side, crop", Compare::sideBySide, Tool::crop, QRectF(0, 0, 1000, 600),
         QRectF(515, 14, 471, 520)},
        {"too small: the base", Compare::off, Tool::edit, QRectF(5, 5, 60, 400),
         QRectF(5, 5, 60, 400)},
        {"too flat for the crop margin: the base", Compare::off, Tool::crop, QRectF(0, 0, 400, 96),
         QRectF(0, 0, 400, 96)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(photoArea(c.compare, c.tool, c.free, c.options), c.expected) << c.name;
}

// The factor is 1.12 to the power of the steps, so equal steps in and out cancel. A precise delta
// is in pixels, 20 of which make 1 step, and a delta of 0 leaves the scale alone.
TEST(ViewportLayout, ScrollZoomFactors) {
    struct Case {
        double delta;
        bool precise;
        double expected;
    };
    const std::vector<Case> cases = {
        {1, false, 1.12},
        {-1, false, 1 / 1.12},
        {3, false, std::pow(1.12, 3)},
        {40, false, std::pow(1.12, 10)},  // at most 10 steps
        {-40, false, std::pow(1.12, -10)},
        {20, true, 1.12},  // a pixel counts 0.05 of a step
        {0, true, 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(scrollZoomFactor(c.delta, c.precise), c.expected, 1e-12);
    // A pinch takes 120 units as one step of 1.1, so -240 divides by 1.1 twice. The last of the
    // three asks for 30 steps and gets 10, the same limit as scrolling.
    EXPECT_NEAR(pinchWheelFactor(120), 1.1, 1e-12);
    EXPECT_NEAR(pinchWheelFactor(-240), 1 / 1.21, 1e-12);
    EXPECT_NEAR(pinchWheelFactor(120 * 30), std::pow(1.1, 10), 1e-12);
}

// Percentages round to the nearest whole number with halves going up: 12.5 shows as 13 and 0.5 as
// 1, while 24.49 stays 24.
TEST(ViewportLayout, ZoomBadgeText) {
    struct Case {
        double scale;
        const char* text;
    };
    const std::vector<Case> cases = {
        {1, "100 %"},    {0.125, "13 %"}, {0.005, "1 %"},
        {0.335, "34 %"}, {8, "800 %"},    {0.2449, "24 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zoomBadgeText(c.scale), QString::fromUtf8(c.text)) << c.scale;
}

}  // namespace
}  // namespace palomir::develop

namespace palomir::develop {
namespace {

// Picking wins over the tool and gives 4. Otherwise crop has a radius only with its guides and
// heal has one regardless of them. A radius of 0 is a value of its own, and the comparison of
// optionals keeps it apart from no radius.
TEST(ViewportLayout, LoupeRadius) {
    struct Case {
        bool picks;
        Tool tool;
        bool guides;
        std::optional<double> radius;
    };
    const std::vector<Case> cases = {
        {true, Tool::edit, false, 4},
        {true, Tool::crop, true, 4},
        {false, Tool::edit, false, std::nullopt},
        {false, Tool::crop, true, 0},
        {false, Tool::crop, false, std::nullopt},
        {false, Tool::heal, false, 0},
        {false, Tool::mask, false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(loupeRadius(c.picks, c.tool, c.guides), c.radius);
}

// The corner is the top right one, and its square is larger for leaving than for entering: from x
// = 816 a point enters, and it must go back past 780 to leave. In between the previous answer
// stands, so 800 gives either result and small movements at the edge don't make the loupe jump.
TEST(ViewportLayout, LoupeCornerHysteresis) {
    const QRectF free(0, 0, 1000, 600);
    struct Case {
        QPointF point;
        bool atFoot;
        bool expected;
    };
    const std::vector<Case> cases = {
        {QPointF(900, 100), false, true},   // into the 184-point corner square
        {QPointF(800, 100), false, false},  // outside it
        {QPointF(800, 100), true, true},    // still within the 220-point square
        {QPointF(770, 100), true, false},   // left it
        {QPointF(900, 210), true, true},   {QPointF(900, 230), true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loupeAtFoot(c.point, free, c.atFoot), c.expected) << c.point.x();
    // Without a point the previous state is not kept.
    EXPECT_FALSE(loupeAtFoot(std::nullopt, free, true));
}

}  // namespace
}  // namespace palomir::develop

namespace palomir::develop {
namespace {

// In the mask tool the pick state is looked at first and the brush after it. The action matters to
// the brush alone: moving a brush part takes its radius away, while a colour range keeps 3 even
// when moving.
TEST(ViewportLayout, LoupeRadiusInTheMaskTool) {
    struct Case {
        const char* name;
        MaskPickState pick;
        bool brush;
        PartAction action;
        std::optional<double> radius;
    };
    const std::vector<Case> cases = {
        {"a colour waits", MaskPickState::pendingColorRange, false, PartAction::edit, 3},
        {"a colour range", MaskPickState::colorRange, false, PartAction::move, 3},
        {"instances", MaskPickState::aiInstances, false, PartAction::edit, 0},
        {"a brush part", MaskPickState::none, true, PartAction::edit, 0},
        {"a brush part erasing", MaskPickState::none, true, PartAction::erase, 0},
        {"a brush part moving", MaskPickState::none, true, PartAction::move, std::nullopt},
        {"another part", MaskPickState::none, false, PartAction::edit, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loupeRadius(false, Tool::mask, false, c.pick, c.brush, c.action), c.radius)
            << c.name;
    }
    EXPECT_EQ(loupeRadius(true, Tool::mask, false, MaskPickState::none, false, PartAction::move), 4)
        << "the eyedropper first";
    // The colour range and the brush would each give a radius in the mask tool, so the empty
    // result shows that the tool is checked before them.
    EXPECT_EQ(
        loupeRadius(false, Tool::edit, false, MaskPickState::colorRange, true, PartAction::edit),
        std::nullopt)
        << "only in the mask tool";
}

}  // namespace
}  // namespace palomir::develop
