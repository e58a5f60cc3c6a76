// Snapshots of versions on real catalogs.

#include "palomir/catalog/snapshots.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "edits_fixture.hpp"
#include "palomir/catalog/history_listing.hpp"
#include "palomir/catalog/removal.hpp"

namespace palomir::catalog {
namespace {

using testing::detail_of;

// The helpers that return values report an error with ADD_FAILURE and hand back an empty value,
// because ASSERT macros work only in functions that return void. A test therefore runs on after a
// failed helper.
class Snapshots : public testing::EditsTest {
  protected:
    // A version at revision 7.
    VersionId edited() {
        const VersionId id = photo();
        commits(id, 6);
        EXPECT_EQ(version(id).revision, 7u);
        return id;
    }

    // Without a revision the snapshot names the one the version is at now.
    Snapshot make(VersionId id, std::string_view name,
                  std::optional<std::uint32_t> revision = std::nullopt) {
        Result<Snapshot> made = create_snapshot(catalog_, id, name, revision);
        if (!made.ok()) ADD_FAILURE() << describe_error(made.error());
        return made.ok() ? *made : Snapshot{};
    }

    std::vector<Snapshot> listed(VersionId id) {
        Result<std::vector<Snapshot>> found = snapshots_of(catalog_, id);
        if (!found.ok()) ADD_FAILURE() << describe_error(found.error());
        return found.ok() ? *found : std::vector<Snapshot>{};
    }

    // Counts the rows of every version, so a stray row under another version shows as well.
    std::int64_t snapshot_rows() { return number("SELECT count(*) FROM snapshots"); }
};

// Names need not be unique or readable: "current" is used twice and a single space is accepted.
TEST_F(Snapshots, NameTheCurrentOrAGivenRevision) {
    const VersionId id = edited();
    const Snapshot current = make(id, "current");
    EXPECT_EQ(current.revision, 7u);
    EXPECT_EQ(current.version_id, id);
    EXPECT_FALSE(current.created_at.empty());
    const Snapshot third = make(id, " ", 3);
    EXPECT_EQ(third.revision, 3u);
    const Snapshot again = make(id, "current", 1);
    // The list is in the order of creation, which here is also falling revision: 7, 3, 1.
    EXPECT_EQ(listed(id), (std::vector<Snapshot>{current, third, again}));
    Result<Snapshot> read = snapshot(catalog_, third.id);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, third);
    // Listing an unknown version gives an empty list and no error.
    EXPECT_TRUE(listed(VersionId(id.value() + 100)).empty());
}

TEST_F(Snapshots, RefuseAnEmptyNameAndRevisionsOutsideTheHistory) {
    const VersionId id = edited();
    const Result<Snapshot> nameless = create_snapshot(catalog_, id, "");
    ASSERT_FALSE(nameless.ok());
    EXPECT_EQ(nameless.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(detail_of(nameless.error(), "argument"), "name");
    EXPECT_EQ(detail_of(nameless.error(), "reason"), "a snapshot has a name");

    // The history runs from 1 to 7, so 0 and 8 are the nearest revisions outside it.
    for (const std::uint32_t revision : {0u, 8u}) {
        const Result<Snapshot> refused = create_snapshot(catalog_, id, "s", revision);
        ASSERT_FALSE(refused.ok()) << revision;
        EXPECT_EQ(refused.error().code(), ErrorCode::not_found);
        EXPECT_EQ(detail_of(refused.error(), "entity"), "revision");
        EXPECT_EQ(detail_of(refused.error(), "revision"), std::to_string(revision));
    }
    // A revision trimmed from the history can no longer be named.
    ASSERT_TRUE(connection()
                    .run("DELETE FROM history WHERE version_id = ? AND revision = 4", {id.value()})
                    .ok());
    // Revision 4 lies between 1 and 7, so a check against the current revision alone would accept
    // it. The refusal has to come from the history row itself.
    EXPECT_FALSE(create_snapshot(catalog_, id, "s", 4).ok());
    // The version is checked too: the error names the version, not a revision, as what was not
    // found.
    const Result<Snapshot> unknown = create_snapshot(catalog_, VersionId(id.value() + 100), "s");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(detail_of(unknown.error(), "entity"), "version");
    // None of the refused calls may leave a row behind.
    EXPECT_EQ(snapshot_rows(), 0);
}

// Renaming to the name it already has succeeds, so a repeated request does no harm.
TEST_F(Snapshots, RenameAndDeleteOnlyKnownSnapshots) {
    const VersionId id = edited();
    const Snapshot made = make(id, "before");
    EXPECT_FALSE(rename_snapshot(catalog_, made.id, "").ok());
    ASSERT_TRUE(rename_snapshot(catalog_, made.id, "after").ok());
    ASSERT_TRUE(rename_snapshot(catalog_, made.id, "after").ok());
    EXPECT_EQ(listed(id).at(0).name, "after");

    ASSERT_TRUE(delete_snapshot(catalog_, made.id).ok());
    // A snapshot only points at a revision: deleting it leaves the version at 7 with all seven
    // history rows.
    EXPECT_EQ(version(id).revision, 7u);
    EXPECT_EQ(history_rows(id), 7);
    // The snapshot is already deleted when these three calls run. Taking the status of the read's
    // result lets it share the list with the two calls that return a plain Status.
    for (const Status& missing :
         {delete_snapshot(catalog_, made.id), rename_snapshot(catalog_, made.id, "x"),
          snapshot(catalog_, made.id).status()}) {
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
        EXPECT_EQ(detail_of(missing.error(), "entity"), "snapshot");
    }
}

// Restoring never rewinds. It commits the old document as a new revision, provided the caller
// names the revision the version is at.
TEST_F(Snapshots, RestoringCommitsTheNamedRevisionAgain) {
    const VersionId id = edited();
    const Snapshot third = make(id, "third", 3);
    // The caller believes the version is at 6 while it is at 7, so the restore is refused and
    // nothing is committed.
    const Result<Commit> stale = restore_snapshot(catalog_, third.id, k_user, 6);
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.error().code(), ErrorCode::revision_conflict);
    EXPECT_EQ(version(id).revision, 7u);

    // Revision 3's document becomes revision 8, and the history up to 7 stays as it was.
    const Result<Commit> restored = restore_snapshot(catalog_, third.id, k_user, 7);
    ASSERT_TRUE(restored.ok()) << describe_error(restored.error());
    EXPECT_EQ(restored->revision, 8u);
    EXPECT_EQ(version(id).document, document_text(id, 3));
    Result<std::vector<HistoryEntry>> history = history_of(catalog_, id, HistoryDocuments::omit);
    ASSERT_TRUE(history.ok());
    EXPECT_EQ(history->back().kind, document::HistoryKind::revert);
    // The snapshot still names revision 3, not the new revision 8.
    EXPECT_EQ(listed(id), std::vector<Snapshot>{third});
    // Revision 8 is the right one to expect, so only the unknown snapshot id can make this fail.
    EXPECT_FALSE(restore_snapshot(catalog_, third.id + 1, k_user, 8).ok());
}

TEST_F(Snapshots, GoWithTheirVersion) {
    const VersionId id = edited();
    make(id, "a");
    make(id, "b", 2);
    ASSERT_TRUE(remove_version(catalog_, id).ok());
    EXPECT_EQ(snapshot_rows(), 0);
}

}  // namespace
}  // namespace palomir::catalog
