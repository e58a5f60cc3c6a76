// Mask editing, new masks and parts, the selection's highlight and the mask
// display over the scripted host: the SetDraft, CommitDraft, ApplyOperations
// and SetViewport requests sent, compared whole.

#include <google/protobuf/util/message_differencer.h>

#include <QRegularExpression>

#include "develop_edits_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using google::protobuf::util::MessageDifferencer;
using style::ChangePhase;
using namespace std::chrono_literals;

// Builds one linear gradient in ADD mode running straight down at x 0.5, from y to y + 0.3. The y
// value is what tells one part from another when whole messages are compared; gradientPart(0.2),
// for example, runs from 0.2 to 0.5.
v1::SelectionPart gradientPart(double y) {
    v1::SelectionPart part;
    part.set_mode(v1::SELECTION_MODE_ADD);
    part.mutable_linear_gradient()->mutable_start()->set_x(0.5);
    part.mutable_linear_gradient()->mutable_start()->set_y(y);
    part.mutable_linear_gradient()->mutable_end()->set_x(0.5);
    part.mutable_linear_gradient()->mutable_end()->set_y(y + 0.3);
    return part;
}

// The id doubles as the name, and the mask is enabled at amount 100. An empty settings map leaves
// the mask without settings, which matters below because such a mask gets no highlight.
v1::LocalAdjustment maskOf(const std::string& id, int parts,
                           const std::map<std::string, double>& settings) {
    v1::LocalAdjustment mask;
    mask.set_id(id);
    mask.set_name(id);
    mask.set_enabled(true);
    mask.set_amount(100);
    for (const auto& [parameter, value] : settings) (*mask.mutable_settings())[parameter] = value;
    // Part i starts at 0.1 * i, so the parts of one mask differ and a swapped, missing or repeated
    // part makes the whole-message comparison fail.
    for (int i = 0; i < parts; ++i) *mask.mutable_selection()->add_parts() = gradientPart(0.1 * i);
    return mask;
}

// "a": two parts, exposure set; "b": three parts, nothing set; "c": one part, contrast set.
v1::EditDocument maskedDocument() {
    // The order of insertion is relied on by index: "a" is 0, "b" is 1 and "c" is 2, the last
    // mask, so a mask inserted next gets index 3.
    v1::EditDocument document = documentWith({{"exposure", "exposure_ev", 0}});
    *document.add_local_adjustments() = maskOf("a", 2, {{"exposure", 0.5}});
    *document.add_local_adjustments() = maskOf("b", 3, {});
    *document.add_local_adjustments() = maskOf("c", 1, {{"contrast", 20}});
    return document;
}

// The update_local_adjustment operations of a request, in order.
std::vector<v1::LocalAdjustment> updatedMasks(
    const google::protobuf::RepeatedPtrField<v1::Operation>& operations) {
    std::vector<v1::LocalAdjustment> masks;
    for (const v1::Operation& operation : operations) {
        // Operations of other kinds are skipped, so an empty result means that no mask was
        // updated, not that the request held no operations.
        if (operation.has_update_local_adjustment())
            masks.push_back(operation.update_local_adjustment().local_adjustment());
    }
    return masks;
}

// Compares in order and field by field, so the same masks in another order do not match. The size
// check comes first because the loop indexes b with a's positions.
bool sameMasks(const std::vector<v1::LocalAdjustment>& a,
               const std::vector<v1::LocalAdjustment>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!MessageDifferencer::Equals(a[i], b[i])) return false;
    }
    return true;
}

// Adds to the editing fixture a model opened on maskedDocument() and a readable form of the mask
// displays it sends. The tests read the model's state and the requests recorded by the host side
// by side.
class DevelopMasksTest : public DevelopEditsTest {
  protected:
    // The document is handed to the host as revision 3 before the version is opened, and the tests
    // count later revisions from there. The layout and the settle() follow, so that a test starts
    // from a model at rest.
    DevelopModel& openMasked() {
        giveDocument(maskedDocument(), 3);
        DevelopModel& model = openMain();
        model.layOut(QRectF(0, 0, 800, 600), QRectF(0, 0, 600, 400), 1);
        settle();
        return model;
    }

    // The mask shown by each SetViewport sent from `from` on: its id, part
    // (-1: whole) and opacity, or "none".
    std::vector<std::string> shownMasks(std::size_t from) {
        std::vector<std::string> out;
        const auto sent = requests<v1::SetViewportRequest>(kSetViewport);
        // Callers take count(kSetViewport) before an action and pass it as from, which leaves out
        // the viewports sent earlier. When nothing was sent since, the result is empty, so back()
        // needs a check first.
        for (std::size_t i = from; i < sent.size(); ++i) {
            const v1::Viewport& viewport = sent[i].viewport();
            if (!viewport.has_mask()) {
                out.push_back("none");
                continue;
            }
            // Presence of the part field is tested rather than its value, because part 0 is a real
            // part: "a/0/50" is the first part alone and "a/-/50" the whole mask. An opacity that
            // was not set reads as 0, so a mask kept shown without a highlight comes out as
            // "b/-/0".
            const v1::MaskDisplay& mask = viewport.mask();
            out.push_back(mask.local_adjustment_id() + "/" +
                          (mask.has_part() ? std::to_string(mask.part()) : "-") + "/" +
                          std::to_string(static_cast<int>(mask.opacity_percent())));
        }
        return out;
    }
};

TEST_F(DevelopMasksTest,
       ASliderDragDraftsTheWholeMaskAndCommitsOnceWhileAClickAppliesOneOperation) {
    DevelopModel& model = openMasked();
    // Two ongoing changes stand for the drag. Neither SetDraft has been answered when the list is
    // read below, so the 0.4 there comes from the local draft; the document still says 0.5.
    for (const double value : {0.2, 0.4}) {
        model.maskEditing().setMaskParameter("a", "exposure", value, ChangePhase::ongoing);
        settle();
    }
    EXPECT_EQ(model.maskEditing().masks()[0].settings().at("exposure"), 0.4)
        << "the list shows the draft";
    answerOldest(kSetDraft, drafted(1));
    // The ended phase turns the drag into a commit. Its value is drafted as well, which makes
    // three SetDraft requests, and the CommitDraft is answered further down after the three
    // drafts.
    model.maskEditing().setMaskParameter("a", "exposure", 0.6, ChangePhase::ended);
    settle();
    answerOldest(kSetDraft, drafted(2));
    answerOldest(kSetDraft, drafted(3));
    v1::LocalAdjustment expected = maskedDocument().local_adjustments(0);
    const auto drafts = requests<v1::SetDraftRequest>(kSetDraft);
    ASSERT_EQ(drafts.size(), 3u);
    // Only the exposure entry of expected changes from pass to pass, while its name, amount and
    // parts stay those of the document. A draft that carried just the changed setting would fail
    // here. After the loop expected holds 0.6, and the committed document below is built from
    // that.
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        (*expected.mutable_settings())["exposure"] = std::vector<double>{0.2, 0.4, 0.6}[i];
        EXPECT_TRUE(sameMasks(updatedMasks(drafts[i].operations()), {expected})) << "draft " << i;
    }
    v1::EditDocument committed = maskedDocument();
    *committed.mutable_local_adjustments(0) = expected;
    // The host gets the committed document before the commit is answered with revision 4, so that
    // a reload triggered by the answer finds the new content. The other tests keep this order too.
    giveDocument(committed, 4);
    answerOldest(kCommitDraft, revised<v1::CommitDraftResponse>(4));
    // The drag went out through drafts and a commit, so it must not also be sent as an
    // ApplyOperations request, which would apply the change twice.
    EXPECT_EQ(count(kApply), 0u);
    EXPECT_TRUE(model.liveDrafts().draftMasks().empty()) << "the committed draft is settled";
    EXPECT_TRUE(MessageDifferencer::Equals(model.document()->local_adjustments(0), expected));

    // A single change: the list shows it before the answer; one operation, the whole mask.
    model.maskEditing().setMaskParameter("c", "contrast", 0, ChangePhase::ended);
    settle();
    EXPECT_TRUE(model.maskEditing().masks()[2].settings().empty()) << "a zero setting is removed";
    const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
    ASSERT_EQ(applied.size(), 1u);
    // Setting the contrast to 0 removes the key instead of storing a zero. "c" had that one
    // setting, so the expected mask is the original with an empty map.
    v1::LocalAdjustment cleared = maskedDocument().local_adjustments(2);
    cleared.clear_settings();
    EXPECT_EQ(applied[0].operations_size(), 1);
    EXPECT_TRUE(sameMasks(updatedMasks(applied[0].operations()), {cleared}));
    EXPECT_EQ(applied[0].version_id(), "v");
    EXPECT_EQ(applied[0].actor(), v1::ACTOR_USER);
    // Revision 4 is the one the commit was answered with. Sending the 3 from the opening would
    // show that the model had not taken over the commit's revision.
    EXPECT_EQ(applied[0].expected_revision(), 4u);
    // The callback would set the amount to 1 if it ran against some mask. With an id that is not
    // in the document no operation is sent, so the count stays at the one request above.
    model.maskEditing().updateMask("zzz", ChangePhase::ended,
                                   [](v1::LocalAdjustment& mask) { mask.set_amount(1); });
    settle();
    EXPECT_EQ(count(kApply), 1u) << "an unknown mask changes nothing";
}

TEST_F(DevelopMasksTest, NewMasksOfEveryKindAndPendingKindsWithTheirModes) {
    DevelopModel& model = openMasked();
    // Mirrors the backend's document and grows with each inserted mask. Handing back a document
    // without the earlier insertions would make those masks vanish at the next reload.
    v1::EditDocument held = maskedDocument();
    int inserted = 0;
    for (const PartKind kind : allPartKinds()) {
        SCOPED_TRACE(rawValue(kind));
        model.maskEditing().addMask(kind);
        settle();
        const std::optional<v1::SelectionPart> part = defaultPart(kind);
        // A kind without a default part cannot be placed yet. It waits as the pending part, with
        // no mask id because a new mask is meant, and the number of sent operations must stay
        // where it was.
        if (!part) {
            EXPECT_EQ(model.maskEditing().pendingPart(),
                      PendingPart(kind, std::nullopt, v1::SELECTION_MODE_ADD));
            EXPECT_EQ(count(kApply), static_cast<std::size_t>(inserted))
                << "a pending kind sends nothing";
            continue;
        }
        // An earlier pass may have left a kind pending, so this also covers the case where a kind
        // that can be placed at once follows one that waits.
        EXPECT_FALSE(model.maskEditing().pendingPart()) << "placing clears what waited";
        const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
        ASSERT_EQ(applied.size(), static_cast<std::size_t>(inserted + 1));
        const v1::InsertLocalAdjustment& insert =
            applied.back().operations(0).insert_local_adjustment();
        // The document starts with three masks, so the first insertion gets index 3, the second 4
        // and the eighth 10.
        EXPECT_EQ(insert.index(), static_cast<std::uint32_t>(3 + inserted))
            << "appended after the masks before it";
        const v1::LocalAdjustment& mask = insert.local_adjustment();
        // The id is made by the model and is not known beforehand. Its form is checked here,
        // "mask-" and eight lowercase hex digits, and the value is then copied into the expected
        // mask so that the rest can be compared whole.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^mask-[0-9a-f]{8}$"))
                        .match(QString::fromStdString(mask.id()))
                        .hasMatch())
            << mask.id();
        v1::LocalAdjustment expected;
        expected.set_id(mask.id());
        expected.set_name(title(kind).resolved().toStdString());
        expected.set_enabled(true);
        expected.set_amount(100);
        *expected.mutable_selection()->add_parts() = *part;
        EXPECT_TRUE(MessageDifferencer::Equals(mask, expected)) << mask.DebugString();
        // Comparing the name with title(kind) alone would also pass if the title resolved to its
        // own key, so the bare key is ruled out separately.
        EXPECT_NE(mask.name(), "develop.mask.kind." + rawValue(kind)) << "the title has a text";
        EXPECT_EQ(model.maskEditing().selectedMaskID(), mask.id());
        EXPECT_EQ(model.maskEditing().selectedPartIndex(), 0);
        // The insertion has not been answered at this point, so the mask in the list is the
        // model's own, shown ahead of the backend's document.
        EXPECT_TRUE(MessageDifferencer::Equals(model.maskEditing().masks().back(), expected))
            << "shown at once";
        EXPECT_FALSE(model.maskEditing().selectionFlash()) << "a new mask is not highlighted";
        // The backend's document after the insert, read again once the queue drains.
        *held.add_local_adjustments() = expected;
        // Revisions go on from the opening's 3: the first insertion is answered with 4 and the
        // eighth with 11.
        giveDocument(held, 4 + inserted);
        answerOldest(kApply, revised<v1::ApplyOperationsResponse>(4 + inserted));
        ++inserted;
    }
    // Without this count the loop could pass while no kind had a default part and nothing was
    // inserted.
    EXPECT_EQ(inserted, 8);

    // A part subtracted from "a" (which has settings): appended, selected, highlighted alone.
    model.maskEditing().addPart(PartKind::brush, "a", v1::SELECTION_MODE_SUBTRACT);
    settle();
    v1::SelectionPart brush = *defaultPart(PartKind::brush);
    brush.set_mode(v1::SELECTION_MODE_SUBTRACT);
    // The insertions above were appended and left "a" as it was, so its original two parts plus
    // the brush make the expected mask. The new part has index 2, which is the index selected and
    // highlighted below.
    v1::LocalAdjustment grown = maskedDocument().local_adjustments(0);
    *grown.mutable_selection()->add_parts() = brush;
    auto applied = requests<v1::ApplyOperationsRequest>(kApply);
    // Adding a part is sent as an update of the whole mask, not as an insertion, so the request is
    // read through updatedMasks().
    EXPECT_TRUE(sameMasks(updatedMasks(applied.back().operations()), {grown}));
    EXPECT_EQ(model.maskEditing().selectedMaskID(), "a");
    EXPECT_EQ(model.maskEditing().selectedPartIndex(), 2);
    EXPECT_EQ(model.maskEditing().selectionFlash(), SelectionFlash("a", 2, 50));
    *held.mutable_local_adjustments(0) = grown;
    giveDocument(held, 20);
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(20));

    // A pending colour range subtracted from "c" hands its mode to the placed part ...
    model.maskEditing().addPart(PartKind::colorRange, "c", v1::SELECTION_MODE_SUBTRACT);
    EXPECT_EQ(model.maskEditing().pendingPart(),
              PendingPart(PartKind::colorRange, "c", v1::SELECTION_MODE_SUBTRACT));
    v1::SelectionPart range;
    // The part is placed in ADD mode on purpose. The pending part has the same kind and mask, and
    // its SUBTRACT mode must replace this one.
    range.set_mode(v1::SELECTION_MODE_ADD);
    range.mutable_color_range()->set_range(25);
    model.maskEditing().placePart(range, PartKind::colorRange, "c");
    settle();
    applied = requests<v1::ApplyOperationsRequest>(kApply);
    // at() throws when the request holds no mask update, which ends the test plainly. "c" had one
    // part, so the placed one is parts(1).
    const v1::LocalAdjustment placed = updatedMasks(applied.back().operations()).at(0);
    EXPECT_EQ(placed.selection().parts(1).mode(), v1::SELECTION_MODE_SUBTRACT);
    EXPECT_FALSE(model.maskEditing().pendingPart());
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(21));
    // ... while another kind chosen meanwhile drops it and keeps its own mode.
    model.maskEditing().addMask(PartKind::colorRange);
    // There is a single pending part: this call replaces the colour range chosen just before,
    // which was waiting for a new mask, with an image mask for "c".
    model.maskEditing().addPart(PartKind::imageMask, "c", v1::SELECTION_MODE_SUBTRACT);
    EXPECT_EQ(model.maskEditing().pendingPart(),
              PendingPart(PartKind::imageMask, "c", v1::SELECTION_MODE_SUBTRACT));
    // This kind has a default part and is inserted at once. The SUBTRACT mode still waiting
    // belongs to another kind and must not leak into the new mask's part, which stays ADD.
    model.maskEditing().addMask(PartKind::subject);
    settle();
    applied = requests<v1::ApplyOperationsRequest>(kApply);
    EXPECT_EQ(applied.back()
                  .operations(0)
                  .insert_local_adjustment()
                  .local_adjustment()
                  .selection()
                  .parts(0)
                  .mode(),
              v1::SELECTION_MODE_ADD);
    EXPECT_FALSE(model.maskEditing().pendingPart());
}

TEST_F(DevelopMasksTest, TheHighlightHoldsThenFadesOnTheClockAndStopsForASettingsOrAmountChange) {
    DevelopModel& model = openMasked();
    model.selectTool(Tool::mask);
    settle();
    // "c" has a contrast setting, so it is highlighted on entering. It has a single part, so the
    // highlight names no part although one is selected.
    EXPECT_EQ(model.maskEditing().selectedMaskID(), "c")
        << "entering the tool selects the last mask";
    EXPECT_EQ(model.maskEditing().selectionFlash(), SelectionFlash("c", std::nullopt, 50));
    // Counted after the tool change, so that the list compared below starts with the viewports
    // caused by selecting "a".
    std::size_t from = count(kSetViewport);
    model.maskEditing().selectMask("a");
    settle();
    EXPECT_EQ(model.maskEditing().selectedPartIndex(), 1) << "the last part";
    EXPECT_EQ(model.maskEditing().selectionFlash(), SelectionFlash("a", std::nullopt, 50))
        << "a mask is highlighted whole";
    // The highlight holds at 50 for 500 ms. After 499 ms nothing has changed; one more millisecond
    // brings 32, and the three waits of 80 ms bring 16, 6 and the end. Each advance is followed by
    // settle() so that each step sends its own viewport.
    clock_.advance(499ms);
    settle();
    EXPECT_EQ(model.maskEditing().selectionFlash()->opacity, 50);
    clock_.advance(1ms);
    settle();
    clock_.advance(80ms);
    settle();
    clock_.advance(80ms);
    settle();
    clock_.advance(80ms);
    settle();
    EXPECT_FALSE(model.maskEditing().selectionFlash());
    // The new id goes out first, while the highlight is still the other mask's.
    EXPECT_EQ(shownMasks(from),
              (std::vector<std::string>{"none", "a/-/50", "a/-/32", "a/-/16", "a/-/6", "none"}));

    // A part of a mask with two parts is highlighted alone; a new start restarts the hold.
    from = count(kSetViewport);
    model.maskEditing().selectPart(0);
    settle();
    clock_.advance(500ms);
    settle();
    clock_.advance(80ms);
    settle();
    EXPECT_EQ(model.maskEditing().selectionFlash()->opacity, 16);
    // The fade of part 0 has reached 16 when part 1 is chosen. The highlight must go back to 50
    // and hold for its full time again, which is why it still reads 50 after another 499 ms.
    model.maskEditing().selectPart(1);
    settle();
    EXPECT_EQ(model.maskEditing().selectionFlash(), SelectionFlash("a", 1, 50));
    clock_.advance(499ms);
    settle();
    EXPECT_EQ(model.maskEditing().selectionFlash()->opacity, 50);
    // Dragging a handle keeps the highlight; moving a slider ends it at once.
    model.maskEditing().updatePart("a", 1, ChangePhase::ongoing,
                                   [](v1::SelectionPart& part) { part = gradientPart(0.7); });
    settle();
    EXPECT_TRUE(model.maskEditing().selectionFlash());
    model.maskEditing().setMaskParameter("a", "exposure", 0.9, ChangePhase::ongoing);
    settle();
    EXPECT_FALSE(model.maskEditing().selectionFlash());
    // A second is longer than the hold and the fade together, so a step left over from the ended
    // highlight would show up as an extra viewport. The list below ends with a single "none" and
    // has no entry for the handle drag, which changed the part but not the display.
    clock_.advance(1s);
    settle();
    EXPECT_EQ(shownMasks(from),
              (std::vector<std::string>{"a/0/50", "a/0/32", "a/0/16", "a/1/50", "none"}));

    // The amount ends a restarted highlight too; a mask of one part is shown whole.
    model.maskEditing().selectMask("c");
    // No settle() follows, so the new highlight must be there as soon as selectPart() returns.
    // Part 0 is the whole of "c", hence no part in the highlight.
    model.maskEditing().selectPart(0);
    EXPECT_EQ(model.maskEditing().selectionFlash(), SelectionFlash("c", std::nullopt, 50));
    model.maskEditing().updateMask("c", ChangePhase::ongoing,
                                   [](v1::LocalAdjustment& mask) { mask.set_amount(60); });
    EXPECT_FALSE(model.maskEditing().selectionFlash());
    // Checks the clock itself, not just the state: a wait left behind would still fire later and
    // act on a highlight that has ended.
    EXPECT_EQ(clock_.pending(), 0u) << "the fade's wait is cancelled";
}

TEST_F(DevelopMasksTest, TheMaskDisplayInAndOutOfTheMaskTool) {
    DevelopModel& model = openMasked();
    model.maskEditing().selectMask("b");
    settle();
    // "b" is selected, but the display depends on the tool as well as on the selection.
    EXPECT_FALSE(model.maskDisplay()) << "outside the mask tool";
    EXPECT_FALSE(model.maskOverlayOpacity());
    model.selectTool(Tool::mask);
    settle();
    ASSERT_TRUE(model.maskDisplay());
    EXPECT_FALSE(model.maskEditing().selectionFlash())
        << "a mask without settings is not highlighted";
    EXPECT_EQ(model.maskOverlayOpacity(), 0.5);
    ASSERT_TRUE(model.renderViewport().sentViewport()->has_mask());
    v1::MaskDisplay kept;
    // The expected display has neither a part nor an opacity. As the messages are compared whole,
    // a display that carried a highlight's opacity would not match.
    kept.set_local_adjustment_id("b");
    kept.set_mode(v1::MASK_DISPLAY_MODE_OVERLAY);
    EXPECT_TRUE(MessageDifferencer::Equals(model.renderViewport().sentViewport()->mask(), kept));
    model.maskEditing().selectMask("a");
    settle();
    EXPECT_EQ(model.maskOverlayOpacity(), 0.5 * 1.0) << "the highlight's 50 percent";
    model.setKeepsSelectionShown(true);
    // "a" is selected already and has a setting, so selecting it again would normally start a
    // highlight. With the selection kept shown, the plain display goes out instead.
    model.maskEditing().selectMask("a");
    settle();
    EXPECT_FALSE(model.maskEditing().selectionFlash()) << "kept shown: no highlight";
    kept.set_local_adjustment_id("a");
    EXPECT_TRUE(MessageDifferencer::Equals(model.renderViewport().sentViewport()->mask(), kept));
    model.selectTool(Tool::edit);
    settle();
    EXPECT_FALSE(model.renderViewport().sentViewport()->has_mask());
    EXPECT_FALSE(model.maskOverlayOpacity());
}

TEST_F(DevelopMasksTest, AnUndoThatTakesTheShownMaskAwayEndsItsDisplay) {
    // The backend renders the undone document with the display of a mask it
    // no longer holds, and that render fails before the document reloads.
    DevelopModel& model = openMasked();
    model.selectTool(Tool::mask);
    // Entering the tool has just selected and highlighted "c". Choosing "b", which has no
    // settings, replaces that with a display that stays on and has no fade to end it.
    model.maskEditing().selectMask("b");
    settle();
    ASSERT_EQ(shownMasks(0).back(), "b/-/0") << "a mask without settings is kept shown";
    const std::size_t before = count(kSetViewport);
    model.undo();
    settle();
    // The failure is published while the undo is still unanswered. The order matters: the model
    // has to get over a failed render first and learn only afterwards that the mask is gone.
    v1::Event failed;
    failed.mutable_render_failed()->set_session_id("main");
    failed.mutable_render_failed()->mutable_error()->set_code(v1::ERROR_CODE_INVALID_ARGUMENT);
    publish(failed);
    v1::EditDocument undone = maskedDocument();
    // Takes out one mask at index 1, which is "b", the one on display. "a" and "c" remain, hence
    // the two masks expected below.
    undone.mutable_local_adjustments()->DeleteSubrange(1, 1);
    giveDocument(undone, 4);
    answerOldest(kUndo, revised<v1::UndoResponse>(4));
    ASSERT_EQ(model.maskEditing().masks().size(), 2u);
    EXPECT_FALSE(model.maskDisplay());
    const std::vector<std::string> shown = shownMasks(before);
    // Has to be an ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(shown.empty()) << "the viewport is sent again";
    EXPECT_EQ(shown.back(), "none");
    // A failed render ends the wait for a frame, so waiting again shows that the viewport sent
    // after the reload started a new one.
    EXPECT_TRUE(model.renderViewport().awaitsFrame())
        << "a frame of the document as it is now is on its way";
}

TEST_F(DevelopMasksTest, RemovingMasksMovesTheSelectionAndDropsTheirDrafts) {
    DevelopModel& model = openMasked();
    model.maskEditing().selectMask("c");
    // Both masks get a draft before the removal, and the first SetDraft stays unanswered. The
    // draft of "c" must go with its mask while the one of "a" lives on.
    model.maskEditing().setMaskParameter("a", "exposure", 0.7, ChangePhase::ongoing);
    model.maskEditing().setMaskParameter("c", "contrast", 30, ChangePhase::ongoing);
    settle();
    model.maskEditing().removeMask("c");
    settle();
    EXPECT_EQ(model.maskEditing().selectedMaskID(), "b") << "the last mask left";
    EXPECT_FALSE(model.liveDrafts().draftMasks().count("c"));
    // Requests sent up to here may still name "c", as they can date from before the removal. The
    // ones from this index on must not.
    const std::size_t before = count(kSetDraft);
    answerOldest(kSetDraft, drafted(1));
    model.maskEditing().setMaskParameter("a", "exposure", 0.8, ChangePhase::ongoing);
    settle();
    answerOldest(kSetDraft, drafted(2));
    answerOldest(kSetDraft, drafted(3));
    const auto drafts = requests<v1::SetDraftRequest>(kSetDraft);
    // Makes sure that there are later requests to look at; with none, the loop below would pass
    // without checking anything.
    ASSERT_GT(drafts.size(), before);
    for (std::size_t i = before; i < drafts.size(); ++i) {
        for (const v1::LocalAdjustment& mask : updatedMasks(drafts[i].operations())) {
            EXPECT_NE(mask.id(), "c") << "SetDraft " << i << " still names the removed mask";
        }
    }
    const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].operations(0).remove_local_adjustment().id(), "c");
    v1::EditDocument removed = maskedDocument();
    removed.mutable_local_adjustments()->RemoveLast();
    giveDocument(removed, 4);
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(4));
    // The two removals follow each other without an answer in between, so the list and the
    // selection have to empty from the model's own state.
    model.maskEditing().removeMask("a");
    model.maskEditing().removeMask("b");
    settle();
    EXPECT_FALSE(model.maskEditing().selectedMaskID()) << "no mask left";
    EXPECT_TRUE(model.maskEditing().masks().empty());
}

TEST_F(DevelopMasksTest, AFailedCommitDropsTheCommittedDraftAndSendsWhatIsLeft) {
    DevelopModel& model = openMasked();
    model.maskEditing().setMaskParameter("a", "exposure", 0.3, ChangePhase::ongoing);
    settle();
    answerOldest(kSetDraft, drafted(1));
    model.maskEditing().setMaskParameter("a", "exposure", 0.4, ChangePhase::ended);
    settle();
    answerOldest(kSetDraft, drafted(2));
    // Taken just before the commit fails, so that the one SetDraft expected afterwards can be put
    // down to the failure.
    const std::size_t drafts = count(kSetDraft);
    failOldest(kCommitDraft, v1::ERROR_CODE_INTERNAL);
    EXPECT_TRUE(model.liveDrafts().draftMasks().empty()) << "the committed draft is dropped";
    // The value falls back to the document's 0.5, neither to the 0.4 that failed to commit nor to
    // the 0.3 drafted before it.
    EXPECT_EQ(model.maskEditing().masks()[0].settings().at("exposure"), 0.5)
        << "the document's value is shown";
    ASSERT_EQ(count(kSetDraft), drafts + 1) << "the remaining draft is sent again";
    const auto sent = requests<v1::SetDraftRequest>(kSetDraft);
    // No mask draft is left, so the request sent again must hold no mask update; otherwise the
    // backend would go on rendering the value that was dropped.
    EXPECT_TRUE(updatedMasks(sent.back().operations()).empty());
    EXPECT_TRUE(model.failure());
}

}  // namespace
}  // namespace palomir::develop::testing
