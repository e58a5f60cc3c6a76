// The crop tool's gesture arithmetic on its own: the turn by the pointer's
// path, the turn pointer's index, what a press on the frame takes, frame
// drags in normalised units and the guide points.

#include "palomir/develop/crop/crop_gesture_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace palomir::develop {
namespace {

using E = CropEdit::Edges;
namespace m = crop_math;

// Each row gives the crop's angle at the press, the pointer's direction then and its direction
// now. The difference is taken the shorter way round, added to the start angle, rounded to
// hundredths and held within ±45. From 0 to 181 the shorter way is -179, so the result is -45;
// from 170 to -170 the raw -340 becomes 20. The tie rows use 10.125 because binary floating point
// holds it exactly, so rounding really meets a half.
TEST(CropGestureMath, TurnsTheShorterWayRoundedAndHeldInsideFortyFiveDegrees) {
    struct Case {
        const char* name;
        double startAngle, startDirection, direction, expected;
    };
    const std::vector<Case> cases = {
        {"a quarter circle clockwise from 0 is held at 45", 0, -90, 0, 45},
        {"a quarter circle the other way", 0, -90, -180, -45},
        {"just short of the opposite point", 0, 0, 179, 45},
        {"past the opposite point the turn changes sign", 0, 0, 181, -45},
        {"a small turn adds to the start angle", 3, 10, 15, 8},
        {"10.125 rounds half away from zero", 0, 0, 10.125, 10.13},
        {"-10.125 rounds half away from zero", 0, 0, -10.125, -10.13},
        {"across the ±180 seam the turn is small", 0, 170, -170, 20},
        {"the start angle beyond the range is clamped", 44, 0, 5, 45},
        {"a direction that is not a number keeps the start", 12.5, 0, std::nan(""), 12.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(m::turnedAngle(c.startAngle, c.startDirection, c.direction), c.expected);
    }
}

// The rows fix the order of the steps. Across the seam, -340 must become 20 before it is divided,
// giving 2; scaled first it would be -34. The 45 degree limit comes after scaling, since a quarter
// circle gives 9 and not a tenth of 45. The start angle itself is not scaled: 2.5 plus a tenth of
// -12 is 1.3.
TEST(CropGestureMath, AFineTurnTakesATenthOfThePointersTurn) {
    struct Case {
        const char* name;
        double startAngle, startDirection, direction, expected;
    };
    const std::vector<Case> cases = {
        {"ten degrees of the pointer turn one", 0, 0, 10, 1},
        {"from a start angle, the other way", 2.5, 30, 18, 1.3},
        {"a quarter circle is nine degrees, not held", 0, -90, 0, 9},
        {"across the seam the turn is still the shorter way", 0, 170, -170, 2},
        {"rounded to hundredths", 0, 0, 1.234, 0.12},
        {"still held inside 45", 40, 0, 120, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth argument sets the speed; the test above leaves it out and gets the full turn.
        EXPECT_DOUBLE_EQ(m::turnedAngle(c.startAngle, c.startDirection, c.direction, m::kFineTurn),
                         c.expected);
    }
}

// With y growing downwards, a point below the centre lies at 90, so growing angles run clockwise
// on screen. Straight left is expected as 180, not -180.
TEST(CropGestureMath, DirectionsAreScreenDegreesWithYDown) {
    const QPointF centre(100, 100);
    EXPECT_DOUBLE_EQ(m::directionOf(centre, QPointF(150, 100)), 0);
    EXPECT_DOUBLE_EQ(m::directionOf(centre, QPointF(100, 150)), 90);
    EXPECT_DOUBLE_EQ(m::directionOf(centre, QPointF(100, 50)), -90);
    EXPECT_DOUBLE_EQ(m::directionOf(centre, QPointF(50, 100)), 180);
}

// Index 0 points straight up and each step is 22.5 degrees clockwise, so 0 degrees is 90 / 22.5 =
// 4. Halves round away from zero: 168.75 gives 11.5 and so 12, while -101.25 gives -0.5, then -1,
// which wraps to 15. Infinity has no step and falls back to 0.
TEST(CropGestureMath, TheTurnPointerIndexWrapsIntoSixteenSteps) {
    struct Case {
        double direction;
        int index;
    };
    const std::vector<Case> cases = {
        {-90, 0},
        {0, 4},
        {90, 8},
        {180, 12},
        {168.75, 12},
        {-95, 0},
        {-101.25, 15},
        {-180, 12},
        {270, 0},
        {-270, 8},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        EXPECT_EQ(m::turnPointerIndex(c.direction), c.index);
    }
}

// Handles reach past the frame's outline, so a press slightly outside still resizes. They sit at
// the corners and edge middles only: (101, 125) is 25 points from both the corner and the left
// edge's middle, so it falls through to the body.
TEST(CropGestureMath, APressTakesTheTopmostHandleThenTheBodyElseNothing) {
    const QRectF frame(100, 100, 200, 100);
    struct Case {
        const char* name;
        QPointF at;
        std::optional<E> hit;
    };
    const std::vector<Case> cases = {
        {"the top-left corner", QPointF(100, 100), E{E::left, E::top}},
        {"13 points outside the corner still holds it", QPointF(87, 87), E{E::left, E::top}},
        {"14 points outside is the turn area's", QPointF(86, 86), std::nullopt},
        {"the bottom-right corner", QPointF(305, 205), E{E::right, E::bottom}},
        {"the top edge's middle", QPointF(200, 95), E::top},
        {"the right edge's middle", QPointF(300, 150), E::right},
        {"inside, away from the handles, moves", QPointF(150, 130), E::move},
        {"just inside the left edge between handles is the body", QPointF(101, 125), E::move},
        {"outside beside the frame", QPointF(150, 80), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m::frameHit(frame, c.at), c.hit);
    }
    // On a frame smaller than a handle the later handles lie above: the right edge wins.
    EXPECT_EQ(m::frameHit(QRectF(100, 100, 4, 4), QPointF(102, 102)), E::right);
}

// The translation is in points and is divided by the photo's size before it is added to the start
// crop. For the body, (800, -40) over 800 by 400 is (1, -0.1): x would be 1.25 but stops at 0.5,
// where the right side meets 1, while y moves freely to 0.15. A handle dragged past the opposite
// corner leaves a side of 0.02.
TEST(CropGestureMath, FrameDragsWorkInNormalisedUnitsFromTheStartCrop) {
    CropEdit whole;
    CropEdit inner;
    inner.rect = QRectF(0.25, 0.25, 0.5, 0.5);
    CropEdit ratio = inner;
    // The row using this crop has a square photo, where 1:1 means equal normalised sides. The top
    // moves by 40 / 400 = 0.1, the height drops to 0.4, and the width follows about the centre
    // 0.5, from 0.3 to 0.7.
    ratio.apply(CropProportion(CropProportion::Kind::ratio(1, 1), false), 1.0);
    const QSizeF size(800, 400);
    struct Case {
        const char* name;
        CropEdit start;
        E edges;
        QPointF translation;
        QSizeF size;
        QRectF expected;
    };
    const std::vector<Case> cases = {
        {"the body stops at the photo's edge", inner, E::move, QPointF(800, -40), size,
         QRectF(0.5, 0.15, 0.5, 0.5)},
        {"the top-left handle past the bottom-right corner", whole, E{E::left, E::top},
         QPointF(2000, 2000), size, QRectF(0.98, 0.98, 0.02, 0.02)},
        {"the right edge alone", inner, E::right, QPointF(80, 0), size,
         QRectF(0.25, 0.25, 0.6, 0.5)},
        {"a top drag under a square keeps the bottom and centres the width", ratio, E::top,
         QPointF(0, 40), QSizeF(400, 400), QRectF(0.3, 0.35, 0.4, 0.4)},
        {"a photo under a point divides by 1", inner, E::move, QPointF(0.1, 0.1), QSizeF(0.5, 0.5),
         QRectF(0.35, 0.35, 0.5, 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CropEdit dragged = m::draggedCrop(c.start, c.edges, c.translation, c.size,
                                                c.size.width() / c.size.height());
        EXPECT_NEAR(dragged.rect.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(dragged.rect.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(dragged.rect.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(dragged.rect.height(), c.expected.height(), 1e-9);
        EXPECT_EQ(dragged.angle, c.start.angle);
    }
}

// Length is measured in points, after each axis is scaled by its own side, and the limit is
// inclusive: 0.06 of 400 is 24 and passes.
TEST(CropGestureMath, GuidePointsAreClampedNormalisedAndKeptFromTwentyFourPoints) {
    const QSizeF size(400, 200);
    EXPECT_EQ(m::clamped(QPointF(-5, 250), size), QPointF(0, 200));
    EXPECT_EQ(m::clamped(QPointF(410, -1), size), QPointF(400, 0));
    EXPECT_EQ(m::normalised(QPointF(100, 50), size), QPointF(0.25, 0.25));
    EXPECT_EQ(m::normalised(QPointF(0.5, 0.25), QSizeF(0, 0)), QPointF(0.5, 0.25))
        << "a side under 1 counts as 1";
    EXPECT_TRUE(m::guideLongEnough(QPointF(0, 0), QPointF(0.06, 0), size)) << "24 points exactly";
    EXPECT_FALSE(m::guideLongEnough(QPointF(0, 0), QPointF(0.05, 0.05), size))
        << "hypot(20, 10) < 24";
}

}  // namespace
}  // namespace palomir::develop
