// What the catalog keeps of files that failed: the files imports refused,
// stored so that they outlive the opening that refused them, and the primary files whose
// picture a render could not decode, which mark their photo's summary.

#include <gtest/gtest.h>

#include <vector>

#include "library_fixture.hpp"
#include "palomir/catalog/refused_files.hpp"
#include "palomir/catalog/removal.hpp"
#include "palomir/catalog/undecodable_files.hpp"
#include "palomir/catalog/version_pages.hpp"
#include "palomir/catalog/virtual_copies.hpp"

namespace palomir::catalog {
namespace {

class FileFailures : public testing::LibraryTest {
  protected:
    std::vector<RefusedFile> refused() {
        Result<std::vector<RefusedFile>> files = refused_files(catalog_);
        EXPECT_TRUE(files.ok()) << describe_error(files.error());
        return files.ok() ? files.value() : std::vector<RefusedFile>();
    }

    bool undecodable(VersionId version) {
        Result<VersionPage> page = query_versions(catalog_, {}, 100, "");
        EXPECT_TRUE(page.ok()) << describe_error(page.error());
        for (const VersionSummary& summary : page->summaries) {
            if (summary.version_id == version.value()) return summary.undecodable;
        }
        ADD_FAILURE() << "no summary of version " << version.value();
        return false;
    }
};

TEST_F(FileFailures, RefusedFilesKeepTheirPlaceTakeTheirNewFactsAndOutliveTheOpening) {
    const RefusedFile notes{.path = top_ / "a/notes.txt", .size = 11, .modification_time = 5};
    const RefusedFile broken{.path = top_ / "a/broken.nef", .size = 4096, .modification_time = 7};
    ASSERT_TRUE(note_refused_files(catalog_, std::vector{notes, broken}, 10).ok());
    // Refused again after a change: same place, new facts.
    RefusedFile changed = notes;
    changed.size = 12;
    changed.modification_time = 9;
    ASSERT_TRUE(note_refused_files(catalog_, std::vector{changed}, 10).ok());
    EXPECT_EQ(refused(), (std::vector<RefusedFile>{changed, broken}));

    // Stored, not held: another handle on the package reads the same.
    Result<Catalog> other = catalog_.reopen();
    ASSERT_TRUE(other.ok()) << describe_error(other.error());
    Result<std::vector<RefusedFile>> stored = refused_files(*other);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value(), (std::vector<RefusedFile>{changed, broken}));
}

TEST_F(FileFailures, OnlyTheNewestRefusedFilesStay) {
    std::vector<RefusedFile> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(
            {.path = top_ / ("f" + std::to_string(i)), .size = i, .modification_time = i});
    }
    ASSERT_TRUE(note_refused_files(catalog_, files, 3).ok());
    EXPECT_EQ(refused(), (std::vector<RefusedFile>{files[2], files[3], files[4]}));
    // Nothing to note writes nothing and trims nothing.
    ASSERT_TRUE(note_refused_files(catalog_, {}, 1).ok());
    EXPECT_EQ(refused().size(), 3u);
}

TEST_F(FileFailures, AnUndecodablePictureMarksEveryVersionOfItsPhotoUntilItIsCleared) {
    const AddedPhoto broken = shoot({.file = "broken.nef"});
    const AddedPhoto fine = shoot({.file = "fine.jpg"});
    Result<Version> made = create_virtual_copy(catalog_, broken.version, {}, "Copy");
    ASSERT_TRUE(made.ok()) << describe_error(made.error());
    const VersionId copy = made->id;
    EXPECT_FALSE(undecodable(broken.version));

    // Marked through the copy: the photo is told once.
    Result<std::optional<Identifier<AssetTable>>> marked = mark_undecodable(catalog_, copy);
    ASSERT_TRUE(marked.ok()) << describe_error(marked.error());
    EXPECT_EQ(marked.value(), broken.asset);
    marked = mark_undecodable(catalog_, broken.version);
    ASSERT_TRUE(marked.ok());
    EXPECT_EQ(marked.value(), std::nullopt);
    EXPECT_TRUE(undecodable(broken.version));
    EXPECT_TRUE(undecodable(copy));
    EXPECT_FALSE(undecodable(fine.version));

    // Clearing a photo without a mark writes nothing and tells nothing.
    Result<std::optional<Identifier<AssetTable>>> cleared =
        clear_undecodable(catalog_, fine.version);
    ASSERT_TRUE(cleared.ok());
    EXPECT_EQ(cleared.value(), std::nullopt);
    cleared = clear_undecodable(catalog_, broken.version);
    ASSERT_TRUE(cleared.ok());
    EXPECT_EQ(cleared.value(), broken.asset);
    EXPECT_FALSE(undecodable(broken.version));
    EXPECT_FALSE(undecodable(copy));

    // A version that is gone marks nothing.
    marked = mark_undecodable(catalog_, VersionId(9999));
    ASSERT_TRUE(marked.ok());
    EXPECT_EQ(marked.value(), std::nullopt);
}

TEST_F(FileFailures, TheMarkGoesWithThePhoto) {
    const AddedPhoto broken = shoot({.file = "broken.nef"});
    ASSERT_TRUE(mark_undecodable(catalog_, broken.version).ok());
    ASSERT_EQ(count("SELECT count(*) FROM undecodable_files"), 1);
    ASSERT_TRUE(remove_version(catalog_, broken.version).ok());
    EXPECT_EQ(count("SELECT count(*) FROM undecodable_files"), 0);
}

}  // namespace
}  // namespace palomir::catalog
