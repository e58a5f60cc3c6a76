/*
 * Checks how a radial gradient is drawn in a view and edited by dragging, given a layout of a
 * normalised centre and a Jacobian. The layout turns the gradient's radii and rotation into two
 * handle points and an ellipse transform. Resizing, turning and feathering go the other way, from
 * a dropped point to a changed copy of the gradient. The tests tie the two directions together by
 * dropping handles where they were drawn, then try each edit with known distances. Input that
 * cannot be inverted or measured must hand the gradient back as it was.
 */
#include "palomir/develop/radial_layout.hpp"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QLineF>
#include <QtMath>
#include <array>
#include <cmath>
#include <limits>

namespace palomir::develop {
namespace {

// Builds a layout from eight numbers: the centre's x and y, then m11, m12, m21, m22, dx and dy in
// the order QTransform takes them.
RadialLayout layout(const std::array<double, 8>& n) {
    return RadialLayout{QPointF(n[0], n[1]), QTransform(n[2], n[3], n[4], n[5], n[6], n[7])};
}

TEST(RadialLayoutTest, EqualOnlyWhenEveryNumberIsEqual) {
    const std::array<double, 8> base{0.25, 0.5, 1.5, 0.125, -0.25, 1, 0, 0};
    EXPECT_TRUE(layout(base) == layout(base));
    // The centre's two numbers and the transform's six, each changed alone by
    // far less than Qt's fuzzy comparisons notice.
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::array<double, 8> changed = base;
        // Doubles near 1.5 lie about 2e-16 apart, so a step of 1e-12 really changes each stored
        // number and an exact comparison has to see it.
        changed[i] += 1e-12;
        EXPECT_FALSE(layout(base) == layout(changed)) << "number " << i;
    }
}

TEST(RadialLayoutTest, TranslationAloneTellsApart) {
    const RadialLayout a{QPointF(0.5, 0.5), QTransform(1, 0, 0, 1, 0, 0)};
    // Only dx differs, 0 against 0.1. An equality that looked at the centre and the linear part
    // alone would call these two the same.
    const RadialLayout b{QPointF(0.5, 0.5), QTransform(1, 0, 0, 1, 0.1, 0)};
    EXPECT_FALSE(a == b);
}

TEST(RadialLayoutTest, OffsetsMapThroughTheLinearPart) {
    // (a, b) is the image of a unit step along the source's x, (c, d) that of
    // a step along its y: an offset (u, v) lands at (a·u + c·v, b·u + d·v).
    const RadialLayout layout{QPointF(0.3, 0.6), QTransform(1, 0.5, 0.25, 1.5, 0, 0)};
    // Here u = 0.1 and v = 0.2, so x moves by 1 · 0.1 + 0.25 · 0.2 = 0.15 and y by 0.5 · 0.1 + 1.5
    // · 0.2 = 0.35. The point lands at (0.45, 0.95).
    const QPointF drawn = layout.centre + layout.jacobian.map(QPointF(0.1, 0.2));
    EXPECT_DOUBLE_EQ(drawn.x(), 0.3 + 0.1 + 0.05);
    EXPECT_DOUBLE_EQ(drawn.y(), 0.6 + 0.05 + 0.3);
}

// The centre (0.4, 0.6) differs on purpose from the identity layout's (0.5, 0.5): drawing starts
// from the layout's centre, and code that used the gradient's own would miss the expected points.
// Rotation is in degrees and feather in percent.
v1::RadialGradient gradient(double radiusX, double radiusY, double rotation, double feather = 30) {
    v1::RadialGradient g;
    g.mutable_centre()->set_x(0.4);
    g.mutable_centre()->set_y(0.6);
    g.set_radius_x(radiusX);
    g.set_radius_y(radiusY);
    g.set_rotation(rotation);
    g.set_feather(feather);
    return g;
}

// Compares the whole message, so an edit that should change nothing is caught if it touches any
// field, the centre included.
bool same(const v1::RadialGradient& a, const v1::RadialGradient& b) {
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

const QSizeF square(100, 100);
const RadialLayout identity{QPointF(0.5, 0.5), QTransform()};

// Turned by 30 degrees and scaled unevenly, with a small translation, which
// is applied as well.
RadialLayout turnedAndScaled() {
    QTransform j;
    j.rotate(30);
    // Qt applies the step added last first, so a point is scaled along the source's axes and then
    // turned. The determinant is 1.5 · 0.75 = 1.125, which keeps the layout invertible.
    j.scale(1.5, 0.75);
    return RadialLayout{QPointF(0.3, 0.55),
                        QTransform(j.m11(), j.m12(), j.m21(), j.m22(), 0.01, -0.02)};
}

TEST(RadialLayoutTest, PlacesTheCentreTheEllipseAndTheHandles) {
    const v1::RadialGradient g = gradient(0.2, 0.1, 0, 50);
    EXPECT_EQ(identity.centreIn(QSizeF(200, 100)), QPointF(100, 50));
    const auto [xHandle, yHandle] = identity.handles(g, square);
    // The x-radius handle lies at +x, the y-radius handle at +y.
    EXPECT_EQ(xHandle, QPointF(70, 50));
    // The y radius 0.1 of a view 100 points high is 10 points, and y grows downwards, so the
    // handle sits at 50 + 10 = 60.
    EXPECT_EQ(yHandle, QPointF(50, 60));
    const QTransform outer = identity.transform(g, square, 1);
    EXPECT_EQ(outer.map(QPointF(0, 0)), QPointF(50, 50));
    EXPECT_EQ(outer.map(QPointF(1, 0)), xHandle);
    EXPECT_EQ(outer.map(QPointF(0, 1)), yHandle);
    // A feather of 50 gives the scale 1 - 50 / 100 = 0.5, so the inner ellipse reaches 10 points
    // along x where the outer one reaches 20.
    const QTransform inner = identity.transform(g, square, 1 - g.feather() / 100);
    EXPECT_EQ(inner.map(QPointF(1, 0)), QPointF(60, 50));

    // Turned and scaled: the unit circle's axes still end on the handles.
    const RadialLayout turned = turnedAndScaled();
    const v1::RadialGradient tilted = gradient(0.2, 0.1, 40);
    const QSizeF view(300, 200);
    const auto [x, y] = turned.handles(tilted, view);
    const QTransform ellipse = turned.transform(tilted, view, 1);
    // The handle and the ellipse are computed by separate calls, so the distance between them is
    // held to a small tolerance and not to exact equality.
    EXPECT_NEAR(QLineF(ellipse.map(QPointF(1, 0)), x).length(), 0, 1e-9);
    EXPECT_NEAR(QLineF(ellipse.map(QPointF(0, 1)), y).length(), 0, 1e-9);
    EXPECT_EQ(ellipse.map(QPointF(0, 0)), turned.centreIn(view));
}

TEST(RadialLayoutTest, AHandleDroppedOnItsOwnPlaceChangesNothing) {
    const std::pair<const char*, RadialLayout> layouts[] = {{"identity", identity},
                                                            {"turnedAndScaled", turnedAndScaled()}};
    // The y radius lies well outside the snap band of the x radius.
    for (const auto& [name, layout] : layouts) {
        // The angles beside the half turn, 179 and -179, must come back with their own sign and
        // not as the same direction written 360 degrees away.
        for (double rotation : {0.0, 30.0, -120.0, 179.0, -179.0}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(rotation));
            const v1::RadialGradient g = gradient(0.2, 0.1, rotation);
            const QSizeF view(300, 200);
            const auto [xHandle, yHandle] = layout.handles(g, view);
            const v1::RadialGradient resized = layout.resizing(g, xHandle, view);
            EXPECT_NEAR(resized.radius_x(), 0.2, 1e-12);
            EXPECT_NEAR(resized.radius_y(), 0.1, 1e-12);
            // Resizing has no business with the angle, so it is compared exactly, while the radii
            // went through the Jacobian and back and may carry rounding. Turning is the mirror
            // case: there the x radius must stay exact.
            EXPECT_EQ(resized.rotation(), rotation);
            const v1::RadialGradient turned = layout.turning(g, yHandle, view);
            EXPECT_NEAR(turned.rotation(), rotation, 1e-9);
            EXPECT_NEAR(turned.radius_y(), 0.1, 1e-12);
            EXPECT_EQ(turned.radius_x(), 0.2);
            // On the ellipse the feather is none.
            EXPECT_NEAR(layout.feathering(g, xHandle, view).feather(), 0, 1e-9);
            EXPECT_NEAR(layout.feathering(g, yHandle, view).feather(), 0, 1e-9);
            // The gradient's own centre: the offset 0, carried by the whole
            // Jacobian, translation included.
            const QPointF centre(view.width() * (layout.centre.x() + layout.jacobian.dx()),
                                 view.height() * (layout.centre.y() + layout.jacobian.dy()));
            // For turnedAndScaled the centre is (300 · 0.31, 200 · 0.53) = (93, 106). Without the
            // translation it would be taken as (90, 110), and the feather there would fall short
            // of 100.
            EXPECT_NEAR(layout.feathering(g, centre, view).feather(), 100, 1e-9);
        }
    }
}

// The dropped point is in view points, while the given and expected radii are normalised.
struct DragCase {
    const char* name;
    double radiusX, radiusY;
    QPointF point;
    double expectedX, expectedY;
};

// The dropped point's distance from the centre becomes the x radius, and the y radius is scaled by
// the same factor. Each is held between 0.001 and 4, so at the ends of the range the aspect can
// give way.
TEST(RadialLayoutTest, ResizingKeepsTheAspectWithinTheRadiusRange) {
    // In "outward" the point is 40 points away, so x goes from 0.2 to 0.4 and y doubles from 0.1
    // to 0.2. In "yRadiusHeld" x grows tenfold to 2, but y would be 20 and stops at 4. In
    // "toTheCentre" x stops at 0.001 and y, which would be half of that, is raised to 0.001 too.
    const DragCase cases[] = {
        {"toTheCentre", 0.2, 0.1, QPointF(50, 50), 0.001, 0.001},
        {"toTheCentreTallEllipse", 0.2, 0.4, QPointF(50, 50), 0.001, 0.002},
        {"outward", 0.2, 0.1, QPointF(50, 10), 0.4, 0.2},
        {"farOut", 0.2, 0.4, QPointF(50 + 1000, 50), 4, 4},
        {"yRadiusHeld", 0.2, 2, QPointF(50 + 200, 50), 2, 4},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        const v1::RadialGradient resized =
            identity.resizing(gradient(c.radiusX, c.radiusY, 15), c.point, square);
        EXPECT_DOUBLE_EQ(resized.radius_x(), c.expectedX);
        EXPECT_DOUBLE_EQ(resized.radius_y(), c.expectedY);
        EXPECT_EQ(resized.rotation(), 15);
        EXPECT_EQ(resized.feather(), 30);
        EXPECT_EQ(resized.centre().x(), 0.4);
    }
}

// The angle is the one that brings the y handle under the dropped point, so straight down is 0,
// right is -90 and left is 90. The distance becomes the y radius, held to at most 4, and is
// replaced by the x radius when the two are close.
TEST(RadialLayoutTest, TurningSetsTheAngleAndSnapsToACircle) {
    struct TurnCase {
        const char* name;
        QPointF point;
        double rotation;
        double radiusY;
    };
    // x radius 0.2; the view is 100 points square around (50, 50).
    const TurnCase cases[] = {
        {"down", QPointF(50, 60), 0, 0.1},
        {"right", QPointF(60, 50), -90, 0.1},
        {"left", QPointF(40, 50), 90, 0.1},
        {"up", QPointF(50, 40), 180, 0.1},
        {"withinTheBandBelow", QPointF(50, 50 + 19.1), 0, 0.2},
        {"withinTheBandAbove", QPointF(50, 50 + 20.9), 0, 0.2},
        {"outsideTheBand", QPointF(50, 50 + 21.5), 0, 0.215},
        {"farOut", QPointF(50, 50 + 1000), 0, 4},
    };
    // The x radius is 20 points here. Drops at 19.1 and 20.9 points snap to 0.2, while 21.5 stays
    // 0.215. The old rotation of 45 leaves no trace in the results.
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        const v1::RadialGradient turned = identity.turning(gradient(0.2, 0.1, 45), c.point, square);
        EXPECT_NEAR(turned.rotation(), c.rotation, 1e-9);
        EXPECT_NEAR(turned.radius_y(), c.radiusY, 1e-12);
        EXPECT_EQ(turned.radius_x(), 0.2);
        EXPECT_EQ(turned.feather(), 30);
    }
    // Snapped means exactly equal.
    EXPECT_EQ(identity.turning(gradient(0.2, 0.1, 0), QPointF(50, 70.5), square).radius_y(), 0.2);
}

TEST(RadialLayoutTest, FeatheringGoesFromTheCentreToTheEllipse) {
    // The feather is 100 · (1 - r), with r the distance as a share of the ellipse's radius in that
    // direction. The point (50, 55) is 5 of 10 points out along y and gives 50. The point (95, 50)
    // is 45 of 20 points out, which would be negative and is held at 0.
    const std::pair<QPointF, double> cases[] = {
        {QPointF(50, 50), 100}, {QPointF(70, 50), 0}, {QPointF(60, 50), 50},
        {QPointF(50, 55), 50},  {QPointF(95, 50), 0}, {QPointF(50, 60), 0},
    };
    for (const auto& [point, feather] : cases) {
        EXPECT_NEAR(identity.feathering(gradient(0.2, 0.1, 0), point, square).feather(), feather,
                    1e-9)
            << point.x() << ", " << point.y();
    }
    // Turned by 90 degrees, the x radius lies along +y.
    EXPECT_NEAR(identity.feathering(gradient(0.2, 0.1, 90), QPointF(50, 60), square).feather(), 50,
                1e-9);
}

TEST(RadialLayoutTest, DegenerateViewsJacobiansPointsAndGradientsChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct DegenerateCase {
        const char* name;
        RadialLayout layout;
        QSizeF view;
        QPointF point;
    };
    // The determinant is 1 · 4 - 2 · 2 = 0, so this one cannot be inverted although none of its
    // linear entries is zero.
    const RadialLayout singular{QPointF(0.5, 0.5), QTransform(1, 2, 2, 4, 0, 0)};
    const RadialLayout zero{QPointF(0.5, 0.5), QTransform(0, 0, 0, 0, 0, 0)};
    // Qt itself would invert this one: its diagonal entries are not tiny.
    const RadialLayout nearlySingular{QPointF(0.5, 0.5), QTransform(1e-6, 0, 0, 1e-6, 0, 0)};
    const RadialLayout notANumber{QPointF(0.5, 0.5), QTransform(nan, 0, 0, 1, 0, 0)};
    const DegenerateCase cases[] = {
        {"zeroWidth", identity, QSizeF(0, 100), QPointF(10, 10)},
        {"zeroHeight", identity, QSizeF(100, 0), QPointF(10, 10)},
        {"negativeSize", identity, QSizeF(-100, 100), QPointF(10, 10)},
        {"viewNotANumber", identity, QSizeF(nan, 100), QPointF(10, 10)},
        {"singular", singular, square, QPointF(10, 10)},
        {"zero", zero, square, QPointF(10, 10)},
        {"nearlySingular", nearlySingular, square, QPointF(10, 10)},
        {"jacobianNotANumber", notANumber, square, QPointF(10, 10)},
        {"pointNotANumber", identity, square, QPointF(nan, 10)},
        {"pointInfinite", identity, square, QPointF(10, infinity)},
    };
    const v1::RadialGradient g = gradient(0.2, 0.1, 20);
    for (const DegenerateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All three edits run on each case, since each has to take the dropped point back through
        // the view and the Jacobian.
        EXPECT_TRUE(same(c.layout.resizing(g, c.point, c.view), g));
        EXPECT_TRUE(same(c.layout.turning(g, c.point, c.view), g));
        EXPECT_TRUE(same(c.layout.feathering(g, c.point, c.view), g));
    }
    EXPECT_FALSE(nearlySingular.isInvertible());
    // Marks the other side of the limit: a scale of 1e-5 on both axes still counts as invertible,
    // 1e-6 does not.
    EXPECT_TRUE((RadialLayout{QPointF(), QTransform(1e-5, 0, 0, 1e-5, 0, 0)}).isInvertible());

    // The gradient's own degenerate cases: no x radius to scale from, no
    // direction at the centre, no ellipse to feather towards.
    const v1::RadialGradient flat = gradient(0, 0.1, 20);
    EXPECT_TRUE(same(identity.resizing(flat, QPointF(80, 50), square), flat));
    EXPECT_TRUE(same(identity.feathering(flat, QPointF(60, 50), square), flat));
    // A negative radius counts as no ellipse, just as the zero radius above does, even with a good
    // x radius beside it.
    const v1::RadialGradient thin = gradient(0.2, -1, 20);
    EXPECT_TRUE(same(identity.feathering(thin, QPointF(60, 50), square), thin));
    EXPECT_TRUE(same(identity.turning(g, QPointF(50, 50), square), g));
}

}  // namespace
}  // namespace palomir::develop
