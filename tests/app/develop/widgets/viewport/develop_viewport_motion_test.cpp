// The develop viewport's input rules and moving parts over the scripted C
// interface: Ctrl with the wheel as a pinch that ends on Ctrl's release or
// after 400 ms of rest, the zoom badge's fixed springs under reduce motion,
// the loupe of the mask tool and its entry and exit, and the tool layers kept
// to the right area side by side.

#include <QKeyEvent>

#include "palomir/develop/parts/view_transitions.hpp"
#include "palomir/develop/viewport/compare_layers.hpp"
#include "palomir/develop/viewport/tool_layers.hpp"
#include "palomir/develop/viewport/viewport_layout.hpp"
#include "palomir/develop/viewport/zoom_badge.hpp"
#include "palomir/viewport/loupe.hpp"
#include "viewport_fixture.hpp"

namespace palomir::develop::testing {
namespace {

// Adds a pixel-delta wheel to the compare fixture. The tests move time only through the virtual
// clock, so a check made right after an event sees the state at exactly that moment, with no
// animation time passed.
class DevelopViewportMotionTest : public DevelopCompareTest {
  protected:
    // The angle delta is left null, so the view can take its step only from the pixels. sendEvent
    // delivers synchronously, and the caller may check the result on the next line.
    void pixelWheel(QPoint at, QPoint pixels, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, view_->mapToGlobal(at), pixels, QPoint(), Qt::NoButton, modifiers,
                          Qt::ScrollUpdate, false);
        QApplication::sendEvent(view_.get(), &event);
    }
};

TEST_F(DevelopViewportMotionTest, CtrlWheelPinchesUntilCtrlIsLetGoOrTheWheelRests) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    const double fit = model.renderViewport().zoomScale();

    wheel(QPoint(450, 300), QPoint(0, 120), Qt::ControlModifier);
    EXPECT_TRUE(view.pinchesByWheel());
    // A pixel delta of 40 counts as one notch.
    pixelWheel(QPoint(600, 200), QPoint(0, 40), Qt::ControlModifier);
    // The two notches multiply to 1.21 times the fit. The second came at another pointer position,
    // which must not change the scale.
    EXPECT_NEAR(model.renderViewport().zoomScale(), fit * 1.1 * 1.1, 1e-9);
    // 399 ms stops one short of the limit and the next millisecond reaches it exactly, so the
    // pinch must already be over at 400 ms, not only after it.
    clock_.advance(399ms);
    EXPECT_TRUE(view.pinchesByWheel()) << "each notch restarts the rest";
    clock_.advance(1ms);
    EXPECT_FALSE(view.pinchesByWheel()) << "400 ms without a notch end it";

    // A pinch zooms from the scale it began at, about the point it began at:
    // out below the fit and back in ends where it started.
    const double start = model.renderViewport().zoomScale();
    const QPointF origin = model.renderViewport().photoOrigin();
    // At 1.1 a notch, four notches out take 1.21 times the fit down to 1.21 / 1.4641, about 0.83
    // of it, and the view shows the fit. The pinch has to remember the unclamped product: counted
    // from the clamped fit, four notches back in would give 1.46 times the fit instead of 1.21.
    wheel(QPoint(450, 300), QPoint(0, -120 * 4), Qt::ControlModifier);
    EXPECT_TRUE(model.renderViewport().zoom().isFit());
    // The pointer is moved away on purpose. The photo's origin can return to where it was only if
    // the pinch still zooms about its first point, (450, 300).
    wheel(QPoint(200, 100), QPoint(0, 120 * 4), Qt::ControlModifier);
    EXPECT_NEAR(model.renderViewport().zoomScale(), start, 1e-9);
    EXPECT_NEAR(model.renderViewport().photoOrigin().x(), origin.x(), 1);
    EXPECT_NEAR(model.renderViewport().photoOrigin().y(), origin.y(), 1);

    // No clock time has passed since the last notch, so the 400 ms rest cannot be what ends the
    // pinch here; only the key release can.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    EXPECT_FALSE(view.pinchesByWheel()) << "Ctrl let go";
    wheel(QPoint(450, 300), QPoint(0, 120), Qt::ControlModifier);
    EXPECT_NEAR(model.renderViewport().zoomScale(), start * 1.1, 1e-9)
        << "a new pinch from the scale now";
}

TEST_F(DevelopViewportMotionTest, TheZoomBadgeMovesOnItsFixedSpringsEvenUnderReduceMotion) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    // The first argument is reduce motion. It is set before the zoom so that the badge's whole
    // entry runs under it.
    context_->setAccessibility(true, false, false);
    model.zoom(1, QPointF(450, 300));
    ASSERT_TRUE(view.showsZoomBadge());
    // The reference is read until the end of the test, through hiding and showing again, so the
    // view has to keep one badge object and not build a new one for each zoom.
    const ZoomBadge& badge = *view.zoomBadge();
    EXPECT_EQ(badge.text(), QStringLiteral("100 %"));
    EXPECT_LT(badge.opacity(), 1) << "fading in, reduce motion or not";
    clock_.advance(500ms);
    EXPECT_EQ(badge.opacity(), 1);
    EXPECT_NEAR(badge.geometry().center().x(), 450, 1);
    // The capsule, 24 points high, is centred in the badge's widget.
    const auto capsuleBottom = [&] { return QRectF(badge.geometry()).center().y() + 12; };
    // With the view 600 points high the capsule's lower edge belongs at 586. The lambda reads the
    // geometry anew at each call, as the badge moves with the tool.
    EXPECT_NEAR(capsuleBottom(), 600 - 14, 1) << "14 points over the foot of free";
    viewport::testing::saveShot(view, "develop-viewport-badge");

    // Three changes within a second keep it up until 1.2 s after the last.
    for (const double scale : {1.5, 2.0, 2.5}) {
        model.zoom(scale, QPointF(450, 300));
        clock_.advance(300ms);
    }
    // The last zoom is already 300 ms old, so this makes 1150 ms since it and the next step 1250
    // ms, either side of the 1.2 s delay. Since the first of the three zooms 1750 ms have passed,
    // so a delay that was not restarted would have run out long ago.
    clock_.advance(850ms);
    EXPECT_TRUE(view.showsZoomBadge());
    clock_.advance(100ms);
    // The view stops reporting the badge as soon as the delay ends, while the widget stays visible
    // until its fade is done. The two states must not be merged.
    EXPECT_FALSE(view.showsZoomBadge());
    EXPECT_TRUE(badge.isVisible()) << "fading out";
    EXPECT_LT(badge.opacity(), 1);
    clock_.advance(2s);
    EXPECT_FALSE(badge.isVisible());

    model.setTool(Tool::heal);
    model.zoom(1, QPointF(450, 300));
    // The clock has not moved since the zoom, so a badge that was hidden must appear at its new
    // height of 534 straight away and not glide there from 586.
    EXPECT_NEAR(capsuleBottom(), 600 - 66, 1) << "66 points in the heal tool";
}

TEST_F(DevelopViewportMotionTest, TheMaskToolsLoupeFollowsWhatItPicks) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    model.setTool(Tool::mask);
    const QPointF centre = model.renderViewport().visibleGeometry().center();
    mouse(QEvent::MouseMove, centre, Qt::NoButton);
    EXPECT_EQ(view.loupe(), nullptr) << "nothing to pick";
    // No mouse event follows the change of the pending part. The loupe can appear only if the view
    // remembers the last pointer position and looks again when the mask editing changes; clearing
    // the part below must remove it in the same way.
    model.maskEditing().setPendingPart(
        PendingPart(PartKind::colorRange, std::nullopt, v1::SELECTION_MODE_ADD));
    ASSERT_EQ(model.maskEditing().maskPickState(), MaskPickState::pendingColorRange);
    ASSERT_NE(view.loupe(), nullptr) << "a colour to pick";
    const double scale = model.renderViewport().frame()->metadata.scale();
    // The ring grows with the scale of the delivered frame. At a frame scale of 1 it would be 6 *
    // 156 / 27, about 34.7; the white balance eyedropper has 4 in place of the 3.
    EXPECT_NEAR(view.loupe()->sampleDiameter(), 3 * 2 * scale * 156.0 / 27.0, 1e-9);
    viewport::testing::saveShot(view, "develop-loupe-mask-colour");
    model.maskEditing().setPendingPart(std::nullopt);
    EXPECT_EQ(view.loupe(), nullptr);
}

TEST_F(DevelopViewportMotionTest, TheLoupeGrowsFromEightyFivePerCentAsItFadesInAndShrinksAsItGoes) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    model.setTool(Tool::mask);
    const QPointF centre = model.renderViewport().visibleGeometry().center();
    mouse(QEvent::MouseMove, centre, Qt::NoButton);
    // Taken before any loupe is shown and used in both rounds, so the transition has to exist from
    // the start and outlive each single showing.
    const ScaleFadeTransition& entry = *view.loupeTransition();
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        context_->setAccessibility(reduce, false, false);
        model.maskEditing().setPendingPart(
            PendingPart(PartKind::colorRange, std::nullopt, v1::SELECTION_MODE_ADD));
        ASSERT_NE(view.loupe(), nullptr);
        // Held beyond the point where view.loupe() turns null: the widget must stay alive to play
        // its way out, even though the view no longer counts it as shown.
        const QWidget& loupe = *view.loupe();
        EXPECT_TRUE(loupe.isVisible());
        if (reduce) {
            EXPECT_EQ(entry.scale(), 1) << "at once";
            EXPECT_EQ(loupe.graphicsEffect(), nullptr);
        } else {
            // Exact values are fair here because the clock has not moved since the loupe appeared;
            // 60 ms later both scale and opacity must lie strictly between their ends.
            EXPECT_EQ(entry.scale(), 0.85);
            EXPECT_EQ(entry.opacity(), 0);
            clock_.advance(60ms);
            EXPECT_GT(entry.scale(), 0.85);
            EXPECT_LT(entry.scale(), 1);
            EXPECT_GT(entry.opacity(), 0);
            EXPECT_LT(entry.opacity(), 1);
            ASSERT_NE(qobject_cast<const ScaleFadeEffect*>(loupe.graphicsEffect()), nullptr)
                << "drawn scaled while it grows";
            viewport::testing::saveShot(view, "develop-loupe-entering");
            clock_.advance(1s);
            EXPECT_EQ(entry.scale(), 1);
            EXPECT_EQ(loupe.graphicsEffect(), nullptr) << "drawn plainly once in";
        }

        model.maskEditing().setPendingPart(std::nullopt);
        EXPECT_EQ(view.loupe(), nullptr) << "no longer shown, whatever its way out";
        // Under reduce motion the clock is not advanced at all, so the checks below demand that
        // the loupe is hidden at once.
        if (!reduce) {
            EXPECT_TRUE(loupe.isVisible()) << "on its way out";
            clock_.advance(60ms);
            EXPECT_LT(entry.scale(), 1);
            EXPECT_LT(entry.opacity(), 1);
            clock_.advance(1s);
        }
        EXPECT_FALSE(loupe.isVisible());
        EXPECT_EQ(loupe.graphicsEffect(), nullptr);
    }
}

TEST_F(DevelopViewportMotionTest, SideBySideTheToolLayersKeepToTheRightArea) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    model.setTool(Tool::mask);
    compareWith(Compare::sideBySide);
    const SideAreas areas = *sideAreas(Compare::sideBySide, view.free());
    // The check needs a photo wider than the right area; a photo that fitted inside it would never
    // reach the left area, and the clipping would go untested.
    model.zoom(1, model.renderViewport().visibleGeometry().center());
    ASSERT_GT(model.renderViewport().visibleGeometry().width(), areas.right.width())
        << "the zoomed photo passes into the left area";
    const std::vector<const QWidget*> layers = view.toolLayers();
    ASSERT_EQ(layers.size(), 1u);
    const QWidget& overlay = *layers[0];
    ASSERT_FALSE(overlay.mask().isEmpty());
    // A widget's mask is in its own coordinates, so it is moved by the overlay's position before
    // it is compared with the area, which is in the viewport's. toAlignedRect rounds outwards, so
    // a partly covered edge pixel stays inside.
    EXPECT_EQ(overlay.mask().boundingRect().translated(overlay.pos()),
              areas.right.toAlignedRect().intersected(overlay.geometry()));

    model.toggleCompare(Compare::sideBySide);
    settle();
    ASSERT_EQ(model.renderViewport().compare(), Compare::off);
    // Either no mask or one equal to the overlay's visible part will do, since both leave the same
    // pixels showing.
    EXPECT_TRUE(overlay.mask().isEmpty() ||
                overlay.mask().boundingRect().translated(overlay.pos()) ==
                    view.rect().intersected(overlay.geometry()))
        << "only the viewport's own edges clip it";
}

TEST_F(DevelopViewportMotionTest, TheLabelsSitAtTheTopCornersOfEachShownPhoto) {
    DevelopViewport& view = openInViewport();
    DevelopModel& model = *model_;
    struct Case {
        const char* name;
        Compare compare;
    };
    for (const Case c : {Case{"before", Compare::before}, Case{"split", Compare::split},
                         Case{"side by side", Compare::sideBySide}}) {
        SCOPED_TRACE(c.name);
        compareWith(c.compare);
        const std::optional<SideAreas> areas = sideAreas(c.compare, view.free());
        // A mode with side areas measures its labels against the right one, and the others against
        // the whole free area. Cutting with the photo's own rectangle keeps the labels on the
        // photo when it is smaller than that.
        const QRectF expected = model.renderViewport().visibleGeometry().intersected(
            areas ? areas->right : view.free());
        ASSERT_EQ(compareLabelRect(model, view.free()), expected);
        const std::vector<CompareLabels::Label> labels = view.compareLabels()->labels();
        ASSERT_EQ(labels.size(), c.compare == Compare::before ? 1u : 2u);
        const double offset = sideOffset(c.compare, view.free());
        // The expected rectangle belongs to the right-hand photo, so the first label is moved back
        // by the offset between the two copies. In side by side the second label sits at the same
        // 12 points without that offset.
        EXPECT_EQ(labels[0].rect.topLeft(), expected.topLeft() + QPointF(12 - offset, 12));
        EXPECT_EQ(labels[0].rect.height(), 20);
        if (c.compare == Compare::split) {
            EXPECT_EQ(labels[1].rect.right(), expected.right() - 12)
                << "the after label at the right";
            EXPECT_EQ(labels[1].rect.top(), expected.top() + 12);
        }
        if (c.compare == Compare::sideBySide) {
            EXPECT_EQ(labels[1].rect.topLeft(), expected.topLeft() + QPointF(12, 12));
        }
        // Toggling the mode that is on turns it off, so the next case starts without a compare.
        model.toggleCompare(c.compare);
        settle();
    }
    model.toggleCompare(Compare::split);
    model.setZoom(Zoom::fit());
    // The area begins at x = 2000, far to the right of the 900-point view, so it shares nothing
    // with the photo and there is no rectangle to give.
    EXPECT_FALSE(compareLabelRect(model, QRectF(2000, 0, 100, 100)).has_value())
        << "no photo within";
}

}  // namespace
}  // namespace palomir::develop::testing
