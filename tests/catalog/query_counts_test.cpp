// Counts, positions, places and selections of a query, and equipment counts.

#include "palomir/catalog/query_counts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_fixture.hpp"
#include "palomir/catalog/equipment.hpp"
#include "palomir/catalog/query_conditions.hpp"
#include "palomir/catalog/selection.hpp"
#include "palomir/catalog/version_pages.hpp"

namespace palomir::catalog {
namespace {

using CountIds = std::vector<std::int64_t>;
using VersionIds = std::vector<VersionId>;

// Gives each test three photos with four versions, the first photo having two. Counts of versions
// therefore differ from counts of photos, and a mix-up of the two shows.
class QueryCounts : public testing::LibraryTest {
  protected:
    // The photos are added in the order of their capture times, so the default order of a query
    // can be written down as the order of creation.
    void SetUp() override {
        first_ = shoot({.file = "one.jpg",
                        .capture_time = "2024-01-01T00:00:00Z",
                        .capture_clock = "2024-01-01T01:00:00",
                        .position = GeoPosition{48.85, 2.35}});
        // The copy is a second version of the same asset, so it shares the capture time, clock and
        // position of the original.
        first_copy_ = copy_of(first_.asset, "one copy");
        second_ = shoot({.file = "two.jpg",
                         .capture_time = "2024-01-02T00:00:00Z",
                         .capture_clock = "2024-01-02T01:00:00"});
        third_ = shoot({.file = "three.jpg", .capture_time = "2024-01-03T00:00:00Z"});
        // Leaves a photo with a latitude and no longitude, set by SQL because the position given
        // to shoot holds both.
        run("UPDATE assets SET latitude = 10 WHERE id = ?", {third_.asset.value()});
    }

    // The expected default order: capture time ascending, with the copy straight after its
    // original, whose time it shares.
    CountIds in_order() const {
        return {first_.version.value(), first_copy_.value(), second_.version.value(),
                third_.version.value()};
    }

    AddedPhoto first_;
    VersionId first_copy_;
    AddedPhoto second_;
    AddedPhoto third_;
};

TEST_F(QueryCounts, CountsMatchingVersions) {
    struct Case {
        Query query;
        std::int64_t count;
    };
    // The first photo counts twice because of its copy. The prefix t finds two.jpg and three.jpg,
    // and a query without matches counts 0 and doesn't fail.
    const Case cases[] = {
        {{}, 4},
        {{.asset_id = first_.asset.value()}, 2},
        {{.file_name_starts_with = "t"}, 2},
        {{.text = "nothing"}, 0},
    };
    for (const Case& c : cases) {
        Result<std::int64_t> count = count_versions(catalog_, c.query);
        ASSERT_TRUE(count.ok()) << describe_error(count.error());
        EXPECT_EQ(*count, c.count);
    }
}

// The library's sidebar counts all, picked and missing photos each time the
// library opens; a count that reads the version rows themselves drags every
// edit document of the catalog through memory, so each must be answered from
// indexes, and one that asks nothing of the assets looks none of them up.
TEST_F(QueryCounts, TheSidebarCountsReadIndexesAndNotTheVersionRows) {
    // Flags one version so that the picked count is 1; a 0 could also come from a condition that
    // matches nothing.
    run("UPDATE versions SET flag = 'picked' WHERE id = ?", {second_.version.value()});
    struct Case {
        const char* name;
        Query query;
        std::int64_t count;
        bool readsAssets;
    };
    // The missing filter reads the status of the primary file, which is reached through
    // assets.primary_file_id, so its plan has to look the assets up. The expected 0 doesn't matter
    // to the plan, which is the same whatever the rows hold.
    const Case cases[] = {
        {"all", {}, 4, false},
        {"picked", {.flags = {Flag::picked}}, 1, false},
        {"missing", {.status = FileStatus::missing}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<std::int64_t> count = count_versions(catalog_, c.query);
        ASSERT_TRUE(count.ok()) << describe_error(count.error());
        EXPECT_EQ(*count, c.count);

        Result<detail::Conditions> conditions = detail::query_conditions(c.query);
        ASSERT_TRUE(conditions.ok());
        // This statement is assembled here and not taken from count_versions, so the two have to
        // be kept in step for the plan to describe the real count.
        Result<detail::Statement> plan =
            connection().prepare("EXPLAIN QUERY PLAN SELECT count(*) " +
                                 detail::count_from_clause(conditions->conditions, {}) +
                                 detail::join_conditions(*conditions));
        ASSERT_TRUE(plan.ok()) << describe_error(plan.error());
        // Has to come before the first step, as SQLite refuses to bind to a statement that has
        // been stepped and not reset.
        detail::bind_conditions(*plan, *conditions);
        std::string steps;
        // A step gives true while there is a row and false at the end. An error ends the test, so
        // the loop can't go on forever on a failing statement.
        while (true) {
            Result<bool> stepped = plan->step();
            ASSERT_TRUE(stepped.ok()) << describe_error(stepped.error());
            if (!*stepped) break;
            // Column 3 of EXPLAIN QUERY PLAN is the readable description of a step. The newline
            // marks where it ends, and the search for a bare table scan below relies on it.
            steps += std::string(plan->text(3)) + "\n";
        }
        // "SCAN versions" alone walks the table; with an index it names it.
        EXPECT_EQ(steps.find("SCAN versions\n"), std::string::npos) << steps;
        // The spaces on both sides match the table name in a step such as SEARCH assets USING
        // INTEGER PRIMARY KEY, but not a longer name that merely contains the word, such as that
        // of an index.
        EXPECT_EQ(steps.find(" assets ") != std::string::npos, c.readsAssets) << steps;
    }
}

// Counts that ask nothing of the assets skip their join; those that do keep
// it, and both count what the pages list.
TEST_F(QueryCounts, ACountJoinsTheAssetsOnlyWhenItsConditionsReadThem) {
    // The camera belongs to the asset, so it reaches both versions of the first photo and the
    // camera case counts 2. The flag belongs to a single version and counts 1.
    run("UPDATE assets SET camera = 'Camera A' WHERE id = ?", {first_.asset.value()});
    run("UPDATE versions SET flag = 'picked' WHERE id = ?", {third_.version.value()});
    struct Case {
        const char* name;
        Query query;
        bool joins;
        std::int64_t count;
    };
    // Text needs no assets because the full-text table is matched on versions.id. The missing case
    // names only the primary file, yet the ON clause of that join reads the assets and brings them
    // in.
    const Case cases[] = {
        {"nothing", {}, false, 4},
        {"picked", {.flags = {Flag::picked}}, false, 1},
        {"text", {.text = "two"}, false, 1},
        {"camera", {.cameras = {"Camera A"}}, true, 2},
        {"missing", {.status = FileStatus::missing}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<detail::Conditions> conditions = detail::query_conditions(c.query);
        ASSERT_TRUE(conditions.ok());
        // The second argument is the sort key; a plain count has none, so the conditions alone
        // decide about the join.
        const std::string from = detail::count_from_clause(conditions->conditions, {});
        EXPECT_EQ(from.find("JOIN assets") != std::string::npos, c.joins) << from;
        Result<std::int64_t> count = count_versions(catalog_, c.query);
        ASSERT_TRUE(count.ok()) << describe_error(count.error());
        EXPECT_EQ(*count, c.count);
        // Lists the matches by a separate call, so a join that was left out or that repeated rows
        // would make the two numbers differ.
        Result<CountIds> ids = query_version_ids(catalog_, c.query);
        ASSERT_TRUE(ids.ok()) << describe_error(ids.error());
        EXPECT_EQ(*count, std::int64_t(ids->size()));
    }
    // A sort key of the asset's joins it too.
    EXPECT_NE(detail::count_from_clause({}, "assets.capture_time").find("JOIN assets"),
              std::string::npos);
}

TEST_F(QueryCounts, VersionIdsFollowTheOrder) {
    Result<CountIds> ids = query_version_ids(catalog_, {});
    ASSERT_TRUE(ids.ok());
    EXPECT_EQ(*ids, in_order());
    // Descending turns the whole list round, ties included: the copy now comes before its original
    // although both have the same capture time.
    ids = query_version_ids(catalog_, {.descending = true});
    ASSERT_TRUE(ids.ok());
    EXPECT_EQ(*ids, (CountIds{third_.version.value(), second_.version.value(), first_copy_.value(),
                              first_.version.value()}));
}

// Positions count from 0 and serve directly as page offsets. If the two calls broke ties
// differently, the original and its copy would trade places here.
TEST_F(QueryCounts, PositionsAgreeWithPagesFromAnOffset) {
    for (const bool descending : {false, true}) {
        const Query query{.descending = descending};
        CountIds order = in_order();
        if (descending) std::reverse(order.begin(), order.end());
        for (std::size_t position = 0; position < order.size(); ++position) {
            Result<std::int64_t> located = locate_version(catalog_, query, order[position]);
            ASSERT_TRUE(located.ok());
            EXPECT_EQ(*located, static_cast<std::int64_t>(position));
            // A page of one version at the located offset must hold exactly the version that was
            // looked up.
            Result<VersionPage> page = query_versions_from_offset(
                catalog_, query, 1, static_cast<std::uint64_t>(*located));
            ASSERT_TRUE(page.ok());
            EXPECT_EQ(page->summaries.at(0).version_id, order[position]);
        }
    }
}

// A version that exists but is filtered out gives the same not_found error as an id that doesn't
// exist, here 999 beside the four versions of the fixture.
TEST_F(QueryCounts, APositionOfAVersionTheQueryDoesNotMatchIsNotFound) {
    const Error expected = Error(ErrorCode::not_found, "the query does not name the version")
                               .with_detail("entity", std::string("version"))
                               .with_detail("id", second_.version.text());
    Result<std::int64_t> excluded =
        locate_version(catalog_, {.asset_id = first_.asset.value()}, second_.version.value());
    ASSERT_FALSE(excluded.ok());
    EXPECT_EQ(excluded.error(), expected);
    Result<std::int64_t> missing = locate_version(catalog_, {}, 999);
    ASSERT_FALSE(missing.ok());
    // The id is reported as text, so comparing it with the number 999 would not hold.
    EXPECT_EQ(missing.error().details().at("id"), DetailValue(std::string("999")));
}

TEST_F(QueryCounts, WhereAndWhenGivesClocksAndPlacesOnlyWhenRecorded) {
    Result<std::vector<WhereAndWhen>> places = where_and_when(catalog_, {});
    ASSERT_TRUE(places.ok());
    // Expected for the copy as well as the original, since the position is stored with the asset
    // they share.
    const GeoLocation paris{.latitude = 48.85, .longitude = 2.35};
    const std::vector<WhereAndWhen> expected = {
        {first_.version.value(), "2024-01-01T01:00:00", paris},
        {first_copy_.value(), "2024-01-01T01:00:00", paris},
        {second_.version.value(), "2024-01-02T01:00:00", std::nullopt},
        // A latitude alone is no place; an empty clock is none.
        {third_.version.value(), std::nullopt, std::nullopt},
    };
    EXPECT_EQ(*places, expected);
    // The filter and the direction apply here as in the other queries: two.jpg and three.jpg
    // match, and the later one comes first.
    places = where_and_when(catalog_, {.file_name_starts_with = "t", .descending = true});
    ASSERT_TRUE(places.ok());
    ASSERT_EQ(places->size(), 2u);
    EXPECT_EQ(places->at(0).version_id, third_.version.value());
}

// The south edge of 91 is refused while the conditions are built. Each of these calls must hand
// that error on unchanged, with no empty list or count in its place.
TEST_F(QueryCounts, AFailingFilterFailsEveryQuestion) {
    const Query bad{.area = GeoArea{.south = 91, .west = 0, .north = 92, .east = 0}};
    const Error expected = invalid_argument(
        "area", "an edge of the area lies outside the Earth's ranges", "an argument is not valid");
    EXPECT_EQ(count_versions(catalog_, bad).error(), expected);
    EXPECT_EQ(locate_version(catalog_, bad, first_.version.value()).error(), expected);
    EXPECT_EQ(where_and_when(catalog_, bad).error(), expected);
    EXPECT_EQ(query_version_ids(catalog_, bad).error(), expected);
    EXPECT_EQ(select_versions(catalog_, QuerySelection{.query = bad, .excluded = {}}).error(),
              expected);
}

TEST_F(QueryCounts, SelectionsOfAQueryAndOfARange) {
    // The letters follow the default order of the query, so the expected lists below can be read
    // as positions.
    const VersionId a = first_.version;
    const VersionId b = first_copy_;
    const VersionId c = second_.version;
    const VersionId d = third_.version;
    struct Case {
        const char* what;
        Selection selection;
        VersionIds expected;
    };
    // Exclusions may come in any order and may name an unknown id, and excluding every match gives
    // an empty list without an error. A range includes both ends, which may be given either way
    // round, and its result follows the order of the query: descending gives d, c, b, a, so the
    // range from a to c is c, b, a.
    const Case cases[] = {
        {"the whole query", QuerySelection{.query = {}, .excluded = {}}, {a, b, c, d}},
        {"less exclusions",
         QuerySelection{.query = {}, .excluded = {c, VersionId(999)}},
         {a, b, d}},
        {"every match excluded", QuerySelection{.query = {}, .excluded = {d, c, b, a}}, {}},
        {"a range", RangeSelection{.query = {}, .first = b, .last = d, .excluded = {}}, {b, c, d}},
        {"a range backwards",
         RangeSelection{.query = {}, .first = d, .last = b, .excluded = {}},
         {b, c, d}},
        {"a range of one", RangeSelection{.query = {}, .first = c, .last = c, .excluded = {}}, {c}},
        {"a range less its end",
         RangeSelection{.query = {}, .first = a, .last = c, .excluded = {c}},
         {a, b}},
        {"a range in a descending order",
         RangeSelection{.query = {.descending = true}, .first = a, .last = c, .excluded = {}},
         {c, b, a}},
    };
    for (const Case& each : cases) {
        Result<VersionIds> selected = select_versions(catalog_, each.selection);
        ASSERT_TRUE(selected.ok()) << each.what << ": " << describe_error(selected.error());
        EXPECT_EQ(*selected, each.expected) << each.what;
    }

    // The first end matches the query and the last doesn't. The range fails as a whole and isn't
    // cut short, and the error carries the id of the end that wasn't found.
    Result<VersionIds> unmatched = select_versions(
        catalog_,
        RangeSelection{
            .query = {.asset_id = first_.asset.value()}, .first = a, .last = d, .excluded = {}});
    ASSERT_FALSE(unmatched.ok());
    EXPECT_EQ(unmatched.error(),
              Error(ErrorCode::not_found, "the query does not name an end of the range")
                  .with_detail("entity", std::string("version"))
                  .with_detail("id", d.text()));
}

// A fixture apart from QueryCounts, so these tests start without its photos and can check the
// empty catalog.
class Equipment : public testing::LibraryTest {};

TEST_F(Equipment, AnEmptyCatalogHasNoEquipment) {
    Result<EquipmentCounts> counts = equipment_counts(catalog_);
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(*counts, EquipmentCounts{});
    // A photo without a camera and with an empty lens must leave both lists empty; an entry with
    // an empty name would fail the comparison.
    shoot({.file = "bare.jpg", .lens = ""});
    counts = equipment_counts(catalog_);
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(*counts, EquipmentCounts{});
}

// The camera of a.jpg counts 3 through its two copies, and its lens reaches 4 with the differently
// cased spelling of d.jpg. Names that differ only in case become one entry, shown for d, e and f
// in the spelling that sorts first by bytes, not the one added first. Numbers within names compare
// as numbers, so 6, 9 and 50 come in that order, where plain text order would put 50 first.
TEST_F(Equipment, NamesAreCountedPerVersionCaseIgnoredInNaturalOrder) {
    const AddedPhoto copied = shoot({.file = "a.jpg", .camera = "X-T50", .lens = "XF 23mm"});
    copy_of(copied.asset, "first copy");
    copy_of(copied.asset, "second copy");
    shoot({.file = "b.jpg", .camera = "X-T9", .lens = ""});
    shoot({.file = "c.jpg", .camera = "X-T6"});
    shoot({.file = "d.jpg", .camera = "eos r5", .lens = "xf 23MM"});
    shoot({.file = "e.jpg", .camera = "EOS R5"});
    shoot({.file = "f.jpg", .camera = "Eos r5"});

    Result<EquipmentCounts> counts = equipment_counts(catalog_);
    ASSERT_TRUE(counts.ok()) << describe_error(counts.error());
    const std::vector<NameCount> cameras = {{"EOS R5", 3}, {"X-T6", 1}, {"X-T9", 1}, {"X-T50", 3}};
    const std::vector<NameCount> lenses = {{"XF 23mm", 4}};
    EXPECT_EQ(counts->cameras, cameras);
    EXPECT_EQ(counts->lenses, lenses);
}

}  // namespace
}  // namespace palomir::catalog
