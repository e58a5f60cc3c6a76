// Volumes of the catalog: their keys, the library folder, volumes followed to
// a new mount point, whether a folder's volume is online, and root records.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "death_pattern.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/rows.hpp"
#include "roots_fixture.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using testing::k_backup;
using testing::k_backup_uuid;
using testing::k_card;
using testing::k_card_uuid;
using testing::k_memory;
using testing::text_of;

using VolumesTest = testing::RootsTest;

// The stored side of a volume, compared as a whole. key is the uuid column, which holds a UUID
// only for volumes that have one and otherwise a text with a prefix such as path: or library:.
struct VolumeRow {
    std::string key;
    std::string name;
    std::string last_mount_path;
    friend bool operator==(const VolumeRow&, const VolumeRow&) = default;
};

// GoogleTest prints both rows with this when a comparison fails; it finds the operator because it
// lies in the namespace of VolumeRow.
std::ostream& operator<<(std::ostream& out, const VolumeRow& row) {
    return out << "{" << row.key << ", " << row.name << ", " << row.last_mount_path << "}";
}

VolumeRow volume_row(detail::Connection& connection, Identifier<VolumeTable> id) {
    Result<std::vector<VolumeRow>> rows =
        connection.rows("SELECT uuid, name, last_mount_path FROM volumes WHERE id = ?",
                        {id.value()}, [](const detail::Statement& row) {
                            // The texts are copied into strings so that they outlive the statement
                            // they are read from.
                            return VolumeRow{std::string(row.text(0)), std::string(row.text(1)),
                                             std::string(row.text(2))};
                        });
    // A failed query and a missing row both give a key that no test expects, so the comparison at
    // the caller fails and prints it.
    if (!rows.ok() || rows->size() != 1) return {"<no row>", "", ""};
    return rows->front();
}

TEST_F(VolumesTest, EachVolumeIsKeyedByItsUuidOrItsMountPoint) {
    // Both volumes are mounted before the roots are added, because the volume of a root is settled
    // by what is mounted at that moment.
    mount(k_card, top_ / "Card é");
    mount(k_memory, top_ / "scratch");
    // folder is the full path a root is added with, volume the row it must lead to, and
    // volume_uuid what the root reports, which stays empty when the key is only a path.
    struct Case {
        fs::path folder;
        VolumeRow volume;
        std::string root_path;  // stored, below the mount point
        std::string volume_uuid;
    };
    // Pictures lies on neither mounted volume, so it belongs to the one at / and its stored path
    // is the full path without the leading slash: /tmp/t/Pictures becomes tmp/t/Pictures. The card
    // is keyed by its UUID, the memory volume by path: and its mount point.
    const Case cases[] = {
        {folder("Pictures/Été"),
         {"path:/", "", "/"},
         (top_ / "Pictures/Été").generic_string().substr(1),
         ""},
        {folder("Card é/DCIM/100CANON"),
         {std::string(k_card_uuid), "EOS_DIGITAL", (top_ / "Card é").native()},
         "DCIM/100CANON",
         std::string(k_card_uuid)},
        {folder("scratch/Ausschnitt"),
         {"path:" + (top_ / "scratch").native(), "", (top_ / "scratch").native()},
         "Ausschnitt",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const Root root = added(c.folder, RootAdditions::folder);
        EXPECT_EQ(root.path, c.folder);
        EXPECT_EQ(root.volume_uuid, c.volume_uuid);
        EXPECT_EQ(root.volume_name, c.volume.name);
        EXPECT_EQ(volume_row(connection(), root.volume_id), c.volume);
        // The root reports its full path, but only the part below the mount point is stored. That
        // is what lets a root move along with its volume.
        EXPECT_EQ(text_of(connection(), "SELECT path FROM roots WHERE id = " + root.id.text()),
                  c.root_path);
    }
}

TEST_F(VolumesTest, AVolumeWithoutUuidMountedElsewhereIsANewVolume) {
    // The same volume appears at two places, which gives two keys, one ending in stick and one in
    // stick 1. Nothing ties them together without a UUID.
    mount(k_memory, top_ / "stick");
    const Root first = added(folder("stick/a"), RootAdditions::folder);
    unmount(k_memory);
    mount(k_memory, top_ / "stick 1");
    const Root second = added(folder("stick 1/a"), RootAdditions::folder);

    EXPECT_NE(second.volume_id, first.volume_id);
    Result<std::size_t> moved = follow_moved_volumes(catalog_);
    ASSERT_TRUE(moved.ok()) << describe_error(moved.error());
    // No volume counts as moved, even though the recorded mount point is gone: only a UUID could
    // tell where the volume went.
    EXPECT_EQ(*moved, 0u);
    // The first root still names the old place.
    Result<Root> old = detail::root_record(connection(), first.id);
    ASSERT_TRUE(old.ok());
    EXPECT_EQ(old->path, top_ / "stick/a");
}

TEST_F(VolumesTest, TheLibraryFolderIsPlacedAndMovedWithItsName) {
    struct Case {
        fs::path given;
        VolumeRow expected;
    };
    // The cases run in order on one catalog. The first gives the library its name and loses its
    // trailing slash. The second drops the dot from the path and keeps the name, although the
    // folder is now called Elsewhere. The last moves it to /, which has no folder name to offer.
    const Case cases[] = {
        {top_ / "Pictures/Bibliothèque/",
         {"library:", "Bibliothèque", (top_ / "Pictures/Bibliothèque").native()}},
        {top_ / "Moved/./Elsewhere",
         {"library:", "Bibliothèque", (top_ / "Moved/Elsewhere").native()}},
        {"/", {"library:", "Bibliothèque", "/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const Status placed = place_library_folder(catalog_, c.given);
        ASSERT_TRUE(placed.ok()) << describe_error(placed.error());
        // The library has the fixed key library:, so placing it again updates its row and adds no
        // other; id 1 stays valid through all cases.
        EXPECT_EQ(count("SELECT count(*) FROM volumes"), 1);
        EXPECT_EQ(volume_row(connection(), Identifier<VolumeTable>(1)), c.expected);
    }
}

TEST_F(VolumesTest, ALibraryFirstPlacedAtTheRootHasNoName) {
    // The name comes from the last part of the path, which / lacks, and unlike the case above
    // there is no earlier name to keep.
    ASSERT_TRUE(place_library_folder(catalog_, "/").ok());
    EXPECT_EQ(volume_row(connection(), Identifier<VolumeTable>(1)),
              (VolumeRow{"library:", "", "/"}));
}

TEST_F(VolumesTest, VolumesWithUuidsAreFollowedWhereTheyAreMountedNow) {
    // The library, a volume without a UUID and the one at / are there to show that following
    // leaves them alone; only the card and the backup can be recognised elsewhere.
    ASSERT_TRUE(place_library_folder(catalog_, folder("Library")).ok());
    mount(k_card, top_ / "Card");
    mount(k_backup, top_ / "Backup");
    mount(k_memory, top_ / "scratch");
    const Root card = added(folder("Card/DCIM"), RootAdditions::folder);
    const Root backup = added(folder("Backup/2024"), RootAdditions::subfolders);
    const Root scratch = added(folder("scratch/x"), RootAdditions::folder);
    const Root pictures = added(folder("Pictures"), RootAdditions::folder);

    // Everything where it was recorded: nothing to follow.
    Result<std::size_t> moved = follow_moved_volumes(catalog_);
    ASSERT_TRUE(moved.ok()) << describe_error(moved.error());
    EXPECT_EQ(*moved, 0u);

    // The card comes back at another place, the backup is gone.
    unmount(k_card);
    unmount(k_backup);
    mount(k_card, top_ / "Card 1");
    moved = follow_moved_volumes(catalog_);
    ASSERT_TRUE(moved.ok()) << describe_error(moved.error());
    // Only the card counts. The backup is mounted nowhere, so its last known place stays recorded
    // and its root can still be shown with a path.
    EXPECT_EQ(*moved, 1u);
    EXPECT_EQ(volume_row(connection(), card.volume_id),
              (VolumeRow{std::string(k_card_uuid), "EOS_DIGITAL", (top_ / "Card 1").native()}));
    EXPECT_EQ(volume_row(connection(), backup.volume_id).last_mount_path,
              (top_ / "Backup").native());
    Result<std::vector<Root>> all = roots(catalog_);
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 4u);
    // Nothing was written to the root itself: its path is put together from the volume's new mount
    // point and the stored DCIM.
    EXPECT_EQ((*all)[0].path, top_ / "Card 1/DCIM");
    EXPECT_EQ((*all)[1].path, top_ / "Backup/2024");
    EXPECT_EQ((*all)[2], scratch);
    EXPECT_EQ((*all)[3], pictures);

    // Moving on again counts again; staying put does not.
    unmount(k_card);
    mount(k_card, top_ / "Card");
    // Returning to an earlier place is a move like any other, since only the last recorded mount
    // point is compared. The first call records it, so the second finds nothing to do.
    EXPECT_EQ(follow_moved_volumes(catalog_).value(), 1u);
    EXPECT_EQ(follow_moved_volumes(catalog_).value(), 0u);
}

TEST_F(VolumesTest, AFailedLookUpChangesNothing) {
    mount(k_card, top_ / "Card");
    mount(k_backup, top_ / "Backup");
    const Root card = added(folder("Card/DCIM"), RootAdditions::folder);
    const Root backup = added(folder("Backup/2024"), RootAdditions::folder);
    unmount(k_card);
    mount(k_card, top_ / "Card 1");
    // The card has really moved when the table becomes unreadable. A look-up that ignored the
    // failure would have something to change, or would take both volumes for gone.
    break_mount_table();

    Result<std::size_t> moved = follow_moved_volumes(catalog_);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().code(), ErrorCode::file_read_failed);
    EXPECT_EQ(volume_row(connection(), card.volume_id).last_mount_path, (top_ / "Card").native());
    EXPECT_EQ(volume_row(connection(), backup.volume_id).last_mount_path,
              (top_ / "Backup").native());

    // The folder is still found under the path recorded for it. Whether its volume is online
    // cannot be told without the mount table, and that has to come back as an error and not as
    // offline.
    Result<FolderVolume> online =
        detail::volume_of_folder(connection(), *folder_at(catalog_, top_ / "Card/DCIM").value());
    ASSERT_FALSE(online.ok());
    EXPECT_EQ(online.error().code(), ErrorCode::file_read_failed);
}

TEST_F(VolumesTest, AFolderIsOnlineWhenItsVolumeCanBeReached) {
    const fs::path library = folder("Library");
    ASSERT_TRUE(place_library_folder(catalog_, library).ok());
    mount(k_card, top_ / "Card");
    mount(k_memory, top_ / "scratch");
    const Root in_library = added(folder("Library/2024"), RootAdditions::folder);
    const Root card = added(folder("Card/DCIM"), RootAdditions::folder);
    const Root scratch = added(folder("scratch/x"), RootAdditions::folder);
    // The outer value() opens the Result, the inner one the optional folder in it.
    const auto folder_of = [&](const Root& root) {
        return folder_at(catalog_, root.path).value().value();
    };
    // An error is recorded and answered with nullopt, which equals neither true nor false, so the
    // comparison at the call fails too. Each call also checks that the folder leads to the same
    // volume as its root.
    const auto online = [&](const Root& root) -> std::optional<bool> {
        Result<FolderVolume> volume = detail::volume_of_folder(connection(), folder_of(root));
        if (!volume.ok()) {
            ADD_FAILURE() << describe_error(volume.error());
            return std::nullopt;
        }
        EXPECT_EQ(volume->volume_id, root.volume_id);
        return volume->online;
    };
    EXPECT_EQ(online(in_library), true);
    EXPECT_EQ(online(card), true);
    EXPECT_EQ(online(scratch), true);

    // Folder ids are read before their places go away.
    const Identifier<FolderTable> library_folder = folder_of(in_library);
    const Identifier<FolderTable> scratch_folder = folder_of(scratch);
    // Each volume goes away in its own manner: the card is unmounted while its folders stay on
    // disk, the library folder is deleted, and the memory volume loses its mount point while it
    // still counts as mounted.
    unmount(k_card);
    fs::remove_all(library);
    fs::remove_all(top_ / "scratch");
    EXPECT_EQ(online(card), false);
    // The ids read earlier are used here, so the look-up by path plays no part in the answer. An
    // offline volume is still named by its id.
    EXPECT_EQ(detail::volume_of_folder(connection(), library_folder).value(),
              (FolderVolume{in_library.volume_id, false}));
    EXPECT_EQ(detail::volume_of_folder(connection(), scratch_folder).value(),
              (FolderVolume{scratch.volume_id, false}));

    Result<FolderVolume> unknown =
        detail::volume_of_folder(connection(), Identifier<FolderTable>(999));
    ASSERT_FALSE(unknown.ok());
    // Comparing the whole Error checks code, message and detail together.
    EXPECT_EQ(unknown.error(), Error(ErrorCode::not_found, "the catalog has no such entry")
                                   .with_detail("entity", "folder"));
}

// The root is the mount point itself, so its directory exists before and after. Looking only for
// the directory would call the volume online in both cases; for a path key something must also be
// mounted there.
TEST_F(VolumesTest, AVolumeWithoutUuidIsOfflineWhenOnlyItsMountPointIsLeft) {
    mount(k_memory, top_ / "scratch");
    const Root scratch = added(folder("scratch"), RootAdditions::folder);
    const Identifier<FolderTable> id = folder_at(catalog_, scratch.path).value().value();
    EXPECT_EQ(detail::volume_of_folder(connection(), id).value(),
              (FolderVolume{scratch.volume_id, true}));
    // The folder stays, as an empty mount point does, with nothing mounted on it.
    unmount(k_memory);
    EXPECT_EQ(detail::volume_of_folder(connection(), id).value(),
              (FolderVolume{scratch.volume_id, false}));
}

TEST_F(VolumesTest, ALibraryRootLiesWhereTheLibraryIsNow) {
    ASSERT_TRUE(place_library_folder(catalog_, folder("Library")).ok());
    const Root root = added(folder("Library/2024/Été"), RootAdditions::subfolders);
    // The library's key is no UUID, and the root reports none, so callers do not get to see the
    // library: text in its place.
    EXPECT_EQ(root.volume_uuid, "");
    EXPECT_EQ(root.volume_name, "Library");
    EXPECT_EQ(root.path, top_ / "Library/2024/Été");

    // The new folder is not created first: neither placing the library nor reading the root needs
    // it to exist.
    ASSERT_TRUE(place_library_folder(catalog_, top_ / "Moved Library").ok());
    Result<Root> moved = detail::root_record(connection(), root.id);
    ASSERT_TRUE(moved.ok()) << describe_error(moved.error());
    // Placing the library again rewrote only the volume, and the root follows: the part below it,
    // 2024/Été, is now joined to the new folder. The volume keeps the name of its first placing.
    EXPECT_EQ(moved->path, top_ / "Moved Library/2024/Été");
    EXPECT_EQ(moved->volume_name, "Library");
    EXPECT_EQ(moved->additions, RootAdditions::subfolders);

    Result<Root> unknown = detail::root_record(connection(), Identifier<RootTable>(42));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(
        unknown.error(),
        Error(ErrorCode::not_found, "the catalog has no such entry").with_detail("entity", "root"));
}

TEST_F(VolumesTest, RootsAreListedInAscendingId) {
    mount(k_card, top_ / "Card");
    // The roots are added in the order b, Card, a, so a list sorted by path would come out
    // differently from one sorted by id.
    const Root b = added(folder("b"), RootAdditions::none);
    // This root is the whole volume, so nothing is left of its path below the mount point. Joining
    // an empty path with the filesystem library's / operator would add a separator and give Card/.
    const Root card = added(folder("Card"), RootAdditions::subfolders);
    const Root a = added(folder("a"), RootAdditions::folder);
    Result<std::vector<Root>> all = roots(catalog_);
    ASSERT_TRUE(all.ok()) << describe_error(all.error());
    EXPECT_EQ(*all, (std::vector<Root>{b, card, a}));
    // The mount point itself is the root's place, without a separator after it.
    EXPECT_EQ(card.path.native(), (top_ / "Card").native());
}

TEST(RootAdditionsNames, EachValueHasItsStoredName) {
    struct Case {
        RootAdditions additions;
        std::string_view name;
    };
    const Case cases[] = {{RootAdditions::none, "none"},
                          {RootAdditions::folder, "folder"},
                          {RootAdditions::subfolders, "subfolders"}};
    for (const Case& c : cases) {
        EXPECT_EQ(detail::additions_name(c.additions), c.name);
        EXPECT_EQ(detail::parse_root_additions(c.name).value(), c.additions);
    }
    // The enumeration is ordered from adding nothing to adding subfolders too, so its values can
    // be compared; inserting or moving one must keep that order.
    EXPECT_LT(RootAdditions::none, RootAdditions::folder);
    EXPECT_LT(RootAdditions::folder, RootAdditions::subfolders);
    // Near misses count as unknown: another case, a missing letter, a trailing space. The error
    // names both the column and the text found there.
    for (const std::string_view text : {"Folder", "", "subfolder", "none "}) {
        Result<RootAdditions> parsed = detail::parse_root_additions(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error(), detail::unknown_value_error("roots.additions", text));
    }
}

TEST(RootAdditionsDeathTest, AValueOutsideTheEnumerationHasNoName) {
    // 3 is the first number past the three values. There is no text to fall back on for it, so the
    // contract ends the process.
    EXPECT_DEATH(
        (void)detail::additions_name(static_cast<RootAdditions>(3)),
        palomir::testing::contract_report("false", "every RootAdditions value has a name"));
}

TEST(VolumeKeys, TheSystemsOwnTableGivesAUuidOrAPathKey) {
    // No described table here: the volume is whatever holds the temporary folder.
    const palomir::testing::TempDir dir;
    // The path is made canonical because the temporary folder may be reached through a symbolic
    // link, and the root's path is compared with it exactly below.
    const fs::path pictures = fs::canonical(dir.path()) / "Pictures";
    fs::create_directories(pictures);
    Result<Catalog> catalog = Catalog::open(dir / "Catalog.palomir", true);
    ASSERT_TRUE(catalog.ok()) << describe_error(catalog.error());
    Result<Root> root = add_root(*catalog, pictures, RootAdditions::folder);
    ASSERT_TRUE(root.ok()) << describe_error(root.error());
    EXPECT_EQ(root->path, pictures);
    const std::string key = testing::text_of(catalog->connection(), "SELECT uuid FROM volumes");
    // Which branch runs depends on the machine, since the volume holding the temporary folder may
    // or may not have a UUID. Without one the key must be an absolute path behind path:, with one
    // it must be the very UUID the root reports.
    if (root->volume_uuid.empty()) {
        EXPECT_TRUE(key.starts_with("path:/")) << key;
    } else {
        EXPECT_EQ(key, root->volume_uuid);
        // A UUID written out has 32 hexadecimal digits and four hyphens, 36 characters.
        EXPECT_EQ(key.size(), 36u);
    }
}

}  // namespace
}  // namespace palomir::catalog
