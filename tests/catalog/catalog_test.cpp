/*
 * Opens real catalog packages in temporary folders and checks what an open creates, refuses,
 * repairs and cleans up. Many tests work in two passes: a first handle writes rows with plain SQL
 * and goes out of scope, then a second open shows what survived or was changed. The first handle
 * has to be gone by then, because a package stays locked while a handle on it lives. Locking
 * between processes is tested with a helper process that holds the catalog until it is told to
 * finish or is killed. The last test covers explicit version selections.
 */
#include "palomir/catalog/catalog.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>

#include "catalog_fixture.hpp"
#include "helper_process.hpp"
#include "palomir/catalog/selection.hpp"
#include "temp_dir.hpp"

namespace palomir::catalog {
namespace {

using palomir::testing::TempDir;
using palomir::testing::write_text_file;
using testing::entries_of;
using testing::execute;
using testing::HelperProcess;
using testing::integer_of;
using testing::open_catalog;
using testing::text_of;

// Compared as a whole error, so code, message and details must all match.
Error no_catalog_at(const std::filesystem::path& package) {
    return Error(ErrorCode::not_found, "there is no catalog at the path")
        .with_detail("entity", "catalog")
        .with_detail("id", package.string());
}

// The path in the details is that of the lock file inside the package, not of the package itself.
Error locked(const std::filesystem::path& package) {
    return Error(ErrorCode::catalog_locked, "another host has this catalog open")
        .with_detail("path", (package / "catalog.lock").string());
}

TEST(CatalogOpen, WithoutCreateNeedsADatabaseFileAndCreatesNothing) {
    TempDir dir;
    std::filesystem::create_directories(dir / "empty");
    std::filesystem::create_directories(dir / "folder" / "catalog.sqlite");
    for (const char* name : {"empty", "missing", "folder"}) {
        const std::filesystem::path package = dir / name;
        const std::vector<std::string> before = entries_of(package);
        Result<Catalog> opened = Catalog::open(package, false);
        ASSERT_FALSE(opened.ok()) << name;
        EXPECT_EQ(opened.error(), no_catalog_at(package));
        EXPECT_EQ(entries_of(package), before) << name;
    }
    // entries_of() returns an empty list for a missing folder as well as for an empty one, so the
    // comparison above would not notice a newly made folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(CatalogOpen, CreatingMakesThePackageAndADatabaseAtTheCurrentVersion) {
    TempDir dir;
    // The parent folder "nested" does not exist either, so creating has to make the whole path.
    const std::filesystem::path package = dir / "nested" / "Photos.palomir";
    Catalog catalog = open_catalog(package, true);
    EXPECT_EQ(catalog.package_path(), package);
    EXPECT_EQ(catalog.schema_version(), 8u);
    EXPECT_EQ(current_schema_version(), 8u);
    // The version is read from the file as well as from the handle, so the two cannot drift apart
    // unnoticed.
    EXPECT_EQ(integer_of(catalog.connection(), "PRAGMA user_version"), 8);
    EXPECT_EQ(integer_of(catalog.connection(), "SELECT count(*) FROM catalog_identity"), 1);

    Result<std::string> identity = catalog_id(catalog);
    ASSERT_TRUE(identity.ok());
    EXPECT_TRUE(std::regex_match(*identity, std::regex("[0-9a-f]{32}"))) << *identity;
    // No copy for a new database; SQLite's WAL files lie beside it while open.
    EXPECT_EQ(entries_of(package),
              (std::vector<std::string>{"catalog.lock", "catalog.sqlite", "catalog.sqlite-shm",
                                        "catalog.sqlite-wal"}));
}

// Permission bits of every entry of `folder` and of the folder itself, by
// name relative to its parent.
std::map<std::string, unsigned> modes_below(const std::filesystem::path& folder) {
    std::map<std::string, unsigned> modes;
    const auto mode_of = [&](const std::filesystem::path& path) {
        // lstat reports on the entry itself and does not follow a symbolic link.
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        // The mask drops the file type bits and keeps the permissions with setuid, setgid and
        // sticky, so a stray special bit would show up as well. Names start at the folder's own
        // name, as in "Photos.palomir/catalog.lock".
        modes[path.lexically_relative(folder.parent_path()).string()] = status.st_mode & 07777;
    };
    mode_of(folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        mode_of(entry.path());
    }
    return modes;
}

// With a umask of 0 the system takes no bits away, so the modes found are the ones the catalog
// code itself brought about. The umask belongs to the whole process and is put back at the end.
TEST(CatalogOpen, ThePackageIsTheOwnersAloneWhenMadeAndWhenOpenedAgain) {
    TempDir dir;
    const std::filesystem::path package = dir / "Photos.palomir";
    // Even under the most open umask.
    const mode_t mask = ::umask(0);
    // The modes are taken inside the lambda, while the catalog is open: SQLite removes its -wal
    // and -shm files when the last connection closes. Leaving the lambda closes the catalog, which
    // frees the lock for the second open.
    const std::map<std::string, unsigned> made = [&] {
        Catalog catalog = open_catalog(package, true);
        execute(catalog.connection(), "INSERT INTO settings VALUES ('kept', 'yes')");
        return modes_below(package);
    }();
    EXPECT_EQ(made, (std::map<std::string, unsigned>{{"Photos.palomir", 0700},
                                                     {"Photos.palomir/catalog.lock", 0600},
                                                     {"Photos.palomir/catalog.sqlite", 0600},
                                                     {"Photos.palomir/catalog.sqlite-shm", 0600},
                                                     {"Photos.palomir/catalog.sqlite-wal", 0600}}));

    // A package made with loose permissions (an older build, a copy) is
    // mended when it opens; what the owner may do is kept.
    std::filesystem::create_directories(package / "kept");
    // Files the catalog does not use right now, at the top and in a subfolder, show that the
    // mending reaches the whole tree and not just the database.
    write_text_file(package / "catalog-v7.sqlite", "an old copy");
    write_text_file(package / "kept" / "note", "text");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(package)) {
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    }
    ::chmod((package / "catalog.sqlite").c_str(), 0664);
    ::chmod(package.c_str(), 0775);
    {
        Catalog again = open_catalog(package, false);
        EXPECT_EQ(text_of(again.connection(), "SELECT value FROM settings WHERE name = 'kept'"),
                  "yes");
        // Group and other bits are gone and the owner's remain: 0755 becomes 0700 for folders,
        // 0644 and 0664 become 0600 for files. The walk also meets the WAL files that this open
        // made.
        for (const auto& [name, mode] : modes_below(package)) {
            const bool folder = std::filesystem::is_directory(dir / name);
            EXPECT_EQ(mode, folder ? 0700u : 0600u) << name;
        }
    }
    ::umask(mask);
}

TEST(CatalogOpen, CreatingOverAnExistingCatalogOpensIt) {
    TempDir dir;
    const std::filesystem::path package = dir / "Photos.palomir";
    std::string identity;
    {
        Catalog first = open_catalog(package, true);
        identity = *catalog_id(first);
        execute(first.connection(), "INSERT INTO settings VALUES ('kept', 'yes')");
    }
    // The create flag permits creating but does not demand it. An unchanged identity and the kept
    // row show that the database was not made anew.
    Catalog again = open_catalog(package, true);
    EXPECT_EQ(*catalog_id(again), identity);
    EXPECT_EQ(text_of(again.connection(), "SELECT value FROM settings WHERE name = 'kept'"), "yes");
}

// Even with creating allowed, a plain file in the package's place is an error; the details name
// the package path.
TEST(CatalogOpen, APackagePathThatIsAFileCannotBeWritten) {
    TempDir dir;
    const std::filesystem::path package = dir / "Photos.palomir";
    write_text_file(package, "not a folder");
    Result<Catalog> opened = Catalog::open(package, true);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(opened.error().message(), "the catalog package cannot be written");
    EXPECT_EQ(std::get<std::string>(opened.error().details().at("path")), package.string());
}

// The rows are inserted past the import, as uncleaned names. Opening the catalog again rewrites
// them: "NIKON CORPORATION NIKON Z 6_2" loses the doubled maker and becomes "Nikon Z 6_2", while
// "Nikon D1", the unknown maker and NULL stay as they are.
TEST(CatalogOpen, CameraNamesOfAnOlderImportAreCleanedAsAnImportNamesThemNow) {
    TempDir dir;
    const std::filesystem::path package = dir / "Photos.palomir";
    {
        Catalog catalog = open_catalog(package, true);
        execute(catalog.connection(),
                "INSERT INTO assets (capture_time, camera, imported_at) VALUES "
                "('', 'NIKON CORPORATION NIKON Z 6_2', ''), ('', 'Nikon D1', ''), "
                "('', 'SONY ILCE-7M3', ''), ('', 'Apple iPhone 12', ''), "
                "('', 'Some Maker Model', ''), ('', NULL, '')");
    }
    Catalog again = open_catalog(package, false);
    // group_concat skips NULL, so coalesce turns the missing camera into "-" to keep its place in
    // the list. The inner ORDER BY puts the names in the order of insertion.
    EXPECT_EQ(text_of(again.connection(),
                      "SELECT group_concat(coalesce(camera, '-'), '|') FROM "
                      "(SELECT camera FROM assets ORDER BY id)"),
              "Nikon Z 6_2|Nikon D1|Sony ILCE-7M3|Apple iPhone 12|Some Maker Model|-");
}

TEST(CatalogLock, ASecondOpenIsRefusedUntilTheLastHandleIsGone) {
    TempDir dir;
    const std::filesystem::path package = dir / "Photos.palomir";
    // Held in an optional so that the test can destroy the handle at a chosen point with reset().
    std::optional<Catalog> first = open_catalog(package, true);
    // Refused within the same process too, so the lock has to tell handles apart and not just
    // processes.
    Result<Catalog> second = Catalog::open(package, false);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), locked(package));

    // A reopened handle shares the lock and the gate, and keeps the package
    // locked after the first handle is gone.
    Result<Catalog> reopened = first->reopen();
    ASSERT_TRUE(reopened.ok()) << describe_error(reopened.error());
    // The same gate object, so writers on both handles queue in one line instead of meeting at
    // SQLite's lock.
    EXPECT_EQ(reopened->connection().write_gate(), first->connection().write_gate());
    EXPECT_EQ(reopened->package_path(), package);
    EXPECT_EQ(reopened->schema_version(), 8u);
    first.reset();
    EXPECT_EQ(Catalog::open(package, false).error(), locked(package));
    // The surviving handle must still be able to write, not merely hold the lock.
    execute(reopened->connection(), "INSERT INTO settings VALUES ('from', 'reopened')");

    // Moving the handle moves the lock with it.
    std::optional<Catalog> moved(std::move(reopened).value());
    EXPECT_EQ(Catalog::open(package, false).error(), locked(package));
    // The moved-from `reopened` is still in scope here. The next open succeeds only if that husk
    // no longer holds a share of the lock.
    moved.reset();
    Catalog third = open_catalog(package, false);
    EXPECT_EQ(text_of(third.connection(), "SELECT value FROM settings WHERE name = 'from'"),
              "reopened");
}

TEST(CatalogLock, AnotherProcessHoldingTheCatalogLocksItOut) {
    TempDir dir;
    const std::filesystem::path package = dir / "Photos.palomir";
    HelperProcess holder({"hold-catalog", package.string()});
    ASSERT_TRUE(holder.running());
    // Waiting for this line makes sure the helper has the catalog open; without it the open below
    // could get there first.
    ASSERT_EQ(holder.read_line(), "ready");

    Result<Catalog> opened = Catalog::open(package, false);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), locked(package));
    // Finishing lets the helper exit by itself, and the lock must be free once it has. The row
    // read afterwards was committed by the helper, so its work is visible to the next process.
    EXPECT_EQ(holder.finish(), 0);

    Catalog after = open_catalog(package, false);
    EXPECT_EQ(text_of(after.connection(), "SELECT value FROM settings WHERE name = 'helper'"),
              "committed");
}

// A killed process runs no cleanup, so the lock must vanish with the process and not depend on the
// lock file being removed. The open is tried once, with no wait or retry.
TEST(CatalogLock, AKilledHolderLeavesAnIntactCatalogThatOpensAtOnce) {
    TempDir dir;
    const std::filesystem::path package = dir / "Photos.palomir";
    HelperProcess holder({"hold-catalog", package.string()});
    ASSERT_TRUE(holder.running());
    ASSERT_EQ(holder.read_line(), "ready");
    holder.kill();

    Catalog after = open_catalog(package, false);
    // SQLite answers with the single row "ok" when it finds no damage.
    EXPECT_EQ(text_of(after.connection(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(integer_of(after.connection(), "SELECT count(*) FROM catalog_identity"), 1);
    // The committed write survived; the open transaction did not.
    EXPECT_EQ(text_of(after.connection(), "SELECT value FROM settings WHERE name = 'helper'"),
              "committed");
}

// Of the three profiles, two are marked deleted, and one of those is still named by a preset. Only
// the deleted profile without a reference may go; the preset keeps the other alive, and an
// unmarked profile stays even though nothing refers to it.
TEST(CatalogOpen, OpeningPurgesDeletedLensProfilesNothingReferences) {
    TempDir dir;
    const std::filesystem::path package = dir / "Photos.palomir";
    {
        Catalog catalog = open_catalog(package, true);
        execute(catalog.connection(),
                "INSERT INTO lens_profiles (profile_id, name, file_name, lenses, cameras, raw,"
                " pictures, focal_minimum, focal_maximum, measurements, data, imported_at, deleted)"
                " VALUES"
                " ('unreferenced', '', '', '', '', 1, 0, 0, 0, 1, x'00', '', 1),"
                " ('in a preset', '', '', '', '', 1, 0, 0, 0, 1, x'00', '', 1),"
                " ('kept', '', '', '', '', 1, 0, 0, 0, 1, x'00', '', 0);"
                "INSERT INTO presets (id, group_name, name, settings, created_at, updated_at)"
                " VALUES (1, '', 'p', '{}', '', '');"
                "INSERT INTO preset_lens_profiles VALUES (1, 'in a preset');");
        // Nothing is purged while the catalog stays open.
        EXPECT_EQ(integer_of(catalog.connection(), "SELECT count(*) FROM lens_profiles"), 3);
    }
    // The purge belongs to opening, so the block above must close the catalog before the effect
    // can be seen.
    Catalog reopened = open_catalog(package, false);
    EXPECT_EQ(text_of(reopened.connection(),
                      "SELECT group_concat(profile_id, ',') FROM"
                      " (SELECT profile_id FROM lens_profiles ORDER BY profile_id)"),
              "in a preset,kept");
}

// The first occurrence of an id decides its place: in 7, 3, 7, 5 the second 7 is dropped, giving
// 7, 3, 5 and not a sorted list. An empty selection succeeds with an empty result.
TEST(SelectVersions, AnExplicitListKeepsItsOrderWithoutRepeats) {
    TempDir dir;
    Catalog catalog = open_catalog(dir / "Photos.palomir", true);
    struct Case {
        std::vector<std::int64_t> given;
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {{7, 3, 7, 5}, {7, 3, 5}},
        {{}, {}},
        {{42}, {42}},  // no version 42 exists: it is not looked up
    };
    for (const Case& c : cases) {
        ExplicitSelection selection;
        for (const std::int64_t id : c.given) selection.versions.emplace_back(id);
        Result<std::vector<VersionId>> selected = select_versions(catalog, selection);
        ASSERT_TRUE(selected.ok());
        std::vector<std::int64_t> values;
        for (const VersionId id : *selected) values.push_back(id.value());
        EXPECT_EQ(values, c.expected);
    }
}

}  // namespace
}  // namespace palomir::catalog
