/*
 * Checks the 3×3 matrix that turns a photo's geometry adjustments into a plane transform, and the
 * solver that recovers such a matrix from four point pairs. Most cases push points through the
 * matrix with a perspective divide and compare where they land; others compare elements directly.
 * Coordinates have their origin at the photo's centre with y growing downwards, so a 400 × 300
 * photo has its top-left corner at (-200, -150). Single adjustments are pinned first, and the
 * combined test then relies on them to fix the order of composition.
 */
#include "palomir/engine/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "death_pattern.hpp"

namespace palomir::engine::detail {
namespace {

// The matrix applied to (x, y, 1), divided through by the third coordinate.
PlanePoint transformed(const color::Matrix3& m, PlanePoint p) {
    const color::Vector3 v = m * color::Vector3{{p[0], p[1], 1.0}};
    return {v[0] / v[2], v[1] / v[2]};
}

// `what` names the case in the failure message, since the line reported lies in this helper and is
// the same for every caller.
void expect_near(PlanePoint actual, PlanePoint expected, const char* what) {
    EXPECT_NEAR(actual[0], expected[0], 1e-9) << what;
    EXPECT_NEAR(actual[1], expected[1], 1e-9) << what;
}

TEST(GeometryTransform, NoAdjustmentIsTheIdentity) {
    const color::Matrix3 m = geometry_transform({}, {400, 300});
    const color::Matrix3 identity = color::Matrix3::identity();
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(m.elements[i], identity.elements[i], 1e-12) << i;
    }
}

TEST(GeometryTransform, SendsPointsAsEachAdjustmentAlone) {
    struct Case {
        const char* name;
        Geometry geometry;
        PlanePoint from;
        PlanePoint to;
    };
    // A quarter turn sends (x, y) to (-y, x), and 5 turns act as 5 mod 4 = 1. Aspect scales x by s
    // = 2^(aspect / 200) and y by 1 / s: 200 gives s = 2, so (3, 4) becomes (6, 2), and -200 gives
    // s = 0.5, so (1.5, 8). The product of the two scales stays 1, which keeps the area.
    const Case cases[] = {
        {"quarter turn", {.quarter_turns = 1}, {1.0, 0.0}, {0.0, 1.0}},
        {"half turn", {.quarter_turns = 2}, {3.0, 4.0}, {-3.0, -4.0}},
        {"three quarter turns", {.quarter_turns = 3}, {1.0, 0.0}, {0.0, -1.0}},
        {"only the lowest two bits turn", {.quarter_turns = 5}, {1.0, 0.0}, {0.0, 1.0}},
        {"mirror", {.mirror = true}, {3.0, 4.0}, {-3.0, 4.0}},
        // The mirror acts before the turn: (1, 0) → (-1, 0) → (0, -1).
        {"mirror then quarter turn", {.quarter_turns = 1, .mirror = true}, {1.0, 0.0}, {0.0, -1.0}},
        {"angle", {.angle = 90.0}, {1.0, 0.0}, {0.0, 1.0}},
        {"aspect", {.aspect = 200.0}, {3.0, 4.0}, {6.0, 2.0}},
        {"negative aspect", {.aspect = -200.0}, {3.0, 4.0}, {1.5, 8.0}},
    };
    for (const Case& c : cases) {
        expect_near(transformed(geometry_transform(c.geometry, {400, 300}), c.from), c.to, c.name);
    }
}

// At 100 the top edge is scaled by √2 and the bottom edge by 1 / √2, while the corners keep their
// y. The top thus ends up twice as wide as the bottom.
TEST(GeometryTransform, VerticalPerspectiveWidensTheTopAndNarrowsTheBottom) {
    const color::Matrix3 m = geometry_transform({.vertical = 100.0}, {400, 300});
    const double root2 = std::sqrt(2.0);
    expect_near(transformed(m, {-200.0, -150.0}), {-200.0 * root2, -150.0}, "top left");
    expect_near(transformed(m, {200.0, -150.0}), {200.0 * root2, -150.0}, "top right");
    expect_near(transformed(m, {-200.0, 150.0}), {-200.0 / root2, 150.0}, "bottom left");
    expect_near(transformed(m, {200.0, 150.0}), {200.0 / root2, 150.0}, "bottom right");
}

TEST(GeometryTransform, HorizontalPerspectiveStretchesTheRightAndShrinksTheLeft) {
    const color::Matrix3 m = geometry_transform({.horizontal = 100.0}, {400, 300});
    const double root2 = std::sqrt(2.0);
    expect_near(transformed(m, {-200.0, -150.0}), {-200.0, -150.0 / root2}, "top left");
    expect_near(transformed(m, {200.0, -150.0}), {200.0, -150.0 * root2}, "top right");
    expect_near(transformed(m, {-200.0, 150.0}), {-200.0, 150.0 / root2}, "bottom left");
    expect_near(transformed(m, {200.0, 150.0}), {200.0, 150.0 * root2}, "bottom right");
}

TEST(GeometryTransform, PerspectiveOfATurnedPhotoIsBuiltOnTheTurnedSize) {
    // A 400 × 300 photo stands 300 × 400 after one turn; its top-left corner
    // (-150, -200) then comes from (-200, 150) of the photo.
    const double root2 = std::sqrt(2.0);
    // One and three turns both leave the photo 300 × 400, but bring opposite corners to the top
    // left: three turns send (x, y) to (y, -x), so (200, -150) lands on (-150, -200). The
    // perspective then widens x by √2, as it does for an unturned photo.
    for (const std::uint32_t turns : {1U, 3U}) {
        const Geometry geometry{.quarter_turns = turns, .vertical = 100.0};
        const color::Matrix3 m = geometry_transform(geometry, {400, 300});
        const PlanePoint source =
            turns == 1 ? PlanePoint{-200.0, 150.0} : PlanePoint{200.0, -150.0};
        expect_near(transformed(m, source), {-150.0 * root2, -200.0},
                    turns == 1 ? "one turn" : "three");
    }
}

TEST(GeometryTransform, AppliesTheAdjustmentsInOrder) {
    // Mirror, turn, rotate, then the perspective and the aspect stretch.
    const Geometry geometry{.quarter_turns = 1,
                            .mirror = true,
                            .angle = 10.0,
                            .vertical = 30.0,
                            .horizontal = -20.0,
                            .aspect = 50.0};
    const color::Matrix3 flip = color::Matrix3::diagonal({{-1.0, 1.0, 1.0}});
    // The elements run row by row; these rows give (-y, x).
    const color::Matrix3 turn{{0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0}};
    const double a = 10.0 * std::acos(-1.0) / 180.0;
    const color::Matrix3 rotate{
        {std::cos(a), -std::sin(a), 0.0, std::sin(a), std::cos(a), 0.0, 0.0, 0.0, 1.0}};
    // The perspective alone, built on the size after the turn, 300 × 400. Building it on 400 × 300
    // would put the corners in the wrong places and give another matrix.
    const color::Matrix3 keystone =
        geometry_transform({.vertical = 30.0, .horizontal = -20.0}, {300, 400});
    const double s = std::exp2(50.0 / 200.0);
    const color::Matrix3 stretch = color::Matrix3::diagonal({{s, 1.0 / s, 1.0}});
    // The rightmost factor acts first on a point, so this reads backwards from the order of the
    // adjustments. Swapping factors changes the result: with the turn before the flip, (1, 0)
    // would end at (0, 1) instead of (0, -1).
    const color::Matrix3 expected = stretch * keystone * rotate * turn * flip;
    const color::Matrix3 actual = geometry_transform(geometry, {400, 300});
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(actual.elements[i], expected.elements[i], 1e-12) << i;
    }
}

TEST(HomographyFromCorners, RecoversAProjectiveMatrixFromFourPoints) {
    // A homography is fixed only up to scale. The last element is 1 here so that the result can be
    // compared element by element, which expects the solver to return that same scaling.
    const color::Matrix3 known{{1.2, 0.1, 5.0, -0.2, 0.9, -3.0, 0.001, -0.002, 1.0}};
    // No three of these points lie on a line, and the third coordinate stays near 1 at each of
    // them, for example 1 - 0.05 + 0.08 = 1.03 at the first, so the divide is well defined.
    const std::array<PlanePoint, 4> from{
        {{-50.0, -40.0}, {60.0, -30.0}, {-45.0, 35.0}, {55.0, 50.0}}};
    std::array<PlanePoint, 4> to{};
    for (std::size_t i = 0; i < 4; ++i) {
        to[i] = transformed(known, from[i]);
    }
    const std::optional<color::Matrix3> found = homography_from_corners(from, to);
    ASSERT_TRUE(found.has_value());
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(found->elements[i], known.elements[i], 1e-9) << i;
    }
}

// Four pairs determine a homography only when the points are in general position. Points on one
// line, or one point repeated, leave the equations singular, and the solver reports that as an
// empty optional.
TEST(HomographyFromCorners, SingularEquationsGiveNoMatrix) {
    const std::array<PlanePoint, 4> square{{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}};
    const std::array<PlanePoint, 4> collinear{{{0.0, 0.0}, {1.0, 0.0}, {2.0, 0.0}, {3.0, 0.0}}};
    const std::array<PlanePoint, 4> one_point{{{2.0, 2.0}, {2.0, 2.0}, {2.0, 2.0}, {2.0, 2.0}}};
    EXPECT_FALSE(homography_from_corners(collinear, square).has_value());
    EXPECT_FALSE(homography_from_corners(one_point, one_point).has_value());
}

// With a size of 0 × 0 the four corners fall on one point, the singular case above. The contract
// fails even with default adjustments, so the caller must pass a photo that has an area.
TEST(GeometryTransformDeathTest, AnEmptyPhotoHasNoPerspectiveHomography) {
    EXPECT_DEATH(
        (void)geometry_transform({}, {0, 0}),
        palomir::testing::contract_report(
            "keystone.has_value()",
            "the corners of an image and of a symmetric trapezoid determine a homography"));
}

}  // namespace
}  // namespace palomir::engine::detail
