// The develop viewport over the real library with the synthetic Bayer photo:
// fitted, zoomed by pinch, wheel, Ctrl+wheel and double clicks, panned, the
// compare modes with the before session's frames, the divider, the
// eyedropper, the loupe per tool, the badge and a double click in the left
// area side by side.

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <chrono>
#include <cmath>
#include <functional>

#include "palomir/develop/viewport/compare_layers.hpp"
#include "palomir/develop/viewport/viewport_layout.hpp"
#include "palomir/develop/viewport/zoom_badge.hpp"
#include "palomir/viewport/loupe.hpp"
#include "palomir/viewport/viewport_view.hpp"
#include "viewport_backend_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runUntil;

// The inputs run in turn on one view, and each group starts by returning to the fit, so every
// expected scale is a factor of the one fitted scale. A frame's number is read before an input and
// newFrameAfter() then waits for a later one, which shows that the zoom reached the renderer as
// well as the layout. The pan needs the 100 % zoom left by the double click before it.
TEST_F(ViewportOverTheBackend, ShowsThePhotoFittedAndZoomsByEveryInput) {
    SHOW_PHOTO_OR_SKIP();
    ASSERT_EQ(model->renderViewport().free(), QRectF(30, 30, 840, 540));
    ASSERT_EQ(view->picture()->displayed().size(), 1u);
    EXPECT_EQ(view->picture()->displayed()[0].destination, model->renderViewport().frameRect());
    const QRectF photo = *model->renderViewport().frameRect();
    EXPECT_TRUE(QRectF(30, 30, 840, 540).contains(photo));
    // A fitted photo fills the free area in one direction only, depending on its shape. The
    // tolerance of one point leaves room for a frame of whole pixels.
    EXPECT_TRUE(std::abs(photo.width() - 840) < 1 || std::abs(photo.height() - 540) < 1)
        << "fitted";
    // The shot is in device pixels, so the photo's centre is multiplied by the pixel ratio. The
    // point (5, 5) lies outside the free area, which starts at 30, and so shows the ground.
    const QImage fitted = viewport::testing::saveShot(*view, "develop-backend-fit");
    EXPECT_NE(fitted.pixelColor((photo.center() * view->devicePixelRatioF()).toPoint()),
              fitted.pixelColor(QPoint(5, 5)))
        << "the photo paints";
    // This scale is the base for the wheel and pinch checks below, which hold only if the zoom is
    // put back to the fit before each.
    const double fit = model->renderViewport().zoomScale();

    const QPoint centre = photo.center().toPoint();
    struct Case {
        const char* name;
        QPoint pixels;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        Qt::ScrollPhase phase;
        double factor;
    };
    // Each factor is the expected scale divided by the fitted one. Two notches in one event
    // multiply, 1.12 * 1.12 = 1.2544, and do not add up to 1.24. With Ctrl, 40 trackpad pixels
    // count as much as one notch of 120. Without Ctrl, trackpad pixels do not zoom, so the last
    // factor is 1.
    const std::vector<Case> cases = {
        {"a notched wheel", QPoint(), QPoint(0, 120), Qt::NoModifier, Qt::NoScrollPhase, 1.12},
        {"two notches", QPoint(), QPoint(0, 240), Qt::NoModifier, Qt::NoScrollPhase, 1.12 * 1.12},
        {"Ctrl and a notch", QPoint(), QPoint(0, 120), Qt::ControlModifier, Qt::NoScrollPhase, 1.1},
        {"Ctrl and a trackpad's pixels", QPoint(0, 40), QPoint(), Qt::ControlModifier,
         Qt::ScrollUpdate, 1.1},
        {"a trackpad at fit", QPoint(0, 40), QPoint(), Qt::NoModifier, Qt::ScrollUpdate, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setZoom(Zoom::fit());
        ASSERT_TRUE(settled());
        viewClock.advance(1s);  // ends a pinch of Ctrl and the wheel
        // The number is taken before the wheel event, since a frame that arrived quickly could
        // otherwise be taken for the old one.
        const std::uint64_t shown = shownNumber();
        wheel(centre, c.pixels, c.angle, c.modifiers, c.phase);
        EXPECT_NEAR(model->renderViewport().zoomScale(), fit * c.factor, 1e-9);
        // With a factor of 1 the scale does not change, so no new frame is awaited; the wait could
        // only time out.
        if (c.factor != 1) {
            ASSERT_TRUE(newFrameAfter(shown));
        }
    }

    // A pinch: the scale it began at times the product of its steps.
    model->setZoom(Zoom::fit());
    ASSERT_TRUE(settled());
    std::uint64_t shown = shownNumber();
    // The list holds a whole gesture: 0 stands for its begin, a negative number for its end, and
    // the others are the zoom steps. A step adds to 1 before it multiplies, so 0.25 and 0.2 give
    // 1.25 * 1.2 = 1.5 times the fit.
    for (const double step : {0.0, 0.25, 0.2, -1.0}) {
        const auto type = step == 0  ? Qt::BeginNativeGesture
                          : step < 0 ? Qt::EndNativeGesture
                                     : Qt::ZoomNativeGesture;
        // The end event carries the value 0, so the marker -1 never reaches the view as a zoom
        // step.
        QNativeGestureEvent event(
            type, QPointingDevice::primaryPointingDevice(), 2, QPointF(centre), QPointF(centre),
            view->mapToGlobal(QPointF(centre)), step < 0 ? 0 : step, QPointF(), 0);
        QApplication::sendEvent(view.get(), &event);
    }
    EXPECT_NEAR(model->renderViewport().zoomScale(), fit * 1.25 * 1.2, 1e-9);
    ASSERT_TRUE(newFrameAfter(shown));

    // Double clicks: outside the photo nothing, inside to 100 % and back.
    model->setZoom(Zoom::fit());
    ASSERT_TRUE(settled());
    // The point's x of 8 is left of the free area's edge at 30, so it cannot lie on the fitted
    // photo.
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(8, 300));
    EXPECT_TRUE(model->renderViewport().zoom().isFit());
    shown = shownNumber();
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, centre);
    // This must hold for the rest of the test: the pan below needs a zoomed photo, and the last
    // double click must have something to return from.
    ASSERT_FALSE(model->renderViewport().zoom().isFit());
    EXPECT_NEAR(model->renderViewport().zoomScale(), 1, 1e-9);
    ASSERT_TRUE(newFrameAfter(shown));
    EXPECT_EQ(view->photoCursor(), Qt::OpenHandCursor);
    viewport::testing::saveShot(*view, "develop-backend-zoomed");

    // Panning: a drag past 2 points moves the photo, and the frame with it.
    const QPointF origin = model->renderViewport().photoOrigin();
    const QRectF before = *model->renderViewport().frameRect();
    mouse(*view, QEvent::MouseButtonPress, QPointF(450, 300), Qt::LeftButton);
    // One point from the press is below the threshold. The next move is 20 left and 10 up, well
    // past it, and turns the drag into a pan.
    mouse(*view, QEvent::MouseMove, QPointF(451, 300), Qt::LeftButton);
    EXPECT_EQ(model->renderViewport().photoOrigin(), origin) << "within 2 points nothing pans";
    mouse(*view, QEvent::MouseMove, QPointF(430, 290), Qt::LeftButton);
    EXPECT_EQ(view->photoCursor(), Qt::ClosedHandCursor);
    mouse(*view, QEvent::MouseMove, QPointF(400, 280), Qt::LeftButton);
    mouse(*view, QEvent::MouseButtonRelease, QPointF(400, 280), Qt::NoButton);
    // The pointer ends 50 left and 20 up from the press. The checks ask for some movement and none
    // to the right, and not for the full distance.
    const QPointF moved = model->renderViewport().photoOrigin() - origin;
    EXPECT_NE(moved, QPointF()) << "the photo moved";
    EXPECT_LE(moved.x(), 0);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model->renderViewport().frameRect().has_value());
    EXPECT_EQ(view->picture()->displayed()[0].destination, model->renderViewport().frameRect());
    EXPECT_TRUE(model->renderViewport().frameRect()->intersects(QRectF(30, 30, 840, 540)));
    // The frame's corner can be compared only while its region still begins at 0, 0. A frame
    // rendered for another region starts at a different place in the photo, and its rectangle
    // would differ by more than the pan.
    if (model->renderViewport().frame()->metadata.region().x() == 0 &&
        model->renderViewport().frame()->metadata.region().y() == 0) {
        EXPECT_EQ(model->renderViewport().frameRect()->topLeft(), before.topLeft() + moved)
            << "the same pixels, moved";
    }
    viewport::testing::saveShot(*view, "develop-backend-panned");

    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(450, 300));
    EXPECT_TRUE(model->renderViewport().zoom().isFit())
        << "the second double click returns to the fit";
}

TEST_F(ViewportOverTheBackend, TheBadgeShowsTheScaleFor1point2Seconds) {
    SHOW_PHOTO_OR_SKIP();
    EXPECT_FALSE(view->showsZoomBadge());
    const std::uint64_t shown = shownNumber();
    // The zoom is set on the model and not by an input on the view, so the badge must follow the
    // scale itself.
    model->zoom(1, model->renderViewport().visibleGeometry().center());
    // The badge is expected at once, before the frame at the new scale has arrived.
    ASSERT_TRUE(view->showsZoomBadge());
    EXPECT_EQ(view->zoomBadge()->text(), QStringLiteral("100 %"));
    ASSERT_TRUE(newFrameAfter(shown));
    // Waiting for the frame does not advance the view's clock, so the time counts from the zoom:
    // at 1100 ms the badge is still there, and 100 ms more reach exactly 1200, where it must be
    // gone.
    viewClock.advance(1100ms);
    EXPECT_TRUE(view->showsZoomBadge());
    viewport::testing::saveShot(*view, "develop-backend-badge");
    viewClock.advance(100ms);
    EXPECT_FALSE(view->showsZoomBadge());
}

TEST_F(ViewportOverTheBackend, CompareModesShowTheBeforeSessionsFrame) {
    SHOW_PHOTO_OR_SKIP();
    // Something to compare against: a brighter photo.
    model->setParameter("exposure", "exposure_ev", 1.5, style::ChangePhase::ended);
    ASSERT_TRUE(settled());
    struct Case {
        const char* name;
        Compare compare;
        std::size_t frames;
    };
    // The last number is how many frames the picture draws: the before frame alone, or the before
    // and the current frame together.
    const std::vector<Case> cases = {
        {"before", Compare::before, 1},
        {"split", Compare::split, 2},
        {"side-by-side", Compare::sideBySide, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is toggled on here and off at the end of the round, so each case starts from no
        // comparison.
        model->toggleCompare(c.compare);
        ASSERT_EQ(model->renderViewport().compare(), c.compare);
        // The before frame comes from a session of its own, so it is awaited separately from the
        // edited photo's.
        ASSERT_TRUE(
            runUntil([&] { return model->renderViewport().beforeFrame().has_value(); }, kGenerous));
        ASSERT_TRUE(settled());
        // The before frame of the new layout (side by side fits a smaller area).
        ASSERT_TRUE(runUntil(
            [&] {
                // A before frame from the previous layout may still be showing. Both rectangles
                // must exist and agree in width to within a point, and the picture must hold the
                // expected number of frames, before anything is compared.
                return model->renderViewport().beforeFrameRect() &&
                       model->renderViewport().frameRect() &&
                       std::abs(model->renderViewport().beforeFrameRect()->width() -
                                model->renderViewport().frameRect()->width()) < 1 &&
                       view->picture()->displayed().size() == c.frames;
            },
            kGenerous));
        const auto& frames = view->picture()->displayed();
        // The before frame is first in the list in all three modes, and the clips below rely on
        // that order.
        EXPECT_EQ(frames[0].number, model->renderViewport().beforeFrame()->number);
        const std::vector<CompareLabels::Label> labels = view->compareLabels()->labels();
        ASSERT_FALSE(labels.empty());
        EXPECT_TRUE(labels[0].before);
        EXPECT_FALSE(labels[0].pending);
        EXPECT_TRUE(view->toolLayers().empty());
        if (c.compare == Compare::sideBySide) {
            const SideAreas areas = *sideAreas(Compare::sideBySide, view->free());
            // Side by side, the model's free area is the right half less 14 points on each side.
            // The clips use the whole halves, so a zoomed photo may reach into those margins but
            // not into the other half.
            EXPECT_EQ(model->renderViewport().free(), areas.right.adjusted(14, 14, -14, -14));
            EXPECT_EQ(frames[0].clip, areas.left);
            EXPECT_EQ(frames[1].clip, areas.right);
        }
        saveGrounds(QStringLiteral("develop-backend-compare-%1").arg(c.name));
        model->toggleCompare(c.compare);
        ASSERT_EQ(model->renderViewport().compare(), Compare::off);
        ASSERT_TRUE(settled());
    }
}

TEST_F(ViewportOverTheBackend, TheDividerMovesByDragAndByAccessibility) {
    SHOW_PHOTO_OR_SKIP();
    model->toggleCompare(Compare::split);
    // Both conditions are needed: the divider is used right after this, and the two clips exist
    // only once the before frame has arrived.
    ASSERT_TRUE(runUntil(
        [&] {
            return model->renderViewport().beforeFrame().has_value() &&
                   view->splitDivider()->isVisible();
        },
        kGenerous));
    SplitDivider& divider = *view->splitDivider();
    const QRectF shown = model->renderViewport().visibleGeometry();
    // A widget's geometry is in whole points, so the split's location is rounded before the
    // comparison.
    EXPECT_EQ(QRectF(divider.geometry()).center().x(),
              std::lround(model->renderViewport().splitLocation()));

    const QPoint grip = divider.rect().center();
    mouse(divider, QEvent::MouseButtonPress, grip, Qt::LeftButton);
    // The target lies 0.3 of the way across the visible photo: for one spanning 100 to 500 that
    // would be x = 220. It is mapped into the divider's coordinates before the divider moves.
    const QPointF target = divider.mapFromParent(QPointF(shown.left() + shown.width() * 0.3, 300));
    mouse(divider, QEvent::MouseMove, target, Qt::LeftButton);
    mouse(divider, QEvent::MouseButtonRelease, target, Qt::NoButton);
    EXPECT_NEAR(model->renderViewport().splitPosition(), 0.3, 1e-9);
    const auto& frames = view->picture()->displayed();
    ASSERT_EQ(frames.size(), 2u);
    // For a QRectF the right edge is left plus width, so both clips can meet at exactly the same
    // number, with neither a gap nor an overlap.
    EXPECT_EQ(frames[0].clip->right(), model->renderViewport().splitLocation())
        << "the before frame left of the line";
    EXPECT_EQ(frames[1].clip->left(), model->renderViewport().splitLocation());
    EXPECT_NEAR(QRectF(divider.geometry()).center().x(), model->renderViewport().splitLocation(),
                1);
    saveGrounds(QStringLiteral("develop-backend-split-dragged"));

    // One step is 0.05 of the photo's width, so the position goes from 0.30 to 0.35, and the two
    // steps back take it through 0.30 to 0.25.
    divider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_NEAR(model->renderViewport().splitPosition(), 0.35, 1e-9);
    divider.triggerAction(QAbstractSlider::SliderSingleStepSub);
    divider.triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_NEAR(model->renderViewport().splitPosition(), 0.25, 1e-9);
    EXPECT_FALSE(divider.accessibleName().isEmpty());
}

TEST_F(ViewportOverTheBackend, ADoubleClickInTheLeftAreaZoomsAboutTheMatchingRightPoint) {
    SHOW_PHOTO_OR_SKIP();
    model->toggleCompare(Compare::sideBySide);
    ASSERT_TRUE(
        runUntil([&] { return model->renderViewport().beforeFrame().has_value(); }, kGenerous));
    ASSERT_TRUE(settled());
    const SideAreas areas = *sideAreas(Compare::sideBySide, view->free());
    // The point is off the centre by 30 and -20, so a zoom about the centre would give a different
    // origin and fail the comparison.
    const QPoint right =
        model->renderViewport().visibleGeometry().center().toPoint() + QPoint(30, -20);
    // The matching point is found by shifting by the distance between the left edges of the two
    // areas; the height stays the same.
    const QPoint left = right - QPoint(static_cast<int>(areas.right.left() - areas.left.left()), 0);
    ASSERT_TRUE(areas.left.contains(left));

    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, right);
    ASSERT_NEAR(model->renderViewport().zoomScale(), 1, 1e-9);
    // The origin after a double click on the right is the reference. The second double click
    // returns to the fit, so the one on the left starts from the same state.
    const QPointF fromRight = model->renderViewport().photoOrigin();
    const std::uint64_t shown = shownNumber();
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, right);
    ASSERT_TRUE(model->renderViewport().zoom().isFit());
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, left);
    ASSERT_NEAR(model->renderViewport().zoomScale(), 1, 1e-9);
    EXPECT_EQ(model->renderViewport().photoOrigin(), fromRight);
    ASSERT_TRUE(newFrameAfter(shown));
    // The new frame may be there before both halves are drawn again, so the shot waits for two.
    ASSERT_TRUE(runUntil([&] { return view->picture()->displayed().size() == 2; }, kGenerous));
    saveGrounds(QStringLiteral("develop-backend-side-by-side-zoomed"));
}

TEST_F(ViewportOverTheBackend, AnEyedropperClickSetsTheWhiteBalance) {
    SHOW_PHOTO_OR_SKIP();
    model->whiteBalancePick().togglePicksWhiteBalance();
    ASSERT_TRUE(model->whiteBalancePick().picksWhiteBalance());
    const QPointF centre = model->renderViewport().visibleGeometry().center();
    // A move without a button is enough to bring up the loupe; the click comes only after its
    // checks.
    mouse(*view, QEvent::MouseMove, centre, Qt::NoButton);
    ASSERT_NE(view->loupe(), nullptr);
    EXPECT_TRUE(view->loupe()->picture().has_value()) << "cut from the shown frame";
    // The diameter grows with the scale of the shown frame: at a scale of 1 it is 4 * 2 * 156 /
    // 27, about 46.2, and at 0.5 half of that.
    EXPECT_NEAR(view->loupe()->sampleDiameter(),
                4 * 2 * model->renderViewport().frame()->metadata.scale() * 156.0 / 27.0, 1e-9);
    viewClock.advance(1s);
    saveGrounds(QStringLiteral("develop-backend-loupe-eyedropper"));

    mouse(*view, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    mouse(*view, QEvent::MouseButtonRelease, centre, Qt::NoButton);
    // The pick ends with the click itself, while the new mode has to be awaited. One click
    // therefore takes one sample.
    EXPECT_FALSE(model->whiteBalancePick().picksWhiteBalance());
    ASSERT_TRUE(runUntil(
        [&] {
            // The value may be absent while the change is under way, so it is tested before its
            // enumeration is read.
            const std::optional<v1::ParameterValue> mode = model->value("white_balance", "mode");
            return mode && mode->enumeration() == "custom";
        },
        kGenerous))
        << (model->failure() ? model->failure()->message : "no failure");
    EXPECT_TRUE(model->value("white_balance", "temperature_k").has_value());
    ASSERT_TRUE(settled());
}

TEST_F(ViewportOverTheBackend, TheLoupeShowsPerTool) {
    SHOW_PHOTO_OR_SKIP();
    const QPointF centre = model->renderViewport().visibleGeometry().center();
    // The scale is taken once, from the first frame, and the expected diameters are computed from
    // it. A case that depends on it must wait until the frame has this scale again.
    const double scale = model->renderViewport().frame()->metadata.scale();
    struct Case {
        const char* name;
        std::function<void()> set;
        // A diameter of 0 is not the same as none: the loupe is shown but samples no area, while
        // nullopt expects no loupe at all.
        std::optional<double> diameter;  // none: no loupe
    };
    // The cases build on one another and must keep their order: the first mask case turns off the
    // guides left on by the crop case, and the last one relies on the mask tool still being
    // selected.
    const std::vector<Case> cases = {
        {"edit", [&] { model->selectTool(Tool::edit); }, std::nullopt},
        {"heal", [&] { model->selectTool(Tool::heal); }, 0.0},
        {"crop", [&] { model->selectTool(Tool::crop); }, std::nullopt},
        {"crop guides",
         [&] {
             model->selectTool(Tool::crop);
             model->cropGuides().setDrawsGuides(true);
         },
         0.0},
        {"mask, a colour waits",
         [&] {
             model->cropGuides().setDrawsGuides(false);
             model->selectTool(Tool::mask);
             model->maskEditing().setPendingPart(
                 PendingPart(PartKind::colorRange, std::nullopt, v1::SELECTION_MODE_ADD));
         },
         3 * 2 * scale * 156.0 / 27.0},
        {"mask, nothing to pick", [&] { model->maskEditing().setPendingPart(std::nullopt); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        ASSERT_TRUE(settled());
        // The crop tool's bar may take the photo smaller; the mask tool's
        // frame comes at the first scale again.
        if (c.diameter && *c.diameter > 0) {
            // Only a positive diameter depends on the scale, so the other cases do not wait. The
            // comparison is exact because the expected value was computed from this very number.
            ASSERT_TRUE(runUntil(
                [&] {
                    return model->renderViewport().frame() &&
                           model->renderViewport().frame()->metadata.scale() == scale;
                },
                kGenerous));
        }
        // The pointer comes in from outside, as the window sends it: to the
        // widget under it, the tool's layer where one shows.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view.get(), &leave);
        // childAt() returns null where no child lies under the point, and the view then takes the
        // move itself.
        QWidget* under = view->childAt(centre.toPoint());
        QWidget& target = under ? *under : *view;
        // Each point is mapped from the view into the target's coordinates. The first move lands
        // one point off and the second at the centre, so the pointer really moves after the leave.
        mouse(target, QEvent::MouseMove, target.mapFrom(view.get(), centre + QPointF(1, 1)),
              Qt::NoButton);
        mouse(target, QEvent::MouseMove, target.mapFrom(view.get(), centre), Qt::NoButton);
        if (!c.diameter) {
            EXPECT_EQ(view->loupe(), nullptr);
            continue;
        }
        ASSERT_NE(view->loupe(), nullptr);
        EXPECT_NEAR(view->loupe()->sampleDiameter(), *c.diameter, 1e-9);
    }
    // The last case left the mask tool with nothing to pick and no loupe, so the heal tool is
    // selected again for the shot.
    model->selectTool(Tool::heal);
    ASSERT_TRUE(settled());
    mouse(*view, QEvent::MouseMove, model->renderViewport().visibleGeometry().center(),
          Qt::NoButton);
    viewClock.advance(1s);
    viewport::testing::saveShot(*view, "develop-backend-loupe-heal");
}

}  // namespace
}  // namespace palomir::develop::testing
