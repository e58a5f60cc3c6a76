/*
 * Checks how a Query turns into SQL text: the conditions with their ? placeholders, the parameters
 * that fill them, and the FROM and WHERE clauses built around them. No database is opened; the SQL
 * is compared as text, so a change of wording or spacing in a condition has to be made here too.
 * Queries that must be accepted go through conditions_of, which unwraps the result, while the test
 * of refused input calls query_conditions itself to reach the error. Order counts throughout,
 * because placeholders are filled by position.
 */
#include "palomir/catalog/query_conditions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace palomir::catalog::detail {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Conditions; elsewhere a failed comparison would no longer print the conditions and parameters
// this way.
void PrintTo(const Conditions& conditions, std::ostream* out) {
    *out << ::testing::PrintToString(conditions.conditions) << " with "
         << ::testing::PrintToString(conditions.parameters);
}

}  // namespace palomir::catalog::detail

namespace palomir::catalog {
namespace {

using detail::Conditions;
using detail::QueryValue;

// Ends inside an open IN list. A case appends its placeholders and two closing parentheses, one
// for the list and one for the EXISTS around it.
constexpr std::string_view k_tag_subquery =
    "SELECT 1 FROM version_tags JOIN tags ON tags.id = version_tags.tag_id WHERE "
    "version_tags.version_id = versions.id AND tags.name IN (";

// The explicit std::string makes each value a text parameter. It reads up to the first NUL, which
// is enough for the 0xFF bytes used below.
std::vector<QueryValue> texts(std::initializer_list<const char*> values) {
    std::vector<QueryValue> result;
    for (const char* value : values) result.emplace_back(std::string(value));
    return result;
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so can't stand in a
// function that returns one. After a failure the caller goes on with empty Conditions, so a test
// that indexes the result checks its size first where an empty list is possible.
Conditions conditions_of(const Query& query) {
    Result<Conditions> made = detail::query_conditions(query);
    EXPECT_TRUE(made.ok()) << describe_error(made.error());
    return made.ok() ? *made : Conditions{};
}

// Text is cut into terms at punctuation, quotes included, and each term is quoted and given a *
// for a prefix match: a"b*c becomes "a"* "b"* "c"*. Text without a term gives no condition at all,
// the same as no filter. In the contains filter, %, _ and the backslash are escaped, so 100%_a\b
// is looked for literally as 100\%\_a\\b.
TEST(QueryConditions, EachFilterGivesItsConditionAndParameters) {
    struct Case {
        const char* what;
        // Written with designated initializers, which must follow the order in which Query
        // declares its fields; a field left out keeps its default and adds no condition.
        Query query;
        // An optional filter that is set counts even when its value is false or empty: edited =
        // false binds 0, and an iso range without ends still asks for IS NOT NULL. An empty camera
        // name asks for photos without one, which is why the column is wrapped in coalesce.
        Conditions expected;
    };
    // A std::string copy, since the cases join it to literals with +. For tags_all the names are
    // folded and repeats dropped before counting: Beach, beach and Sea leave two names, so the
    // subquery must count 2. Counting the repeat would ask for 3. For tags_any a repeat can't
    // change the outcome of EXISTS, and both spellings are kept.
    const std::string tag_prefix(k_tag_subquery);
    // A name prefix becomes a half-open range whose upper end raises the last byte: img gives img
    // to imh. After x@ comes x[ and not xA, because NOCASE folds A to a, which would let in names
    // going on with [ to `. A trailing 0xFF can't be raised, so it is dropped and the byte before
    // it raised; with nothing but 0xFF there is no upper end. Upper time bounds also exclude '',
    // which sorts before every date, and an area whose west exceeds its east, 170 to -170, joins
    // its two longitude tests with OR.
    const Case cases[] = {
        {"no filter", {}, {}},
        {"text",
         {.text = "IMG 2024, beach"},
         {{"versions.id IN (SELECT rowid FROM metadata_fts WHERE metadata_fts MATCH ?)"},
          texts({"\"IMG\"* \"2024\"* \"beach\"*"})}},
        {"text of punctuation only", {.text = " ,.;\"'()*-"}, {}},
        {"accented word stays one term",
         {.text = "été!"},
         {{"versions.id IN (SELECT rowid FROM metadata_fts WHERE metadata_fts MATCH ?)"},
          texts({"\"été\"*"})}},
        {"quotes end terms",
         {.text = "a\"b*c"},
         {{"versions.id IN (SELECT rowid FROM metadata_fts WHERE metadata_fts MATCH ?)"},
          texts({"\"a\"* \"b\"* \"c\"*"})}},
        {"contains",
         {.file_name_contains = "100%_a\\b"},
         {{"primary_file.name LIKE '%' || ? || '%' ESCAPE '\\'"}, texts({"100\\%\\_a\\\\b"})}},
        {"starts with",
         {.file_name_starts_with = "img"},
         {{"primary_file.name COLLATE nocase >= ?", "primary_file.name COLLATE nocase < ?"},
          texts({"img", "imh"})}},
        {"starts with capitals",
         {.file_name_starts_with = "Z"},
         {{"primary_file.name COLLATE nocase >= ?", "primary_file.name COLLATE nocase < ?"},
          texts({"z", "{"})}},
        {"starts with before the capitals",
         {.file_name_starts_with = "x@"},
         {{"primary_file.name COLLATE nocase >= ?", "primary_file.name COLLATE nocase < ?"},
          texts({"x@", "x["})}},
        {"starts with bytes 0xFF only",
         {.file_name_starts_with = "\xFF\xFF"},
         {{"primary_file.name COLLATE nocase >= ?"}, texts({"\xFF\xFF"})}},
        {"starts with a trailing 0xFF",
         {.file_name_starts_with = "a\xFF"},
         {{"primary_file.name COLLATE nocase >= ?", "primary_file.name COLLATE nocase < ?"},
          texts({"a\xFF", "b"})}},
        {"tags any",
         {.tags_any = {"Sea", "sea"}},
         {{"EXISTS (" + tag_prefix + "?, ?))"}, texts({"Sea", "sea"})}},
        {"tags all",
         {.tags_all = {"Beach", "beach", "Sea"}},
         {{"(SELECT count(*) FROM version_tags JOIN tags ON tags.id = version_tags.tag_id WHERE "
           "version_tags.version_id = versions.id AND tags.name IN (?, ?)) = 2"},
          texts({"beach", "sea"})}},
        {"tags none", {.tags_none = {"x"}}, {{"NOT EXISTS (" + tag_prefix + "?))"}, texts({"x"})}},
        {"capture bounds",
         {.capture_from = "2024-01-01T00:00:00Z", .capture_until = "2024-12-31T23:59:59Z"},
         {{"assets.capture_time >= ?", "assets.capture_time <> '' AND assets.capture_time <= ?"},
          texts({"2024-01-01T00:00:00Z", "2024-12-31T23:59:59Z"})}},
        {"clock bounds",
         {.clock_from = "2024-01-01T00:00:00", .clock_until = "2024-02-01T00:00:00"},
         {{"assets.capture_clock >= ?", "assets.capture_clock <> '' AND assets.capture_clock <= ?"},
          texts({"2024-01-01T00:00:00", "2024-02-01T00:00:00"})}},
        {"area",
         {.area = GeoArea{.south = 10, .west = -20, .north = 10, .east = 30}},
         {{"assets.latitude IS NOT NULL", "assets.longitude IS NOT NULL",
           "assets.latitude BETWEEN ? AND ?", "assets.longitude BETWEEN ? AND ?"},
          {10.0, 10.0, -20.0, 30.0}}},
        {"area across the antimeridian",
         {.area = GeoArea{.south = -5, .west = 170, .north = 5, .east = -170}},
         {{"assets.latitude IS NOT NULL", "assets.longitude IS NOT NULL",
           "assets.latitude BETWEEN ? AND ?", "(assets.longitude >= ? OR assets.longitude <= ?)"},
          {-5.0, 5.0, 170.0, -170.0}}},
        {"folder", {.folder_id = 7}, {{"primary_file.folder_id = ?"}, {std::int64_t{7}}}},
        {"folder with subfolders",
         {.folder_id = 7, .include_subfolders = true},
         {{"primary_file.folder_id IN (WITH RECURSIVE tree(id) AS (SELECT id FROM folders WHERE "
           "id = ? UNION ALL SELECT folders.id FROM folders JOIN tree ON folders.parent_id = "
           "tree.id) SELECT id FROM tree)"},
          {std::int64_t{7}}}},
        {"photo and version",
         {.asset_id = 3, .version_id = 4},
         {{"assets.id = ?", "versions.id = ?"}, {std::int64_t{3}, std::int64_t{4}}}},
        {"formats",
         {.formats = {"JPG", "tif", "nef"}},
         {{"primary_file.format IN (?, ?, ?)"}, texts({"jpeg", "tiff", "nef"})}},
        {"status",
         {.status = FileStatus::missing},
         {{"primary_file.status = ?"}, texts({"missing"})}},
        {"cameras and lenses",
         {.cameras = {"", "X"}, .lenses = {"L"}},
         {{"coalesce(assets.camera, '') COLLATE NOCASE IN (?, ?)",
           "coalesce(assets.lens, '') COLLATE NOCASE IN (?)"},
          texts({"", "X", "L"})}},
        {"ranges",
         {.iso = NumberRange{},
          .aperture = NumberRange{.minimum = 2.8},
          .rating = NumberRange{.minimum = 3, .maximum = 3}},
         {{"assets.iso IS NOT NULL", "assets.aperture IS NOT NULL", "assets.aperture >= ?",
           "versions.rating IS NOT NULL", "versions.rating >= ?", "versions.rating <= ?"},
          {2.8, 3.0, 3.0}}},
        {"edited", {.edited = false}, {{"versions.edited = ?"}, {std::int64_t{0}}}},
        {"flags",
         {.flags = {Flag::rejected, Flag::picked}},
         {{"versions.flag IN (?, ?)"}, texts({"rejected", "picked"})}},
        {"with companion",
         {.with_companion = true},
         {{"EXISTS (SELECT 1 FROM files companion WHERE companion.asset_id = assets.id AND "
           "companion.id <> assets.primary_file_id)"},
          {}}},
        {"without companion",
         {.with_companion = false},
         {{"NOT EXISTS (SELECT 1 FROM files companion WHERE companion.asset_id = assets.id AND "
           "companion.id <> assets.primary_file_id)"},
          {}}},
        {"categories",
         {.categories_any = {adjustments::BadgeCategory::geometry,
                             adjustments::BadgeCategory::retouch}},
         {{"(versions.edit_categories & ?) <> 0"}, {std::int64_t{10}}}},
    };
    // EXPECT_EQ lets the remaining cases run after a failure, and the streamed name tells which
    // one failed.
    for (const Case& c : cases) {
        EXPECT_EQ(conditions_of(c.query), c.expected) << c.what;
    }
}

TEST(QueryConditions, RawListsTheTwentyNineFormats) {
    const Conditions raw = conditions_of({.raw = true});
    // The sizes are asserted because indexing, front and back on an empty vector are undefined.
    ASSERT_EQ(raw.conditions.size(), 1u);
    EXPECT_EQ(raw.conditions[0], "primary_file.format IN (" + detail::placeholders(29) + ")");
    ASSERT_EQ(raw.parameters.size(), 29u);
    // With the size held at 29, the two ends show that the format names arrive as text and in a
    // fixed order.
    EXPECT_EQ(raw.parameters.front(), QueryValue(std::string("arw")));
    EXPECT_EQ(raw.parameters.back(), QueryValue(std::string("panasonic_rw2")));
    // False is a filter of its own and turns IN into NOT IN; leaving raw unset is what gives no
    // condition.
    const Conditions not_raw = conditions_of({.raw = false});
    EXPECT_EQ(not_raw.conditions[0],
              "primary_file.format NOT IN (" + detail::placeholders(29) + ")");
}

// One filter of each of several kinds, so that a condition moved without its parameter shows up as
// a value in the wrong place.
TEST(QueryConditions, FiltersComeInTheirOrderWithParametersInPlaceholderOrder) {
    const Conditions made = conditions_of({.text = "sea",
                                           .file_name_contains = "a",
                                           .tags_any = {"t"},
                                           .folder_id = 2,
                                           .flags = {Flag::picked},
                                           .categories_any = {adjustments::BadgeCategory::ai}});
    // The values carry explicit types because a parameter's type is part of the comparison. The
    // last is the bit mask of the category, 16 for ai alone.
    const std::vector<QueryValue> expected = {std::string("\"sea\"*"), std::string("a"),
                                              std::string("t"),        std::int64_t{2},
                                              std::string("picked"),   std::int64_t{16}};
    EXPECT_EQ(made.parameters, expected);
    // Counting ? works because the values never stand in the SQL text themselves. SQLite reads a
    // placeholder left unbound as NULL, so a missing parameter would otherwise change the matches
    // without an error.
    std::size_t placeholders = 0;
    for (const std::string& condition : made.conditions) {
        placeholders +=
            static_cast<std::size_t>(std::count(condition.begin(), condition.end(), '?'));
    }
    EXPECT_EQ(placeholders, made.parameters.size());
}

// Within one nested query the conditions are joined with AND. The members of any_of become one
// condition joined with OR, while each member of none_of becomes a NOT of its own.
TEST(QueryConditions, NestedQueriesGroupTheirConditions) {
    Query query;
    query.any_of = {Query{.asset_id = 1, .flags = {Flag::picked}}, Query{.version_id = 9}};
    // The empty Query matches everything and is written as 1, so excluding it gives NOT 1, which
    // matches nothing. Leaving it out instead would quietly turn the exclusion off.
    query.none_of = {Query{.edited = true}, Query{}};
    const Conditions made = conditions_of(query);
    const std::vector<std::string> expected_conditions = {
        "((assets.id = ? AND versions.flag IN (?)) OR (versions.id = ?))",
        "NOT (versions.edited = ?)",
        "NOT 1",
    };
    EXPECT_EQ(made.conditions, expected_conditions);
    // Parameters follow the text through the groups: 1 and picked from the first alternative, 9
    // from the second, then 1 for edited = true.
    const std::vector<QueryValue> expected_parameters = {std::int64_t{1}, std::string("picked"),
                                                         std::int64_t{9}, std::int64_t{1}};
    EXPECT_EQ(made.parameters, expected_parameters);

    // An empty alternative makes the whole group true, so it places no limit on the query.
    EXPECT_EQ(conditions_of({.any_of = {Query{}}}).conditions, std::vector<std::string>{"(1)"});
}

TEST(QueryConditions, InvalidAreasAndRangesFailWithTheirArgument) {
    // NaN makes every ordered comparison false, so a check that only looks for values below the
    // minimum or above the maximum would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        Query query;
        const char* argument;
        const char* reason;
    };
    // Declared before the cases and kept alive beside them, because they hold only the pointer
    // from c_str().
    const std::string outside = "an edge of the area lies outside the Earth's ranges";
    // South above north is refused, whereas west above east is a valid area across the
    // antimeridian. An infinite end is refused with the same reason as NaN. An error inside any_of
    // or none_of names the inner filter, such as area or rating, with no trace of the nesting.
    const Case cases[] = {
        {{.area = GeoArea{.south = 0, .west = 0, .north = 91, .east = 0}}, "area", outside.c_str()},
        {{.area = GeoArea{.south = nan, .west = 0, .north = 1, .east = 0}},
         "area",
         outside.c_str()},
        {{.area = GeoArea{.south = 0, .west = -181, .north = 1, .east = 0}},
         "area",
         outside.c_str()},
        {{.area = GeoArea{.south = 5, .west = 0, .north = 4, .east = 1}},
         "area",
         "the south of the area lies north of its north"},
        {{.iso = NumberRange{.minimum = nan}}, "iso", "an end of the range is not a number"},
        {{.focal_length = NumberRange{.maximum = infinity}},
         "focal_length",
         "an end of the range is not a number"},
        {{.exposure_time = NumberRange{.minimum = 2, .maximum = 1}},
         "exposure_time",
         "the minimum of the range lies above its maximum"},
        {{.any_of = {Query{},
                     Query{.area = GeoArea{.south = 0, .west = 0, .north = 95, .east = 0}}}},
         "area",
         outside.c_str()},
        {{.none_of = {Query{.rating = NumberRange{.minimum = 5, .maximum = 1}}}},
         "rating",
         "the minimum of the range lies above its maximum"},
    };
    for (const Case& c : cases) {
        Result<Conditions> made = detail::query_conditions(c.query);
        // Stops the test if the query was accepted, since there is then no error to compare.
        ASSERT_FALSE(made.ok()) << c.reason;
        EXPECT_EQ(made.error(), invalid_argument(c.argument, c.reason, "an argument is not valid"));
    }
}

// The join is decided from the text of the conditions and of the sort key, either of which is
// enough to bring it in.
TEST(QueryConditions, FromClauseJoinsThePrimaryFileOnlyWhenNamed) {
    const std::string plain = "FROM versions JOIN assets ON assets.id = versions.asset_id";
    const std::string joined =
        plain + " JOIN files primary_file ON primary_file.id = assets.primary_file_id";
    EXPECT_EQ(detail::from_clause({}, ""), plain);
    EXPECT_EQ(detail::from_clause({}, "primary_file.sort_name"), joined);
    EXPECT_EQ(detail::from_clause(conditions_of({.folder_id = 1}).conditions, ""), joined);
    // The companion condition contains assets.primary_file_id but not the alias primary_file, so a
    // search for the bare word would add a join that isn't needed.
    EXPECT_EQ(detail::from_clause(conditions_of({.with_companion = true}).conditions, ""), plain);
    // Without conditions the clause is empty, and otherwise it brings its own leading space, so
    // callers can append it directly to the FROM clause.
    EXPECT_EQ(detail::join_conditions({}), "");
    EXPECT_EQ(detail::join_conditions(conditions_of({.asset_id = 1, .version_id = 2})),
              " WHERE assets.id = ? AND versions.id = ?");
    EXPECT_EQ(detail::placeholders(0), "");
    EXPECT_EQ(detail::placeholders(3), "?, ?, ?");
}

}  // namespace
}  // namespace palomir::catalog
