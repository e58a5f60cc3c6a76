// What each filter of a query matches in a real catalog.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_fixture.hpp"
#include "palomir/catalog/query_counts.hpp"

namespace palomir::catalog {
namespace {

using PhotoNames = std::vector<std::string>;
using Ids = std::vector<VersionId>;
using adjustments::BadgeCategory;

// Builds one small catalog in SetUp and checks queries against it by the names of the versions
// they match. The table test runs each filter alone and a few combined, the folder test compares a
// folder with its whole subtree, and the last test feeds hostile-looking text through the
// text-taking filters. The expected lists depend on the exact photos, tags, ratings and flags set
// here, so a change to one photo can alter many cases. Names are listed in capture-time order,
// which is the order in which the photos are added.
class QueryFilters : public testing::LibraryTest {
  protected:
    // In capture-time order: the unknown capture time first.
    void SetUp() override {
        const AddedPhoto unknown = shoot({.file = "2024/x@2.tif"});
        // The longitude -179.5 lies just east of the antimeridian and zebra's 179.5 just west of
        // it, so only an area that crosses the line holds both. The lens is given as an empty
        // text, and the "no lens" case expects it to match like the photos that name no lens.
        const AddedPhoto bracket = shoot({.file = "2024/x[1].jpg",
                                          .capture_time = "2023-05-01T08:00:00Z",
                                          .capture_clock = "2023-05-01T10:00:00",
                                          .camera = "Canon EOS R5",
                                          .lens = "",
                                          .position = GeoPosition{-17.0, -179.5}});
        // This is the only photo with a companion, and the only one besides x[1] with a capture
        // clock. That is why the clock cases never return later photos such as zebra, whose
        // capture time is known but whose clock is not.
        const AddedPhoto nef = shoot({.file = "2024/Beach/IMG_0001.NEF",
                                      .companions = {"2024/Beach/IMG_0001.JPG"},
                                      .capture_time = "2024-06-01T10:00:00Z",
                                      .capture_clock = "2024-06-01T12:00:00",
                                      .camera = "NIKON D850",
                                      .lens = "24-70mm",
                                      .iso = 100,
                                      .position = GeoPosition{43.5, 7.1}});
        // The copy shares the photo's camera, lens, ISO and files, so filters on those return both
        // versions. Its name and rating are its own.
        copy_ = copy_of(nef.asset, "IMG_0001 copy");
        // The camera differs from the NEF's only in case, so the camera filter has to fold case to
        // find both.
        const AddedPhoto zebra = shoot({.file = "2024/Beach/Sub/zebra.jpg",
                                        .capture_time = "2024-07-01T10:00:00Z",
                                        .camera = "nikon d850",
                                        .iso = 800,
                                        .position = GeoPosition{-16.5, 179.5}});
        const AddedPhoto dessert = shoot({.file = "Café/Crème brûlée.dng",
                                          .capture_time = "2024-08-01T10:00:00Z",
                                          .camera = "Canon EOS R5",
                                          .lens = "RF 50mm",
                                          .iso = 3200});
        // This name and the next differ in a single character, % against x. Taken as LIKE
        // wildcards, "%_" would match any name that is not empty, so finding only this photo shows
        // that both characters are matched literally.
        const AddedPhoto percent =
            shoot({.file = "100%_off.jpg", .capture_time = "2024-09-01T10:00:00Z"});
        shoot({.file = "100x_off.jpg", .capture_time = "2024-09-02T10:00:00Z"});
        zoo_ = shoot(
            {.file = "Zoo.cr3", .capture_time = "2024-10-01T10:00:00Z", .camera = "Canon EOS R6"});

        // The tag is spelled "Beach" here and "beach" on x[1], and the tag cases must treat them
        // as one. IMG_0001 lies in the folder 2024/Beach but has no tag, so its absence from the
        // "a tag word" case shows that text search does not look at folder names.
        tag(zebra.version, "Beach");
        tag(zebra.version, "Sea");
        tag(bracket.version, "beach");
        tag(dessert.version, "Dessert");
        // The two masks share no bit: the ai category must find only the 16, and geometry or
        // retouch only the 2 | 8.
        set_edits(zebra.version, 2 | 8);
        set_edits(dessert.version, 16);
        // The copy gets exactly 3, so the case with a minimum of 3 also shows that the bound is
        // inclusive. Its master stays unrated and must not match.
        ASSERT_TRUE(set_rating(catalog_, Ids{zebra.version}, 4).ok());
        ASSERT_TRUE(set_rating(catalog_, Ids{copy_}, 3).ok());
        ASSERT_TRUE(set_flag(catalog_, Ids{dessert.version}, Flag::picked).ok());
        ASSERT_TRUE(set_flag(catalog_, Ids{percent.version}, Flag::rejected).ok());
        // The status is written straight into the row of the primary file; nothing is deleted on
        // disk for it.
        run("UPDATE files SET status = 'missing' WHERE id = ?", {bracket.primary_file.value()});
        nef_ = nef;
    }

    // These ids exist only once SetUp has run, so the cases that filter by version or photo read
    // them from the fixture.
    VersionId copy_;
    AddedPhoto nef_;
    AddedPhoto zoo_;
};

TEST_F(QueryFilters, EachFilterMatchesItsVersions) {
    // Eight photos and one copy give nine names. The comparisons are between vectors, so a wrong
    // order fails as well as a wrong set.
    const PhotoNames everything = {"x@2",           "x[1]",     "IMG_0001",
                                   "IMG_0001 copy", "zebra",    "Crème brûlée",
                                   "100%_off",      "100x_off", "Zoo"};
    struct Case {
        const char* what;
        Query query;
        PhotoNames expected;
    };
    // Worked cases: "nikon, 24" needs both words, so zebra drops out for want of a 24. The prefix
    // "x@" must not reach x[1], although [ sorts between @ and a lower-case a. Three tags_all
    // names, two of them equal but for case, ask for only two tags. Both capture bounds are
    // inclusive, and an unknown time meets neither. An empty ISO range still asks for a known ISO.
    // A west of 170 with an east of -170 crosses the antimeridian.
    const Case cases[] = {
        {"nothing", {}, everything},
        {"a tag word", {.text = "beach"}, {"x[1]", "zebra"}},
        {"a word without its accents", {.text = "creme"}, {"Crème brûlée"}},
        {"an accented word", {.text = "brûlée"}, {"Crème brûlée"}},
        {"camera and lens words", {.text = "nikon, 24"}, {"IMG_0001", "IMG_0001 copy"}},
        {"a prefix of a file name", {.text = "zeb"}, {"zebra"}},
        {"punctuation only", {.text = "\"*:-()"}, everything},
        {"contains a percent sign and an underscore", {.file_name_contains = "%_"}, {"100%_off"}},
        {"contains an underscore", {.file_name_contains = "x_"}, {"100x_off"}},
        {"contains, case ignored", {.file_name_contains = "img_"}, {"IMG_0001", "IMG_0001 copy"}},
        {"starts with a capital", {.file_name_starts_with = "Z"}, {"zebra", "Zoo"}},
        {"starts with a character before the capitals", {.file_name_starts_with = "x@"}, {"x@2"}},
        {"starts with a bracket", {.file_name_starts_with = "X["}, {"x[1]"}},
        {"starts with, case ignored",
         {.file_name_starts_with = "img_"},
         {"IMG_0001", "IMG_0001 copy"}},
        {"tags any", {.tags_any = {"SEA", "dessert"}}, {"zebra", "Crème brûlée"}},
        {"tags all", {.tags_all = {"beach", "Sea", "BEACH"}}, {"zebra"}},
        {"tags none",
         {.tags_none = {"beach"}},
         {"x@2", "IMG_0001", "IMG_0001 copy", "Crème brûlée", "100%_off", "100x_off", "Zoo"}},
        {"captured from",
         {.capture_from = "2024-08-01T10:00:00Z"},
         {"Crème brûlée", "100%_off", "100x_off", "Zoo"}},
        {"captured until",
         {.capture_until = "2024-06-01T10:00:00Z"},
         {"x[1]", "IMG_0001", "IMG_0001 copy"}},
        {"clock until", {.clock_until = "2024-01-01T00:00:00"}, {"x[1]"}},
        {"clock from", {.clock_from = "2024-01-01T00:00:00"}, {"IMG_0001", "IMG_0001 copy"}},
        {"an area",
         {.area = GeoArea{.south = 40, .west = 0, .north = 50, .east = 10}},
         {"IMG_0001", "IMG_0001 copy"}},
        {"an area across the antimeridian",
         {.area = GeoArea{.south = -20, .west = 170, .north = -10, .east = -170}},
         {"x[1]", "zebra"}},
        {"RAW formats", {.raw = true}, {"IMG_0001", "IMG_0001 copy", "Crème brûlée", "Zoo"}},
        {"other formats", {.raw = false}, {"x@2", "x[1]", "zebra", "100%_off", "100x_off"}},
        {"formats", {.formats = {"NEF", "tif"}}, {"x@2", "IMG_0001", "IMG_0001 copy"}},
        {"missing files", {.status = FileStatus::missing}, {"x[1]"}},
        {"cameras, case ignored",
         {.cameras = {"nikon D850"}},
         {"IMG_0001", "IMG_0001 copy", "zebra"}},
        {"no camera", {.cameras = {""}}, {"x@2", "100%_off", "100x_off"}},
        {"no lens", {.lenses = {""}}, {"x@2", "x[1]", "zebra", "100%_off", "100x_off", "Zoo"}},
        {"any ISO", {.iso = NumberRange{}}, {"IMG_0001", "IMG_0001 copy", "zebra", "Crème brûlée"}},
        {"ISO 100 exactly",
         {.iso = NumberRange{.minimum = 100, .maximum = 100}},
         {"IMG_0001", "IMG_0001 copy"}},
        {"three stars or more", {.rating = NumberRange{.minimum = 3}}, {"IMG_0001 copy", "zebra"}},
        {"picked", {.flags = {Flag::picked}}, {"Crème brûlée"}},
        {"picked or rejected",
         {.flags = {Flag::rejected, Flag::picked}},
         {"Crème brûlée", "100%_off"}},
        {"edited", {.edited = true}, {"zebra", "Crème brûlée"}},
        {"categories", {.categories_any = {BadgeCategory::ai}}, {"Crème brûlée"}},
        {"categories of geometry or retouching",
         {.categories_any = {BadgeCategory::geometry, BadgeCategory::retouch}},
         {"zebra"}},
        {"with a companion", {.with_companion = true}, {"IMG_0001", "IMG_0001 copy"}},
        {"one version", {.version_id = copy_.value()}, {"IMG_0001 copy"}},
        {"one photo", {.asset_id = nef_.asset.value()}, {"IMG_0001", "IMG_0001 copy"}},
        {"any of",
         {.any_of = {Query{.flags = {Flag::picked}}, Query{.asset_id = zoo_.asset.value()}}},
         {"Crème brûlée", "Zoo"}},
        {"nested any of and none of",
         {.any_of = {Query{.cameras = {""}, .none_of = {Query{.raw = true}, Query{.text = "off"}}},
                     Query{.version_id = copy_.value()}}},
         {"x@2", "IMG_0001 copy"}},
        {"any of inside none of",
         {.none_of = {Query{.any_of = {Query{.text = "beach"}, Query{.with_companion = true}}}}},
         {"x@2", "Crème brûlée", "100%_off", "100x_off", "Zoo"}},
        {"any of a query without filters", {.any_of = {Query{}}}, everything},
        {"none of a query without filters", {.none_of = {Query{}}}, {}},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the printed description tells
    // which case failed.
    for (const Case& c : cases) EXPECT_EQ(matched(c.query), c.expected) << c.what;
}

TEST_F(QueryFilters, FoldersReachTheirSubfoldersWhenAsked) {
    const std::int64_t beach = folder_id("2024/Beach");
    // Without include_subfolders, zebra in Beach/Sub stays out.
    EXPECT_EQ(matched({.folder_id = beach}), (PhotoNames{"IMG_0001", "IMG_0001 copy"}));
    EXPECT_EQ(matched({.folder_id = beach, .include_subfolders = true}),
              (PhotoNames{"IMG_0001", "IMG_0001 copy", "zebra"}));
    // Starting from 2024, zebra is two folders down, so the whole subtree is reached and not just
    // the next level. Photos in Café and at the top stay out.
    EXPECT_EQ(matched({.folder_id = folder_id("2024"), .include_subfolders = true}),
              (PhotoNames{"x@2", "x[1]", "IMG_0001", "IMG_0001 copy", "zebra"}));
}

TEST_F(QueryFilters, TextNeverChangesTheStatement) {
    // Texts that would change an SQL or full-text statement if they were
    // spliced into it match by their words, or nothing.
    const char* texts[] = {"'; DROP TABLE versions; --",
                           "\" OR 1 OR \"",
                           "NEAR(a b)",
                           "a OR b",
                           "zebra\" AND \"x",
                           "*",
                           "x) OR (1",
                           "\xFF\xFE\xC3"};
    for (const char* text : texts) {
        // Eight texts through six filters make 48 queries. They only have to succeed, including
        // the last text, which is not valid UTF-8; what some of them match is checked below.
        for (const Query& query : {Query{.text = text}, Query{.file_name_contains = text},
                                   Query{.file_name_starts_with = text}, Query{.tags_all = {text}},
                                   Query{.cameras = {text}}, Query{.formats = {text}}}) {
            EXPECT_TRUE(query_version_ids(catalog_, query).ok()) << text;
        }
    }
    // Longer than any LIKE pattern SQLite takes, and than any file name.
    EXPECT_EQ(matched({.file_name_contains = std::string(60'000, 'a')}), PhotoNames{});
    // The text has 49,992 characters, just under SQLite's default limit of 50,000 for a LIKE
    // pattern. With an escape character before the underscore and each percent sign it would grow
    // to 99,983, so a length check made before escaping would not be enough.
    EXPECT_EQ(matched({.file_name_contains = "x_" + std::string(49'990, '%')}), PhotoNames{});
    EXPECT_EQ(matched({.text = "zebra\" AND \"x"}), PhotoNames{});
    // As an operator, OR would return zebra. As a plain word it is one more word to find, and no
    // version has all three.
    EXPECT_EQ(matched({.text = "zebra OR x"}), PhotoNames{});
    // The eight photos and the copy are all still there, so none of the texts ran as a statement
    // of its own.
    EXPECT_EQ(count("SELECT count(*) FROM versions"), 9);
}

}  // namespace
}  // namespace palomir::catalog
