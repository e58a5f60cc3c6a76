// The map view over fakes: which clusters get marker views and the rectangles
// they keep labels out of; labels over a small world kept clear of markers,
// of each other and of everything outside the clear rect; the wheel's rules
// with hand-made events; double clicks flying and adding up, reduce motion,
// a drag ending a flight; drags and pinches; clicks on markers and on the map;
// the accessible children.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QStyleHints>
#include <QTest>
#include <QThreadPool>
#include <chrono>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "event_loop.hpp"
#include "map_view_scene.hpp"
#include "palomir/design/scroll_monitor.hpp"
#include "palomir/map/map_labels.hpp"
#include "palomir/map/map_sprite_stock.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::map {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runPending;
using testing::MapScene;

constexpr QSizeF kGroup(66, 76);
constexpr QSizeF kSize(800, 500);

MapCluster clusterAt(const MapCamera& camera, QPointF screen, const QString& id) {
    MapMarker marker;
    marker.id = id;
    marker.point = camera.mapPoint(screen, kSize);
    return MapCluster{MapClusterMarkers({marker}), marker.point};
}

// Exact, unlike QPointF's fuzzy comparison.
void expectCamera(const MapCamera& actual, const MapCamera& expected) {
    EXPECT_NEAR(actual.center().x, expected.center().x, 1e-12);
    EXPECT_NEAR(actual.center().y, expected.center().y, 1e-12);
    EXPECT_NEAR(actual.zoom(), expected.zoom(), 1e-12);
}

TEST(MapViewPlacement, KeepsClustersWithinTheGroupMarginOnly) {
    const MapCamera camera(MapPoint(0.5, 0.5), 4);
    struct Case {
        QPointF at;
        bool placed;
    };
    // gw 66, gh 76: x in (-66, 866), y in (-66, 500 + 76 + 66).
    for (const Case& c :
         {Case{{400, 250}, true}, Case{{-66, 250}, false}, Case{{-65.9, 250}, true},
          Case{{866, 250}, false}, Case{{865.9, 250}, true}, Case{{400, -66}, false},
          Case{{400, -65.9}, true}, Case{{400, 642}, false}, Case{{400, 641.9}, true}}) {
        const std::vector<MapView::Placed> placed =
            MapView::place({clusterAt(camera, c.at, "a")}, camera, kSize, kGroup);
        EXPECT_EQ(placed.size() == 1, c.placed) << c.at.x() << "," << c.at.y();
        if (!placed.empty()) {
            EXPECT_NEAR(placed[0].point.x(), c.at.x(), 1e-6);
            EXPECT_NEAR(placed[0].point.y(), c.at.y(), 1e-6);
        }
    }
}

TEST(MapViewPlacement, PlacesClustersAcrossTheAntimeridianOnTheNearestCopy) {
    // The camera looks at the 180th meridian; one cluster lies just east of
    // it, one just west.
    const MapCamera camera(MapPoint(GeoPoint(0, 180)), 5);
    MapMarker east("east", GeoPoint(0, -179));
    MapMarker west("west", GeoPoint(0, 179));
    const std::vector<MapView::Placed> placed =
        MapView::place({MapCluster{MapClusterMarkers({east}), east.point},
                        MapCluster{MapClusterMarkers({west}), west.point}},
                       camera, kSize, kGroup);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_GT(placed[0].point.x(), 400);
    EXPECT_LT(placed[1].point.x(), 400);
    EXPECT_NEAR(placed[0].point.x() - 400, 400 - placed[1].point.x(), 1e-6);
}

TEST(MapViewPlacement, ObstaclesCoverTheMarkerWithItsMargins) {
    const QRectF box = MapView::obstacle(QPointF(100, 200), kGroup);
    EXPECT_EQ(box.left(), 100 - 33 - 2);
    EXPECT_EQ(box.top(), 200 - 76 - 2);
    EXPECT_EQ(box.right(), 100 + 33 + 12);
    EXPECT_EQ(box.bottom(), 200 + 4);
    EXPECT_DOUBLE_EQ(MapView::spacing(kGroup), 98.8);
}

MapPlace place(double latitude, double longitude, double minimumZoom, const char* name) {
    MapPlace p;
    p.location = GeoPoint(latitude, longitude);
    p.point = MapPoint(p.location);
    p.minimumZoom = minimumZoom;
    p.names = {name, name, name};
    return p;
}

// A crowded corner of Europe, Tokyo far off, and smaller places that show at
// zoom 2 (stored by minimum zoom, as the file keeps them).
std::shared_ptr<const WorldMap> crowdedWorld() {
    return std::make_shared<const WorldMap>(
        std::map<WorldMap::Layer, WorldMap::Details>{},
        std::vector<MapPlace>{place(48.85, 2.35, 1, "Paris"), place(51.5, -0.12, 1, "London"),
                              place(50.85, 4.35, 1, "Brussels"), place(52.37, 4.9, 1, "Amsterdam"),
                              place(35.68, 139.69, 1, "Tokyo"), place(30.04, 31.24, 2, "Cairo"),
                              place(41.9, 12.5, 2, "Rome"), place(28.6, 77.2, 2, "Delhi"),
                              place(55.75, 37.6, 2, "Moscow"), place(1.35, 103.8, 2, "Singapore")});
}

// The box a label keeps for itself: 18 high, its estimated name width plus
// 10, reaching 4 past its point on the side it starts from.
QRectF labelBox(const MapLabel& label) {
    const double width = MapLabel::estimatedWidth(label.name) + 10;
    const double x = label.position.x();
    const double top = label.position.y() - 9;
    return label.leading ? QRectF(x - width + 4, top, width, 18) : QRectF(x - 4, top, width, 18);
}

TEST(MapViewLabels, StayClearOfMarkersEachOtherAndTheClearRectsOutside) {
    MapScene scene(style::Ground::night, kSize.toSize());
    scene.view->setWorldMap(crowdedWorld());
    scene.camera = MapCamera(MapPoint(GeoPoint(40, 40)), 2);
    const QRectF clear(150, 40, 500, 400);
    struct Case {
        std::optional<QRectF> clear;
        bool markerOnParis;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{clear, false}, Case{std::nullopt, true},
                          Case{clear, true}}) {
        scene.view->setClearFrame(c.clear);
        std::vector<MapMarker> markers{MapMarker("delhi", GeoPoint(27, 78))};
        if (c.markerOnParis) markers.emplace_back("paris", GeoPoint(48.85, 2.35));
        scene.view->setMarkers(std::make_shared<MapMarkerSet>(markers));
        const std::vector<MapLabel>& labels = scene.view->labels();
        const QRectF bounds = scene.view->clearRect();
        const auto named = [&](const QString& name) {
            return std::any_of(labels.begin(), labels.end(),
                               [&](const MapLabel& l) { return l.name == name; });
        };
        EXPECT_EQ(named("Paris"), !c.markerOnParis);
        EXPECT_FALSE(named("Delhi"));             // under its marker
        EXPECT_TRUE(named("Tokyo") == !c.clear);  // Tokyo lies right of the clear rect
        EXPECT_LT(labels.size(), 10u);            // the crowd cannot all be named
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const QRectF box = labelBox(labels[i]);
            EXPECT_TRUE(bounds.contains(box)) << labels[i].name.toStdString();
            for (const QRectF& obstacle : scene.view->obstacles())
                EXPECT_FALSE(box.intersects(obstacle)) << labels[i].name.toStdString();
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(box.intersects(labelBox(labels[j])))
                    << labels[i].name.toStdString() << " / " << labels[j].name.toStdString();
        }
    }
}

// Once the event loop is free after a paint, the names that zooms a little
// further in and out would show get their pictures made ahead: a paint there
// then makes none itself, and shows what it would have shown.
TEST(MapViewLabels, NamesOfTheZoomsAheadAreMadeOnceTheLoopIsFree) {
    struct Case {
        bool loopBetween;
        bool secondPaintMakesNames;
    };
    std::vector<QImage> shown;
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        MapScene scene(style::Ground::night, kSize.toSize());
        scene.view->setWorldMap(crowdedWorld());
        // Only the places for zoom 1 show here; those for zoom 2 join at 2.
        scene.camera = MapCamera(MapPoint(GeoPoint(40, 40)), 1.6);
        scene.view->cameraChanged();
        scene.view->grab();
        const MapLabelSprites& sprites = scene.view->labelSprites();
        const int first = sprites.madeForFrames();
        const int keptBefore = sprites.kept();
        ASSERT_GT(first, 0);
        if (c.loopBetween) {
            runPending();
            QThreadPool::globalInstance()->waitForDone();
            // Made ahead: still to be taken, or taken already by a later
            // preparation of the same turn of the loop, whichever came first.
            EXPECT_GT(sprites.underWay() + sprites.kept() - keptBefore, 0);
        }
        scene.camera = MapCamera(scene.camera.center(), 2);
        scene.view->cameraChanged();
        shown.push_back(scene.view->grab().toImage());
        const auto named = [&](const QString& name) {
            const std::vector<MapLabel>& labels = scene.view->labels();
            return std::any_of(labels.begin(), labels.end(),
                               [&](const MapLabel& l) { return l.name == name; });
        };
        EXPECT_TRUE(named("Rome"));
        EXPECT_EQ(sprites.madeForFrames() > first, c.secondPaintMakesNames) << c.loopBetween;
        EXPECT_EQ(sprites.underWay(), 0);
        QThreadPool::globalInstance()->waitForDone();
    }
    EXPECT_EQ(shown[0], shown[1]);
}

// Within a wheel zoom, once the event loop is free after a notch, the names
// the next notch turned alike would show are made ahead: its frame, where
// places of the next rank join, then makes none itself and shows the same.
TEST(MapViewLabels, NamesOfTheNextWheelNotchAreMadeOnceTheLoopIsFree) {
    const QPointF at(400, 250);
    struct Case {
        bool loopBetween;
        bool secondNotchMakesNames;
    };
    std::vector<QImage> shown;
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        MapScene scene(style::Ground::night, kSize.toSize());
        scene.view->setWorldMap(crowdedWorld());
        // The notches reach zoom 1.66, then 1.83, where Rome joins.
        scene.camera = MapCamera(MapPoint(GeoPoint(40, 40)), 1.5);
        scene.root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
        ASSERT_TRUE(scene.wheel(at, {0, 120}));
        scene.view->grab();
        const MapLabelSprites& sprites = scene.view->labelSprites();
        if (c.loopBetween) {
            runPending();
            QThreadPool::globalInstance()->waitForDone();
        }
        const int before = sprites.madeForFrames();
        ASSERT_TRUE(scene.wheel(at, {0, 120}));
        ASSERT_GE(scene.camera.zoom(), 1.8);
        shown.push_back(scene.view->grab().toImage());
        const std::vector<MapLabel>& labels = scene.view->labels();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                [](const MapLabel& l) { return l.name == "Rome"; }));
        EXPECT_EQ(sprites.madeForFrames() > before, c.secondNotchMakesNames) << c.loopBetween;
        QThreadPool::globalInstance()->waitForDone();
    }
    EXPECT_EQ(shown[0], shown[1]);
}

// Names made ahead are made once, each only while neither kept nor under way,
// and never fill the room a frame's own new names need.
TEST(MapLabelSprites, MakesNamesAheadOnlyWithRoomLeftForAFrame) {
    const style::Theme theme(style::Ground::night, style::Backdrop::matching, false);
    const auto labelsFrom = [](int first, int count) {
        std::vector<MapLabel> labels;
        for (int i = first; i < first + count; ++i)
            labels.push_back(MapLabel{QStringLiteral("Place %1").arg(i), QPointF(40, 40)});
        return labels;
    };
    struct Case {
        int kept;      // names painted first
        int ahead;     // new names asked for ahead
        int underWay;  // made ahead
    };
    constexpr int room = MapLabelSprites::kKept - MapLabelSprites::kFrameRoom;
    for (const Case& c : {Case{0, 10, 10}, Case{room - 10, 10, 10}, Case{room - 9, 10, 0}}) {
        MapLabelSprites sprites;
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        if (c.kept > 0) {
            QPainter painter(&image);
            sprites.paint(painter, labelsFrom(0, c.kept), theme);
        }
        ASSERT_EQ(sprites.kept(), c.kept);
        // Kept names and names asked for twice start nothing more.
        std::vector<MapLabel> asked = labelsFrom(c.kept, c.ahead);
        const std::vector<MapLabel> keptToo = labelsFrom(0, std::min(c.kept, 5));
        asked.insert(asked.end(), keptToo.begin(), keptToo.end());
        sprites.prepare(asked, theme, 1);
        sprites.prepare(asked, theme, 1);
        // Made ahead: still under way, or already taken by the second
        // preparation when the pool was quicker.
        EXPECT_EQ(sprites.underWay() + sprites.kept() - c.kept, c.underWay) << c.kept;
        QThreadPool::globalInstance()->waitForDone();
        const int madeBefore = sprites.madeForFrames();
        QPainter painter(&image);
        sprites.paint(painter, labelsFrom(c.kept, c.ahead), theme);
        EXPECT_EQ(sprites.underWay(), 0);
        EXPECT_EQ(sprites.madeForFrames() - madeBefore, c.ahead - c.underWay) << c.kept;
    }
}

// A stock hands out wholly transparent pictures of the size asked, at the
// scale asked: made ahead on the pool, given back after being drawn on (and
// then cleared), or made at once when it holds none of that size; it keeps
// no more than its room.
TEST(MapSpriteStock, HandsOutClearedPicturesOfTheSizeAsked) {
    const QSize pixels(40, 30);
    const auto wholly = [](const QImage& image, QRgb pixel) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != pixel) return false;
        return true;
    };
    const auto drawnOn = [&](QImage image) {
        image.fill(qRgba(200, 40, 40, 255));
        return image;
    };
    struct Case {
        const char* name;
        int filled;     // pictures the pool is asked to make first
        int givenBack;  // pictures drawn on and given back
        QSize asked;
        std::size_t stockedAfter;  // what the stock holds after one take
    };
    constexpr int kRoom = int(MapSpriteStock::kStocked);
    for (const Case& c :
         {Case{"empty", -1, 0, pixels, 0},
          Case{"made ahead", 0, 0, pixels, MapSpriteStock::kStocked - 1},
          Case{"given back", -1, 3, pixels, 2},
          Case{"another size", 0, 0, QSize(41, 30), MapSpriteStock::kStocked},
          Case{"beyond its room", -1, kRoom + 5, pixels, MapSpriteStock::kStocked - 1}}) {
        MapSpriteStock stock;
        if (c.filled < 0) {
            // Set to the size without anything made: given pictures fill it.
            stock.fill(pixels);
            QThreadPool::globalInstance()->waitForDone();
            while (stock.stocked() > 0) stock.take(pixels, 1);
        } else {
            stock.fill(pixels);
            QThreadPool::globalInstance()->waitForDone();
            EXPECT_EQ(stock.stocked(), MapSpriteStock::kStocked) << c.name;
            EXPECT_EQ(stock.underWay(), 0u) << c.name;
        }
        for (int i = 0; i < c.givenBack; ++i)
            stock.give(drawnOn(QImage(pixels, QImage::Format_ARGB32_Premultiplied)));
        const QImage taken = stock.take(c.asked, 2);
        EXPECT_EQ(taken.size(), c.asked) << c.name;
        EXPECT_EQ(taken.devicePixelRatio(), 2) << c.name;
        EXPECT_EQ(taken.format(), QImage::Format_ARGB32_Premultiplied) << c.name;
        EXPECT_TRUE(wholly(taken, 0)) << c.name;
        EXPECT_EQ(stock.stocked(), c.stockedAfter) << c.name;
    }
}

class MapViewShown : public ::testing::Test {
  protected:
    void SetUp() override {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
        scene_ = std::make_unique<MapScene>();
        scene_->camera = MapCamera(MapPoint(0.5, 0.4), 4);
        scene_->root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene_->root));
    }

    MapView& view() { return *scene_->view; }
    std::unique_ptr<MapScene> scene_;
};

TEST_F(MapViewShown, WheelZoomsOrPansByItsKindAndLeavesWhatFallsOutside) {
    const QRectF clear(100, 50, 500, 350);
    view().setClearFrame(clear);
    const QPointF at(300, 200);
    struct Case {
        const char* what;
        QPoint angle;
        QPoint pixels;
        Qt::KeyboardModifiers modifiers;
        Qt::ScrollPhase phase;
        std::optional<double> zoomSteps;  // else a pan by the pixels
    };
    for (const Case& c : {
             Case{"a notch of a wheel zooms", {0, 120}, {}, Qt::NoModifier, Qt::NoScrollPhase, 1.0},
             Case{"a notch back zooms out", {0, -120}, {}, Qt::NoModifier, Qt::NoScrollPhase, -1.0},
             Case{"30 notches zoom by ten", {0, 3600}, {}, Qt::NoModifier, Qt::NoScrollPhase, 10.0},
             Case{"a notch with Ctrl zooms",
                  {0, 240},
                  {},
                  Qt::ControlModifier,
                  Qt::NoScrollPhase,
                  2.0},
             Case{"a trackpad pans",
                  {0, 40},
                  {12, -30},
                  Qt::NoModifier,
                  Qt::ScrollUpdate,
                  std::nullopt},
             Case{"a smooth wheel's pixels pan",
                  {0, 40},
                  {0, 16},
                  Qt::NoModifier,
                  Qt::NoScrollPhase,
                  std::nullopt},
             Case{"a trackpad with Ctrl zooms at 0.05",
                  {0, 40},
                  {0, 30},
                  Qt::ControlModifier,
                  Qt::ScrollUpdate,
                  1.5},
         }) {
        const MapCamera before = scene_->camera;
        EXPECT_TRUE(scene_->wheel(at, c.angle, c.pixels, c.modifiers, c.phase)) << c.what;
        if (c.zoomSteps)
            expectCamera(scene_->camera, before.zooming(std::pow(1.12, *c.zoomSteps), at, kSize));
        else
            expectCamera(scene_->camera, before.panned(QSizeF(c.pixels.x(), c.pixels.y())));
    }
    // Outside the clear rect the event goes on and the camera stays.
    const MapCamera before = scene_->camera;
    EXPECT_FALSE(scene_->wheel(QPointF(50, 200), {0, 120}));
    EXPECT_FALSE(scene_->wheel(QPointF(300, 420), {0, 120}, {0, 10}, Qt::ControlModifier));
    EXPECT_EQ(scene_->camera, before);
}

TEST_F(MapViewShown, WheelIsLeftAloneWhileTheWorkspaceIsCovered) {
    const MapCamera before = scene_->camera;
    scene_->context->setWorkspaceCovered(true);
    EXPECT_FALSE(view().scrolls().isStarted());
    EXPECT_FALSE(scene_->wheel(QPointF(300, 200), {0, 120}));
    EXPECT_EQ(scene_->camera, before);
    scene_->context->setWorkspaceCovered(false);
    EXPECT_TRUE(scene_->wheel(QPointF(300, 200), {0, 120}));
    expectCamera(scene_->camera, before.zooming(1.12, QPointF(300, 200), kSize));
}

TEST_F(MapViewShown, DoubleClicksFlyOneStepInAndAddUp) {
    const MapCamera start = scene_->camera;
    const QPoint at(500, 300);
    QTest::mouseDClick(&view(), Qt::LeftButton, Qt::NoModifier, at);
    const MapCamera first = start.zooming(2, at, kSize);
    ASSERT_TRUE(view().flight().destination());
    EXPECT_EQ(*view().flight().destination(), first);
    // Half way through the flight a second double click goes on from where the first ends.
    runPending();
    for (int frame = 0; frame < 20; ++frame) {
        scene_->clock.advance(8ms);
        runPending();
    }
    EXPECT_NE(scene_->camera, start);
    EXPECT_NE(scene_->camera, first);
    QTest::mouseDClick(&view(), Qt::LeftButton, Qt::NoModifier, at);
    const MapCamera second = first.zooming(2, at, kSize);
    for (int frame = 0; frame < 100 && view().flight().destination(); ++frame) {
        scene_->clock.advance(8ms);
        runPending();
    }
    EXPECT_FALSE(view().flight().destination());
    expectCamera(scene_->camera, second);
    EXPECT_NEAR(scene_->camera.zoom(), 6, 1e-9);
    // A double click on the map is no background click.
    scene_->clock.advance(1s);
    runPending();
    EXPECT_EQ(scene_->backgroundClicks, 0);
}

TEST_F(MapViewShown, ReduceMotionJumpsAndTheDeepestZoomStays) {
    scene_->context->setAccessibility(true, false, false);
    const QPoint at(200, 100);
    const MapCamera start = scene_->camera;
    QTest::mouseDClick(&view(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(view().flight().destination());
    expectCamera(scene_->camera, start.zooming(2, at, kSize));
    scene_->camera = MapCamera(MapPoint(0.3, 0.3), 11);
    view().cameraChanged();
    QTest::mouseDClick(&view(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(scene_->camera, MapCamera(MapPoint(0.3, 0.3), 11));
}

TEST_F(MapViewShown, DragPansFromItsStartAndEndsAFlight) {
    QTest::mouseDClick(&view(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 250));
    runPending();
    for (int frame = 0; frame < 12; ++frame) {
        scene_->clock.advance(8ms);
        runPending();
    }
    EXPECT_NE(scene_->camera.zoom(), 4);
    ASSERT_TRUE(view().flight().destination());
    const MapCamera before = scene_->camera;
    QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    QTest::mouseMove(&view(), QPoint(310, 205));
    QTest::mouseMove(&view(), QPoint(340, 230));
    QTest::mouseRelease(&view(), Qt::LeftButton, Qt::NoModifier, QPoint(340, 230));
    expectCamera(scene_->camera, before.panned(QSizeF(40, 30)));
    const MapCamera dragged = scene_->camera;
    for (int frame = 0; frame < 60; ++frame) {
        scene_->clock.advance(8ms);
        runPending();
    }
    EXPECT_FALSE(view().flight().destination());
    EXPECT_EQ(scene_->camera, dragged);
    // A drag is no click either.
    scene_->clock.advance(1s);
    runPending();
    EXPECT_EQ(scene_->backgroundClicks, 0);
}

TEST_F(MapViewShown, PinchZoomsAboutWhereItBegan) {
    const MapCamera start = scene_->camera;
    const QPointF at(250, 150);
    const auto gesture = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                  view().mapToGlobal(at), value, QPointF());
        QApplication::sendEvent(&view(), &event);
    };
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 0.5);
    gesture(Qt::ZoomNativeGesture, 1.0 / 3);  // 1.5 x 4/3: magnification 2
    expectCamera(scene_->camera, start.zooming(2, at, kSize));
    gesture(Qt::EndNativeGesture, 0);
    EXPECT_NEAR(scene_->camera.zoom(), start.zoom() + 1, 1e-9);
}

TEST_F(MapViewShown, ClicksReachTheMarkerOrTheMapAfterTheDoubleClickWait) {
    const QPointF spot(400, 300);
    // One marker standing on the point under `spot`.
    MapMarker marker;
    marker.id = "a";
    marker.point = scene_->camera.mapPoint(spot, kSize);
    view().setMarkers(std::make_shared<MapMarkerSet>(std::vector<MapMarker>{marker}));
    ASSERT_EQ(view().placed().size(), 1u);
    const QRectF frame = view().markerFrame(view().placed()[0]);
    EXPECT_EQ(frame, QRectF(400 - 33, 300 - 76, 66, 76));

    QTest::mouseClick(&view(), Qt::LeftButton, Qt::ControlModifier, QPoint(400, 260));
    ASSERT_EQ(scene_->log.clicks.size(), 1u);
    EXPECT_TRUE(scene_->log.modifiers[0].testFlag(Qt::ControlModifier));
    QTest::mouseDClick(&view(), Qt::LeftButton, Qt::NoModifier, QPoint(380, 290));
    EXPECT_EQ(scene_->log.doubleClicks, std::vector<QString>{"a"});
    EXPECT_FALSE(view().flight().destination());

    // The map's own click waits for the double click's interval.
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    scene_->clock.advance(399ms);
    runPending();
    EXPECT_EQ(scene_->backgroundClicks, 0);
    scene_->clock.advance(2ms);
    runPending();
    EXPECT_EQ(scene_->backgroundClicks, 1);

    // Hover follows the pointer.
    QTest::mouseMove(&view(), QPoint(400, 280));
    ASSERT_TRUE(scene_->marker("a"));
    EXPECT_TRUE(scene_->marker("a")->hovering);
    QTest::mouseMove(&view(), QPoint(600, 100));
    EXPECT_FALSE(scene_->marker("a")->hovering);
}

TEST_F(MapViewShown, MarkerViewsLiveWhileTheirClusterIsPlaced) {
    MapMarker a, b;
    a.id = "a";
    a.point = scene_->camera.mapPoint(QPointF(400, 300), kSize);
    b.id = "b";
    b.point = scene_->camera.mapPoint(QPointF(430, 300), kSize);  // one cluster at zoom 4
    view().setMarkers(std::make_shared<MapMarkerSet>(std::vector<MapMarker>{a, b}));
    ASSERT_EQ(view().placed().size(), 1u);
    MapMarkerView* first = view().markerView("a");
    ASSERT_TRUE(first);
    EXPECT_EQ(scene_->log.made, 1);
    // Panned a little: the same cluster keeps its view.
    scene_->camera = scene_->camera.panned(QSizeF(20, 0));
    view().cameraChanged();
    EXPECT_EQ(view().markerView("a"), first);
    EXPECT_EQ(scene_->log.made, 1);
    // Zoomed in between them: the two part and "b" gets a view of its own.
    scene_->camera =
        MapCamera(MapCamera(MapPoint(0.5, 0.4), 4).mapPoint(QPointF(415, 300), kSize), 8);
    view().cameraChanged();
    EXPECT_EQ(view().placed().size(), 2u);
    EXPECT_TRUE(view().markerView("b"));
    // Panned away: none is placed and the views go.
    scene_->camera = scene_->camera.panned(QSizeF(-3000, 0));
    view().cameraChanged();
    EXPECT_TRUE(view().placed().empty());
    EXPECT_FALSE(view().markerView("a"));
}

TEST_F(MapViewShown, TheQuarterZoomsEitherSideOfTheShownOneArePreparedAhead) {
    MapMarker a, b;
    a.id = "a";
    a.point = scene_->camera.mapPoint(QPointF(400, 300), kSize);
    b.id = "b";
    b.point = scene_->camera.mapPoint(QPointF(470, 300), kSize);
    const auto markers = std::make_shared<MapMarkerSet>(std::vector<MapMarker>{a, b});
    view().setMarkers(markers);
    view().placed();
    MapMarkerSet::preparationPool().waitForDone();
    const double zoom = std::floor(scene_->camera.zoom() * 4) / 4;
    EXPECT_TRUE(markers->isPrepared(zoom - 0.25));
    EXPECT_TRUE(markers->isPrepared(zoom + 0.25));
    // A step in reaches one: its clusters are the prepared ones, and the
    // steps beside it are prepared in turn.
    scene_->camera = MapCamera(scene_->camera.center(), zoom + 0.25);
    view().cameraChanged();
    const auto placed = view().placed();
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(markers->groups().count(zoom + 0.25), 1u);
    MapMarkerSet::preparationPool().waitForDone();
    EXPECT_TRUE(markers->isPrepared(zoom + 0.5));
    EXPECT_FALSE(markers->isPrepared(zoom - 0.25));
}

// A marker whose look is its count, counting its paints.
class CountCard final : public MapMarkerView {
  public:
    CountCard(const MapCluster& cluster, int& paints)
        : count_(cluster.markers.size()), paints_(paints) {}
    void setCluster(const MapCluster& cluster) override { count_ = cluster.markers.size(); }
    std::optional<std::size_t> look() override { return count_; }
    void paint(QPainter& painter, QSizeF frame) override {
        ++paints_;
        painter.fillRect(QRectF(QPointF(0, 0), frame), count_ > 1 ? Qt::white : Qt::gray);
    }

  private:
    std::size_t count_;
    int& paints_;
};

TEST_F(MapViewShown, MarkersThatLookAlikeArePaintedOnceAndFoundAgainAfterTheyWent) {
    int paints = 0;
    view().setGroup([&paints](const MapCluster& cluster) {
        return std::make_unique<CountCard>(cluster, paints);
    });
    std::vector<MapMarker> markers;
    for (const auto& [id, x] : {std::pair{"a", 150.0}, {"b", 400.0}, {"c", 650.0}, {"d", 660.0}}) {
        MapMarker marker;
        marker.id = id;
        marker.point = scene_->camera.mapPoint(QPointF(x, 300), kSize);
        markers.push_back(marker);
    }
    view().setMarkers(std::make_shared<MapMarkerSet>(markers));
    const auto paintView = [this] {
        QImage image(kSize.toSize(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view().paintContent(painter);
    };
    paintView();
    // Two single markers and a pair: two looks, two pictures.
    ASSERT_EQ(view().placed().size(), 3u);
    EXPECT_EQ(paints, 2);
    paintView();
    EXPECT_EQ(paints, 2);
    // Panned away, their views go; back again, new views find the pictures.
    const MapCamera start = scene_->camera;
    scene_->camera = start.panned(QSizeF(-3000, 0));
    view().cameraChanged();
    paintView();
    EXPECT_TRUE(view().placed().empty());
    scene_->camera = start;
    view().cameraChanged();
    paintView();
    EXPECT_EQ(view().placed().size(), 3u);
    EXPECT_EQ(paints, 2);
}

// Once the event loop is free after a wheel notch, the marker pictures the
// next notch, turned alike, would draw are made ahead: its frame then paints
// none itself and shows what it would have shown.
TEST_F(MapViewShown, MarkerPicturesOfTheNextNotchAreMadeOnceTheLoopIsFree) {
    const QPointF at(400, 250);
    const MapCamera start(MapPoint(0.5, 0.4), 3.95);
    // Two pairs, 90 points apart at zoom 4: together up to the first notch
    // (zoom 4.11), apart at the second (4.28), where a new look comes.
    const MapCamera four(start.center(), 4);
    std::vector<MapMarker> markers;
    for (const auto& [id, x, y] : {std::tuple{"a", 250.0, 200.0},
                                   {"b", 340.0, 200.0},
                                   {"c", 450.0, 300.0},
                                   {"d", 540.0, 300.0}}) {
        MapMarker marker;
        marker.id = id;
        marker.point = four.mapPoint(QPointF(x, y), kSize);
        markers.push_back(marker);
    }
    struct Case {
        bool loopBetween;
        int paintedBySecondNotch;
    };
    std::vector<QImage> shown;
    std::vector<int> painted;
    for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
        int paints = 0;
        view().setGroup([&paints](const MapCluster& cluster) {
            return std::make_unique<CountCard>(cluster, paints);
        });
        view().setMarkers(std::make_shared<MapMarkerSet>(markers));
        scene_->camera = start;
        view().cameraChanged();
        view().grab();
        ASSERT_TRUE(scene_->wheel(at, {0, 120}));
        view().grab();
        ASSERT_EQ(view().placed().size(), 2u);
        if (c.loopBetween) {
            MapMarkerSet::preparationPool().waitForDone();
            runPending();
        }
        const int before = paints;
        ASSERT_TRUE(scene_->wheel(at, {0, 120}));
        shown.push_back(view().grab().toImage());
        EXPECT_EQ(view().placed().size(), 4u);
        EXPECT_EQ(paints - before, c.paintedBySecondNotch) << c.loopBetween;
        painted.push_back(paints);
        runPending();
        QThreadPool::globalInstance()->waitForDone();
    }
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(painted[0], painted[1]);  // each look painted once either way
}

// A marker that fills whole-point rectangles, one reaching into the room
// around its frame on the left and top, another to the frame's bottom right,
// and a speck above both with wholly transparent rows between.
class BlockCard final : public MapMarkerView {
  public:
    void setCluster(const MapCluster&) override {}
    std::optional<std::size_t> look() override { return 7; }
    void paint(QPainter& painter, QSizeF frame) override {
        painter.fillRect(QRectF(-9, -5, 30, 20), QColor(200, 40, 40, 180));
        painter.fillRect(QRectF(10, 12, frame.width() - 10, frame.height() - 12),
                         QColor(40, 90, 220));
        painter.fillRect(QRectF(frame.width() - 1, frame.height() - 1, 1, 1), Qt::white);
        painter.fillRect(QRectF(40, -14, 3, 2), QColor(250, 220, 60));
    }
};

TEST_F(MapViewShown, AMarkersPictureShowsAllItsViewPaints) {
    view().setGroup([](const MapCluster&) { return std::make_unique<BlockCard>(); });
    MapMarker marker;
    marker.id = "a";
    marker.point = scene_->camera.mapPoint(QPointF(300, 280), kSize);
    view().setMarkers(std::make_shared<MapMarkerSet>(std::vector<MapMarker>{marker}));
    ASSERT_EQ(view().placed().size(), 1u);
    const QRectF frame = view().markerFrame(view().placed()[0]);
    for (const double ratio : {1.0, 2.0}) {
        QImage shown(kSize.toSize() * ratio, QImage::Format_ARGB32_Premultiplied);
        shown.setDevicePixelRatio(ratio);
        shown.fill(Qt::black);
        QImage painted = shown;
        {
            QPainter painter(&shown);
            view().paintContent(painter);
        }
        {
            // The picture of the map stands beneath; the marker alone, painted
            // straight where its frame is, over what the view drew without it.
            view().setGroup([](const MapCluster&) { return std::unique_ptr<MapMarkerView>(); });
            QPainter painter(&painted);
            view().paintContent(painter);
            painter.translate(QPointF(std::round(frame.left() * ratio) / ratio,
                                      std::round(frame.top() * ratio) / ratio));
            BlockCard().paint(painter, kGroup);
            view().setGroup([](const MapCluster&) { return std::make_unique<BlockCard>(); });
        }
        EXPECT_EQ(shown, painted) << "at scale " << ratio;
    }
}

TEST_F(MapViewShown, MarkersAreAccessibleChildren) {
    MapMarker a, b, c;
    a.id = "a";
    a.point = scene_->camera.mapPoint(QPointF(200, 300), kSize);
    b.id = "b";
    b.point = scene_->camera.mapPoint(QPointF(210, 300), kSize);
    c.id = "c";
    c.point = scene_->camera.mapPoint(QPointF(600, 300), kSize);
    view().setMarkers(std::make_shared<MapMarkerSet>(std::vector<MapMarker>{a, b, c}));
    QAccessibleInterface* map = QAccessible::queryAccessibleInterface(&view());
    ASSERT_TRUE(map);
    ASSERT_EQ(map->childCount(), 2);
    QAccessibleInterface* pair = map->child(0);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->role(), QAccessible::Button);
    EXPECT_EQ(pair->text(QAccessible::Name), "2 here");
    EXPECT_TRUE(pair->state().selected);
    EXPECT_FALSE(map->child(1)->state().selected);
    EXPECT_EQ(pair->rect().size(), QSize(66, 76));
    QAccessibleActionInterface* actions = pair->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->actionNames(),
              QStringList({QAccessibleActionInterface::pressAction(), "open"}));
    actions->doAction(QAccessibleActionInterface::pressAction());
    actions->doAction("open");
    EXPECT_EQ(scene_->log.clicks, std::vector<QString>{"a"});
    EXPECT_EQ(scene_->log.doubleClicks, std::vector<QString>{"a"});
}

}  // namespace
}  // namespace palomir::map
