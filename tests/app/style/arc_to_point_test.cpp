/*
 * Checks the rounding of a corner: a line from the current point to a touching point, then an arc
 * of the given radius that ends on the line from the corner to the second point. The tests build a
 * path, split it into segments and take the first as the straight part and the rest as the arc.
 * They compare end points almost exactly and points on the curve more loosely, because Bézier
 * curves only approximate a circle. Corners that have no such arc must give a path without curves.
 */
#include "palomir/style/detail/arc_to_point.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "path_segments.hpp"

namespace palomir::style::detail {
namespace {

using testing::distance;
using testing::PathSegment;
using testing::samplesOf;
using testing::segmentsOf;

// The path needs a current point before the corner is added, since that point is where the first
// line comes from.
QPainterPath rounded(QPointF current, QPointF tangent1, QPointF tangent2, qreal radius) {
    QPainterPath path;
    path.moveTo(current);
    addArcToPoint(path, tangent1, tangent2, radius);
    return path;
}

// This narrow tolerance allows for rounding only, so it suits end points and not samples taken
// along the arc.
void expectNear(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

TEST(ArcToPoint, RoundsARightAngleWithAQuarterCircle) {
    const std::vector<PathSegment> segments = segmentsOf(rounded({0, 0}, {10, 0}, {10, 10}, 2));
    ASSERT_GE(segments.size(), 2u);
    EXPECT_FALSE(segments[0].curve);
    expectNear(segments[0].p3, {8, 0});
    const std::vector<PathSegment> arc(segments.begin() + 1, segments.end());
    for (const PathSegment& piece : arc) {
        EXPECT_TRUE(piece.curve);
    }
    // At a right angle the touching points lie one radius from the corner, at (8, 0) and (10, 2),
    // which puts the centre at (8, 2).
    expectNear(arc.back().p3, {10, 2});
    const std::vector<QPointF> samples = samplesOf(arc, 32);
    for (const QPointF& sample : samples) {
        EXPECT_NEAR(distance(sample, {8, 2}), 2, 2e-3);
    }
    // The quarter turn towards the corner, not the three quarters away from it.
    const QPointF middle = samples[samples.size() / 2];
    // The centre is sqrt(8), about 2.83, from the corner, so the near arc's middle is about 0.83
    // away; the far arc's would be about 4.83.
    EXPECT_NEAR(distance(middle, {10, 0}), std::sqrt(8.0) - 2, 2e-3);
}

TEST(ArcToPoint, TurnsEitherWayAndKeepsToTheSecondLine) {
    struct Case {
        QPointF current;
        QPointF tangent1;
        QPointF tangent2;
        qreal radius;
    };
    // The distance from corner to touching point is the radius divided by the tangent of half the
    // angle. The first case gives 3 / 2.414, about 1.24. The second has an angle of only 5.7
    // degrees and gives about 10.02, slightly more than the 10 between the corner and the current
    // point.
    const std::vector<Case> cases = {
        {{0, 0}, {10, 0}, {20, -10}, 3},  // a gentle left turn
        {{0, 0}, {10, 0}, {0, 1}, 0.5},   // a sharp right turn back
        {{5, 5}, {-5, 5}, {-5, -20}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const std::vector<PathSegment> segments =
            segmentsOf(rounded(c.current, c.tangent1, c.tangent2, c.radius));
        ASSERT_GE(segments.size(), 2u);
        const QPointF start = segments.front().p3;
        const QPointF end = segments.back().p3;
        // Both touching points lie equally far from the corner, each on its line.
        EXPECT_NEAR(distance(start, c.tangent1), distance(end, c.tangent1), 1e-9);
        const QPointF first = c.current - c.tangent1;
        const QPointF second = c.tangent2 - c.tangent1;
        const QPointF toStart = start - c.tangent1;
        const QPointF toEnd = end - c.tangent1;
        // A cross product of zero puts the point on the line. For the first line nothing is asked
        // about the side, as the touching point may lie behind the current point.
        EXPECT_NEAR(first.x() * toStart.y() - first.y() * toStart.x(), 0, 1e-9);
        EXPECT_NEAR(second.x() * toEnd.y() - second.y() * toEnd.x(), 0, 1e-9);
        // On the second line the point must also lie on the side of the corner where tangent2 is.
        EXPECT_GT(QPointF::dotProduct(second, toEnd), 0);
        const std::vector<PathSegment> arc(segments.begin() + 1, segments.end());
        // Three points fix a circle, so its radius can be checked without knowing the centre.
        const testing::Circle circle = testing::circleThrough(start, arc.front().at(0.5), end);
        EXPECT_NEAR(circle.radius, c.radius, 1e-4 * c.radius);
    }
}

TEST(ArcToPoint, ATouchingPointBeyondTheCurrentPointIsNotHeldBack) {
    // From 1 before the corner, a radius of 2 touches the first line 2 before
    // it: the line runs backwards.
    const std::vector<PathSegment> segments = segmentsOf(rounded({9, 0}, {10, 0}, {10, 10}, 2));
    ASSERT_GE(segments.size(), 2u);
    expectNear(segments[0].p0, {9, 0});
    // Holding the start at the current point would shrink the radius to 1 and end the arc at (10,
    // 1).
    expectNear(segments[0].p3, {8, 0});
    expectNear(segments.back().p3, {10, 2});
}

TEST(ArcToPoint, DegenerateCornersGetAStraightLine) {
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    struct Case {
        const char* name;
        QPointF current;
        QPointF tangent1;
        QPointF tangent2;
        qreal radius;
    };
    const std::vector<Case> cases = {
        {"current point on the corner", {10, 0}, {10, 0}, {10, 10}, 2},
        {"straight on", {0, 0}, {10, 0}, {20, 0}, 2},
        {"straight back", {0, 0}, {10, 0}, {5, 0}, 2},
        {"second point on the corner", {0, 0}, {10, 0}, {10, 0}, 2},
        {"zero radius", {0, 0}, {10, 0}, {10, 10}, 0},
        {"negative radius", {0, 0}, {10, 0}, {10, 10}, -1},
        {"NaN radius", {0, 0}, {10, 0}, {10, 10}, nan},
        {"NaN corner", {0, 0}, {nan, 0}, {10, 10}, 1},
        {"all on one point", {3, 4}, {3, 4}, {3, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPainterPath path = rounded(c.current, c.tangent1, c.tangent2, c.radius);
        // A path may also have no segments here; the rule is only that none of them is a curve.
        for (const PathSegment& segment : segmentsOf(path)) {
            EXPECT_FALSE(segment.curve);
        }
        // QPainterPath itself refuses a point with a NaN coordinate.
        if (!std::isnan(c.tangent1.x())) {
            expectNear(path.currentPosition(), c.tangent1);
        }
    }
}

}  // namespace
}  // namespace palomir::style::detail
