// Folder rows of roots: making a folder with its parents, the folder at an
// absolute path, and the root of a volume that holds a path.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "death_pattern.hpp"
#include "palomir/catalog/roots.hpp"
#include "roots_fixture.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using testing::integer_of;
using testing::text_of;

class FoldersTest : public testing::RootsTest {
  protected:
    // A root recorded by hand, without folder rows, on the volume "path:/".
    Identifier<RootTable> bare_root(std::string_view path, std::string_view additions = "folder") {
        // OR IGNORE lets several bare roots share one volume row: the second call finds the uuid
        // taken and adds nothing.
        testing::execute(connection(),
                         "INSERT OR IGNORE INTO volumes (uuid, name, last_mount_path)"
                         " VALUES ('path:/', '', '/')");
        // The path is stored relative to the volume, without a leading slash: "srv/Photos" stands
        // for /srv/Photos.
        const Status inserted = connection().run(
            "INSERT INTO roots (volume_id, path, additions) VALUES"
            " ((SELECT id FROM volumes WHERE uuid = 'path:/'), ?, ?)",
            {detail::text_parameter(path), detail::text_parameter(additions)});
        EXPECT_TRUE(inserted.ok());
        // Has to be read before the connection inserts anything else, which would replace the id.
        return Identifier<RootTable>(connection().last_insert_id());
    }

    Result<Identifier<FolderTable>> folder_id(Identifier<RootTable> root,
                                              const fs::path& relative) {
        Result<detail::Transaction> transaction = connection().begin();
        if (!transaction.ok()) return std::move(transaction).error();
        Result<Identifier<FolderTable>> id = detail::folder_id_for(connection(), root, relative);
        // Only a successful walk is committed. On an error the id's result goes back as it is, for
        // the caller to examine.
        if (id.ok()) {
            EXPECT_TRUE(transaction->commit().ok());
        }
        return id;
    }

    // "relative_path (parent's relative_path)" of a folder.
    std::string folder_text(Identifier<FolderTable> folder) {
        // The LEFT JOIN keeps the row of a folder without a parent, and coalesce is needed because
        // joining text with NULL gives NULL in SQLite. A root's own folder therefore reads "
        // (none)", with nothing before the space.
        return text_of(connection(),
                       "SELECT f.relative_path || ' (' || coalesce(p.relative_path, 'none') || ')'"
                       " FROM folders f LEFT JOIN folders p ON p.id = f.parent_id WHERE f.id = " +
                           folder.text());
    }
};

TEST_F(FoldersTest, AFolderIsMadeWithEveryFolderAboveIt) {
    const Identifier<RootTable> root = bare_root("srv/Photos");
    struct Case {
        fs::path relative;
        std::string folder;  // relative path (parent's relative path)
        std::int64_t rows_after;
    };
    // The counts build up from case to case, so the order matters. The own folder makes 1 row,
    // "a/b" adds a and a/b for 3, and "a" exists already. "a/b c/Été" adds "a/b c" and itself for
    // 5; the space belongs to the name, so it shares only a with a/b.
    const Case cases[] = {
        {"", " (none)", 1},
        {"a/b", "a/b (a)", 3},
        {"a",
         "a (" /* the root's own folder */ ")", 3},
        {"a/b c/Été", "a/b c/Été (a/b c)", 5},
        {"", " (none)", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        Result<Identifier<FolderTable>> id = folder_id(root, c.relative);
        ASSERT_TRUE(id.ok()) << describe_error(id.error());
        EXPECT_EQ(folder_text(*id), c.folder);
        EXPECT_EQ(integer_of(connection(), "SELECT count(*) FROM folders"), c.rows_after);
    }
    // Asking again gives the same row.
    EXPECT_EQ(folder_id(root, "a/b").value(), folder_id(root, "a/b").value());
    // However many folders were asked for, one row has no parent: the root's own folder.
    EXPECT_EQ(integer_of(connection(), "SELECT count(*) FROM folders WHERE parent_id IS NULL"), 1);
}

TEST_F(FoldersTest, AFailingStatementEndsTheWalk) {
    const Identifier<RootTable> root = bare_root("srv/Photos");
    // The trigger refuses the row of a/b alone. The walk to a/b/c gets past a and fails in the
    // middle, before the folder it was asked for.
    testing::execute(connection(),
                     "CREATE TRIGGER no_deep_folders BEFORE INSERT ON folders"
                     " WHEN NEW.relative_path = 'a/b' BEGIN"
                     " SELECT RAISE(ABORT, 'too deep'); END");
    Result<Identifier<FolderTable>> id = folder_id(root, "a/b/c");
    ASSERT_FALSE(id.ok());
    // SQLite's own message from RAISE arrives unchanged in the error's details.
    EXPECT_EQ(id.error().details().at("reason"), DetailValue(std::string("too deep")));
}

TEST_F(FoldersTest, TheFolderAtAPathComesFromTheFirstRootWithARow) {
    const Root photos = added(folder("Photos"), RootAdditions::subfolders);
    const Root other = added(folder("Other"), RootAdditions::folder);
    // These calls write rows and make no directories, so the lookups below are answered from the
    // catalog and not from the disk.
    const Identifier<FolderTable> own = folder_id(photos.id, "").value();
    const Identifier<FolderTable> trip = folder_id(photos.id, "2024/Trip").value();
    const Identifier<FolderTable> accented = folder_id(photos.id, "2024/Tür").value();
    const Identifier<FolderTable> other_own = folder_id(other.id, "").value();
    struct Case {
        fs::path path;
        std::optional<Identifier<FolderTable>> folder;
    };
    // Paths are compared after tidying: a trailing slash, "." and "x/.." fall away, although the
    // test makes no folder x. Whole names have to match, so "Trip 2" isn't found through "Trip".
    const Case cases[] = {
        {top_ / "Photos", own},
        {top_ / "Photos/", own},
        {top_ / "Photos/./2024/x/../Trip", trip},
        {top_ / "Photos/2024/Trip/", trip},
        {top_ / "Photos/2024/Tür", accented},
        {top_ / "Other", other_own},
        // Siblings sharing the beginning of a name, and folders without rows.
        {top_ / "Photos/2024/Trip 2", std::nullopt},
        {top_ / "Photos 2", std::nullopt},
        {top_ / "Photos/2025", std::nullopt},
        {top_, std::nullopt},
        {"/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Result<std::optional<Identifier<FolderTable>>> found = folder_at(catalog_, c.path);
        // A path without a folder is a successful answer holding nullopt, not an error.
        ASSERT_TRUE(found.ok()) << describe_error(found.error());
        EXPECT_EQ(*found, c.folder);
    }
}

TEST_F(FoldersTest, TheDeepestRootHoldingAPathOnItsVolume) {
    // One root lies inside the other, so a path below a/b has two candidates and the deeper one
    // must win.
    const Identifier<RootTable> a = bare_root("a");
    const Identifier<RootTable> ab = bare_root("a/b");
    const Identifier<RootTable> accented = bare_root("Été");
    testing::execute(connection(),
                     "INSERT INTO volumes (uuid, name, last_mount_path)"
                     " VALUES ('path:/media/x', '', '/media/x')");
    // The ids are written out: bare_root inserted the volume "path:/" first and the statement
    // above added the second. Another volume inserted earlier would shift them.
    const Identifier<VolumeTable> volume(1);
    const Identifier<VolumeTable> other(2);
    // The empty path puts this root at the top of the second volume. Paths on the first volume
    // must never find it.
    const Status inserted = connection().run(
        "INSERT INTO roots (volume_id, path, additions) VALUES (?, '', 'none')", {other.value()});
    ASSERT_TRUE(inserted.ok());
    const Identifier<RootTable> top(connection().last_insert_id());
    struct Case {
        Identifier<VolumeTable> volume;
        std::string_view path;
        std::optional<Identifier<RootTable>> root;
    };
    // A root holds what lies below it but not its own path, so "a/b" gives a and "a" gives
    // nothing. Names match whole and by case: "a/bc" belongs to a rather than a/b, and neither
    // "ab/c" nor "A/b" has a root.
    const Case cases[] = {
        {volume, "a/b/c", ab},
        {volume, "a/b/c/d", ab},
        {volume, "a/bc", a},
        {volume, "a/b", a},
        {volume, "a", std::nullopt},
        {volume, "ab/c", std::nullopt},
        {volume, "Été/Août", accented},
        {volume, "Étés/Août", std::nullopt},
        {volume, "A/b", std::nullopt},
        {volume, "", std::nullopt},
        // A root at the volume's top holds every other path of its volume.
        {other, "a", top},
        {other, "a/b/c", top},
        {other, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        Result<std::optional<Identifier<RootTable>>> holder =
            detail::containing_root(connection(), c.volume, c.path);
        ASSERT_TRUE(holder.ok()) << describe_error(holder.error());
        EXPECT_EQ(*holder, c.root);
    }
}

TEST(FolderIdForDeathTest, OnlyPlainRelativePathsNameFolders) {
    const palomir::testing::TempDir dir;
    // Declared after dir and so destroyed before it; the folder's object outlives the open
    // catalog.
    Catalog catalog = testing::open_catalog(dir / "Catalog.palomir", true);
    // An absolute path, a trailing slash and "." or ".." parts each break the rule. The empty path
    // isn't among them, since it names the root's own folder.
    for (const char* relative : {"/a", "a/", "a/./b", "a/../b", "."}) {
        SCOPED_TRACE(relative);
        // The call runs in a child process, which is expected to end with the contract's report,
        // so the loop can go on to the next path. The test records no root with id 1; the path is
        // to be refused first.
        EXPECT_DEATH(
            (void)detail::folder_id_for(catalog.connection(), Identifier<RootTable>(1), relative),
            palomir::testing::contract_report(
                "is_plain_relative(relative)",
                "a folder is named by its plain path below its root"));
    }
}

}  // namespace
}  // namespace palomir::catalog
