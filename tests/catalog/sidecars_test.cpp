// Sidecar files beside real files of real catalogs: writing, changes made
// outside the catalog, conflicts, and rows that would lead out of their root.

#include "palomir/catalog/sidecars.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "palomir/catalog/tags.hpp"
#include "palomir/catalog/virtual_copies.hpp"
#include "sidecar_fixture.hpp"

namespace palomir::catalog {
namespace {

namespace fs = std::filesystem;
using testing::detail_of;
using testing::execute;

TEST(SidecarNames, PathsAndNames) {
    EXPECT_EQ(detail::sidecar_path_of("/a/b.NEF"), fs::path("/a/b.NEF.palomir"));
    struct Case {
        const char* path;
        bool sidecar;
    };
    // Only the last path component counts: the suffix must end it in exactly this case, with
    // something before it. A name that starts with a dot is refused even when the rest fits, and a
    // folder "a.palomir" does not turn the file "b" inside it into a sidecar.
    for (const Case& c :
         {Case{"/a/b.NEF.palomir", true}, Case{"x.palomir", true}, Case{"/a/.palomir", false},
          Case{".b.NEF.palomir", false}, Case{"b.NEF.PALOMIR", false},
          Case{"b.NEF.palomir.bak", false}, Case{"/a.palomir/b", false}}) {
        EXPECT_EQ(detail::is_sidecar_name(c.path), c.sidecar) << c.path;
    }
}

// Adds a search of a whole tree to the fixture, so that a test can show that no sidecar was
// written anywhere, not merely that one is absent at the path where it was expected.
class Sidecars : public testing::SidecarsTest {
  protected:
    // Collects regular files by their suffix at any depth. Files that lie directly in a folder
    // named "*.palomir" are left out, since they belong to a catalog package and not to a photo.
    std::vector<fs::path> sidecars_below(const fs::path& top) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            // The catalog's own package is named "*.palomir" too.
            if (entry.is_regular_file() && entry.path().filename().string().ends_with(".palomir") &&
                entry.path().parent_path().extension() != ".palomir") {
                found.push_back(entry);
            }
        }
        return found;
    }
};

// Follows one sidecar through first write, idle write, write after edits and write after deletion.
// After each real write the row must hold the hash of exactly the bytes on disk, because later
// writes and change reports compare the file with that hash.
TEST_F(Sidecars, AreWrittenOnceAndRewrittenWhenTheCatalogChanges) {
    const Photo photo = sidecar_photo();
    ASSERT_EQ(written(photo), SidecarWrite::written);
    const std::string first = read(photo.sidecar);
    EXPECT_EQ(row_hash(photo), detail::sidecar_hash(first));
    EXPECT_EQ(row_conflict(photo), 0);
    // Protobuf's JSON printer leaves out fields at their default unless told otherwise, so a
    // rating of 0 and an empty tag list appear here only if the writer asks for them.
    EXPECT_NE(first.find("\"sidecarVersion\": 1"), std::string::npos) << first;
    EXPECT_NE(first.find("\"rating\": 0"), std::string::npos);
    EXPECT_NE(first.find("\"tags\": []"), std::string::npos);
    EXPECT_NE(first.find("\"VERSION_KIND_MASTER\""), std::string::npos);

    // With no change in the catalog the second write reports unchanged, and the file keeps its
    // text.
    EXPECT_EQ(written(photo), SidecarWrite::unchanged);
    EXPECT_EQ(read(photo.sidecar), first);

    // Three edits of different kinds come before a single write: a rating, a tag and a second
    // version. The one file must carry them all, with the master at index 0 and the virtual copy
    // at index 1.
    const VersionId ids[] = {photo.master};
    ASSERT_TRUE(set_rating(catalog_, ids, 3).ok());
    ASSERT_TRUE(add_tags(catalog_, photo.master, {"sea"}).ok());
    ASSERT_TRUE(create_virtual_copy(catalog_, photo.master, k_user, "Copy").ok());
    EXPECT_EQ(written(photo), SidecarWrite::written);
    const v1::Sidecar sidecar = message_of(photo.sidecar);
    ASSERT_EQ(sidecar.versions_size(), 2);
    EXPECT_EQ(sidecar.file_name(), "IMG_0001.CR2");
    EXPECT_EQ(sidecar.versions(0).rating(), 3u);
    EXPECT_EQ(sidecar.versions(0).tags_size(), 1);
    EXPECT_EQ(sidecar.versions(1).kind(), v1::VERSION_KIND_VIRTUAL_COPY);
    EXPECT_EQ(row_hash(photo), detail::sidecar_hash(read(photo.sidecar)));

    // A sidecar deleted while in step is written again.
    fs::remove(photo.sidecar);
    // The row still holds a matching hash here, so a writer that looked only at the row would
    // answer unchanged and leave the photo without a sidecar.
    EXPECT_EQ(written(photo), SidecarWrite::written);
    EXPECT_TRUE(fs::exists(photo.sidecar));
}

// A plain write never replaces a file that the catalog's row does not vouch for. It records the
// conflict and leaves the file, and only a forced write ends that state.
TEST_F(Sidecars, AFileTheCatalogDidNotWriteIsAConflictUntilForced) {
    const Photo photo = sidecar_photo();
    ASSERT_EQ(written(photo), SidecarWrite::written);
    const std::string own = read(photo.sidecar);
    // Even the catalog's own content counts as foreign without a row.
    execute(connection(), "DELETE FROM sidecars");
    // The refused write still creates a row: it stores the hash of the file it found together with
    // the conflict flag, which is what sidecar_of reports below.
    EXPECT_EQ(written(photo), SidecarWrite::conflict);
    EXPECT_EQ(row_conflict(photo), 1);
    EXPECT_EQ(row_hash(photo), detail::sidecar_hash(own));
    EXPECT_EQ(read(photo.sidecar), own);
    Result<bool> in_conflict = sidecar_of(catalog_, photo.asset);
    ASSERT_TRUE(in_conflict.ok());
    EXPECT_TRUE(*in_conflict);

    // In conflict the file is not even read.
    write(photo.sidecar, "not json");
    EXPECT_EQ(written(photo), SidecarWrite::conflict);
    EXPECT_EQ(read(photo.sidecar), "not json");

    // Force replaces the foreign text with the catalog's content and clears the flag. The text
    // equals the first write's, as nothing in the catalog changed in between.
    EXPECT_EQ(written(photo, true), SidecarWrite::written);
    EXPECT_EQ(read(photo.sidecar), own);
    EXPECT_EQ(row_conflict(photo), 0);
    EXPECT_FALSE(*sidecar_of(catalog_, photo.asset));

    // Forced over a conflict whose file holds the catalog's content already.
    ASSERT_TRUE(record_sidecar(catalog_, photo.asset, photo.sidecar).ok());
    // Recording a sidecar marks a conflict even though the bytes on disk are the ones the catalog
    // would write.
    EXPECT_EQ(row_conflict(photo), 1);
    // The result is unchanged because the file needs no new bytes, yet the flag must still be
    // cleared. A writer that returned early on equal content would leave the photo in conflict for
    // good.
    EXPECT_EQ(written(photo, true), SidecarWrite::unchanged);
    EXPECT_EQ(row_conflict(photo), 0);
}

// The reported path is resolved to its photo and the file's hash is compared with the row's. The
// flag new_conflict is true only on the step from in step to conflict, so repeated reports about
// one file announce it once.
TEST_F(Sidecars, ChangesReportedByPathBecomeConflictsOnce) {
    const Photo photo = sidecar_photo();
    ASSERT_EQ(written(photo), SidecarWrite::written);
    // A report about the catalog's own write finds the same hash and so raises no conflict.
    Result<std::optional<SidecarChange>> same = sidecar_changed(catalog_, photo.sidecar);
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(*same,
              (SidecarChange{.asset = photo.asset, .conflict = false, .new_conflict = false}));

    // Rewrites the file with a rating of 2 behind the catalog's back, so its hash no longer
    // matches the stored one.
    edit(photo.sidecar, [](v1::Sidecar& sidecar) { sidecar.mutable_versions(0)->set_rating(2); });
    Result<std::optional<SidecarChange>> changed = sidecar_changed(catalog_, photo.sidecar);
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(*changed,
              (SidecarChange{.asset = photo.asset, .conflict = true, .new_conflict = true}));
    // The row takes over the hash of the foreign file, while the conflict flag remembers that the
    // catalog did not write it.
    EXPECT_EQ(row_hash(photo), detail::sidecar_hash(read(photo.sidecar)));
    Result<std::optional<SidecarChange>> again = sidecar_changed(catalog_, photo.sidecar);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again,
              (SidecarChange{.asset = photo.asset, .conflict = true, .new_conflict = false}));
    // Changed once more while in conflict: stored, but not a new conflict.
    write(photo.sidecar, "{}");
    EXPECT_EQ(*sidecar_changed(catalog_, photo.sidecar),
              (SidecarChange{.asset = photo.asset, .conflict = true, .new_conflict = false}));
}

// Only the primary file of a photo has a sidecar. The photo here has IMG_0002.CR2 as its primary
// file and IMG_0002.JPG as a companion.
TEST_F(Sidecars, ChangesBesideNoPrimaryFileAreNotSidecars) {
    const AddedPhoto pair = add(new_photo("IMG_0002.CR2", {"IMG_0002.JPG"}));
    const fs::path companion = root_.path / "IMG_0002.JPG.palomir";
    const fs::path unknown = root_.path / "IMG_0003.CR2.palomir";
    const fs::path hidden = root_.path / ".IMG_0002.CR2.palomir";
    // All four files exist when they are reported, so the empty answer comes from their names: a
    // companion's, one of no photo, a hidden one and one with another suffix.
    for (const fs::path& path : {companion, unknown, hidden, root_.path / "IMG_0002.CR2.xmp"}) {
        write(path, "{}");
        Result<std::optional<SidecarChange>> change = sidecar_changed(catalog_, path);
        ASSERT_TRUE(change.ok()) << path;
        EXPECT_FALSE(change->has_value()) << path;
    }
    // No file at the path: nothing either.
    Result<std::optional<SidecarChange>> absent =
        sidecar_changed(catalog_, root_.path / "IMG_0002.CR2.palomir");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->has_value());
    // None of the reports may have left a row behind for the photo.
    EXPECT_EQ(number("SELECT count(*) FROM sidecars WHERE asset_id = ?", {pair.asset.value()}), 0);
}

// An unavailable file is an ordinary result and not an error, and it leaves neither a sidecar nor
// a row.
TEST_F(Sidecars, UnavailableFilesGetNoSidecar) {
    for (const char* status : {"missing", "offline"}) {
        const Photo photo = sidecar_photo(std::string("IMG_") + status + ".CR2");
        // The status is changed in the database alone, so the refusal follows the row's status.
        execute(connection(), std::string("UPDATE files SET status = '") + status +
                                  "' WHERE asset_id = " + std::to_string(photo.asset.value()));
        EXPECT_EQ(written(photo), SidecarWrite::file_unavailable) << status;
        EXPECT_FALSE(fs::exists(photo.sidecar));
        EXPECT_EQ(row_conflict(photo), -1);
    }
    // An asset that does not exist is an error, unlike a photo whose file is merely unavailable.
    const Result<SidecarWrite> no_photo =
        write_sidecar(catalog_, Identifier<AssetTable>(9999), false);
    ASSERT_FALSE(no_photo.ok());
    EXPECT_EQ(detail_of(no_photo.error(), "entity"), "asset");
}

// The target path is built from the folder and the name in the database, so both are checked
// before anything is written.
TEST_F(Sidecars, RowsLeadingOutOfTheirRootGetNoSidecarAnywhere) {
    struct Case {
        std::string folder;
        std::string name;
    };
    int n = 0;
    const std::string elsewhere = (top_ / "elsewhere").string();
    // The folder "a/../.." resolves to the parent of the root, and an absolute folder would
    // replace the root when joined to it. The folder "." and the name "a/IMG.CR2" stay inside, but
    // they are refused all the same: a folder must be in plain form and a name must be a single
    // component.
    for (const Case& c : {Case{"..", "IMG.CR2"}, Case{"a/../..", "IMG.CR2"}, Case{".", "IMG.CR2"},
                          Case{elsewhere, "IMG.CR2"}, Case{"", "../IMG.CR2"}, Case{"", "a/IMG.CR2"},
                          Case{"", ".."}, Case{"", ""}}) {
        const Photo photo = sidecar_photo("IMG_" + std::to_string(n++) + ".CR2");
        const std::int64_t file =
            number("SELECT primary_file_id FROM assets WHERE id = ?", {photo.asset.value()});
        // Several cases share the empty folder, whose row may exist already, hence OR IGNORE. The
        // update below then looks the folder up by its path.
        ASSERT_TRUE(connection()
                        .run("INSERT OR IGNORE INTO folders (root_id, relative_path)"
                             " VALUES (?, ?)",
                             {root_.id.value(), detail::text_parameter(c.folder)})
                        .ok());
        ASSERT_TRUE(connection()
                        .run("UPDATE files SET name = ?, folder_id = (SELECT id FROM folders"
                             " WHERE root_id = ? AND relative_path = ?) WHERE id = ?",
                             {detail::text_parameter(c.name), root_.id.value(),
                              detail::text_parameter(c.folder), file})
                        .ok());
        // Forced, so that the refusal cannot stem from a conflict with a file already there.
        const Result<SidecarWrite> refused = write_sidecar(catalog_, photo.asset, true);
        ASSERT_FALSE(refused.ok()) << c.folder << " " << c.name;
        EXPECT_EQ(refused.error().code(), ErrorCode::file_write_failed);
        EXPECT_EQ(refused.error().message(), "cannot write file");
        EXPECT_EQ(detail_of(refused.error(), "reason"), "the file lies outside its root's folder");
        EXPECT_EQ(row_conflict(photo), -1);
    }
    // Searches from the folder above, which also covers the places the rows pointed to.
    EXPECT_TRUE(sidecars_below(top_).empty());
}

// A link at the sidecar's path counts as a file the catalog did not write. A plain write leaves it
// in place, and a forced one puts a regular file where the link was.
TEST_F(Sidecars, ASidecarThatIsALinkIsReplacedOnlyWhenForcedAndNeverReadThrough) {
    const fs::path outside = top_ / "outside.txt";
    write(outside, "root:x:0:0:SECRET-LINE\n");
    const Photo photo = sidecar_photo();
    fs::create_symlink(outside, photo.sidecar);
    EXPECT_EQ(written(photo), SidecarWrite::conflict);
    EXPECT_EQ(row_conflict(photo), 1);
    EXPECT_TRUE(fs::is_symlink(photo.sidecar));
    EXPECT_EQ(written(photo, true), SidecarWrite::written);
    EXPECT_FALSE(fs::is_symlink(photo.sidecar));
    EXPECT_EQ(row_conflict(photo), 0);
    // A forced write that followed the link would have replaced this text with the sidecar's.
    EXPECT_EQ(read(outside), "root:x:0:0:SECRET-LINE\n");
}

}  // namespace
}  // namespace palomir::catalog
