// The listing of histories, badge categories and compaction on real catalogs.

#include "palomir/catalog/history_listing.hpp"

#include <gtest/gtest.h>

#include "edits_fixture.hpp"
#include "history_fixture.hpp"
#include "palomir/catalog/compaction.hpp"

namespace palomir::catalog {
namespace {

using adjustments::BadgeCategory;
using document::HistoryKind;
using testing::detail_of;
using testing::exposure;

class HistoryListing : public testing::EditsTest {
  protected:
    // A failure is recorded without stopping the test and comes back as an empty list, which is
    // also what a version without history gives.
    std::vector<HistoryEntry> listing(VersionId id, HistoryDocuments documents) {
        Result<std::vector<HistoryEntry>> history = history_of(catalog_, id, documents);
        if (!history.ok()) ADD_FAILURE() << describe_error(history.error());
        return history.ok() ? *history : std::vector<HistoryEntry>{};
    }

    // Writes the snapshot row directly into the table. The revision is not checked here, so
    // callers pass one that the version already has.
    void snapshot(VersionId id, std::uint32_t revision) {
        ASSERT_TRUE(connection()
                        .run("INSERT INTO snapshots (version_id, name, revision, created_at)"
                             " VALUES (?, 'before', ?, '')",
                             {id.value(), std::int64_t{revision}})
                        .ok());
    }
};

TEST_F(HistoryListing, ACreatedVersionListsItsCreationOnly) {
    const VersionId id = photo();
    const std::vector<HistoryEntry> history = listing(id, HistoryDocuments::include);
    ASSERT_EQ(history.size(), 1u);
    const HistoryEntry& entry = history.front();
    EXPECT_EQ(entry.revision, 1u);
    EXPECT_EQ(entry.kind, HistoryKind::create);
    EXPECT_EQ(entry.action_key, "history.create");
    EXPECT_EQ(entry.document, version(id).document);
    EXPECT_EQ(entry.from_version_id, VersionId());
    EXPECT_EQ(entry.from_revision, std::nullopt);
    EXPECT_EQ(entry.batch_job_id, std::nullopt);

    // An unknown version lists as empty and is no error, unlike edit_categories_of, which answers
    // not_found for the same id.
    EXPECT_TRUE(listing(VersionId(999), HistoryDocuments::include).empty());
}

TEST_F(HistoryListing, OmittingDocumentsChangesNothingElse) {
    const VersionId id = photo();
    commit(id, {exposure(1)});
    // Each commit makes one revision however many operations it carries: creation plus two commits
    // gives three entries, and the last one holds two operations.
    commit(id, {document::SetEnabled{"vignette", true}, exposure(2)});
    std::vector<HistoryEntry> with = listing(id, HistoryDocuments::include);
    const std::vector<HistoryEntry> without = listing(id, HistoryDocuments::omit);
    ASSERT_EQ(with.size(), 3u);
    for (std::size_t i = 0; i < with.size(); ++i) {
        // Entries come oldest first, so index 0 is revision 1.
        EXPECT_EQ(with[i].revision, i + 1);
        EXPECT_EQ(with[i].document, document_text(id, with[i].revision));
        EXPECT_TRUE(without[i].document.empty());
        // With the documents cleared, comparing the whole entries below shows that every other
        // field is the same in both listings.
        with[i].document.clear();
    }
    EXPECT_EQ(with, without);
    EXPECT_EQ(without[2].operations.size(), 2u);
}

TEST_F(HistoryListing, AnOperationsTextThatDoesNotDecodeFailsTheListing) {
    const VersionId id = photo();
    commit(id, {exposure(1)});
    // The frame itself is intact and packed against revision 2's own document, as the catalog
    // packs operations. Unpacking therefore succeeds and only decoding the unknown operation
    // fails, which is why the code is invalid_argument and not the internal error of a damaged
    // value.
    const std::vector<std::byte> damaged =
        testing::zstd_frame("[{\"teleport\":{}}]", document_text(id, 2));
    ASSERT_TRUE(connection()
                    .run("UPDATE history SET operations = ? WHERE version_id = ? AND revision = 2",
                         {std::span<const std::byte>(damaged), id.value()})
                    .ok());
    // Leaving out the documents does not skip the operations: they are still decoded, and one bad
    // row fails the whole listing.
    const Result<std::vector<HistoryEntry>> history =
        history_of(catalog_, id, HistoryDocuments::omit);
    ASSERT_FALSE(history.ok());
    EXPECT_EQ(history.error().code(), ErrorCode::invalid_argument);
}

TEST_F(HistoryListing, CategoriesFromBits) {
    struct Case {
        std::int64_t bits;
        std::set<BadgeCategory> categories;
    };
    // Bits without a category are dropped: 128 gives an empty set, and 64 | 256 gives only detail.
    // 9 is 8 + 1, two categories at once, and 127 sets all seven known bits.
    const Case cases[] = {
        {0, {}},
        {9, {BadgeCategory::basic, BadgeCategory::retouch}},
        {128, {}},
        {127,
         {BadgeCategory::basic, BadgeCategory::geometry, BadgeCategory::local,
          BadgeCategory::retouch, BadgeCategory::ai, BadgeCategory::look, BadgeCategory::detail}},
        {64 | 256, {BadgeCategory::detail}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::categories_from_bits(c.bits), c.categories) << c.bits;
        // Only values below 128 survive the way back. 128 would return as 0 and 320 as 64, because
        // the unknown bits are lost in the set.
        if (c.bits < 128) {
            EXPECT_EQ(detail::bits_of_categories(c.categories), c.bits);
        }
    }
}

TEST_F(HistoryListing, EditCategoriesOfAVersion) {
    const VersionId id = photo();
    Result<std::set<BadgeCategory>> none = edit_categories_of(catalog_, id);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    // One commit with operations from two categories must yield both of them.
    commit(id, {exposure(1), document::SetParameter{"crop_rotate", "crop_left", 10.0}});
    Result<std::set<BadgeCategory>> two = edit_categories_of(catalog_, id);
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(*two, (std::set{BadgeCategory::basic, BadgeCategory::geometry}));

    const Result<std::set<BadgeCategory>> missing = edit_categories_of(catalog_, VersionId(999));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_of(missing.error(), "entity"), "version");
}

// Compaction keeps the creation, the revisions that snapshots name and the newest revision. The
// first version reaches 81 (creation plus 80 commits) with a snapshot at 20 and keeps 1, 20 and
// 81. The second has its snapshot at 31, directly before its newest revision 32. The third has
// only its creation, which is also its newest.
TEST_F(HistoryListing, CompactionKeepsWhatTheVersionsShow) {
    const VersionId kept_snapshot = photo("IMG_0001.CR2");
    commits(kept_snapshot, 40);
    snapshot(kept_snapshot, 20);
    commits(kept_snapshot, 40);
    const VersionId after_snapshot = photo("IMG_0002.CR2");
    commits(after_snapshot, 30);
    snapshot(after_snapshot, 31);
    commits(after_snapshot, 1);
    const VersionId unedited = photo("IMG_0003.CR2");

    struct Before {
        VersionId id;
        Version version;
        std::string creation;
    };
    // Collected before compact() runs, because the checks afterwards compare what is left with
    // what the versions showed while all rows were present.
    std::vector<Before> before;
    for (const VersionId id : {kept_snapshot, after_snapshot, unedited}) {
        before.push_back({id, version(id), document_text(id, 1)});
    }
    const std::string snapshot_text = document_text(kept_snapshot, 20);

    const Result<std::uint64_t> freed = compact(catalog_);
    ASSERT_TRUE(freed.ok()) << describe_error(freed.error());
    EXPECT_GT(*freed, 0u);
    EXPECT_EQ(revisions_of(kept_snapshot), (std::vector<std::uint32_t>{1, 20, 81}));
    EXPECT_EQ(revisions_of(after_snapshot), (std::vector<std::uint32_t>{1, 31, 32}));
    EXPECT_EQ(revisions_of(unedited), (std::vector<std::uint32_t>{1}));
    for (const Before& b : before) {
        EXPECT_EQ(version(b.id), b.version);
        EXPECT_EQ(document_text(b.id, 1), b.creation);
        // The newest history row and the version row hold the same document, and both must still
        // agree after the rows between are gone.
        EXPECT_EQ(document_text(b.id, b.version.revision), b.version.document);
    }
    EXPECT_EQ(document_text(kept_snapshot, 20), snapshot_text);
    EXPECT_EQ(testing::text_of(connection(), "PRAGMA integrity_check"), "ok");
    // An empty write-ahead log means its pages were moved into the database file and the log was
    // truncated, so the log holds no leftover space.
    EXPECT_EQ(std::filesystem::file_size(catalog_.package_path() / "catalog.sqlite-wal"), 0u);

    // The line starts again at the newest revision, unless it follows a
    // snapshot directly.
    Result<document::UndoState> state = undo_state(catalog_, kept_snapshot);
    ASSERT_TRUE(state.ok()) << describe_error(state.error());
    // Revision 80, the one before 81, is gone, so there is nothing to step back to. In the other
    // version 31 survived as a snapshot and stays the undo target of 32.
    EXPECT_EQ(*state, document::UndoState{});
    state = undo_state(catalog_, after_snapshot);
    ASSERT_TRUE(state.ok()) << describe_error(state.error());
    EXPECT_EQ(state->undo_revision, 31u);

    // Restoring the snapshot still works.
    const Result<Commit> restored = revert_to_revision(catalog_, kept_snapshot, 20, k_user, 81);
    ASSERT_TRUE(restored.ok()) << describe_error(restored.error());
    EXPECT_EQ(restored->document, snapshot_text);
}

TEST_F(HistoryListing, CompactionOfShortHistoriesRemovesNoRow) {
    const VersionId edited = photo("IMG_0001.CR2");
    commit(edited, {exposure(1)});
    photo("IMG_0002.CR2");
    const Result<std::uint64_t> freed = compact(catalog_);
    ASSERT_TRUE(freed.ok()) << describe_error(freed.error());
    // Two rows of the edited photo and one of the untouched one. Each is a creation or a newest
    // revision, so none may go.
    EXPECT_EQ(number("SELECT count(*) FROM history"), 3);
    EXPECT_EQ(document_text(edited, 2), version(edited).document);
    // Nothing is left to shrink the second time.
    const Result<std::uint64_t> again = compact(catalog_);
    ASSERT_TRUE(again.ok()) << describe_error(again.error());
    EXPECT_EQ(*again, 0u);
}

}  // namespace
}  // namespace palomir::catalog
