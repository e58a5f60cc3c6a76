// The merge sheet over the scripted host: its body in each phase (finding,
// failed, none, groups), the rows' previews, notes and dimming with exact
// left-out and moved values, frames left out and taken back, the options of
// each kind and what they send, the start button's count and rule, Return,
// Escape and the scrim, a start that fails part way and a second start that
// sends only the groups not started yet; grabs of each phase.

#include "palomir/library/merge_sheet.hpp"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <vector>

#include "event_loop.hpp"
#include "library_scene.hpp"
#include "merge_fixture.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/library/merge_group_row.hpp"
#include "palomir/library/merge_kind_picker.hpp"
#include "palomir/library/merge_kind_tile.hpp"
#include "palomir/library/merge_texts.hpp"

namespace palomir::library {
namespace {

using namespace testing;
namespace v1 = palomir::v1;
using Content = MergePreviewArea::Content;

// Builds one group as the backend would answer it. The suggested kind lies inside a settings
// message while the alternatives are bare kinds, so the suggestion is not repeated among the
// alternatives. The picker puts it first, before the alternatives.
v1::FoundMerge found(const std::vector<std::string>& frames, v1::MergeKind suggested,
                     const std::vector<v1::MergeKind>& alternatives, v1::MergeReason reason) {
    v1::FoundMerge made;
    for (const std::string& frame : frames) made.add_version_ids(frame);
    made.mutable_suggested()->set_kind(suggested);
    for (const v1::MergeKind kind : alternatives) made.add_alternatives(kind);
    made.set_reason(reason);
    return made;
}

// The five kinds besides exposure. Together with a suggested exposure they make all six, which the
// test of the kinds' options needs, as it looks each kind up in the picker without a bound.
const std::vector<v1::MergeKind> kOthers{v1::MERGE_KIND_NOISE, v1::MERGE_KIND_LIGHT_TRAILS,
                                         v1::MERGE_KIND_NIGHT_SKY, v1::MERGE_KIND_FOCUS,
                                         v1::MERGE_KIND_PANORAMA};

// Holds the model, the scene and the sheet for one test. Tests open the sheet first, then answer
// the held backend calls by hand, so each phase stays in place until the test moves it on.
class MergeSheetTest : public MergeFixture {
  protected:
    void SetUp() override {
        model_ = make();
        scene_ = std::make_unique<Scene>(style::Ground::night, true);
        // The sheet takes this size in open(). It has to leave room around the card, because tests
        // click at (6, 6) and read the pixel at (2, 2) expecting only scrim there.
        scene_->root.resize(900, 820);
    }

    // The scene goes first: its root is the sheet's parent and deletes it, and the sheet was built
    // with a reference to the model. Settling comes last, so that work still queued ends before
    // the next test.
    void TearDown() override {
        scene_.reset();
        model_.reset();
        harness_.settle();
    }

    // Opens the merge of the photos the commands act on, with the sheet over it.
    void open(std::optional<v1::MergeKind> kind = std::nullopt) {
        // Only an empty selection is replaced by the one of all photos, so a test that selects a
        // photo before calling open() keeps its choice.
        if (model_->selection().value().mode.ids.isEmpty())
            model_->selection().setSelection(
                PhotoSelection(PhotoSelection::Mode::all({}), std::nullopt));
        model_->merges().beginMerging(std::nullopt, kind);
        harness_.settle();
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
        // sheet_ as it was before.
        ASSERT_NE(model_->merges().merging(), nullptr);
        // The root becomes the parent and so the owner. A second open() in one test points sheet_
        // at a new sheet, so the test deletes the earlier one first.
        sheet_ =
            new MergeSheet(*model_, *model_->merges().merging(), scene_->ticker, &scene_->root);
        sheet_->setGeometry(scene_->root.rect());
        scene_->root.show();
        sheet_->show();
        QCoreApplication::processEvents();
    }

    // Answers the waiting search. An empty list still is a successful answer, which leads to the
    // "none" body and not to the "failed" one.
    void find(const std::vector<v1::FoundMerge>& merges) {
        v1::FindMergesResponse response;
        for (const v1::FoundMerge& merge : merges) *response.add_merges() = merge;
        harness_.answer(next(kFind), response);
    }

    // The default three groups: brackets offering all kinds, two repeats with
    // one kind, and a long exposure pair.
    void findThree() {
        // Row 0 holds v1 to v3 with six kinds to choose from, row 1 holds v4 and v5 with one kind
        // and so no picker. Tests rely on this order and on a start count of two.
        find(
            {found({"v1", "v2", "v3"}, v1::MERGE_KIND_EXPOSURE, kOthers, v1::MERGE_REASON_BRACKETS),
             found({"v4", "v5"}, v1::MERGE_KIND_NOISE, {}, v1::MERGE_REASON_REPEATS)});
    }

    // Reads the newest request sent, answered or not. With none sent the check fails without
    // ending the test, and an empty message is returned, since back() on an empty vector is
    // undefined.
    v1::PreviewMergeRequest lastPreview() {
        const auto sentPreviews = sent<v1::PreviewMergeRequest>(kPreview);
        EXPECT_FALSE(sentPreviews.empty());
        return sentPreviews.empty() ? v1::PreviewMergeRequest() : sentPreviews.back();
    }

    // Answers the newest held preview.
    void answerLast(const std::vector<std::string>& leftOut = {}, double moved = 0) {
        // A click only leads to a request once the queued work has run, so without settling the
        // newest held call could still be the one from before the change.
        harness_.settle();
        const std::vector<std::uint64_t> held = harness_.fake().heldCalls(kPreview);
        ASSERT_FALSE(held.empty());
        answerPreview(held.back(), leftOut, moved);
    }

    // Builds the expected caption from the same key the button uses, so the checks compare the
    // count and do not depend on the wording of a language.
    QString startText(std::int64_t count) {
        return mergeString(QStringLiteral("library.merge.button %lld"), {count});
    }

    std::unique_ptr<LibraryModel> model_;
    std::unique_ptr<Scene> scene_;
    // Not owned: the scene's root deletes the sheet, at the latest in TearDown.
    MergeSheet* sheet_ = nullptr;
};

TEST_F(MergeSheetTest, AFailedFindingShowsItsErrorAndOnlyCancelWorks) {
    open();
    // No kind was named and the search is still unanswered, which holds the sheet in its finding
    // phase for the checks and the grab.
    EXPECT_EQ(sheet_->body()->objectName(), "finding");
    EXPECT_GE(sheet_->body()->height(), 80);
    EXPECT_FALSE(sheet_->startButton()->isEnabled());
    EXPECT_EQ(sheet_->startButton()->text(), startText(0));
    saveShot(*sheet_, "merge-sheet-finding-night");

    fail(next(kFind), error(v1::ERROR_CODE_CATALOG_LOCKED, "the catalog is busy"));
    EXPECT_EQ(sheet_->body()->objectName(), "failed");
    const auto* text = sheet_->body()->findChild<QLabel*>(QStringLiteral("failureText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(),
              client::localizedText(
                  client::PalomirError(v1::ERROR_CODE_CATALOG_LOCKED, "the catalog is busy"))
                  .resolved());
    EXPECT_TRUE(sheet_->rows().empty());
    EXPECT_FALSE(sheet_->startButton()->isEnabled());
    // Return must follow the same rule as the disabled button: no start is sent and the merge
    // stays open, until Escape ends it below.
    QTest::keyClick(sheet_, Qt::Key_Return);
    EXPECT_TRUE(harness_.fake().heldCalls(kStart).empty());
    EXPECT_NE(model_->merges().merging(), nullptr);
    saveShot(*sheet_, "merge-sheet-failed-night");

    QTest::keyClick(sheet_, Qt::Key_Escape);
    EXPECT_EQ(model_->merges().merging(), nullptr);
}

TEST_F(MergeSheetTest, NoMergeFoundShowsOnlyTheLineAndACountOfNone) {
    // Selected before open(), which therefore leaves the selection at this one photo.
    model_->selection().select("v2", false, false);
    open();
    find({});
    EXPECT_EQ(sheet_->body()->objectName(), "none");
    EXPECT_TRUE(sheet_->rows().empty());
    EXPECT_EQ(sheet_->startButton()->text(), startText(0));
    EXPECT_FALSE(sheet_->startButton()->isEnabled());
    for (const style::Ground ground : {style::Ground::night, style::Ground::day}) {
        scene_->context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        saveShot(*sheet_, "merge-sheet-none-" + groundName(ground));
    }
}

TEST_F(MergeSheetTest, RowsShowTheirPreviewsNotesAndDimming) {
    open();
    findThree();
    ASSERT_EQ(sheet_->rows().size(), 2u);
    MergeGroupRow* brackets = sheet_->row(0);
    MergeGroupRow* repeats = sheet_->row(1);
    EXPECT_EQ(brackets->title(),
              mergeString(QStringLiteral("library.merge.frames %lld %@"),
                          {std::int64_t(3), mergeString("library.merge.reason.brackets")}));
    // Several kinds: the picker, in the group's order; one kind: its line.
    ASSERT_NE(brackets->picker(), nullptr);
    // The suggested exposure leads and is chosen at the start, so index 0 here stands for the
    // suggestion and not for a fixed kind.
    EXPECT_EQ(brackets->picker()->kinds().front(), v1::MERGE_KIND_EXPOSURE);
    EXPECT_EQ(brackets->picker()->chosenIndex(), std::optional<int>(0));
    EXPECT_EQ(repeats->picker(), nullptr);
    ASSERT_NE(repeats->kindLine(), nullptr);
    EXPECT_EQ(brackets->previewArea()->content(), Content::making);
    EXPECT_EQ(sheet_->startButton()->text(), startText(2));
    EXPECT_TRUE(sheet_->startButton()->isEnabled());
    saveShot(*sheet_, "merge-sheet-previewing-night");

    // The brackets' preview left v2 out and moved an eighth; the repeats'
    // failed with a problem, which unticks them.
    const std::vector<std::uint64_t> held = harness_.held(kPreview, 2);
    // The previews are held in the order of the rows, so held[0] belongs to the brackets and
    // held[1] to the repeats.
    ASSERT_EQ(held.size(), 2u);
    // One frame left out gives the note with the count 1. The moved share of 0.125 is 12.5 percent
    // and is shown rounded up, as 13.
    answerPreview(held[0], {"v2"}, 0.125);
    // The last argument is the problem's name, which the row turns into MergeProblem::unaligned
    // and its own text in place of the general error message.
    fail(held[1], error(v1::ERROR_CODE_INVALID_ARGUMENT, "no", "unaligned"));

    EXPECT_EQ(brackets->previewArea()->content(), Content::picture);
    EXPECT_EQ(
        brackets->notes(),
        (QStringList{mergeString(QStringLiteral("library.merge.leftOut %lld"), {std::int64_t(1)}),
                     mergeString(QStringLiteral("library.merge.moved %lld"), {std::int64_t(13)})}));
    EXPECT_FALSE(brackets->notesFail());
    const std::vector<MergeFrameButton*> frames = brackets->strip()->frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_FALSE(frames[0]->showsNote());
    EXPECT_TRUE(frames[1]->showsNote());
    // The expected help is escaped because Qt tool tips take text that looks like markup as rich
    // text.
    EXPECT_EQ(frames[1]->toolTip(), mergeString("library.merge.frames.notUsed").toHtmlEscaped());
    EXPECT_EQ(frames[0]->toolTip(), mergeString("library.merge.frames.help").toHtmlEscaped());

    EXPECT_EQ(repeats->previewArea()->content(), Content::failed);
    EXPECT_EQ(repeats->notes(), QStringList{mergeProblemText(MergeProblem::unaligned).resolved()});
    EXPECT_TRUE(repeats->notesFail());
    EXPECT_FALSE(repeats->tick()->isChecked());
    EXPECT_TRUE(repeats->isDimmed());
    EXPECT_FALSE(brackets->isDimmed());
    // Two groups were counted while the previews were being made; unticking the failed one brings
    // the count down to 1 with no click.
    EXPECT_EQ(sheet_->startButton()->text(), startText(1));
    // The list grows with its rows' notes, as high as its content below 520.
    palomir::testing::runPending();
    // Notes change the rows' height, and Qt lays out again only when its posted events run, so
    // these sizes hold only after the pending work above.
    EXPECT_FALSE(sheet_->list()->verticalScrollBar()->isVisible());
    EXPECT_EQ(sheet_->list()->height(), sheet_->list()->widget()->layout()->sizeHint().height());
    for (const style::Ground ground : {style::Ground::night, style::Ground::day}) {
        scene_->context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        saveShot(*sheet_, "merge-sheet-rows-" + groundName(ground));
    }

    // A moved share is told from a tenth on, as a whole percentage.
    const struct {
        double moved;
        QStringList notes;
    } shares[] = {
        {0.09, {}},
        {0.1, {mergeString(QStringLiteral("library.merge.moved %lld"), {std::int64_t(10)})}},
        {0.125, {mergeString(QStringLiteral("library.merge.moved %lld"), {std::int64_t(13)})}},
    };
    // Each click flips the tripod setting, so all three passes send a request that differs from
    // the one before: off, on, off. That gives every share a fresh preview to arrive in.
    for (const auto& share : shares) {
        // Any change of what is sent asks for a new preview.
        brackets->alignBox()->click();
        EXPECT_EQ(brackets->previewArea()->content(), Content::making);
        // An empty left-out list takes away the earlier note about v2, so the notes compared next
        // can come from the moved share alone: none at 0.09, 10 at 0.1.
        answerLast({}, share.moved);
        EXPECT_EQ(brackets->notes(), share.notes) << share.moved;
    }

    // Ticking the repeats again counts them at once.
    repeats->tick()->click();
    // The failed preview unticks the group but does not lock it: the user may tick it again, and
    // the count goes back from 1 to 2 without waiting for a new preview.
    EXPECT_EQ(sheet_->startButton()->text(), startText(2));
    brackets->tick()->click();
    repeats->tick()->click();
    EXPECT_EQ(sheet_->startButton()->text(), startText(0));
    EXPECT_FALSE(sheet_->startButton()->isEnabled());
}

TEST_F(MergeSheetTest, FramesLeftOutAndTakenBackAskForNewPreviews) {
    open();
    findThree();
    MergeGroupRow* brackets = sheet_->row(0);
    MergeGroupRow* repeats = sheet_->row(1);
    // The previews sent for the untouched groups, kept for the comparison at the end.
    const std::size_t asked = sent<v1::PreviewMergeRequest>(kPreview).size();

    // Leaving v2 out of three: dimmed with a stroke, the help unchanged, and
    // a preview of the two others.
    brackets->strip()->frames()[1]->click();
    harness_.settle();
    EXPECT_TRUE(brackets->strip()->frames()[1]->isLeftOut());
    EXPECT_EQ(brackets->strip()->frames()[1]->thumbnail()->opacity(),
              MergeFrameButton::kLeftOutOpacity);
    EXPECT_EQ(brackets->strip()->frames()[1]->toolTip(),
              mergeString("library.merge.frames.help").toHtmlEscaped());
    EXPECT_EQ(texts(lastPreview().version_ids()), (std::vector<std::string>{"v1", "v3"}));
    // Two of three frames remain, which is enough to merge, so the row stays bright and counted.
    EXPECT_FALSE(brackets->isDimmed());

    // A frame both left out and unused by the preview reads as left out.
    answerLast({"v2"}, 0);
    EXPECT_FALSE(brackets->strip()->frames()[1]->showsNote());

    // Leaving one of two out: unmergeable at once, no preview asked.
    const std::size_t before = sent<v1::PreviewMergeRequest>(kPreview).size();
    repeats->strip()->frames()[0]->click();
    harness_.settle();
    // With one frame left the tick is disabled and not merely cleared, so the group cannot be
    // started by hand either. The start count drops to the brackets alone.
    EXPECT_FALSE(repeats->tick()->isEnabled());
    EXPECT_TRUE(repeats->isDimmed());
    EXPECT_EQ(repeats->previewArea()->content(), Content::kindOnly);
    EXPECT_EQ(repeats->notes(), QStringList{mergeString("library.merge.tooFewLeft")});
    EXPECT_EQ(sent<v1::PreviewMergeRequest>(kPreview).size(), before);
    EXPECT_EQ(sheet_->startButton()->text(), startText(1));
    saveShot(*sheet_, "merge-sheet-too-few-night");

    // Taking it back asks again.
    repeats->strip()->frames()[0]->click();
    harness_.settle();
    // Exactly one more request, for this row only; the brackets did not change and are not asked
    // for again.
    EXPECT_EQ(sent<v1::PreviewMergeRequest>(kPreview).size(), before + 1);
    // The frame returns to its old place, v4 before v5, and is not appended at the end.
    EXPECT_EQ(texts(lastPreview().version_ids()), (std::vector<std::string>{"v4", "v5"}));
    EXPECT_EQ(repeats->previewArea()->content(), Content::making);
    EXPECT_GT(sent<v1::PreviewMergeRequest>(kPreview).size(), asked);
}

TEST_F(MergeSheetTest, EachKindShowsItsOptionsAndSendsOnlyThose) {
    open();
    findThree();
    MergeGroupRow* row = sheet_->row(0);
    MergeKindPicker* picker = row->picker();
    ASSERT_NE(picker, nullptr);
    const struct {
        v1::MergeKind kind;
        bool projection, align, remove, keepEdges;
        const char* removeKey;
    } kinds[] = {
        {v1::MERGE_KIND_NOISE, false, true, true, false, "library.merge.removeMovement"},
        {v1::MERGE_KIND_EXPOSURE, false, true, false, false, nullptr},
        {v1::MERGE_KIND_LIGHT_TRAILS, false, true, false, false, nullptr},
        {v1::MERGE_KIND_NIGHT_SKY, false, false, true, false, "library.merge.removeTrails"},
        {v1::MERGE_KIND_FOCUS, false, false, false, false, nullptr},
        {v1::MERGE_KIND_PANORAMA, true, false, false, true, nullptr},
    };
    // The rows of the table build on each other, as options live on from kind to kind. The first
    // entry differs from the kind chosen at the start, so every pass makes a real change.
    for (const auto& k : kinds) {
        SCOPED_TRACE(mergeKindTitleKey(k.kind).toStdString());
        int index = 0;
        while (picker->kinds()[std::size_t(index)] != k.kind) ++index;
        picker->button(index)->click();
        harness_.settle();
        // The picker survives the change and shows the kind.
        EXPECT_EQ(row->picker(), picker);
        EXPECT_EQ(picker->chosenIndex(), std::optional<int>(index));
        // isVisibleTo() asks whether the option would show if the row did, so the answer does not
        // depend on the row's ancestors being on screen.
        EXPECT_EQ(row->projection()->isVisibleTo(row), k.projection);
        EXPECT_EQ(row->alignBox()->isVisibleTo(row), k.align);
        EXPECT_EQ(row->removeBox()->isVisibleTo(row), k.remove);
        EXPECT_EQ(row->keepEdgesBox()->isVisibleTo(row), k.keepEdges);
        if (k.removeKey) {
            EXPECT_EQ(row->removeBox()->text(), mergeString(QString::fromLatin1(k.removeKey)));
        }

        saveShot(*row, "merge-row-" + mergeKindTitleKey(k.kind).section('.', -1) + "-night");
        v1::PreviewMergeRequest asked = lastPreview();
        EXPECT_EQ(asked.settings().kind(), k.kind);
        // Holds in every pass because the align step below clicks twice and leaves the box checked
        // again for the next kind.
        EXPECT_FALSE(asked.settings().tripod());
        if (k.align) {
            // Checked while the frames are not from a tripod; unchecking sends tripod.
            EXPECT_TRUE(row->alignBox()->isChecked());
            row->alignBox()->click();
            harness_.settle();
            EXPECT_TRUE(lastPreview().settings().tripod());
            row->alignBox()->click();
            harness_.settle();
        }
        if (k.remove) {
            // Kept from an earlier kind, or switched on now.
            if (!row->removeBox()->isChecked()) row->removeBox()->click();
            // For the night sky the box is still checked from the noise pass, so there is no click
            // and this shows that the hidden choice came back into the request.
            harness_.settle();
            EXPECT_TRUE(lastPreview().settings().removes_movement());
        }
        if (k.keepEdges) {
            row->keepEdgesBox()->click();
            harness_.settle();
            EXPECT_TRUE(lastPreview().settings().keeps_edges());
            // Segments count from zero, so 3 is the fourth one.
            row->projection()->segment(3)->click();
            harness_.settle();
            EXPECT_EQ(lastPreview().settings().projection(), v1::PANORAMA_PROJECTION_SPHERICAL);
            EXPECT_EQ(row->projection()->selectedIndex(), std::optional<int>(3));
            saveShot(*sheet_, "merge-sheet-panorama-night");
        }
        // An option kept while hidden does not reach the backend.
        asked = lastPreview();
        // Exposure follows noise, where the box was checked: the row keeps that choice, yet the
        // request for exposure must not carry it.
        if (!k.remove) {
            EXPECT_FALSE(asked.settings().removes_movement());
        }
        if (k.kind != v1::MERGE_KIND_PANORAMA) {
            EXPECT_FALSE(asked.settings().keeps_edges());
            EXPECT_EQ(asked.settings().projection(), v1::PANORAMA_PROJECTION_UNSPECIFIED);
        }
    }
}

TEST_F(MergeSheetTest, ReturnStartsEscapeAndTheScrimCancel) {
    open(v1::MERGE_KIND_NOISE);
    // A named kind: one row of all five, at once, all six kinds offered.
    ASSERT_EQ(sheet_->rows().size(), 1u);
    EXPECT_EQ(sheet_->body()->objectName(), "groups");
    ASSERT_NE(sheet_->row(0)->picker(), nullptr);
    EXPECT_EQ(sheet_->row(0)->picker()->kinds().size(), 6u);
    EXPECT_EQ(sheet_->row(0)->picker()->chosenIndex(), std::optional<int>(0));

    // A click on the card does nothing; one on the scrim cancels.
    QTest::mouseClick(sheet_, Qt::LeftButton, {}, sheet_->card()->mapTo(sheet_, QPoint(40, 8)));
    EXPECT_NE(model_->merges().merging(), nullptr);
    QTest::mouseClick(sheet_, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(model_->merges().merging(), nullptr);
    // Cancelling ends the merge but leaves the widget alive. Deleting it also takes it off the
    // root's children, so the root will not delete it again.
    delete sheet_;

    open(v1::MERGE_KIND_NOISE);
    QTest::keyClick(sheet_, Qt::Key_Return);
    // In flight: the button cannot be pressed again.
    EXPECT_TRUE(sheet_->isStarting());
    EXPECT_FALSE(sheet_->startButton()->isEnabled());
    // The start is still unanswered, so this second Return must add no request; the single one
    // counted below proves it.
    QTest::keyClick(sheet_, Qt::Key_Return);
    const std::vector<std::uint64_t> starts = harness_.held(kStart, 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(sent<v1::StartMergeRequest>(kStart).size(), 1u);
    answerStart(starts[0], "job-1");
    EXPECT_EQ(model_->merges().merging(), nullptr);
    ASSERT_EQ(model_->merges().mergeRuns().runs().size(), 1u);
    EXPECT_EQ(model_->merges().mergeRuns().runs()[0]->id(), "job-1");
    EXPECT_FALSE(sheet_->isStarting());
}

TEST_F(MergeSheetTest, AStartThatFailsPartWayKeepsTheSheetAndAgainSendsOnlyTheRest) {
    open();
    // Three groups, with v1 in both the first and the last: a photo may belong to several groups,
    // and starting one of them must not drop the other.
    find({found({"v1", "v2"}, v1::MERGE_KIND_EXPOSURE, {}, v1::MERGE_REASON_BRACKETS),
          found({"v3", "v4"}, v1::MERGE_KIND_NOISE, {}, v1::MERGE_REASON_REPEATS),
          found({"v5", "v1"}, v1::MERGE_KIND_FOCUS, {}, v1::MERGE_REASON_UNSPECIFIED)});
    EXPECT_EQ(sheet_->startButton()->text(), startText(3));
    sheet_->startButton()->click();
    // Groups are started one after another: the second request comes only after the first is
    // answered, and a failure stops the round before the third is sent.
    answerStart(next(kStart), "job-a");
    fail(next(kStart), error(v1::ERROR_CODE_NOT_FOUND, "a photo is gone"));

    // The sheet stays, the failure in its footer; the first run is listed.
    ASSERT_NE(model_->merges().merging(), nullptr);
    EXPECT_EQ(
        sheet_->footerFailure(),
        client::localizedText(client::PalomirError(v1::ERROR_CODE_NOT_FOUND, "a photo is gone"))
            .resolved());
    ASSERT_EQ(model_->merges().mergeRuns().runs().size(), 1u);
    EXPECT_EQ(model_->merges().mergeRuns().runs()[0]->id(), "job-a");
    EXPECT_FALSE(sheet_->isStarting());
    EXPECT_TRUE(sheet_->startButton()->isEnabled());
    // The started group is no longer counted.
    EXPECT_EQ(sheet_->startButton()->text(), startText(2));
    // The started group is unticked but keeps its row, so indexes into the rows stay the same
    // between the two rounds.
    EXPECT_FALSE(sheet_->row(0)->tick()->isChecked());
    for (const style::Ground ground : {style::Ground::night, style::Ground::day}) {
        scene_->context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        saveShot(*sheet_, "merge-sheet-start-failed-" + groundName(ground));
    }

    QTest::keyClick(sheet_, Qt::Key_Return);
    // Held without an answer, so that the footer can be checked while the start is in flight and
    // not only after it succeeds.
    const std::uint64_t again = next(kStart);
    // The new start cleared the failure.
    EXPECT_EQ(sheet_->footerFailure(), QString());
    answerStart(again, "job-b");
    answerStart(next(kStart), "job-c");
    const auto starts = sent<v1::StartMergeRequest>(kStart);
    // Two requests from each round: v1 and v2, then v3 and v4 which failed, then v3 and v4 again,
    // then v5 and v1. The group that became job-a is not sent twice.
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(texts(starts[0].version_ids()), (std::vector<std::string>{"v1", "v2"}));
    EXPECT_EQ(texts(starts[1].version_ids()), (std::vector<std::string>{"v3", "v4"}));
    EXPECT_EQ(texts(starts[2].version_ids()), (std::vector<std::string>{"v3", "v4"}));
    EXPECT_EQ(texts(starts[3].version_ids()), (std::vector<std::string>{"v5", "v1"}));
    // The merge closes only once every remaining group has started, and the runs of both rounds
    // are listed together.
    EXPECT_EQ(model_->merges().merging(), nullptr);
    EXPECT_EQ(model_->merges().mergeRuns().runs().size(), 3u);
}

TEST_F(MergeSheetTest, FrameThumbnailsShowTheStoresPictureAndFollowARenewal) {
    constexpr const char* kThumbnail = "palomir.v1.CatalogService/GetThumbnail";
    open(v1::MERGE_KIND_NOISE);
    MergeGroupRow* row = sheet_->row(0);
    ASSERT_NE(row, nullptr);
    // A named kind makes one row of all five photos, so one request for each frame is expected.
    const std::vector<std::uint64_t> asked = harness_.held(kThumbnail, 5);
    ASSERT_EQ(asked.size(), 5u);
    for (const std::uint64_t id : asked) {
        v1::GetThumbnailResponse response;
        response.set_image(jpeg(24, 16));
        response.set_format("jpeg");
        response.set_width(24);
        response.set_height(16);
        harness_.answer(id, response);
    }
    // The store decodes the pictures off the GUI thread.
    const auto allShown = [&] {
        for (MergeFrameButton* frame : row->strip()->frames()) {
            if (!frame->thumbnail()->image().has_value()) return false;
        }
        return true;
    };
    // Settling would not be enough for work on another thread, so the event loop runs until each
    // frame has its picture. On a timeout the loop below names the frame without one.
    EXPECT_TRUE(palomir::testing::runUntil(allShown));
    for (MergeFrameButton* frame : row->strip()->frames()) {
        ASSERT_TRUE(frame->thumbnail()->image().has_value()) << frame->version().toStdString();
        EXPECT_EQ(frame->thumbnail()->image()->size(), QSize(24, 16));
    }
    saveShot(*row, "merge-row-thumbnails-night");

    // A renewed thumbnail is asked for again; the old picture stays meanwhile.
    // The store forgets the picture on its own queue, which settling does not
    // wait for: wait for the new request itself.
    model_->thumbnails().invalidate("v2");
    const std::vector<std::uint64_t> again = harness_.held(kThumbnail, 1);
    ASSERT_EQ(again.size(), 1u);
    const auto requests = sent<v1::GetThumbnailRequest>(kThumbnail);
    // Only v2 was invalidated, and the newest request is for it. Frame 1 is v2's, and its picture
    // must still be there while that request is unanswered.
    EXPECT_EQ(requests.back().version_id(), "v2");
    EXPECT_TRUE(row->strip()->frames()[1]->thumbnail()->image().has_value());
}

TEST_F(MergeSheetTest, TheScrimFollowsTheGround) {
    // The argument tells whether the ground is day: a white veil for day, a black one for night.
    // The colours are static, so they are checked before a sheet exists.
    EXPECT_EQ(MergeSheet::scrimColor(true), QColor::fromRgbF(1, 1, 1, 0.4f));
    EXPECT_EQ(MergeSheet::scrimColor(false), QColor::fromRgbF(0, 0, 0, 0.35f));
    open(v1::MERGE_KIND_PANORAMA);
    for (const style::Ground ground : {style::Ground::night, style::Ground::day}) {
        scene_->context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        // Grabs the root and not the sheet, since the scrim is translucent and the backdrop it
        // covers is needed in the picture.
        const QImage image = saveShot(scene_->root, "merge-sheet-one-kind-" + groundName(ground));
        // A corner far from the card: the scrim over the backdrop.
        const QColor corner = image.pixelColor(2, 2);
        const QColor scrim = MergeSheet::scrimColor(ground == style::Ground::day);
        const QColor backdrop = scene_->context->theme().backdropColor();
        const double a = scrim.alphaF();
        // Plain alpha blending per channel: on the day ground, a backdrop value of 200 under white
        // at 0.4 gives 200 * 0.6 + 255 * 0.4 = 222. The tolerance of 3 takes up rounding to 8
        // bits.
        EXPECT_NEAR(corner.red(), backdrop.red() * (1 - a) + scrim.red() * a, 3);
        EXPECT_NEAR(corner.blue(), backdrop.blue() * (1 - a) + scrim.blue() * a, 3);
    }
}

}  // namespace
}  // namespace palomir::library
