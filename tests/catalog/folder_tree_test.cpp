// The folder tree of a real catalog with roots in a temporary folder: its
// order, counts and states, and the two folder commands.

#include "palomir/catalog/folder_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "palomir/catalog/virtual_copies.hpp"
#include "photos_fixture.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

// Returns "(none)" for an absent key, so a test can expect a missing detail with the same
// comparison as a present one. A detail of a type other than string would make std::get throw.
std::string folder_detail(const Error& error, const std::string& key) {
    const auto found = error.details().find(key);
    return found == error.details().end() ? std::string("(none)")
                                          : std::get<std::string>(found->second);
}

// The photos root of the fixture adds nothing; two more roots add their folder
// and their subfolders.
class FolderTreeTest : public testing::PhotosTest {
  protected:
    // A photo whose primary file lies at `relative` below the root; the file is
    // described, not written.
    AddedPhoto photo_in(const Root& root, std::string_view relative) {
        // The file exists as a row in the catalog and not on disk, so tests that count versions
        // need no real picture. The format is given outright and the content hash is left empty.
        NewPhoto photo;
        photo.file = NewFile{.path = root.path / relative,
                             .size = 1000,
                             .modification_time = 1'700'000'000'000'000'000,
                             .format = format_named("jpg"),
                             .content_hash = std::nullopt};
        photo.document = document_;
        Result<AddedPhoto> added = add_photo(catalog_, root.id, photo);
        // ASSERT_* needs a function returning void, so a failure is recorded with ADD_FAILURE and
        // a default AddedPhoto goes back to the caller, whose test runs on.
        if (!added.ok()) {
            ADD_FAILURE() << describe_error(added.error());
            return {};
        }
        return std::move(added).value();
    }

    // The folder row at `relative` below the root, made with its directory.
    Identifier<FolderTable> folder_in(const Root& root, std::string_view relative) {
        // The directory comes first, so that a listing made after this call finds the folder
        // present. A test that wants an absent folder deletes the directory afterwards.
        fs::create_directories(root.path / relative);
        // The rows for the folder and for missing folders above it are written in one transaction
        // and stay only through the commit below.
        Result<detail::Transaction> transaction = connection().begin();
        EXPECT_TRUE(transaction.ok());
        // A folder that has a row already gives the same id again. The tests rely on it:
        // folder_in(root, "") looks up a root's own folder, the one with the empty relative path.
        Result<Identifier<FolderTable>> id =
            detail::folder_id_for(connection(), root.id, fs::path(relative));
        EXPECT_TRUE(id.ok()) << describe_error(id.error());
        EXPECT_TRUE(transaction->commit().ok());
        return id.ok() ? *id : Identifier<FolderTable>();
    }

    // An error is recorded as a failure before the empty list is returned, so a failed read can't
    // pass for a catalog without folders.
    std::vector<FolderEntry> tree() {
        Result<std::vector<FolderEntry>> entries = folder_tree(catalog_);
        if (!entries.ok()) {
            ADD_FAILURE() << describe_error(entries.error());
            return {};
        }
        return std::move(entries).value();
    }

    // The listed paths relative to the temporary folder, in list order.
    std::vector<std::string> listed_paths() {
        std::vector<std::string> paths;
        for (const FolderEntry& entry : tree()) {
            // lexically_relative works on the text of the paths and never asks the disk, so
            // folders whose directory is gone can be listed too. For the root S, top_/S/a becomes
            // "S/a".
            paths.push_back(entry.path.lexically_relative(top_).generic_string());
        }
        return paths;
    }

    // Reads the whole tree again on each call, so the entry shows the database and the disk as
    // they are now. Entries fetched before a change don't follow it.
    FolderEntry entry_of(Identifier<FolderTable> folder) {
        for (const FolderEntry& entry : tree()) {
            if (entry.id == folder) return entry;
        }
        ADD_FAILURE() << "folder " << folder.text() << " is not listed";
        return {};
    }

    FolderAdditions additions_of(Identifier<FolderTable> folder) {
        return entry_of(folder).additions;
    }

    // Gives each row as "root id:path", for example "2:a" for folder a of root 2. The fixed order
    // lets two results be compared as whole lists to show that nothing was written in between.
    std::vector<std::string> left_out_paths() {
        std::vector<std::string> paths;
        const Status read = connection().each_row(
            "SELECT root_id || ':' || path FROM left_out ORDER BY root_id, path", {},
            [&](const detail::Statement& row) -> Status {
                // row.text(0) is copied into a string here because the list has to outlive the
                // statement that is being stepped.
                paths.emplace_back(row.text(0));
                return {};
            });
        EXPECT_TRUE(read.ok());
        return paths;
    }

    // Members are initialised in the order they are declared, so S is recorded before F. The
    // listings come in id order and expect S ahead of F; swapping these two lines would break
    // them.
    const Root subfolders_ = added(folder("S"), RootAdditions::subfolders);
    const Root folder_only_ = added(folder("F"), RootAdditions::folder);
};

TEST_F(FolderTreeTest, ACatalogWithoutRootsListsNoFolders) {
    // Removing a root's own folder removes the root itself, so these three calls leave the catalog
    // without roots.
    ASSERT_TRUE(remove_folder(catalog_, folder_in(root_, "")).ok());
    ASSERT_TRUE(remove_folder(catalog_, folder_in(subfolders_, "")).ok());
    ASSERT_TRUE(remove_folder(catalog_, folder_in(folder_only_, "")).ok());
    EXPECT_EQ(count("SELECT count(*) FROM roots"), 0);
    EXPECT_TRUE(tree().empty());
}

TEST_F(FolderTreeTest, RootsComeInIdOrderAndSiblingsInNaturalOrder) {
    // The names are made out of order, so neither the order of insertion nor a plain byte
    // comparison gives the expected list. Bytes would put C and IMG_10 ahead of IMG_2 and b last.
    for (const char* name : {"IMG_10", "C", "IMG_2", "b", "IMG_2/z", "IMG_2/a"}) {
        folder_in(subfolders_, name);
    }
    folder_in(root_, "x");
    // Digits compare as numbers, so IMG_2 precedes IMG_10, and case doesn't separate b from C. The
    // children of IMG_2 follow it directly, before its sibling IMG_10. F is listed although the
    // test makes no folder in it.
    EXPECT_EQ(listed_paths(),
              (std::vector<std::string>{"Photos", "Photos/x", "S", "S/b", "S/C", "S/IMG_2",
                                        "S/IMG_2/a", "S/IMG_2/z", "S/IMG_10", "F"}));
    // A parent always comes before its children.
    const std::vector<FolderEntry> entries = tree();
    // With this order one pass over the list can attach a folder to a parent it has already met.
    // Entries without a parent are the roots' own folders and are skipped.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].parent) continue;
        bool parent_before = false;
        for (std::size_t j = 0; j < i; ++j) parent_before |= entries[j].id == *entries[i].parent;
        EXPECT_TRUE(parent_before) << entries[i].path;
    }
}

TEST_F(FolderTreeTest, RowsNoRootsOwnFolderLeadsToAreNotListed) {
    folder_in(subfolders_, "a");
    // A folder that is its own parent, in a root that has its own folder.
    const Identifier<FolderTable> loop = folder_in(subfolders_, "loop");
    // The row now leads only to itself. A walk down from the own folder of S never reaches it,
    // while its sibling a stays reachable.
    testing::execute(connection(), "UPDATE folders SET parent_id = id WHERE id = " + loop.text());
    // A root whose own folder row has become a child of its own child.
    const Identifier<FolderTable> own = folder_in(folder_only_, "");
    const Identifier<FolderTable> child = folder_in(folder_only_, "d");
    // The own folder of F and its child d now form a ring of two rows, and no row of F is left
    // without a parent to start from. Neither may appear, and the listing has to end all the same.
    testing::execute(connection(), "UPDATE folders SET parent_id = " + child.text() +
                                       " WHERE id = " + own.text());
    EXPECT_EQ(listed_paths(), (std::vector<std::string>{"Photos", "S", "S/a"}));
}

TEST_F(FolderTreeTest, ThePlacesAreTheTreesEntriesWithoutCountsOrPresence) {
    // The photos give the full tree counts other than zero: S/x holds one version itself and two
    // with its subfolders. Without them the zeros expected below would prove nothing.
    photo_in(subfolders_, "x/1.jpg");
    photo_in(subfolders_, "x/y/2.jpg");
    folder_in(subfolders_, "x/empty");
    folder_in(root_, "a");
    // A folder switched off and one gone from the disk are placed all the same.
    const Status switched = set_folder_additions(catalog_, folder_in(subfolders_, "b"), false);
    ASSERT_TRUE(switched.ok()) << describe_error(switched.error());
    // The row stays when the directory goes. The folder must keep its place in both lists.
    fs::remove_all(root_.path / "a");

    const std::vector<FolderEntry> full = tree();
    Result<std::vector<FolderEntry>> places = folder_places(catalog_);
    ASSERT_TRUE(places.ok()) << describe_error(places.error());
    // The sizes have to match before the loop indexes both lists by the same position.
    ASSERT_EQ(places->size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
        SCOPED_TRACE(full[i].path);
        // Three fields are reset and the others compared as they are, so id, parent, root, path,
        // additions and order must agree with the full tree.
        FolderEntry expected = full[i];
        expected.versions = 0;
        expected.versions_with_subfolders = 0;
        expected.present = false;
        EXPECT_EQ((*places)[i], expected);
    }
}

TEST_F(FolderTreeTest, VersionsAreCountedInTheFolderAndWithItsSubfolders) {
    const AddedPhoto first = photo_in(subfolders_, "x/1.jpg");
    photo_in(subfolders_, "x/2.jpg");
    // A virtual copy is a second version of the same photo. It makes the count of S/x three with
    // only two files there, which tells counting versions from counting files.
    ASSERT_TRUE(create_virtual_copy(catalog_, first.version, {}, "Copy").ok());
    photo_in(subfolders_, "x/y/3.jpg");
    photo_in(subfolders_, "x/y/4.jpg");
    folder_in(subfolders_, "x/empty");

    struct Expected {
        std::string path;
        std::int64_t versions;
        std::int64_t with_subfolders;
    };
    // S/x counts 2 photos + 1 copy = 3 itself, and 3 + 2 from x/y = 5 with its subfolders. S has
    // nothing of its own but passes on the same 5, and the empty folder is listed with zeros.
    const std::vector<Expected> expected = {
        {"S", 0, 5}, {"S/x", 3, 5}, {"S/x/empty", 0, 0}, {"S/x/y", 2, 2}};
    std::vector<Expected> listed;
    for (const FolderEntry& entry : tree()) {
        // The fixture's other roots are listed too; this keeps the comparison to S.
        if (entry.root != subfolders_.id) continue;
        listed.push_back({entry.path.lexically_relative(top_).generic_string(), entry.versions,
                          entry.versions_with_subfolders});
    }
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(listed[i].path, expected[i].path);
        EXPECT_EQ(listed[i].versions, expected[i].versions);
        EXPECT_EQ(listed[i].with_subfolders, expected[i].with_subfolders);
    }
}

TEST_F(FolderTreeTest, AFolderWhoseDirectoryWasDeletedIsNotPresent) {
    const Identifier<FolderTable> gone = folder_in(subfolders_, "gone");
    const Identifier<FolderTable> file_there = folder_in(subfolders_, "file");
    // Checked before the deletion, so that the later answer is shown to come from the disk and not
    // from a folder that was never present.
    EXPECT_TRUE(entry_of(gone).present);
    fs::remove(subfolders_.path / "gone");
    fs::remove(subfolders_.path / "file");
    // A regular file now stands at the folder's path. Something exists there, but only a directory
    // makes the folder present.
    std::ofstream(subfolders_.path / "file") << "not a folder";
    EXPECT_FALSE(entry_of(gone).present);
    EXPECT_FALSE(entry_of(file_there).present);
    EXPECT_TRUE(entry_of(folder_in(subfolders_, "")).present);
    // An absent folder still tells where it was, since its path comes from the rows.
    EXPECT_EQ(entry_of(gone).path, subfolders_.path / "gone");
    // The own folder's path must equal the root's without a trailing separator, because "S/" and
    // "S" are different values to fs::path.
    EXPECT_EQ(entry_of(folder_in(subfolders_, "")).path, subfolders_.path);
}

TEST_F(FolderTreeTest, AdditionsStatesFollowTheRootAndTheFoldersSwitchedOff) {
    const Identifier<FolderTable> none_own = folder_in(root_, "");
    const Identifier<FolderTable> none_a = folder_in(root_, "a");
    const Identifier<FolderTable> folder_own = folder_in(folder_only_, "");
    const Identifier<FolderTable> folder_a = folder_in(folder_only_, "a");
    const Identifier<FolderTable> own = folder_in(subfolders_, "");
    const Identifier<FolderTable> a = folder_in(subfolders_, "a");
    const Identifier<FolderTable> ab = folder_in(subfolders_, "a/b");
    const Identifier<FolderTable> c = folder_in(subfolders_, "c");
    // Reads the eight states anew in a fixed order: own folder and a of Photos, own folder and a
    // of F, then own folder, a, a/b and c of S. The lists in the steps below follow this order.
    const auto states = [&] {
        return std::vector<FolderAdditions>{additions_of(none_own),   additions_of(none_a),
                                            additions_of(folder_own), additions_of(folder_a),
                                            additions_of(own),        additions_of(a),
                                            additions_of(ab),         additions_of(c)};
    };
    using enum FolderAdditions;

    // A step switches one folder on or off and names the states of all eight folders afterwards,
    // so a change that spills over into another root shows as well.
    struct Step {
        const char* what;
        Identifier<FolderTable> folder;
        bool on;
        std::vector<FolderAdditions> after;
    };
    // The steps run on one catalog, and each starts from what the one before left, so their order
    // matters. A folder switched off itself reads off, one merely below such a folder reads
    // off_above. When a and a/b are both off, a/b reads off, and it is still off once a is on
    // again.
    const Step steps[] = {
        {"a on while on",
         a,
         true,
         {not_imported_whole, not_imported_whole, on, not_imported_whole, on, on, on, on}},
        {"a off",
         a,
         false,
         {not_imported_whole, not_imported_whole, on, not_imported_whole, on, off, off_above, on}},
        {"a off again",
         a,
         false,
         {not_imported_whole, not_imported_whole, on, not_imported_whole, on, off, off_above, on}},
        {"a on",
         a,
         true,
         {not_imported_whole, not_imported_whole, on, not_imported_whole, on, on, on, on}},
        {"a/b off",
         ab,
         false,
         {not_imported_whole, not_imported_whole, on, not_imported_whole, on, on, off, on}},
        {"a off over a/b off",
         a,
         false,
         {not_imported_whole, not_imported_whole, on, not_imported_whole, on, off, off, on}},
        {"a on keeps a/b off",
         a,
         true,
         {not_imported_whole, not_imported_whole, on, not_imported_whole, on, on, off, on}},
        {"the root's own folder off",
         own,
         false,
         {not_imported_whole, not_imported_whole, on, not_imported_whole, off, off_above, off,
          off_above}},
        {"its own folder on",
         own,
         true,
         {not_imported_whole, not_imported_whole, on, not_imported_whole, on, on, off, on}},
        {"the own folder of a root adding its folder off",
         folder_own,
         false,
         {not_imported_whole, not_imported_whole, off, not_imported_whole, on, on, off, on}},
        {"and on",
         folder_own,
         true,
         {not_imported_whole, not_imported_whole, on, not_imported_whole, on, on, off, on}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Switching a folder to the state it already has succeeds and changes nothing, as the
        // repeated "a off" step shows.
        const Status switched = set_folder_additions(catalog_, step.folder, step.on);
        ASSERT_TRUE(switched.ok()) << describe_error(switched.error());
        EXPECT_EQ(states(), step.after);
    }
    // Two folders in Photos, two in F and four in S. Switching must neither make nor drop folder
    // rows.
    EXPECT_EQ(count("SELECT count(*) FROM folders"), 8);
}

TEST_F(FolderTreeTest, SwitchingIsRefusedWhereTheRootDecides) {
    const Identifier<FolderTable> a = folder_in(subfolders_, "a");
    const Identifier<FolderTable> ab = folder_in(subfolders_, "a/b");
    // With a off, a/b can't be switched in either direction. The entry made here is also what the
    // refusals below must leave untouched.
    ASSERT_TRUE(set_folder_additions(catalog_, a, false).ok());
    struct Case {
        const char* what;
        Identifier<FolderTable> folder;
        bool on;
        ErrorCode code;
        std::string message;
        std::string reason;
    };
    // folder_in runs while this array is built, so the rows it adds exist before the table is read
    // for comparison.
    const Case cases[] = {
        {"below an off folder, on", ab, true, ErrorCode::invalid_argument,
         "a folder above it is off", "switch the folder above it on"},
        {"below an off folder, off", ab, false, ErrorCode::invalid_argument,
         "a folder above it is off", "switch the folder above it on"},
        {"below a root adding its folder", folder_in(folder_only_, "a"), false,
         ErrorCode::invalid_argument, "its root adds nothing in the folder",
         "import the folder as a whole"},
        {"in a root adding nothing", folder_in(root_, ""), false, ErrorCode::invalid_argument,
         "its root adds nothing in the folder", "import the folder as a whole"},
        {"no such folder", Identifier<FolderTable>(9999), true, ErrorCode::not_found,
         "the catalog has no such entry", "(none)"},
    };
    // Taken after a was switched off, so it holds one entry. Comparing it at the end shows that
    // none of the refused calls wrote anything.
    const std::vector<std::string> before = left_out_paths();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Status switched = set_folder_additions(catalog_, c.folder, c.on);
        ASSERT_FALSE(switched.ok());
        EXPECT_EQ(switched.error().code(), c.code);
        EXPECT_EQ(switched.error().message(), c.message);
        EXPECT_EQ(folder_detail(switched.error(), "reason"), c.reason);
        // A refused switch names the bad argument and a missing folder names the kind of entry,
        // under different keys of the error's details.
        if (c.code == ErrorCode::invalid_argument) {
            EXPECT_EQ(folder_detail(switched.error(), "argument"), "folder");
        } else {
            EXPECT_EQ(folder_detail(switched.error(), "entity"), "folder");
        }
    }
    EXPECT_EQ(left_out_paths(), before);
}

TEST_F(FolderTreeTest, FoldersBelowNameTheFolderFirst) {
    const Identifier<FolderTable> a = folder_in(subfolders_, "a");
    const Identifier<FolderTable> ab = folder_in(subfolders_, "a/b");
    const Identifier<FolderTable> abc = folder_in(subfolders_, "a/b/c");
    // A sibling of a, which must stay out of the result.
    folder_in(subfolders_, "d");
    Result<std::vector<Identifier<FolderTable>>> below = folders_below(catalog_, a);
    ASSERT_TRUE(below.ok());
    // The folder itself comes first, then those under it at every depth: a, a/b, a/b/c.
    EXPECT_EQ(*below, (std::vector<Identifier<FolderTable>>{a, ab, abc}));

    // An unknown id is an error and not an empty list.
    const Result<std::vector<Identifier<FolderTable>>> none =
        folders_below(catalog_, Identifier<FolderTable>(9999));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code(), ErrorCode::not_found);
    EXPECT_EQ(folder_detail(none.error(), "entity"), "folder");
}

TEST_F(FolderTreeTest, AFolderIsRemovedOnlyOnceNoFileLiesBelowIt) {
    const Identifier<FolderTable> a = folder_in(subfolders_, "a");
    // The photo lies one level further down, in a/b. Removing a must look through its subfolders
    // and not just at its own files.
    const AddedPhoto photo = photo_in(subfolders_, "a/b/1.jpg");
    // Counted after the photo was added, since adding it made the row of a/b.
    const std::int64_t folders = count("SELECT count(*) FROM folders");

    const Status refused = remove_folder(catalog_, a);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(refused.error().message(), "a photo's file still lies in the folder");
    EXPECT_EQ(folder_detail(refused.error(), "argument"), "folder");
    EXPECT_EQ(folder_detail(refused.error(), "reason"), "its photos are removed first");
    // A refusal leaves the folder rows as they were and notes nothing as left out.
    EXPECT_EQ(count("SELECT count(*) FROM folders"), folders);
    EXPECT_TRUE(left_out_paths().empty());

    const Status missing = remove_folder(catalog_, Identifier<FolderTable>(9999));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
    EXPECT_EQ(folder_detail(missing.error(), "entity"), "folder");
}

TEST_F(FolderTreeTest, ARemovedSubfolderIsLeftOutOnlyWhereItsRootWouldAddItAgain) {
    const Identifier<FolderTable> a = folder_in(subfolders_, "a");
    folder_in(subfolders_, "a/b");
    // F adds photos in its own folder alone, so nothing would bring the subfolder f back and its
    // removal needs no entry.
    const Identifier<FolderTable> f = folder_in(folder_only_, "f");
    // An entry below the removed folder gives way to the folder's own.
    ASSERT_TRUE(set_folder_additions(catalog_, folder_in(subfolders_, "a/b"), false).ok());

    ASSERT_TRUE(remove_folder(catalog_, a).ok());
    ASSERT_TRUE(remove_folder(catalog_, f).ok());
    // One entry remains: a, under the id of S. It covers a/b as well, so the earlier entry for a/b
    // is gone, and f has none.
    EXPECT_EQ(left_out_paths(), std::vector<std::string>{subfolders_.id.text() + ":a"});
    EXPECT_EQ(listed_paths(), (std::vector<std::string>{"Photos", "S", "F"}));
    // The directories stay on disk.
    EXPECT_TRUE(fs::is_directory(subfolders_.path / "a/b"));
}

TEST_F(FolderTreeTest, RemovingARootsOwnFolderRemovesTheRoot) {
    folder_in(subfolders_, "a/b");
    // Leaves an entry in left_out for S, so the test can show that removing the root clears it
    // too.
    ASSERT_TRUE(set_folder_additions(catalog_, folder_in(subfolders_, "a"), false).ok());
    // A photo in another root must not stand in the way of removing S.
    photo_in(folder_only_, "1.jpg");

    // S holds no photo's file, so its own folder may go, and with it the root, its folder rows and
    // its left_out entries.
    ASSERT_TRUE(remove_folder(catalog_, folder_in(subfolders_, "")).ok());
    EXPECT_EQ(count("SELECT count(*) FROM roots WHERE id = " + subfolders_.id.text()), 0);
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE root_id = " + subfolders_.id.text()), 0);
    EXPECT_TRUE(left_out_paths().empty());
    EXPECT_EQ(listed_paths(), (std::vector<std::string>{"Photos", "F"}));
}

TEST_F(FolderTreeTest, RemovingAFolderPurgesDeletedLensProfiles) {
    // The last value, 1, marks the profile as deleted while its row still exists.
    testing::execute(connection(),
                     "INSERT INTO lens_profiles (profile_id, name, file_name, lenses, cameras, raw,"
                     " pictures, focal_minimum, focal_maximum, measurements, data, imported_at,"
                     " deleted) VALUES ('0123456789abcdef0123456789abcdef', 'Lens', 'lens.lcp',"
                     " '', '', 1, 1, 24, 70, 1, x'00', '2024-01-01T00:00:00Z', 1)");
    // The folder is new and holds no photo. Its removal alone has to drop the marked profile's
    // row.
    ASSERT_TRUE(remove_folder(catalog_, folder_in(subfolders_, "a")).ok());
    EXPECT_EQ(count("SELECT count(*) FROM lens_profiles"), 0);
}

}  // namespace
}  // namespace palomir::catalog
