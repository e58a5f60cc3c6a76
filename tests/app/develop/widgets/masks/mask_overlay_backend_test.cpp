// The mask overlay in the develop viewport over the real library with the
// synthetic Bayer photo in the mask tool, masks of each kind made through the
// develop model: handle drags draft each step and commit once, radial drags
// change the gradient without waiting for the renderer, a brush part is
// painted, erased and moved, instances are added, moved and removed, a
// colour range takes its samples, and the pick hint shows and cancels.

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <optional>
#include <vector>

#include "palomir/develop/masks/mask_overlay.hpp"
#include "palomir/develop/masks/pick_hint.hpp"
#include "palomir/develop/parts/eyedropper_cursor.hpp"
#include "palomir/develop/viewport/tool_layers.hpp"
#include "viewport_backend_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using palomir::testing::runUntil;
using Hit = MaskOverlay::Hit;

// Drives the mask overlay with mouse events and follows each gesture from the hit test through the
// live draft to the commit and the document stored by the backend. Document points are fractions
// of the photo, while mouse events use overlay pixels, so the helpers convert between the two. A
// test takes the current revision before it acts, then waits for a later one and for the handles
// to settle, because the next gesture starts from where the handles are shown. Gestures within a
// test build on one another, so values called before are read anew for each.
QPointF pointOf(const v1::SourcePoint& point) { return QPointF(point.x(), point.y()); }

// The helpers use the overlay found by enterMask(), so none of them may be called until that has
// succeeded.
class MaskOverlayOverTheBackend : public ViewportOverTheBackend {
  protected:
    bool enterMask() {
        if (!start()) return false;
        model->selectTool(Tool::mask);
        if (!settled()) return false;
        palomir::testing::runPending();
        // Looked up after the tool is selected and pending events have run. The widget belongs to
        // the view; the fixture just keeps a pointer to it.
        overlay = view->findChild<MaskOverlay*>();
        // The overlay must cover exactly the visible photo, as at() and normalised() turn pixels
        // into photo fractions with nothing but its width and height.
        return overlay && overlay->isVisible() &&
               overlay->geometry() == model->renderViewport().visibleGeometry().toAlignedRect();
    }

    // A new mask of the kind, its insertion committed and its handles placed.
    bool addMask(PartKind kind) {
        // Read before the edit; read after it, the wait for a later revision might never end.
        const std::uint32_t revision = model->revision();
        model->maskEditing().addMask(kind);
        return runUntil([&] { return model->revision() > revision; }, kGenerous) && placed();
    }
    // Every edit done, a frame of it shown and the handles placed on it.
    bool placed() {
        // The order matters: the edits have to be finished first, as handles settled for an
        // earlier frame would say nothing about the last one.
        return settled() && runUntil([&] { return overlay->anchorsSettled(); }, kGenerous);
    }

    v1::SelectionPart part() const {
        // Without a selected part this gives an empty message, so a test reads default values and
        // fails on an expectation instead of dereferencing nothing.
        return model->maskEditing().selectedPart().value_or(v1::SelectionPart());
    }
    // The selected part as the backend's own document holds it.
    v1::SelectionPart storedPart() {
        // Asks the backend itself, so a value that exists in the client's model but was never
        // stored shows up as a difference.
        v1::GetDocumentRequest request;
        request.set_version_id(versionID);
        const auto answer = wait(client::EditServiceClient(real.host()).getDocument(request));
        EXPECT_TRUE(answer.ok());
        for (const v1::LocalAdjustment& mask : answer.value().document().local_adjustments()) {
            if (mask.id() == model->maskEditing().selectedMaskID())
                return mask.selection().parts(*model->maskEditing().selectedPartIndex());
        }
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and an empty part is returned.
        ADD_FAILURE() << "the backend holds no selected mask";
        return {};
    }

    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        mouse(*overlay, type, at, buttons);
    }
    // A drag on the overlay whose every step's draft is waited for; one
    // commit at the release.
    void drag(QPointF from, const std::vector<QPointF>& path, bool waitsForDrafts = true) {
        dragOn(*overlay, from, path, waitsForDrafts);
    }
    // Press and release at the same point with no move between them, which is what sets a click
    // apart from a drag on an instance point.
    void click(QPointF at) {
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    QPointF normalised(QPointF at) const {
        // The inverse of at(): on an overlay of 800 by 600, at(0.5, 0.25) is the pixel (400, 150),
        // and this turns it back into (0.5, 0.25).
        return QPointF(at.x() / overlay->width(), at.y() / overlay->height());
    }
    QPointF at(double x, double y) const {
        return QPointF(x * overlay->width(), y * overlay->height());
    }
    // Waits until the committed revision after `revision` is in and placed.
    bool committedAfter(std::uint32_t revision) {
        // The caller must have read the revision before its gesture. A later revision alone is not
        // enough, since the handles may still stand where they were.
        return runUntil([&] { return model->revision() > revision; }, kGenerous) && placed();
    }
    void shot(const QString& name) { saveGrounds(QStringLiteral("mask-overlay-") + name); }
    // A part of the overlay over the photo, four times larger, to look at the handles.
    void detail(QRect area, const QString& name) {
        QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
        // The area is given in the overlay's coordinates and the picture is taken from the view,
        // so it is shifted by the overlay's position.
        const QImage part = view->grab(area.translated(overlay->pos())).toImage();
        // The fast transformation does not smooth, so single pixels stay visible as blocks of four
        // by four.
        part.scaled(part.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/mask-overlay-%1.png").arg(name));
    }

    MaskOverlay* overlay = nullptr;
};

// A macro and not a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in, and that has to be the test itself.
#define ENTER_MASK_OR_SKIP()                                     \
    do {                                                         \
        if (!::palomir::develop::testing::madeRaw(kPhoto))       \
            GTEST_SKIP() << "the build has not made " << kPhoto; \
        ASSERT_TRUE(enterMask());                                \
    } while (false)

TEST_F(MaskOverlayOverTheBackend, LinearHandlesMoveTheirOwnPointThroughDraftsAndOneCommit) {
    ENTER_MASK_OR_SKIP();
    ASSERT_TRUE(addMask(PartKind::linearGradient));
    ASSERT_EQ(overlay->anchors().size(), 2u);
    // A new linear gradient runs down the middle of the photo, from a quarter of its height to
    // 0.55.
    expectNear(overlay->anchors()[0], QPointF(0.5, 0.25));
    expectNear(overlay->anchors()[1], QPointF(0.5, 0.55));
    shot(QStringLiteral("linear"));
    // A cut of 80 by 120 around the midpoint of the two handles, where the move handle lies.
    detail(QRect(((overlay->points()[0] + overlay->points()[1]) / 2).toPoint() - QPoint(40, 60),
                 QSize(80, 120)),
           QStringLiteral("linear-detail"));

    struct Case {
        const char* name;
        Hit hit;
        int handle;
        QPointF by;
    };
    const std::vector<Case> cases = {
        {"the start alone", Hit::point, 0, QPointF(-60, -20)},
        {"the end alone", Hit::point, 1, QPointF(80, 40)},
        {"the move handle: both", Hit::move, 0, QPointF(-50, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each case, since each one drags the gradient that the case before has
        // left.
        const v1::LinearGradient before = part().linear_gradient();
        const std::vector<QPointF> points = overlay->points();
        // The move handle has no anchor of its own; it lies half way between the two points.
        const QPointF from = c.hit == Hit::move ? (points[0] + points[1]) / 2 : points[c.handle];
        // The handle number has a meaning for points alone, so for the move handle 0 is expected.
        ASSERT_EQ(overlay->hitAt(from),
                  (MaskOverlay::HitTarget{c.hit, c.hit == Hit::point ? c.handle : 0}));
        const std::uint32_t revision = model->revision();
        // The counter of draft requests before the drag; the three steps below must raise it by at
        // least three.
        const int drafts = model->renderViewport().draftRequest();
        drag(from, {from + c.by * 0.3, from + c.by * 0.6, from + c.by});
        if (c.hit == Hit::point) {
            // Checked straight after the release, before the commit is waited for: letting go must
            // free the handle at once.
            EXPECT_EQ(overlay->held(), std::nullopt);
        }
        ASSERT_TRUE(committedAfter(revision));
        EXPECT_EQ(model->revision(), revision + 1) << "one commit";
        EXPECT_GE(model->renderViewport().draftRequest(), drafts + 3) << "each step drafted";
        const v1::LinearGradient after = part().linear_gradient();
        // The drag in pixels as a fraction of the photo: on an overlay of 1000 by 600, (-50, 30)
        // is (-0.05, 0.05).
        const QPointF shift(c.by.x() / overlay->width(), c.by.y() / overlay->height());
        if (c.hit == Hit::move) {
            expectNear(pointOf(after.start()), pointOf(before.start()) + shift);
            expectNear(pointOf(after.end()), pointOf(before.end()) + shift);
        } else if (c.handle == 0) {
            // The dragged point is compared with a tolerance because it has been mapped from the
            // view to the photo. The other one must not be touched at all, so it is compared
            // exactly.
            expectNear(pointOf(after.start()), normalised(from + c.by));
            EXPECT_EQ(pointOf(after.end()), pointOf(before.end()))
                << "the other point stays exactly";
        } else {
            expectNear(pointOf(after.end()), normalised(from + c.by));
            EXPECT_EQ(pointOf(after.start()), pointOf(before.start()))
                << "the other point stays exactly";
        }
        const v1::LinearGradient stored = storedPart().linear_gradient();
        EXPECT_EQ(pointOf(stored.start()), pointOf(after.start()))
            << "the backend holds what is shown";
        EXPECT_EQ(pointOf(stored.end()), pointOf(after.end()));
        // The handles on the screen must have followed the committed gradient too, not just the
        // numbers in the model.
        expectNear(overlay->anchors()[0], pointOf(after.start()));
        expectNear(overlay->anchors()[1], pointOf(after.end()));
    }
}

TEST_F(MaskOverlayOverTheBackend, RadialSizeTurnAndFeatherDragsChangeTheGradientWithoutMapping) {
    ENTER_MASK_OR_SKIP();
    ASSERT_TRUE(addMask(PartKind::radialGradient));
    // The centre is the sole anchor. The size and turn handles are computed from it and the
    // Jacobian, which is why a Jacobian is required before they can be asked for.
    ASSERT_EQ(overlay->anchors().size(), 1u);
    ASSERT_TRUE(overlay->jacobian().has_value());
    expectNear(overlay->anchors()[0], QPointF(0.5, 0.5));
    shot(QStringLiteral("radial"));
    detail(QRect(overlay->points()[0].toPoint() - QPoint(0, 40), QSize(300, 280)),
           QStringLiteral("radial-detail"));
    // Kept for the size, turn and feather drags, which leave the centre where it is. The last
    // block moves it and therefore reads the point again.
    const QPointF centre = overlay->points()[0];

    // A function and not a stored pair: each drag moves the handles, so they are computed from the
    // current gradient at each use.
    const auto handles = [&] {
        const RadialLayout layout{overlay->anchors()[0], *overlay->jacobian()};
        return layout.handles(part().radial_gradient(), QSizeF(overlay->size()));
    };
    // The size handle lies on the x axis to the right of the centre.
    const QPointF sizeAt = handles().first;
    EXPECT_NEAR(sizeAt.y(), centre.y(), 0.5);
    EXPECT_GT(sizeAt.x(), centre.x());
    EXPECT_EQ(overlay->hitAt(sizeAt).kind, Hit::size);
    EXPECT_EQ(overlay->cursorAt(sizeAt).shape(), Qt::SizeHorCursor);

    // Size: each step changes the draft at once, before any answer comes.
    {
        const v1::RadialGradient before = part().radial_gradient();
        const std::uint32_t revision = model->revision();
        // The events are sent one by one instead of through drag(), so that the draft can be read
        // while the button is still down.
        send(QEvent::MouseButtonPress, sizeAt, Qt::LeftButton);
        send(QEvent::MouseMove, sizeAt + QPointF(30, 0), Qt::LeftButton);
        const v1::RadialGradient drafted = part().radial_gradient();
        EXPECT_GT(drafted.radius_x(), before.radius_x()) << "drafted without waiting";
        // The size handle scales both radii together, so their ratio must stay the same.
        EXPECT_NEAR(drafted.radius_y() / drafted.radius_x(), before.radius_y() / before.radius_x(),
                    1e-9);
        EXPECT_EQ(overlay->held(), MaskOverlay::Held::of(MaskOverlay::Held::Kind::size));
        send(QEvent::MouseButtonRelease, sizeAt + QPointF(30, 0), Qt::NoButton);
        ASSERT_TRUE(committedAfter(revision));
        EXPECT_EQ(model->revision(), revision + 1);
        const v1::RadialGradient after = part().radial_gradient();
        // The release is at the place of the last move, so the committed radius has to be the
        // drafted one.
        EXPECT_DOUBLE_EQ(after.radius_x(), drafted.radius_x());
        EXPECT_EQ(pointOf(after.centre()), pointOf(before.centre()));
        EXPECT_EQ(after.rotation(), before.rotation());
        EXPECT_DOUBLE_EQ(storedPart().radial_gradient().radius_x(), after.radius_x());
    }
    // Turn: the y handle taken to the right of the centre turns the ellipse
    // a quarter (its y radius points along the pointer).
    {
        const v1::RadialGradient before = part().radial_gradient();
        const QPointF turnAt = handles().second;
        ASSERT_EQ(overlay->hitAt(turnAt).kind, Hit::turn);
        EXPECT_EQ(overlay->cursorAt(turnAt).shape(), Qt::OpenHandCursor);
        const std::uint32_t revision = model->revision();
        // The distance of the turn handle from the centre, which keeps the path about as far out:
        // the first step, 0.7 each way, is at about 0.99 of it on the diagonal.
        const double reach = std::hypot(turnAt.x() - centre.x(), turnAt.y() - centre.y());
        drag(turnAt, {centre + QPointF(reach * 0.7, reach * 0.7), centre + QPointF(reach, 0)},
             false);
        ASSERT_TRUE(committedAfter(revision));
        const v1::RadialGradient after = part().radial_gradient();
        // The y handle starts below the centre and goes by the lower right to the right. With y
        // growing downwards that is a turn of -90 degrees, passing -45 on the diagonal.
        EXPECT_NEAR(after.rotation(), -90, 0.5);
        EXPECT_DOUBLE_EQ(after.radius_x(), before.radius_x());
        EXPECT_EQ(pointOf(after.centre()), pointOf(before.centre()));
    }
    // Feather: the ring dragged half way to the centre.
    {
        const v1::RadialGradient before = part().radial_gradient();
        const RadialLayout layout{overlay->anchors()[0], *overlay->jacobian()};
        // The ring lies at this share of the radius: a feather of 50 puts it at 0.5, a feather of
        // 100 at the centre.
        const double inner = 1 - before.feather() / 100;
        // The transform maps the unit circle to the ring's ellipse, so (1, 0) is the point of the
        // ring on the gradient's x axis, and (0, 1) below is the one on its y axis.
        const QPointF ring =
            layout.transform(before, QSizeF(overlay->size()), inner).map(QPointF(1, 0));
        ASSERT_EQ(overlay->hitAt(ring).kind, Hit::featherRing);
        // Hovering on the ring points the resize pointer from the centre to
        // the pointer: the turn left the gradient's x axis pointing up and
        // its y axis to the right.
        const QPointF right =
            layout.transform(before, QSizeF(overlay->size()), inner).map(QPointF(0, 1));
        // A move without a button is a hover. It sets the side that the next cursor check reads,
        // so each hover comes before its own check.
        send(QEvent::MouseMove, ring, Qt::NoButton);
        EXPECT_EQ(overlay->featherSide(), mask_math::ResizeSide::top);
        EXPECT_EQ(overlay->cursorAt(ring).shape(), Qt::SizeVerCursor);
        send(QEvent::MouseMove, right, Qt::NoButton);
        EXPECT_EQ(overlay->featherSide(), mask_math::ResizeSide::trailing);
        EXPECT_EQ(overlay->cursorAt(right).shape(), Qt::SizeHorCursor);
        EXPECT_EQ(overlay->helpAt(ring), maskToolText("develop.mask.handle.feather"));
        EXPECT_EQ(overlay->helpAt(handles().first), maskToolText("develop.mask.handle.size"));
        EXPECT_EQ(overlay->helpAt(handles().second), maskToolText("develop.mask.handle.turn"));
        EXPECT_NE(maskToolText("develop.mask.handle.feather"),
                  QStringLiteral("develop.mask.handle.feather"))
            << "the text is in the table";
        const std::uint32_t revision = model->revision();
        // Half way in halves the ring's share: from 0.5 it goes to 0.25, and the feather rises
        // from 50 to 100 * (1 - 0.25) = 75.
        const QPointF to = centre + (ring - centre) * 0.5;
        drag(ring, {ring + (to - ring) * 0.5, to}, false);
        ASSERT_TRUE(committedAfter(revision));
        const v1::RadialGradient after = part().radial_gradient();
        EXPECT_NEAR(after.feather(), 100 * (1 - inner * 0.5), 1);
        EXPECT_DOUBLE_EQ(after.radius_x(), before.radius_x());
        EXPECT_DOUBLE_EQ(after.radius_y(), before.radius_y());
    }
    // The centre handle is a point drag through the renderer.
    {
        const std::uint32_t revision = model->revision();
        const QPointF from = overlay->points()[0];
        // Here each step's draft is waited for, unlike in the turn and feather drags, since the
        // centre has to be mapped to a photo point.
        drag(from, {from + QPointF(20, 10), from + QPointF(40, 20)});
        ASSERT_TRUE(committedAfter(revision));
        expectNear(pointOf(part().radial_gradient().centre()), normalised(from + QPointF(40, 20)));
    }
}

TEST_F(MaskOverlayOverTheBackend, BrushStrokesArePaintedErasedAndMovedAndTheRadiusIsHeld) {
    ENTER_MASK_OR_SKIP();
    ASSERT_TRUE(addMask(PartKind::brush));
    EXPECT_EQ(overlay->hitAt(at(0.5, 0.5)).kind, Hit::paint);
    EXPECT_EQ(overlay->cursorAt(at(0.5, 0.5)).shape(), Qt::BlankCursor);

    struct Case {
        const char* name;
        PartAction action;
        double size;
        v1::BrushMode mode;
        std::optional<double> radius;
    };
    // The two factors of the expected radius: a stroke stores size * scale / longer, a fraction
    // and not pixels. With a scale of 2 and a longer of 6000, size 30 would give 60 / 6000 = 0.01.
    const double longer = model->pointMapping().overlayScale();
    const double scale = model->pointMapping().viewScale(overlay->width());
    // The last two sizes lie far outside the range and show its ends: the radius is held at 0.0005
    // from below and at 1 from above.
    const std::vector<Case> cases = {
        {"paint", PartAction::edit, 30, v1::BRUSH_MODE_PAINT, std::nullopt},
        {"erase", PartAction::erase, 20, v1::BRUSH_MODE_ERASE, std::nullopt},
        {"a tiny brush", PartAction::edit, 0.0001, v1::BRUSH_MODE_PAINT, 0.0005},
        {"a brush beyond the photo", PartAction::edit, 1e7, v1::BRUSH_MODE_PAINT, 1},
    };
    int strokes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes the size in a copy of the current settings, so feather, flow and the rest stay
        // as they were.
        BrushSettings brush = model->maskEditing().brush();
        brush.size = c.size;
        model->maskEditing().setBrush(brush);
        model->maskEditing().setPartAction(c.action);
        const std::uint32_t revision = model->revision();
        // Puts each stroke at its own height: 0.3, 0.4, 0.5 and 0.6.
        const double y = 0.3 + 0.1 * strokes;
        drag(at(0.3, y), {at(0.4, y), at(0.5, y + 0.05), at(0.6, y)}, false);
        ASSERT_TRUE(committedAfter(revision));
        const v1::BrushSelection selection = part().brush();
        // The counter goes up inside the assertion, so from here on strokes - 1 is the index of
        // the newest stroke. The exact count also proves that one drag gives one stroke.
        ASSERT_EQ(selection.strokes_size(), ++strokes);
        const v1::BrushStroke& stroke = selection.strokes(strokes - 1);
        EXPECT_EQ(stroke.mode(), c.mode);
        EXPECT_DOUBLE_EQ(stroke.radius(), c.radius.value_or(c.size * scale / longer));
        // The press and the three moves make four points; more are allowed.
        EXPECT_GE(stroke.points_size(), 4);
        expectNear(QPointF(stroke.points(0).x(), stroke.points(0).y()), QPointF(0.3, y));
        // A mouse has no pressure, so its points carry the full 1.
        EXPECT_EQ(stroke.points(0).pressure(), 1);
        EXPECT_EQ(storedPart().brush().strokes_size(), strokes);
        EXPECT_TRUE(runUntil([&] { return overlay->trails().trails().empty(); }, kGenerous))
            << "the trail goes once the frame shows the stroke";
    }

    // Move: only the move layer, with the grab pointer; the whole part moves.
    model->maskEditing().setPartAction(PartAction::move);
    // Lets the overlay take in the new action before it is hit-tested.
    palomir::testing::runPending();
    EXPECT_EQ(overlay->hitAt(at(0.5, 0.5)).kind, Hit::moveLayer);
    EXPECT_EQ(overlay->cursorAt(at(0.5, 0.5)).shape(), Qt::OpenHandCursor);
    EXPECT_FALSE(overlay->rings().has_value()) << "no rings while moving";
    const v1::BrushSelection before = part().brush();
    const std::uint32_t revision = model->revision();
    drag(at(0.5, 0.5), {at(0.52, 0.5), at(0.55, 0.45)});
    ASSERT_TRUE(committedAfter(revision));
    EXPECT_EQ(model->revision(), revision + 1);
    const v1::BrushSelection after = part().brush();
    // Asserted because the loop below uses the same stroke index in both selections.
    ASSERT_EQ(after.strokes_size(), before.strokes_size());
    for (int s = 0; s < after.strokes_size(); ++s) {
        for (int p = 0; p < after.strokes(s).points_size(); ++p) {
            const v1::BrushPoint& was = before.strokes(s).points(p);
            const v1::BrushPoint& now = after.strokes(s).points(p);
            // The grab went from (0.5, 0.5) to (0.55, 0.45), so each point must have moved by
            // (0.05, -0.05). The tolerance allows for mapping the pointer to the photo.
            EXPECT_NEAR(now.x() - was.x(), 0.05, 2e-3);
            EXPECT_NEAR(now.y() - was.y(), -0.05, 2e-3);
        }
    }
}

TEST_F(MaskOverlayOverTheBackend, InstancesAreAddedByClicksMovedByDragsAndRemovedByAClick) {
    ENTER_MASK_OR_SKIP();
    ASSERT_TRUE(addMask(PartKind::subject));
    // With a subject part selected, a click on free photo means an instance, so the whole overlay
    // answers as a tap target.
    ASSERT_EQ(model->maskEditing().clickTarget(), ClickTarget::instance);
    EXPECT_EQ(overlay->hitAt(at(0.3, 0.3)).kind, Hit::tap);
    EXPECT_EQ(overlay->cursorAt(at(0.3, 0.3)).shape(), Qt::CrossCursor);
    for (const QPointF& p : {QPointF(0.3, 0.3), QPointF(0.7, 0.6)}) {
        const std::uint32_t revision = model->revision();
        click(at(p.x(), p.y()));
        // The first instance has to be committed and placed before the second click, which needs a
        // settled overlay and a revision of its own to wait for.
        ASSERT_TRUE(committedAfter(revision));
    }
    ASSERT_EQ(part().ai_selection().instances_size(), 2);
    expectNear(pointOf(part().ai_selection().instances(1)), QPointF(0.7, 0.6));
    ASSERT_EQ(overlay->anchors().size(), 2u);
    shot(QStringLiteral("instances"));

    // A drag of a point moves the instance.
    {
        const std::uint32_t revision = model->revision();
        const QPointF from = overlay->points()[0];
        // A single pixel is the smallest move there is and must already count as a drag; taken for
        // a click, it would remove the instance.
        drag(from, {from + QPointF(1, 0)});
        ASSERT_TRUE(committedAfter(revision));
        EXPECT_EQ(part().ai_selection().instances_size(), 2);
        expectNear(pointOf(part().ai_selection().instances(0)), normalised(from + QPointF(1, 0)));
    }
    // A click on it removes it.
    {
        const std::uint32_t revision = model->revision();
        const QPointF on = overlay->points()[0];
        EXPECT_EQ(overlay->hitAt(on), (MaskOverlay::HitTarget{Hit::point, 0}));
        // No move comes between press and release here, so the same point that was dragged above
        // is now removed.
        click(on);
        ASSERT_TRUE(committedAfter(revision));
        ASSERT_EQ(part().ai_selection().instances_size(), 1);
        // The instance that remains has moved up from index 1 to index 0, and it is the one that
        // was not clicked.
        expectNear(pointOf(part().ai_selection().instances(0)), QPointF(0.7, 0.6));
        EXPECT_EQ(storedPart().ai_selection().instances_size(), 1);
    }
}

TEST_F(MaskOverlayOverTheBackend, APendingColourRangeShowsTheHintAndTheEyedropperAndTakesSamples) {
    ENTER_MASK_OR_SKIP();
    // Called on the model and not through the fixture's addMask(), which would wait for a
    // revision: a waiting colour range commits nothing until a colour is picked.
    model->maskEditing().addMask(PartKind::colorRange);
    palomir::testing::runPending();
    ASSERT_TRUE(model->maskEditing().pendingPart().has_value());
    const PickHint* hint = overlay->pickHint();
    ASSERT_FALSE(hint->isHidden());
    // The hint's widget is larger than its capsule by the shade around it, so the capsule's top
    // edge is the widget's top plus kShade.
    EXPECT_EQ(hint->geometry().top() + PickHint::kShade, 12) << "12 points under the top edge";
    EXPECT_EQ(hint->geometry().center().x(), overlay->rect().center().x());
    EXPECT_EQ(hint->capsuleRect().height(), 30);
    EXPECT_EQ(overlay->cursorAt(at(0.5, 0.6)).shape(), Qt::BitmapCursor) << "the eyedropper";
    EXPECT_EQ(overlay->cursorAt(at(0.5, 0.6)).hotSpot(), eyedropperCursor().hotSpot());
    shot(QStringLiteral("pick-hint"));

    // Escape drops the waiting part, and the hint with it.
    view->activateWindow();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    palomir::testing::runPending();
    EXPECT_FALSE(model->maskEditing().pendingPart().has_value());
    EXPECT_TRUE(hint->isHidden());
    EXPECT_EQ(overlay->hitAt(at(0.5, 0.6)).kind, Hit::none) << "no tap layer any more";
    // The overlay sets or clears its pointer as the mouse moves, so a hover is needed before the
    // attribute tells anything.
    send(QEvent::MouseMove, at(0.5, 0.6), Qt::NoButton);
    // Without this attribute Qt shows the parent widget's cursor over the overlay.
    EXPECT_FALSE(overlay->testAttribute(Qt::WA_SetCursor))
        << "the viewport's own pointer shows through";

    // The cancel link does the same.
    model->maskEditing().addMask(PartKind::colorRange);
    palomir::testing::runPending();
    ASSERT_FALSE(hint->isHidden());
    // The link's rectangle is in the hint's own coordinates; shifted by the hint's position it
    // becomes a point on the overlay, which does the hit testing and receives the click.
    const QPointF link = hint->cancelRect().translated(hint->pos()).center();
    EXPECT_EQ(overlay->hitAt(link).kind, Hit::cancelHint);
    click(link);
    EXPECT_FALSE(model->maskEditing().pendingPart().has_value());

    // A click on the photo picks the first colour: a new colour-range mask.
    model->maskEditing().addMask(PartKind::colorRange);
    palomir::testing::runPending();
    // Adding the waiting part has committed nothing, so the next revision is the one that the pick
    // makes.
    std::uint32_t revision = model->revision();
    click(at(0.5, 0.6));
    ASSERT_TRUE(committedAfter(revision));
    EXPECT_FALSE(model->maskEditing().pendingPart().has_value());
    ASSERT_TRUE(part().has_color_range());
    EXPECT_EQ(part().color_range().samples_size(), 1);
    // With the colour range selected, a click adds a sample.
    ASSERT_EQ(model->maskEditing().clickTarget(), ClickTarget::color);
    // The baseline is renewed, as the revision from the first pick would satisfy the wait before
    // the second sample was in.
    revision = model->revision();
    click(at(0.2, 0.3));
    ASSERT_TRUE(committedAfter(revision));
    EXPECT_EQ(part().color_range().samples_size(), 2);
    EXPECT_EQ(storedPart().color_range().samples_size(), 2);
}

TEST_F(MaskOverlayOverTheBackend,
       AColourPickedWhileABrushIsSelectedMakesTheColourRangeAndPaintsNothing) {
    ENTER_MASK_OR_SKIP();
    ASSERT_TRUE(addMask(PartKind::brush));
    const std::uint32_t painted = model->revision();
    drag(at(0.3, 0.4), {at(0.4, 0.4), at(0.5, 0.45)}, false);
    ASSERT_TRUE(committedAfter(painted));
    // Remembered so that the brush mask can be selected again at the end, after the pick has moved
    // the selection.
    const std::string brushMask = model->maskEditing().selectedMaskID().value_or("");
    ASSERT_EQ(part().brush().strokes_size(), 1);

    // The brush stays selected while the colour range waits for its colour;
    // the photo then takes the pick, not the painting layer.
    model->maskEditing().addMask(PartKind::colorRange);
    palomir::testing::runPending();
    ASSERT_TRUE(model->maskEditing().pendingPart().has_value());
    // A brush part alone would give the paint layer here. The waiting colour range has to win, or
    // the click would leave a stroke instead of a sample.
    EXPECT_EQ(overlay->hitAt(at(0.5, 0.6)).kind, Hit::tap);
    EXPECT_EQ(overlay->cursorAt(at(0.5, 0.6)).shape(), Qt::BitmapCursor) << "the eyedropper";
    const std::uint32_t revision = model->revision();
    click(at(0.5, 0.6));
    ASSERT_TRUE(committedAfter(revision));
    EXPECT_FALSE(model->maskEditing().pendingPart().has_value());
    ASSERT_TRUE(part().has_color_range());
    EXPECT_EQ(part().color_range().samples_size(), 1);
    // The pick made a mask of its own and selected it; the colour range did not become a part of
    // the brush's mask.
    EXPECT_NE(model->maskEditing().selectedMaskID().value_or(""), brushMask);

    // storedPart() looks at the selected mask, so the brush's mask must be selected before its
    // strokes can be counted in the backend.
    model->maskEditing().selectMask(brushMask);
    palomir::testing::runPending();
    EXPECT_EQ(storedPart().brush().strokes_size(), 1) << "the click painted no stroke";
}

}  // namespace
}  // namespace palomir::develop::testing
