/*
 * Checks the plain data side of a retouch spot, without a graph. A spot is written in fractions of
 * the picture; retouch_data accepts or refuses it, spot_shape turns it into pixels, and
 * spot_weight, boundary_points and pixel_box work on the pixel geometry that follows. The expected
 * values are mostly small enough to work out by hand from the picture's size. The final test fixes
 * the sequence in which a spot's fields enter a hash, which must stay the same for equal spots to
 * keep equal hashes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "palomir/operators/retouch.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using pipeline::ImageSize;
using pipeline::PixelRegion;

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

// Builds the spot without checking it, so a test can hand over settings that retouch_data would
// refuse. The defaults give a hard edge at full opacity.
RetouchData ellipse_spot(RetouchMethod method, RetouchEllipse ellipse, RetouchOffset offset,
                         double feather = 0.0, double opacity = 1.0) {
    return {method, ellipse, offset, feather, opacity};
}

RetouchData brush_spot(RetouchMethod method, std::vector<RetouchStroke> strokes,
                       RetouchOffset offset, double feather = 0.0, double opacity = 1.0) {
    return {method, RetouchBrush{std::move(strokes)}, offset, feather, opacity};
}

// An ellipse within its ranges, for the cases that must get past the shape and fail on a later
// setting.
const RetouchEllipse k_ellipse{0.5, 0.5, 0.1, 0.05, 0.0};

// The shape is examined first, then the offset, then the feather together with the opacity, and
// the first failure decides the error. Within a brush the strokes are taken in turn: radius and
// point count, then that stroke's points, then the next stroke. So a bad point in the first stroke
// is reported before the bad radius of the second.
TEST(RetouchData, RefusesInTheOrderOfItsChecks) {
    constexpr const char* k_strokes =
        "a stroke's radius is outside its range, or the stroke has no points";
    constexpr const char* k_points = "a point or its pressure is outside its range";
    constexpr const char* k_ellipse_reason =
        "the ellipse's centre, radii, or rotation are outside their ranges";
    constexpr const char* k_offset = "the offset is not finite, larger than the grid, or zero";
    constexpr const char* k_feather = "the feather or the opacity is not from 0 to 1";
    const RetouchStroke good{0.05, {{0.5, 0.5, 1.0}}};
    // Bad values sit just past a limit where there is one: 0.2500001 for a radius of at most 0.25,
    // 1.01 for a pressure of at most 1. A radius of 0.0 or -0.0 is refused because it has to be
    // positive, and an offset of {0.0, -0.0} counts as zero. NaN satisfies no comparison, so the
    // checks have to be ones that it fails.
    const struct {
        RetouchData data;
        const char* argument;
        const char* reason;
    } cases[] = {
        // Every later setting is wrong too, so the order shows.
        {brush_spot(RetouchMethod::remove, {}, {1, 1}, 2.0), "shape", "the brush has no strokes"},
        {brush_spot(RetouchMethod::heal, {good, {0.2500001, {{0.5, 0.5, 1.0}}}}, {0, 0}), "shape",
         k_strokes},
        {brush_spot(RetouchMethod::heal, {{0.0, {{0.5, 0.5, 1.0}}}}, {0.1, 0}), "shape", k_strokes},
        {brush_spot(RetouchMethod::heal, {{k_nan, {{0.5, 0.5, 1.0}}}}, {0.1, 0}), "shape",
         k_strokes},
        // A stroke's point count is examined before its points.
        {brush_spot(RetouchMethod::heal, {{0.05, {}}, {0.05, {{9.0, 0.5, 1.0}}}}, {0.1, 0}),
         "shape", k_strokes},
        {brush_spot(RetouchMethod::heal, {{0.05, {{9.0, 0.5, 1.0}}}, {0.3, {}}}, {0.1, 0}), "shape",
         k_points},
        {brush_spot(RetouchMethod::heal, {{0.05, {{0.5, -4.01, 1.0}}}}, {0.1, 0}), "shape",
         k_points},
        {brush_spot(RetouchMethod::heal, {{0.05, {{0.5, 0.5, 1.01}}}}, {0.1, 0}), "shape",
         k_points},
        {brush_spot(RetouchMethod::heal, {{0.05, {{0.5, 0.5, -0.01}}}}, {0.1, 0}), "shape",
         k_points},
        {brush_spot(RetouchMethod::heal, {{0.05, {{k_infinity, 0.5, 1.0}}}}, {0.1, 0}), "shape",
         k_points},
        {ellipse_spot(RetouchMethod::heal, {5.01, 0.5, 0.1, 0.1, 0.0}, {0, 0}), "shape",
         k_ellipse_reason},
        {ellipse_spot(RetouchMethod::heal, {0.5, 0.5, 0.26, 0.1, 0.0}, {0.1, 0}), "shape",
         k_ellipse_reason},
        {ellipse_spot(RetouchMethod::heal, {0.5, 0.5, 0.1, -0.0, 0.0}, {0.1, 0}), "shape",
         k_ellipse_reason},
        {ellipse_spot(RetouchMethod::heal, {0.5, 0.5, 0.1, 0.1, 360.5}, {0.1, 0}), "shape",
         k_ellipse_reason},
        {ellipse_spot(RetouchMethod::heal, {0.5, 0.5, 0.1, 0.1, k_nan}, {0.1, 0}), "shape",
         k_ellipse_reason},
        {ellipse_spot(RetouchMethod::remove, k_ellipse, {0.0, 0.001}, 2.0), "offset",
         "a removal has no source, so its offset is zero"},
        {ellipse_spot(RetouchMethod::heal, k_ellipse, {0.0, -0.0}, 2.0), "offset", k_offset},
        {ellipse_spot(RetouchMethod::clone, k_ellipse, {1.01, 0.0}), "offset", k_offset},
        {ellipse_spot(RetouchMethod::clone, k_ellipse, {0.1, k_nan}), "offset", k_offset},
        {ellipse_spot(RetouchMethod::clone, k_ellipse, {0.1, 0.0}, 1.5), "feather", k_feather},
        {ellipse_spot(RetouchMethod::clone, k_ellipse, {0.1, 0.0}, 0.5, -0.1), "feather",
         k_feather},
        {ellipse_spot(RetouchMethod::clone, k_ellipse, {0.1, 0.0}, 0.5, k_nan), "feather",
         k_feather},
    };
    for (const auto& c : cases) {
        const Result<RetouchData> checked = retouch_data(c.data);
        ASSERT_FALSE(checked.ok()) << c.reason;
        // Compares the whole error, so a right reason under the wrong argument fails too. A bad
        // opacity is reported under "feather", as both share one check.
        EXPECT_EQ(checked.error(),
                  invalid_argument(c.argument, c.reason, "the retouch spot cannot be applied"));
    }
}

// The limits themselves are allowed: 0.25 for radii, -4 and 5 for coordinates, a full turn either
// way, and -1 and 1 for offsets. A radius or an offset of 1e-9 passes because it need only differ
// from zero in the right direction. Negative zero passes wherever zero does, including a removal's
// offset.
TEST(RetouchData, AcceptsTheEdgesOfItsRanges) {
    const RetouchData cases[] = {
        brush_spot(RetouchMethod::heal, {{0.25, {{-4.0, 5.0, 0.0}, {5.0, -4.0, 1.0}}}},
                   {-1.0, 1.0}),
        brush_spot(RetouchMethod::remove, {{0.25, {{0.5, 0.5, -0.0}}}}, {-0.0, 0.0}, -0.0, 0.0),
        ellipse_spot(RetouchMethod::clone, {-4.0, 5.0, 0.25, 0.25, -360.0}, {0.0, -1.0}, 1.0, 1.0),
        ellipse_spot(RetouchMethod::clone, {0.5, 0.5, 1e-9, 0.25, 360.0}, {1e-9, 0.0}),
    };
    for (const RetouchData& data : cases) {
        const Result<RetouchData> checked = retouch_data(data);
        EXPECT_TRUE(checked.ok()) << describe_error(checked.error());
    }
}

TEST(SpotShape, EvaluatesAnEllipseInPixels) {
    // 200 x 100: L = 200, so the radii are 20 and 10 pixels; turned a quarter.
    const RetouchData data =
        ellipse_spot(RetouchMethod::heal, {0.25, 0.5, 0.1, 0.05, 90.0}, {0.1, 0.0}, 0.25);
    const SpotShape shape = spot_shape(data, {200, 100});
    const kernels::shared::SpotShapeHeader& h = shape.header;
    EXPECT_EQ(h.kind, kernels::shared::k_spot_ellipse);
    EXPECT_EQ(h.centre_x, 50.0f);
    EXPECT_EQ(h.centre_y, 50.0f);
    // The cosine of a quarter turn in floating point is a tiny number and not exactly zero, hence
    // the tolerance here and none for the sine.
    EXPECT_NEAR(h.cos, 0.0f, 1e-7f);
    EXPECT_EQ(h.sin, 1.0f);
    EXPECT_EQ(h.inverse_rx, 1.0f / 20.0f);
    EXPECT_EQ(h.inverse_ry, 1.0f / 10.0f);
    // Hardness is 1 - feather, here 1 - 0.25: the share of the radius that keeps full weight.
    EXPECT_EQ(h.hardness, 0.75f);
    EXPECT_EQ(h.stroke_count, 0u);
    // Turned by 90 degrees the ellipse spans 10 across and 20 down, plus 1.
    EXPECT_FLOAT_EQ(h.x0, 39.0f);
    EXPECT_FLOAT_EQ(h.x1, 61.0f);
    EXPECT_FLOAT_EQ(h.y0, 29.0f);
    EXPECT_FLOAT_EQ(h.y1, 71.0f);
    EXPECT_TRUE(shape.strokes.empty());
    EXPECT_TRUE(shape.points.empty());
    // Along the turned long axis (down) the edge lies 20 pixels out.
    EXPECT_EQ(spot_weight(shape, 50.0, 64.0), 1.0f);
    // The point tested before this one lies 14 pixels along the 20-pixel axis, 0.7 of the radius
    // and so within the hardness of 0.75. This one, at 20.5 / 20, and the next, at 10.5 / 10, are
    // past the edge yet inside the bounds, so the bounds alone do not decide the weight.
    EXPECT_EQ(spot_weight(shape, 50.0, 70.5), 0.0f);
    EXPECT_EQ(spot_weight(shape, 60.5, 50.0), 0.0f);
}

// The points of all strokes share one list, and each stroke names its part by a first index and a
// count. Coordinates scale by their own axis, radii by the longer side.
TEST(SpotShape, ListsABrushsStrokesAndPoints) {
    // 100 x 50, L = 100.
    const RetouchData data = brush_spot(
        RetouchMethod::clone,
        {{0.1, {{0.1, 0.2, 1.0}, {0.3, 0.2, 0.5}}}, {0.05, {{0.9, 0.8, 0.4}}}}, {0.1, 0.0}, 0.5);
    const SpotShape shape = spot_shape(data, {100, 50});
    const kernels::shared::SpotShapeHeader& h = shape.header;
    EXPECT_EQ(h.kind, kernels::shared::k_spot_brush);
    // A brush has no centre ellipse to turn, so the header holds a rotation by nothing and inverse
    // radii of zero.
    EXPECT_EQ(h.cos, 1.0f);
    EXPECT_EQ(h.sin, 0.0f);
    EXPECT_EQ(h.inverse_rx, 0.0f);
    EXPECT_EQ(h.stroke_count, 2u);
    ASSERT_EQ(shape.points.size(), 3u);
    EXPECT_FLOAT_EQ(shape.points[0].x, 10.0f);
    EXPECT_FLOAT_EQ(shape.points[0].y, 10.0f);
    EXPECT_FLOAT_EQ(shape.points[0].radius, 10.0f);
    // Pressure scales the radius of its point: 0.1 * 100 * 0.5 = 5 pixels.
    EXPECT_FLOAT_EQ(shape.points[1].radius, 5.0f);
    EXPECT_FLOAT_EQ(shape.points[2].x, 90.0f);
    EXPECT_FLOAT_EQ(shape.points[2].y, 40.0f);
    EXPECT_FLOAT_EQ(shape.points[2].radius, 2.0f);
    ASSERT_EQ(shape.strokes.size(), 2u);
    const kernels::shared::SpotStroke& first = shape.strokes[0];
    EXPECT_EQ(first.first, 0u);
    EXPECT_EQ(first.count, 2u);
    EXPECT_EQ(first.subtract, 0u);
    EXPECT_EQ(first.strength, 1.0f);
    EXPECT_EQ(first.hardness, 0.5f);
    // The bounds enclose every point's circle plus one pixel. On the left the first point decides,
    // 10 - 10 - 1 = -1; on the right the smaller second circle reaches further, 30 + 5 + 1 = 36
    // against 21. They are not cut to the picture at this stage.
    EXPECT_FLOAT_EQ(first.x0, -1.0f);
    EXPECT_FLOAT_EQ(first.y0, -1.0f);
    EXPECT_FLOAT_EQ(first.x1, 36.0f);
    EXPECT_FLOAT_EQ(first.y1, 21.0f);
    EXPECT_EQ(shape.strokes[1].first, 2u);
    EXPECT_EQ(shape.strokes[1].count, 1u);
    // The header's bounds unite those of the strokes: the first gives the low corner, the second
    // the high one, 90 + 2 + 1 = 93 and 40 + 2 + 1 = 43.
    EXPECT_FLOAT_EQ(h.x0, -1.0f);
    EXPECT_FLOAT_EQ(h.y0, -1.0f);
    EXPECT_FLOAT_EQ(h.x1, 93.0f);
    EXPECT_FLOAT_EQ(h.y1, 43.0f);

    // Without strokes (never checked data) the bounds hold nothing.
    const SpotShape none = spot_shape(brush_spot(RetouchMethod::clone, {}, {0.1, 0.0}), {100, 50});
    EXPECT_EQ(pixel_box({100, 50}, none.header.x0, none.header.y0, none.header.x1, none.header.y1),
              PixelRegion{});
}

// The weight depends on the distance as a share of the radius. The edge itself is already outside:
// 19.9 pixels of 20 weigh 1 without feather, and 20.0 weigh 0.
TEST(SpotWeight, IsHardWithoutFeatherAndFallsSmoothlyWithIt) {
    // An ellipse of radius 20 pixels around (50, 50) in a 200 x 100 picture.
    const RetouchEllipse circle{0.25, 0.5, 0.1, 0.1, 0.0};
    const SpotShape hard =
        spot_shape(ellipse_spot(RetouchMethod::clone, circle, {0.1, 0}, 0.0), {200, 100});
    for (const double d : {0.0, 5.0, 19.9}) EXPECT_EQ(spot_weight(hard, 50.0 + d, 50.0), 1.0f) << d;
    for (const double d : {20.0, 20.5, 100.0})
        EXPECT_EQ(spot_weight(hard, 50.0 + d, 50.0), 0.0f) << d;

    const SpotShape soft =
        spot_shape(ellipse_spot(RetouchMethod::clone, circle, {0.1, 0}, 1.0), {200, 100});
    EXPECT_EQ(spot_weight(soft, 50.0, 50.0), 1.0f);
    EXPECT_FLOAT_EQ(spot_weight(soft, 60.0, 50.0), 0.5f);  // s = 1/2: 1 - 1/4 * 2
    // Five pixels of 20 give s = 1/4, and the curve 1 - s * s * (3 - 2 * s) gives 1 - 0.0625 * 2.5
    // = 0.84375.
    EXPECT_FLOAT_EQ(spot_weight(soft, 50.0, 45.0), 1.0f - 0.0625f * 2.5f);
    float previous = 1.0f;
    // The comparison is strict, so a flat stretch or a step back up anywhere along the radius
    // fails, and the last step has to land on exactly zero at the edge.
    for (double d = 1.0; d <= 20.0; d += 1.0) {
        const float w = spot_weight(soft, 50.0, 50.0 + d);
        EXPECT_LT(w, previous) << d;
        previous = w;
    }
    EXPECT_EQ(previous, 0.0f);

    // A brush stroke from (20, 50) to (80, 50) of radius 10 pixels: full on
    // its axis, half-way soft at half its radius with feather 1.
    const RetouchStroke stroke{0.05, {{0.1, 0.5, 1.0}, {0.4, 0.5, 1.0}}};
    const SpotShape brush =
        spot_shape(brush_spot(RetouchMethod::clone, {stroke}, {0.1, 0}, 1.0), {200, 100});
    EXPECT_EQ(spot_weight(brush, 50.0, 50.0), 1.0f);
    EXPECT_FLOAT_EQ(spot_weight(brush, 50.0, 55.0), 0.5f);
    EXPECT_FLOAT_EQ(spot_weight(brush, 15.0, 50.0), 0.5f);  // around the first point
    // The point is 10 pixels off the axis, the stroke's full radius, so the edge of a stroke is
    // outside just as that of an ellipse is.
    EXPECT_EQ(spot_weight(brush, 50.0, 60.0), 0.0f);
    // Two overlapping strokes unite: 1 - (1 - a)(1 - b).
    const RetouchStroke across{0.05, {{0.25, 0.45, 1.0}}};
    const SpotShape both =
        spot_shape(brush_spot(RetouchMethod::clone, {stroke, across}, {0.1, 0}, 1.0), {200, 100});
    // At this point the long stroke already weighs 1, so the union is 1 whatever the second stroke
    // adds.
    EXPECT_FLOAT_EQ(spot_weight(both, 50.0, 50.0), 1.0f);
    const float a = spot_weight(brush, 50.0, 53.0);
    const float b = spot_weight(
        spot_shape(brush_spot(RetouchMethod::clone, {across}, {0.1, 0}, 1.0), {200, 100}), 50.0,
        53.0);
    // At (50, 53) the long stroke is 3 pixels of 10 away and weighs 0.784; the dab around (50, 45)
    // is 8 of 10 away and weighs 0.104. Together they give 0.888 - 0.0815 = 0.806, more than
    // either and never above 1.
    EXPECT_FLOAT_EQ(spot_weight(both, 50.0, 53.0), a + b - a * b);
}

TEST(BoundaryPoints, RingAnEllipseOneAndAHalfPixelsOut) {
    // Radii 20 and 10 pixels, turned by 30 degrees, around (50, 50).
    const RetouchData data =
        ellipse_spot(RetouchMethod::heal, {0.25, 0.5, 0.1, 0.05, 30.0}, {0.1, 0.0});
    const std::vector<BoundaryPoint> points = boundary_points(data, {200, 100});
    const double rx = 21.5;
    const double ry = 11.5;
    // Half the approximate circumference, so the points lie about two pixels apart: pi *
    // sqrt((21.5 * 21.5 + 11.5 * 11.5) / 2) is 54.2, which rounds up to 55.
    ASSERT_EQ(points.size(), static_cast<std::size_t>(
                                 std::ceil(std::numbers::pi * std::sqrt((rx * rx + ry * ry) / 2))));
    const double c = std::cos(std::numbers::pi / 6);
    const double s = std::sin(std::numbers::pi / 6);
    for (const BoundaryPoint& p : points) {
        const double dx = p.x - 50.0;
        const double dy = p.y - 50.0;
        // Turns the point back by 30 degrees and divides by the widened radii, so a point on the
        // ring lands on the unit circle.
        const double u = (dx * c + dy * s) / rx;
        const double v = (dy * c - dx * s) / ry;
        EXPECT_NEAR(u * u + v * v, 1.0, 1e-5);
    }
    // The ring starts at the end of the turned first axis. Reordering the points would move which
    // measure belongs to which index.
    EXPECT_NEAR(points[0].x, 50.0 + c * rx, 1e-4);
    EXPECT_NEAR(points[0].y, 50.0 + s * rx, 1e-4);

    const RetouchData tiny =
        ellipse_spot(RetouchMethod::heal, {0.5, 0.5, 1e-6, 1e-6, 0.0}, {0.1, 0.0});
    // The ring of radius 1.5 would need just 5 points by the formula; 16 is the lower limit.
    EXPECT_EQ(boundary_points(tiny, {100, 100}).size(), 16u);
    const RetouchData huge =
        ellipse_spot(RetouchMethod::heal, {0.5, 0.5, 0.25, 0.25, 0.0}, {0.1, 0.0});
    // Radii of 1501.5 pixels would call for more than 4700 points, so the upper limit of 1024
    // applies.
    EXPECT_EQ(boundary_points(huge, {6000, 4000}).size(), 1024u);
}

TEST(BoundaryPoints, KeepTheBrushCandidatesOutsideTheSpot) {
    // One point of radius 10 in a 100 x 100 picture: a circle of 11.5
    // pixels, ceil(11.5 pi) = 37 candidates, all outside.
    const RetouchData dot = brush_spot(RetouchMethod::heal, {{0.1, {{0.5, 0.5, 1.0}}}}, {0.2, 0.0});
    const std::vector<BoundaryPoint> ring = boundary_points(dot, {100, 100});
    ASSERT_EQ(ring.size(), 37u);
    EXPECT_NEAR(ring[0].x, 61.5f, 1e-4f);
    EXPECT_NEAR(ring[0].y, 50.0f, 1e-4f);

    // A second stroke over the right half of that circle hides the
    // candidates there; its own candidates inside the first stroke go too.
    const RetouchData pair = brush_spot(
        RetouchMethod::heal, {{0.1, {{0.5, 0.5, 1.0}}}, {0.1, {{0.6, 0.5, 1.0}}}}, {0.2, 0.0});
    const SpotShape shape = spot_shape(pair, {100, 100});
    const std::vector<BoundaryPoint> points = boundary_points(pair, {100, 100});
    // Some candidates of either circle must be dropped, or there would be 74, yet the union's
    // outline is longer than one circle, so more than 37 remain.
    EXPECT_LT(points.size(), 2 * 37u);
    EXPECT_GT(points.size(), 37u);
    // A candidate is tested against the whole spot and not just its own stroke; a point left
    // inside would measure pixels that the heal is about to replace.
    for (const BoundaryPoint& p : points) EXPECT_EQ(spot_weight(shape, p.x, p.y), 0.0f);

    // A long stroke yields more candidates than a heal keeps: 1024 of them,
    // evenly picked.
    std::vector<BrushPoint> line;
    // Points from x = 50 to 950 pixels with a radius of 200. The outline is about 3070 pixels
    // long, which at two pixels a point would take over 1500 points.
    for (int k = 0; k <= 80; ++k) line.push_back({0.05 + 0.01125 * k, 0.5, 1.0});
    const RetouchData long_stroke = brush_spot(RetouchMethod::heal, {{0.2, line}}, {0.0, 0.3});
    EXPECT_EQ(boundary_points(long_stroke, {1000, 1000}).size(), 1024u);
}

TEST(PixelBox, FloorsCeilsAndCutsToThePicture) {
    // Regions are x, y, width, height, with the far edges exclusive. In the first case 1.5 floors
    // to 1 and 4.2 rises to 5, a width of 4. A box that starts at 10 in a picture 10 wide holds
    // nothing, and an empty result is the all-zero region, whatever the other axis says. A NaN low
    // edge is taken as 0, and -1e30 must be cut before it becomes an integer, where it would not
    // fit.
    const struct {
        double x0, y0, x1, y1;
        PixelRegion expected;
    } cases[] = {
        {1.5, 2.5, 4.2, 6.0, {1, 2, 4, 4}},
        {-3.0, -1e30, 7.1, 2.0, {0, 0, 8, 2}},
        {9.5, 0.0, 30.0, 30.0, {9, 0, 1, 10}},
        {10.0, 0.0, 30.0, 30.0, {}},
        {3.0, 3.0, 3.0, 8.0, {}},
        {k_nan, 0.0, 5.0, 5.0, {0, 0, 5, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pixel_box({10, 10}, c.x0, c.y0, c.x1, c.y1), c.expected) << c.x0 << " " << c.x1;
    }
}

TEST(HashRetouchData, AddsEveryFieldInItsOrder) {
    const RetouchData brush = brush_spot(
        RetouchMethod::clone, {{0.1, {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}}}}, {0.25, -0.5}, 0.3, 0.7);
    Hasher expected;
    // The method's number, the shape's index (1 for a brush) and the stroke count come first. The
    // point count follows each radius, so the same numbers split differently over strokes give a
    // different sequence.
    expected.add_uint64(1).add_uint64(1).add_uint64(1);
    expected.add_double(0.1).add_uint64(2);
    expected.add_double(0.1).add_double(0.2).add_double(0.3);
    expected.add_double(0.4).add_double(0.5).add_double(0.6);
    expected.add_double(0.25).add_double(-0.5).add_double(0.3).add_double(0.7);
    Hasher actual;
    hash_retouch_data(actual, brush);
    EXPECT_EQ(actual.finish(), expected.finish());

    const RetouchData ellipse =
        ellipse_spot(RetouchMethod::remove, {0.1, 0.2, 0.03, 0.04, 5.0}, {0.0, 0.0}, 0.5, 1.0);
    Hasher expected_ellipse;
    // An ellipse has shape index 0 and a fixed number of fields, so no count is added before its
    // centre, radii and rotation.
    expected_ellipse.add_uint64(2).add_uint64(0);
    expected_ellipse.add_double(0.1).add_double(0.2).add_double(0.03).add_double(0.04).add_double(
        5.0);
    expected_ellipse.add_double(0.0).add_double(0.0).add_double(0.5).add_double(1.0);
    Hasher actual_ellipse;
    hash_retouch_data(actual_ellipse, ellipse);
    EXPECT_EQ(actual_ellipse.finish(), expected_ellipse.finish());
}

}  // namespace
}  // namespace palomir::operators
