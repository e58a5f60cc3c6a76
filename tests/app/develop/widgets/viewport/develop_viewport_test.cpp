// The develop viewport over the develop model on the scripted C interface:
// the photo fitted, zooming by double click and Ctrl+wheel, panning past
// 2 points, the badge on the virtual clock, the eyedropper, the compare
// frame lists and the split divider's kept picture.

#include "palomir/develop/viewport/develop_viewport.hpp"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <chrono>

#include "palomir/develop/parts/eyedropper_cursor.hpp"
#include "palomir/develop/viewport/compare_layers.hpp"
#include "palomir/develop/viewport/stand_in_picture.hpp"
#include "palomir/develop/viewport/viewport_layout.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/viewport/loupe.hpp"
#include "palomir/viewport/viewport_view.hpp"
#include "test_surfaces.hpp"
#include "viewport_fixture.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop::testing {
namespace {

// The 900 by 600 view less 30 points on each side leaves 840 by 540. The 3:2 photo is limited by
// the height: 540 * 1.5 = 810 wide, and the 30 points left over are halved, which puts its left
// edge at 30 + 15 = 45.
TEST_F(DevelopViewportTest, ShowsThePhotoFittedIntoThePhotoArea) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    EXPECT_EQ(model.renderViewport().free(), QRectF(30, 30, 840, 540));
    ASSERT_EQ(view.picture()->displayed().size(), 1u);
    EXPECT_EQ(view.picture()->displayed()[0].destination, model.renderViewport().frameRect());
    EXPECT_EQ(*model.renderViewport().frameRect(), QRectF(45, 30, 810, 540));
    EXPECT_EQ(view.photoCursor(), Qt::ArrowCursor);
    EXPECT_FALSE(view.showsZoomBadge());
    const QImage shot = viewport::testing::saveShot(view, "develop-viewport-fit");
    // x = 10 lies left of the photo's edge at 45 and so shows only the ground; equal colours would
    // mean that no photo was painted.
    EXPECT_NE(shot.pixelColor(450, 300), shot.pixelColor(10, 300)) << "the photo paints";
}

TEST_F(DevelopViewportTest, APictureThatCannotBeDecodedShowsNoWaitingBar) {
    DevelopModel& model = makeModel();
    // Built by hand because openInViewport goes on to a session that opens, while here the opening
    // has to fail. The view refers to the model and the clock, so both must outlive it.
    DevelopViewport view(model, clock_);
    view.resize(900, 600);
    view.setFree(QRectF(0, 0, 900, 600));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    model.open("cut");
    // The open request has to be on its way before it can be failed; failOpen answers the first
    // one, number 0.
    ASSERT_TRUE(runUntil([&] { return count(kOpenSession) == 1; }));
    EXPECT_TRUE(view.showsLoading()) << "waiting for the opening";
    failOpen(0, v1::ERROR_CODE_DECODE_FAILED);
    // Checked with no waiting in between, so the failure itself must end the loading state; no
    // frame will ever come to do it.
    EXPECT_FALSE(view.showsLoading());
}

// The library's picture stands in where the first frame will lie, so the
// frame replaces it without the photo growing or shrinking.
TEST_F(DevelopViewportTest, TheStandInLiesWhereTheFirstFrameWill) {
    constexpr const char* kGetThumbnail = "palomir.v1.CatalogService/GetThumbnail";
    fake_.script(kGetThumbnail, held());
    DevelopModel& model = makeModel();
    // The lambda is a coroutine and captures nothing. Captures live in the closure object and not
    // in the coroutine's frame, so a captured reference or value could be gone by the time the
    // body runs.
    model.setStandInSource([](QString, std::int64_t) -> client::Task<std::optional<QImage>> {
        // 1024 by 540 is the 4128 by 2176 photo scaled down and rounded to whole pixels: 1024 *
        // 2176 / 4128 is 539.8. The two aspect ratios therefore differ slightly, as they do with a
        // real thumbnail.
        QImage picture(1024, 540, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        co_return picture;
    });
    DevelopViewport view(model, clock_);
    view.resize(900, 600);
    view.setFree(QRectF(0, 0, 900, 600));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    model.open("v1");
    ASSERT_TRUE(runUntil([&] { return model.standIn().has_value(); }));
    palomir::testing::runPending();
    const auto* standIn = view.findChild<StandInPicture*>();
    ASSERT_NE(standIn, nullptr);
    ASSERT_TRUE(standIn->isVisible());
    const QRect shown = standIn->geometry();
    EXPECT_TRUE(view.photoArea().contains(QRectF(shown))) << "inside the photo area";

    answerOpen(0, session("s1", 1, 4128, 2176));
    // The frame is made to fit what the model asked for, so the viewport request must have been
    // sent before one is delivered.
    ASSERT_TRUE(runUntil([&] { return model.renderViewport().sentViewport().has_value(); }));
    deliverRamp(fittedFrame("s1", model), {0.9f, 0.5f, 0.2f, 1});
    ASSERT_TRUE(model.renderViewport().frameRect().has_value());
    const QRectF frame = *model.renderViewport().frameRect();
    EXPECT_FALSE(standIn->isVisible());
    // The tolerances take in the widget's whole-point geometry and the rounded aspect ratio. At
    // 840 points wide the ratio alone accounts for about 0.2 points of height: 442.97 against
    // 442.79.
    EXPECT_NEAR(shown.left(), frame.left(), 1.5);
    EXPECT_NEAR(shown.top(), frame.top(), 1.5);
    EXPECT_NEAR(shown.width(), frame.width(), 3);
    EXPECT_NEAR(shown.height(), frame.height(), 3);
}

TEST_F(DevelopViewportTest, DoubleClicksZoomAndTheBadgeHidesAfterItsDelay) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    // x = 20 is inside the view but left of the fitted photo, which starts at 45, so the click
    // must not zoom.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(20, 300));
    EXPECT_TRUE(model.renderViewport().zoom().isFit()) << "outside the photo";

    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(450, 300));
    ASSERT_FALSE(model.renderViewport().zoom().isFit());
    EXPECT_EQ(model.renderViewport().zoomScale(), 1);
    EXPECT_EQ(view.photoCursor(), Qt::OpenHandCursor);
    EXPECT_TRUE(view.showsZoomBadge());
    // 1100 ms and then 1300 ms after the zoom lie on either side of the badge's 1.2 s delay.
    clock_.advance(1100ms);
    EXPECT_TRUE(view.showsZoomBadge());
    viewport::testing::saveShot(view, "develop-viewport-zoomed");
    clock_.advance(200ms);
    EXPECT_FALSE(view.showsZoomBadge());

    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(450, 300));
    EXPECT_TRUE(model.renderViewport().zoom().isFit())
        << "the second double click returns to the fit";
}

TEST_F(DevelopViewportTest, WheelsZoomAboutThePointer) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    const double fit = model.renderViewport().zoomScale();
    struct Case {
        const char* name;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        double factor;
    };
    // Ctrl with the wheel steps by 1.1 and the bare wheel by 1.12. Two notches in one event
    // compound to 1.2544 and do not add up to 1.24.
    const std::vector<Case> cases = {
        {"Ctrl and one notch: the pinch of a mouse", QPoint(0, 120), Qt::ControlModifier, 1.1},
        {"a notched wheel", QPoint(0, 120), Qt::NoModifier, 1.12},
        {"two notches", QPoint(0, 240), Qt::NoModifier, 1.12 * 1.12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row is measured against the fit, so the zoom left by the row before has to be
        // undone first.
        model.setZoom(Zoom::fit());
        wheel(QPoint(450, 300), c.angle, c.modifiers);
        EXPECT_NEAR(model.renderViewport().zoomScale(), fit * c.factor, 1e-9);
    }
    // A pinch: the scale it began at times the product of its steps.
    model.setZoom(Zoom::fit());
    const QPointF at(450, 300);
    for (const double step : {0.0, 0.25, 0.2}) {
        // A step of 0 stands for the begin event, which carries no zoom. Every later value is a
        // relative change, so 0.25 and 0.2 multiply to 1.25 * 1.2 = 1.5; adding them would give
        // 1.45.
        QNativeGestureEvent event(step == 0 ? Qt::BeginNativeGesture : Qt::ZoomNativeGesture,
                                  QPointingDevice::primaryPointingDevice(), 2, at, at,
                                  view.mapToGlobal(at), step, QPointF(), 0);
        QApplication::sendEvent(&view, &event);
    }
    EXPECT_NEAR(model.renderViewport().zoomScale(), fit * 1.25 * 1.2, 1e-9);

    model.setZoom(Zoom::fit());
    context_->setWorkspaceCovered(true);
    wheel(QPoint(450, 300), QPoint(0, 120), Qt::NoModifier);
    EXPECT_TRUE(model.renderViewport().zoom().isFit()) << "a sheet or card covers the workspace";
    context_->setWorkspaceCovered(false);
    wheel(QPoint(450, 300), QPoint(0, 120), Qt::NoModifier);
    EXPECT_FALSE(model.renderViewport().zoom().isFit()) << "uncovered again";

    model.setZoom(Zoom::fit());
    // The free area now starts at x = 100, so the wheel at x = 50 is still over the view but
    // outside the part that may zoom.
    view.setFree(QRectF(100, 0, 800, 600));
    wheel(QPoint(50, 300), QPoint(0, 120), Qt::ControlModifier);
    EXPECT_TRUE(model.renderViewport().zoom().isFit())
        << "outside the free area the wheel passes on";
}

TEST_F(DevelopViewportTest, DragsPanOnlyWhenZoomedAndPastTwoPoints) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    // At the fit even a drag of 40 points, well past the threshold, must leave the zoom alone.
    mouse(QEvent::MouseButtonPress, QPointF(400, 300), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPointF(360, 300), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(360, 300), Qt::NoButton);
    EXPECT_TRUE(model.renderViewport().zoom().isFit());

    model.zoom(1, QPointF(450, 300));
    const QPointF origin = model.renderViewport().photoOrigin();
    mouse(QEvent::MouseButtonPress, QPointF(400, 300), Qt::LeftButton);
    // One point is within the slack that keeps a slightly shaky click from panning, so the origin
    // must stay exactly equal.
    mouse(QEvent::MouseMove, QPointF(401, 300), Qt::LeftButton);
    EXPECT_EQ(model.renderViewport().photoOrigin(), origin) << "within 2 points nothing pans";
    mouse(QEvent::MouseMove, QPointF(380, 290), Qt::LeftButton);
    EXPECT_TRUE(view.isPanning());
    EXPECT_EQ(view.photoCursor(), Qt::ClosedHandCursor);
    mouse(QEvent::MouseMove, QPointF(360, 280), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(360, 280), Qt::NoButton);
    // The photo follows the whole way from the press, (400, 300) to (360, 280), including the
    // stretch spent passing the threshold. Counting from the move that began the pan would give
    // only (-20, -10).
    EXPECT_EQ(model.renderViewport().photoOrigin(), origin + QPointF(-40, -20));
    EXPECT_FALSE(view.isPanning());
    EXPECT_EQ(view.photoCursor(), Qt::OpenHandCursor);
}

TEST_F(DevelopViewportTest, TheEyedropperPicksInUnitsOfTheVisiblePhoto) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    model.whiteBalancePick().setPicksWhiteBalance(true);
    const QPointF centre = model.renderViewport().visibleGeometry().center();
    // Press and release at one spot, with no move between them, make a click and not a pan.
    mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, centre, Qt::NoButton);
    ASSERT_TRUE(runUntil([&] { return count(kPick) == 1; }));
    const auto picks = requests<v1::PickWhiteBalanceRequest>(kPick);
    // The point is sent as a fraction of the visible photo and not in view points, so its centre
    // is (0.5, 0.5) whatever the zoom or the window size.
    EXPECT_DOUBLE_EQ(picks[0].point().x(), 0.5);
    EXPECT_DOUBLE_EQ(picks[0].point().y(), 0.5);
    // One pick ends the mode, so a second click would not send another request.
    EXPECT_FALSE(model.whiteBalancePick().picksWhiteBalance());
    EXPECT_FALSE(eyedropperCursor().pixmap().isNull());
    (void)view;
}

TEST_F(DevelopViewportTest, EachToolShowsItsLayersAndNoneInBeforeCompare) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    struct Case {
        Tool tool;
        std::vector<const char*> layers;
    };
    const std::vector<Case> cases = {
        {Tool::edit, {}},
        {Tool::mask, {"palomir::develop::MaskOverlay"}},
        {Tool::heal, {"palomir::develop::HealOverlay", "palomir::develop::HealOptions"}},
        {Tool::crop,
         {"palomir::develop::CropTurnArea", "palomir::develop::CropOverlay",
          "palomir::develop::CropOptions"}},
    };
    for (const Case& c : cases) {
        model.setTool(c.tool);
        std::vector<std::string> names;
        // className gives the name with its namespace, and only for a class with its own Q_OBJECT;
        // without the macro a layer would report its base class. The names are compared as lists,
        // so the order of the layers counts too.
        for (const QWidget* layer : view.toolLayers())
            names.emplace_back(layer->metaObject()->className());
        EXPECT_EQ(names, std::vector<std::string>(c.layers.begin(), c.layers.end()));
    }
    // The crop tool is still on from the last row. 30 + 504 = 534, which leaves 66 of the 600
    // points below, while the other three sides keep their 30.
    EXPECT_EQ(model.renderViewport().free(), QRectF(30, 30, 840, 504))
        << "crop keeps 66 points at the bottom";
    model.setTool(Tool::heal);  // no compare in the crop tool
    model.toggleCompare(Compare::before);
    settle();
    ASSERT_EQ(model.renderViewport().compare(), Compare::before);
    EXPECT_TRUE(view.toolLayers().empty());
}

TEST_F(DevelopViewportTest, TheLoupeFollowsThePointerPerTool) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    const QPointF centre = model.renderViewport().visibleGeometry().center();
    mouse(QEvent::MouseMove, centre, Qt::NoButton);
    EXPECT_EQ(view.loupe(), nullptr) << "never in the edit tool";
    model.whiteBalancePick().setPicksWhiteBalance(true);
    mouse(QEvent::MouseMove, centre, Qt::NoButton);
    ASSERT_NE(view.loupe(), nullptr);
    const double scale = model.renderViewport().frame()->metadata.scale();
    // The same rule as for the mask tool's loupe, with 4 in place of 3: at a frame scale of 1 the
    // ring would be 8 * 156 / 27, about 46.2.
    EXPECT_NEAR(view.loupe()->sampleDiameter(), 4 * 2 * scale * 156.0 / 27.0, 1e-9);
    EXPECT_TRUE(view.loupe()->picture().has_value());
    EXPECT_LT(view.loupe()->geometry().top(), 100) << "top-trailing at first";
    viewport::testing::saveShot(view, "develop-loupe-eyedropper");
    // This point is on the photo but in the corner where the loupe sits, so the loupe has to give
    // way.
    mouse(QEvent::MouseMove, QPointF(850, 60), Qt::NoButton);
    ASSERT_NE(view.loupe(), nullptr);
    // The choice of the foot is made at once while the geometry follows on a spring, so until the
    // clock moves the flag and the position disagree.
    EXPECT_TRUE(view.loupeAtFoot());
    EXPECT_LT(view.loupe()->geometry().top(), 300) << "on its way down, on a spring";
    clock_.advance(1s);
    EXPECT_GT(view.loupe()->geometry().top(), 300) << "the pointer took its corner";
    viewport::testing::saveShot(view, "develop-loupe-at-foot");
    // White balance picking is switched off first, so that the loupe seen next belongs to the heal
    // tool alone.
    model.whiteBalancePick().setPicksWhiteBalance(false);
    model.setTool(Tool::heal);
    mouse(QEvent::MouseMove, centre, Qt::NoButton);
    ASSERT_NE(view.loupe(), nullptr);
    EXPECT_EQ(view.loupe()->sampleDiameter(), 0) << "heal shows no ring";
    // (10, 10) is left of and above the fitted photo, which starts at (45, 30), so there is
    // nothing to magnify.
    mouse(QEvent::MouseMove, QPointF(10, 10), Qt::NoButton);
    EXPECT_EQ(view.loupe(), nullptr) << "outside the photo";
}

}  // namespace
}  // namespace palomir::develop::testing

namespace palomir::develop::testing {
namespace {

// A new edited frame repaints only what it changed (the picture, the labels
// and divider over it), and the screen then shows what a repaint of the
// whole viewport shows, in each compare mode.
TEST_F(DevelopCompareTest, ANewFrameShowsOnScreenAsAWholeRepaintWould) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    const std::vector<std::pair<const char*, Compare>> modes = {
        {"off", Compare::off}, {"split", Compare::split}, {"side-by-side", Compare::sideBySide}};
    const auto onScreen = [&] {
        // Reads the pixels the window really holds, which grab() would not do as it paints afresh.
        // The cast is right only while the platform's backing store paints into a QImage.
        auto* store = static_cast<QImage*>(view.backingStore()->paintDevice());
        // A deep copy, because the store is painted into again by the later repaint and would
        // otherwise change under the comparison.
        return store->copy();
    };
    // Rises by 0.2 before each frame, giving 0.5, 0.7 and 0.9, so every mode gets a picture unlike
    // the last and a repaint left out would show.
    float tint = 0.3f;
    for (const auto& [name, compare] : modes) {
        SCOPED_TRACE(name);
        model.toggleCompare(Compare::off);
        settle();
        if (compare != Compare::off) compareWith(compare);
        ASSERT_EQ(view.picture()->displayed().size(), compare == Compare::off ? 1u : 2u);
        // Flushes repaints still waiting from the change of mode. Left in the queue, they would
        // raise the paint count, or cover the whole view, and hide what the new frame does by
        // itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const std::uint64_t painted = view.picture()->paints();
        tint += 0.2f;
        deliverRamp(fittedFrame("s1", model), {tint, 0.8f, 0.1f, 1});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        ASSERT_GT(view.picture()->paints(), painted);
        ASSERT_FALSE(view.picture()->coveredRect().isEmpty())
            << "the opaque photo covers what lies beneath";
        const QImage partly = onScreen();
        EXPECT_TRUE(
            partly.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/develop-on-screen-%1-x%2.png")
                            .arg(name)
                            .arg(viewport::testing::processScale())));
        // The photo away from what lies over it shows the presenter's own
        // pixels.
        const QSize drawable = view.picture()->drawableSize();
        // The presenter draws the same frames into an image of its own, with no labels, divider or
        // widget clipping, as the reference for the photo's pixels.
        QImage own(drawable, QImage::Format_ARGB32_Premultiplied);
        own.fill(Qt::transparent);
        {
            QPainter painter(&own);
            view.picture()->presenter().present(painter, drawable);
        }
        // Only the photo that nothing overlaps can match the reference, so each label is cut out
        // with 40 points around it, and so is the divider.
        QRegion photo(view.picture()->coveredRect());
        for (const CompareLabels::Label& label : view.compareLabels()->labels())
            photo -= label.rect.adjusted(-40, -40, 40, 40).toAlignedRect();
        if (view.splitDivider()->isVisible()) photo -= view.splitDivider()->geometry();
        const double ratio = view.devicePixelRatioF();
        for (const QRect& part : photo) {
            // The region is in points and the images are in device pixels: at a ratio of 2 a part
            // starting at (45, 30) begins at pixel (90, 60).
            const QRect pixels =
                QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio).toRect();
            // QRect's bottom and right are the last pixels inside it, hence the inclusive bounds.
            // The mask in the comparison drops the alpha byte and compares colour alone.
            for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                for (int x = pixels.left(); x <= pixels.right(); ++x)
                    ASSERT_EQ(partly.pixel(x, y) & 0xFFFFFF, own.pixel(x, y) & 0xFFFFFF)
                        << x << ", " << y;
        }
        // Paints the whole viewport synchronously. If the earlier partial update had missed a
        // changed spot, the two copies would differ there.
        view.repaint();
        EXPECT_TRUE(onScreen() == partly);
    }
}

TEST_F(DevelopCompareTest, EachModeListsItsFramesAndLabels) {
    struct Case {
        const char* name;
        Compare compare;
        std::size_t frames;
        std::size_t labels;
        bool divider;
    };
    const std::vector<Case> cases = {
        {"before", Compare::before, 1, 1, false},
        {"split", Compare::split, 2, 2, true},
        {"side-by-side", Compare::sideBySide, 2, 2, false},
    };
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.toggleCompare(Compare::off);
        settle();
        // Guards the waiting half of the case: a before frame kept from the previous mode would
        // show at once, and the pending label would never be seen.
        ASSERT_FALSE(model.renderViewport().beforeFrame().has_value());
        // The false leaves the before frame undelivered, so the view can be checked while it
        // waits; deliverBefore supplies the frame further down.
        compareWith(c.compare, false);
        ASSERT_FALSE(view.compareLabels()->labels().empty());
        EXPECT_TRUE(view.compareLabels()->labels()[0].pending) << "the before frame is missing";
        EXPECT_EQ(view.picture()->displayed().size(), 1u) << "the edited frame meanwhile";
        EXPECT_FALSE(view.splitDivider()->isVisible());
        viewport::testing::saveShot(view, QStringLiteral("develop-compare-%1-waiting").arg(c.name));

        deliverBefore();
        ASSERT_TRUE(model.renderViewport().beforeFrame().has_value());
        const auto& frames = view.picture()->displayed();
        ASSERT_EQ(frames.size(), c.frames);
        // The before frame comes first in the list, and the clips below rely on that order: it
        // takes the left part and the edited frame the right.
        EXPECT_EQ(frames[0].number, model.renderViewport().beforeFrame()->number);
        EXPECT_EQ(view.compareLabels()->labels().size(), c.labels);
        EXPECT_FALSE(view.compareLabels()->labels()[0].pending);
        EXPECT_EQ(view.splitDivider()->isVisible(), c.divider);
        if (c.compare == Compare::split) {
            // The two clips meet at the split without gap or overlap. With t = 450 they are 0 to
            // 450 and 450 to 900, together the full width of the view.
            const double t = model.renderViewport().splitLocation();
            EXPECT_EQ(frames[0].clip, QRectF(0, 0, t, 600));
            EXPECT_EQ(frames[1].clip, QRectF(t, 0, 900 - t, 600));
        }
        if (c.compare == Compare::sideBySide) {
            const SideAreas areas = *sideAreas(Compare::sideBySide, view.free());
            EXPECT_EQ(frames[0].clip, areas.left);
            EXPECT_EQ(frames[1].clip, areas.right);
            // Side by side fits the photo into the right area less 14 points on each side, in
            // place of the 30 kept without a compare.
            EXPECT_EQ(model.renderViewport().free(), areas.right.adjusted(14, 14, -14, -14));
        }
        saveGrounds(QStringLiteral("develop-compare-%1").arg(c.name));
    }
}

TEST_F(DevelopCompareTest, TheDividerMovesBySteppingAndByDragging) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    compareWith(Compare::split);
    SplitDivider& divider = *view.splitDivider();
    ASSERT_TRUE(divider.isVisible());
    // A widget lies on whole points while the split may fall between them, hence the rounding.
    // QRectF is used because the centre of a QRect is itself cut to whole points.
    EXPECT_EQ(QRectF(divider.geometry()).center().x(),
              std::lround(model.renderViewport().splitLocation()));
    EXPECT_FALSE(divider.accessibleName().isEmpty());

    struct Step {
        double from;
        QAbstractSlider::SliderAction action;
        double to;
    };
    // One step is 0.05 and the result is held within 0 and 1: 0.98 + 0.05 = 1.03 becomes 1, and
    // 0.03 - 0.05 = -0.02 becomes 0.
    const std::vector<Step> steps = {
        {0.5, QAbstractSlider::SliderSingleStepAdd, 0.55},
        {0.5, QAbstractSlider::SliderSingleStepSub, 0.45},
        {0.98, QAbstractSlider::SliderSingleStepAdd, 1},
        {0.03, QAbstractSlider::SliderSingleStepSub, 0},
    };
    for (const Step& s : steps) {
        model.placeSplit(s.from);
        // Goes through the slider's own action handling, so it covers the stepping that keys and
        // assistive technology use.
        divider.triggerAction(s.action);
        EXPECT_NEAR(model.renderViewport().splitPosition(), s.to, 1e-12) << s.from;
    }

    model.placeSplit(0.5);
    const QRectF shown = model.renderViewport().visibleGeometry();
    // Pressing at the divider's centre leaves no offset between the pointer and the line, so the
    // split should land exactly where the pointer goes.
    const QPoint grip = divider.rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, grip, divider.mapToGlobal(grip), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&divider, &press);
    const QPointF target(shown.left() + shown.width() * 0.25, 300);
    // Event positions are local to the divider, and the divider moves with the drag. The target is
    // therefore mapped anew for every event; a local point kept from before the move would mean
    // another place in the view.
    const QPointF local = divider.mapFromParent(target);
    QMouseEvent move(QEvent::MouseMove, local, divider.mapToGlobal(local), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&divider, &move);
    // The position is a fraction of the visible photo's width, not of the view's. For a photo from
    // 45 to 855 a quarter is x = 247.5.
    EXPECT_NEAR(model.renderViewport().splitPosition(), 0.25, 1e-9);
    const QPointF beyond = divider.mapFromParent(QPointF(shown.right() + 200, 300));
    QMouseEvent far(QEvent::MouseMove, beyond, divider.mapToGlobal(beyond), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&divider, &far);
    EXPECT_EQ(model.renderViewport().splitPosition(), 1) << "pinned at the photo's edge";
    model.placeSplit(0.3);
    saveGrounds(QStringLiteral("develop-compare-split-dragged"));
}

TEST_F(DevelopCompareTest, TheDividerLaysDownOnePictureUntilItsSizeOrThemeChanges) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    compareWith(Compare::split);
    SplitDivider& divider = *view.splitDivider();
    ASSERT_TRUE(divider.isVisible());
    // Forces a full paint and then reads how often the divider has drawn its picture, so a paint
    // that reuses the kept picture leaves the number unchanged.
    const auto painted = [&] {
        view.repaint();
        return divider.drawings();
    };
    const int first = painted();
    EXPECT_GE(first, 1);
    // New frames and moves of the split only lay the picture down again.
    deliverRamp(fittedFrame("s1", model), {0.3f, 0.6f, 0.2f, 1});
    model.placeSplit(0.3);
    EXPECT_EQ(painted(), first);
    context_->setGroundAndBackdrop(style::Ground::day, style::Backdrop::matching);
    // Lets the theme change reach the divider before the next count is taken.
    palomir::testing::runPending();
    EXPECT_EQ(painted(), first + 1) << "a new theme draws it again";

    // What it lays down is what drawing it straight over the photo gives.
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Hidden only for the grab, which then holds the photo without the divider; it is shown again
    // straight away.
    divider.hide();
    QImage expected = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    divider.show();
    {
        QPainter painter(&expected);
        // The grabbed image carries its device pixel ratio, so the painter works in points and the
        // divider's position can be used as it is.
        painter.translate(divider.pos());
        SplitDivider::paintDivider(painter, QSizeF(divider.size()),
                                   style::ViewContext::themeOf(&divider), false,
                                   expected.devicePixelRatio());
    }
    // Pixels are read by device coordinates, so position and size are both multiplied by the ratio
    // here, unlike in the painting above.
    const QRect area(divider.geometry().topLeft() * shown.devicePixelRatio(),
                     divider.geometry().size() * shown.devicePixelRatio());
    int worst = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
            // Keeps the largest difference in any one colour channel. Blending a kept translucent
            // picture rounds differently from drawing straight onto the photo, so up to 2 of 255
            // is accepted.
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(worst, 2) << "only rounding apart";
}

TEST_F(DevelopCompareTest, ADoubleClickInTheLeftAreaZoomsAboutTheMatchingRightPoint) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    compareWith(Compare::sideBySide);
    const SideAreas areas = *sideAreas(Compare::sideBySide, view.free());
    // Taken off the centre on purpose: about the exact centre, a zoom that ignored the pointer
    // could give the same origin.
    const QPoint right =
        model.renderViewport().visibleGeometry().center().toPoint() + QPoint(40, -30);
    // The same spot in the left copy lies back by the distance between the left edges of the two
    // areas.
    const QPoint left = right - QPoint(static_cast<int>(areas.right.left() - areas.left.left()), 0);
    ASSERT_TRUE(areas.left.contains(left));

    QTest::mouseDClick(&view, Qt::LeftButton, {}, right);
    ASSERT_EQ(model.renderViewport().zoomScale(), 1);
    const QPointF fromRight = model.renderViewport().photoOrigin();
    // Returns to the fit, so that the click on the left starts from the same state as the click on
    // the right did.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, right);
    ASSERT_TRUE(model.renderViewport().zoom().isFit());
    QTest::mouseDClick(&view, Qt::LeftButton, {}, left);
    ASSERT_EQ(model.renderViewport().zoomScale(), 1);
    // Exact equality holds only if the left point is mapped back to precisely the right one before
    // the zoom; a zoom about the raw left point would shift the origin.
    EXPECT_EQ(model.renderViewport().photoOrigin(), fromRight);
}

}  // namespace
}  // namespace palomir::develop::testing
