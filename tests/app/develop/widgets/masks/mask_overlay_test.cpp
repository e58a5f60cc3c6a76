// The mask overlay over the scripted host, which holds every MapPoints call
// until the test answers it, in any order: only the newest intermediate step
// and the final step of a drag reach the mask; a part whose middle point
// cannot be shown is edited at the right points; a release the renderer
// cannot map commits the newest step drafted, and nothing when none was.

#include "palomir/develop/masks/mask_overlay.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "held_map_points.hpp"
#include "palomir/develop/masks/pick_hint.hpp"
#include "palomir/develop/viewport/tool_layers.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::develop::testing {
namespace {

// The brush test answers the held calls of this method by hand, to give the model the document it
// reads back after a commit.
inline constexpr const char* kGetDocument = "palomir.v1.EditService/GetDocument";

// Writes into a point that its message already owns and hands the same pointer back; the callers
// here drop it.
v1::SourcePoint* place(v1::SourcePoint* point, QPointF at) {
    point->set_x(at.x());
    point->set_y(at.y());
    return point;
}

// The document holds one mask, "m", with one part. openMask relies on both: it selects the mask by
// that id and the part by index 0, and the drafts it records are read from parts(0).
v1::EditDocument documentWithPart(const v1::SelectionPart& part) {
    v1::EditDocument document;
    document.set_schema_version(1);
    v1::LocalAdjustment* mask = document.add_local_adjustments();
    mask->set_id("m");
    mask->set_enabled(true);
    mask->set_amount(100);
    (*mask->mutable_settings())["exposure"] = 0.5;
    *mask->mutable_selection()->add_parts() = part;
    return document;
}

// Both points are normalised source coordinates. The tests run the gradient from (0.2, 0.5) to
// (0.8, 0.5), a level line across the middle, so places well above it are free of handles.
v1::SelectionPart linearPart(QPointF start, QPointF end) {
    v1::SelectionPart part;
    part.set_mode(v1::SELECTION_MODE_ADD);
    place(part.mutable_linear_gradient()->mutable_start(), start);
    place(part.mutable_linear_gradient()->mutable_end(), end);
    return part;
}

// The instances keep the order of the vector, so an index into the vector is also the index of the
// instance in the part.
v1::SelectionPart subjectPart(const std::vector<QPointF>& instances) {
    v1::SelectionPart part;
    part.set_mode(v1::SELECTION_MODE_ADD);
    part.mutable_ai_selection()->set_task(v1::AI_SELECTION_TASK_SUBJECT);
    for (const QPointF& at : instances) place(part.mutable_ai_selection()->add_instances(), at);
    return part;
}

// Copies x and y as they are, with no mapping or scaling: the result is still in normalised source
// units and compares directly with the points a test put into the part.
QPointF overlayPointOf(const v1::SourcePoint& point) { return QPointF(point.x(), point.y()); }

// openMask has to run first in each test: it sets overlay_, which mouse, at and normalised
// dereference, and it starts the recording into drafts_.
class MaskOverlayTest : public HeldMapPointsTest {
  protected:
    // Opens the photo with mask "m" of this one part, selected in the mask
    // tool; the handles placed with `anchors`.
    MaskOverlay& openMask(const v1::SelectionPart& part, const Mapping& anchors = identity) {
        openInViewport();
        DevelopModel& model = *model_;
        // The document goes in before the tool and the selection, since "m" and its part 0 must
        // exist to be selected.
        model.setDocument(documentWithPart(part));
        model.setTool(Tool::mask);
        model.maskEditing().selectMask("m");
        model.maskEditing().selectPart(0);
        settle();
        // The view owns the overlay; the fixture keeps a plain pointer to it.
        overlay_ = view_->findChild<MaskOverlay*>();
        EXPECT_NE(overlay_, nullptr);
        EXPECT_TRUE(overlay_->isVisible());
        // A brush part has no handles to place.
        if (!part.has_brush()) answerEveryHeld(anchors);
        // Tests read points() and anchors() right after openMask, so it returns once the handles
        // are in place.
        EXPECT_TRUE(runUntil([&] { return overlay_->anchorsSettled(); }));
        // Every draft of the mask from here on, in order.
        QObject::connect(&model.liveDrafts(), &LiveDrafts::draftChanged, overlay_, [this, &model] {
            // A change can also mean that the draft was taken back. Then "m" is not found and
            // nothing is recorded, so drafts_ lists drafted parts and not removals.
            const auto found = model.liveDrafts().draftMasks().find("m");
            if (found != model.liveDrafts().draftMasks().end())
                drafts_.push_back(found->second.selection().parts(0));
        });
        return *overlay_;
    }

    // The changed button is given as the left one for every event; `buttons` tells what is down
    // during it. Pass the left button for a press or a drag move, and none for a release or a
    // hover. sendEvent delivers at once, so the overlay has handled the event when this returns.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, overlay_->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(overlay_, &event);
    }
    // Overlay points of a normalised position.
    QPointF at(QPointF normalised) const {
        // With an overlay 900 wide, a normalised x of 0.5 becomes 450.
        return QPointF(normalised.x() * overlay_->width(), normalised.y() * overlay_->height());
    }
    // The inverse of at(). The steps ask for mappings of normalised positions, so a test finds the
    // held call of a pointer position p with stepAt(normalised(p)).
    QPointF normalised(QPointF point) const {
        return QPointF(point.x() / overlay_->width(), point.y() / overlay_->height());
    }
    // Presses on `from` and moves through `path`; releases at `release` when given.
    void drag(QPointF from, const std::vector<QPointF>& path, std::optional<QPointF> release) {
        // The press counts as no step of its own: a press and three moves give three steps, and a
        // release adds a fourth.
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (const QPointF& p : path) mouse(QEvent::MouseMove, p, Qt::LeftButton);
        // Without a release the button stays down, so the test can answer mappings in the middle
        // of the drag and send the rest of the events itself.
        if (release) mouse(QEvent::MouseButtonRelease, *release, Qt::NoButton);
        palomir::testing::runPending();
    }

    MaskOverlay* overlay_ = nullptr;
    // Copies of part 0 in the order drafted. Empty means that no step has reached the mask since
    // openMask.
    std::vector<v1::SelectionPart> drafts_;
};

TEST_F(MaskOverlayTest, OnlyTheNewestIntermediateStepAndTheFinalStepReachTheMask) {
    MaskOverlay& overlay = openMask(linearPart(QPointF(0.2, 0.5), QPointF(0.8, 0.5)));
    ASSERT_EQ(overlay.anchors().size(), 2u);
    const QPointF start = overlay.points()[0];
    const std::vector<QPointF> path = {start + QPointF(10, 0), start + QPointF(20, 5),
                                       start + QPointF(30, 10)};
    const QPointF release = start + QPointF(40, 20);
    // All three steps are now waiting for their mappings, which lets the test answer them out of
    // order.
    drag(start, path, std::nullopt);
    EXPECT_EQ(overlay.steps(), 3u);
    EXPECT_EQ(overlay.held(), MaskOverlay::Held::point(0));
    EXPECT_EQ(overlay.anchors()[0], normalised(path[2]))
        << "the handle follows the pointer at once";

    // A new revision while the handle is held does not place the handles again.
    const std::size_t maps = heldMaps().size();
    // Raising the revision would otherwise be a reason to ask for the handles' places. An answer
    // to such a request could pull the held handle away from the pointer.
    model_->setRevision(model_->revision() + 1);
    palomir::testing::runPending();
    EXPECT_EQ(heldMaps().size(), maps) << "no placement while a handle is held";
    EXPECT_EQ(overlay.anchors()[0], normalised(path[2]));

    // The third step is answered first, then the first (stale by then); the
    // release comes, then the second step (stale, the release made a newer
    // one) and the release's own.
    answer(stepAt(normalised(path[2])), identity);
    answer(stepAt(normalised(path[0])), identity);
    mouse(QEvent::MouseButtonRelease, release, Qt::NoButton);
    EXPECT_EQ(overlay.steps(), 4u);
    EXPECT_FALSE(overlay.held().has_value());
    answer(stepAt(normalised(path[1])), identity);
    answer(stepAt(normalised(release)), identity);
    // Four steps were answered but two drafts came out: steps one and two were each older than a
    // step already answered or made.
    ASSERT_EQ(drafts_.size(), 2u) << "the third step's draft and the release's";
    const QPointF third = normalised(path[2]);
    const QPointF last = normalised(release);
    EXPECT_NEAR(drafts_[0].linear_gradient().start().x(), third.x(), 1e-9);
    EXPECT_NEAR(drafts_[0].linear_gradient().start().y(), third.y(), 1e-9);
    EXPECT_NEAR(drafts_[1].linear_gradient().start().x(), last.x(), 1e-9);
    EXPECT_NEAR(drafts_[1].linear_gradient().start().y(), last.y(), 1e-9);
    for (const v1::SelectionPart& drafted : drafts_) {
        // Dragging handle 0 may write the start alone; the end has to keep the values the part was
        // opened with.
        EXPECT_NEAR(drafted.linear_gradient().end().x(), 0.8, 1e-9) << "the end stays";
        EXPECT_NEAR(drafted.linear_gradient().end().y(), 0.5, 1e-9);
    }
    // The commit may go out after the last answer has been handled, so wait for it instead of
    // counting at once.
    EXPECT_TRUE(runUntil([&] { return count(kCommitDraft) == 1; })) << "one commit";
    // The drag reaches the document through the draft's commit. An edit sent besides it would
    // apply the same change twice.
    EXPECT_EQ(count(kApply), 0u);
}

// The handle follows the pointer at once, before the renderer answers: that
// repaint takes the gradient's old and new places, not the whole photo the
// renderer is about to replace.
TEST_F(MaskOverlayTest, AHandleStepRepaintsTheGradientNotTheWholePhoto) {
    MaskOverlay& overlay = openMask(linearPart(QPointF(0.2, 0.5), QPointF(0.8, 0.5)));
    ASSERT_EQ(overlay.anchors().size(), 2u);
    // Finishes the work left from opening, so that a late repaint is not counted as part of the
    // step's.
    palomir::testing::runPending();
    const QPointF start = overlay.points()[0];
    const QPointF end = overlay.points()[1];
    const QPointF to = start + QPointF(10, -30);
    // Drawn before the recorder exists, so that taking this picture cannot add to the recorded
    // region.
    const QImage before = PaintedRegions::drawing(overlay);
    PaintedRegions regions(overlay);
    drag(start, {to}, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !regions.painted.isEmpty(); }));
    EXPECT_EQ(heldMaps().size(), 1u) << "the step waits for its mapping";
    // A copy, taken before the overlay is drawn again for the comparison below, so that this
    // drawing cannot widen the region under test.
    const QRegion painted = regions.painted;
    // Whatever differs between the two pictures must lie inside the repainted region, or remains
    // of the old lines would stay on the screen.
    EXPECT_EQ(PaintedRegions::inkOutside(before, PaintedRegions::drawing(overlay), painted).size(),
              0u);
    // Checks both places of the moved handle, the fixed end, and the middle of the line before and
    // after the step. A region around the handles alone would miss the two middles.
    for (const QPointF& p : {start, to, end, (start + end) / 2, (to + end) / 2})
        EXPECT_TRUE(painted.contains(p.toPoint())) << p.x() << ", " << p.y();
    // The gradient lies at half the height and its start rises by 30 points, so a place at a tenth
    // of the height is clear of it.
    const QPointF away(overlay.width() / 2.0, overlay.height() * 0.1);
    EXPECT_FALSE(painted.contains(away.toPoint())) << "far from the lines";
    EXPECT_LT(painted.boundingRect().height(), overlay.height() / 4);
}

TEST_F(MaskOverlayTest, APartWhoseMiddlePointCannotBeShownIsEditedAtItsOwnPoints) {
    const std::vector<QPointF> instances = {QPointF(0.2, 0.2), QPointF(0.5, 0.5),
                                            QPointF(0.8, 0.8)};
    // Hides whatever has x at 0.5, here the second of the three instances. The tolerance allows
    // for rounding on the way through the request.
    const Mapping middleHidden = [](QPointF p) -> std::optional<QPointF> {
        if (std::abs(p.x() - 0.5) < 1e-9) return std::nullopt;
        return p;
    };
    MaskOverlay& overlay = openMask(subjectPart(instances), middleHidden);
    ASSERT_EQ(overlay.anchors().size(), 2u) << "the middle instance has no handle";
    // Entry i is the instance that handle i stands for: handle 0 is instance 0, and handle 1 is
    // instance 2. Using a handle's index directly as an instance's index would edit the hidden
    // one.
    EXPECT_EQ(overlay.anchorSources(), (std::vector<int>{0, 2}));

    // The second handle shows the third instance: dragging it moves that one.
    const QPointF handle = overlay.points()[1];
    // The index in a hit counts handles, not instances, so the last instance is hit as 1.
    EXPECT_EQ(overlay.hitAt(handle), (MaskOverlay::HitTarget{MaskOverlay::Hit::point, 1}));
    // The new x stays away from 0.5, so that the same mapping still shows this instance when the
    // handles are placed again below.
    const QPointF to = at(QPointF(0.7, 0.6));
    drag(handle, {handle + QPointF(-3, -3), to}, std::nullopt);
    answer(stepAt(normalised(to)), identity);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    // The release makes a step of its own even at an unchanged position, so the same place is
    // answered a second time.
    answer(stepAt(normalised(to)), identity);
    ASSERT_FALSE(drafts_.empty());
    const v1::AiSelection& moved = drafts_.back().ai_selection();
    ASSERT_EQ(moved.instances_size(), 3);
    EXPECT_EQ(overlayPointOf(moved.instances(0)), instances[0]);
    EXPECT_EQ(overlayPointOf(moved.instances(1)), instances[1])
        << "the hidden instance is untouched";
    EXPECT_NEAR(moved.instances(2).x(), normalised(to).x(), 1e-9);
    EXPECT_NEAR(moved.instances(2).y(), normalised(to).y(), 1e-9);

    // The handles settle on the drafted part; a click on the second removes
    // the third instance, never the hidden one.
    answerEveryHeld(middleHidden);
    ASSERT_TRUE(runUntil([&] { return overlay.anchorsSettled(); }));
    ASSERT_EQ(overlay.anchors().size(), 2u);
    const QPointF settled = overlay.points()[1];
    // A press and a release at the same point with no move between them count as a click, not a
    // drag.
    mouse(QEvent::MouseButtonPress, settled, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, settled, Qt::NoButton);
    settle();
    // Copied out, so the checks do not depend on how long the list from masks() lives.
    const v1::AiSelection left =
        model_->maskEditing().masks()[0].selection().parts(0).ai_selection();
    ASSERT_EQ(left.instances_size(), 2);
    EXPECT_EQ(overlayPointOf(left.instances(0)), instances[0]);
    // Had the click removed by handle index, instance 1 would be gone and the moved one would
    // stand here.
    EXPECT_EQ(overlayPointOf(left.instances(1)), instances[1]);
}

TEST_F(MaskOverlayTest, AReleaseThatCannotBeMappedCommitsTheNewestDraftedStep) {
    MaskOverlay& overlay = openMask(linearPart(QPointF(0.2, 0.5), QPointF(0.8, 0.5)));
    const QPointF end = overlay.points()[1];
    const QPointF inside = end + QPointF(20, 10);
    const QPointF outside = end + QPointF(400, 10);
    drag(end, {inside}, std::nullopt);
    // This step is drafted, and it is the one the release has to fall back on.
    answer(stepAt(normalised(inside)), identity);
    mouse(QEvent::MouseMove, outside, Qt::LeftButton);
    // The newer step gets no source point, so it makes no draft and leaves the one before it in
    // place.
    answer(stepAt(normalised(outside)), [](QPointF) { return std::nullopt; });
    mouse(QEvent::MouseButtonRelease, outside, Qt::NoButton);
    // The release's own step fails as well. The drag is over by then, so the overlay commits the
    // draft from `inside` instead of waiting for another position.
    answer(stepAt(normalised(outside)), [](QPointF) { return std::nullopt; });
    ASSERT_FALSE(drafts_.empty());
    const QPointF drafted = overlayPointOf(drafts_.back().linear_gradient().end());
    EXPECT_NEAR(drafted.x(), normalised(inside).x(), 1e-9);
    EXPECT_NEAR(drafted.y(), normalised(inside).y(), 1e-9);
    EXPECT_EQ(overlayPointOf(drafts_.back().linear_gradient().start()), QPointF(0.2, 0.5))
        << "the start stays";
    EXPECT_TRUE(runUntil([&] { return count(kCommitDraft) == 1; }))
        << "the photo never keeps a draft the document does not hold";
}

TEST_F(MaskOverlayTest, ADragNoStepOfWhichMapsChangesNothing) {
    MaskOverlay& overlay = openMask(linearPart(QPointF(0.2, 0.5), QPointF(0.8, 0.5)));
    const QPointF start = overlay.points()[0];
    // Opening the mask may already have sent drafts, so the test compares with this count and not
    // with zero.
    const std::size_t draftsBefore = count(kSetDraft);
    drag(start, {start + QPointF(-300, 0), start + QPointF(-400, 0)}, start + QPointF(-500, 0));
    // An answer can let a further request go out, so the held calls are read anew in each round.
    // Each round works on its own copy of the list, because answering changes what is held.
    for (int i = 0; i < 3; ++i) {
        const std::vector<HeldMap> held = heldMaps();
        for (const HeldMap& one : held) {
            // Steps map from the cropped output to the source. Requests the other way place
            // handles and are left alone here.
            if (one.request.from() == v1::COORDINATE_SPACE_CROPPED_OUTPUT)
                answer(one, [](QPointF) { return std::nullopt; });
        }
    }
    settle();
    EXPECT_TRUE(drafts_.empty());
    EXPECT_EQ(count(kSetDraft), draftsBefore);
    EXPECT_EQ(count(kCommitDraft), 0u);
    EXPECT_EQ(count(kApply), 0u);
    // Two moves and the release are counted as steps although none of them could be mapped.
    EXPECT_EQ(overlay.steps(), 3u);
}

TEST_F(MaskOverlayTest, LosingTheGrabClearsTheHeldHandleAndTheMoveOrigin) {
    MaskOverlay& overlay = openMask(linearPart(QPointF(0.2, 0.5), QPointF(0.8, 0.5)));
    // Halfway between the handles the line itself is hit, which moves the whole part instead of
    // one point.
    const QPointF middle = (overlay.points()[0] + overlay.points()[1]) / 2;
    ASSERT_EQ(overlay.hitAt(middle).kind, MaskOverlay::Hit::move);
    drag(middle, {middle + QPointF(6, 0)}, std::nullopt);
    // One step is answered, so there is a draft that losing the grab has to take back.
    answer(stepAt(normalised(middle + QPointF(6, 0))), identity);
    ASSERT_EQ(drafts_.size(), 1u);
    // This step stays unanswered on purpose; its mapping arrives after the grab is lost.
    mouse(QEvent::MouseMove, middle + QPointF(12, 0), Qt::LeftButton);
    EXPECT_EQ(overlay.held(), MaskOverlay::Held::of(MaskOverlay::Held::Kind::part));
    ASSERT_TRUE(overlay.moveOrigin().has_value());
    EXPECT_EQ(overlay.cursorAt(middle).shape(), Qt::ClosedHandCursor);
    // Sent by hand, as Qt does when a widget loses the mouse before the button comes up. No
    // release may follow, so the overlay has to end the drag here.
    QEvent ungrab(QEvent::UngrabMouse);
    QApplication::sendEvent(overlay_, &ungrab);
    // With the held part or the move origin left set, the next move would go on with a drag that
    // has ended.
    EXPECT_FALSE(overlay.held().has_value());
    EXPECT_FALSE(overlay.moveOrigin().has_value());
    EXPECT_EQ(overlay.cursorAt(middle).shape(), Qt::OpenHandCursor);
    EXPECT_EQ(model_->liveDrafts().draftMasks().count("m"), 0u) << "the drag's draft is taken back";
    // The step still on its way is dropped when it comes.
    answer(stepAt(normalised(middle + QPointF(12, 0))), identity);
    EXPECT_EQ(model_->liveDrafts().draftMasks().count("m"), 0u);
    // A release after the cancellation commits nothing.
    mouse(QEvent::MouseButtonRelease, middle + QPointF(6, 0), Qt::NoButton);
    // Gives a wrongly sent commit the time to show up before the counts are checked.
    settle();
    EXPECT_EQ(count(kCommitDraft), 0u);
    EXPECT_EQ(count(kApply), 0u);
}

TEST_F(MaskOverlayTest, PressesOnNothingOfTheToolPanTheZoomedPhoto) {
    MaskOverlay& overlay = openMask(linearPart(QPointF(0.2, 0.5), QPointF(0.8, 0.5)));
    // Enlarged twofold, the photo has somewhere to pan to, so a drag the viewport takes changes
    // its origin.
    model_->zoom(2, QPointF(450, 300));
    settle();
    const QPointF origin = model_->renderViewport().photoOrigin();
    const QPointF free = at(QPointF(0.5, 0.2));
    // The test means something only if this place is off the gradient; otherwise the drag would
    // edit the mask.
    ASSERT_EQ(overlay.hitAt(free).kind, MaskOverlay::Hit::none);
    drag(free, {free + QPointF(10, 0), free + QPointF(40, 10)}, free + QPointF(40, 10));
    EXPECT_NE(model_->renderViewport().photoOrigin(), origin) << "the viewport took the drag";
    EXPECT_FALSE(overlay.held().has_value());
    // No step was made, so the drag did not pan the photo and edit the mask at once.
    EXPECT_EQ(overlay.steps(), 0u);
}

v1::SelectionPart brushPart() {
    v1::SelectionPart part;
    part.set_mode(v1::SELECTION_MODE_ADD);
    // Asking for the mutable brush is enough to make has_brush() true, with no strokes in it.
    // openMask needs that to know there are no handles to wait for.
    part.mutable_brush();
    return part;
}

// Mapping answers to source points shifted by (0.001, 0): a stroke point is
// then known by where it was painted.
const Mapping shifted = [](QPointF p) { return std::optional<QPointF>(p + QPointF(0.001, 0)); };

// Painting repaints the rings and the trails of what the frame does not show
// yet, not the whole photo.
TEST_F(MaskOverlayTest, APaintStepRepaintsTheRingsAndTrailsNotTheWholePhoto) {
    MaskOverlay& overlay = openMask(brushPart());
    // Changes two fields of the current settings and sets the whole back, so the others keep their
    // values.
    BrushSettings brush = model_->maskEditing().brush();
    brush.size = 12;
    brush.feather = 60;
    model_->maskEditing().setBrush(brush);
    const QPointF from = at(QPointF(0.3, 0.6));
    // Hovering first puts the rings into the picture taken below, so the repaint also has to cover
    // the place they leave.
    mouse(QEvent::MouseMove, from, Qt::NoButton);
    palomir::testing::runPending();
    const QImage before = PaintedRegions::drawing(overlay);
    PaintedRegions regions(overlay);
    drag(from, {from + QPointF(6, 0), from + QPointF(12, 4)}, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !regions.painted.isEmpty(); }));
    const QRegion painted = regions.painted;
    // No mapping has been answered yet, so the stroke can be seen only as a trail.
    ASSERT_FALSE(overlay.trailsView().strokes.empty()) << "the stroke shows as a trail";
    EXPECT_EQ(PaintedRegions::inkOutside(before, PaintedRegions::drawing(overlay), painted).size(),
              0u);
    EXPECT_FALSE(painted.contains(at(QPointF(0.8, 0.2)).toPoint())) << "far from the brush";
    // Ends the stroke and answers what is held, so the test does not finish in the middle of a
    // drag.
    mouse(QEvent::MouseButtonRelease, from + QPointF(12, 4), Qt::NoButton);
    answerEveryHeld(identity);
}

TEST_F(MaskOverlayTest, PaintedStrokesShowAsTrailsUntilTheFrameShowsThemAndRingsFollowThePointer) {
    MaskOverlay& overlay = openMask(brushPart());
    BrushSettings brush = model_->maskEditing().brush();
    brush.size = 24;
    brush.feather = 60;
    model_->maskEditing().setBrush(brush);
    // A brush part can be painted on away from any handle, so even the middle of the photo is a
    // hit.
    EXPECT_EQ(overlay.hitAt(at(QPointF(0.5, 0.5))).kind, MaskOverlay::Hit::paint);

    // Hovering shows the rings at the pointer; leaving takes them away, and
    // the brush preview shows them in the middle.
    mouse(QEvent::MouseMove, at(QPointF(0.25, 0.25)), Qt::NoButton);
    ASSERT_TRUE(overlay.rings().has_value());
    EXPECT_EQ(overlay.rings()->second, at(QPointF(0.25, 0.25)));
    EXPECT_EQ(overlay.rings()->first.radius, 24);
    EXPECT_EQ(overlay.rings()->first.feather, 60);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(overlay_, &leave);
    EXPECT_FALSE(overlay.rings().has_value());
    model_->maskEditing().previewBrush(style::ChangePhase::ongoing);
    ASSERT_TRUE(overlay.rings().has_value());
    EXPECT_EQ(overlay.rings()->second, QPointF(overlay.width() / 2.0, overlay.height() / 2.0));
    model_->maskEditing().previewBrush(style::ChangePhase::ended);

    struct Case {
        const char* name;
        PartAction action;
        BrushTrailsView::Appearance appearance;
        v1::BrushMode mode;
    };
    const std::vector<Case> cases = {
        // A new mask has no settings: the mask shows at half opacity, times the flow.
        {"paint", PartAction::edit, BrushTrailsView::Appearance::selection(0.5),
         v1::BRUSH_MODE_PAINT},
        {"erase", PartAction::erase, BrushTrailsView::Appearance::trace(), v1::BRUSH_MODE_ERASE},
    };
    // Both cases paint into the same part, so this is also the number of strokes the mask should
    // hold and of commits that should have been sent.
    int strokes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_->maskEditing().setPartAction(c.action);
        // The first stroke runs between 0.3 and 0.4 of the height, the second between 0.6 and 0.7.
        const double y = 0.3 + 0.3 * strokes;
        const std::vector<QPointF> path = {at(QPointF(0.2, y)), at(QPointF(0.4, y + 0.1)),
                                           at(QPointF(0.6, y)), at(QPointF(0.8, y + 0.1))};
        // Requests from source space are those that place handles. The count before the stroke is
        // compared with the one after its commit and the reading back.
        const std::size_t sourceMaps = [&] {
            std::size_t n = 0;
            for (const auto& request : requests<v1::MapPointsRequest>(kMap))
                n += request.from() == v1::COORDINATE_SPACE_SOURCE ? 1 : 0;
            return n;
        }();
        mouse(QEvent::MouseButtonPress, path[0], Qt::LeftButton);
        for (std::size_t i = 1; i < path.size(); ++i) {
            mouse(QEvent::MouseMove, path[i], Qt::LeftButton);
            answerEveryHeld(shifted);
        }
        mouse(QEvent::MouseButtonRelease, path.back(), Qt::NoButton);
        settle();
        // Answering can bring out the next request, so this repeats until nothing is held, for
        // three rounds at most.
        for (int round = 0; round < 3 && !heldMaps().empty(); ++round) answerEveryHeld(shifted);
        ++strokes;
        // The frames of the drafts have not come: the whole stroke is a trail.
        ASSERT_EQ(overlay.trails().trails().size(), 1u);
        // The trail keeps the pointer's own positions, without the shift of the mapping, so it is
        // drawn where the user painted.
        EXPECT_EQ(overlay.trails().trails()[0].points, path);
        const BrushTrailsView trails = overlay.trailsView();
        ASSERT_EQ(trails.strokes.size(), 1u);
        EXPECT_EQ(trails.strokes[0], path);
        EXPECT_EQ(trails.appearance, c.appearance);
        EXPECT_EQ(trails.radius, 24);
        viewport::testing::saveShot(*view_, QStringLiteral("mask-overlay-brush-trails-") + c.name);
        // The stroke is in the mask, at the mapped points, drafted and committed.
        const v1::BrushSelection painted =
            model_->maskEditing().masks()[0].selection().parts(0).brush();
        ASSERT_EQ(painted.strokes_size(), strokes);
        const v1::BrushStroke& stroke = painted.strokes(strokes - 1);
        EXPECT_EQ(stroke.mode(), c.mode);
        // The release comes at the last point of the path and adds no fifth one.
        ASSERT_EQ(stroke.points_size(), 4);
        // The third point was painted at x 0.6 and mapped to 0.601; an unmapped position written
        // into the stroke would fail here.
        EXPECT_NEAR(stroke.points(2).x(), 0.6 + 0.001, 1e-9);
        EXPECT_NEAR(stroke.points(2).y(), y, 1e-9);
        // The count runs over both cases: one commit after painting, two after erasing.
        EXPECT_TRUE(runUntil([&] {
            return count(kCommitDraft) == static_cast<std::size_t>(strokes);
        })) << count(kCommitDraft)
            << " commits, " << count(kApply) << " edits";
        // The commit lands, so the next one can follow it.
        v1::CommitDraftResponse committed;
        committed.set_revision(model_->revision() + 1);
        for (const std::uint64_t id : fake_.heldCalls(kCommitDraft))
            fake_.release(id, false, committed.SerializeAsString());
        settle();
        // The model reads the committed document back: it holds what is shown.
        ASSERT_TRUE(runUntil([&] { return !fake_.heldCalls(kGetDocument).empty(); }));
        v1::GetDocumentResponse reread;
        *reread.mutable_document() = *model_->document();
        // Replaces the masks with those shown now, the new stroke included. A document without it
        // would take the stroke away again when the model reads it.
        reread.mutable_document()->clear_local_adjustments();
        for (const v1::LocalAdjustment& mask : model_->maskEditing().masks())
            *reread.mutable_document()->add_local_adjustments() = mask;
        // The same revision the commit answered with, so that the document matches the state the
        // model was told of.
        reread.set_revision(committed.revision());
        for (const std::uint64_t id : fake_.heldCalls(kGetDocument))
            fake_.release(id, false, reread.SerializeAsString());
        settle();
        std::size_t sourceMapsAfter = 0;
        for (const auto& request : requests<v1::MapPointsRequest>(kMap))
            sourceMapsAfter += request.from() == v1::COORDINATE_SPACE_SOURCE ? 1 : 0;
        EXPECT_EQ(sourceMapsAfter, sourceMaps) << "painting never places the handles again";

        // A frame of the ending draft takes the trail away.
        v1::Frame frame = fittedFrame("s1", *model_);
        frame.set_draft_number(1);
        deliverRamp(frame, {0.9f, 0.5f, 0.2f, 1});
        // The next case expects exactly one trail, so this one has to be gone before its stroke
        // begins.
        EXPECT_TRUE(runUntil([&] { return overlay.trails().trails().empty(); }));
    }
}

TEST_F(MaskOverlayTest, ThePreviewsRingsFadeInAndOutInTheMiddle) {
    MaskOverlay& overlay = openMask(brushPart());
    // The ticker runs on the test's clock, so the fade moves on as the test advances it: 40 ms
    // falls inside the fade and one second takes it to its end.
    style::FrameTicker ticker(clock_);
    overlay.setTicker(&ticker);
    const QPointF middle(overlay.width() / 2.0, overlay.height() / 2.0);
    EXPECT_FALSE(overlay.rings().has_value());
    model_->maskEditing().previewBrush(style::ChangePhase::ongoing);
    clock_.advance(40ms);
    EXPECT_GT(overlay.ringsOpacity(), 0);
    EXPECT_LT(overlay.ringsOpacity(), 1) << "fading in";
    ASSERT_TRUE(overlay.rings().has_value());
    EXPECT_EQ(overlay.rings()->second, middle);
    clock_.advance(1s);
    EXPECT_EQ(overlay.ringsOpacity(), 1);
    model_->maskEditing().previewBrush(style::ChangePhase::ended);
    clock_.advance(40ms);
    // The rings stay present until the fade is over; dropping them when the preview ends would
    // make them vanish in one step.
    ASSERT_TRUE(overlay.rings().has_value()) << "still in the middle while it fades out";
    EXPECT_LT(overlay.ringsOpacity(), 1);
    clock_.advance(1s);
    EXPECT_FALSE(overlay.rings().has_value());
    // Under reduce motion they come and go at once.
    context_->setAccessibility(true, false, false);
    model_->maskEditing().previewBrush(style::ChangePhase::ongoing);
    // Checked without advancing the clock: the opacity has to be full as soon as the preview
    // begins.
    EXPECT_EQ(overlay.ringsOpacity(), 1);
    model_->maskEditing().previewBrush(style::ChangePhase::ended);
    EXPECT_FALSE(overlay.rings().has_value());
    // The ticker goes before the overlay.
    overlay.setTicker(nullptr);
}

TEST_F(MaskOverlayTest, AStrokeNoPointOfWhichMapsWritesNothingAndLosesItsTrail) {
    MaskOverlay& overlay = openMask(brushPart());
    const std::vector<QPointF> path = {at(QPointF(0.2, 0.2)), at(QPointF(0.3, 0.2)),
                                       at(QPointF(0.4, 0.2))};
    const Mapping nowhere = [](QPointF) { return std::nullopt; };
    mouse(QEvent::MouseButtonPress, path[0], Qt::LeftButton);
    for (std::size_t i = 1; i < path.size(); ++i) mouse(QEvent::MouseMove, path[i], Qt::LeftButton);
    EXPECT_EQ(overlay.trails().trails().size(), 1u) << "drawn while it waits";
    mouse(QEvent::MouseButtonRelease, path.back(), Qt::NoButton);
    // Requests may come one after another as the earlier ones fail, so several rounds are
    // answered. A brush part places no handles, so every held call can be refused.
    for (int round = 0; round < 4; ++round) {
        settle();
        for (const HeldMap& held : heldMaps()) answer(held, nowhere);
    }
    settle();
    // No frame will ever show this stroke, so a trail waiting for one would stay on the photo for
    // good.
    EXPECT_TRUE(overlay.trails().trails().empty());
    // Not even an empty stroke may be left in the part.
    EXPECT_EQ(model_->maskEditing().masks()[0].selection().parts(0).brush().strokes_size(), 0);
    EXPECT_TRUE(drafts_.empty());
    EXPECT_EQ(count(kCommitDraft), 0u);
    EXPECT_EQ(count(kApply), 0u);
}

}  // namespace
}  // namespace palomir::develop::testing
