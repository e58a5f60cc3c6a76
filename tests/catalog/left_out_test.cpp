// Left-out paths: what they cover, how removals record them, how imports and
// prunes forget them.

#include "palomir/catalog/left_out.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "palomir/catalog/roots.hpp"
#include "roots_fixture.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using testing::k_card;
using Entries = std::vector<std::string>;

// An entry matches whole path components, byte for byte. "a" covers "a" and "a/b" but not "ab",
// where the text goes on without a slash, nor "A", as case counts. Coverage runs downwards, so
// "x/y" says nothing about its parent "x".
TEST(IsLeftOut, AnEntryCoversItselfAndWhatLiesBelowIt) {
    const detail::LeftOutPaths entries = {"a", "x/y", "Été", "dir é/sub"};
    struct Case {
        std::string_view path;
        bool left_out;
    };
    // The near misses guard against a plain prefix test. "dir é/subway" starts with the entry "dir
    // é/sub", but the next character is "w" and not "/", so it is not covered; "Étés/1.jpg" does
    // the same for a name with multibyte letters. The empty path, the root's own folder, is not
    // covered by entries that name something inside it.
    const Case cases[] = {
        {"a", true},
        {"a/b", true},
        {"a/b/c.jpg", true},
        {"x/y/z", true},
        {"x/y", true},
        {"Été/IMG_1.jpg", true},
        {"dir é/sub/1.jpg", true},
        {"ab", false},
        {"x", false},
        {"x/yz", false},
        {"b/a", false},
        {"", false},
        {"Ét", false},
        {"Étés/1.jpg", false},
        {"dir é", false},
        {"dir é/subway", false},
        {"A", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::is_left_out(entries, c.path), c.left_out) << c.path;
    }
    // The root's own folder covers every path, its own included.
    const detail::LeftOutPaths whole = {""};
    for (const std::string_view path : {"", "a", "x/y/z", "Été"}) {
        EXPECT_TRUE(detail::is_left_out(whole, path)) << path;
    }
    // Without entries nothing is covered, not even the empty path, so an empty set must not be
    // taken for the set that holds the empty entry.
    EXPECT_FALSE(detail::is_left_out({}, ""));
}

// The helpers write roots, entries, photos and files straight into the tables. A test can
// therefore start from a chosen set of entries, such as "a" beside "a/b", and needs no matching
// folders on disk unless it prunes.
class LeftOutTest : public testing::RootsTest {
  protected:
    // A root recorded by hand on the volume "path:/", so that roots may nest.
    Identifier<RootTable> root_at(const fs::path& path, std::string_view additions) {
        // The volume row is shared by the roots recorded here; OR IGNORE lets a second call for it
        // pass without an error.
        testing::execute(connection(),
                         "INSERT OR IGNORE INTO volumes (uuid, name, last_mount_path)"
                         " VALUES ('path:/', '', '/')");
        // Roots are stored relative to their volume. That volume is mounted at "/", so dropping
        // the first character is enough: "/tmp/t/S" becomes "tmp/t/S". The path given must be
        // absolute.
        const Status inserted = connection().run(
            "INSERT INTO roots (volume_id, path, additions) VALUES"
            " ((SELECT id FROM volumes WHERE uuid = 'path:/'), ?, ?)",
            {detail::text_parameter(path.generic_string().substr(1)),
             detail::text_parameter(additions)});
        EXPECT_TRUE(inserted.ok());
        // The id is that of the roots row, because that insert was the last one on this
        // connection. Another insert placed in between would change what is returned.
        return Identifier<RootTable>(connection().last_insert_id());
    }

    // Adds one entry as it stands, without the merging that leave_out_folder does. A failed ASSERT
    // returns from this helper alone; the calling test goes on and is reported as failed.
    void leave(Identifier<RootTable> root, std::string_view path) {
        const Status inserted =
            connection().run("INSERT INTO left_out (root_id, path) VALUES (?, ?)",
                             {root.value(), detail::text_parameter(path)});
        ASSERT_TRUE(inserted.ok()) << describe_error(inserted.error());
    }

    void leave_all(Identifier<RootTable> root, const Entries& paths) {
        for (const std::string& path : paths) leave(root, path);
    }

    // The entries come back in byte order, which the expected lists rely on: a space sorts before
    // "/", and "É" after "z". If reading fails, the result is a list that matches no expected one,
    // so the caller's comparison fails too instead of reading a value that is not there.
    Entries entries(Identifier<RootTable> root) {
        Result<detail::LeftOutPaths> paths = detail::left_out_of(connection(), root);
        EXPECT_TRUE(paths.ok());
        return paths.ok() ? Entries(paths->begin(), paths->end()) : Entries{"<failed>"};
    }

    // The tests write no folder rows themselves, so folder_id_for has to supply the row for a path
    // such as "a/b". An empty relative path means the root's own folder.
    Identifier<FolderTable> folder_in(Identifier<RootTable> root, const fs::path& relative) {
        return detail::folder_id_for(connection(), root, relative).value();
    }

    // A photo whose files are `names` in `folder`; the first is its primary file.
    Identifier<AssetTable> photo(Identifier<FolderTable> folder, const Entries& names) {
        testing::execute(connection(),
                         "INSERT INTO assets (capture_time, imported_at) VALUES"
                         " ('2024-05-01T10:00:00', '2024-05-02T08:00:00Z')");
        // The id must be read before the files are inserted, since each of those inserts moves
        // last_insert_id on to a file row. The file rows then carry it as their asset_id.
        const Identifier<AssetTable> asset(connection().last_insert_id());
        for (const std::string& name : names) {
            const Status inserted = connection().run(
                "INSERT INTO files (folder_id, name, size, modification_time, format, status,"
                " asset_id, sort_name) VALUES (?, ?, 1, 0, 'jpeg', 'online', ?, ?)",
                {folder.value(), detail::text_parameter(name), asset.value(),
                 detail::text_parameter(name)});
            EXPECT_TRUE(inserted.ok()) << describe_error(inserted.error());
        }
        return asset;
    }
};

// What is recorded depends on the root's additions. A root that adds subfolders records files at
// every depth tried here, one that adds its own folder records just the files directly in it, and
// one that adds nothing records nothing. A file outside that reach would not be added again, so it
// needs no entry.
TEST_F(LeftOutTest, RemovedFilesAreLeftOutWhereTheirRootWouldAddThemAgain) {
    const Identifier<RootTable> everything = root_at(top_ / "S", "subfolders");
    const Identifier<RootTable> own_folder = root_at(top_ / "F", "folder");
    const Identifier<RootTable> nothing = root_at(top_ / "N", "none");
    struct Case {
        Identifier<RootTable> root;
        fs::path folder;
        Entries files;
        Entries recorded;  // the root's entries after the removal
    };
    // The cases build on one another, because the table is not emptied between them. The third
    // adds one file to the root "S", yet expects four entries: one from the first case, two from
    // the second and its own. Reordering the cases means rewriting the expected lists.
    const Case cases[] = {
        {everything, "", {"name.jpg"}, {"name.jpg"}},
        {everything,
         "a/b",
         {"IMG_1.CR3", "IMG_1.jpg"},
         {"a/b/IMG_1.CR3", "a/b/IMG_1.jpg", "name.jpg"}},
        {everything,
         "ab",
         {"IMG_1.CR3"},
         {"a/b/IMG_1.CR3", "a/b/IMG_1.jpg", "ab/IMG_1.CR3", "name.jpg"}},
        {own_folder, "", {"photo é.jpg", "photo é.xmp"}, {"photo é.jpg", "photo é.xmp"}},
        {own_folder, "a", {"IMG_2.jpg"}, {"photo é.jpg", "photo é.xmp"}},
        {nothing, "", {"IMG_3.jpg"}, {}},
    };
    std::vector<Identifier<AssetTable>> assets;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.root.value() << " " << c.folder);
        Result<detail::Transaction> transaction = connection().begin();
        ASSERT_TRUE(transaction.ok());
        assets.push_back(photo(folder_in(c.root, c.folder), c.files));
        // The function is given just the asset's id, so the folders and file names have to come
        // from the photo's rows. It must therefore run while those rows still exist, which means
        // before a removal deletes them. Every file of the photo gets its own entry, the sidecar
        // "photo é.xmp" included.
        const Status recorded = detail::leave_out_removed_files(connection(), assets.back());
        ASSERT_TRUE(recorded.ok()) << describe_error(recorded.error());
        ASSERT_TRUE(transaction->commit().ok());
        EXPECT_EQ(entries(c.root), c.recorded);
    }
    // Recorded already: no error, nothing changes.
    ASSERT_TRUE(detail::leave_out_removed_files(connection(), assets.front()).ok());
    // The photo recorded twice is the first one, "name.jpg". Its root last changed in the third
    // case, so that case's list is what must still be there.
    EXPECT_EQ(entries(everything), cases[2].recorded);
}

// An entry for a folder covers what lies below it, so the entries below become redundant and are
// dropped when the folder is recorded.
TEST_F(LeftOutTest, ARemovedFolderReplacesTheEntriesBelowIt) {
    const Identifier<RootTable> everything = root_at(top_ / "S", "subfolders");
    const Identifier<RootTable> own_folder = root_at(top_ / "F", "folder");
    // "a b" and "ab" are there as neighbours that start with "a" but do not lie below it. In byte
    // order "a b" even falls between "a" and "a/b", so the entries below a folder do not follow
    // directly on the folder's own.
    const Entries before = {"a b", "a/b", "a/c.jpg", "ab", "z/a"};
    struct Case {
        Identifier<RootTable> root;
        std::string_view folder;
        Entries after;
    };
    // Recording "a" removes "a/b" and "a/c.jpg" and adds "a", which turns five entries into four.
    // Recording "a/b", which is there already, changes nothing and is no error. The last two cases
    // are accepted as well, but leave the list as it was.
    const Case cases[] = {
        {everything, "a", {"a", "a b", "ab", "z/a"}},
        {everything, "Été", {"a b", "a/b", "a/c.jpg", "ab", "z/a", "Été"}},
        {everything, "a/b", {"a b", "a/b", "a/c.jpg", "ab", "z/a"}},
        // The root's own folder, and a root that would not add the folder.
        {everything, "", before},
        {own_folder, "a", before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_TRUE(connection().run("DELETE FROM left_out", {}).ok());
        leave_all(c.root, before);
        Result<detail::Transaction> transaction = connection().begin();
        ASSERT_TRUE(transaction.ok());
        const Status left = detail::leave_out_folder(connection(), c.root, c.folder);
        ASSERT_TRUE(left.ok()) << describe_error(left.error());
        ASSERT_TRUE(transaction->commit().ok());
        EXPECT_EQ(entries(c.root), c.after);
    }
}

// Clearing is the reverse of leaving out: it removes the entry for the path itself and those below
// it, for one root. It does not look upwards, so after clearing "a/b" the entry "a" is still there
// and goes on covering that path.
TEST_F(LeftOutTest, ClearingTakesThePathAndWhatLiesBelowIt) {
    const Identifier<RootTable> root = root_at(top_ / "S", "subfolders");
    const Identifier<RootTable> neighbour = root_at(top_ / "T", "subfolders");
    const Entries before = {"a", "a b", "a/b", "a/b/c.jpg", "ab", "x/a", "Été/1.jpg", "Été 2"};
    struct Case {
        std::string_view path;
        Entries after;
    };
    // "a" takes three entries with it: "a", "a/b" and "a/b/c.jpg". "Été" has no entry of its own,
    // yet "Été/1.jpg" below it goes, while "Été 2" stays. The empty path is the root's own folder,
    // so clearing it empties the root's list.
    const Case cases[] = {
        {"a", {"a b", "ab", "x/a", "Été 2", "Été/1.jpg"}},
        {"a/b", {"a", "a b", "ab", "x/a", "Été 2", "Été/1.jpg"}},
        {"Été", {"a", "a b", "a/b", "a/b/c.jpg", "ab", "x/a", "Été 2"}},
        {"missing", before},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(connection().run("DELETE FROM left_out", {}).ok());
        leave_all(root, before);
        // The second root holds the same path "a" as the first, so a deletion that forgot to
        // compare the root would show here.
        leave(neighbour, "a");
        const Status cleared = detail::clear_left_out(connection(), root, c.path);
        ASSERT_TRUE(cleared.ok()) << describe_error(cleared.error());
        Entries expected = c.after;
        // The lists above are not all in byte order: "Été/1.jpg" comes before "Été 2" in the
        // starting list, although a space sorts before a slash. Sorting brings them into the order
        // in which the entries are read.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries(root), expected);
        EXPECT_EQ(entries(neighbour), Entries{"a"});
    }
}

// The import names a place on disk, not a root, so it is compared with the roots one by one. A
// root at or below the imported folder loses its whole list. A root that contains the folder loses
// the entries at and below the folder's relative path. Other roots keep theirs.
TEST_F(LeftOutTest, AnImportTakesBackWhatWasLeftOutAtAndBelowIt) {
    const fs::path photos = top_ / "X/Photos";
    const Identifier<RootTable> photos_root = root_at(photos, "subfolders");
    const Identifier<RootTable> trip_root = root_at(photos / "2024/Trip", "subfolders");
    const Identifier<RootTable> other_root = root_at(top_ / "X/Other", "subfolders");
    // "Photos 2" starts with the text "Photos" but is a sibling, so importing "Photos" must leave
    // its entries alone.
    const Identifier<RootTable> sibling_root = root_at(top_ / "X/Photos 2", "subfolders");
    const Entries photos_before = {"2024", "2024/a.jpg", "2024x", "2025/b.jpg", "Été"};
    const Entries trip_before = {"d1", "e.jpg"};
    struct Case {
        fs::path imported;
        Entries photos_after;
        Entries trip_after;
        bool neighbours_cleared = false;  // X/Other and X/Photos 2
    };
    // Importing "Photos/2024" clears "2024" and "2024/a.jpg" from the outer root and keeps
    // "2024x". The root at "2024/Trip" lies below the import and is emptied. A trailing slash
    // makes no difference. Importing "2024/Trip/d1" clears "d1" from the inner root, while the
    // outer root's entry "2024" stays because it lies above the import.
    const Case cases[] = {
        {photos / "2024", {"2024x", "2025/b.jpg", "Été"}, {}},
        {photos / "2024/", {"2024x", "2025/b.jpg", "Été"}, {}},
        {photos, {}, {}},
        {top_ / "X", {}, {}, true},
        {photos / "2024/Trip/d1", photos_before, {"e.jpg"}},
        {photos / "Été", {"2024", "2024/a.jpg", "2024x", "2025/b.jpg"}, trip_before},
        {top_ / "Y", photos_before, trip_before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imported);
        ASSERT_TRUE(connection().run("DELETE FROM left_out", {}).ok());
        leave_all(photos_root, photos_before);
        leave_all(trip_root, trip_before);
        leave(other_root, "z");
        leave(sibling_root, "2024");
        const Status cleared = clear_left_out_below(catalog_, c.imported);
        ASSERT_TRUE(cleared.ok()) << describe_error(cleared.error());
        EXPECT_EQ(entries(photos_root), c.photos_after);
        EXPECT_EQ(entries(trip_root), c.trip_after);
        EXPECT_EQ(entries(other_root), c.neighbours_cleared ? Entries{} : Entries{"z"});
        EXPECT_EQ(entries(sibling_root), c.neighbours_cleared ? Entries{} : Entries{"2024"});
    }
}

// An entry is forgotten when its path no longer exists, but a missing path proves that only if the
// root itself can be reached. The three roots are a present folder, one on a card that was taken
// out and one whose folder was never made.
TEST_F(LeftOutTest, PruningForgetsWhatIsGoneFromReachableRoots) {
    const fs::path present = folder("Present");
    palomir::testing::write_text_file(present / "kept.jpg", "x");
    palomir::testing::write_text_file(present / "Été.jpg", "x");
    palomir::testing::write_text_file(present / "dir/inner.jpg", "x");
    mount(k_card, top_ / "Card");
    const Root present_root = added(present, RootAdditions::subfolders);
    const Root card_root = added(folder("Card/DCIM"), RootAdditions::subfolders);
    const Identifier<RootTable> removed_root = root_at(top_ / "Removed", "subfolders");
    // The list mixes files and folders that exist with ones that do not, at both levels. The empty
    // entry stands for the root's own folder, which exists, so it stays. "gone dir" and "gone
    // dir/x.jpg" are both forgotten, while "dir" and "dir/inner.jpg" both stay, since pruning does
    // not merge entries.
    leave_all(present_root.id, {"", "kept.jpg", "gone.jpg", "dir", "dir/gone", "gone dir",
                                "gone dir/x.jpg", "Été.jpg", "dir/inner.jpg"});
    leave_all(card_root.id, {"gone.jpg"});
    leave_all(removed_root, {"a", "b.jpg"});
    // The card goes away, with its mount point.
    unmount(k_card);
    // With the mount point gone too, no path of the card's root exists any more. Its entry must
    // survive even so, or putting the card back would add the removed photo again.
    fs::remove_all(top_ / "Card");

    const Status pruned = prune_left_out(catalog_);
    ASSERT_TRUE(pruned.ok()) << describe_error(pruned.error());
    EXPECT_EQ(entries(present_root.id),
              (Entries{"", "dir", "dir/inner.jpg", "kept.jpg", "Été.jpg"}));
    EXPECT_EQ(entries(card_root.id), Entries{"gone.jpg"});
    EXPECT_EQ(entries(removed_root), (Entries{"a", "b.jpg"}));
    // Nothing on disk was touched.
    EXPECT_EQ(testing::entries_of(present), (Entries{"dir", "kept.jpg", "Été.jpg"}));
    EXPECT_EQ(testing::entries_of(present / "dir"), Entries{"inner.jpg"});
}

// An existing folder at the root's path is not enough to call the root reachable; the volume there
// must be the root's own. "gone.jpg" was never written to either volume, so it survives just as
// long as pruning passes the root over.
TEST_F(LeftOutTest, PruningKeepsTheEntriesOfAMountPointWhoseVolumeIsNotThere) {
    mount(testing::k_card, top_ / "Card");
    mount(testing::k_memory, top_ / "Scratch");
    const Root card_root = added(top_ / "Card", RootAdditions::subfolders);
    const Root scratch_root = added(top_ / "Scratch", RootAdditions::subfolders);
    leave_all(card_root.id, {"gone.jpg"});
    leave_all(scratch_root.id, {"gone.jpg"});
    // Unmounted, each mount point stays behind as an empty folder of the
    // volume above it; then another card is mounted where the first one was.
    unmount(testing::k_card);
    unmount(testing::k_memory);
    // The first pass finds bare mount points, the second a different card at the first one's path.
    // In both, looking for "gone.jpg" would find nothing, and yet the entry must be kept.
    for (const bool other_card : {false, true}) {
        if (other_card) mount(testing::k_backup, top_ / "Card");
        const Status pruned = prune_left_out(catalog_);
        ASSERT_TRUE(pruned.ok()) << describe_error(pruned.error());
        EXPECT_EQ(entries(card_root.id), Entries{"gone.jpg"}) << other_card;
        EXPECT_EQ(entries(scratch_root.id), Entries{"gone.jpg"}) << other_card;
    }
    // Back in place, what is gone from them is forgotten.
    unmount(testing::k_backup);
    mount(testing::k_card, top_ / "Card");
    mount(testing::k_memory, top_ / "Scratch");
    // Nothing on the volumes has changed since the earlier passes, only that the right ones are
    // mounted again. That alone makes the same entries go.
    ASSERT_TRUE(prune_left_out(catalog_).ok());
    EXPECT_EQ(entries(card_root.id), Entries{});
    EXPECT_EQ(entries(scratch_root.id), Entries{});
}

}  // namespace
}  // namespace palomir::catalog
