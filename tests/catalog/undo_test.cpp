// Undo, redo, revert, reset and the undo of a batch on real catalogs.

#include <gtest/gtest.h>

#include "edits_fixture.hpp"
#include "palomir/catalog/history_listing.hpp"
#include "palomir/catalog/history_trimming.hpp"
#include "palomir/document/json.hpp"

namespace palomir::catalog {
namespace {

using document::HistoryKind;
using document::UndoState;
using testing::detail_of;
using testing::exposure;

// The helpers below that return a value report trouble with ADD_FAILURE, since gtest's ASSERT
// macros return from the function with no value and so fit void functions alone. A test then goes
// on with a default value and may fail again further down; the first failure is the one to read.
class Undo : public testing::EditsTest {
  protected:
    UndoState state_of(VersionId id) {
        Result<UndoState> state = undo_state(catalog_, id);
        if (!state.ok()) ADD_FAILURE() << describe_error(state.error());
        return state.ok() ? *state : UndoState{};
    }

    Result<Commit> undo_now(VersionId id) {
        // The expected revision is read just before the step, so calls through this helper and
        // redo_now are not refused as stale. A test of stale revisions has to call undo or redo
        // itself with a fixed number.
        return undo(catalog_, id, k_user, version(id).revision);
    }
    Result<Commit> redo_now(VersionId id) {
        return redo(catalog_, id, k_user, version(id).revision);
    }

    // Searches by revision number and not by position, because trimming leaves gaps: in a history
    // of 1, 23, 24, 25 the revision 24 is the third row. Documents are left out of the listing, so
    // tests compare texts through document_text instead.
    HistoryEntry entry(VersionId id, std::uint32_t revision) {
        Result<std::vector<HistoryEntry>> history =
            history_of(catalog_, id, HistoryDocuments::omit);
        if (history.ok()) {
            for (HistoryEntry& found : *history) {
                if (found.revision == revision) return found;
            }
        }
        ADD_FAILURE() << "no entry " << revision;
        return {};
    }
};

TEST_F(Undo, ACreatedVersionHasNothingToUndoOrRedo) {
    const VersionId id = photo();
    // The default UndoState has neither an undo nor a redo target, which is the state of a version
    // with its creation row alone.
    EXPECT_EQ(state_of(id), UndoState{});
    struct Case {
        bool forward;
        std::string_view reason;
    };
    // Both directions fail with the same code, message and entity; the reason is what tells the
    // two ends of the line apart.
    for (const Case& c : {Case{false, "the document is at the state it was created with"},
                          Case{true, "nothing was undone"}}) {
        const Result<Commit> done = c.forward ? redo_now(id) : undo_now(id);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error().code(), ErrorCode::not_found);
        EXPECT_EQ(done.error().message(), "the catalog has no such entry");
        EXPECT_EQ(detail_of(done.error(), "entity"), "revision");
        EXPECT_EQ(detail_of(done.error(), "reason"), c.reason);
    }
    // A refused step must leave no row behind, so the creation is still the one entry.
    EXPECT_EQ(history_rows(id), 1);
}

// Rows 1 create, 2 change, 3 change, 4 undo, 5 undo, 6 redo, 7 change.
TEST_F(Undo, TheUndoLineOfTheWorkedExample) {
    const VersionId id = photo();
    commit(id, {exposure(1)});
    commit(id, {exposure(2)});
    // The first member is the revision an undo would return to, the second the one a redo would.
    // At row 3 an undo leads to 2, and nothing lies ahead.
    EXPECT_EQ(state_of(id), (UndoState{2u, std::nullopt}));

    struct Step {
        bool forward;
        std::uint32_t from;
        UndoState after;
    };
    // The targets stay the revisions of the original changes, never the rows the steps write. Undo
    // from 3 lands on 2 and leaves 1 behind and 3 ahead; undo again lands on 1, with 2 ahead; redo
    // lands on 2 once more, although the newest row is by then 6.
    const Step steps[] = {
        {false, 2, UndoState{1u, 3u}},
        {false, 1, UndoState{std::nullopt, 2u}},
        {true, 2, UndoState{1u, 3u}},
    };
    // Row 3 is the second change. The history grows by one row a step, undo included, so the three
    // steps write rows 4, 5 and 6.
    std::uint32_t revision = 3;
    for (const Step& step : steps) {
        ++revision;
        SCOPED_TRACE(revision);
        const Result<Commit> done = step.forward ? redo_now(id) : undo_now(id);
        ASSERT_TRUE(done.ok()) << describe_error(done.error());
        EXPECT_EQ(done->revision, revision);
        // The commit, and then the stored version, must hold exactly the text of the source
        // revision, here revision 2 for row 4.
        EXPECT_EQ(done->document, document_text(id, step.from));
        EXPECT_EQ(version(id).document, document_text(id, step.from));
        const HistoryEntry written = entry(id, revision);
        EXPECT_EQ(written.kind, step.forward ? HistoryKind::redo : HistoryKind::undo);
        EXPECT_EQ(written.action_key, step.forward ? "history.redo" : "history.undo");
        EXPECT_EQ(written.from_version_id, id);
        EXPECT_EQ(written.from_revision, step.from);
        // An undo or redo row names its source through from_revision and lists no operations, so
        // code that replays a history must not expect to find any there.
        EXPECT_TRUE(written.operations.empty());
        EXPECT_EQ(state_of(id), step.after);
    }
    // A change cuts what could be redone.
    commit(id, {exposure(3)});
    // Row 7 was made on the state of row 2, which redo row 6 had restored, so its undo target is 2
    // and not 6. Revision 3 is no longer ahead, though its row still exists.
    EXPECT_EQ(state_of(id), (UndoState{2u, std::nullopt}));
}

TEST_F(Undo, UndoingToTheCreationClearsTheEditSummary) {
    const VersionId id = photo();
    commit(id, {exposure(1)});
    const Result<Commit> done = undo_now(id);
    ASSERT_TRUE(done.ok()) << describe_error(done.error());
    EXPECT_TRUE(done->categories.empty());
    EXPECT_EQ(done->document, document_text(id, 1));
    // The edited column follows the document and not the length of the history: three rows exist
    // here, yet the version counts as unedited again.
    EXPECT_EQ(number("SELECT edited FROM versions WHERE id = ?", {id.value()}), 0);
}

TEST_F(Undo, AStaleRevisionIsRefusedByEveryStep) {
    const VersionId id = photo();
    commit(id, {exposure(1)});
    commit(id, {exposure(2)});
    ASSERT_TRUE(undo_now(id).ok());
    // Creation, two changes and one undo make 4 the current revision, so 3 is one behind. Undo
    // could go to 1, redo to 3, and revision 1 is there to revert to; the stale number is
    // therefore the one ground for refusal. The calls have all run before the first check.
    const std::vector<Result<Commit>> results = {
        undo(catalog_, id, k_user, 3),
        redo(catalog_, id, k_user, 3),
        revert_to_revision(catalog_, id, 1, k_user, 3),
    };
    for (const Result<Commit>& done : results) {
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error().code(), ErrorCode::revision_conflict);
        EXPECT_EQ(detail_of(done.error(), "current"), "4");
    }
    EXPECT_EQ(history_rows(id), 4);
}

TEST_F(Undo, RevertCommitsAnyRevisionTheHistoryHolds) {
    const VersionId id = photo();
    commits(id, 3);
    const JobRecordId batch = job();
    // Reverting to the current revision is not skipped: it writes row 5 with the same text as row
    // 4. This differs from reset_settings, which returns no commit when nothing would change.
    const Result<Commit> current = revert_to_revision(catalog_, id, 4, k_user, 4, batch);
    ASSERT_TRUE(current.ok()) << describe_error(current.error());
    EXPECT_EQ(current->revision, 5u);
    EXPECT_EQ(current->document, document_text(id, 4));
    const HistoryEntry written = entry(id, 5);
    EXPECT_EQ(written.kind, HistoryKind::revert);
    EXPECT_EQ(written.action_key, "history.revert");
    EXPECT_EQ(written.from_revision, 4u);
    EXPECT_EQ(written.batch_job_id, batch);

    const Result<Commit> first = revert_to_revision(catalog_, id, 1, k_user, 5);
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    EXPECT_EQ(first->document, document_text(id, 1));
    EXPECT_TRUE(first->categories.empty());

    // 6 is the current revision, so the stale check passes and the error is about the absent
    // revision 40. The four first rows and two reverts remain.
    const Result<Commit> missing = revert_to_revision(catalog_, id, 40, k_user, 6);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
    EXPECT_EQ(history_rows(id), 6);
}

TEST_F(Undo, RevertingToATrimmedRevisionWritesNothing) {
    const VersionId id = photo();
    commits(id, 10);
    {
        // The test opens and commits the transaction around trim_history itself. The block ends
        // the transaction object before the next catalog call.
        Result<detail::Transaction> transaction = connection().begin();
        ASSERT_TRUE(transaction.ok());
        ASSERT_TRUE(detail::trim_history(connection(), id, 11, 2, 0).ok());
        ASSERT_TRUE(transaction->commit().ok());
    }
    ASSERT_EQ(revisions_of(id), (std::vector<std::uint32_t>{1, 10, 11}));
    // Revision 5 once existed but its row is gone, and the answer is the same not_found as for a
    // number never used. The expected revision 11 is current, so a conflict cannot be the cause.
    const Result<Commit> done = revert_to_revision(catalog_, id, 5, k_user, 11);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code(), ErrorCode::not_found);
    EXPECT_EQ(version(id).revision, 11u);
    EXPECT_EQ(history_rows(id), 3);
}

// Rows removed by trimming: the line starts at the first row after the gap,
// and an undo row past that start makes its own revision the start.
TEST_F(Undo, ATrimmedHistoryStillReplays) {
    const VersionId id = photo();
    commits(id, 19);
    // Nineteen changes end at revision 20. The five undos write rows 21 to 25 and return to 19,
    // 18, 17, 16 and 15, which are sources the trim below removes.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(undo_now(id).ok());
    ASSERT_EQ(version(id).revision, 25u);
    {
        Result<detail::Transaction> transaction = connection().begin();
        ASSERT_TRUE(transaction.ok());
        ASSERT_TRUE(detail::trim_history(connection(), id, 25, 3, 0).ok());
        ASSERT_TRUE(transaction->commit().ok());
    }
    ASSERT_EQ(revisions_of(id), (std::vector<std::uint32_t>{1, 23, 24, 25}));
    // 23 starts the line; the undo rows 24 and 25 each put themselves first.
    EXPECT_EQ(state_of(id), (UndoState{std::nullopt, 24u}));
    const Result<Commit> done = redo_now(id);
    ASSERT_TRUE(done.ok()) << describe_error(done.error());
    EXPECT_EQ(done->document, document_text(id, 24));
    // The redo moved one place along the same line to 24, leaving 25 behind and 23 ahead. Its own
    // new row, 26, is not a target.
    EXPECT_EQ(state_of(id), (UndoState{25u, 23u}));
}

TEST_F(Undo, ResetWithoutASelectionReturnsToTheCreation) {
    const VersionId id = photo();
    // Success without a commit means there was nothing to reset; callers have to test the optional
    // as well as the result.
    Result<std::optional<Commit>> nothing = reset_settings(catalog_, id, std::nullopt, k_user);
    ASSERT_TRUE(nothing.ok()) << describe_error(nothing.error());
    EXPECT_FALSE(nothing->has_value());
    EXPECT_EQ(history_rows(id), 1);

    commit(id, {exposure(1), document::SetParameter{"crop_rotate", "crop_left", 10.0}});
    const JobRecordId batch = job();
    // The whole document goes back, crop included, by a revert to revision 1. No expected revision
    // is passed, unlike undo, redo and revert_to_revision.
    Result<std::optional<Commit>> reset = reset_settings(catalog_, id, std::nullopt, k_user, batch);
    ASSERT_TRUE(reset.ok()) << describe_error(reset.error());
    ASSERT_TRUE(reset->has_value());
    EXPECT_EQ((*reset)->document, document_text(id, 1));
    EXPECT_TRUE((*reset)->categories.empty());
    const HistoryEntry written = entry(id, 3);
    EXPECT_EQ(written.kind, HistoryKind::revert);
    EXPECT_EQ(written.from_revision, 1u);
    EXPECT_EQ(written.batch_job_id, batch);
}

TEST_F(Undo, ResetOfASelectionCountsOnlyTheSelectedAdjustments) {
    const VersionId id = photo();
    commit(id, {exposure(1), document::SetParameter{"crop_rotate", "crop_left", 10.0}});

    // Exposure and crop differ from the creation, but vignette does not, so this selection has
    // nothing to reset and no row is written.
    const std::optional<std::vector<std::string>> untouched = std::vector<std::string>{"vignette"};
    Result<std::optional<Commit>> nothing = reset_settings(catalog_, id, untouched, k_user);
    ASSERT_TRUE(nothing.ok()) << describe_error(nothing.error());
    EXPECT_FALSE(nothing->has_value());

    const std::optional<std::vector<std::string>> selection = std::vector<std::string>{"exposure"};
    Result<std::optional<Commit>> reset = reset_settings(catalog_, id, selection, k_user);
    ASSERT_TRUE(reset.ok()) << describe_error(reset.error());
    ASSERT_TRUE(reset->has_value());
    // The crop was not selected and stays, which leaves geometry as the one category. That mixed
    // state matches no earlier revision, so the row is a change holding one ApplySettings
    // operation and not a revert.
    EXPECT_EQ((*reset)->categories, std::set{adjustments::BadgeCategory::geometry});
    const HistoryEntry written = entry(id, 3);
    EXPECT_EQ(written.kind, HistoryKind::change);
    ASSERT_EQ(written.operations.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<document::ApplySettings>(written.operations[0]));

    // An unknown name is an error and not an empty match, so a misspelt selection does not pass as
    // "nothing to reset".
    const std::optional<std::vector<std::string>> unknown = std::vector<std::string>{"no_such"};
    Result<std::optional<Commit>> refused = reset_settings(catalog_, id, unknown, k_user);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::not_found);
    EXPECT_EQ(history_rows(id), 3);
}

// A present but empty selection is every presettable adjustment, not the
// whole document: the crop is not presettable.
TEST_F(Undo, AnEmptySelectionIsNotTheWholeDocument) {
    const VersionId id = photo();
    commit(id, {document::SetParameter{"crop_rotate", "crop_left", 10.0}});
    Result<std::optional<Commit>> empty =
        reset_settings(catalog_, id, std::vector<std::string>{}, k_user);
    ASSERT_TRUE(empty.ok()) << describe_error(empty.error());
    EXPECT_FALSE(empty->has_value());
    // The same document that gave no commit for the empty list gives one for nullopt, so the two
    // must not be folded into each other.
    Result<std::optional<Commit>> whole = reset_settings(catalog_, id, std::nullopt, k_user);
    ASSERT_TRUE(whole.ok()) << describe_error(whole.error());
    EXPECT_TRUE(whole->has_value());
    EXPECT_EQ(version(id).document, document_text(id, 1));
}

TEST_F(Undo, ABatchIsUndoneVersionByVersion) {
    const VersionId first = photo("IMG_0001.CR2");
    const VersionId second = photo("IMG_0002.CR2");
    const VersionId untouched = photo("IMG_0003.CR2");
    const JobRecordId batch = job();
    // The second photo is committed first on purpose: the list of changed versions must not follow
    // the order of the commits.
    commit(second, {exposure(1)}, batch);
    commit(first, {exposure(1)}, batch);
    Result<std::vector<VersionId>> changed = versions_of_batch(catalog_, batch);
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(*changed, (std::vector<VersionId>{first, second}));

    commit(second, {exposure(2)});
    // The expected revision is taken from the batch's own row, 2, and not from the caller.
    // Revision 3 came later, and undoing the batch would drop that edit, so the call is refused
    // and nothing is written.
    const Result<Commit> overtaken = undo_batch(catalog_, second, batch, document::Actor::mcp);
    ASSERT_FALSE(overtaken.ok());
    EXPECT_EQ(overtaken.error().code(), ErrorCode::revision_conflict);
    EXPECT_EQ(overtaken.error().message(), "the version was changed after the batch");
    EXPECT_EQ(detail_of(overtaken.error(), "expected"), "2");
    EXPECT_EQ(detail_of(overtaken.error(), "current"), "3");
    EXPECT_EQ(history_rows(second), 3);

    const Result<Commit> never = undo_batch(catalog_, untouched, batch, document::Actor::mcp);
    ASSERT_FALSE(never.ok());
    EXPECT_EQ(never.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_of(never.error(), "entity"), "revision");
    EXPECT_EQ(detail_of(never.error(), "batch"), std::to_string(batch.value()));

    // Here the batch's row 2 is still the current one, so the undo returns to revision 1 and
    // writes row 3.
    const Result<Commit> undone = undo_batch(catalog_, first, batch, document::Actor::mcp);
    ASSERT_TRUE(undone.ok()) << describe_error(undone.error());
    EXPECT_EQ(undone->document, document_text(first, 1));
    const HistoryEntry written = entry(first, 3);
    EXPECT_EQ(written.kind, HistoryKind::undo);
    EXPECT_EQ(written.attribution,
              (document::Attribution{.actor = document::Actor::mcp,
                                     .origin = document::ChangeOrigin::batch}));
    // The origin says batch, but the row carries no job id, so it is not recorded as a change made
    // by the job it undoes.
    EXPECT_EQ(written.batch_job_id, std::nullopt);
}

TEST_F(Undo, TheUndoStateOfAnUnknownVersionOrKindFails) {
    const Result<UndoState> unknown = undo_state(catalog_, VersionId(999));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_of(unknown.error(), "entity"), "version");

    const VersionId id = photo();
    commit(id, {exposure(1)});
    // The kind is overwritten directly in the stored row. Working out the undo state means reading
    // the kinds, so one unknown kind fails the state as well as the undo, and the history stays at
    // two rows.
    ASSERT_TRUE(connection()
                    .run("UPDATE history SET kind = 'rewind' WHERE version_id = ? AND revision = 2",
                         {id.value()})
                    .ok());
    const Result<UndoState> state = undo_state(catalog_, id);
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error().message(), "the catalog records a value it does not know");
    EXPECT_EQ(detail_of(state.error(), "column"), "history.kind");
    EXPECT_EQ(detail_of(state.error(), "value"), "rewind");
    const Result<Commit> done = undo_now(id);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(history_rows(id), 2);
}

}  // namespace
}  // namespace palomir::catalog
