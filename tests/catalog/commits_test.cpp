// Commits of edit operations on real catalogs.

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "edits_fixture.hpp"
#include "palomir/catalog/history_listing.hpp"
#include "palomir/catalog/history_rows.hpp"
#include "palomir/document/json.hpp"

namespace palomir::catalog {
namespace {

using testing::detail_of;
using testing::exposure;

// Adds nothing to the edits fixture; its name groups the tests below.
class Commits : public testing::EditsTest {};

// Version 999 is just as unknown here as in the next test, so invalid_argument instead of
// not_found shows that the list is checked before the version is looked up.
TEST_F(Commits, AnEmptyListFailsBeforeTheVersionIsLookedUp) {
    const Result<Commit> done = commit_operations(catalog_, VersionId(999), {}, k_user, 1);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(done.error().message(), "an argument is not valid");
    EXPECT_EQ(detail_of(done.error(), "argument"), "operations");
    EXPECT_EQ(detail_of(done.error(), "reason"), "a commit changes something");
}

TEST_F(Commits, AnUnknownVersionIsNotFound) {
    // One operation gets the call past the check for an empty list, so the lookup of the version
    // is what fails.
    const std::vector<document::Operation> operations = {exposure(1)};
    const Result<Commit> done = commit_operations(catalog_, VersionId(999), operations, k_user, 1);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_of(done.error(), "entity"), "version");
}

TEST_F(Commits, ACommitWritesTheVersionAndItsNewestHistoryRowTogether) {
    const VersionId id = photo();
    // Both operations set the same parameter in one commit: the revision goes up once, from 1 to
    // 2, the history row keeps the two in order, and the document ends with the later value, 0.75.
    const std::vector<document::Operation> operations = {exposure(1.5), exposure(0.75)};
    const JobRecordId batch = job();
    const document::Attribution attribution{.actor = document::Actor::cli,
                                            .origin = document::ChangeOrigin::paste};
    // The 1 is the revision the caller believes to be current, which is where a new photo's
    // version starts.
    const Result<Commit> done = commit_operations(catalog_, id, operations, attribution, 1, batch);
    ASSERT_TRUE(done.ok()) << describe_error(done.error());

    EXPECT_EQ(done->revision, 2u);
    EXPECT_EQ(done->categories, std::set{adjustments::BadgeCategory::basic});
    const Version now = version(id);
    EXPECT_EQ(now.revision, 2u);
    EXPECT_EQ(now.document, done->document);
    EXPECT_EQ(number("SELECT edited FROM versions WHERE id = ?", {id.value()}), 1);
    // The categories are stored as a sum of bits: basic alone gives 1, and basic with geometry
    // gives 3 in a later test.
    EXPECT_EQ(number("SELECT edit_categories FROM versions WHERE id = ?", {id.value()}), 1);
    EXPECT_EQ(number("SELECT max(revision) FROM history WHERE version_id = ?", {id.value()}), 2);
    // The join counts the row only if the version and its newest history row carry the same time.
    EXPECT_EQ(number("SELECT count(*) FROM history h JOIN versions v ON v.id = h.version_id"
                     " WHERE v.id = ? AND h.revision = 2 AND h.committed_at = v.edited_at",
                     {id.value()}),
              1);

    Result<std::vector<HistoryEntry>> history = history_of(catalog_, id, HistoryDocuments::include);
    ASSERT_TRUE(history.ok()) << describe_error(history.error());
    ASSERT_EQ(history->size(), 2u);
    // Entries run from oldest to newest, so the front is the photo's first state and the back is
    // this commit.
    const HistoryEntry& entry = history->back();
    EXPECT_EQ(entry.kind, document::HistoryKind::change);
    EXPECT_EQ(entry.attribution, attribution);
    EXPECT_EQ(entry.operations, operations);
    EXPECT_EQ(entry.document, done->document);
    EXPECT_EQ(entry.action_key, document::history_label_key(operations));
    EXPECT_EQ(entry.from_version_id, VersionId());
    EXPECT_EQ(entry.from_revision, std::nullopt);
    // The batch is the new row's only.
    EXPECT_EQ(entry.batch_job_id, batch);
    EXPECT_EQ(history->front().batch_job_id, std::nullopt);
    // Checks the form of the time, not its value: 20 characters with a Z at the end.
    EXPECT_EQ(entry.committed_at.size(), std::string_view("2026-03-14T09:26:53Z").size());
    EXPECT_EQ(entry.committed_at.back(), 'Z');

    Result<document::EditDocument> written = document::document_from_json(done->document);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(std::get<double>(written->adjustment("exposure").values.at("exposure_ev")), 0.75);
}

TEST_F(Commits, AStaleRevisionWritesNothing) {
    const VersionId id = photo();
    commit(id, {exposure(1)});
    const std::string before = version(id).document;
    const std::vector<document::Operation> operations = {exposure(2)};
    // The commit above moved the version to revision 2, so a caller that expects 1 is out of date.
    const Result<Commit> done = commit_operations(catalog_, id, operations, k_user, 1);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code(), ErrorCode::revision_conflict);
    EXPECT_EQ(done.error().message(), "the version was changed by someone else");
    EXPECT_EQ(detail_of(done.error(), "expected"), "1");
    EXPECT_EQ(detail_of(done.error(), "current"), "2");
    EXPECT_EQ(version(id).revision, 2u);
    EXPECT_EQ(version(id).document, before);
    EXPECT_EQ(history_rows(id), 2);
}

TEST_F(Commits, AFailingLaterOperationLeavesNoTraceOfTheEarlierOnes) {
    const VersionId id = photo();
    const Version before = version(id);
    // The first operation is valid and the second names an unknown parameter, so any trace of
    // exposure(1) afterwards would mean that a commit can be written in part.
    const std::vector<document::Operation> operations = {
        exposure(1), document::SetParameter{"exposure", "no_such_parameter", 1.0}};
    const Result<Commit> done = commit_operations(catalog_, id, operations, k_user, 1);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(version(id), before);
    EXPECT_EQ(history_rows(id), 1);
    EXPECT_EQ(number("SELECT edited FROM versions WHERE id = ?", {id.value()}), 0);
}

TEST_F(Commits, AChangeTakenBackToTheFirstStateClearsTheEditSummary) {
    const VersionId id = photo();
    Result<document::EditDocument> first = document::document_from_json(version(id).document);
    ASSERT_TRUE(first.ok());
    const double original =
        std::get<double>(first->adjustment("exposure").values.at("exposure_ev"));

    // Touches two categories in one commit: 1 for basic and 2 for geometry make the 3 read below.
    commit(id, {exposure(original + 1), document::SetParameter{"crop_rotate", "crop_left", 10.0}});
    EXPECT_EQ(number("SELECT edit_categories FROM versions WHERE id = ?", {id.value()}), 3);
    // The summary follows from comparing with the first state, not from what was touched: exposure
    // is set again, but to its first value, so basic drops out while the crop keeps geometry in.
    const Commit back = commit(id, {exposure(original)});
    EXPECT_EQ(back.categories, std::set{adjustments::BadgeCategory::geometry});
    const Commit reset = commit(id, {document::ResetAdjustment{"crop_rotate"}});
    EXPECT_TRUE(reset.categories.empty());
    EXPECT_EQ(number("SELECT edited FROM versions WHERE id = ?", {id.value()}), 0);
    EXPECT_EQ(number("SELECT edit_categories FROM versions WHERE id = ?", {id.value()}), 0);
    // Going back still moves forward in revisions: the first state is 1 and the three commits make
    // 2, 3 and 4.
    EXPECT_EQ(version(id).revision, 4u);
}

// Without a history_steps row a version keeps 500 steps, and trimming waits
// until 16 revisions are removable: the commit of revision 517 removes 2 to
// 17 in one go.
TEST_F(Commits, TheDefaultStepsTrimSixteenRevisionsAtOnce) {
    const VersionId id = photo();
    // At revision 516 the newest 500 are 17 to 516, which leaves 2 to 16 removable. Those are 15,
    // one short of a trim, so no row has gone yet.
    commits(id, 515);
    ASSERT_EQ(version(id).revision, 516u);
    EXPECT_EQ(history_rows(id), 516);
    // Revision 18 will be the oldest row left after revision 1. Its text is read before the trim,
    // to show later that it does not depend on the removed rows.
    const std::string kept = document_text(id, 18);

    commits(id, 1);
    ASSERT_EQ(version(id).revision, 517u);
    // 516 rows and the new one, less the 16 removed, make 501: revision 1 and revisions 18 to 517.
    EXPECT_EQ(history_rows(id), 501);
    const std::vector<std::uint32_t> revisions = revisions_of(id);
    EXPECT_EQ(revisions[0], 1u);
    EXPECT_EQ(revisions[1], 18u);
    EXPECT_EQ(revisions.back(), 517u);
    EXPECT_EQ(document_text(id, 18), kept);

    // The trimmed history still replays, and the next commit packs against it.
    Result<document::UndoState> state = undo_state(catalog_, id);
    ASSERT_TRUE(state.ok()) << describe_error(state.error());
    EXPECT_EQ(state->undo_revision, 516u);
    commits(id, 1);
    // Revision 18 alone is removable now, so this commit adds its row without a trim.
    EXPECT_EQ(history_rows(id), 502);
    EXPECT_EQ(document_text(id, 518), version(id).document);
}

TEST_F(Commits, OfTwoCommitsAtTheSameRevisionOneConflicts) {
    const VersionId id = photo();
    std::vector<Catalog> handles;
    // Gives each thread a handle of its own on the same catalog, so the conflict is settled in the
    // database and not within one handle.
    for (int i = 0; i < 2; ++i) {
        Result<Catalog> handle = catalog_.reopen();
        ASSERT_TRUE(handle.ok()) << describe_error(handle.error());
        handles.push_back(std::move(handle).value());
    }
    // Holds both threads until the second arrives, so that their commits start as close together
    // as possible.
    std::latch start(2);
    // Sized before the threads start: each fills its own element, and the vector never moves under
    // them.
    std::vector<std::optional<Result<Commit>>> results(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop goes on changing it; the rest can be
        // captured by reference because the threads are joined before it goes away.
        threads.emplace_back([&, i] {
            const std::vector<document::Operation> operations = {exposure(i + 1.0)};
            start.arrive_and_wait();
            results[i].emplace(commit_operations(handles[i], id, operations, k_user, 1));
        });
    }
    for (std::thread& thread : threads) thread.join();

    int committed = 0;
    int conflicts = 0;
    for (const auto& result : results) {
        if (result->ok()) {
            ++committed;
            EXPECT_EQ((*result)->revision, 2u);
        } else if (result->error().code() == ErrorCode::revision_conflict) {
            ++conflicts;
        }
    }
    // Either thread may win, so the outcomes are counted and not tied to an index. A failure of
    // another kind, such as a locked catalog, would count as neither and fail here.
    EXPECT_EQ(committed, 1);
    EXPECT_EQ(conflicts, 1);
    EXPECT_EQ(version(id).revision, 2u);
    EXPECT_EQ(history_rows(id), 2);
    // The history row and the version must come from the same winner: a mix would pair one
    // thread's exposure with the other's.
    EXPECT_EQ(document_text(id, 2), version(id).document);
}

}  // namespace
}  // namespace palomir::catalog
