/*
 * Checks how the thumbnail cache keeps its folder on disk in step with the thumbnail_index table,
 * and what it leaves alone. Most tests plant files, rows, links or folder ages first and then open
 * the cache, because opening already clears old catalog folders, sweeps files without a row and
 * trims to the budget. The cache works in a folder named after the catalog's identity below a root
 * that others may share. Later tests feed it foreign identities, paths and links through lookup,
 * store, trim, forget and remove_orphans, and compare the text of files outside that folder after
 * the calls.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "palomir/catalog/rows.hpp"
#include "thumbnail_fixture.hpp"

namespace palomir::catalog {
namespace {

namespace fs = std::filesystem;
using palomir::testing::write_text_file;
using testing::age_in_seconds;
using testing::bytes_of_size;
using testing::days;
using testing::description;
using testing::entries_of;
using testing::execute;
using testing::file_text;
using testing::files_below;
using testing::integer_of;
using testing::set_age;

// Every test starts with versions 1 to 3, and a test that needs other ids adds them itself. The
// helpers reproduce the cache's path layout and write index rows past the cache.
class ThumbnailCacheOpenTest : public testing::ThumbnailTest {
  protected:
    void SetUp() override { add_versions({1, 2, 3}); }

    // The middle folder is the version in hex with at least two digits, so version 10 at level l1
    // gives "l1/0a/10-" followed by the key's hash and ".jpg".
    std::string path_of(std::int64_t version, std::string_view level, Hash128 key) const {
        return fmt::format("{}/{:02x}/{}-{}.jpg", level, version, version, hash_hex(key));
    }

    // A row naming `path` as the thumbnail of the version at level 512.
    void add_row(std::int64_t version, const std::string& path, std::string_view format = "jpeg") {
        // Goes straight to the table, so the cache has no chance to check the path, and no file
        // needs to exist. The level is 512 whatever the path says, and the size is always 3 bytes.
        // The values are pasted into the statement, so a path must not contain a quote.
        execute(catalog_.connection(),
                fmt::format("INSERT INTO thumbnail_index (version_id, level, render_key, path, "
                            "format, origin, width, height, bytes, used_at) VALUES ({}, 512, "
                            "'{}', '{}', '{}', 'render', 8, 8, 3, '2020-01-01T00:00:00Z')",
                            version, k_key_hex, path, format));
    }
};

// The root need not exist beforehand, and a new cache puts nothing in it besides the catalog's own
// folder.
TEST_F(ThumbnailCacheOpenTest, OpeningMakesTheRootAndTheCacheFolder) {
    ThumbnailCache cache = open_cache();
    EXPECT_EQ(cache.folder(), root_ / identity_);
    EXPECT_TRUE(fs::is_directory(cache.folder()));
    EXPECT_EQ(entries_of(root_), std::vector<std::string>{identity_});
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(cache.budget(), k_budget);
    Result<ThumbnailCacheUsage> usage = cache.usage();
    ASSERT_TRUE(usage.ok());
    EXPECT_EQ(*usage, (ThumbnailCacheUsage{0, 0}));

    // An empty root is refused as an argument, so the cache never falls back to the working
    // directory.
    const Result<ThumbnailCache> without_root = ThumbnailCache::open(catalog_, {}, k_budget);
    ASSERT_FALSE(without_root.ok());
    EXPECT_EQ(without_root.error().code(), ErrorCode::invalid_argument);
}

// The root may be shared, so a folder is removed only if its name has the form of an identity, 32
// lowercase hex digits, and it is older than 30 days. The ages of 31 and 29 days lie on either
// side of that limit.
TEST_F(ThumbnailCacheOpenTest, OpeningRemovesOnlyCatalogFoldersUnusedFor30Days) {
    const std::string old_folder = "00000000000000000000000000000031";
    const std::string young_folder = "00000000000000000000000000000029";
    const std::string future_folder = "000000000000000000000000000000ff";
    write_text_file(root_ / old_folder / "l0" / "00" / "a.jpg", "a");
    write_text_file(root_ / young_folder / "l0" / "00" / "b.jpg", "b");
    write_text_file(root_ / future_folder / "c.jpg", "c");
    // What other services keep in a shared root, and names that are not a
    // catalog's identity, stay however old they are.
    const std::vector<std::string> others = {"merge-scratch", "merge-previews",
                                             "0000000000000000000000000000003",
                                             "0000000000000000000000000000003A", "notes.txt"};
    for (const std::string& other : others) write_text_file(root_ / other / "keep.txt", "keep");
    // The row keeps this file alive, as the sweep on opening would otherwise remove it. The sweep
    // goes by the path, so it does not matter that add_row files it under another level.
    write_text_file(root_ / identity_ / path_of(1, "l0", k_key), "mine");
    add_row(1, path_of(1, "l0", k_key));

    // Ages are set after all files are written, because creating an entry in a folder renews the
    // folder's modification time.
    set_age(root_ / old_folder, days(31));
    set_age(root_ / young_folder, days(29));
    // A folder dated in the future has a negative age and so counts as young.
    set_age(root_ / future_folder, -days(400));
    for (const std::string& other : others) set_age(root_ / other, days(400));
    set_age(root_ / identity_, days(365));

    ThumbnailCache cache = open_cache();
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {young_folder, future_folder, identity_});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries_of(root_), expected);
    EXPECT_EQ(file_text(root_ / young_folder / "l0" / "00" / "b.jpg"), "b");
    for (const std::string& other : others)
        EXPECT_EQ(file_text(root_ / other / "keep.txt"), "keep");
    EXPECT_EQ(file_text(root_ / identity_ / path_of(1, "l0", k_key)), "mine");
    // Opening renews the age of the cache's own folder, here from 365 days to under an hour.
    // Without that, another catalog opening the same root could take a folder in use for an
    // abandoned one.
    EXPECT_LT(age_in_seconds(root_ / identity_), 3600);
}

// A file stays only if a row names its exact path; lying in the right level folder is not enough.
TEST_F(ThumbnailCacheOpenTest, TheSweepRemovesFilesNoRowNames) {
    const std::string indexed = path_of(1, "l1", k_key);
    write_text_file(root_ / identity_ / indexed, "indexed");
    add_row(1, indexed);
    // A file of another key, a temporary file of an interrupted write, and a
    // stray file at the top; empty folders stay.
    write_text_file(root_ / identity_ / path_of(1, "l1", k_other_key), "stray");
    write_text_file(root_ / identity_ / "l1" / "01" / ".x.palomir-m1-2-3.tmp", "partial");
    write_text_file(root_ / identity_ / "stray.jpg", "stray");
    fs::create_directories(root_ / identity_ / "l3" / "ff");

    ThumbnailCache cache = open_cache();
    EXPECT_EQ(files_below(cache.folder()), std::vector<std::string>{indexed});
    EXPECT_TRUE(fs::is_directory(cache.folder() / "l3" / "ff"));

    // This file appears after the opening sweep, so it takes an explicit sweep to find it. The
    // returned count covers removed files only.
    write_text_file(cache.folder() / "l2" / "02" / "late.jpg", "late");
    Result<std::uint64_t> swept = cache.sweep();
    ASSERT_TRUE(swept.ok()) << describe_error(swept.error());
    EXPECT_EQ(*swept, 1u);
    EXPECT_EQ(files_below(cache.folder()), std::vector<std::string>{indexed});
}

TEST_F(ThumbnailCacheOpenTest, OpeningTrimsToTheWholeBudget) {
    {
        // The inner scope closes this cache before the next one opens on the same folder. Three
        // thumbnails of 400 bytes make 1200 in all.
        ThumbnailCache cache = open_cache();
        for (const std::int64_t version : {1, 2, 3}) {
            store(cache, version, description(ThumbnailLevel::level_1, k_key), bytes_of_size(400));
        }
    }
    // The budget was lowered since: 800 bytes hold two thumbnails exactly.
    ThumbnailCache cache = open_cache(800);
    // One thumbnail has to go: 1200 is over the budget, while 800 equals it and is allowed. Rows
    // and files must shrink together.
    EXPECT_EQ(cache.bytes(), 800u);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(files_below(cache.folder()).size(), 2u);
}

TEST_F(ThumbnailCacheOpenTest, ForgetRemovesEveryThumbnailOfTheVersion) {
    ThumbnailCache cache = open_cache();
    store(cache, 1, description(ThumbnailLevel::level_0, k_key), bytes_of_size(10));
    // Another level and another key, so that forgetting must go by the version alone.
    store(cache, 1, description(ThumbnailLevel::level_3, k_other_key), bytes_of_size(10));
    store(cache, 2, description(ThumbnailLevel::level_0, k_key), bytes_of_size(10));

    // Version 3 has no thumbnails; forgetting it succeeds and changes nothing.
    ASSERT_TRUE(cache.forget(VersionId(3)).ok());
    EXPECT_EQ(rows(), 3);
    const Status forgotten = cache.forget(VersionId(1));
    ASSERT_TRUE(forgotten.ok()) << describe_error(forgotten.error());
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(files_below(cache.folder()),
              std::vector<std::string>{"l0/02/2-" + hash_hex(k_key) + ".jpg"});
}

// The paths are gathered first and their files deleted later, and in between a path can come into
// use again. The index therefore has to be asked at the moment of deletion.
TEST_F(ThumbnailCacheOpenTest, RemoveOrphansKeepsAPathUsedAgain) {
    ThumbnailCache cache = open_cache();
    store(cache, 1, description(ThumbnailLevel::level_0, k_key), bytes_of_size(10));
    store(cache, 1, description(ThumbnailLevel::level_1, k_key), bytes_of_size(10));
    store(cache, 2, description(ThumbnailLevel::level_0, k_key), bytes_of_size(10));

    // The version removal reads the paths before the rows go with the version.
    std::vector<fs::path> paths;
    // The paths are copied into strings of their own, since they are needed after the statement
    // has finished.
    ASSERT_TRUE(catalog_.connection()
                    .each_row("SELECT path FROM thumbnail_index WHERE version_id = 1", {},
                              [&](const detail::Statement& row) -> Status {
                                  paths.emplace_back(std::string(row.text(0)));
                                  return {};
                              })
                    .ok());
    ASSERT_EQ(paths.size(), 2u);
    // The rows go with the version, but the files stay on disk until someone removes them by path.
    execute(catalog_.connection(), "DELETE FROM versions WHERE id = 1");
    // Meanwhile a thumbnail took one of the paths again.
    add_versions({1});
    // The same version id, level and key give the same path as before, so one of the two collected
    // paths now has a row again.
    store(cache, 1, description(ThumbnailLevel::level_0, k_key), bytes_of_size(20));

    ASSERT_TRUE(cache.remove_orphans({}).ok());
    // Both paths are passed in: the level 0 file stays because of its new row, and the level 1
    // file goes.
    const Status removed = cache.remove_orphans(paths);
    ASSERT_TRUE(removed.ok()) << describe_error(removed.error());
    EXPECT_EQ(files_below(cache.folder()),
              (std::vector<std::string>{"l0/01/1-" + hash_hex(k_key) + ".jpg",
                                        "l0/02/2-" + hash_hex(k_key) + ".jpg"}));
}

// Rows and folders from a catalog made elsewhere, or planted by someone else,
// never make the cache touch a file outside its folder.

TEST_F(ThumbnailCacheOpenTest, TheCatalogsFolderIsTheOwnersAloneWhenMadeAndWhenOpenedAgain) {
    // The mask keeps the permission bits and drops the file type, which stat returns in the same
    // field.
    const auto mode_of = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    // With an empty umask the process takes no bits away, so a mode of 0700 must come from the
    // cache itself. The mask belongs to the whole process and is put back at the end.
    const mode_t mask = ::umask(0);
    {
        ThumbnailCache cache = open_cache();
        EXPECT_EQ(mode_of(cache.folder()), 0700u);
    }
    ::chmod((root_ / identity_).c_str(), 0755);
    {
        ThumbnailCache again = open_cache();
        // The folder was widened to 0755 in between, and opening it again narrows it.
        EXPECT_EQ(mode_of(again.folder()), 0700u);
    }
    ::umask(mask);
}

// The identity is read from the catalog and becomes a folder name, so it is checked for its form
// before any path is built from it.
TEST_F(ThumbnailCacheOpenTest, AnIdentityThatIsNoFolderNameOpensNothing) {
    write_text_file(outside_ / "y" / "keep.txt", "keep");
    const std::string absolute = (outside_ / "y").string();
    std::string upper = identity_;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    // An identity made of digits alone would have no upper case form, and the last case below
    // would then be a valid name.
    ASSERT_NE(upper, identity_);
    // Two relative climbs, an absolute path, a name one digit short and one with upper case
    // letters. Each breaks the rule of 32 lowercase hex digits.
    const std::vector<std::string> identities = {"../x", absolute, "../outside/y",
                                                 identity_.substr(0, 31), upper};
    for (const std::string& hostile : identities) {
        execute(catalog_.connection(),
                "UPDATE catalog_identity SET catalog_id = '" + hostile + "'");
        const Result<ThumbnailCache> opened = ThumbnailCache::open(catalog_, root_, k_budget);
        ASSERT_FALSE(opened.ok()) << hostile;
        EXPECT_EQ(opened.error().code(), ErrorCode::internal);
        EXPECT_EQ(opened.error().message(), "the catalog does not name itself");
        // Not even the root may have been created, so the check comes before the first change on
        // disk.
        EXPECT_FALSE(fs::exists(root_)) << hostile;
        EXPECT_EQ(entries_of(dir_.path()), (std::vector<std::string>{"Photos.palomir", "outside"}));
        EXPECT_EQ(file_text(outside_ / "y" / "keep.txt"), "keep");
    }
}

TEST_F(ThumbnailCacheOpenTest, RowsWithForeignPathsNeverTouchThem) {
    // These files lie where the paths below lead from the cache's folder: "../z" ends in the root
    // and "../../z" one folder above it. Following any of the climbing paths would hit a real
    // file.
    write_text_file(dir_ / "z", "z");
    write_text_file(outside_ / "z", "z");
    write_text_file(root_ / "z", "z");
    write_text_file(outside_ / "absolute.jpg", "absolute");
    // Names outside the layout, each with its own version so that one row per
    // version and level holds it.
    const std::vector<std::string> hostile = {
        "../../z",
        "../z",
        (outside_ / "absolute.jpg").string(),
        "l1/01/1-" + std::string(k_key_hex) + ".exe",
        "l4/01/1-" + std::string(k_key_hex) + ".jpg",
        "l1/1/1-" + std::string(k_key_hex) + ".jpg",
        "l1/01/x-" + std::string(k_key_hex) + ".jpg",
        "l1/01/1-" + std::string(k_key_hex).substr(1) + ".jpg",
        "l1/01/1-0123456789ABCDEFFEDCBA9876543210.jpg",
        "l1/01/../../../../outside/z",
    };
    // One version for each of the ten paths, so that the path at index 0 belongs to version 10 and
    // the one at index 9 to version 19.
    add_versions({10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    ThumbnailCache cache = open_cache();
    // Called again before each step, because the steps before it remove or replace the rows.
    const auto add_all = [&] {
        for (std::size_t index = 0; index < hostile.size(); ++index) {
            add_row(static_cast<std::int64_t>(10 + index), hostile[index]);
        }
    };
    // The step names the operation that ran last, so a failure shows which one touched a file. The
    // file in the root counts as outside too, since the cache owns only the folder below it.
    const auto outside_intact = [&](std::string_view step) {
        EXPECT_EQ(file_text(dir_ / "z"), "z") << step;
        EXPECT_EQ(file_text(outside_ / "z"), "z") << step;
        EXPECT_EQ(file_text(root_ / "z"), "z") << step;
        EXPECT_EQ(file_text(outside_ / "absolute.jpg"), "absolute") << step;
    };
    add_all();

    for (std::size_t index = 0; index < hostile.size(); ++index) {
        // A malformed path is an error and not a miss, and the row stays in place, as the count
        // after the loop shows.
        const Result<std::optional<ThumbnailImage>> found = cache.lookup(
            VersionId(static_cast<std::int64_t>(10 + index)), ThumbnailLevel::level_1, k_key);
        ASSERT_FALSE(found.ok()) << hostile[index];
        EXPECT_EQ(found.error(),
                  detail::unknown_value_error("thumbnail_index.path", hostile[index]));
    }
    EXPECT_EQ(rows(), static_cast<std::int64_t>(hostile.size()));

    // A store over such a row replaces it but leaves the named file alone.
    for (std::size_t index = 0; index < hostile.size(); ++index) {
        // The store writes under a path it builds itself. Replacing a row normally means removing
        // the old file, which must not happen when the old path is foreign.
        store(cache, static_cast<std::int64_t>(10 + index),
              description(ThumbnailLevel::level_1, k_other_key), bytes_of_size(3));
    }
    outside_intact("store");
    EXPECT_EQ(files_below(cache.folder()).size(), hostile.size());

    // The rows written by the stores occupy the same versions and level, so they have to go before
    // the foreign ones can return.
    execute(catalog_.connection(), "DELETE FROM thumbnail_index");
    add_all();
    // A budget of 0 evicts every row. The rows disappear although the files they name are not
    // deleted.
    Result<ThumbnailCacheUsage> trimmed = cache.trim(0);
    ASSERT_TRUE(trimmed.ok()) << describe_error(trimmed.error());
    EXPECT_EQ(rows(), 0);
    outside_intact("trim");

    add_all();
    for (std::size_t index = 0; index < hostile.size(); ++index) {
        ASSERT_TRUE(cache.forget(VersionId(static_cast<std::int64_t>(10 + index))).ok());
    }
    EXPECT_EQ(rows(), 0);
    outside_intact("forget");

    // Here the paths come straight from the caller and not from the index, so this call has to
    // check their form on its own. Foreign paths are skipped without an error.
    std::vector<fs::path> paths(hostile.begin(), hostile.end());
    ASSERT_TRUE(cache.remove_orphans(paths).ok());
    outside_intact("remove_orphans");
}

// No operation may reach through a link: a link is either left alone or removed as an entry, and
// its target keeps its text. The cases are a linked file, a linked level folder and a linked
// folder in the root.
TEST_F(ThumbnailCacheOpenTest, LinksArePassedOverOrRemovedThemselves) {
    write_text_file(outside_ / "photo.jpg", "photo");
    write_text_file(outside_ / "folder" / "inside.jpg", "inside");
    write_text_file(outside_ / "old" / "kept.jpg", "kept");
    const fs::path folder = root_ / identity_;
    fs::create_directories(folder / "l0" / "00");
    // A link to a file, among the thumbnails and under an indexed name; a link
    // to a folder as a level folder; a link in the root named like a cache
    // folder, older than 30 days.
    fs::create_symlink(outside_ / "photo.jpg", folder / "l0" / "00" / "planted.jpg");
    const std::string indexed = path_of(1, "l1", k_key);
    fs::create_directories((folder / indexed).parent_path());
    fs::create_symlink(outside_ / "photo.jpg", folder / indexed);
    add_row(1, indexed);
    fs::create_symlink(outside_ / "folder", folder / "l2");
    const std::string old_link = "0000000000000000000000000000abcd";
    fs::create_symlink(outside_ / "old", root_ / old_link);
    set_age(root_ / old_link, days(40));
    set_age(outside_ / "old", days(40));

    ThumbnailCache cache = open_cache();
    // exists follows links, so the link's own status is asked for. The target's file is checked at
    // the end of the test.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / old_link)));
    // The sweep passes over links: neither the one without a row nor the level folder is removed.
    EXPECT_TRUE(fs::is_symlink(folder / "l0" / "00" / "planted.jpg"));
    EXPECT_TRUE(fs::is_symlink(folder / "l2"));

    // A lookup does not read through the link: the thumbnail counts as gone.
    const Result<std::optional<ThumbnailImage>> found =
        cache.lookup(VersionId(1), ThumbnailLevel::level_1, k_key);
    ASSERT_TRUE(found.ok()) << describe_error(found.error());
    EXPECT_FALSE(found->has_value());
    // The lookup also drops the row, so the next step has to add it again.
    EXPECT_EQ(rows(), 0);

    add_row(1, indexed);
    ASSERT_TRUE(cache.forget(VersionId(1)).ok());
    // Forgetting leaves nothing under the indexed name, and the last checks show that the photo it
    // pointed to is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / indexed)));

    // Behind the linked level folder lies a file of a thumbnail's name that a
    // row names: a lookup does not read it and no removal reaches it.
    const std::string behind = path_of(2, "l2", k_key);
    // The linked folder stands in for "l2", so the first three characters, "l2/", are cut from the
    // path to place the file behind the link.
    write_text_file(outside_ / "folder" / behind.substr(3), "behind");
    add_row(2, behind);
    const Result<std::optional<ThumbnailImage>> behind_link =
        cache.lookup(VersionId(2), ThumbnailLevel::level_1, k_key);
    ASSERT_TRUE(behind_link.ok()) << describe_error(behind_link.error());
    EXPECT_FALSE(behind_link->has_value());
    EXPECT_EQ(rows(), 0);
    // Each operation consumes the row, so it is added anew for forget and again for trim. After
    // the trim no row names the path, and remove_orphans treats it as a true orphan.
    add_row(2, behind);
    ASSERT_TRUE(cache.forget(VersionId(2)).ok());
    add_row(2, behind);
    ASSERT_TRUE(cache.trim(0).ok());
    const std::vector<fs::path> orphans = {behind};
    ASSERT_TRUE(cache.remove_orphans(orphans).ok());
    EXPECT_EQ(file_text(outside_ / "folder" / behind.substr(3)), "behind");

    // A store there puts a real folder in the link's place.
    store(cache, 2, description(ThumbnailLevel::level_2, k_key), bytes_of_size(6));
    // The link gives way to a real folder holding only the new thumbnail. The file behind the old
    // link has the same name and must not be overwritten.
    EXPECT_FALSE(fs::is_symlink(folder / "l2"));
    EXPECT_EQ(files_below(folder / "l2"), std::vector<std::string>{behind.substr(3)});

    EXPECT_EQ(file_text(outside_ / "folder" / behind.substr(3)), "behind");
    EXPECT_EQ(file_text(outside_ / "photo.jpg"), "photo");
    EXPECT_EQ(file_text(outside_ / "folder" / "inside.jpg"), "inside");
    EXPECT_EQ(file_text(outside_ / "old" / "kept.jpg"), "kept");
}

// The cache's own folder is the starting point of every sweep and store, so a link in its place
// would redirect all of them at once.
TEST_F(ThumbnailCacheOpenTest, ALinkInPlaceOfTheCacheFolderIsReplacedByAFolder) {
    // Files of the shape of thumbnails that no row names: a sweep through the
    // link would remove them.
    const std::string unindexed = path_of(1, "l1", k_key);
    write_text_file(outside_ / unindexed, "photo");
    write_text_file(outside_ / "notes.txt", "notes");
    fs::create_directories(root_);
    fs::create_directory_symlink(outside_, root_ / identity_);
    // Opening renews the age of the cache's folder. Making the target two days old lets the last
    // check show whether that renewal went through the link.
    set_age(outside_, days(2));

    ThumbnailCache cache = open_cache();
    EXPECT_FALSE(fs::is_symlink(cache.folder()));
    EXPECT_TRUE(fs::is_directory(cache.folder()));
    // The stored thumbnail has the same version, level and key as the planted file, hence the same
    // relative path. Writing through the link would overwrite that file.
    store(cache, 1, description(ThumbnailLevel::level_1, k_key), bytes_of_size(4));
    EXPECT_EQ(files_below(cache.folder()), std::vector<std::string>{unindexed});

    EXPECT_EQ(file_text(outside_ / unindexed), "photo");
    EXPECT_EQ(file_text(outside_ / "notes.txt"), "notes");
    // Still more than a day old, so the target's time was not renewed either.
    EXPECT_GT(age_in_seconds(outside_), 24 * 60 * 60);
}

}  // namespace
}  // namespace palomir::catalog
