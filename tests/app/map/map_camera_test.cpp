/*
 * Checks the map's geometry from the projection up to the camera built on it. Geographic points
 * become points of a plane where one world is a unit square repeating in x, and a camera joins a
 * centre in that plane with a zoom to turn plane points into view pixels and back. Tables of cases
 * drive most tests, with expected values worked out by hand from a world of 256 * 2^zoom pixels.
 * Much of the care goes to the seam at x 0 and 1, where equal places can have x values a whole
 * world apart.
 */
#include "palomir/map/map_camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace palomir::map {
namespace {

// The same place in the repeating plane.
double wrapped(double x) { return x - std::floor(x); }

// GeoPoint takes the latitude first, MapPoint takes x first: {0, 180} becomes {1, 0.5}. A
// tolerance of 0 asks for the exact double.
struct Projection {
    GeoPoint geo;
    MapPoint plane;
    double tolerance;
};

class MapProjection : public ::testing::TestWithParam<Projection> {};

TEST_P(MapProjection, ProjectsOntoTheUnitSquare) {
    const auto [geo, plane, tolerance] = GetParam();
    const MapPoint projected(geo);
    EXPECT_NEAR(projected.x, plane.x, tolerance);
    EXPECT_NEAR(projected.y, plane.y, tolerance);
}

// x is longitude / 360 + 0.5 and isn't wrapped, so 540 degrees gives 2. Latitudes are clamped: the
// pole and kMaximumLatitude both land on y 0, and their southern counterparts on y 1.
INSTANTIATE_TEST_SUITE_P(
    Points, MapProjection,
    ::testing::Values(Projection{{0, 0}, {0.5, 0.5}, 0}, Projection{{0, 180}, {1, 0.5}, 0},
                      Projection{{0, -180}, {0, 0.5}, 0}, Projection{{0, 540}, {2, 0.5}, 0},
                      Projection{{20, 10}, {0.5277777777777778, 0.4432805993614054}, 1e-16},
                      Projection{{90, 0}, {0.5, 0}, 1e-15}, Projection{{-90, 0}, {0.5, 1}, 1e-15},
                      Projection{{MapPoint::kMaximumLatitude, 0}, {0.5, 0}, 1e-15},
                      Projection{{-MapPoint::kMaximumLatitude, 0}, {0.5, 1}, 1e-15}));

struct Inverse {
    MapPoint plane;
    GeoPoint geo;
};

class MapInverseProjection : public ::testing::TestWithParam<Inverse> {};

TEST_P(MapInverseProjection, WrapsTheLongitude) {
    const auto [plane, geo] = GetParam();
    const GeoPoint back(plane);
    EXPECT_DOUBLE_EQ(back.longitude, geo.longitude);
    EXPECT_NEAR(back.latitude, geo.latitude, 1e-12);
}

// Longitudes come back from -180 up to but not including 180, so x 0 and x 1 both give -180. x
// 1.25 is the place at 0.25, which is -90 degrees, and -0.25 is the place at 0.75, which is 90.
INSTANTIATE_TEST_SUITE_P(Points, MapInverseProjection,
                         ::testing::Values(Inverse{{1, 0.5}, {0, -180}},
                                           Inverse{{0, 0.5}, {0, -180}},
                                           Inverse{{1.25, 0.5}, {0, -90}},
                                           Inverse{{-0.25, 0.5}, {0, 90}},
                                           Inverse{{0.5, 0}, {MapPoint::kMaximumLatitude, 0}},
                                           Inverse{{0.5, 1}, {-MapPoint::kMaximumLatitude, 0}}));

TEST(MapProjection, RoundTripsInsideTheSquare) {
    for (double latitude = -85; latitude <= 85; latitude += 2.5) {
        // Stops short of 180, which would come back as -180. The steps of 2.5 and 7.5 are exact in
        // binary, so the loops gather no rounding error.
        for (double longitude = -180; longitude < 180; longitude += 7.5) {
            const GeoPoint back{MapPoint(GeoPoint(latitude, longitude))};
            ASSERT_NEAR(back.latitude, latitude, 1e-9);
            ASSERT_NEAR(back.longitude, longitude, 1e-9);
        }
    }
}

struct Containment {
    GeoBox box;
    GeoPoint point;
    bool inside;
};

class GeoBoxContains : public ::testing::TestWithParam<Containment> {};

TEST_P(GeoBoxContains, IncludesItsEdgesAndCrossesTheSeam) {
    const auto [box, point, inside] = GetParam();
    EXPECT_EQ(box.contains(point), inside) << point.latitude << " " << point.longitude;
}

// The order is south, west, north, east. A west greater than the east means that the box crosses
// the seam: pacific runs from 170 eastwards to -170, twenty degrees wide, and so leaves out
// longitude 0.
constexpr GeoBox alps{45, 5, 48, 11};
constexpr GeoBox pacific{-20, 170, 10, -170};

INSTANTIATE_TEST_SUITE_P(
    Boxes, GeoBoxContains,
    ::testing::Values(Containment{alps, {46, 8}, true}, Containment{alps, {45, 5}, true},
                      Containment{alps, {48, 11}, true}, Containment{alps, {44.999, 8}, false},
                      Containment{alps, {46, 11.001}, false}, Containment{pacific, {0, 179}, true},
                      Containment{pacific, {0, -179}, true}, Containment{pacific, {0, 170}, true},
                      Containment{pacific, {0, -170}, true}, Containment{pacific, {0, 0}, false},
                      Containment{pacific, {11, 179}, false},
                      Containment{GeoBox::world(), {-90, -180}, true},
                      Containment{GeoBox::world(), {90, 180}, true}));

TEST(GeoBox, SpansAllLongitudesOnlyFromEdgeToEdge) {
    EXPECT_TRUE(GeoBox::world().spansAllLongitudes());
    EXPECT_TRUE((GeoBox{0, -180, 10, 180}).spansAllLongitudes());
    EXPECT_FALSE(alps.spansAllLongitudes());
    // The same two edges exchanged: west 180 and east -180 meet at the seam and don't stand for
    // the whole circle.
    EXPECT_FALSE((GeoBox{0, 180, 10, -180}).spansAllLongitudes());
}

struct Normalising {
    MapPoint center;
    double zoom;
    MapPoint normalisedCenter;
    double normalisedZoom;
};

class MapCameraInit : public ::testing::TestWithParam<Normalising> {};

TEST_P(MapCameraInit, Normalises) {
    const auto [center, zoom, normalisedCenter, normalisedZoom] = GetParam();
    const MapCamera camera(center, zoom);
    EXPECT_EQ(camera.center(), normalisedCenter);
    EXPECT_EQ(camera.zoom(), normalisedZoom);
}

// The centre's x wraps into 0 up to but not including 1, so 1 becomes 0 and -0.25 becomes 0.75.
// Its y is clamped to 0 to 1 instead, since the plane doesn't repeat vertically, and the zoom to 1
// to 11. The results are compared exactly, so even -1e-16 has to become 0.
INSTANTIATE_TEST_SUITE_P(Cameras, MapCameraInit,
                         ::testing::Values(Normalising{{0.25, 0.5}, 3, {0.25, 0.5}, 3},
                                           Normalising{{1.25, 0.5}, 3, {0.25, 0.5}, 3},
                                           Normalising{{-0.25, 0.5}, 3, {0.75, 0.5}, 3},
                                           Normalising{{1, 0.5}, 3, {0, 0.5}, 3},
                                           Normalising{{0.5, -1e-16}, 3, {0.5, 0}, 3},
                                           Normalising{{0.5, 1.2}, 3, {0.5, 1}, 3},
                                           Normalising{{0.5, 0.5}, 0, {0.5, 0.5}, 1},
                                           Normalising{{0.5, 0.5}, 12, {0.5, 0.5}, 11}));

TEST(MapCamera, StartsOverTheWorld) {
    const MapCamera world = MapCamera::world();
    // The same plane point as latitude 20, longitude 10 in the projection table above.
    EXPECT_NEAR(world.center().x, 0.5277777777777778, 1e-16);
    EXPECT_NEAR(world.center().y, 0.4432805993614054, 1e-16);
    EXPECT_EQ(world.zoom(), 2);
    EXPECT_EQ(world.worldSize(), 1024);
    EXPECT_EQ(MapCamera(MapPoint(0, 0), 1).worldSize(), 512);
    EXPECT_EQ(MapCamera(), world);
}

TEST(MapCamera, PlacesPointsOnTheNearestCopyOfTheWorld) {
    const QSizeF view(400, 300);
    struct Case {
        MapCamera camera;
        MapPoint point;
        QPointF expected;
    };
    for (const Case& c : {
             // 0.75 of a world east is drawn 0.25 of a world west.
             Case{MapCamera(MapPoint(0.1, 0.5), 1), MapPoint(0.85, 0.5), QPointF(200 - 128, 150)},
             Case{MapCamera(MapPoint(0.95, 0.5), 1), MapPoint(0.05, 0.5), QPointF(200 + 51.2, 150)},
             Case{MapCamera(MapPoint(0.05, 0.5), 1), MapPoint(0.95, 0.25), QPointF(200 - 51.2, 22)},
             Case{MapCamera(MapPoint(0.5, 0.5), 2), MapPoint(0.5, 0.5), QPointF(200, 150)},
         }) {
        const QPointF shown = c.camera.screenPoint(c.point, view);
        EXPECT_NEAR(shown.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(shown.y(), c.expected.y(), 1e-9);
        // The point may come back on a neighbouring copy: in the first case x is 0.1 - 128 / 512 =
        // -0.15, which wraps to the 0.85 that went in.
        const MapPoint back = c.camera.mapPoint(shown, view);
        EXPECT_NEAR(wrapped(back.x), c.point.x, 1e-12);
        EXPECT_NEAR(back.y, c.point.y, 1e-12);
    }
    // At zoom 1 the world is 512 pixels wide, so a position 512 pixels right of the middle and 512
    // above it is one whole world away on both axes.
    const MapCamera camera(MapPoint(0.5, 0.5), 1);
    EXPECT_EQ(camera.screenPoint(GeoPoint(0, 0), view), QPointF(200, 150));
    // Neither wrapped nor clamped.
    EXPECT_EQ(camera.mapPoint(QPointF(200 + 512, -362), view), MapPoint(1.5, -0.5));
}

TEST(MapCamera, BoxesWhatARectangleShows) {
    const QSizeF view(400, 300);
    struct Case {
        MapCamera camera;
        QRectF rect;
        GeoBox box;
    };
    // The latitude at the top of a 300 pixel high view centred on the equator at zoom 1: 150
    // pixels up is 150 / 512 of a world. By symmetry the bottom edge is at -north.
    const double north = GeoPoint(MapPoint(0, 0.5 - 150.0 / 512)).latitude;
    // Rectangles are in view pixels. One 400 wide reaches 200 / 512 * 360 = 140.625 degrees to
    // either side of longitude 0. Where it passes the edge of the square the box goes to the pole,
    // 90 or -90, not to kMaximumLatitude. In the last case the centre is the seam itself, and 100
    // pixels either way give west 109.6875 and east -109.6875.
    for (const Case& c : {
             // Wider than the world: every longitude.
             Case{MapCamera(MapPoint(0.5, 0.5), 1), QRectF(-300, 0, 1000, 300),
                  GeoBox{-north, -180, north, 180}},
             // Reaching above the northern edge and below the southern one.
             Case{MapCamera(MapPoint(0.5, 0.1), 1), QRectF(0, 0, 400, 300),
                  GeoBox{GeoPoint(MapPoint(0, 0.1 + 150.0 / 512)).latitude, -140.625, 90, 140.625}},
             Case{
                 MapCamera(MapPoint(0.5, 0.9), 1), QRectF(0, 0, 400, 300),
                 GeoBox{-90, -140.625, GeoPoint(MapPoint(0, 0.9 - 150.0 / 512)).latitude, 140.625}},
             // Across the seam: west above east.
             Case{MapCamera(MapPoint(0, 0.5), 1), QRectF(100, 0, 200, 300),
                  GeoBox{-north, 180 - 100.0 / 512 * 360, north, -180 + 100.0 / 512 * 360}},
         }) {
        const GeoBox box = c.camera.visibleBox(c.rect, view);
        EXPECT_NEAR(box.south, c.box.south, 1e-9);
        EXPECT_NEAR(box.west, c.box.west, 1e-9);
        EXPECT_NEAR(box.north, c.box.north, 1e-9);
        EXPECT_NEAR(box.east, c.box.east, 1e-9);
    }
}

TEST(MapCamera, ZoomsAboutAnAnchor) {
    const QSizeF view(400, 300);
    struct Case {
        MapCamera camera;
        double factor;
        QPointF anchor;
        double zoom;
    };
    // The zoom grows by log2 of the factor: 2 adds 1, 0.5 takes 1 away, the square root of 2 adds
    // 0.5. At the maximum of 11 the zoom stays, and the anchor must hold its place all the same.
    for (const Case& c : {
             Case{MapCamera(MapPoint(0.5, 0.5), 3), 2, QPointF(300, 100), 4},
             Case{MapCamera(MapPoint(0.5, 0.5), 3), 0.5, QPointF(10, 290), 2},
             Case{MapCamera(MapPoint(0.5, 0.5), 3), 1, QPointF(10, 290), 3},
             Case{MapCamera(MapPoint(0.5, 0.5), 3), std::sqrt(2), QPointF(123, 45), 3.5},
             // The anchor's plane point lies west of the seam; the centre wraps.
             Case{MapCamera(MapPoint(0.01, 0.5), 2), 2, QPointF(0, 150), 3},
             Case{MapCamera(MapPoint(0.5, 0.5), 11), 2, QPointF(300, 100), 11},
         }) {
        const MapPoint before = c.camera.mapPoint(c.anchor, view);
        const MapCamera zoomed = c.camera.zooming(c.factor, c.anchor, view);
        EXPECT_NEAR(zoomed.zoom(), c.zoom, 1e-12);
        const MapPoint after = zoomed.mapPoint(c.anchor, view);
        // Zooming may wrap the centre, so the two x values can differ by a whole world: in the
        // seam case about -0.185 before and 0.815 after. Adding 0.5 moves the jump of wrapped()
        // away from the seam, where a rounding error could otherwise look like a distance of 1.
        EXPECT_NEAR(wrapped(after.x + 0.5), wrapped(before.x + 0.5), 1e-12);
        EXPECT_NEAR(after.y, before.y, 1e-12);
    }
    EXPECT_EQ(MapCamera(MapPoint(0.5, 0.5), 3).zooming(1, QPointF(10, 10), view),
              MapCamera(MapPoint(0.5, 0.5), 3));
    // About the middle the centre stays; about a point beyond the northern edge the
    // vertical clamp moves it.
    EXPECT_EQ(MapCamera(MapPoint(0.5, 0.01), 2).zooming(0.5, QPointF(200, 150), view).center(),
              MapPoint(0.5, 0.01));
    // The anchor lies at y 0.01 - 150 / 1024, about -0.136. Keeping it in place at zoom 3 would
    // need a centre at about -0.063, which is clamped to 0.
    EXPECT_EQ(MapCamera(MapPoint(0.5, 0.01), 2).zooming(2, QPointF(200, 0), view).center().y, 0);
}

TEST(MapCamera, PansAgainstTheDrag) {
    const MapCamera camera(MapPoint(0.1, 0.5), 1);
    // The content follows the drag, so the centre goes the other way: 128 pixels right is a
    // quarter of the 512 pixel world, and 0.1 - 0.25 wraps to 0.85. Vertical drags stop at the
    // edge of the square instead.
    EXPECT_NEAR(camera.panned(QSizeF(128, 0)).center().x, 0.85, 1e-15);
    EXPECT_EQ(camera.panned(QSizeF(128, 0)).zoom(), 1);
    EXPECT_EQ(camera.panned(QSizeF(-51.2, 128)).center().y, 0.25);
    EXPECT_NEAR(camera.panned(QSizeF(-51.2, 0)).center().x, 0.2, 1e-15);
    EXPECT_EQ(camera.panned(QSizeF(0, -1000)).center().y, 1);
}

TEST(MapCamera, InterpolatesTheShortWayRound) {
    const MapCamera from(MapPoint(0.95, 0.2), 2);
    const MapCamera to(MapPoint(0.05, 0.6), 6);
    const MapCamera half = from.interpolated(to, 0.5);
    // From 0.95 to 0.05 the short way is 0.1 eastwards over the seam, so halfway is x 1, which is
    // x 0. Rounding may leave it just below 1, hence the distance to the nearer end. A quarter of
    // the way is 0.975.
    EXPECT_NEAR(std::min(half.center().x, 1 - half.center().x), 0, 1e-12);
    EXPECT_NEAR(half.center().y, 0.4, 1e-15);
    EXPECT_EQ(half.zoom(), 4);
    EXPECT_NEAR(from.interpolated(to, 0.25).center().x, 0.975, 1e-12);
    EXPECT_EQ(from.interpolated(to, 0), from);
    EXPECT_NEAR(from.interpolated(to, 1).center().x, 0.05, 1e-12);
}

// An empty camera means that no fit is expected. The view is 512 by 512 in each case; the
// rectangle is the part of it that the points have to fit.
struct Fitting {
    std::vector<MapPoint> points;
    QRectF rect;
    double maximumZoom;
    std::optional<MapCamera> camera;
};

class MapCameraFitting : public ::testing::TestWithParam<Fitting> {};

TEST_P(MapCameraFitting, ShowsThePointsInTheRectangle) {
    const Fitting& f = GetParam();
    const auto camera = MapCamera::fitting(f.points, f.rect, QSizeF(512, 512), f.maximumZoom);
    ASSERT_EQ(camera.has_value(), f.camera.has_value());
    if (camera) {
        // Measures the distance round the circle, so centres on either side of the seam count as
        // close.
        const double dx = std::abs(camera->center().x - f.camera->center().x);
        EXPECT_NEAR(std::min(dx, 1 - dx), 0, 1e-12);  // x 0 and 0.9999... are one place
        EXPECT_NEAR(camera->center().y, f.camera->center().y, 1e-12);
        EXPECT_NEAR(camera->zoom(), f.camera->zoom(), 1e-12);
    }
}

// The zoom is log2(side / extent / 256) for the tighter axis: in the second case the points span
// 0.1 across but 0.2 down, so the height decides. With the rectangle 256 wide, its middle lies 128
// pixels left of the view's middle, so the camera's centre moves 128 / 512 east of the points'
// centre, to 0.75. Points without extent take the maximum zoom, itself held to the camera's limit
// of 11. An empty rectangle or no points gives no camera.
INSTANTIATE_TEST_SUITE_P(
    Points, MapCameraFitting,
    ::testing::Values(
        // Across the seam: 0.95 to 1.05, centred on x 0.
        Fitting{{{0.95, 0.5}, {0.05, 0.5}},
                QRectF(0, 0, 512, 512),
                7,
                MapCamera(MapPoint(0, 0.5), std::log2(512 / 0.1 / 256))},
        Fitting{{{0.95, 0.4}, {1.05, 0.6}, {0.0, 0.45}},
                QRectF(0, 0, 512, 512),
                11,
                MapCamera(MapPoint(0, 0.5), std::log2(512 / 0.2 / 256))},
        // The seam's gap wins a tie: 0.25 to 0.75.
        Fitting{{{0.25, 0.5}, {0.75, 0.5}},
                QRectF(0, 0, 512, 512),
                7,
                MapCamera(MapPoint(0.5, 0.5), 2)},
        // Off the middle of the view: the points' centre at the rectangle's middle.
        Fitting{{{0.25, 0.5}, {0.75, 0.5}},
                QRectF(0, 0, 256, 512),
                7,
                MapCamera(MapPoint(0.5 + 128.0 / 512, 0.5), 1)},
        Fitting{{{0.3, 0.3}}, QRectF(0, 0, 512, 512), 7, MapCamera(MapPoint(0.3, 0.3), 7)},
        Fitting{{{0.3, 0.3}, {0.3, 0.3}},
                QRectF(0, 0, 512, 512),
                20,
                MapCamera(MapPoint(0.3, 0.3), 11)},
        Fitting{{{0.3, 0.3}}, QRectF(0, 0, 0, 512), 7, std::nullopt},
        Fitting{{{0.3, 0.3}}, QRectF(0, 0, 512, -1), 7, std::nullopt},
        Fitting{{}, QRectF(0, 0, 512, 512), 7, std::nullopt}));

// Equality has no tolerance: a centre 1e-15 away is another camera. Since 0.0 == -0.0, though, the
// two zeros must hash alike, or equal keys could miss each other in a hash table.
TEST(MapCamera, ComparesAndHashesExactly) {
    EXPECT_NE(MapCamera(MapPoint(0.5, 0.5), 2), MapCamera(MapPoint(0.5 + 1e-15, 0.5), 2));
    EXPECT_EQ(qHash(MapPoint(0.0, 0.5)), qHash(MapPoint(-0.0, 0.5)));
    EXPECT_EQ(qHash(GeoPoint(-0.0, 0.0)), qHash(GeoPoint(0.0, -0.0)));
    EXPECT_EQ(qHash(MapCamera(MapPoint(-0.0, 0.5), 2)), qHash(MapCamera(MapPoint(0.0, 0.5), 2)));
}

}  // namespace
}  // namespace palomir::map
