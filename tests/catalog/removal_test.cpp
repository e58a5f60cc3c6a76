// Removing versions and photos, and deleting a removed photo's files below a
// folder.

#include "palomir/catalog/removal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "palomir/catalog/history_rows.hpp"
#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/luts.hpp"
#include "palomir/catalog/mask_images.hpp"
#include "palomir/catalog/versions.hpp"
#include "photos_fixture.hpp"
#include "resource_fixture.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using palomir::testing::read_text_file;
using palomir::testing::write_text_file;
using testing::detail_text;
using testing::text_of;
using Ids = std::vector<VersionId>;
using Paths = std::vector<fs::path>;

// Supplies what a removal has to clean up: virtual copies, thumbnail rows and history entries that
// name resources. The tests build photos with these helpers, call remove_version, and then compare
// both the returned Removal and the rows left in the tables. The Removal tells the caller which
// versions, thumbnails and files are concerned; the files themselves are left to
// delete_files_below, tested further down.
class RemoveVersion : public testing::PhotosTest {
  protected:
    // Inserts the version inside a transaction of its own and commits before returning. It uses
    // EXPECT because ASSERT cannot be used in a function that returns a value; a failed insert
    // gives back a default VersionId.
    VersionId add_copy(Identifier<AssetTable> asset, std::string_view name) {
        Result<detail::Transaction> transaction = connection().begin();
        EXPECT_TRUE(transaction.ok());
        Result<VersionId> id = detail::insert_version(
            connection(), detail::NewVersion{.asset = asset,
                                             .kind = VersionKind::virtual_copy,
                                             .name = name,
                                             .document = document_,
                                             .attribution = {},
                                             .operations = "[]",
                                             .edited_at = ""});
        EXPECT_TRUE(id.ok());
        EXPECT_TRUE(transaction->commit().ok());
        return id.ok() ? *id : VersionId();
    }

    // Writes only the index row. No image is created at the path, since the tests compare paths
    // and row counts and never open a thumbnail.
    void add_thumbnail(VersionId version, int level, std::string_view path) {
        ASSERT_TRUE(connection()
                        .run("INSERT INTO thumbnail_index (version_id, level, render_key, path,"
                             " format, origin, width, height, bytes, used_at)"
                             " VALUES (?, ?, 'key', ?, 'jpeg', 'render', 1, 1, 1, '')",
                             {version.value(), std::int64_t{level}, detail::text_parameter(path)})
                        .ok());
    }

    // Revision 2 of the version, naming `names`.
    void edit(VersionId version, const testing::Names& names) {
        Result<detail::Transaction> transaction = connection().begin();
        ASSERT_TRUE(transaction.ok());
        // The document text in this row names no resource. What the entry refers to comes from the
        // document built by document_naming and passed beside the row.
        const HistoryRow row{.revision = 2,
                             .kind = document::HistoryKind::change,
                             .attribution = {},
                             .committed_at = "",
                             .operations = "[]",
                             .document = "{\"revision\":2}",
                             .action_key = "history.edit",
                             .from_version_id = VersionId(),
                             .from_revision = std::nullopt,
                             .batch_job_id = std::nullopt};
        const Status written = detail::insert_history_row(
            connection(), version, row, testing::document_naming(names), document_);
        ASSERT_TRUE(written.ok()) << describe_error(written.error());
        ASSERT_TRUE(transaction->commit().ok());
    }

    // On failure this records the error and returns an empty Removal, so a comparison at the call
    // site fails too instead of reading a missing value.
    Removal removed(VersionId version) {
        Result<Removal> removal = remove_version(catalog_, version);
        if (!removal.ok()) {
            ADD_FAILURE() << describe_error(removal.error());
            return {};
        }
        return std::move(removal).value();
    }
};

TEST_F(RemoveVersion, AVirtualCopyGoesAlone) {
    const AddedPhoto photo = add(new_photo("IMG_1.jpg"));
    const VersionId first = add_copy(photo.asset, "a");
    const VersionId second = add_copy(photo.asset, "b");
    // The version to be removed has two levels and the other copy has one, so the test can tell a
    // removal by version from one that clears the whole photo.
    add_thumbnail(first, 0, "l0/ab/first-0.jpg");
    add_thumbnail(first, 2, "l2/ab/first-2.jpg");
    add_thumbnail(second, 0, "l0/cd/second-0.jpg");

    // No asset and no files in the result mean that the photo itself stays. The thumbnail paths
    // are handed back because their index rows are gone after the call.
    EXPECT_EQ(removed(first), (Removal{.versions = {first},
                                       .asset = std::nullopt,
                                       .thumbnails = {"l0/ab/first-0.jpg", "l2/ab/first-2.jpg"},
                                       .files = {}}));
    Result<std::vector<Version>> left = versions_of(catalog_, photo.asset);
    ASSERT_TRUE(left.ok());
    // The master and the second copy are left, master first.
    ASSERT_EQ(left->size(), 2u);
    EXPECT_EQ((*left)[0].id, photo.version);
    EXPECT_EQ((*left)[1].id, second);
    // Only the second copy's thumbnail row is left, and the photo's single file row is untouched.
    EXPECT_EQ(count("SELECT count(*) FROM thumbnail_index"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM files"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM history WHERE version_id = " + first.text()), 0);
}

TEST_F(RemoveVersion, AMasterTakesItsWholePhoto) {
    // The primary file and two companions give this photo three file rows, against one for the
    // photo that must survive.
    const AddedPhoto photo = add(new_photo("d/IMG_1.cr3", {"d/IMG_1.jpg", "d/IMG_1.xmp"}));
    const AddedPhoto other = add(new_photo("d/IMG_2.cr3"));
    const VersionId first = add_copy(photo.asset, "a");
    const VersionId second = add_copy(photo.asset, "b");
    // The copy's thumbnail is inserted before the master's but expected after it, so the order of
    // the result does not follow insertion.
    add_thumbnail(second, 1, "l1/00/second.jpg");
    add_thumbnail(photo.version, 0, "l0/00/master.jpg");
    ASSERT_TRUE(connection()
                    .run("INSERT INTO sidecars (asset_id, hash) VALUES (?, 'xxh3-128:00')",
                         {photo.asset.value()})
                    .ok());
    // Real files are written so that the test can show that removing a photo from the catalog does
    // not touch the disk.
    for (const std::string_view name : {"d/IMG_1.cr3", "d/IMG_1.jpg", "d/IMG_1.xmp"}) {
        write_text_file(root_.path / name, "photo");
    }

    // The master comes first, then its copies in the order they were added. Files are full paths
    // below the root, the primary file before its companions.
    EXPECT_EQ(removed(photo.version),
              (Removal{.versions = {photo.version, first, second},
                       .asset = photo.asset,
                       .thumbnails = {"l0/00/master.jpg", "l1/00/second.jpg"},
                       .files = {root_.path / "d/IMG_1.cr3", root_.path / "d/IMG_1.jpg",
                                 root_.path / "d/IMG_1.xmp"}}));
    // Each table is down to what the other photo owns: one asset, version, file, history entry and
    // metadata_fts row, and no sidecar or thumbnail. A row left behind by the removed photo would
    // raise one of these counts.
    EXPECT_EQ(count("SELECT count(*) FROM assets"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM versions"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM files"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM sidecars"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM thumbnail_index"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM history"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM metadata_fts"), 1);
    // The files stay on disk.
    EXPECT_EQ(read_text_file(root_.path / "d/IMG_1.cr3"), "photo");
    Result<std::vector<Version>> kept = versions_of(catalog_, other.asset);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->size(), 1u);

    // Its versions are gone with it.
    Result<Removal> again = remove_version(catalog_, first);
    // The copy went with its master, so removing it again is reported as not found and not as a
    // success.
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(again.error(), "entity"), "version");
}

TEST_F(RemoveVersion, DeletedLensProfilesGoWhenNothingNamesThemAndMaskImagesStay) {
    // The seeds 1 and 2 give the two images different weights and therefore different content ids.
    // With equal seeds and sizes, both imports would carry the same id and the test could not tell
    // them apart.
    const std::string shared =
        import_mask_image(catalog_, "Sky", "sky.png", testing::mask_image(4, 3, 1), false)
            ->record.image_id;
    const std::string own =
        import_mask_image(catalog_, "Tree", "tree.png", testing::mask_image(4, 3, 2), false)
            ->record.image_id;
    // The text is kept in a variable because bytes_of returns a view that does not own the bytes.
    const std::string profile_text =
        testing::profile_text({testing::Measurement{.lens = "RF 50", .focal_length = 50}});
    const std::string profile =
        import_lens_profile(catalog_, "rf.lcp", testing::bytes_of(profile_text))->record.profile_id;
    const std::string lut =
        import_lut(catalog_, "Warm", "warm.cube", testing::lut_definition(1, 4))->record.lut_id;

    const AddedPhoto removed_photo = add(new_photo("IMG_1.jpg"));
    const AddedPhoto kept_photo = add(new_photo("IMG_2.jpg"));
    // The first photo names all four resources and the second only the shared mask image, so
    // removing the first frees everything but that image.
    edit(removed_photo.version,
         {.lut = lut, .mask_images = {shared, own}, .lens_profile = profile});
    edit(kept_photo.version, {.mask_images = {shared}});
    // Deleted while a history entry names it: kept until nothing does.
    ASSERT_TRUE(delete_lens_profile(catalog_, profile).ok());
    // The deletion succeeded, yet the row is still there because the first photo's history names
    // the profile.
    ASSERT_EQ(count("SELECT count(*) FROM lens_profiles"), 1);

    removed(removed_photo.version);
    // Mask images were imported on purpose and stay until the user deletes them.
    EXPECT_EQ(count("SELECT count(*) FROM mask_images"), 2);
    // With the first photo gone nothing names this image, so it can be deleted. The shared one is
    // still named by the second photo's history, so its deletion is refused.
    EXPECT_TRUE(delete_mask_image(catalog_, own).ok());
    EXPECT_FALSE(delete_mask_image(catalog_, shared).ok());
    // Removing the last history entry that named the profile completes the deletion asked for
    // earlier. The LUT lost its last user too, but nobody asked to delete it, so it stays.
    EXPECT_EQ(count("SELECT count(*) FROM lens_profiles"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM luts"), 1);
}

TEST_F(RemoveVersion, RecordsTheFilesWhereTheirRootWouldAddThemAgain) {
    const Root folder_root = added(folder("Folder"), RootAdditions::folder);
    const Root tree_root = added(folder("Tree"), RootAdditions::subfolders);
    const auto add_in = [&](const Root& root, std::string_view relative) {
        // The name is a placeholder; the next line replaces the path with one below the given
        // root.
        NewPhoto photo = new_photo("x.jpg");
        photo.file.path = root.path / relative;
        Result<AddedPhoto> added = add_photo(catalog_, root.id, photo);
        EXPECT_TRUE(added.ok());
        return added.ok() ? added->version : VersionId();
    };
    // The list is built in full before the loop starts, so all four photos are in the catalog
    // before the first is removed.
    for (const VersionId version :
         {add_in(folder_root, "own.jpg"), add_in(folder_root, "sub/below.jpg"),
          add_in(tree_root, "a/b/deep.jpg"), add(new_photo("none.jpg")).version}) {
        removed(version);
    }
    // The inner query sorts before the rows are joined, which gives the text a fixed order to
    // compare.
    EXPECT_EQ(text_of(connection(),
                      "SELECT group_concat(root_id || ':' || path, ' ') FROM"
                      " (SELECT * FROM left_out ORDER BY root_id, path)"),
              folder_root.id.text() + ":own.jpg " + tree_root.id.text() + ":a/b/deep.jpg");
}

TEST_F(RemoveVersion, AVersionThatIsNotThereRemovesNothing) {
    const AddedPhoto photo = add(new_photo("IMG_1.jpg"));
    // The catalog holds a single version, so an id five higher belongs to none.
    Result<Removal> removal = remove_version(catalog_, VersionId(photo.version.value() + 5));
    ASSERT_FALSE(removal.ok());
    EXPECT_EQ(removal.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(removal.error(), "entity"), "version");
    EXPECT_EQ(count("SELECT count(*) FROM versions"), 1);
}

// A removal naming only files, as delete_files_below reads it.
Removal removal_of(Paths files) {
    Removal removal;
    removal.files = std::move(files);
    return removal;
}

// Needs no catalog: the tests hand delete_files_below a Removal filled with paths in a temporary
// folder and look at what is left on disk.
class DeleteFilesBelow : public ::testing::Test {
  protected:
    // Writes a small file and returns its full path, so that a test can create a file and list it
    // for deletion in one expression. Tests rely on the folders above it being created too.
    fs::path file(std::string_view relative) {
        fs::path path = top_ / relative;
        write_text_file(path, "photo");
        return path;
    }

    const palomir::testing::TempDir dir_;
    // Resolved because a temporary folder can itself be reached through a link, and the tests
    // compare full paths. It reads dir_, so it has to be declared after it.
    const fs::path top_ = fs::canonical(dir_.path());
};

TEST_F(DeleteFilesBelow, DeletesTheFilesAndTheFoldersTheyLeaveEmpty) {
    const Removal removal =
        removal_of({file("Photos/2026/03/IMG_1.cr3"), file("Photos/2026/03/IMG_1.jpg"),
                    file("Photos/2026/04/IMG_2.jpg"), file("Photos/IMG_3.jpg")});
    // This file is not part of the removal, so it must survive and keep its folder 2026/04 in
    // place.
    file("Photos/2026/04/other.jpg");
    // The second pass finds the files already gone and must still succeed. It also shows that a
    // trailing slash on the folder makes no difference.
    for (const std::string folder : {"Photos", "Photos/"}) {
        ASSERT_TRUE(delete_files_below(removal, top_ / folder).ok()) << folder;
    }
    // 2026/03 lost both its files and goes with them.
    EXPECT_FALSE(fs::exists(top_ / "Photos/2026/03"));
    EXPECT_TRUE(fs::exists(top_ / "Photos/2026/04/other.jpg"));
    EXPECT_FALSE(fs::exists(top_ / "Photos/2026/04/IMG_2.jpg"));
    EXPECT_FALSE(fs::exists(top_ / "Photos/IMG_3.jpg"));
    EXPECT_TRUE(fs::exists(top_ / "Photos"));
}

TEST_F(DeleteFilesBelow, NeverRemovesTheFolderItself) {
    // Both b and a become empty and are removed, and the climb must stop at Photos although that
    // is empty as well. The trailing slash matters here: such a path ends in an empty component,
    // so it does not equal the parent of a when compared as it stands.
    const Removal removal = removal_of({file("Photos/a/b/IMG_1.jpg")});
    ASSERT_TRUE(delete_files_below(removal, top_ / "Photos/").ok());
    EXPECT_TRUE(fs::is_directory(top_ / "Photos"));
    EXPECT_TRUE(fs::is_empty(top_ / "Photos"));
}

TEST_F(DeleteFilesBelow, LeavesWhatLiesOutsideTheFolder) {
    const fs::path outside = file("Elsewhere/IMG_1.jpg");
    // Photos2 begins with the same letters as Photos, so a comparison of plain text would wrongly
    // take it as lying inside.
    const fs::path beside = file("Photos2/IMG_2.jpg");
    // Read as written, this path begins with the folder, but its .. leads to Elsewhere.
    const fs::path climbing = top_ / "Photos/../Elsewhere/IMG_3.jpg";
    file("Elsewhere/IMG_3.jpg");
    fs::create_directories(top_ / "Photos");
    // A link inside the folder that leads out of it.
    fs::create_directory_symlink(top_ / "Elsewhere", top_ / "Photos/link");
    // Four of these paths lead outside the folder and the fifth lies inside but does not exist.
    // All of them are passed over without an error.
    const Removal removal = removal_of(
        {outside, beside, climbing, top_ / "Photos/link/IMG_1.jpg", top_ / "Photos/gone.jpg"});
    ASSERT_TRUE(delete_files_below(removal, top_ / "Photos").ok());
    // This covers two entries, because the path through the link names the same file.
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(beside));
    EXPECT_TRUE(fs::exists(top_ / "Elsewhere/IMG_3.jpg"));
    EXPECT_TRUE(fs::is_symlink(top_ / "Photos/link"));

    // A folder reached through a link is resolved before files are compared.
    fs::create_directory_symlink(top_ / "Photos2", top_ / "Alias");
    // The file is listed under Photos2 while the folder is given as Alias, so the two match only
    // once the link is followed. Photos2 is then the folder itself and stays, though empty.
    ASSERT_TRUE(delete_files_below(removal_of({beside}), top_ / "Alias").ok());
    EXPECT_FALSE(fs::exists(beside));
    EXPECT_TRUE(fs::exists(top_ / "Photos2"));
}

TEST_F(DeleteFilesBelow, StopsAtTheFirstFileThatCannotBeRemoved) {
    const fs::path first = file("Photos/IMG_1.jpg");
    // A folder that is not empty stands where the second file was.
    const fs::path second = top_ / "Photos/IMG_2.jpg";
    // Removing a folder that still has something in it fails, which gives an error without
    // depending on file permissions.
    file("Photos/IMG_2.jpg/inside");
    const fs::path third = file("Photos/IMG_3.jpg");
    const Status deleted = delete_files_below(removal_of({first, second, third}), top_ / "Photos");
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(deleted.error().message(), "a photo's file cannot be deleted");
    // The error names the file that stopped the work. The reason has no fixed wording, so the next
    // check only asks that there is one.
    EXPECT_EQ(detail_text(deleted.error(), "path"), second.string());
    EXPECT_NE(detail_text(deleted.error(), "reason"), "(none)");
    // Files are taken in the order listed and nothing is rolled back: the first is already gone,
    // and the third was never reached.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(third));
}

TEST_F(DeleteFilesBelow, ARemovalWithoutFilesTouchesNothing) {
    // With nothing to delete the call succeeds although the folder does not exist, and it does not
    // create it.
    EXPECT_TRUE(delete_files_below(Removal{}, top_ / "Not/there").ok());
    EXPECT_FALSE(fs::exists(top_ / "Not"));
}

using DeleteFilesBelowDeathTest = DeleteFilesBelow;

TEST_F(DeleteFilesBelowDeathTest, TheFolderIsAbsolute) {
    // An absolute folder is a precondition, so breaking it ends the process instead of returning a
    // Status. The Removal is empty here, which shows that the check applies even when there is
    // nothing to delete.
    EXPECT_DEATH((void)delete_files_below(Removal{}, "Photos"),
                 palomir::testing::contract_report(
                     "folder.is_absolute()", "the folder of the files to delete is absolute"));
}

}  // namespace
}  // namespace palomir::catalog
