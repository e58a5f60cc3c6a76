/*
 * Checks the thumbnail cache from three sides: what its calls return, the rows of thumbnail_index,
 * and the files below its folder. A typical test stores through the fixture's helper, may then
 * change a row or a file directly to set up an age or a loss, and calls lookup or trim to see how
 * row, file and size estimate follow. Version rows have to exist before a store, so SetUp adds
 * them first. GoogleTest builds a new fixture object for each test, so no rows or files carry over
 * from one to the next.
 */
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "thumbnail_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::bytes_of_size;
using testing::description;
using testing::execute;
using testing::file_text;
using testing::files_below;
using testing::integer_of;
using testing::small_jpeg;
using testing::text_of;

// Formats a time as used_at is written, for example 2020-01-01T00:00:00Z. The fields have a fixed
// width and run from year to second, so comparing two such strings also compares the times, which
// the EXPECT_GE checks on used_at depend on.
std::string utc_text(std::chrono::system_clock::time_point time) {
    // Rounding down explicitly settles the second before to_time_t, whose own handling of
    // fractions is left to the library.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    return fmt::format("{:%FT%TZ}", fmt::gmtime(std::chrono::system_clock::to_time_t(seconds)));
}

// The length is passed explicitly, so zero bytes inside a JPEG do not cut the string short.
std::string text_of_bytes(const std::vector<std::byte>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(ThumbnailNamesTest, LevelsAndOriginsHaveTheirNames) {
    EXPECT_EQ(level_folder_name(ThumbnailLevel::level_0), "l0");
    EXPECT_EQ(level_folder_name(ThumbnailLevel::level_1), "l1");
    EXPECT_EQ(level_folder_name(ThumbnailLevel::level_2), "l2");
    EXPECT_EQ(level_folder_name(ThumbnailLevel::level_3), "l3");
    // A value outside the four levels falls back to the folder of level 0 and does not fail.
    EXPECT_EQ(level_folder_name(static_cast<ThumbnailLevel>(9)), "l0");

    const std::pair<ThumbnailOrigin, std::string_view> origins[] = {
        {ThumbnailOrigin::embedded_preview, "embedded_preview"},
        {ThumbnailOrigin::render, "render"},
        {ThumbnailOrigin::partial_render, "partial_render"},
    };
    // Both directions are checked from one table, so a name that is written can also be read back
    // as the same origin.
    for (const auto& [origin, name] : origins) {
        EXPECT_EQ(thumbnail_origin_name(origin), name);
        EXPECT_EQ(thumbnail_origin_from_name(name), origin);
    }
    // Matching is exact: an empty name, another case, a trailing space and a mere prefix of
    // "partial_render" all give nullopt.
    for (const std::string_view other : {"", "Render", "render ", "partial"}) {
        EXPECT_EQ(thumbnail_origin_from_name(other), std::nullopt) << other;
    }
}

// The base class's members are built before these, so the catalog and root are ready when
// open_cache() runs. SetUp comes after both, which means the cache is opened before the version
// rows are added.
class ThumbnailCacheTest : public testing::ThumbnailTest {
  protected:
    // A store for a version without a row fails with not_found. 4097 is 16 * 256 + 1, so it shares
    // folder "01" with version 1 and shows that the file name needs the full id.
    void SetUp() override { add_versions({1, 2, 3, 4097}); }

    ThumbnailCache cache_ = open_cache();
    std::vector<std::byte> jpeg_ = small_jpeg(64, 48);
};

TEST_F(ThumbnailCacheTest, StoreWritesTheFileAndItsRowAndLookupReadsThemBack) {
    // The description carries no bytes; the content goes to store as a separate argument and is
    // put into the expected value further down.
    const ThumbnailImage what =
        description(ThumbnailLevel::level_1, k_key, ThumbnailOrigin::embedded_preview);
    store(cache_, 4097, what, jpeg_);

    const std::string path = "l1/01/4097-" + std::string(k_key_hex) + ".jpg";
    EXPECT_EQ(files_below(cache_.folder()), std::vector<std::string>{path});
    EXPECT_EQ(file_text(cached(path)), text_of_bytes(jpeg_));
    // Joining the columns into one text lets a single comparison cover the row, and a NULL in any
    // of them would make the whole result NULL. The level column holds 512 for level_1, whereas
    // the folder is called "l1".
    EXPECT_EQ(
        text_of(catalog_.connection(),
                "SELECT level || ' ' || render_key || ' ' || path || ' ' || format || ' ' || "
                "origin || ' ' || width || 'x' || height || ' ' || bytes FROM "
                "thumbnail_index WHERE version_id = 4097"),
        fmt::format("512 {} {} jpeg embedded_preview 64x48 {}", k_key_hex, path, jpeg_.size()));
    const std::string used_at =
        text_of(catalog_.connection(), "SELECT used_at FROM thumbnail_index");
    // Five minutes of slack keep a slow run from failing while still showing that the store set a
    // current time.
    EXPECT_GE(used_at, utc_text(std::chrono::system_clock::now() - std::chrono::minutes(5)));
    EXPECT_EQ(cache_.bytes(), jpeg_.size());

    Result<std::optional<ThumbnailImage>> found =
        cache_.lookup(VersionId(4097), ThumbnailLevel::level_1, k_key);
    ASSERT_TRUE(found.ok()) << describe_error(found.error());
    ASSERT_TRUE(found->has_value());
    ThumbnailImage expected = what;
    expected.bytes = jpeg_;
    // The comparison covers the whole image, so origin, format and dimensions must survive the
    // trip through the row as well as the bytes through the file.
    EXPECT_EQ(**found, expected);
}

TEST_F(ThumbnailCacheTest, NothingIsNotStored) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::size_t bytes;
        std::string_view argument;
        std::string_view reason;
    };
    // Each case breaks one thing: the first has a valid 64x48 description but no content, the
    // others have ten bytes but a zero width or height. The error names the argument at fault.
    const Case cases[] = {
        {64, 48, 0, "bytes", "it is empty"},
        {0, 48, 10, "description", "the picture is less than a pixel across"},
        {64, 0, 10, "description", "the picture is less than a pixel across"},
    };
    for (const Case& c : cases) {
        ThumbnailImage what = description(ThumbnailLevel::level_0, k_key);
        what.width = c.width;
        what.height = c.height;
        const Status stored = cache_.store(VersionId(1), what, bytes_of_size(c.bytes));
        ASSERT_FALSE(stored.ok());
        EXPECT_EQ(stored.error(),
                  invalid_argument(std::string(c.argument), std::string(c.reason),
                                   "the thumbnail cache cannot store a thumbnail of nothing"));
    }
    // SetUp adds no version 99. Description and content are valid here, so the missing version is
    // what makes the store fail.
    const Status missing =
        cache_.store(VersionId(99), description(ThumbnailLevel::level_0, k_key), jpeg_);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
    EXPECT_EQ(missing.error().details().at("entity"), DetailValue(std::string("version")));

    // A refused store must leave no trace: no row, no file and no change to the size estimate.
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(files_below(cache_.folder()).empty());
    EXPECT_EQ(cache_.bytes(), 0u);
}

// A version has one thumbnail per level, so a new render key takes the place of the old one. The
// format changes too, which gives the new file another extension as well as another key in its
// name; the old file therefore has to be deleted, as it is not overwritten.
TEST_F(ThumbnailCacheTest, AThumbnailOfAnotherEditReplacesTheOldOne) {
    store(cache_, 2, description(ThumbnailLevel::level_2, k_key), jpeg_);
    store(cache_, 2,
          description(ThumbnailLevel::level_2, k_other_key, ThumbnailOrigin::render,
                      io::PictureFormat::png),
          bytes_of_size(10));

    EXPECT_EQ(files_below(cache_.folder()),
              std::vector<std::string>{"l2/02/2-" + std::string(k_other_key_hex) + ".png"});
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(text_of(catalog_.connection(), "SELECT render_key || format FROM thumbnail_index"),
              std::string(k_other_key_hex) + "png");
    Result<std::optional<ThumbnailImage>> old =
        cache_.lookup(VersionId(2), ThumbnailLevel::level_2, k_key);
    ASSERT_TRUE(old.ok());
    EXPECT_FALSE(old->has_value());
    // The replaced file's size stays in the estimate until the next trim.
    EXPECT_EQ(cache_.bytes(), jpeg_.size() + 10);
}

// With version, level, key and format unchanged the path is the same. The new content replaces the
// old, and the row's byte count must follow it down to 5.
TEST_F(ThumbnailCacheTest, TheSameThumbnailAgainIsWrittenInPlace) {
    store(cache_, 3, description(ThumbnailLevel::level_0, k_key), jpeg_);
    store(cache_, 3, description(ThumbnailLevel::level_0, k_key), bytes_of_size(5, 'x'));

    const std::string path = "l0/03/3-" + std::string(k_key_hex) + ".jpg";
    EXPECT_EQ(files_below(cache_.folder()), std::vector<std::string>{path});
    EXPECT_EQ(file_text(cached(path)), "xxxxx");
    EXPECT_EQ(integer_of(catalog_.connection(), "SELECT bytes FROM thumbnail_index"), 5);
}

TEST_F(ThumbnailCacheTest, LookupsThatMiss) {
    store(cache_, 1, description(ThumbnailLevel::level_1, k_key), jpeg_);
    const std::string path = "l1/01/1-" + std::string(k_key_hex) + ".jpg";

    // Another edit, level or version: nothing, and the thumbnail stays.
    const std::tuple<std::int64_t, ThumbnailLevel, Hash128> misses[] = {
        {1, ThumbnailLevel::level_1, k_other_key},
        {1, ThumbnailLevel::level_0, k_key},
        {2, ThumbnailLevel::level_1, k_key},
    };
    // Each entry differs from the stored thumbnail in one part: key, level or version. A miss is a
    // successful result holding no image, not an error.
    for (const auto& [version, level, key] : misses) {
        Result<std::optional<ThumbnailImage>> found = cache_.lookup(VersionId(version), level, key);
        ASSERT_TRUE(found.ok()) << describe_error(found.error());
        EXPECT_FALSE(found->has_value());
    }
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(file_text(cached(path)), text_of_bytes(jpeg_));

    // A file deleted behind the cache's back takes its row with it.
    std::filesystem::remove(cached(path));
    // The first lookup finds the row without its file and removes the row; the second starts with
    // no row. Both must report a plain miss.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Result<std::optional<ThumbnailImage>> found =
            cache_.lookup(VersionId(1), ThumbnailLevel::level_1, k_key);
        ASSERT_TRUE(found.ok()) << describe_error(found.error());
        EXPECT_FALSE(found->has_value());
        EXPECT_EQ(rows(), 0);
    }
}

// A missing file and an unreadable one are treated differently. Dropping the row on a read error
// would lose track of a file that may still be there.
TEST_F(ThumbnailCacheTest, AFileThatCannotBeReadIsAnErrorAndKeepsItsRow) {
    store(cache_, 1, description(ThumbnailLevel::level_1, k_key), jpeg_);
    const std::string path = "l1/01/1-" + std::string(k_key_hex) + ".jpg";
    std::filesystem::remove(cached(path));
    // A directory in the file's place exists but cannot be read as a file, which provokes a read
    // error without relying on permissions.
    std::filesystem::create_directory(cached(path));

    Result<std::optional<ThumbnailImage>> found =
        cache_.lookup(VersionId(1), ThumbnailLevel::level_1, k_key);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().code(), ErrorCode::file_read_failed);
    EXPECT_EQ(found.error().details().at("path"), DetailValue(cached(path).string()));
    EXPECT_EQ(rows(), 1);
}

// Reading a thumbnail does not cost a database write each time. With now at 12:00, a time of use
// of 11:30 stays as it is, while 10:00 is replaced by a current one.
TEST_F(ThumbnailCacheTest, LookupRefreshesTheTimeOfUseAtMostHourly) {
    store(cache_, 1, description(ThumbnailLevel::level_0, k_key), jpeg_);
    const auto now = std::chrono::system_clock::now();
    const std::string half_an_hour_ago = utc_text(now - std::chrono::minutes(30));
    const std::string two_hours_ago = utc_text(now - std::chrono::hours(2));

    execute(catalog_.connection(),
            "UPDATE thumbnail_index SET used_at = '" + half_an_hour_ago + "'");
    ASSERT_TRUE(cache_.lookup(VersionId(1), ThumbnailLevel::level_0, k_key).ok());
    EXPECT_EQ(text_of(catalog_.connection(), "SELECT used_at FROM thumbnail_index"),
              half_an_hour_ago);

    execute(catalog_.connection(), "UPDATE thumbnail_index SET used_at = '" + two_hours_ago + "'");
    ASSERT_TRUE(cache_.lookup(VersionId(1), ThumbnailLevel::level_0, k_key).ok());
    // The bound is one minute before `now`, which was taken earlier in the test, so the dropped
    // fraction of a second cannot make the check fail.
    EXPECT_GE(text_of(catalog_.connection(), "SELECT used_at FROM thumbnail_index"),
              utc_text(now - std::chrono::minutes(1)));
}

TEST_F(ThumbnailCacheTest, LevelsOfAKeyAndThumbnailsOfAnOrigin) {
    store(cache_, 2, description(ThumbnailLevel::level_3, k_key), jpeg_);
    store(cache_, 2, description(ThumbnailLevel::level_0, k_key, ThumbnailOrigin::partial_render),
          jpeg_);
    store(cache_, 2, description(ThumbnailLevel::level_1, k_other_key), jpeg_);
    store(cache_, 1, description(ThumbnailLevel::level_2, k_key, ThumbnailOrigin::partial_render),
          jpeg_);

    Result<std::vector<ThumbnailLevel>> levels = cache_.levels_of(VersionId(2), k_key);
    ASSERT_TRUE(levels.ok());
    // Level 3 was stored first yet comes last, so the result is ordered by level. Level 1 is
    // absent because its thumbnail belongs to the other key.
    EXPECT_EQ(*levels, (std::vector{ThumbnailLevel::level_0, ThumbnailLevel::level_3}));

    using Held = std::vector<std::pair<VersionId, ThumbnailLevel>>;
    Result<Held> partial = cache_.held_from(ThumbnailOrigin::partial_render);
    ASSERT_TRUE(partial.ok());
    // Version 1 was stored last but is listed first: the order goes by version id, not by time of
    // storing.
    EXPECT_EQ(*partial, (Held{{VersionId(1), ThumbnailLevel::level_2},
                              {VersionId(2), ThumbnailLevel::level_0}}));
    Result<Held> previews = cache_.held_from(ThumbnailOrigin::embedded_preview);
    ASSERT_TRUE(previews.ok());
    EXPECT_TRUE(previews->empty());
}

TEST_F(ThumbnailCacheTest, TrimEvictsTheLargestLevelFirstThenTheLeastRecentlyUsed) {
    // Level 3 of version 1 was read a moment ago, level 0 thumbnails long ago.
    store(cache_, 1, description(ThumbnailLevel::level_3, k_key), bytes_of_size(100));
    store(cache_, 2, description(ThumbnailLevel::level_0, k_key), bytes_of_size(100));
    store(cache_, 3, description(ThumbnailLevel::level_0, k_key), bytes_of_size(100));
    store(cache_, 4097, description(ThumbnailLevel::level_0, k_key), bytes_of_size(100));
    // The order of the two updates matters: version 4097 is also at level 256, so the 2019 date
    // must be written second or the 2020 one would cover it. Version 1 matches neither update and
    // keeps the time of its store.
    execute(catalog_.connection(),
            "UPDATE thumbnail_index SET used_at = '2020-01-01T00:00:00Z' WHERE level = 256;"
            "UPDATE thumbnail_index SET used_at = '2019-01-01T00:00:00Z' WHERE version_id = 4097");

    // Four files of 100 bytes meet the target of 400 exactly, and nothing is evicted.
    Result<ThumbnailCacheUsage> unchanged = cache_.trim(400);
    ASSERT_TRUE(unchanged.ok());
    EXPECT_EQ(*unchanged, (ThumbnailCacheUsage{4, 400}));

    // Level 3 goes, however recent; then the oldest of level 0; then equal
    // times by version id.
    const std::pair<std::uint64_t, std::string_view> steps[] = {
        {350, "2 3 4097"}, {250, "2 3"}, {150, "3"}};
    // Each target lies between two multiples of 100, so each step evicts one file: 400 bytes
    // become 300 for 350, 200 for 250 and 100 for 150. Versions 2 and 3 share a date, and the
    // lower id goes first.
    for (const auto& [target, left] : steps) {
        Result<ThumbnailCacheUsage> trimmed = cache_.trim(target);
        ASSERT_TRUE(trimmed.ok()) << describe_error(trimmed.error());
        EXPECT_LE(trimmed->bytes, target);
        // A trim brings the running estimate back in line with what is really held.
        EXPECT_EQ(cache_.bytes(), trimmed->bytes);
        EXPECT_EQ(text_of(catalog_.connection(),
                          "SELECT group_concat(version_id, ' ') FROM (SELECT version_id FROM "
                          "thumbnail_index ORDER BY version_id)"),
                  left);
        EXPECT_EQ(files_below(cache_.folder()).size(), trimmed->count);
    }

    Result<ThumbnailCacheUsage> emptied = cache_.trim(0);
    ASSERT_TRUE(emptied.ok());
    EXPECT_EQ(*emptied, (ThumbnailCacheUsage{0, 0}));
    EXPECT_TRUE(files_below(cache_.folder()).empty());
}

TEST_F(ThumbnailCacheTest, AStorePastTheBudgetTrimsToNineTenthsOfIt) {
    // This second cache works on the same catalog and folder as cache_, which has stored nothing
    // here, with a budget small enough to exceed.
    ThumbnailCache small(catalog_, cache_.folder(), 1000);
    store(small, 1, description(ThumbnailLevel::level_0, k_key), bytes_of_size(300));
    store(small, 2, description(ThumbnailLevel::level_0, k_key), bytes_of_size(300));
    store(small, 3, description(ThumbnailLevel::level_0, k_key), bytes_of_size(300));
    EXPECT_EQ(small.bytes(), 900u);
    // The total of 1200 passes the budget of 1000, so the store trims to 900. Evicting one file of
    // 300 reaches that exactly, and the thumbnail just stored survives.
    store(small, 4097, description(ThumbnailLevel::level_0, k_key), bytes_of_size(300));

    Result<ThumbnailCacheUsage> now = small.usage();
    ASSERT_TRUE(now.ok());
    EXPECT_LE(now->bytes, 900u);
    EXPECT_EQ(small.bytes(), now->bytes);
    EXPECT_EQ(files_below(small.folder()).size(), now->count);
    // The thumbnail stored first went (equal times go by version id).
    EXPECT_EQ(text_of(catalog_.connection(),
                      "SELECT group_concat(version_id, ' ') FROM (SELECT version_id FROM "
                      "thumbnail_index ORDER BY version_id)"),
              "2 3 4097");
}

}  // namespace
}  // namespace palomir::catalog
