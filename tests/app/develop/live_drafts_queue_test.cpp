// The live drafts' queue to the renderer on its own, over the scripted host and
// without a develop model: drafts queued while one is sent go as one, a commit
// waits for the sending under way, failures are reported, and a settled commit
// drops only the drafts it took.

#include "develop_edits_fixture.hpp"
#include "palomir/develop/parameter_operation.hpp"

namespace palomir::develop::testing {
namespace {

// Each test plays the renderer by hand: settle() lets the tasks run until they wait, and
// answerOldest or failOldest completes the oldest held request.
class LiveDraftsQueueTest : public DevelopEditsTest {
  protected:
    // With a session id in place drafts can go out at once; the test about waiting for a session
    // resets it.
    LiveDraftsQueueTest() { work_->sessionID = "main"; }

    // The draft that sets exposure to `value`.
    static std::vector<v1::Operation> exposureDraft(double value) {
        return {parameterOperation("exposure", "exposure_ev", number(value))};
    }

    std::vector<client::PalomirError> reported_;
    // The state of the queue lives here and not in LiveDrafts: the pending draft, the sending
    // under way and the drafts taken. The tests read it directly.
    std::shared_ptr<PhotoWork> work_ = std::make_shared<PhotoWork>("v");
};

TEST_F(LiveDraftsQueueTest, DraftsQueuedWhileOneIsSentGoAsTheNewestOne) {
    LiveDrafts drafts(host_,
                      [&](const client::PalomirError& error) { reported_.push_back(error); });
    // Declared after drafts, so it is destroyed first, and the tasks it holds do not outlive the
    // object they were queued from.
    client::TaskScope scope;
    std::vector<std::shared_ptr<PhotoWork>> taken;
    const auto noteTaken = [&](const std::shared_ptr<PhotoWork>& work) { taken.push_back(work); };

    drafts.queue(scope, work_, exposureDraft(0.1), 1, noteTaken);
    settle();
    ASSERT_EQ(heldCount(kSetDraft), 1u);
    ASSERT_TRUE(work_->draftSending) << "the sending waits for its answer";
    // Requests 2, 3 and 4 carry 0.2, 0.3 and 0.4. Each replaces the one pending before it, so only
    // the last is left when the answer arrives.
    for (int request = 2; request <= 4; ++request) {
        drafts.queue(scope, work_, exposureDraft(0.1 * request), request, noteTaken);
        settle();
    }
    EXPECT_EQ(count(kSetDraft), 1u) << "one SetDraft in flight per photo";

    answerOldest(kSetDraft, drafted(11));
    const auto sent = requests<v1::SetDraftRequest>(kSetDraft);
    ASSERT_EQ(sent.size(), 2u) << "the three drafts queued meanwhile go as one";
    EXPECT_EQ(sent[0].session_id(), "main");
    EXPECT_EQ(setNumbers(sent[0].operations()),
              (std::map<std::string, double>{{"exposure.exposure_ev", 0.1}}));
    // Exact comparison works here because 0.1 * 4 is a multiplication by a power of two, which
    // gives the same double as the literal 0.4.
    EXPECT_EQ(setNumbers(sent[1].operations()),
              (std::map<std::string, double>{{"exposure.exposure_ev", 0.4}}));
    answerOldest(kSetDraft, drafted(12));
    // Each pair is the request number given to queue() and the number from the renderer's answer.
    // Requests 2 and 3 have no pair, as they were never sent.
    EXPECT_EQ(work_->takenDrafts, (std::vector<std::pair<int, std::uint64_t>>{{1, 11}, {4, 12}}));
    EXPECT_EQ(taken, (std::vector<std::shared_ptr<PhotoWork>>{work_, work_}));
    EXPECT_FALSE(work_->draftSending) << "the sending ends once nothing is pending";
    EXPECT_FALSE(work_->pendingDraft.has_value());
    EXPECT_TRUE(reported_.empty());
}

TEST_F(LiveDraftsQueueTest, ADraftWaitsForItsSessionAndAFailureIsReported) {
    LiveDrafts drafts(host_,
                      [&](const client::PalomirError& error) { reported_.push_back(error); });
    client::TaskScope scope;
    work_->sessionID.reset();
    drafts.queue(scope, work_, exposureDraft(0.2), 1);
    settle();
    EXPECT_EQ(count(kSetDraft), 0u);
    EXPECT_FALSE(work_->draftSending) << "a sending without a session ends at once";
    ASSERT_TRUE(work_->pendingDraft.has_value()) << "the draft waits for the session";
    EXPECT_EQ(work_->pendingDraftRequest, 1);

    work_->sessionID = "main";
    // Queueing again once the session exists starts a new sending, with the newer draft in place
    // of the waiting one.
    drafts.queue(scope, work_, exposureDraft(0.3), 2);
    failOldest(kSetDraft, v1::ERROR_CODE_INVALID_ARGUMENT);
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_EQ(reported_[0].code, v1::ERROR_CODE_INVALID_ARGUMENT);
    // A refused draft must not count as taken, and the sending must still end, or later drafts
    // would wait behind it.
    EXPECT_TRUE(work_->takenDrafts.empty());
    EXPECT_FALSE(work_->draftSending);
}

TEST_F(LiveDraftsQueueTest, ACommitGoesOutOnlyAfterTheSendingUnderWay) {
    LiveDrafts drafts(host_,
                      [&](const client::PalomirError& error) { reported_.push_back(error); });
    client::TaskScope scope;
    drafts.queue(scope, work_, exposureDraft(0.3), 1);
    settle();
    // Left pending behind the first draft, so the sending that the commit waits for has two
    // requests to get through.
    drafts.queue(scope, work_, exposureDraft(0.5), 2);
    std::optional<client::Result<std::uint32_t>> made;
    scope.start(awaitInto(LiveDrafts::commit(host_, "main", work_->draftSending, 3), &made));
    settle();
    EXPECT_EQ(count(kCommitDraft), 0u) << "the commit waits for the sending";
    // This answer makes the same sending go on with the second draft, so the commit must keep
    // waiting although the first request is done.
    answerOldest(kSetDraft, drafted(1));
    ASSERT_EQ(count(kSetDraft), 2u);
    EXPECT_EQ(count(kCommitDraft), 0u) << "the last draft is not answered yet";
    answerOldest(kSetDraft, drafted(2));
    ASSERT_EQ(count(kCommitDraft), 1u);
    const v1::CommitDraftRequest commit = requests<v1::CommitDraftRequest>(kCommitDraft)[0];
    EXPECT_EQ(commit.session_id(), "main");
    EXPECT_EQ(commit.actor(), v1::ACTOR_USER);
    EXPECT_EQ(commit.expected_revision(), 3u);
    answerOldest(kCommitDraft, revised<v1::CommitDraftResponse>(4));
    ASSERT_TRUE(made.has_value());
    ASSERT_TRUE(made->ok());
    EXPECT_EQ(made->value(), 4u);
}

TEST_F(LiveDraftsQueueTest, ASettledCommitDropsOnlyWhatItTook) {
    // No host is needed, as this test only works on the drafts held in memory.
    LiveDrafts drafts;
    const Key exposure{"exposure", "exposure_ev"};
    const Key contrast{"contrast", "amount"};
    v1::LocalAdjustment mask;
    mask.set_id("m1");
    mask.set_amount(40);
    drafts.setDraft({{exposure, number(0.5)}, {contrast, number(0.2)}});
    drafts.setDraftMasks({{"m1", mask}});
    // A snapshot of exposure 0.5, contrast 0.2 and the mask, which the later change to contrast
    // does not touch.
    const CommittedDrafts committed = drafts.committed();

    // A new gesture on contrast while the commit runs.
    drafts.setDraft({{exposure, number(0.5)}, {contrast, number(0.6)}});
    // Created after the second setDraft, so it counts only what dropCommitted tells.
    QSignalSpy told(&drafts, &LiveDrafts::draftChanged);
    int masksSetAfter = -1;
    // Exposure still equals the snapshot and is dropped; contrast went from 0.2 to 0.6 and stays.
    // The callback records how many signals came before it: one for the values, one for the masks.
    drafts.dropCommitted(committed, [&] { masksSetAfter = static_cast<int>(told.count()); });
    ASSERT_EQ(drafts.draft().size(), 1u);
    EXPECT_EQ(drafts.draft().at(contrast).number(), 0.6)
        << "the draft changed since the commit stays";
    EXPECT_TRUE(drafts.draftMasks().empty());
    EXPECT_EQ(masksSetAfter, 2) << "told after the values and the masks were set";
    EXPECT_EQ(told.count(), 2) << "the unchanged spots tell nothing";

    v1::EditDocument document = documentWith({{"exposure", "exposure_ev", 0}});
    *document.add_local_adjustments() = v1::LocalAdjustment();
    document.mutable_local_adjustments(0)->set_id("m1");
    // Writes the snapshot, not the current drafts, into entries the document already has: exposure
    // goes from 0 to 0.5, and mask m1 gets amount 40.
    committed.writeInto(document);
    EXPECT_EQ(document.adjustments().at("exposure").parameters().at("exposure_ev").number(), 0.5);
    EXPECT_FALSE(document.adjustments().contains("contrast"))
        << "an adjustment without an entry is left out";
    EXPECT_EQ(document.local_adjustments(0).amount(), 40);
}

}  // namespace
}  // namespace palomir::develop::testing
