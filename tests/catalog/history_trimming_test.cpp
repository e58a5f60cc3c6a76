// Trimming of histories whose rows the catalog's writer packed.

#include "palomir/catalog/history_trimming.hpp"

#include <gtest/gtest.h>

#include <map>

#include "death_pattern.hpp"
#include "history_fixture.hpp"
#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/mask_images.hpp"
#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::zstd_text;

// Writes histories of numbered revisions into a catalog, trims them, and checks which revisions
// stay and that they still read the same text. The first revision, those with a row in snapshots
// and the newest steps stay; the others can be removed. Rows are packed against other rows, so a
// kept row whose base goes has to be packed again. Tests write revisions first, add snapshots
// next, then trim in a transaction of its own and read the result back through kept() and
// documents(). Further tests follow mask images and lens profiles that history rows name.
class HistoryTrimming : public testing::HistoryTest {
  protected:
    // Marks a revision as one that trimming must keep, so it has to be called before the trim.
    void snapshot(VersionId version, std::uint32_t revision) {
        run("INSERT INTO snapshots (version_id, name, revision, created_at) VALUES (?, 's', ?, '')",
            {version.value(), std::int64_t{revision}});
    }

    // Commits only if the trim succeeded; after an error the transaction ends without a commit.
    // The lowest of the newest steps is latest - steps + 1, so 100 and 50 give 51. Nothing is
    // removed while fewer than at_least revisions are removable.
    Status trim(VersionId version, std::uint32_t latest, std::uint32_t steps,
                std::uint32_t at_least) {
        Result<detail::Transaction> transaction = connection().begin();
        if (!transaction.ok()) return std::move(transaction).error();
        Status trimmed = detail::trim_history(connection(), version, latest, steps, at_least);
        if (!trimmed.ok()) return trimmed;
        return transaction->commit();
    }

    // Takes no version and no latest revision: the call finds the histories itself and handles
    // them all in one transaction.
    Status trim_every(std::uint32_t steps) {
        Result<detail::Transaction> transaction = connection().begin();
        if (!transaction.ok()) return std::move(transaction).error();
        Status trimmed = detail::trim_every_history(connection(), steps);
        if (!trimmed.ok()) return trimmed;
        return transaction->commit();
    }

    // Histories here have at most 100 revisions, well within the 1000 asked for. A failed read
    // fails the test and gives an empty list, so the caller's comparison still runs.
    std::vector<std::uint32_t> kept(VersionId version) {
        Result<std::vector<std::uint32_t>> read = revisions_read(version, 1, 1000);
        EXPECT_TRUE(read.ok()) << describe_error(read.error());
        return read.ok() ? *read : std::vector<std::uint32_t>{};
    }

    // Every row's document text, by revision.
    std::map<std::uint32_t, std::string> documents(VersionId version) {
        std::map<std::uint32_t, std::string> texts;
        // Goes through the row reader, so comparing these texts checks how the rows are packed as
        // well as that they exist.
        const Status read = detail::each_history_row(connection(), version, 1, 1000,
                                                     [&](HistoryRow&& row) -> Status {
                                                         texts[row.revision] = row.document;
                                                         return {};
                                                     });
        EXPECT_TRUE(read.ok()) << describe_error(read.error());
        return texts;
    }

    // Both ends are included: range(51, 100) has 50 numbers. last has to be below the largest
    // uint32, or r <= last would hold for ever.
    static std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t last) {
        std::vector<std::uint32_t> revisions;
        for (std::uint32_t r = first; r <= last; ++r) revisions.push_back(r);
        return revisions;
    }
};

TEST_F(HistoryTrimming, KeepsTheCreationTheSnapshotsAndTheNewestSteps) {
    const VersionId version = add_version();
    write_revisions(version, 100);
    snapshot(version, 20);
    snapshot(version, 33);
    // Texts and packed bytes are taken before the trim, since the trimmed history alone cannot
    // show what has changed.
    const std::map<std::uint32_t, std::string> before = documents(version);
    const std::vector<std::byte> stored_33 = stored(version, 33, "document");
    const std::vector<std::byte> stored_52 = stored(version, 52, "document");

    ASSERT_TRUE(trim(version, 100, 50, 0).ok());

    // The newest 50 of 100 begin at 51, so 2 to 50 go except the two snapshots. That leaves 53
    // rows, in ascending order.
    std::vector<std::uint32_t> expected = {1, 20, 33};
    for (std::uint32_t r : range(51, 100)) expected.push_back(r);
    EXPECT_EQ(kept(version), expected);
    // Each kept revision reads the same text as before.
    for (const auto& [revision, text] : documents(version)) {
        EXPECT_EQ(text, before.at(revision)) << revision;
    }
    // 20 and 51 lost their predecessors and are packed against revision 1; 33
    // was already, and 52 still follows 51.
    for (const std::uint32_t revision : {20u, 51u}) {
        // Unpacks the stored bytes with revision 1's text as their base, which shows that the row
        // no longer depends on the removed one before it.
        EXPECT_EQ(zstd_text(stored(version, revision, "document"), document_text(1)),
                  document_text(revision));
    }
    // Packed bytes are compared here, not texts: both rows kept the row they depend on and stay as
    // they were.
    EXPECT_EQ(stored(version, 33, "document"), stored_33);
    EXPECT_EQ(stored(version, 52, "document"), stored_52);
}

// The lowest kept step is 51 - 50 + 1 = 2, directly after the creation, so no revision lies
// between them. One more revision would make 2 removable.
TEST_F(HistoryTrimming, NothingIsRemovableWithinTheSteps) {
    const VersionId version = add_version();
    write_revisions(version, 51);
    ASSERT_TRUE(trim(version, 51, 50, 0).ok());
    EXPECT_EQ(kept(version), range(1, 51));
}

TEST_F(HistoryTrimming, WaitsForTheLeastNumberOfRemovableRevisions) {
    const VersionId version = add_version();
    write_revisions(version, 23);
    // bound 14: revisions 2 to 13 are removable, twelve of them.
    ASSERT_TRUE(trim(version, 23, 10, 16).ok());
    // Waiting is no error: the call succeeds and removes nothing, as 12 is less than 16.
    EXPECT_EQ(kept(version), range(1, 23));
    // The same trim without a minimum takes the twelve and leaves 1 and the ten from 14 to 23.
    ASSERT_TRUE(trim(version, 23, 10, 0).ok());
    std::vector<std::uint32_t> expected = {1};
    for (std::uint32_t r : range(14, 23)) expected.push_back(r);
    EXPECT_EQ(kept(version), expected);
}

// The first trim leaves 1 and 36 to 40, so the second works on a history that already has a gap.
// It removes 36 to 38, and 39 loses its predecessor.
TEST_F(HistoryTrimming, ATrimmedHistoryTrimsAndGrowsAgain) {
    const VersionId version = add_version();
    write_revisions(version, 40);
    ASSERT_TRUE(trim(version, 40, 5, 0).ok());
    ASSERT_TRUE(trim(version, 40, 2, 0).ok());
    EXPECT_EQ(kept(version), (std::vector<std::uint32_t>{1, 39, 40}));
    EXPECT_EQ(documents(version).at(39), document_text(39));
    // Appending needs the text of the newest revision, 40, which the trims have kept.
    ASSERT_TRUE(write(version, row_of(41), document_text(40)).ok());
    EXPECT_EQ(documents(version).at(41), document_text(41));
}

TEST_F(HistoryTrimming, EveryHistoryWithMoreRowsThanStepsPlusOne) {
    const VersionId short_history = add_version();
    write_revisions(short_history, 2);
    const VersionId gapped = add_version();
    write_revisions(gapped, 30);
    // The bound is 30, so 2 to 29 go. Two rows remain although the latest revision is 30, which
    // tells a count of rows from a revision number.
    ASSERT_TRUE(trim(gapped, 30, 1, 0).ok());
    ASSERT_EQ(kept(gapped), (std::vector<std::uint32_t>{1, 30}));
    const VersionId long_history = add_version();
    write_revisions(long_history, 20);
    snapshot(long_history, 7);

    // With one step a history needs more than two rows to be trimmed. The first two have two each;
    // the third has 20 and loses 2 to 19 except its snapshot 7.
    ASSERT_TRUE(trim_every(1).ok());
    EXPECT_EQ(kept(short_history), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(kept(gapped), (std::vector<std::uint32_t>{1, 30}));
    EXPECT_EQ(kept(long_history), (std::vector<std::uint32_t>{1, 7, 20}));
    EXPECT_EQ(documents(long_history).at(7), document_text(7));
    EXPECT_EQ(documents(long_history).at(20), document_text(20));
}

TEST_F(HistoryTrimming, AnImportedMaskImageStaysAfterTheLastRowThatUsedItGoes) {
    const document::MaskImage only_removed = testing::mask_image(3, 2, 1);
    const document::MaskImage also_kept = testing::mask_image(2, 3, 2);
    for (const document::MaskImage* image : {&only_removed, &also_kept}) {
        ASSERT_TRUE(import_mask_image(catalog_, "Sky", "sky.png", *image, false).ok());
    }
    const VersionId version = add_version();
    for (std::uint32_t revision = 1; revision <= 6; ++revision) {
        // Revisions 2 and 3 name both images; 6 names the second.
        testing::Names names;
        if (revision == 2 || revision == 3) {
            names.mask_images = {only_removed.identifier, also_kept.identifier};
        } else if (revision == 6) {
            names.mask_images = {also_kept.identifier};
        }
        Result<detail::Transaction> transaction = connection().begin();
        ASSERT_TRUE(transaction.ok());
        // Inserted directly instead of through write_revisions(), so that each document can name
        // the images chosen for its revision.
        ASSERT_TRUE(detail::insert_history_row(connection(), version, row_of(revision),
                                               testing::document_naming(names),
                                               revision == 1 ? "" : document_text(revision - 1))
                        .ok());
        ASSERT_TRUE(transaction->commit().ok());
    }
    // The bound is 6 - 2 + 1 = 5, so 2, 3 and 4 go, and with them both rows that name the first
    // image.
    ASSERT_TRUE(trim(version, 6, 2, 0).ok());
    EXPECT_EQ(kept(version), (std::vector<std::uint32_t>{1, 5, 6}));
    // Both were imported on purpose: they stay until the user deletes them.
    Result<std::vector<MaskImageRecord>> images = mask_images(catalog_);
    ASSERT_TRUE(images.ok());
    ASSERT_EQ(images->size(), 2u);
    EXPECT_TRUE(load_mask_image(catalog_, only_removed.identifier).ok());
    EXPECT_TRUE(delete_mask_image(catalog_, only_removed.identifier).ok());
    // Revision 6 still names this image, so its deletion is refused, while the first image has no
    // row left that needs it.
    EXPECT_FALSE(delete_mask_image(catalog_, also_kept.identifier).ok());
}

TEST_F(HistoryTrimming, ADeletedLensProfileGoesWithTheLastRowThatUsedIt) {
    std::string ids[2];
    for (int i = 0; i < 2; ++i) {
        Result<ImportedLensProfile> imported =
            import_lens_profile(catalog_, "lens.lcp",
                                testing::bytes_of(testing::profile_text(
                                    {testing::Measurement{.lens = "Lens " + std::to_string(i)}})));
        ASSERT_TRUE(imported.ok()) << describe_error(imported.error());
        ids[i] = imported->record.profile_id;
    }
    const VersionId version = add_version();
    for (std::uint32_t revision = 1; revision <= 6; ++revision) {
        // Revision 2 names the first profile, 6 the second.
        testing::Names names;
        if (revision == 2) names.lens_profile = ids[0];
        if (revision == 6) names.lens_profile = ids[1];
        Result<detail::Transaction> transaction = connection().begin();
        ASSERT_TRUE(transaction.ok());
        ASSERT_TRUE(detail::insert_history_row(connection(), version, row_of(revision),
                                               testing::document_naming(names),
                                               revision == 1 ? "" : document_text(revision - 1))
                        .ok());
        ASSERT_TRUE(transaction->commit().ok());
    }
    // Both are deleted while history rows still name them.
    for (const std::string& id : ids) ASSERT_TRUE(delete_lens_profile(catalog_, id).ok());
    // Removes 2 to 4, and with 2 the one row that named the first profile.
    ASSERT_TRUE(trim(version, 6, 2, 0).ok());
    // Counts in the table itself, because a deleted profile keeps its row there as long as a
    // history row names it.
    Result<std::int64_t> left =
        connection().single_integer("SELECT count(*) FROM lens_profiles WHERE profile_id = ?",
                                    {detail::text_parameter(ids[0])});
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(*left, 0);
    left = connection().single_integer("SELECT count(*) FROM lens_profiles WHERE profile_id = ?",
                                       {detail::text_parameter(ids[1])});
    ASSERT_TRUE(left.ok());
    // Revision 6 was kept and names the second profile, so that row outlives the deletion.
    EXPECT_EQ(*left, 1);
}

using HistoryTrimmingDeathTest = HistoryTrimming;

// The call runs in a child process, so its abort does not end the test run. GoogleTest runs suites
// whose names end in DeathTest before the others.
TEST_F(HistoryTrimmingDeathTest, ZeroStepsIsAContractFailure) {
    const VersionId version = add_version();
    EXPECT_DEATH(
        (void)detail::trim_history(connection(), version, 10, 0, 0),
        palomir::testing::contract_report("steps >= 1", "a history keeps its latest entry"));
}

}  // namespace
}  // namespace palomir::catalog
