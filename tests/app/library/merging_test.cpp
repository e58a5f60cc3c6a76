// The merge flow over a scripted host: the groups found with and without a
// named kind and the fallback group, previews made, failed, cancelled,
// superseded and undecodable, problems that untick a group and a later
// success that ticks it back unless the user changed it, the re-preview
// rules of a change, the frames left out, and starting from the library
// with a failure midway and a second start.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "merge_fixture.hpp"

namespace palomir::library {
namespace {

using namespace testing;
using google::protobuf::util::MessageDifferencer;
using palomir::v1::FindMergesRequest;
using palomir::v1::FindMergesResponse;
using palomir::v1::MergeKind;
using palomir::v1::PreviewMergeRequest;
using palomir::v1::StartMergeRequest;

// Builds one proposal as the backend would send it. Without a suggested kind the suggestion stays
// unset and the tripod flag is ignored, which is how a test reaches the group of unspecified kind.
palomir::v1::FoundMerge found(const std::vector<std::string>& frames,
                              std::optional<MergeKind> suggested, bool tripod,
                              const std::vector<MergeKind>& alternatives,
                              palomir::v1::MergeReason reason) {
    palomir::v1::FoundMerge made;
    for (const std::string& frame : frames) made.add_version_ids(frame);
    if (suggested) {
        made.mutable_suggested()->set_kind(*suggested);
        made.mutable_suggested()->set_tripod(tripod);
        // Options the backend may fill but the sheet does not take over.
        made.mutable_suggested()->set_removes_movement(true);
        made.mutable_suggested()->set_keeps_edges(true);
        made.mutable_suggested()->set_projection(palomir::v1::PANORAMA_PROJECTION_SPHERICAL);
    }
    for (const MergeKind kind : alternatives) made.add_alternatives(kind);
    made.set_reason(reason);
    return made;
}

// The offered kinds as a vector, so that they compare directly with the kinds of a group. Groups
// that do not come from a proposal list exactly these.
const std::vector<MergeKind> kOffered(Merging::kOfferedKinds.begin(), Merging::kOfferedKinds.end());

// Drives a Merging directly, without a library model around it. Tests open one, answer or fail the
// calls held by the fake host, and read the groups and previews that result.
class MergingTest : public MergeFixture {
  protected:
    std::shared_ptr<Merging> open(const std::vector<std::string>& frames,
                                  std::optional<MergeKind> kind) {
        auto merging =
            std::make_shared<Merging>(harness_.host(), versions(frames), ids(frames), kind);
        // Lets the queued work run, so that the search, or the preview when a kind is named, has
        // reached the fake host before the test looks for it.
        harness_.settle();
        return merging;
    }

    // A merging of v1, v2, v3 found by the backend as the given groups.
    std::shared_ptr<Merging> openFound(const std::vector<palomir::v1::FoundMerge>& merges) {
        auto merging = open({"v1", "v2", "v3"}, std::nullopt);
        FindMergesResponse response;
        for (const auto& merge : merges) *response.add_merges() = merge;
        harness_.answer(next(kFind), response);
        return merging;
    }

    // Null means that the group has no preview entry at all, which differs from an entry that is
    // being made or has failed. The pointer leads into the merging's own map, so fetch it again
    // after a change that may remove or replace the entry.
    const Merging::Preview* previewOf(const Merging& merging, int id) {
        const auto found = merging.previews().find(id);
        return found == merging.previews().end() ? nullptr : &found->second;
    }

    // The held preview calls, oldest first.
    std::vector<std::uint64_t> previewCalls() {
        // A change sends its request through the event loop, so the loop must settle first or a
        // call just caused would be missing from the list.
        harness_.settle();
        return harness_.fake().heldCalls(kPreview);
    }
};

TEST_F(MergingTest, TheBackendsProposalBecomesTheGroupsEachPreviewedInOrder) {
    auto merging = open({"v1", "v2", "v3", "v4", "v5"}, std::nullopt);
    // No answer has been given yet, so the search is still open. The request must carry the
    // selector handed to the constructor unchanged.
    EXPECT_EQ(merging->phase(), Merging::Phase::finding());
    const std::vector<FindMergesRequest> asked = sent<FindMergesRequest>(kFind);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(
        MessageDifferencer::Equals(asked[0].selector(), versions({"v1", "v2", "v3", "v4", "v5"})));

    FindMergesResponse response;
    *response.add_merges() = found({"v1", "v2", "v3"}, palomir::v1::MERGE_KIND_EXPOSURE, true,
                                   {palomir::v1::MERGE_KIND_NOISE, palomir::v1::MERGE_KIND_NOISE},
                                   palomir::v1::MERGE_REASON_BRACKETS);
    *response.add_merges() =
        found({"v4", "v5"}, std::nullopt, false, {}, palomir::v1::MERGE_REASON_REPEATS);
    // A single answer carries both proposals. Ids follow their order in the response, so the first
    // becomes group 0 and the second group 1.
    harness_.answer(next(kFind), response);

    EXPECT_EQ(merging->phase(), Merging::Phase::ready());
    ASSERT_EQ(merging->groups().size(), 2u);
    // The whole group is compared, not just the fields set here. The fields left alone must
    // therefore hold their defaults, which shows that the suggested movement, edge and projection
    // options were dropped.
    Merging::Group first;
    first.id = 0;
    first.versionIDs = ids({"v1", "v2", "v3"});
    first.reason = palomir::v1::MERGE_REASON_BRACKETS;
    // Duplicates are kept; the suggested options beyond kind and tripod are not taken.
    first.kinds = {palomir::v1::MERGE_KIND_EXPOSURE, palomir::v1::MERGE_KIND_NOISE,
                   palomir::v1::MERGE_KIND_NOISE};
    first.kind = palomir::v1::MERGE_KIND_EXPOSURE;
    first.tripod = true;
    EXPECT_EQ(merging->groups()[0], first);
    Merging::Group second;
    second.id = 1;
    second.versionIDs = ids({"v4", "v5"});
    second.reason = palomir::v1::MERGE_REASON_REPEATS;
    // With neither a suggestion nor alternatives the list still has one entry, the unspecified
    // kind, so it is not empty.
    second.kinds = {palomir::v1::MERGE_KIND_UNSPECIFIED};
    EXPECT_EQ(merging->groups()[1], second);

    // Both previews are asked for as soon as the groups exist, in group order; the second does not
    // wait for an answer to the first.
    const std::vector<PreviewMergeRequest> previews = sent<PreviewMergeRequest>(kPreview);
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(texts(previews[0].version_ids()), (std::vector<std::string>{"v1", "v2", "v3"}));
    EXPECT_EQ(previews[0].long_edge(), 768u);
    EXPECT_EQ(previews[0].settings().kind(), palomir::v1::MERGE_KIND_EXPOSURE);
    EXPECT_TRUE(previews[0].settings().tripod());
    EXPECT_EQ(texts(previews[1].version_ids()), (std::vector<std::string>{"v4", "v5"}));
    // Neither preview call has been answered, so each group must already have an entry that says
    // it is being made.
    for (const int id : {0, 1}) {
        ASSERT_NE(previewOf(*merging, id), nullptr);
        EXPECT_EQ(previewOf(*merging, id)->kind, Merging::Preview::Kind::making);
    }
}

TEST_F(MergingTest, NothingProposedGivesTheFallbackGroupOfSeveralFramesAndAFailureFailsTheSearch) {
    {
        SCOPED_TRACE("one frame");
        auto merging = open({"v1"}, std::nullopt);
        // An empty answer for one frame ends ready but without a group: a merge needs at least two
        // frames, so there is nothing to fall back to.
        harness_.answer(next(kFind), FindMergesResponse());
        EXPECT_EQ(merging->phase(), Merging::Phase::ready());
        EXPECT_TRUE(merging->groups().empty());
        EXPECT_TRUE(merging->previews().empty());
    }
    {
        SCOPED_TRACE("two frames");
        auto merging = open({"v1", "v2"}, std::nullopt);
        // With two frames the same empty answer gives one group of all of them. It offers every
        // kind, starts as a noise merge and carries no reason, as the backend named none.
        harness_.answer(next(kFind), FindMergesResponse());
        ASSERT_EQ(merging->groups().size(), 1u);
        const Merging::Group& group = merging->groups()[0];
        EXPECT_EQ(group.id, 0);
        EXPECT_EQ(group.versionIDs, ids({"v1", "v2"}));
        EXPECT_EQ(group.kinds, kOffered);
        EXPECT_EQ(group.kind, palomir::v1::MERGE_KIND_NOISE);
        EXPECT_EQ(group.reason, palomir::v1::MERGE_REASON_UNSPECIFIED);
        EXPECT_TRUE(group.included);
        EXPECT_EQ(previewCalls().size(), 1u);
    }
    {
        SCOPED_TRACE("failed");
        auto merging = open({"v1", "v2"}, std::nullopt);
        // A failed search does not use the fallback, even with two frames: the phase keeps the
        // error and the groups stay empty.
        harness_.fail(next(kFind), palomir::v1::ERROR_CODE_INTERNAL, "no search");
        ASSERT_EQ(merging->phase().kind, Merging::Phase::Kind::failed);
        EXPECT_EQ(merging->phase().error.message, "no search");
        EXPECT_TRUE(merging->groups().empty());
    }
}

TEST_F(MergingTest, ANamedKindMakesOneGroupOfAllFramesAtOnceWithoutASearch) {
    auto merging = open({"v1", "v2", "v3"}, palomir::v1::MERGE_KIND_PANORAMA);
    // Ready right after opening, with no call answered. The named kind takes the place of the
    // search, and the one call sent is the group's preview.
    EXPECT_EQ(merging->phase(), Merging::Phase::ready());
    ASSERT_EQ(merging->groups().size(), 1u);
    const Merging::Group& group = merging->groups()[0];
    EXPECT_EQ(group.versionIDs, ids({"v1", "v2", "v3"}));
    EXPECT_EQ(group.kinds, kOffered);
    EXPECT_EQ(group.kind, palomir::v1::MERGE_KIND_PANORAMA);
    EXPECT_TRUE(sent<FindMergesRequest>(kFind).empty());
    EXPECT_EQ(sent<PreviewMergeRequest>(kPreview).size(), 1u);
}

TEST_F(MergingTest, PreviewsAreMadeFailOrLeaveNoTraceWhenCancelledOrSuperseded) {
    // Cancelled calls stay held, as calls the backend already runs: their
    // late answers must change nothing.
    harness_.fake().keepOnCancel(kPreview);
    auto merging = open({"v1", "v2", "v3"}, palomir::v1::MERGE_KIND_NOISE);
    // Connected after the merging was opened, so the start of the first preview is not counted,
    // and the single signal below belongs to its answer.
    QSignalSpy told(merging.get(), &Merging::previewsChanged);
    answerPreview(next(kPreview), {"v3"}, 0.02);
    const Merging::Preview* made = previewOf(*merging, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->kind, Merging::Preview::Kind::made);
    EXPECT_EQ(made->picture->image.image.size(), QSize(24, 16));
    EXPECT_TRUE(made->picture->image.isRender);
    EXPECT_EQ(made->picture->leftOut, ids({"v3"}));
    EXPECT_DOUBLE_EQ(made->picture->moved, 0.02);
    EXPECT_EQ(told.count(), 1);

    // Superseded: a new kind asks again, and the older answer is dropped.
    const auto& group = merging->groups()[0];
    // The change is applied to the merging's own group, found by id. The new kind alters the
    // settings that are sent, so the finished preview gives way to a new request.
    merging->update(group, [](Merging::Group& g) { g.kind = palomir::v1::MERGE_KIND_FOCUS; });
    std::vector<std::uint64_t> held = previewCalls();
    ASSERT_EQ(held.size(), 1u);
    // Remembers the call for the focus kind, because the next change sends another and this one
    // has to be answered late.
    const std::uint64_t older = held[0];
    merging->update(merging->groups()[0],
                    [](Merging::Group& g) { g.kind = palomir::v1::MERGE_KIND_EXPOSURE; });
    harness_.settle();
    // The old call is answered with a movement of 0.9. If that answer were taken, the preview
    // would become made; it must stay in the making for the exposure request.
    answerPreview(older, {}, 0.9);
    EXPECT_EQ(previewOf(*merging, 0)->kind, Merging::Preview::Kind::making);
    // The newest call is last in the list, so back() below is the request that is still current.
    held = previewCalls();
    ASSERT_FALSE(held.empty());
    // A cancellation from the backend leaves the preview in the making.
    fail(held.back(), error(palomir::v1::ERROR_CODE_CANCELLED, "stopped"));
    EXPECT_EQ(previewOf(*merging, 0)->kind, Merging::Preview::Kind::making);

    // A failure is kept with its error; it names no problem, so the group stays.
    merging->update(merging->groups()[0], [](Merging::Group& g) { g.tripod = true; });
    fail(previewCalls().back(), error(palomir::v1::ERROR_CODE_INTERNAL, "it broke"));
    ASSERT_EQ(previewOf(*merging, 0)->kind, Merging::Preview::Kind::failed);
    EXPECT_EQ(previewOf(*merging, 0)->error.message, "it broke");
    EXPECT_TRUE(merging->groups()[0].included);

    // Cancelled here: nothing changes when the answer comes.
    merging->update(merging->groups()[0], [](Merging::Group& g) { g.tripod = false; });
    held = previewCalls();
    ASSERT_FALSE(held.empty());
    // The entry is not removed by cancelling. It stays in the making, and the answer given to the
    // held call afterwards must not turn it into a made one.
    merging->cancelPreviews();
    harness_.settle();
    answerPreview(held.back());
    EXPECT_EQ(previewOf(*merging, 0)->kind, Merging::Preview::Kind::making);
}

TEST_F(MergingTest, AnUndecodablePreviewEndsFailedAndTheGroupStaysIncluded) {
    auto merging = open({"v1", "v2"}, palomir::v1::MERGE_KIND_NOISE);
    palomir::v1::PreviewMergeResponse response;
    // The call itself succeeds; it is the picture inside that cannot be read. The error is
    // therefore made on the client's side, and since it names no problem with the frames the group
    // stays ticked.
    response.set_image("these bytes are no picture");
    harness_.answer(next(kPreview), response);
    const Merging::Preview* preview = previewOf(*merging, 0);
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->kind, Merging::Preview::Kind::failed);
    EXPECT_EQ(preview->error.code, palomir::v1::ERROR_CODE_DECODE_FAILED);
    EXPECT_EQ(preview->error.message, "the merge preview could not be decoded");
    EXPECT_TRUE(merging->groups()[0].included);
}

// Both rounds run the same failure and the same later success. They differ in whether the user
// touched the tick in between, and that alone decides if the success may set it again.
TEST_F(MergingTest, AProblemUnticksTheGroupAndALaterSuccessTicksItBackUnlessTheUserChose) {
    for (const bool userChose : {false, true}) {
        SCOPED_TRACE(userChose ? "the user changed it" : "untouched");
        auto merging = open({"v1", "v2", "v3"}, palomir::v1::MERGE_KIND_NOISE);
        // The third argument names the problem, and that is what unticks the group. The plain
        // internal error in the test above, which has none, leaves its group included.
        fail(next(kPreview),
             error(palomir::v1::ERROR_CODE_INVALID_ARGUMENT, "too few", "too_few_frames"));
        EXPECT_FALSE(merging->groups()[0].included);
        EXPECT_EQ(previewOf(*merging, 0)->kind, Merging::Preview::Kind::failed);
        if (userChose) {
            // The tick goes on and off again, so it ends as it began, at false. The merging must
            // remember that the user changed it, because the value alone does not show it.
            merging->update(merging->groups()[0], [](Merging::Group& g) { g.included = true; });
            merging->update(merging->groups()[0], [](Merging::Group& g) { g.included = false; });
        }
        // Including alone asks nothing; a frame left out does.
        EXPECT_TRUE(previewCalls().empty());
        // Leaving v3 out still leaves v1 and v2, enough for a merge, so a new preview is asked for
        // and can succeed.
        merging->toggleFrame("v3", merging->groups()[0]);
        answerPreview(next(kPreview));
        EXPECT_EQ(previewOf(*merging, 0)->kind, Merging::Preview::Kind::made);
        // Untouched, the group is ticked again by the success; after the user's change it stays
        // unticked although the preview was made.
        EXPECT_EQ(merging->groups()[0].included, !userChose);
    }
}

TEST_F(MergingTest, AChangePreviewsAgainOnlyWhenTheSettingsSentOrTheFramesUsedDiffer) {
    using Change = std::function<void(Merging::Group&)>;
    // One change to a fresh group: the kind it opens with, the edit, whether the edit must send a
    // new preview request, and a check of that request, which is run when one is expected.
    struct Case {
        const char* name;
        MergeKind kind;
        Change change;
        bool asks;
        std::function<void(const PreviewMergeRequest&)> check;
    };
    const auto nothing = [](const PreviewMergeRequest&) {};
    // The first cases set a field that does not reach the request for that kind, so nothing is
    // asked. The same field can matter elsewhere: removing movement is ignored for exposure but
    // sent for night sky.
    const Case cases[] = {
        {"inclusion", palomir::v1::MERGE_KIND_NOISE, [](Merging::Group& g) { g.included = false; },
         false, nothing},
        {"removes movement on exposure", palomir::v1::MERGE_KIND_EXPOSURE,
         [](Merging::Group& g) { g.removesMovement = true; }, false, nothing},
        {"keeps edges on noise", palomir::v1::MERGE_KIND_NOISE,
         [](Merging::Group& g) { g.keepsEdges = true; }, false, nothing},
        {"projection on night sky", palomir::v1::MERGE_KIND_NIGHT_SKY,
         [](Merging::Group& g) { g.projection = palomir::v1::PANORAMA_PROJECTION_CYLINDRICAL; },
         false, nothing},
        {"removes movement on night sky", palomir::v1::MERGE_KIND_NIGHT_SKY,
         [](Merging::Group& g) { g.removesMovement = true; }, true,
         [](const PreviewMergeRequest& r) { EXPECT_TRUE(r.settings().removes_movement()); }},
        {"tripod", palomir::v1::MERGE_KIND_FOCUS, [](Merging::Group& g) { g.tripod = true; }, true,
         [](const PreviewMergeRequest& r) { EXPECT_TRUE(r.settings().tripod()); }},
        {"panorama to noise", palomir::v1::MERGE_KIND_PANORAMA,
         [](Merging::Group& g) {
             // Projection and edges are set together with the switch to noise. The request must
             // leave both out, so what is sent depends on the group's new kind and not on every
             // field it holds.
             g.projection = palomir::v1::PANORAMA_PROJECTION_CYLINDRICAL;
             g.keepsEdges = true;
             g.kind = palomir::v1::MERGE_KIND_NOISE;
         },
         true,
         [](const PreviewMergeRequest& r) {
             EXPECT_EQ(r.settings().kind(), palomir::v1::MERGE_KIND_NOISE);
             EXPECT_EQ(r.settings().projection(), palomir::v1::PANORAMA_PROJECTION_UNSPECIFIED);
             EXPECT_FALSE(r.settings().keeps_edges());
         }},
        {"a frame left out", palomir::v1::MERGE_KIND_NOISE,
         [](Merging::Group& g) { g.leftOut.insert("v2"); }, true,
         [](const PreviewMergeRequest& r) {
             EXPECT_EQ(texts(r.version_ids()), (std::vector<std::string>{"v1", "v3"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto merging = open({"v1", "v2", "v3"}, c.kind);
        // Opening has already sent one preview, so the cases count from here and not from zero.
        const std::size_t before = sent<PreviewMergeRequest>(kPreview).size();
        QSignalSpy told(merging.get(), &Merging::groupsChanged);
        merging->update(merging->groups()[0], c.change);
        // The signal comes once for each change, also when no preview is asked for: the group
        // itself did change.
        EXPECT_EQ(told.count(), 1);
        const std::vector<PreviewMergeRequest> after = sent<PreviewMergeRequest>(kPreview);
        ASSERT_EQ(after.size() - before, c.asks ? 1u : 0u);
        if (c.asks) c.check(after.back());
    }
    // A group of another id changes nothing.
    auto merging = open({"v1", "v2"}, palomir::v1::MERGE_KIND_NOISE);
    // A copy with an id that no group has. Groups are matched by id, so the change finds nothing
    // to apply to, even though the frames and settings are those of group 0.
    Merging::Group stranger = merging->groups()[0];
    stranger.id = 7;
    QSignalSpy told(merging.get(), &Merging::groupsChanged);
    merging->update(stranger, [](Merging::Group& g) { g.tripod = true; });
    EXPECT_EQ(told.count(), 0);
}

TEST_F(MergingTest, LeavingFramesOutUntilOneRemainsRemovesThePreviewAndTheGroupFromTheChosen) {
    auto merging = open({"v1", "v2", "v3"}, palomir::v1::MERGE_KIND_NOISE);
    // Toggling takes a used frame out and puts one left out back in. Two of the three frames
    // remain here, so the group can still be merged and stays chosen.
    merging->toggleFrame("v1", merging->groups()[0]);
    EXPECT_EQ(merging->groups()[0].usedIDs(), ids({"v2", "v3"}));
    EXPECT_EQ(merging->chosenGroups().size(), 1u);
    merging->toggleFrame("v3", merging->groups()[0]);
    EXPECT_EQ(merging->groups()[0].usedIDs(), ids({"v2"}));
    EXPECT_FALSE(merging->groups()[0].isMergeable());
    // With one frame left there is nothing to preview, so the entry is removed rather than marked
    // as failed. The group itself stays in the list and just drops out of the chosen ones.
    EXPECT_EQ(previewOf(*merging, 0), nullptr);
    EXPECT_TRUE(merging->chosenGroups().empty());
    const std::size_t previews = sent<PreviewMergeRequest>(kPreview).size();
    merging->toggleFrame("v1", merging->groups()[0]);
    // v1 returns to its old place before v2, not to the end: the used frames follow the group's
    // own order, not the order of the toggles.
    EXPECT_EQ(merging->groups()[0].usedIDs(), ids({"v1", "v2"}));
    const std::vector<PreviewMergeRequest> after = sent<PreviewMergeRequest>(kPreview);
    // Becoming mergeable again sends exactly one new request.
    ASSERT_EQ(after.size(), previews + 1);
    EXPECT_EQ(texts(after.back().version_ids()), (std::vector<std::string>{"v1", "v2"}));
}

// The two reasons are tested apart: movement alone on both sides of the limit, where 0.1 itself
// counts, and then one frame left out with no movement at all.
TEST(MergingMade, NeedsANoticeForLeftOutFramesOrMovementOfATenthOrMore) {
    const Thumbnail picture(QImage(2, 2, QImage::Format_RGB32), true);
    EXPECT_FALSE(Merging::Made(picture, {}, 0.099).needsNotice());
    EXPECT_TRUE(Merging::Made(picture, {}, 0.1).needsNotice());
    EXPECT_TRUE(Merging::Made(picture, {"v2"}, 0).needsNotice());
}

// These tests go through the library model, so they also cover how the selection becomes frames,
// when the sheet opens and closes, and where started runs are kept.
class LibraryMergingTest : public MergeFixture {};

TEST_F(LibraryMergingTest, BeginningTakesThePhotoOrTheCoveredLoadedPhotosInDisplayOrder) {
    auto model = make();
    // The later photo is selected first, so that the order of selection differs from the display
    // order the frames must have.
    model->selection().select("v4", false, false);
    model->selection().select("v2", true, false);
    model->merges().beginMerging(std::nullopt, std::nullopt);
    harness_.settle();
    ASSERT_NE(model->merges().merging(), nullptr);
    std::vector<FindMergesRequest> asked = sent<FindMergesRequest>(kFind);
    ASSERT_EQ(asked.size(), 1u);
    // The search gets the library's own selector; the loaded photos serve as the frames of the
    // fallback group.
    EXPECT_TRUE(MessageDifferencer::Equals(asked[0].selector(), model->selector()));
    harness_.answer(next(kFind), FindMergesResponse());
    // The fallback group holds the frames, in display order.
    ASSERT_EQ(model->merges().merging()->groups().size(), 1u);
    EXPECT_EQ(model->merges().merging()->groups()[0].versionIDs, ids({"v2", "v4"}));

    // One photo from its menu, with a kind: replaced, no search.
    const Merging* before = model->merges().merging().get();
    // An id given here takes precedence over the selection, which still covers v2 and v4. The new
    // merging replaces the open one, and the count of searches stays at one because a kind is
    // named.
    model->merges().beginMerging(QString("v5"), palomir::v1::MERGE_KIND_FOCUS);
    harness_.settle();
    EXPECT_NE(model->merges().merging().get(), before);
    EXPECT_EQ(sent<FindMergesRequest>(kFind).size(), 1u);
    EXPECT_EQ(model->merges().merging()->groups()[0].versionIDs, ids({"v5"}));
    model->merges().cancelMerging();
    EXPECT_EQ(model->merges().merging(), nullptr);
}

TEST_F(LibraryMergingTest, AtMost5000CoveredPhotosBecomeFramesWhileTheSelectorNamesThemAll) {
    auto model = make(5003);
    ASSERT_EQ(model->pages().photos().size(), 5003u);
    // The ids given to all() are the exceptions, so this covers every photo but v2, 5002 in all,
    // two more than the limit for frames.
    model->selection().setSelection(
        PhotoSelection(PhotoSelection::Mode::all({"v2"}), std::nullopt));
    model->merges().beginMerging(std::nullopt, std::nullopt);
    harness_.settle();
    const std::vector<FindMergesRequest> asked = sent<FindMergesRequest>(kFind);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].selector().has_query());
    EXPECT_TRUE(MessageDifferencer::Equals(asked[0].selector(), model->selector()));
    // The empty answer brings the fallback group, through which the limited list of frames can be
    // read.
    harness_.answer(next(kFind), FindMergesResponse());
    const QStringList frames = model->merges().merging()->groups().at(0).versionIDs;
    ASSERT_EQ(frames.size(), 5000);
    EXPECT_EQ(frames.front(), "v1");
    EXPECT_EQ(frames[1], "v3");
    // v1 to v5001 without v2 makes exactly 5000 frames. The exception is skipped before counting,
    // so v5001 still fits and v5002 and v5003 do not.
    EXPECT_EQ(frames.back(), "v5001");
}

TEST_F(LibraryMergingTest, AStartThatFailsMidwayKeepsTheStartedRunAndASecondStartSendsOnlyTheRest) {
    auto model = make();
    model->selection().setSelection(PhotoSelection(PhotoSelection::Mode::all({}), std::nullopt));
    model->merges().beginMerging(std::nullopt, std::nullopt);
    FindMergesResponse response;
    *response.add_merges() = found({"v1", "v2"}, palomir::v1::MERGE_KIND_EXPOSURE, false, {},
                                   palomir::v1::MERGE_REASON_BRACKETS);
    *response.add_merges() = found({"v3", "v4"}, palomir::v1::MERGE_KIND_NOISE, true, {},
                                   palomir::v1::MERGE_REASON_REPEATS);
    *response.add_merges() = found({"v5", "v6"}, palomir::v1::MERGE_KIND_NIGHT_SKY, true, {},
                                   palomir::v1::MERGE_REASON_LONG_EXPOSURES);
    harness_.answer(next(kFind), response);
    const std::shared_ptr<Merging> merging = model->merges().merging();
    ASSERT_EQ(merging->chosenGroups().size(), 3u);

    // The start is set going without being waited for, because it cannot finish until the test
    // answers its calls one after another.
    auto first = run(model->merges().startMerging());
    answerStart(next(kStart), "j1");
    // The second group fails, which ends the whole start with false. What the first group achieved
    // is not undone.
    fail(next(kStart), error(palomir::v1::ERROR_CODE_INTERNAL, "no room"));
    ASSERT_TRUE(first->has_value());
    EXPECT_FALSE(first->value());
    // The third group was not sent; the started run is the library's.
    EXPECT_EQ(sent<StartMergeRequest>(kStart).size(), 2u);
    ASSERT_EQ(model->merges().mergeRuns().runs().size(), 1u);
    EXPECT_EQ(model->merges().mergeRuns().runs()[0]->id(), "j1");
    EXPECT_EQ(model->merges().mergeRuns().runs()[0]->kind(), palomir::v1::MERGE_KIND_EXPOSURE);
    EXPECT_EQ(model->merges().mergeRuns().runs()[0]->frames(), 2);
    // After a failure the same merging stays open, so that the user can see the error and start
    // again.
    EXPECT_EQ(model->merges().merging(), merging);
    ASSERT_TRUE(merging->failure().has_value());
    EXPECT_EQ(merging->failure()->message, "no room");
    // A started group is unticked, and this is what keeps the second start from merging v1 and v2
    // twice. The failed group keeps its tick and is sent again.
    EXPECT_FALSE(merging->groups()[0].included);
    EXPECT_TRUE(merging->groups()[1].included);

    auto second = run(model->merges().startMerging());
    // The failure is cleared as the second start begins.
    EXPECT_FALSE(merging->failure().has_value());
    answerStart(next(kStart), "j2");
    answerStart(next(kStart), "j3");
    ASSERT_TRUE(second->has_value());
    EXPECT_TRUE(second->value());
    const std::vector<StartMergeRequest> starts = sent<StartMergeRequest>(kStart);
    // Two calls from the first start and two from the second. The failed group v3, v4 appears in
    // both, and the first group just once.
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(texts(starts[2].version_ids()), (std::vector<std::string>{"v3", "v4"}));
    EXPECT_EQ(texts(starts[3].version_ids()), (std::vector<std::string>{"v5", "v6"}));
    EXPECT_EQ(starts[3].settings().kind(), palomir::v1::MERGE_KIND_NIGHT_SKY);
    EXPECT_TRUE(starts[3].settings().tripod());
    std::vector<QString> runs;
    for (const auto& each : model->merges().mergeRuns().runs()) runs.push_back(each->id());
    // The runs of the later start come before the older run, while those within one start keep the
    // order of their groups.
    EXPECT_EQ(runs, (std::vector<QString>{"j2", "j3", "j1"}));
    EXPECT_EQ(model->merges().merging(), nullptr);
}

TEST_F(LibraryMergingTest, AStartWithNothingChosenSucceedsAndClosesAndWithoutAMergingIsFalse) {
    auto model = make();
    auto none = run(model->merges().startMerging());
    ASSERT_TRUE(none->has_value());
    // False without an open merging, in contrast to the case below, where an open one with nothing
    // to start counts as a success.
    EXPECT_FALSE(none->value());

    model->merges().beginMerging(QString("v1"), palomir::v1::MERGE_KIND_NOISE);
    harness_.settle();
    // One frame: included, but not mergeable.
    EXPECT_TRUE(model->merges().merging()->chosenGroups().empty());
    // With no chosen group there is nothing that can fail, so the start returns true, sends no
    // call, closes the sheet and adds no run.
    auto started = run(model->merges().startMerging());
    ASSERT_TRUE(started->has_value());
    EXPECT_TRUE(started->value());
    EXPECT_TRUE(sent<StartMergeRequest>(kStart).empty());
    EXPECT_EQ(model->merges().merging(), nullptr);
    EXPECT_TRUE(model->merges().mergeRuns().runs().empty());
}

TEST_F(LibraryMergingTest, ClosingTheSheetFromAPreviewsSignalEndsNothingTooEarly) {
    auto model = make();
    // An empty selection stands for the current photo.
    model->setCurrentID(QString("v2"));
    model->merges().beginMerging(std::nullopt, palomir::v1::MERGE_KIND_EXPOSURE);
    harness_.settle();
    EXPECT_EQ(model->merges().merging()->groups()[0].versionIDs, ids({"v2"}));
    // Two photos are needed this time: a single frame gets no preview, and the signal used below
    // comes from one.
    model->selection().select("v2", false, false);
    model->selection().select("v3", true, false);
    model->merges().beginMerging(std::nullopt, palomir::v1::MERGE_KIND_EXPOSURE);
    harness_.settle();
    ASSERT_EQ(model->merges().merging()->groups()[0].versionIDs, ids({"v2", "v3"}));
    // The slot runs inside the merging's own signal and makes the library drop its pointer to it.
    // The merging must outlive the rest of that emission, or the code after the signal would touch
    // a destroyed object.
    QObject::connect(model->merges().merging().get(), &Merging::previewsChanged, model.get(),
                     [&model] { model->merges().cancelMerging(); });
    // The answer sets off the signal, and with it the closing. That the test gets past this line
    // is as much the check as the null pointer that follows.
    answerPreview(harness_.fake().heldCalls(kPreview).back());
    EXPECT_EQ(model->merges().merging(), nullptr);
}

}  // namespace
}  // namespace palomir::library
