// The lens layer over a library model on the scripted C interface: the
// backdrop's opacity by ground and backdrop, clicks on the backdrop and the
// band closing the lens, the field mask's alpha read from the band's picture
// at several reveals, the timeline's zoom thresholds and its morph bookkeeping
// over two quick unit changes, map zoom clicks that add up, and both fits.

#include "palomir/library/lens_layer.hpp"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

#include "event_loop.hpp"
#include "library_scene.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/library/field_mask.hpp"
#include "palomir/library/library_model.hpp"
#include "scripted_library.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;
using Kind = LibraryLens::Kind;
using palomir::testing::Reply;

// Puts a LensLayer over a LibraryModel whose backend calls a script answers, drives the layer, and
// reads the outcome from the model's lens, the layer's getters or rendered pixels. show() opens
// the lens in the model before it builds the layer as a child of the test's scene, so the scene
// owns the layer and both are gone before the fixture's model. Two clocks are kept apart:
// scene.clock moves the timeline's morph, while fly() advances modelClock_ for the map's flights.
// The geometry test at the end needs neither a scene nor a model.
class LensLayerTest : public ::testing::Test {
  protected:
    LensLayerTest() {
        // Every call but the usual loads is answered with an empty message.
        library_.setScript(
            [](const std::string& method, const std::string&) -> std::optional<Reply> {
                // Returning nullopt leaves these loads to the scripted library instead of the
                // empty reply below.
                if (method.find("QueryVersions") != std::string::npos ||
                    method.find("CountVersions") != std::string::npos ||
                    method.find("ListFolders") != std::string::npos ||
                    method.find("ListEquipment") != std::string::npos ||
                    method.find("ListTags") != std::string::npos)
                    return std::nullopt;
                return Reply(false, std::string());
            });
        // The model gets its own virtual clock here, so its flights move only when a test advances
        // modelClock_, whatever the scene's clock does.
        model_ =
            std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                           QUrl::fromLocalFile("/copies"), modelClock_, 1 << 24);
        serve();
    }

    // Answers in two rounds: running the pending events can deliver the first replies and let the
    // model send follow-up calls, which the second round then answers.
    void serve() {
        library_.serve();
        palomir::testing::runPending();
        library_.serve();
    }

    // The layer over the whole scene, the lens shown.
    LensLayer* show(testing::Scene& scene, Kind kind, double reveal,
                    QSize size = QSize(1200, 800)) {
        // The model must already show the lens, with its calls answered, before the layer is built
        // over it; a click that closes the lens is then visible as a change in the model.
        model_->openLens(kind);
        serve();
        scene.root.resize(size);
        // The root takes the layer as its child, so the returned pointer is good only while the
        // scene lives.
        layer_ = new LensLayer(
            *model_, kind, LensGeometry{QSizeF(size)}, reveal, [](const QString&) {}, scene.ticker,
            &scene.root);
        layer_->setGeometry(QRect(QPoint(0, 0), size));
        scene.root.show();
        // The clicks and grabs need a window that is really on screen, so this waits for it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
        return layer_;
    }

    // Lets the model's map flights run for a while.
    void fly(std::chrono::milliseconds time) {
        // Steps of 8 ms, with events run after each, let a flight pass through its middle
        // positions instead of jumping to the end. The time is rounded up to whole steps: 100 ms
        // becomes 13 steps, or 104 ms, and 1 s is exactly 125.
        for (auto passed = 0ms; passed < time; passed += 8ms) {
            modelClock_.advance(8ms);
            palomir::testing::runPending();
        }
    }

    // The layer alone, drawn over nothing: its alpha is its own.
    static QImage alone(QWidget& widget) {
        // A new QImage holds undefined pixels, so it is cleared before the render. DrawChildren
        // without DrawWindowBackground keeps the widget's window background out; otherwise the
        // alpha read later would include it.
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // The order matters: members are destroyed from the last to the first, so the model goes
    // before the clock, preferences, library and harness it was built on.
    palomir::testing::ModelHarness harness_;
    palomir::testing::ScriptedLibrary library_{harness_};
    client::MemoryPreferenceStore preferences_;
    client::VirtualClock modelClock_;
    std::unique_ptr<LibraryModel> model_;
    LensLayer* layer_ = nullptr;
};

TEST_F(LensLayerTest, TheBackdropDimsByGroundAndBackdropTimesTheReveal) {
    struct Case {
        style::Ground ground;
        style::Backdrop backdrop;
        double opacity;
    };
    // Day and night trade values between matching and opposite, while grey gives 0.74 on both
    // grounds.
    const Case cases[] = {
        {style::Ground::day, style::Backdrop::matching, 0.68},
        {style::Ground::night, style::Backdrop::opposite, 0.68},
        {style::Ground::day, style::Backdrop::opposite, 0.74},
        {style::Ground::night, style::Backdrop::matching, 0.74},
        {style::Ground::day, style::Backdrop::grey, 0.74},
        {style::Ground::night, style::Backdrop::grey, 0.74},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(LensLayer::backdropOpacity(style::Theme(c.ground, c.backdrop, false)),
                         c.opacity);
        testing::Scene scene(c.ground);
        // The scene is made with a ground only, so the backdrop has to be set on its context
        // before the layer is shown.
        scene.context->setGroundAndBackdrop(c.ground, c.backdrop);
        LensLayer* layer = show(scene, Kind::map, 0.5);
        // Below the band, only the backdrop paints.
        const QImage image = alone(*layer);
        // At half reveal 0.68 becomes 0.34 and 0.74 becomes 0.37, alphas of about 87 and 94. The
        // tolerance of 0.01 is smaller than that gap, so a swapped pair would fail. The lens is
        // 520 high in this 800-point scene, which leaves y = 790 well clear of it.
        EXPECT_NEAR(qAlpha(image.pixel(20, 790)) / 255.0, 0.5 * c.opacity, 0.01)
            << int(c.ground) << int(c.backdrop);
        // Deleting a child takes it off its parent's list, so the scene does not delete it a
        // second time.
        delete layer;
    }
}

TEST_F(LensLayerTest, TheControlsNeverLieUnderTheFilterBar) {
    for (const Kind kind : {Kind::timeline, Kind::map}) {
        for (const int width : {1920, 1512, 1440, 1280, 1180}) {
            testing::Scene scene;
            LensLayer* layer = show(scene, kind, 1, QSize(width, 900));
            layer->resize(width, 900);
            palomir::testing::runPending();
            // The filter bar's place: the middle column, 10 points down, 40 high.
            const QRect filterBar(
                int(LensGeometry::kSidebarWidth + 20), 10,
                int(width - LensGeometry::kSidebarWidth - LensGeometry::kPanelWidth - 40), 40);
            // The controls' position is mapped into the layer's coordinates, the ones the filter
            // bar's place is given in.
            const QRect controls(layer->controls()->mapTo(layer, QPoint(0, 0)),
                                 layer->controls()->size());
            EXPECT_FALSE(controls.intersects(filterBar)) << int(kind) << " at " << width;
            // QRect::right() is the last column inside the rectangle, so this leaves at least 9
            // free columns at the layer's right edge.
            EXPECT_LE(controls.right(), width - 10) << int(kind) << " at " << width;
        }
    }
}

TEST_F(LensLayerTest, ClicksOnTheBackdropAndOnTheBandCloseTheLens) {
    testing::Scene scene;
    LensLayer* layer = show(scene, Kind::timeline, 0);
    // At reveal 0 the backdrop is clear and still takes clicks.
    for (QPoint at : {QPoint(600, 780), QPoint(600, 300), QPoint(40, 200)}) {
        // The click before this one closed the lens, so it is opened again for each position; the
        // assertion makes sure there is something to close.
        model_->openLens(Kind::timeline);
        ASSERT_EQ(model_->lens().shown(), Kind::timeline);
        // The click goes to the window, not to a chosen widget, so Qt's own hit testing decides
        // who receives it. A child that swallowed clicks over the band would make this fail.
        QTest::mouseClick(scene.root.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(model_->lens().shown(), std::nullopt) << at.x() << "," << at.y();
    }
    layer->setReveal(1);
    model_->openLens(Kind::timeline);
    // The close button must end in the same model state as the clicks on the backdrop.
    layer->controls()->button("xmark")->click();
    EXPECT_EQ(model_->lens().shown(), std::nullopt);
}

TEST_F(LensLayerTest, TheBandShowsThroughItsMaskAtEachReveal) {
    testing::Scene scene;
    LensLayer* layer = show(scene, Kind::timeline, 0);
    // The band is filled with opaque white, so the alpha found in its picture comes from the mask
    // alone.
    layer->setLensView(
        nullptr, [](QPainter& painter, const QRectF& band) { painter.fillRect(band, Qt::white); });
    const double h = layer->lensGeometry().lensHeight();
    const int mid = int(h / 2);
    struct Case {
        Kind kind;
        double reveal;
        QPoint at;
        int low, high;  // alpha bounds
    };
    // The scene is 1200 by 800, which makes the middle x = 600, h = 520 and mid = 260. Where a
    // soft edge is sampled the bounds are wide on purpose: at half reveal x = 350 lies 50 points
    // into a 300-point edge, about 42 of 255 on a straight ramp, and 30 to 200 accepts other
    // curves too.
    const Case cases[] = {
        // A 2-point sliver at the middle.
        {Kind::timeline, 0, {600, mid}, 80, 255},
        {Kind::timeline, 0, {604, mid}, 0, 0},
        // Half open: 300 points each way, soft edges of 300.
        {Kind::timeline, 0.5, {600, mid}, 250, 255},
        {Kind::timeline, 0.5, {280, mid}, 0, 0},
        {Kind::timeline, 0.5, {350, mid}, 30, 200},
        // Fully open on a band wider than 840: an opaque middle, soft edges.
        {Kind::timeline, 1, {600, mid}, 250, 255},
        {Kind::timeline, 1, {2, mid}, 0, 40},
        {Kind::timeline, 1, {600, 1}, 0, 30},
        {Kind::timeline, 1, {600, int(h) - 2}, 0, 40},
        // The map's spot: nothing at 0, its centre at 0.44 of the height when open.
        {Kind::map, 0, {600, 30}, 0, 5},
        {Kind::map, 1, {600, int(0.44 * h)}, 250, 255},
        {Kind::map, 1, {600, int(h) - 100}, 0, 200},
        {Kind::map, 0.5, {600, int(0.22 * h)}, 250, 255},
        {Kind::map, 0.5, {600, int(0.8 * h)}, 0, 5},
    };
    for (const Case& c : cases) {
        layer->setKind(c.kind);
        // The white fill is set again after the kind changes, so both kinds are measured with the
        // same opaque content.
        layer->setLensView(nullptr, [](QPainter& painter, const QRectF& band) {
            painter.fillRect(band, Qt::white);
        });
        layer->setReveal(c.reveal);
        const QImage band = layer->bandImage();
        // The case's point is used directly as a pixel index, which supposes one image pixel per
        // point.
        const int alpha = qAlpha(band.pixel(c.at));
        EXPECT_GE(alpha, c.low) << int(c.kind) << " " << c.reveal << " at " << c.at.x() << ","
                                << c.at.y();
        EXPECT_LE(alpha, c.high) << int(c.kind) << " " << c.reveal << " at " << c.at.x() << ","
                                 << c.at.y();
    }
    // The band and the bar slide down into place.
    layer->setReveal(0);
    // Closed, the band waits 56 points above its place and the bar is hidden; the checks after
    // setReveal(1) are the other end of the same slide.
    EXPECT_EQ(layer->band()->y(), -56);
    EXPECT_FALSE(layer->bar()->isVisible());
    layer->setReveal(1);
    EXPECT_EQ(layer->band()->y(), 0);
    EXPECT_EQ(layer->bar()->geometry(), QRect(0, 10, 1200, 40));
    // A widget with a graphics effect is painted through an offscreen picture, so the fully open
    // bar must carry none.
    EXPECT_EQ(layer->bar()->graphicsEffect(), nullptr);
    // A drawn mask is kept for its size, kind and reveal.
    FieldMask mask;
    const QImage& first = mask.image(QSize(400, 300), 1, Kind::map, 0.7);
    // The key is copied before the mask is asked again, because `first` is a reference and may
    // show a newer picture after the next call. Equal keys mean the same picture was handed back;
    // a change of reveal from 0.7 to 0.71 is enough to need a new one.
    const qint64 key = first.cacheKey();
    EXPECT_EQ(mask.image(QSize(400, 300), 1, Kind::map, 0.7).cacheKey(), key);
    EXPECT_NE(mask.image(QSize(400, 300), 1, Kind::map, 0.71).cacheKey(), key);
}

TEST_F(LensLayerTest, ZoomingTheTimelineKeepsTheScaleWithinAUnitAndStepsUnitsPastIt) {
    testing::Scene scene(style::Ground::night, true);
    LensLayer* layer = show(scene, Kind::timeline, 1);
    LibraryLens& lens = model_->lens();
    const double width = 1200;
    struct Case {
        TimelineCamera from;
        double factor, at;
        TimelineCamera to;
    };
    const TimelineCamera month{TimeUnit::month, 10, 1};
    // At scale 1 a month is 74 points wide. A pinch 74 points right of the centre is over moment
    // 11; at scale 1.5 that distance covers only 1 / 1.5 months, so the centre moves to about
    // 10.33. The pinch 148 points to the left holds moment 8, and at 0.7 the centre becomes 8 + 2
    // / 0.7, about 10.86. Doubling month's scale to 2, or halving it to 0.5, leaves the unit. With
    // no unit left to step to, the hour stops at 1.9 and the year at 0.6.
    const Case cases[] = {
        // Within the unit: the moment under the pinch stays under it.
        {month, 1.5, width / 2, {TimeUnit::month, 10, 1.5}},
        {month, 1.5, width / 2 + 74, {TimeUnit::month, 10 + 1 - 1 / 1.5, 1.5}},
        {month, 0.7, width / 2 - 148, {TimeUnit::month, 10 - 2 + 2 / 0.7, 0.7}},
        // Past the ends: the next unit at its entry scale.
        {month, 2, width / 2, *month.finer(width / 2, width, 0.75)},
        {month, 0.5, width / 2, *month.coarser(width / 2, width, 1.6)},
        // No finer than the hour, no coarser than the year.
        {{TimeUnit::hour, 5, 1.5}, 2, width / 2, {TimeUnit::hour, 5, 1.9}},
        {{TimeUnit::year, 5, 1}, 0.3, width / 2, {TimeUnit::year, 5, 0.6}},
    };
    for (const Case& c : cases) {
        // Each case starts from its own camera, so no result carries over into the next.
        lens.setTimelineCamera(c.from);
        layer->zoomTimeline(c.factor, c.at);
        const TimelineCamera& now = lens.timelineCamera();
        EXPECT_EQ(now.unit, c.to.unit) << c.factor;
        EXPECT_NEAR(now.center, c.to.center, 1e-9) << c.factor << " at " << c.at;
        EXPECT_NEAR(now.scale, c.to.scale, 1e-9) << c.factor;
    }
    // Two of the cases changed the unit, yet no morph may remain in this scene.
    EXPECT_FALSE(layer->timeline().morph.has_value());
}

TEST_F(LensLayerTest, TwoQuickUnitChangesMorphFromTheLatestCamera) {
    testing::Scene scene;
    LensLayer* layer = show(scene, Kind::timeline, 1);
    LibraryLens& lens = model_->lens();
    const TimelineCamera month{TimeUnit::month, 10, 1};
    lens.setTimelineCamera(month);
    const TimelineCamera day{TimeUnit::day, 300, 1};
    // The model's camera takes the new unit at once. Only the drawing lags: the morph keeps the
    // old camera and the phase it left from, and the animated phase runs from there to the target
    // phase.
    layer->moveTimeline(day);
    ASSERT_TRUE(layer->timeline().morph.has_value());
    EXPECT_EQ(*layer->timeline().morph, (TimelineMorph{month, 0}));
    EXPECT_EQ(layer->timeline().phase, 1);
    EXPECT_EQ(lens.timelineCamera().unit, TimeUnit::day);
    // 100 ms is chosen to land inside the animation, so the phase must lie strictly between 0 and
    // 1.
    scene.clock.advance(100ms);
    const double partWay = layer->animatedPhase();
    EXPECT_GT(partWay, 0);
    EXPECT_LT(partWay, 1);
    EXPECT_GT(layer->timeline().progress(partWay), 0);

    // The second change starts from the first one's target phase and camera.
    const TimelineCamera hour{TimeUnit::hour, 7000, 1};
    // The first change is still running here. The new morph must start from day at phase 1, where
    // the first was heading, and not from month or from the part-way phase.
    layer->moveTimeline(hour);
    EXPECT_EQ(*layer->timeline().morph, (TimelineMorph{day, 1}));
    EXPECT_EQ(layer->timeline().phase, 2);
    scene.clock.advance(3s);
    // Once the animation has settled the morph is dropped, and progress without a morph reads as
    // complete.
    EXPECT_FALSE(layer->timeline().morph.has_value());
    EXPECT_DOUBLE_EQ(layer->animatedPhase(), 2);
    EXPECT_EQ(layer->timeline().progress(2), 1);

    // The same unit moves without a morph; so does any change under reduce motion.
    layer->moveTimeline({TimeUnit::hour, 7100, 1});
    EXPECT_FALSE(layer->timeline().morph.has_value());
    // Reduce motion is switched on while the layer is already showing, so the layer has to heed
    // the change without being rebuilt.
    scene.context->setAccessibility(true, false, false);
    layer->moveTimeline(month);
    EXPECT_FALSE(layer->timeline().morph.has_value());
    EXPECT_EQ(lens.timelineCamera().unit, TimeUnit::month);
}

TEST_F(LensLayerTest, TheUnitPickerStepsTheCameraAboutTheStage) {
    testing::Scene scene(style::Ground::night, true);
    LensLayer* layer = show(scene, Kind::timeline, 1);
    LibraryLens& lens = model_->lens();
    const TimelineCamera month{TimeUnit::month, 10, 1.3};
    lens.setTimelineCamera(month);
    const LensGeometry geometry = layer->lensGeometry();
    layer->controls()->unitPicker()->segment(2)->click();
    // The step is made about the centre of the stage, x = 565 at this size, and not about the
    // band's middle at 600. With the wrong anchor the camera's centre would differ from the
    // expected one.
    const TimelineCamera expected = month.moved(TimeUnit::day, geometry.stage().center().x(), 1200);
    EXPECT_EQ(lens.timelineCamera().unit, TimeUnit::day);
    EXPECT_NEAR(lens.timelineCamera().center, expected.center, 1e-9);
    EXPECT_EQ(layer->controls()->unitPicker()->selectedIndex(), 2);
}

TEST_F(LensLayerTest, QuickMapZoomClicksAddUp) {
    testing::Scene scene;
    LensLayer* layer = show(scene, Kind::map, 1);
    LibraryLens& lens = model_->lens();
    const double start = lens.mapCamera().zoom();
    layer->controls()->button("plus")->click();
    fly(100ms);
    // The second click while the first flight still runs.
    ASSERT_LT(lens.mapCamera().zoom(), start + 1);
    layer->controls()->button("plus")->click();
    fly(1s);
    // The second click adds to the first one's target. Adding to the zoom reached part-way would
    // end below start + 2.
    EXPECT_NEAR(lens.mapCamera().zoom(), start + 2, 1e-9);
    layer->controls()->button("minus")->click();
    fly(1s);
    EXPECT_NEAR(lens.mapCamera().zoom(), start + 1, 1e-9);
    // Held at the ends.
    for (int i = 0; i < 14; ++i) layer->controls()->button("plus")->click();
    fly(1s);
    EXPECT_NEAR(lens.mapCamera().zoom(), map::MapCamera::kZoomRange.upper, 1e-9);
}

TEST_F(LensLayerTest, BothFitsUseTheStage) {
    testing::Scene scene(style::Ground::night, true);
    LensLayer* layer = show(scene, Kind::timeline, 1);
    LibraryLens& lens = model_->lens();
    const LensGeometry geometry = layer->lensGeometry();

    // No moments: nothing moves.
    const TimelineCamera before = lens.timelineCamera();
    layer->controls()->button("arrow.up.left.and.arrow.down.right")->click();
    EXPECT_EQ(lens.timelineCamera(), before);

    LibraryLens::Versions versions;
    // The clock text doubles as the id, which keeps the two ids distinct. Both photos share one
    // place, so a single point on the map stands for both markers later on.
    for (const char* clock : {"2019-05-05T05:05:05", "2021-08-01T10:00:00"}) {
        palomir::v1::WhereAndWhen& version = *versions.Add();
        version.set_version_id(clock);
        version.set_capture_clock(clock);
        version.mutable_location()->set_latitude(48.85);
        version.mutable_location()->set_longitude(2.35);
    }
    lens.load(versions, palomir::v1::Query(), Kind::timeline);
    const QRectF stage = geometry.stage();
    // The expected camera is worked out from the stage's edges before the click, so the button
    // must use the stage and not the full 1200 points.
    const std::optional<TimelineCamera> fitted =
        lens.fittedTimelineCamera(stage.left(), stage.right(), 1200);
    ASSERT_TRUE(fitted);
    layer->controls()->button("arrow.up.left.and.arrow.down.right")->click();
    EXPECT_EQ(lens.timelineCamera(), *fitted);

    // The map fits its markers into the fit area at once.
    layer->setKind(Kind::map);
    // The flag is raised by hand so that its clearing shows the fit was really made.
    lens.setMapNeedsFit(true);
    layer->controls()->button("arrow.up.left.and.arrow.down.right")->click();
    EXPECT_FALSE(lens.mapNeedsFit());
    // The camera is read without calling fly(), so a fit that flew there would fail. The view size
    // uses the lens height, 520, not the band height of 496.
    const QPointF paris = lens.mapCamera().screenPoint(map::GeoPoint(48.85, 2.35),
                                                       QSizeF(1200, geometry.lensHeight()));
    // One point of slack on each side absorbs rounding at the edge of the area.
    EXPECT_TRUE(geometry.fitArea().adjusted(-1, -1, 1, 1).contains(paris))
        << paris.x() << "," << paris.y();
}

TEST(LensGeometryTest, StageAndFitAreaAreStandardised) {
    // The band takes 0.62 of the height, 800 × 0.62 = 496, and the lens is 24 higher. The stage
    // leaves 234 points on the left and 304 on the right; the fit area lies 60 further in on both
    // sides.
    const LensGeometry wide{QSizeF(1200, 800)};
    EXPECT_EQ(wide.bandHeight(), 496);
    EXPECT_EQ(wide.lensHeight(), 520);
    EXPECT_EQ(wide.stage(), QRectF(234, 56, 662, 420));
    EXPECT_EQ(wide.fitArea(), QRectF(294, 144, 542, 302));
    // Narrower than the margins: the width folds back.
    const LensGeometry narrow{QSizeF(500, 101)};
    EXPECT_EQ(narrow.bandHeight(), 63);
    EXPECT_LE(narrow.stage().left(), narrow.stage().right());
    // The same margins put the edges at 234 and 500 - 304 = 196. Swapping them gives a width of 38
    // instead of a negative one.
    EXPECT_EQ(narrow.stage().width(), 38);
    EXPECT_LE(narrow.fitArea().top(), narrow.fitArea().bottom());
    EXPECT_EQ(LensGeometry{QSizeF(0, 40)}.bandHeight(), 25);
    // The band height is rounded to whole points: 24.8 gives 25, and a half goes up to 1.
    EXPECT_EQ(LensGeometry{QSizeF(0, 0.5 / 0.62)}.bandHeight(), 1);
}

}  // namespace
}  // namespace palomir::library
