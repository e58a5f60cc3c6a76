// New retouch spots (ids, radius clamps, where the source goes, removal spots)
// and the geometry the heal overlay draws and drags spots with.

#include "palomir/develop/retouch_spots.hpp"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "qt_printers.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

// NaN compares false with everything, so a clamp made of plain comparisons can hand it back
// unchanged. The RadiusNotANumber case expects the lower bound, 0.002, instead.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Spreads n points evenly from fromX to toX, both ends included: trace(5, 0.1, 0.9) gives x at
// 0.1, 0.3, 0.5, 0.7 and 0.9. The divisor is at least 1, so a single point lands on fromX instead
// of dividing by zero, and an n of 0 gives an empty list.
std::vector<QPointF> trace(int n, double fromX, double toX, double y = 0.5) {
    std::vector<QPointF> points;
    for (int i = 0; i < n; ++i)
        points.emplace_back(fromX + (toX - fromX) * i / std::max(n - 1, 1), y);
    return points;
}

TEST(RetouchSpotsTest, NewIDsAreAPrefixAndEightLowerCaseHexDigits) {
    const QRegularExpression form("^(stroke|spot)-[0-9a-f]{8}$");
    // A dropped leading zero or an upper-case letter would show in some ids and not in others, so
    // one draw could miss it. In random ids a first digit of zero comes up about once in sixteen.
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(form.match(QString::fromStdString(newSpotID())).hasMatch());
        EXPECT_TRUE(form.match(QString::fromStdString(newStrokeID())).hasMatch());
    }
    // The pattern above takes either prefix from either function, so these two lines pin which
    // function gives which. With position 0, rfind looks only at the start of the string.
    EXPECT_EQ(newSpotID().rfind("spot-", 0), 0u);
    EXPECT_EQ(newStrokeID().rfind("stroke-", 0), 0u);
    EXPECT_NE(newSpotID(), newSpotID());
}

struct NewSpotCase {
    const char* name;
    bool brush;
    std::vector<QPointF> points;  // one point for an ellipse
    double radius;
    v1::RetouchMode mode;
    double storedRadius;
    std::optional<QPointF> offset;  // absent: no source offset
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of NewSpotCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const NewSpotCase& c, std::ostream* out) { *out << c.name; }

class NewSpotTest : public ::testing::TestWithParam<NewSpotCase> {};

TEST_P(NewSpotTest, ClampsTheRadiusAndPutsTheSourceBesideTheSpot) {
    const NewSpotCase& c = GetParam();
    const v1::RetouchSpot spot = c.brush ? brushSpot("spot-1", c.points, c.radius, c.mode, 30)
                                         : ellipseSpot("spot-1", c.points[0], c.radius, c.mode, 30);
    EXPECT_EQ(spot.id(), "spot-1");
    EXPECT_TRUE(spot.enabled());
    EXPECT_EQ(spot.mode(), c.mode);
    EXPECT_EQ(spot.feather(), 30);
    EXPECT_EQ(spot.opacity(), 100);
    EXPECT_EQ(radius(spot), c.storedRadius);
    if (c.brush) {
        ASSERT_TRUE(spot.has_brush());
        ASSERT_EQ(spot.brush().strokes_size(), 1);
        const v1::RetouchStroke& stroke = spot.brush().strokes(0);
        ASSERT_EQ(stroke.points_size(), static_cast<int>(c.points.size()));
        for (int i = 0; i < stroke.points_size(); ++i) {
            EXPECT_EQ(QPointF(stroke.points(i).x(), stroke.points(i).y()), c.points[i]);
            EXPECT_EQ(stroke.points(i).pressure(), 1);
        }
    } else {
        ASSERT_TRUE(spot.has_ellipse());
        EXPECT_EQ(spot.ellipse().radius_y(), c.storedRadius);
        EXPECT_EQ(spot.ellipse().rotation(), 0);
        EXPECT_EQ(centre(spot), c.points[0]);
    }
    ASSERT_EQ(spot.has_source_offset(), c.offset.has_value());
    if (c.offset) {
        EXPECT_NEAR(spot.source_offset().x(), c.offset->x(), 1e-12);
        EXPECT_EQ(spot.source_offset().y(), 0);
    }
}

// The expected offset is three radii, plus the stroke's width for a brush, to the right where
// there is room and otherwise to the left. At centre 0.5 and radius 0.1 the source ends at 0.5 +
// 0.3 + 0.1 = 0.9 and stays right. LargeRadiusClamped would put its centre at 0.2 + 0.75 = 0.95,
// but the clamped radius takes the edge to 1.2, so left is expected. BrushOffsetCapped comes to
// 0.8 + 0.15 = 0.95 and is held at 0.9.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewSpotTest,
    ::testing::Values(NewSpotCase{"SourceToTheRight",
                                  false,
                                  {{0.5, 0.5}},
                                  0.1,
                                  v1::RETOUCH_MODE_HEAL,
                                  0.1,
                                  QPointF(0.3, 0)},
                      NewSpotCase{"SourceToTheLeft",
                                  false,
                                  {{0.8, 0.5}},
                                  0.1,
                                  v1::RETOUCH_MODE_CLONE,
                                  0.1,
                                  QPointF(-0.3, 0)},
                      NewSpotCase{"LargeRadiusClamped",
                                  false,
                                  {{0.2, 0.5}},
                                  0.3,
                                  v1::RETOUCH_MODE_HEAL,
                                  0.25,
                                  QPointF(-0.75, 0)},
                      NewSpotCase{"SmallRadiusClamped",
                                  false,
                                  {{0.2, 0.5}},
                                  0.001,
                                  v1::RETOUCH_MODE_HEAL,
                                  0.002,
                                  QPointF(0.006, 0)},
                      NewSpotCase{"RadiusNotANumber",
                                  false,
                                  {{0.2, 0.5}},
                                  kNan,
                                  v1::RETOUCH_MODE_HEAL,
                                  0.002,
                                  QPointF(0.006, 0)},
                      NewSpotCase{"RemovalHasNoSource",
                                  false,
                                  {{0.5, 0.5}},
                                  0.1,
                                  v1::RETOUCH_MODE_REMOVE,
                                  0.1,
                                  std::nullopt},
                      NewSpotCase{"BrushOffsetCapped", true, trace(5, 0.1, 0.9), 0.05,
                                  v1::RETOUCH_MODE_HEAL, 0.05, QPointF(-0.9, 0)},
                      NewSpotCase{"BrushSourceToTheRight",
                                  true,
                                  {{0.1, 0.2}, {0.2, 0.3}},
                                  0.05,
                                  v1::RETOUCH_MODE_HEAL,
                                  0.05,
                                  QPointF(0.25, 0)},
                      NewSpotCase{"BrushRemoval",
                                  true,
                                  {{0.1, 0.2}, {0.2, 0.3}},
                                  0.05,
                                  v1::RETOUCH_MODE_REMOVE,
                                  0.05,
                                  std::nullopt}),
    [](const ::testing::TestParamInfo<NewSpotCase>& info) { return std::string(info.param.name); });

struct OutlineCase {
    const char* name;
    int points;
    int limit;
    std::vector<int> expected;  // indices of the points returned
};

void PrintTo(const OutlineCase& c, std::ostream* out) { *out << c.name; }

class OutlineTest : public ::testing::TestWithParam<OutlineCase> {};

// The end is left out: range(0, 5, 5) holds just 0. The step must be positive, or the loop does
// not reach its end.
std::vector<int> range(int from, int to, int step) {
    std::vector<int> out;
    for (int i = from; i < to; i += step) out.push_back(i);
    return out;
}

TEST_P(OutlineTest, SamplesEveryStepAcrossAllStrokes) {
    const OutlineCase& c = GetParam();
    std::vector<QPointF> all = trace(c.points, 0, 1);
    // Split into two strokes: the outline joins them in order.
    v1::RetouchSpot spot;
    for (int part = 0; part < 2; ++part) {
        v1::RetouchStroke* stroke = spot.mutable_brush()->add_strokes();
        stroke->set_radius(0.01);
        // The second stroke takes the odd point: 5 points split into 2 and 3. That makes LimitZero
        // the case that tells a count running across the strokes from one that restarts in each,
        // which would also return index 2.
        const int from = part == 0 ? 0 : c.points / 2, to = part == 0 ? c.points / 2 : c.points;
        for (int i = from; i < to; ++i) {
            v1::BrushPoint* p = stroke->add_points();
            p->set_x(all[i].x());
            p->set_y(all[i].y());
        }
    }
    std::vector<QPointF> expected;
    for (int i : c.expected) expected.push_back(all[i]);
    EXPECT_EQ(outline(spot, c.limit), expected);
}

// The step is the whole quotient of points by limit, at least 1, so the limit steers the spacing
// and is no hard cap: 1000 / 96 gives 10 and 100 points come back, while 50 / 96 gives 0, is
// raised to 1 and returns all 50. A limit of 0 must not divide by zero; with 5 points the expected
// step is 5, which leaves index 0 alone.
INSTANTIATE_TEST_SUITE_P(Cases, OutlineTest,
                         ::testing::Values(OutlineCase{"Thousand", 1000, 96, range(0, 1000, 10)},
                                           OutlineCase{"Fifty", 50, 96, range(0, 50, 1)},
                                           OutlineCase{"LimitZero", 5, 0, range(0, 5, 5)},
                                           OutlineCase{"NoPoints", 0, 96, {}}),
                         [](const ::testing::TestParamInfo<OutlineCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RetouchSpotsTest, EllipsesAndShapelessSpotsHaveNoOutline) {
    EXPECT_TRUE(
        outline(ellipseSpot("spot-1", {0.5, 0.5}, 0.1, v1::RETOUCH_MODE_HEAL, 50), 96).empty());
    EXPECT_TRUE(outline(v1::RetouchSpot(), 96).empty());
    EXPECT_EQ(centre(v1::RetouchSpot()), QPointF(0, 0));
    EXPECT_EQ(radius(v1::RetouchSpot()), 0);
    // Asking for the mutable brush marks it present though it holds no stroke, so this counts as a
    // brush spot with no first stroke to read. Zeros are expected, as for a spot with no shape.
    v1::RetouchSpot noStrokes;
    noStrokes.mutable_brush();
    EXPECT_EQ(centre(noStrokes), QPointF(0, 0));
    EXPECT_EQ(radius(noStrokes), 0);
}

TEST(RetouchSpotsTest, MovingABrushSpotKeepsItsShapeAndCentresItsBox) {
    const v1::RetouchSpot spot =
        brushSpot("spot-1", {{0.1, 0.2}, {0.3, 0.6}, {0.2, 0.4}}, 0.02, v1::RETOUCH_MODE_CLONE, 40);
    EXPECT_EQ(centre(spot), QPointF(0.2, 0.4));
    // The target is where the centre of the box goes. The box runs from 0.1 to 0.3 and from 0.2 to
    // 0.6, so the shift is (0.5, 0.5) - (0.2, 0.4) = (0.3, 0.1), which the loop below looks for in
    // each point.
    const v1::RetouchSpot there = moved(spot, {0.5, 0.5});
    const QPointF c = centre(there);
    EXPECT_NEAR(c.x(), 0.5, 1e-12);
    EXPECT_NEAR(c.y(), 0.5, 1e-12);
    const v1::RetouchStroke& before = spot.brush().strokes(0);
    const v1::RetouchStroke& after = there.brush().strokes(0);
    ASSERT_EQ(after.points_size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(after.points(i).x() - before.points(i).x(), 0.3, 1e-12);
        EXPECT_NEAR(after.points(i).y() - before.points(i).y(), 0.1, 1e-12);
        EXPECT_EQ(after.points(i).pressure(), 1);
    }
    EXPECT_EQ(after.radius(), 0.02);
    // The offset is relative to the spot, so leaving it unchanged makes the source travel along.
    EXPECT_EQ(there.source_offset().x(), spot.source_offset().x());
    EXPECT_EQ(there.mode(), v1::RETOUCH_MODE_CLONE);
    EXPECT_EQ(there.feather(), 40);
}

TEST(RetouchSpotsTest, MovingAnEllipseKeepsItsRadiiAndAShapelessSpotGetsOne) {
    v1::RetouchSpot spot = ellipseSpot("spot-1", {0.2, 0.2}, 0.05, v1::RETOUCH_MODE_HEAL, 50);
    // Unequal radii and a rotation, which ellipseSpot() does not make, show that moved() keeps the
    // ellipse rather than building a new circle.
    spot.mutable_ellipse()->set_radius_y(0.07);
    spot.mutable_ellipse()->set_rotation(12);
    const v1::RetouchSpot there = moved(spot, {0.6, 0.7});
    EXPECT_EQ(centre(there), QPointF(0.6, 0.7));
    EXPECT_EQ(there.ellipse().radius_x(), 0.05);
    EXPECT_EQ(there.ellipse().radius_y(), 0.07);
    EXPECT_EQ(there.ellipse().rotation(), 12);
    EXPECT_EQ(there.id(), "spot-1");
    // With no shape to shift, moved() has to make an ellipse to hold the position; its radius
    // stays 0.
    const v1::RetouchSpot shaped = moved(v1::RetouchSpot(), {0.3, 0.4});
    ASSERT_TRUE(shaped.has_ellipse());
    EXPECT_EQ(centre(shaped), QPointF(0.3, 0.4));
    EXPECT_EQ(shaped.ellipse().radius_x(), 0);
}

}  // namespace
}  // namespace palomir::develop
