// The edit service's documents and commits on a real catalog: the check
// order of ApplyOperations, expected revisions, what a commit reports to the
// clients and the render sessions, GetDocument and the settings of a version.

#include "palomir/service/edit_service.hpp"

#include <gtest/gtest.h>

#include <future>

#include "error_details.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/jobs/job_runner.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/preset_service.pb.h"
#include "version_fixture.hpp"

namespace palomir::service::detail {
namespace {

using testing::detail_text;

// Builds the one-parameter change the tests below use as their edit. Each mutable_set_parameter()
// call returns the same submessage, so the three lines fill a single operation.
v1::Operation exposure(double stops) {
    v1::Operation operation;
    operation.mutable_set_parameter()->set_adjustment("exposure");
    operation.mutable_set_parameter()->set_parameter("exposure_ev");
    operation.mutable_set_parameter()->mutable_value()->set_number(stops);
    return operation;
}

// Runs the edit service over a real catalog, with a serial queue in the part of the host's. Tests
// call the services through on_host(), and the commits they make end up in published_ and in the
// sessions registered in sessions_.
class EditServiceTest : public testing::VersionTest {
  protected:
    void SetUp() override {
        VersionTest::SetUp();
        // The package takes one opener: the service's catalog from now on.
        catalog_.reset();
        // The catalog is opened on the queue like every later call, and only the bool comes back,
        // so that ASSERT_TRUE stands in SetUp() itself and can stop it.
        ASSERT_TRUE(on_host([&] {
            v1::OpenCatalogRequest request;
            request.set_path((top_ / "Catalog.palomir").string());
            return catalogs_.open_catalog(request).ok();
        }));
    }
    // The order matters: on_host() needs a running queue, so the catalog is released first. The
    // job runner stops next and the queue last, because the catalog service posts its tasks to it.
    void TearDown() override {
        on_host([&] {
            catalogs_.release_catalog();
            return 0;
        });
        runner_.stop();
        queue_.stop();
    }

    // Runs the task on the queue, blocks until it is done and returns its result; an exception
    // from the task is thrown again here by get(). It must not be called from a task already on
    // the queue, which would then wait for itself.
    template <typename Task>
    auto on_host(Task task) -> decltype(task()) {
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto future = packaged.get_future();
        queue_.post([&packaged] { packaged(); });
        return future.get();
    }

    // A version added through the service's own catalog.
    catalog::AddedPhoto photo(const std::string& name) {
        // The whole exchange of handles is one task, so no service call runs while the second
        // handle is open.
        return on_host([&] {
            // The fixture adds photos through its handle: a second one on the
            // service's catalog, for this photo.
            catalog_.emplace(catalogs_.current_catalog()->reopen().value());
            catalog::AddedPhoto added = add_photo(name);
            // Gives the second handle up again, which leaves the service's catalog as the only one
            // the test works with.
            catalog_.reset();
            return added;
        });
    }

    // Sends the arguments on as they are, including an empty list, an unspecified actor or a
    // revision of 0, so that tests can provoke each refusal.
    Result<v1::ApplyOperationsResponse> apply(const std::string& version,
                                              const std::vector<v1::Operation>& operations,
                                              v1::Actor actor, std::uint32_t expected) {
        v1::ApplyOperationsRequest request;
        request.set_version_id(version);
        for (const v1::Operation& operation : operations) *request.add_operations() = operation;
        request.set_actor(actor);
        request.set_expected_revision(expected);
        // The request is captured by reference, which works because on_host() returns only after
        // the call has finished.
        return on_host([&] { return edits_.apply_operations(request); });
    }

    // Members are destroyed in reverse order, so the queue, being first, outlives the services
    // below that post to it.
    SerialQueue queue_{"test.host"};
    jobs::JobRunner runner_{[](const jobs::JobStatus&, std::span<const jobs::ItemResult>) {},
                            jobs::JobRunnerOptions{.update_interval = 5}};
    EngineHolder holder_{"", "", nullptr, 0};
    SessionRegistry sessions_;
    // Events in the order of their commits. They are added on the queue, and the tests read them
    // after on_host() has returned.
    std::vector<v1::DocumentCommitted> published_;
    // The last callback passes commits made through the catalog service on to commits_, which is
    // declared further down. It reaches it through this, so it must not run before the fixture is
    // fully built.
    CatalogService catalogs_{
        "",
        0,
        "",
        holder_,
        sessions_,
        runner_,
        [this](std::function<void()> task) { queue_.post(std::move(task)); },
        [](const v1::ThumbnailReady&) {},
        [](const v1::FileStatusChanged&) {},
        [](const v1::VersionsChanged&) {},
        [this](catalog::VersionId version, const catalog::Commit& commit,
               document::HistoryKind kind, const document::Attribution& attribution) {
            commits_.committed(version, commit, kind, attribution);
        }};
    // Looks the catalog up at each use instead of keeping it, because none is open yet when the
    // fixture is built.
    VersionCommits commits_{
        sessions_, [this] { return catalogs_.current_catalog(); },
        [this](const v1::DocumentCommitted& event) { published_.push_back(event); }};
    // Comes last because it takes both objects above by name and needs them built.
    EditService edits_{catalogs_, commits_};
};

// Only digits are taken, with a value from 1 to the largest 64-bit integer. Leading zeros do no
// harm: "0012" is 12. A sign or a blank is refused.
TEST(ParseIdentifier, ReadsPositiveDecimalTextsOnly) {
    EXPECT_EQ(parse_identifier("version_id", "0012").value(), 12);
    EXPECT_EQ(parse_identifier("version_id", "9223372036854775807").value(),
              std::numeric_limits<std::int64_t>::max());
    // The last text has 20 digits and is beyond the 64-bit range; it must be refused and not wrap
    // around to some other id.
    for (const std::string bad : {"", "0", "-3", "+12", "12a", " 12", "99999999999999999999"}) {
        const Result<std::int64_t> refused = parse_identifier("snapshot_id", bad);
        ASSERT_FALSE(refused.ok()) << bad;
        // The error names the argument the caller passed in, here snapshot_id, so that one parser
        // can serve several kinds of id.
        EXPECT_EQ(detail_text(refused.error(), "argument"), "snapshot_id");
        EXPECT_EQ(detail_text(refused.error(), "reason"), "it is no identifier");
    }
}

// The first two requests lack an actor as well, yet their errors speak of the operations: these
// are checked before the actor.
TEST_F(EditServiceTest, ChecksRunInTheirOrder) {
    const catalog::AddedPhoto added = photo("a.dng");
    const std::string id = added.version.text();
    const Result<v1::ApplyOperationsResponse> empty = apply(id, {}, v1::ACTOR_UNSPECIFIED, 1);
    EXPECT_EQ(detail_text(empty.error(), "argument"), "operations");
    EXPECT_EQ(detail_text(empty.error(), "reason"), "empty");
    // A default Operation has none of its kinds set, so the list is not empty but its one entry
    // has no content.
    const Result<v1::ApplyOperationsResponse> malformed =
        apply(id, {v1::Operation()}, v1::ACTOR_UNSPECIFIED, 1);
    EXPECT_EQ(malformed.error().message(), "the operation says nothing");
    const Result<v1::ApplyOperationsResponse> no_actor =
        apply(id, {exposure(1.0)}, v1::ACTOR_UNSPECIFIED, 1);
    EXPECT_EQ(no_actor.error().message(), "the change has no actor");
    EXPECT_EQ(detail_text(apply("+1", {exposure(1.0)}, v1::ACTOR_USER, 1).error(), "argument"),
              "version_id");
    // None of the four refused calls may reach the clients as a commit.
    EXPECT_TRUE(published_.empty());
}

// A commit goes through only if the expected revision is the current one. The version starts at
// revision 1, and each accepted change adds one, even a change that restores the old value.
TEST_F(EditServiceTest, ExpectedRevisionsGuardEveryCommit) {
    const catalog::AddedPhoto added = photo("b.dng");
    const std::string id = added.version.text();
    // Zero gets no special meaning such as "any revision": it is compared like other numbers and
    // conflicts with the current 1.
    const Result<v1::ApplyOperationsResponse> zero = apply(id, {exposure(1.0)}, v1::ACTOR_MCP, 0);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().code(), ErrorCode::revision_conflict);
    EXPECT_EQ(detail_text(zero.error(), "expected"), "0");
    EXPECT_EQ(detail_text(zero.error(), "current"), "1");

    // A session shows the version while it is edited.
    const std::filesystem::path path = pictures_ / "b.dng";
    const document::EditDocument first = engine().initial_document(path).value();
    // The session starts with the same document and revision 1 as the catalog, so the commit below
    // is the next step for both.
    Result<std::shared_ptr<engine::RenderSession>> session =
        engine().open(path, engine::SessionDocument{first, 1, first, {}},
                      [](const Result<engine::RenderFrame>&) {});
    ASSERT_TRUE(session.ok());
    // Registering the session under its version is what lets the commit find it; the call to
    // apply() does not mention it.
    on_host([&] { return sessions_.add({added.version, session.value(), 0, nullptr}); });

    EXPECT_EQ(apply(id, {exposure(1.0)}, v1::ACTOR_MCP, 1).value().revision(), 2U);
    // This plays a second client that still believes in revision 1. The error gives both numbers,
    // 1 and 2, so the client can see how far it is behind.
    const Result<v1::ApplyOperationsResponse> late = apply(id, {exposure(0.5)}, v1::ACTOR_MCP, 1);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(detail_text(late.error(), "expected"), "1");
    EXPECT_EQ(detail_text(late.error(), "current"), "2");
    // One event for three calls: the two conflicts published nothing.
    ASSERT_EQ(published_.size(), 1U);
    EXPECT_EQ(published_[0].kind(), v1::HISTORY_KIND_CHANGE);
    EXPECT_EQ(published_[0].origin(), v1::CHANGE_ORIGIN_DIRECT);
    EXPECT_EQ(published_[0].actor(), v1::ACTOR_MCP);
    EXPECT_EQ(published_[0].edit_state(), v1::EDIT_STATE_EDITED);
    // The open session has taken over the commit, both its revision number and the changed value.
    EXPECT_EQ(session.value()->revision(), 2U);
    EXPECT_EQ(session.value()->document().adjustment("exposure").values.number("exposure_ev"), 1.0);

    // Back to the first state: not edited, no categories.
    const double original = first.adjustment("exposure").values.number("exposure_ev");
    // The edit state depends on the content and not on the number of revisions: at revision 3 the
    // exposure is back at its first value, so the version counts as not edited.
    EXPECT_EQ(apply(id, {exposure(original)}, v1::ACTOR_USER, 2).value().revision(), 3U);
    EXPECT_EQ(published_.back().edit_state(), v1::EDIT_STATE_NOT_EDITED);
    EXPECT_EQ(published_.back().categories_size(), 0);

    v1::GetDocumentRequest get;
    get.set_version_id(id);
    const v1::GetDocumentResponse document =
        on_host([&] { return edits_.get_document(get); }).value();
    EXPECT_EQ(document.revision(), 3U);
    EXPECT_TRUE(document.has_document());
    // The session leaves the registry on the queue, as it came in.
    on_host([&] {
        sessions_.clear();
        return 0;
    });
}

// The last argument of settings_of_version() decides whether settings that were never changed are
// left out. The selection narrows the result by name, and an empty one takes every presettable
// adjustment.
TEST_F(EditServiceTest, SettingsOfAVersionCanKeepOnlyWhatChanged) {
    const catalog::AddedPhoto added = photo("c.dng");
    const std::string id = added.version.text();
    v1::SettingsSelection none;
    const document::Settings everything =
        on_host([&] { return edits_.settings_of_version(id, none, false); }).value();
    EXPECT_EQ(everything.adjustments.size(), document::presettable_adjustment_ids().size());
    // Taking everything does not bring in local adjustments or retouch spots; both stay without a
    // value.
    EXPECT_FALSE(everything.local_adjustments.has_value());
    EXPECT_FALSE(everything.retouch_spots.has_value());

    v1::SettingsSelection locals;
    // Local adjustments are selected by a name in the same list as the ordinary adjustments.
    locals.add_adjustments("local_adjustments");
    // For an unedited version nothing is left in either case, even when local adjustments are
    // asked for by name.
    for (const v1::SettingsSelection& selection : {none, locals}) {
        const document::Settings unchanged =
            on_host([&] { return edits_.settings_of_version(id, selection, true); }).value();
        EXPECT_TRUE(unchanged.adjustments.empty());
        EXPECT_FALSE(unchanged.local_adjustments.has_value());
    }
    ASSERT_TRUE(apply(id, {exposure(1.5)}, v1::ACTOR_USER, 1).ok());
    const document::Settings changed =
        on_host([&] { return edits_.settings_of_version(id, none, true); }).value();
    ASSERT_EQ(changed.adjustments.size(), 1U);
    // Only the adjustment the change touched is kept; the others still have their first values.
    EXPECT_EQ(changed.adjustments.begin()->first, "exposure");

    // A name that no adjustment has is an error, so a misspelt selection does not quietly return
    // less.
    v1::SettingsSelection unknown;
    unknown.add_adjustments("nowhere");
    EXPECT_EQ(
        on_host([&] { return edits_.settings_of_version(id, unknown, false); }).error().code(),
        ErrorCode::not_found);
}

// Undo, redo and revert never remove a revision; each appends one. Here 1 is the creation, 2 and 3
// are changes, 4 is an undo, 5 a redo, 6 a revert, 7 an undo and 8 a new change.
TEST_F(EditServiceTest, UndoRedoAndRevertAppendRevisionsTheHistoryShows) {
    const catalog::AddedPhoto added = photo("d.dng");
    const std::string id = added.version.text();
    const auto undo = [&](std::uint32_t expected) {
        v1::UndoRequest request;
        request.set_version_id(id);
        // Undo and redo act as the CLI while the changes are the user's, so the history entry
        // shows whose step it was.
        request.set_actor(v1::ACTOR_CLI);
        request.set_expected_revision(expected);
        return on_host([&] { return edits_.undo(request); });
    };
    const auto redo = [&](std::uint32_t expected) {
        v1::RedoRequest request;
        request.set_version_id(id);
        request.set_actor(v1::ACTOR_CLI);
        request.set_expected_revision(expected);
        return on_host([&] { return edits_.redo(request); });
    };
    const auto history = [&](bool documents) {
        v1::GetHistoryRequest request;
        request.set_version_id(id);
        request.set_include_documents(documents);
        return on_host([&] { return edits_.get_history(request); }).value();
    };

    // Revision 1 has nothing before it and nothing undone after it, and each case has a reason of
    // its own.
    EXPECT_EQ(detail_text(undo(1).error(), "reason"),
              "the document is at the state it was created with");
    EXPECT_EQ(detail_text(redo(1).error(), "reason"), "nothing was undone");
    const v1::GetHistoryResponse fresh = history(false);
    ASSERT_EQ(fresh.entries_size(), 1);
    EXPECT_EQ(fresh.entries(0).kind(), v1::HISTORY_KIND_CREATE);
    // Revisions start at 1, so 0 can say that there is nothing to undo or redo.
    EXPECT_EQ(fresh.undo_revision(), 0U);
    EXPECT_EQ(fresh.redo_revision(), 0U);
    EXPECT_EQ(fresh.history_steps(), 500U);

    ASSERT_TRUE(apply(id, {exposure(1.0)}, v1::ACTOR_USER, 1).ok());
    ASSERT_TRUE(apply(id, {exposure(2.0)}, v1::ACTOR_USER, 2).ok());
    // One behind: a conflict, whatever the undo state.
    EXPECT_EQ(undo(2).error().code(), ErrorCode::revision_conflict);
    // The undo takes the document back to the state of revision 2 but stores it as revision 4.
    EXPECT_EQ(undo(3).value().revision(), 4U);
    const v1::GetHistoryResponse undone = history(true);
    // From here a further undo would lead to revision 1, and a redo back to revision 3.
    EXPECT_EQ(undone.undo_revision(), 1U);
    EXPECT_EQ(undone.redo_revision(), 3U);
    ASSERT_EQ(undone.entries_size(), 4);
    const v1::HistoryEntry& step = undone.entries(3);
    EXPECT_EQ(step.kind(), v1::HISTORY_KIND_UNDO);
    EXPECT_EQ(step.action_key(), "history.undo");
    EXPECT_EQ(step.from_version_id(), id);
    // The step names the revision its document was taken from, here 2, while an ordinary change
    // leaves this reference empty and lists its operations.
    EXPECT_EQ(step.from_revision(), 2U);
    EXPECT_EQ(step.actor(), v1::ACTOR_CLI);
    EXPECT_TRUE(step.has_document());
    EXPECT_TRUE(step.has_time());
    EXPECT_TRUE(undone.entries(1).from_version_id().empty());
    EXPECT_EQ(undone.entries(1).operations_size(), 1);
    // The same entry without its document, which is sent only on request.
    EXPECT_FALSE(history(false).entries(3).has_document());
    EXPECT_EQ(redo(4).value().revision(), 5U);
    EXPECT_EQ(published_.back().kind(), v1::HISTORY_KIND_REDO);

    v1::RevertToRevisionRequest revert;
    revert.set_version_id(id);
    revert.set_actor(v1::ACTOR_USER);
    revert.set_expected_revision(5);
    // The expected revision is right, so the refusal is about the target: there is no revision 0.
    revert.set_revision(0);
    const Result<v1::RevertToRevisionResponse> nowhere =
        on_host([&] { return edits_.revert_to_revision(revert); });
    EXPECT_EQ(detail_text(nowhere.error(), "entity"), "revision");
    EXPECT_EQ(detail_text(nowhere.error(), "revision"), "0");
    // Reverting to the current revision is accepted too and still makes a commit, number 6.
    revert.set_revision(5);
    EXPECT_EQ(on_host([&] { return edits_.revert_to_revision(revert); }).value().revision(), 6U);
    EXPECT_EQ(published_.back().kind(), v1::HISTORY_KIND_REVERT);
    // A new change after an undo drops the redo state.
    EXPECT_EQ(undo(6).value().revision(), 7U);
    ASSERT_TRUE(apply(id, {exposure(0.5)}, v1::ACTOR_USER, 7).ok());
    EXPECT_EQ(detail_text(redo(8).error(), "reason"), "nothing was undone");
}

// A snapshot is a name for a revision. Creating, renaming or deleting one leaves the document's
// revision alone, while restoring one commits its state as a new revision.
TEST_F(EditServiceTest, SnapshotsNameRevisionsAndRestoreThem) {
    const catalog::AddedPhoto added = photo("e.dng");
    const std::string id = added.version.text();
    ASSERT_TRUE(apply(id, {exposure(1.0)}, v1::ACTOR_USER, 1).ok());
    ASSERT_TRUE(apply(id, {exposure(2.0)}, v1::ACTOR_USER, 2).ok());
    // A revision of 0 means the current one: the first snapshot below asks for 0 and is recorded
    // with 3.
    const auto create = [&](std::string name, std::uint32_t revision) {
        v1::CreateSnapshotRequest request;
        request.set_version_id(id);
        request.set_name(std::move(name));
        request.set_revision(revision);
        return on_host([&] { return edits_.create_snapshot(request); });
    };
    const v1::Snapshot current = create("look", 0).value().snapshot();
    EXPECT_EQ(current.revision(), 3U);
    EXPECT_EQ(current.version_id(), id);
    EXPECT_EQ(current.created_at().size(), 20U);  // 2025-06-01T12:34:56Z
    // The name is the same as before, so names need not be unique; snapshots are told apart by
    // their id.
    const v1::Snapshot second = create("look", 2).value().snapshot();
    EXPECT_EQ(create(" ", 1).value().snapshot().name(), " ");
    // The version has three revisions, so 4 does not exist yet and cannot be named ahead of time.
    const Result<v1::CreateSnapshotResponse> beyond = create("later", 4);
    EXPECT_EQ(detail_text(beyond.error(), "entity"), "revision");
    EXPECT_EQ(detail_text(beyond.error(), "revision"), "4");
    EXPECT_EQ(detail_text(create("", 1).error(), "reason"), "a snapshot has a name");

    v1::ListSnapshotsRequest list;
    list.set_version_id(id);
    const v1::ListSnapshotsResponse listed =
        on_host([&] { return edits_.list_snapshots(list); }).value();
    // Three were made; the two refused attempts left nothing behind. The list follows the order of
    // creation, with the snapshot of revision 3 ahead of that of revision 2.
    ASSERT_EQ(listed.snapshots_size(), 3);
    EXPECT_EQ(listed.snapshots(0).snapshot_id(), current.snapshot_id());
    EXPECT_EQ(listed.snapshots(1).snapshot_id(), second.snapshot_id());
    // An unknown version is an error and not an empty list, which would read as a version without
    // snapshots.
    list.set_version_id("999");
    EXPECT_EQ(on_host([&] { return edits_.list_snapshots(list); }).error().code(),
              ErrorCode::not_found);

    v1::RenameSnapshotRequest rename;
    rename.set_snapshot_id(second.snapshot_id());
    rename.set_name("first look");
    ASSERT_TRUE(on_host([&] { return edits_.rename_snapshot(rename); }).ok());
    v1::DeleteSnapshotRequest remove;
    remove.set_snapshot_id(current.snapshot_id());
    ASSERT_TRUE(on_host([&] { return edits_.delete_snapshot(remove); }).ok());
    // Deleting the same snapshot twice fails the second time, because the id no longer finds one.
    EXPECT_EQ(
        detail_text(on_host([&] { return edits_.delete_snapshot(remove); }).error(), "entity"),
        "snapshot");
    // This request is wrong twice, with a deleted snapshot and an empty name, and the name is
    // checked first.
    rename.set_snapshot_id(current.snapshot_id());
    rename.set_name("");
    EXPECT_EQ(
        detail_text(on_host([&] { return edits_.rename_snapshot(rename); }).error(), "reason"),
        "a snapshot has a name");

    v1::RestoreSnapshotRequest restore;
    // Again two faults at once: the snapshot does not exist and the actor is missing. The actor is
    // checked before the snapshot is looked up.
    restore.set_snapshot_id("999");
    EXPECT_EQ(on_host([&] { return edits_.restore_snapshot(restore); }).error().message(),
              "the change has no actor");
    restore.set_snapshot_id(second.snapshot_id());
    restore.set_actor(v1::ACTOR_USER);
    restore.set_expected_revision(3);
    // The expected revision is still 3, since the snapshot calls above made no commits. The
    // restore adds revision 4.
    EXPECT_EQ(on_host([&] { return edits_.restore_snapshot(restore); }).value().revision(), 4U);
    EXPECT_EQ(published_.back().kind(), v1::HISTORY_KIND_REVERT);
    v1::GetHistoryRequest history;
    history.set_version_id(id);
    const v1::GetHistoryResponse rows =
        on_host([&] { return edits_.get_history(history); }).value();
    EXPECT_EQ(rows.entries(rows.entries_size() - 1).action_key(), "history.revert");
    // The history records a restore as a revert to the snapshot's revision, here 2.
    EXPECT_EQ(rows.entries(rows.entries_size() - 1).from_revision(), 2U);
}

}  // namespace
}  // namespace palomir::service::detail
