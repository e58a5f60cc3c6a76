// Whole steps of the develop model over the scripted host: undo, redo,
// revert, reset all and restoring a snapshot through the edit queue, the
// document's reload after them, the history and the snapshot operations.

#include <google/protobuf/util/message_differencer.h>

#include <functional>

#include "develop_edits_fixture.hpp"

namespace palomir::develop::testing {
namespace {

// One whole step, run through three tests: answered, refused with NOT_FOUND, and without an open
// version.
struct StepCase {
    const char* name;
    // The name under which the call is held and answered. ResetAll has none of its own and goes
    // out as kApply.
    const char* method;
    std::function<void(DevelopModel&)> step;
    // Checks the request bytes sent; the expected revision is 3.
    std::function<void(const std::string&)> check;
    // True for undo and redo, where NOT_FOUND means that there is no step left to take; for the
    // others it is reported as a failure.
    bool notFoundIsAnAnswer;
    friend void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }
};

// Works on raw bytes because the cases share one test body while their request types differ. A
// parse failure is recorded and the test goes on, as ASSERT cannot be used in a function that
// returns a value.
template <typename Request>
Request parsed(const std::string& bytes) {
    Request request;
    EXPECT_TRUE(request.ParseFromString(bytes));
    return request;
}

// Fits request types with version_id, actor and expected_revision. RestoreSnapshot checks its
// fields by hand, as it names a snapshot_id instead.
template <typename Request>
void checkVersionStep(const std::string& bytes) {
    const Request request = parsed<Request>(bytes);
    EXPECT_EQ(request.version_id(), "v");
    EXPECT_EQ(request.actor(), v1::ACTOR_USER);
    EXPECT_EQ(request.expected_revision(), 3u);
}

v1::Snapshot snapshotNamed(const std::string& id) {
    v1::Snapshot snapshot;
    snapshot.set_snapshot_id(id);
    snapshot.set_version_id("v");
    return snapshot;
}

std::vector<StepCase> stepCases() {
    return {
        {"Undo", kUndo, [](DevelopModel& m) { m.undo(); }, checkVersionStep<v1::UndoRequest>, true},
        {"Redo", kRedo, [](DevelopModel& m) { m.redo(); }, checkVersionStep<v1::RedoRequest>, true},
        {"Revert", kRevert, [](DevelopModel& m) { m.revert(2); },
         [](const std::string& bytes) {
             checkVersionStep<v1::RevertToRevisionRequest>(bytes);
             EXPECT_EQ(parsed<v1::RevertToRevisionRequest>(bytes).revision(), 2u);
         },
         false},
        {"ResetAll", kApply, [](DevelopModel& m) { m.resetAll(); },
         [](const std::string& bytes) {
             // All resets go in one request, one operation per adjustment of the document. SetUp
             // names white_balance first, yet crop_rotate is expected first.
             checkVersionStep<v1::ApplyOperationsRequest>(bytes);
             const auto request = parsed<v1::ApplyOperationsRequest>(bytes);
             // ASSERT leaves the check on a wrong size, so operations(1) is not read out of range.
             ASSERT_EQ(request.operations_size(), 2);
             EXPECT_EQ(request.operations(0).reset_adjustment().adjustment(), "crop_rotate");
             EXPECT_EQ(request.operations(1).reset_adjustment().adjustment(), "white_balance");
         },
         false},
        {"RestoreSnapshot", kRestore,
         [](DevelopModel& m) { m.restoreSnapshot(snapshotNamed("snap")); },
         [](const std::string& bytes) {
             const auto request = parsed<v1::RestoreSnapshotRequest>(bytes);
             EXPECT_EQ(request.snapshot_id(), "snap");
             EXPECT_EQ(request.actor(), v1::ACTOR_USER);
             EXPECT_EQ(request.expected_revision(), 3u);
         },
         false},
    };
}

class WholeStep : public DevelopEditsTest, public ::testing::WithParamInterface<StepCase> {
  protected:
    void SetUp() override {
        DevelopEditsTest::SetUp();
        // Two adjustments give resetAll something to reset, and revision 3 is what the requests
        // must name as expected. This is given before the tests call openMain(), so the session
        // opens with it.
        giveDocument(
            documentWith({{"white_balance", "temperature", 5000}, {"crop_rotate", "angle", 0}}), 3);
    }

    // The last request wins, and an empty string comes back when the method was never called.
    std::string lastRequest(const std::string& method) {
        std::string bytes;
        for (const FakeBackend::Sent& sent : fake_.sent()) {
            if (sent.method == method) bytes = sent.request;
        }
        return bytes;
    }
};

TEST_P(WholeStep, GoesThroughTheQueueAndReloadsTheDocument) {
    const StepCase& c = GetParam();
    DevelopModel& model = openMain();
    c.step(model);
    settle();
    ASSERT_EQ(heldCount(c.method), 1u);
    c.check(lastRequest(c.method));
    // The viewport awaits a frame as soon as the step is sent, before its answer.
    EXPECT_TRUE(model.renderViewport().awaitsFrame());
    // Set before the release: the reload follows the answer within the next settle and picks up
    // the document given by then.
    giveDocument(documentWith({{"white_balance", "temperature", 4000}}), 8);
    // The protobuf wire format holds field numbers, not type names, so the bytes of one response
    // type can be released for the methods of all the cases.
    ASSERT_TRUE(fake_.release(oldestHeld(c.method), false,
                              revised<v1::UndoResponse>(8).SerializeAsString()));
    settle();
    EXPECT_EQ(model.revision(), 8u);
    EXPECT_EQ(model.value("white_balance", "temperature")->number(), 4000)
        << "the reloaded document";
    EXPECT_EQ(requests<v1::GetDocumentRequest>(kGetDocument).at(0).version_id(), "v");
    EXPECT_FALSE(model.failure().has_value());
}

TEST_P(WholeStep, NotFoundIsNothingToDoOnlyForUndoAndRedo) {
    const StepCase& c = GetParam();
    DevelopModel& model = openMain();
    c.step(model);
    settle();
    failOldest(c.method, v1::ERROR_CODE_NOT_FOUND);
    EXPECT_EQ(model.failure().has_value(), !c.notFoundIsAnAnswer);
    EXPECT_EQ(model.revision(), 3u);
    // The failed step brings no new picture, so the wait for a frame that it started has to end.
    EXPECT_FALSE(model.renderViewport().awaitsFrame()) << "nothing else waits";
    EXPECT_EQ(count(kGetDocument), 1u) << "the document is reloaded still";
}

TEST_P(WholeStep, SendsNothingWithoutAnOpenVersion) {
    const StepCase& c = GetParam();
    // No version is opened here, so the step must be dropped before anything reaches the host.
    DevelopModel& model = makeModel();
    c.step(model);
    settle();
    EXPECT_EQ(count(c.method), 0u);
    EXPECT_EQ(count(kGetDocument), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, WholeStep, ::testing::ValuesIn(stepCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevelopEditsTest, ResetAllOfADocumentWithoutAdjustmentsSendsNothing) {
    giveDocument(documentWith({}), 3);
    DevelopModel& model = openMain();
    // With no adjustments the list of operations is empty, and no request is sent for it.
    EXPECT_TRUE(model.resetAllOperations().empty());
    model.resetAll();
    settle();
    EXPECT_EQ(count(kApply), 0u);
}

TEST_F(DevelopEditsTest, QueuedUndosChainTheirRevisionsAndReloadOnce) {
    DevelopModel& model = openMain();
    model.undo();
    model.undo();
    model.undo();
    settle();
    // One undo is under way at a time: the next one needs the revision from the answer before it.
    ASSERT_EQ(count(kUndo), 1u);
    // The revisions run 3, 2, 1: the first undo expects 3, its answer 2 is what the second
    // expects, and the second's answer 1 is what the third expects.
    answerOldest(kUndo, revised<v1::UndoResponse>(2));
    answerOldest(kUndo, revised<v1::UndoResponse>(1));
    EXPECT_EQ(count(kGetDocument), 0u);
    giveDocument(documentWith({}), 1);
    // The refusal of the last undo empties the queue, and the single reload runs. NOT_FOUND just
    // says that there is no more to undo, so no failure is left.
    failOldest(kUndo, v1::ERROR_CODE_NOT_FOUND);
    const auto sent = requests<v1::UndoRequest>(kUndo);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].expected_revision(), 3u);
    EXPECT_EQ(sent[1].expected_revision(), 2u);
    EXPECT_EQ(sent[2].expected_revision(), 1u);
    EXPECT_EQ(model.revision(), 1u);
    EXPECT_EQ(count(kGetDocument), 1u) << "one reload, after the last";
    EXPECT_FALSE(model.failure().has_value());
    EXPECT_FALSE(model.renderViewport().awaitsFrame());
}

TEST_F(DevelopEditsTest, TheHistoryReloadsOnlyOnceLoaded) {
    DevelopModel& model = openMain();
    model.setAdjustment("exposure", false);
    settle();
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(4));
    EXPECT_EQ(count(kGetDocument), 1u);
    EXPECT_EQ(count(kGetHistory), 0u) << "a history never loaded is not loaded by edits";

    model.versionHistory().loadHistory();
    settle();
    const auto asked = requests<v1::GetHistoryRequest>(kGetHistory);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].version_id(), "v");
    EXPECT_FALSE(asked[0].include_documents());
    v1::GetHistoryResponse history;
    history.add_entries()->set_revision(4);
    history.set_undo_revision(3);
    answerOldest(kGetHistory, history);
    ASSERT_TRUE(model.versionHistory().history().has_value());
    EXPECT_EQ(model.versionHistory().history()->undo_revision(), 3u);

    model.undo();
    settle();
    answerOldest(kUndo, revised<v1::UndoResponse>(3));
    EXPECT_EQ(count(kGetHistory), 2u) << "a loaded history follows every drained queue";
    // Changed so that the second answer can be told from the first.
    history.set_undo_revision(2);
    answerOldest(kGetHistory, history);
    EXPECT_EQ(model.versionHistory().history()->undo_revision(), 2u);

    // Answers for a version no longer open change nothing.
    model.versionHistory().loadHistory();
    // The request has to be sent before the version changes, so that its answer arrives for one no
    // longer open.
    settle();
    model.open("next");
    answerOpen(1, session("next-session", 2));
    answerOldest(kGetHistory, history);
    EXPECT_FALSE(model.versionHistory().history().has_value());
    EXPECT_FALSE(model.failure().has_value());
}

TEST_F(DevelopEditsTest, AReloadAnsweredAfterAnotherOpeningChangesNothing) {
    // Holding the reload leaves time to open another version before its answer.
    fake_.script(kGetDocument, held());
    DevelopModel& model = openMain();
    model.setAdjustment("exposure", false);
    settle();
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(4));
    ASSERT_EQ(heldCount(kGetDocument), 1u);
    model.open("next");
    answerOpen(1, session("next-session", 2, 0, 0));
    // A copy, so that a later change to the model's document cannot change it too.
    const v1::EditDocument shown = *model.document();
    answerOldest(kGetDocument, given_);
    EXPECT_EQ(model.revision(), 2u);
    // Protobuf messages have no operator==, so MessageDifferencer compares them field by field.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*model.document(), shown));
}

TEST_F(DevelopEditsTest, SnapshotsAreListedCreatedAndDeleted) {
    DevelopModel& model = makeModel();
    // These two can be run to their end at once, since they make no call that would need an
    // answer.
    EXPECT_TRUE(finish(model.versionHistory().listSnapshots()).empty());
    finish(model.versionHistory().createSnapshot("none open"));
    EXPECT_EQ(count(kListSnapshots) + count(kCreateSnapshot), 0u)
        << "nothing without an open version";
    openAnswered("v", session("main"));

    std::optional<std::vector<v1::Snapshot>> listed;
    scope_.start(awaitInto(model.versionHistory().listSnapshots(), &listed));
    settle();
    EXPECT_EQ(requests<v1::ListSnapshotsRequest>(kListSnapshots).at(0).version_id(), "v");
    v1::ListSnapshotsResponse snapshots;
    *snapshots.add_snapshots() = snapshotNamed("b");
    *snapshots.add_snapshots() = snapshotNamed("a");
    answerOldest(kListSnapshots, snapshots);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].snapshot_id(), "b") << "in the order received";

    // An empty and a padded name would show any trimming or refusing before the request is sent.
    for (const std::string name : {"", "  Before the sky  "}) {
        bool created = false;
        scope_.start(awaitDone(model.versionHistory().createSnapshot(name), &created));
        settle();
        const v1::CreateSnapshotRequest request =
            requests<v1::CreateSnapshotRequest>(kCreateSnapshot).back();
        EXPECT_EQ(request.version_id(), "v");
        EXPECT_EQ(request.name(), name) << "the name goes unchanged";
        EXPECT_EQ(request.revision(), 0u) << "0 names the current revision";
        answerOldest(kCreateSnapshot, v1::CreateSnapshotResponse());
        EXPECT_TRUE(created);
    }

    bool deleted = false;
    scope_.start(awaitDone(model.versionHistory().deleteSnapshot(snapshotNamed("a")), &deleted));
    settle();
    EXPECT_EQ(requests<v1::DeleteSnapshotRequest>(kDeleteSnapshot).at(0).snapshot_id(), "a");
    // A failed delete still completes the awaiting coroutine; the error is found in
    // model.failure().
    failOldest(kDeleteSnapshot, v1::ERROR_CODE_NOT_FOUND);
    EXPECT_TRUE(deleted);
    ASSERT_TRUE(model.failure().has_value());
    EXPECT_EQ(model.failure()->code, v1::ERROR_CODE_NOT_FOUND);

    // Cleared so that has_value() below tells of the second listing, not the first.
    listed.reset();
    scope_.start(awaitInto(model.versionHistory().listSnapshots(), &listed));
    settle();
    failOldest(kListSnapshots, v1::ERROR_CODE_INTERNAL);
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(listed->empty()) << "a failed listing gives an empty list";
}

}  // namespace
}  // namespace palomir::develop::testing
