// Live drafts, their commits and the edit queue of the develop model over the
// scripted host: coalescing, the order of SetDraft and CommitDraft, strayed
// gestures, one-shot edits, the revision chain and superseded work.

#include "develop_edits_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using style::ChangePhase;

// Adjustment and parameter in the order setParameter takes them, so a test can look up in the
// draft map or the strayed set exactly what it changed through the two strings.
const Key kExposure{"exposure", "exposure_ev"};
const Key kContrast{"contrast", "amount"};

// The draft number is the one a SetDraft answer handed out. It is what lets the model tell which
// local draft request a frame shows, so it must match an answer the test has already given.
v1::Frame mainFrame(std::uint64_t draftNumber) {
    v1::Frame frame;
    frame.set_session_id("main");
    frame.set_scale(1);
    frame.set_draft_number(draftNumber);
    return frame;
}

// Four changes lead to two SetDraft calls. The first carries 0.1 and is held. The changes to 0.2,
// 0.3 and 0.4 only update the local draft, and the answer to the first call lets a single second
// call go out with 0.4.
TEST_F(DevelopEditsTest, DraftsCoalesceWhileASetDraftIsHeld) {
    DevelopModel& model = openMain();
    model.setParameter("exposure", "exposure_ev", 0.1, ChangePhase::ongoing);
    settle();
    // The call has to be held already before the loop starts. If it were still unsent, the later
    // steps would merge into it and the counts below would prove nothing.
    ASSERT_EQ(heldCount(kSetDraft), 1u);
    EXPECT_TRUE(model.renderViewport().awaitsFrame());
    EXPECT_EQ(model.value("exposure", "exposure_ev")->number(), 0.1)
        << "the draft shows before any answer";
    for (const double step : {0.2, 0.3, 0.4}) {
        model.setParameter("exposure", "exposure_ev", step, ChangePhase::ongoing);
        settle();
    }
    EXPECT_EQ(count(kSetDraft), 1u) << "one SetDraft in flight per photo";
    // The request number counts local draft changes, not calls: four changes give 4 while only one
    // SetDraft has gone out.
    EXPECT_EQ(model.renderViewport().draftRequest(), 4);

    answerOldest(kSetDraft, drafted(11));
    const auto sent = requests<v1::SetDraftRequest>(kSetDraft);
    ASSERT_EQ(sent.size(), 2u) << "the three drafts built meanwhile go as one";
    EXPECT_EQ(sent[0].session_id(), "main");
    EXPECT_EQ(setNumbers(sent[0].operations()),
              (std::map<std::string, double>{{"exposure.exposure_ev", 0.1}}));
    EXPECT_EQ(setNumbers(sent[1].operations()),
              (std::map<std::string, double>{{"exposure.exposure_ev", 0.4}}));
    answerOldest(kSetDraft, drafted(12));
    // Each pair joins a local request number to the number its answer gave. Request 1 got 11 and
    // request 4 got 12. Requests 2 and 3 have no pair because they were never sent on their own.
    EXPECT_EQ(model.work()->takenDrafts,
              (std::vector<std::pair<int, std::uint64_t>>{{1, 11}, {4, 12}}));
    EXPECT_FALSE(model.work()->draftSending) << "the sender ends once nothing is pending";

    // Number 12 leads back through the taken drafts to request 4, the newest one, so the viewport
    // now shows the latest change.
    deliver(mainFrame(12));
    EXPECT_EQ(model.renderViewport().shownDraftRequest(), 4);
    // An ongoing change never becomes an edit by itself. It takes a change with the phase ended to
    // start a commit.
    EXPECT_EQ(count(kCommitDraft), 0u);
    EXPECT_EQ(count(kApply), 0u);
}

TEST_F(DevelopEditsTest, CommitDraftGoesOutOnlyAfterTheLastSetDraftsAnswer) {
    DevelopModel& model = openMain();
    model.setParameter("exposure", "exposure_ev", 0.3, ChangePhase::ongoing);
    settle();
    // The gesture ends while the draft with 0.3 is still unanswered. The final 0.5 must first
    // travel as a draft of its own, because CommitDraft carries no values, only the session, the
    // actor and the expected revision.
    model.setParameter("exposure", "exposure_ev", 0.5, ChangePhase::ended);
    settle();
    EXPECT_EQ(count(kCommitDraft), 0u) << "the commit waits for the sender";
    answerOldest(kSetDraft, drafted(1));
    ASSERT_EQ(count(kSetDraft), 2u);
    EXPECT_EQ(setNumbers(
                  requests<v1::SetDraftRequest>(kSetDraft)[1].operations())["exposure.exposure_ev"],
              0.5);
    EXPECT_EQ(count(kCommitDraft), 0u) << "the last draft is not answered yet";
    answerOldest(kSetDraft, drafted(2));
    ASSERT_EQ(count(kCommitDraft), 1u);
    const v1::CommitDraftRequest commit = requests<v1::CommitDraftRequest>(kCommitDraft)[0];
    EXPECT_EQ(commit.session_id(), "main");
    EXPECT_EQ(commit.actor(), v1::ACTOR_USER);
    EXPECT_EQ(commit.expected_revision(), 3u);

    // A new gesture on the same parameter while the commit runs survives it.
    model.setParameter("exposure", "exposure_ev", 0.7, ChangePhase::ongoing);
    settle();
    // The reloaded document has to be ready before the commit is answered, since that answer
    // empties the edit queue and the reload follows within the same step.
    giveDocument(documentWith({{"exposure", "exposure_ev", 0.5}, {"contrast", "amount", 0}}), 4);
    answerOldest(kCommitDraft, revised<v1::CommitDraftResponse>(4));
    EXPECT_EQ(model.revision(), 4u);
    // The document holds the committed 0.5 while value() returns the drafted 0.7 a few lines
    // below: a live draft covers the document's value for its key.
    EXPECT_EQ(
        model.document()->adjustments().at("exposure").parameters().at("exposure_ev").number(),
        0.5);
    // Commit and new gesture share one key. A successful commit may therefore not simply clear the
    // key: the 0.7 drafted after the commit began has to stay.
    EXPECT_EQ(model.liveDrafts().draft().size(), 1u);
    EXPECT_EQ(model.value("exposure", "exposure_ev")->number(), 0.7);
    EXPECT_EQ(count(kGetDocument), 1u) << "the drained queue reloads the document";
    EXPECT_FALSE(model.failure().has_value());

    // Once the new gesture is committed too, the document's value shows.
    answerOldest(kSetDraft, drafted(3));
    // The value is the same as in the last ongoing change, yet the end still sends a draft. That
    // draft needs its own answer, number 4, before the second commit goes out.
    model.setParameter("exposure", "exposure_ev", 0.7, ChangePhase::ended);
    settle();
    answerOldest(kSetDraft, drafted(4));
    giveDocument(documentWith({{"exposure", "exposure_ev", 0.7}, {"contrast", "amount", 0}}), 5);
    answerOldest(kCommitDraft, revised<v1::CommitDraftResponse>(5));
    // The second commit builds on revision 4, which the first commit's answer brought, and no
    // longer on the 3 the photo was opened with.
    EXPECT_EQ(requests<v1::CommitDraftRequest>(kCommitDraft)[1].expected_revision(), 4u);
    EXPECT_TRUE(model.liveDrafts().draft().empty());
    EXPECT_EQ(model.value("exposure", "exposure_ev")->number(), 0.7);
    EXPECT_FALSE(model.value("exposure", "no_such").has_value());
}

// When another photo opens in the middle of a drag, the drafted keys move to the strayed set.
// Changes to a strayed key are swallowed until one with the phase ended arrives, which is
// swallowed too but releases the key.
TEST_F(DevelopEditsTest, ADragBegunOnThePreviousPhotoWritesNothingIntoTheNext) {
    DevelopModel& model = openMain();
    model.setParameter("exposure", "exposure_ev", 0.2, ChangePhase::ongoing);
    settle();
    answerOldest(kSetDraft, drafted(1));
    model.open("next");
    // Index 1 is the second OpenSession of the test, as openMain() used up index 0.
    answerOpen(1, session("next-session", 2));
    EXPECT_EQ(model.liveDrafts().strayed(), std::set<Key>{kExposure});
    EXPECT_TRUE(model.liveDrafts().draft().empty());
    // Taken after the switch, so that only calls caused by the rest of the stray gesture would
    // raise it.
    const std::size_t drafts = count(kSetDraft);

    model.setParameter("exposure", "exposure_ev", 0.3, ChangePhase::ongoing);
    model.setParameter("exposure", "exposure_ev", 0.4, ChangePhase::ended);
    settle();
    EXPECT_TRUE(model.liveDrafts().draft().empty());
    EXPECT_TRUE(model.liveDrafts().strayed().empty()) << "the gesture's end frees the key";
    EXPECT_EQ(count(kSetDraft), drafts);
    EXPECT_EQ(count(kCommitDraft), 0u);
    EXPECT_EQ(count(kApply), 0u);

    // This ended change has no ongoing one before it, so there is no draft to commit. It takes the
    // one-shot path and goes out as ApplyOperations for the version now open.
    model.setParameter("exposure", "exposure_ev", 0.5, ChangePhase::ended);
    settle();
    ASSERT_EQ(count(kApply), 1u) << "the next change on the key behaves normally";
    EXPECT_EQ(requests<v1::ApplyOperationsRequest>(kApply)[0].version_id(), "next");
}

TEST_F(DevelopEditsTest, TheOneShotPathChangesTheLocalDocumentBeforeTheAnswer) {
    DevelopModel& model = openMain();
    // Both changes go in one call and arrive as one request with two operations in the order
    // given, so they share one expected revision.
    model.apply(
        {Change{"exposure", "exposure_ev", number(0.8)}, Change{"tone", "whites", number(0.1)}},
        ChangePhase::ended);
    EXPECT_EQ(model.value("exposure", "exposure_ev")->number(), 0.8);
    EXPECT_FALSE(model.document()->adjustments().contains("tone"))
        << "an adjustment without an entry waits";
    EXPECT_TRUE(model.liveDrafts().draft().empty());
    EXPECT_TRUE(model.renderViewport().awaitsFrame());
    settle();
    EXPECT_EQ(count(kSetDraft), 0u);
    const auto sent = requests<v1::ApplyOperationsRequest>(kApply);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].version_id(), "v");
    EXPECT_EQ(sent[0].actor(), v1::ACTOR_USER);
    EXPECT_EQ(sent[0].expected_revision(), 3u);
    ASSERT_EQ(sent[0].operations_size(), 2);
    EXPECT_EQ(sent[0].operations(0).set_parameter().adjustment(), "exposure");
    EXPECT_EQ(sent[0].operations(1).set_parameter().adjustment(), "tone");
    giveDocument(documentWith({{"exposure", "exposure_ev", 0.8}, {"contrast", "amount", 0}}), 4);
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(4));
    EXPECT_EQ(model.revision(), 4u);
    EXPECT_EQ(count(kGetDocument), 1u);

    // Switching and resetting wait for the reload to show.
    model.setAdjustment("exposure", false);
    // Unlike a parameter change, switching leaves the local document alone. The adjustment stays
    // active until the edit is answered and the document with enabled set to false has been
    // reloaded.
    EXPECT_TRUE(model.isAdjustmentActive("exposure"));
    v1::EditDocument off = documentWith({{"exposure", "exposure_ev", 0.8}});
    (*off.mutable_adjustments())["exposure"].set_enabled(false);
    giveDocument(off, 5);
    settle();
    EXPECT_EQ(requests<v1::ApplyOperationsRequest>(kApply)[1].operations(0).set_enabled().enabled(),
              false);
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(5));
    EXPECT_FALSE(model.isAdjustmentActive("exposure"));
    EXPECT_TRUE(model.isAdjustmentActive("grain")) << "no entry counts as active";
    EXPECT_EQ(model.revision(), 5u);

    model.open(std::nullopt);
    settle();
    // Counted after closing, so the comparison covers just the two edits tried without an open
    // version.
    const std::size_t edits = count(kApply);
    model.setParameter("exposure", "exposure_ev", 0.1, ChangePhase::ended);
    model.resetAdjustment("exposure");
    settle();
    EXPECT_EQ(count(kApply), edits) << "nothing is sent without an open version";
    // The entry that was switched off above no longer counts once the version is closed, and the
    // adjustment reads as active like one without an entry.
    EXPECT_TRUE(model.isAdjustmentActive("exposure"));
}

// Three edits wait in one queue and go out one at a time. The first expects 3 and fails, so the
// second expects 3 again. It is answered with 5, which the third expects in turn.
TEST_F(DevelopEditsTest, QueuedEditsChainTheirExpectedRevisionsAndFallBackAfterAFailure) {
    DevelopModel& model = openMain();
    model.setAdjustment("exposure", false);
    model.resetAdjustment("contrast");
    model.setParameter("contrast", "amount", 0.2, ChangePhase::ended);
    settle();
    ASSERT_EQ(count(kApply), 1u) << "queued edits never overlap";
    failOldest(kApply, v1::ERROR_CODE_INVALID_PARAMETER);
    ASSERT_TRUE(model.failure().has_value());
    EXPECT_EQ(model.failure()->code, v1::ERROR_CODE_INVALID_PARAMETER);
    ASSERT_EQ(count(kApply), 2u);
    // The answer jumps from 3 to 5 on purpose: a model that merely added one to its own revision
    // would send 4 with the next edit and fail the check below.
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(5));
    EXPECT_EQ(model.revision(), 5u);
    EXPECT_TRUE(model.renderViewport().awaitsFrame()) << "an edit still waits";
    ASSERT_EQ(count(kApply), 3u);
    EXPECT_EQ(count(kGetDocument), 0u) << "no reload while edits wait";
    // Only the answer to the last edit sets off the reload, so the document is put in place just
    // before it.
    giveDocument(documentWith({{"exposure", "exposure_ev", 0}, {"contrast", "amount", 0.2}}), 6);
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(6));
    const auto sent = requests<v1::ApplyOperationsRequest>(kApply);
    EXPECT_EQ(sent[0].expected_revision(), 3u);
    EXPECT_EQ(sent[1].expected_revision(), 3u) << "after a failure: the model's revision";
    EXPECT_EQ(sent[2].expected_revision(), 5u) << "the revision the edit before made";
    EXPECT_EQ(model.revision(), 6u);
    EXPECT_EQ(count(kGetDocument), 1u);
    EXPECT_EQ(model.work()->waitingChanges, 0);
}

// The smallest edit runEdit() accepts: it gets the host and the expected revision, and yields the
// new revision or the error. Both parameters are taken by value, so they live in the coroutine's
// frame across the co_await.
client::Task<client::Result<std::uint32_t>> applyEmpty(std::shared_ptr<client::PalomirHost> host,
                                                       std::uint32_t expected) {
    v1::ApplyOperationsRequest request;
    request.set_version_id("v");
    request.set_expected_revision(expected);
    client::Result<v1::ApplyOperationsResponse> answer =
        co_await client::EditServiceClient(std::move(host)).applyOperations(request);
    if (!answer.ok()) co_return answer.error();
    co_return answer.value().revision();
}

struct SupersededCase {
    const char* name;
    bool fails;
    // GoogleTest finds this friend by argument-dependent lookup and prints the case's name instead
    // of the raw bytes of the struct.
    friend void PrintTo(const SupersededCase& c, std::ostream* os) { *os << c.name; }
};

class SupersededEdit : public DevelopEditsTest,
                       public ::testing::WithParamInterface<SupersededCase> {};

// The edit starts on the first photo and is answered after the next one has opened. Neither
// outcome may touch the new photo's revision or awaited frame, nor call the completion, but an
// error still reaches failure().
TEST_P(SupersededEdit, ChangesNothingAndStillReportsItsFailure) {
    DevelopModel& model = openMain();
    std::vector<bool> completions;
    model.runEdit(applyEmpty, [&](bool succeeded) { completions.push_back(succeeded); });
    settle();
    ASSERT_EQ(heldCount(kApply), 1u);
    model.open("next");
    answerOpen(1, session("next-session", 2));
    // Opening the next photo may itself change this flag, so it is read afterwards and compared
    // once the late answer is in.
    const bool awaited = model.renderViewport().awaitsFrame();
    if (GetParam().fails) {
        failOldest(kApply, v1::ERROR_CODE_REVISION_CONFLICT);
        ASSERT_TRUE(model.failure().has_value());
        EXPECT_EQ(model.failure()->code, v1::ERROR_CODE_REVISION_CONFLICT);
    } else {
        // Revision 9 belongs to the photo left behind. If the model took it over, the check for 2,
        // the revision of the next session, would fail.
        answerOldest(kApply, revised<v1::ApplyOperationsResponse>(9));
        EXPECT_FALSE(model.failure().has_value());
    }
    EXPECT_EQ(model.revision(), 2u);
    EXPECT_EQ(model.renderViewport().awaitsFrame(), awaited);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(count(kGetDocument), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, SupersededEdit,
                         ::testing::Values(SupersededCase{"succeeds", false},
                                           SupersededCase{"fails", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailedCommitCase {
    const char* name;
    bool dragsAgain;
    // The operations expected in the SetDraft after the failure, keyed as "adjustment.parameter".
    // An empty map stands for an empty draft.
    std::map<std::string, double> left;
    friend void PrintTo(const FailedCommitCase& c, std::ostream* os) { *os << c.name; }
};

class FailedCommit : public DevelopEditsTest,
                     public ::testing::WithParamInterface<FailedCommitCase> {};

// A refused commit gives up the committed value, so the draft the backend still holds is out of
// date. One more SetDraft replaces it with whatever is drafted locally, even if that is nothing.
TEST_P(FailedCommit, IsFollowedByASetDraftWithWhatIsLeft) {
    const FailedCommitCase& c = GetParam();
    DevelopModel& model = openMain();
    model.setParameter("exposure", "exposure_ev", 0.3, ChangePhase::ongoing);
    settle();
    answerOldest(kSetDraft, drafted(1));
    model.setParameter("exposure", "exposure_ev", 0.4, ChangePhase::ended);
    settle();
    answerOldest(kSetDraft, drafted(2));
    ASSERT_EQ(heldCount(kCommitDraft), 1u);
    // The new gesture is on another parameter and its draft is answered before the commit fails.
    // No SetDraft is then in flight, and the next one can only come from the failure.
    if (c.dragsAgain) {
        model.setParameter("contrast", "amount", 0.2, ChangePhase::ongoing);
        settle();
        answerOldest(kSetDraft, drafted(3));
    }
    // This is 2 without the second gesture and 3 with it, so exactly one further call makes 3 or 4
    // in all.
    const std::size_t drafts = count(kSetDraft);
    failOldest(kCommitDraft, v1::ERROR_CODE_REVISION_CONFLICT);
    ASSERT_TRUE(model.failure().has_value());
    EXPECT_EQ(model.failure()->code, v1::ERROR_CODE_REVISION_CONFLICT);
    EXPECT_FALSE(model.liveDrafts().draft().contains(kExposure))
        << "the committed value is dropped";
    EXPECT_EQ(model.liveDrafts().draft().contains(kContrast), c.dragsAgain);
    // Without its draft the parameter falls back to the document, which still holds 0 because the
    // commit never changed it.
    EXPECT_EQ(model.value("exposure", "exposure_ev")->number(), 0)
        << "the local document is unchanged";
    const auto sent = requests<v1::SetDraftRequest>(kSetDraft);
    ASSERT_EQ(sent.size(), drafts + 1);
    EXPECT_EQ(setNumbers(sent.back().operations()), c.left);
    // The map would merge two operations on the same key, so their number is checked as well.
    EXPECT_EQ(sent.back().operations_size(), static_cast<int>(c.left.size()));
    EXPECT_EQ(count(kGetDocument), 1u) << "the drained queue reloads";
}

INSTANTIATE_TEST_SUITE_P(
    Drafts, FailedCommit,
    ::testing::Values(FailedCommitCase{"NothingLeftClearsTheDraft", false, {}},
                      FailedCommitCase{"ALaterGestureStays", true, {{"contrast.amount", 0.2}}}),
    [](const auto& info) { return std::string(info.param.name); });

class FailedDraft : public DevelopEditsTest, public ::testing::WithParamInterface<v1::ErrorCode> {};

// A cancelled draft leaves failure() empty, while another error is stored there. In both cases the
// failed values are not sent again by themselves; the next change sends the next draft.
TEST_P(FailedDraft, IsShownUnlessCancelledAndNotRetried) {
    const bool shown = GetParam() != v1::ERROR_CODE_CANCELLED;
    DevelopModel& model = openMain();
    // The spy has to be connected before the first failure, or it would miss the one signal it is
    // meant to count.
    QSignalSpy failures(&model, &DevelopModel::failureChanged);
    // Both rounds fail with the same code. The second failure equals the stored one, so for a
    // shown code the signal count stays at 1.
    for (int round = 0; round < 2; ++round) {
        model.setParameter("exposure", "exposure_ev", 0.1 * (round + 1), ChangePhase::ongoing);
        settle();
        failOldest(kSetDraft, GetParam());
    }
    EXPECT_EQ(model.failure().has_value(), shown);
    EXPECT_EQ(failures.count(), shown ? 1 : 0) << "an equal failure is stored silently";
    EXPECT_TRUE(model.work()->takenDrafts.empty());
    EXPECT_EQ(count(kSetDraft), 2u) << "a failed draft is not retried";
}

INSTANTIATE_TEST_SUITE_P(Codes, FailedDraft,
                         ::testing::Values(v1::ERROR_CODE_CANCELLED,
                                           v1::ERROR_CODE_INVALID_PARAMETER),
                         [](const auto& info) { return v1::ErrorCode_Name(info.param); });

TEST_F(DevelopEditsTest, DraftsListMasksAndSpotsByIdBeforeParametersAndWaitForTheSession) {
    DevelopModel& model = makeModel();
    // No version is open yet. The request number rises all the same, so it cannot be read as a
    // count of sent drafts.
    model.sendDraft();
    EXPECT_EQ(model.renderViewport().draftRequest(), 1) << "raised also without a version";
    model.open("v");
    model.setParameter("exposure", "exposure_ev", 0.3, ChangePhase::ongoing);
    std::map<std::string, v1::LocalAdjustment> masks;
    // The ids are inserted in reverse. The map sorts them, and the operations are expected in that
    // order: m-a, m-b, s-a, s-b and then the parameter.
    for (const char* id : {"m-b", "m-a"}) masks[id].set_id(id);
    model.setDraftMasks(masks);
    std::map<std::string, v1::RetouchSpot> spots;
    for (const char* id : {"s-b", "s-a"}) spots[id].set_id(id);
    model.liveDrafts().setDraftSpots(spots);
    // Committing without a session sends nothing and, as the five operations below show, leaves
    // the drafts in place.
    model.commitDrafts();
    settle();
    EXPECT_EQ(count(kSetDraft), 0u) << "no session yet";
    EXPECT_EQ(count(kCommitDraft), 0u);
    model.sendDraft();
    // This is the test's first OpenSession, hence index 0. The drafts made while it was held are
    // still there once it is answered.
    answerOpen(0, session("main"));
    model.sendDraft();
    settle();
    const auto sent = requests<v1::SetDraftRequest>(kSetDraft);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].operations_size(), 5);
    EXPECT_EQ(sent[0].operations(0).update_local_adjustment().local_adjustment().id(), "m-a");
    EXPECT_EQ(sent[0].operations(1).update_local_adjustment().local_adjustment().id(), "m-b");
    EXPECT_EQ(sent[0].operations(2).update_retouch_spot().spot().id(), "s-a");
    EXPECT_EQ(sent[0].operations(3).update_retouch_spot().spot().id(), "s-b");
    EXPECT_EQ(sent[0].operations(4).set_parameter().parameter(), "exposure_ev");
    EXPECT_EQ(model.work()->pendingDraftRequest, model.renderViewport().draftRequest());

    // With every draft gone the empty draft still goes, and asks for no frame.
    answerOldest(kSetDraft, drafted(1));
    // All three kinds are emptied, because anything left in one of them would still be listed as
    // an operation.
    model.liveDrafts().setDraft({});
    model.setDraftMasks({});
    model.liveDrafts().setDraftSpots({});
    // The earlier drafts set this flag. It is lowered by hand so that the check after sendDraft()
    // shows what the empty draft alone does.
    model.renderViewport().setAwaitsFrame(false);
    model.sendDraft();
    EXPECT_FALSE(model.renderViewport().awaitsFrame());
    settle();
    ASSERT_EQ(count(kSetDraft), 2u);
    // An empty SetDraft is a message in its own right: it takes the place of the five operations
    // sent before.
    EXPECT_EQ(requests<v1::SetDraftRequest>(kSetDraft)[1].operations_size(), 0);
}

}  // namespace
}  // namespace palomir::develop::testing
