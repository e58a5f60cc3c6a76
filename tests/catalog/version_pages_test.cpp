// Pages of a query: sort orders, cursors, offsets and the summaries of a page.

#include "palomir/catalog/version_pages.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "library_fixture.hpp"
#include "palomir/catalog/query_counts.hpp"
#include "palomir/catalog/rows.hpp"

namespace palomir::catalog {
namespace {

using PageIds = std::vector<std::int64_t>;

// Builds the complete expected error, so that the tests compare code, message and details at once
// and the reason alone varies.
Error cursor_error(const char* reason) {
    return invalid_argument("cursor", reason, "an argument is not valid");
}

TEST(Cursor, TextAndDecodingAreInverse) {
    // The explicit length 6 keeps the zero byte, at which a plain C string would end. The key thus
    // has four digits, a zero byte and a byte above ASCII, and the tiebreak is negative, to show
    // that neither upsets the text form.
    const detail::Cursor cursor{
        .key = std::string("2024\x00\xff", 6), .tiebreak_id = -3, .version_id = 42};
    const std::string text = detail::cursor_text(SortOrder::file_name, cursor);
    // The parts are order, tiebreak, version and key, joined by dots. The key is written as two
    // hexadecimal digits a byte, 2024 becoming 32303234, so a dot or zero byte inside a key cannot
    // be taken for a separator.
    EXPECT_EQ(text,
              "file_name.-3.42.32303234"
              "00ff");
    Result<detail::Cursor> decoded = detail::decode_cursor(text, SortOrder::file_name);
    ASSERT_TRUE(decoded.ok()) << describe_error(decoded.error());
    EXPECT_EQ(*decoded, cursor);
}

TEST(Cursor, DecodingAcceptsEmptyKeysAndUpperCaseDigits) {
    // The dot after the version is needed even when the key is empty; without it the text has
    // three parts and is refused, as the next test shows.
    Result<detail::Cursor> empty =
        detail::decode_cursor("capture_time.7.8.", SortOrder::capture_time);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, (detail::Cursor{.key = "", .tiebreak_id = 7, .version_id = 8}));
    // Digits of both cases may be mixed: 4A is J and 4b is K. cursor_text itself writes lower
    // case.
    Result<detail::Cursor> upper =
        detail::decode_cursor("edit_time.1.2.4A4b", SortOrder::edit_time);
    ASSERT_TRUE(upper.ok());
    EXPECT_EQ(upper->key, "JK");
    // An order outside the four is read as capture_time.
    EXPECT_TRUE(detail::decode_cursor("capture_time.1.2.", static_cast<SortOrder>(9)).ok());
}

TEST(Cursor, DecodingRefusesTextsThatAreNoCursorOfTheOrder) {
    struct Case {
        const char* text;
        const char* reason;
    };
    const char* parts = "a cursor names an order, a photo, a version, and a key";
    const char* order = "the cursor belongs to another order";
    const char* photo = "the cursor names no photo";
    const char* hex = "the cursor's key is not hexadecimal";
    // The cases go from the outside in: number of parts, order name, the two ids, then the key.
    // The order name is case sensitive. Ids refuse a plus sign, a space, a lone minus and
    // 9223372036854775808, one more than a signed 64-bit integer holds. A bad version id gives the
    // photo's reason too. In the last case the fourth dot counts as part of the key, so the
    // complaint is about hexadecimal and not about parts.
    const Case cases[] = {
        {"", parts},
        {"capture_time.1.2", parts},
        {"file_name.1.2.", order},
        {"Capture_time.1.2.", order},
        {"capture_time.word.2.", photo},
        {"capture_time.1.word.", photo},
        {"capture_time.+1.2.", photo},
        {"capture_time..2.", photo},
        {"capture_time.1.-.", photo},
        {"capture_time.1.9223372036854775808.", photo},
        {"capture_time. 1.2.", photo},
        {"capture_time.1.2.abc", hex},
        {"capture_time.1.2.zz", hex},
        {"capture_time.1.2.0.", hex},
    };
    for (const Case& c : cases) {
        Result<detail::Cursor> decoded = detail::decode_cursor(c.text, SortOrder::capture_time);
        ASSERT_FALSE(decoded.ok()) << c.text;
        EXPECT_EQ(decoded.error(), cursor_error(c.reason)) << c.text;
    }
    // The smallest 64-bit integer is still in range, and a version id of 0 is accepted: decoding
    // judges the form of a cursor and not whether its row exists.
    EXPECT_TRUE(
        detail::decode_cursor("capture_time.-9223372036854775808.0.", SortOrder::capture_time)
            .ok());
}

TEST(SortOrders, ClausesOfEachOrder) {
    // Descending turns all three columns, not the key alone. Rows with equal keys are reversed
    // too, so one direction is the exact mirror of the other.
    EXPECT_EQ(detail::order_clause(detail::sort_columns(SortOrder::file_name), true),
              "ORDER BY primary_file.sort_name DESC, primary_file.id DESC, versions.id DESC");
    // Edit time belongs to the version, so its tiebreak is already versions.id and the column
    // appears twice. The repeat changes nothing in the order and lets one clause shape serve the
    // orders.
    EXPECT_EQ(detail::order_clause(detail::sort_columns(SortOrder::edit_time), false),
              "ORDER BY versions.edited_at ASC, versions.id ASC, versions.id ASC");
    // A value outside the enumeration falls back to capture time, in line with decode_cursor
    // above.
    EXPECT_EQ(detail::sort_columns(static_cast<SortOrder>(7)).key, "assets.capture_time");
    EXPECT_EQ(detail::order_name(SortOrder::import_time), "import_time");
    detail::Conditions conditions;
    // The pair comparison keeps rows at or beyond the cursor's key and tiebreak, and the NOT part
    // drops those of the same photo already shown. For the cursor (k, 2, 3) going down, version 5
    // of (k, 2) is dropped since 5 >= 3, version 3 is dropped as the cursor's own row, version 1
    // stays, and all of (k, 1) stays.
    detail::cursor_condition(conditions, detail::sort_columns(SortOrder::capture_time), true,
                             {.key = "k", .tiebreak_id = 2, .version_id = 3}, false);
    EXPECT_EQ(conditions.conditions.front(),
              "(assets.capture_time, assets.id) <= (?, ?) AND NOT (assets.capture_time = ? AND "
              "assets.id = ? AND versions.id >= ?)");
    // Key and tiebreak are bound twice, once for the pair and once for the NOT part, so the
    // parameters must keep this order of five.
    const std::vector<detail::QueryValue> parameters = {
        std::string("k"), std::int64_t{2}, std::string("k"), std::int64_t{2}, std::int64_t{3}};
    EXPECT_EQ(conditions.parameters, parameters);
}

// Eleven versions of nine photos whose keys tie in every order, so that the
// tiebreak and the version id decide.
class Pages : public testing::LibraryTest {
  protected:
    void SetUp() override {
        // The names are chosen to tie: B2 with b02, a.jpg with a.JPG, e1 with e01. Entry i of the
        // times below belongs to entry i here, so the two lists must keep the same length.
        const char* files[] = {"b10.jpg", "B2.jpg", "a.jpg",  "b02.jpg", "c.jpg",
                               "a.JPG",   "d.jpg",  "e1.jpg", "e01.jpg"};
        // Three photos share January 2, two share January 1 and two have no time, which leaves
        // ties in the capture order and rows with an empty key.
        const char* times[] = {"2024-01-02T00:00:00Z",
                               "",
                               "2024-01-01T00:00:00Z",
                               "2024-01-02T00:00:00Z",
                               "",
                               "2024-01-03T00:00:00Z",
                               "2024-01-01T00:00:00Z",
                               "2024-01-02T00:00:00Z",
                               "2024-01-04T00:00:00Z"};
        std::vector<AddedPhoto> photos;
        for (std::size_t i = 0; i < std::size(files); ++i) {
            photos.push_back(shoot({.file = files[i], .capture_time = times[i]}));
            // Photos 0, 3 and 6 get the earlier import time and the other six the later one. Two
            // values over nine photos leave nearly everything to the tiebreak.
            run("UPDATE assets SET imported_at = ? WHERE id = ?",
                {i % 3 == 0 ? "2026-01-01T00:00:00Z" : "2026-01-02T00:00:00Z",
                 photos.back().asset.value()});
        }
        // A copy has the same asset and primary file as its master, so in the capture, import and
        // file name orders both agree in key and tiebreak, and the version id alone separates
        // them. Nine masters and two copies make the eleven versions.
        copy_of(photos[0].asset, "copy one");
        copy_of(photos[3].asset, "copy two");
        // This comes after the copies so that they receive an edit time too. Three values, one of
        // them empty, are spread over the ids to make edit times tie.
        run("UPDATE versions SET edited_at = CASE id % 4 WHEN 0 THEN '2026-02-01T00:00:00Z' "
            "WHEN 1 THEN '' ELSE '2026-01-01T00:00:00Z' END",
            {});
    }

    // Every version in the order, sorted here from its key and tiebreak.
    PageIds total_order(SortOrder order, bool descending) {
        const detail::SortColumns columns = detail::sort_columns(order);
        using Row = std::tuple<std::string, std::int64_t, std::int64_t>;
        // The expected order is computed apart from the code under test: the rows are read without
        // ORDER BY and sorted here. The column texts name the tables assets, versions and
        // primary_file, so the join has to use that alias.
        Result<std::vector<Row>> rows = connection().rows(
            std::string("SELECT ") + std::string(columns.key) + ", " +
                std::string(columns.tiebreak) +
                ", versions.id FROM versions JOIN assets ON assets.id = versions.asset_id JOIN "
                "files primary_file ON primary_file.id = assets.primary_file_id",
            {}, [](const detail::Statement& row) {
                return Row{std::string(row.text(0)), row.integer(1), row.integer(2)};
            });
        EXPECT_TRUE(rows.ok());
        // Tuples compare by key, then tiebreak, then version id, as the ORDER BY clause does. The
        // ids are distinct, so no two rows are equal and the reversal below gives one definite
        // descending order.
        std::sort(rows->begin(), rows->end());
        if (descending) std::reverse(rows->begin(), rows->end());
        PageIds ids;
        for (const Row& row : *rows) ids.push_back(std::get<2>(row));
        return ids;
    }

    static PageIds ids_of(const VersionPage& page) {
        PageIds ids;
        for (const VersionSummary& summary : page.summaries) ids.push_back(summary.version_id);
        return ids;
    }

    // Every page from the first, checking that each holds at most `limit`.
    PageIds all_pages(const Query& query, std::uint32_t limit) {
        PageIds ids;
        std::string cursor;
        // The cap turns a cursor that does not advance into a failure instead of an endless loop.
        // The largest walk made here, eleven rows at one a page, stays far below it.
        for (int pages = 0; pages < 100; ++pages) {
            Result<VersionPage> page = query_versions(catalog_, query, limit, cursor);
            if (!page.ok()) {
                ADD_FAILURE() << describe_error(page.error());
                return ids;
            }
            EXPECT_LE(page->summaries.size(), limit);
            const PageIds more = ids_of(*page);
            ids.insert(ids.end(), more.begin(), more.end());
            if (page->next_cursor.empty()) return ids;
            // A cursor promises more rows, so a page that carries one must be full; a short page
            // with a cursor would mean rows were lost or filtered too late.
            EXPECT_EQ(more.size(), limit);
            cursor = page->next_cursor;
        }
        ADD_FAILURE() << "the pages do not end";
        return ids;
    }
};

const SortOrder k_orders[] = {SortOrder::capture_time, SortOrder::import_time, SortOrder::file_name,
                              SortOrder::edit_time};

TEST_F(Pages, EveryPageOfEveryOrderYieldsEachVersionOnceInOrder) {
    for (const SortOrder order : k_orders) {
        for (const bool descending : {false, true}) {
            const Query query{.sort = order, .descending = descending};
            const PageIds expected = total_order(order, descending);
            // Guards the comparisons below, which two empty lists would also pass.
            ASSERT_EQ(expected.size(), 11u);
            Result<std::vector<std::int64_t>> ids = query_version_ids(catalog_, query);
            ASSERT_TRUE(ids.ok());
            EXPECT_EQ(*ids, expected) << detail::order_name(order) << descending;
            // A limit of 1 places a cursor on row after row, ties included. With eleven rows, 10
            // leaves a last page of one, 11 fills a page exactly, and 12 leaves room.
            for (const std::uint32_t limit : {1u, 2u, 3u, 10u, 11u, 12u}) {
                EXPECT_EQ(all_pages(query, limit), expected)
                    << detail::order_name(order) << " " << descending << " " << limit;
            }
            // The range includes offset 11, one past the last row, where the slice is empty.
            for (std::uint64_t offset = 0; offset <= expected.size(); ++offset) {
                Result<VersionPage> page = query_versions_from_offset(catalog_, query, 3, offset);
                ASSERT_TRUE(page.ok()) << describe_error(page.error());
                const auto from = expected.begin() + static_cast<std::ptrdiff_t>(offset);
                const PageIds slice(from, std::min(from + 3, expected.end()));
                EXPECT_EQ(ids_of(*page), slice) << detail::order_name(order) << offset;
                // Eleven rows at three a page: from offset 8 the page ends at the last row and has
                // no cursor, while from 7 one row remains and it has.
                EXPECT_EQ(page->next_cursor.empty(), offset + 3 >= expected.size());
            }
            // Positions count from zero in the same order as the list, so a located position can
            // serve as an offset.
            for (std::size_t position = 0; position < expected.size(); ++position) {
                Result<std::int64_t> located = locate_version(catalog_, query, expected[position]);
                ASSERT_TRUE(located.ok()) << describe_error(located.error());
                EXPECT_EQ(*located, static_cast<std::int64_t>(position));
            }
        }
    }
}

TEST_F(Pages, PagesOfAFilteredQueryKeepTheOrder) {
    // The prefix is matched without regard to case, as both B2 and b02 are found. The copies are
    // found through their photo's file name, not through their own name.
    const Query query{.file_name_starts_with = "B", .sort = SortOrder::file_name};
    // b02 and B2 share their natural key; b10 follows them; the copies follow
    // their photos.
    Result<std::vector<std::int64_t>> ids = query_version_ids(catalog_, query);
    ASSERT_TRUE(ids.ok());
    // The pages are B2 and b02, then copy two and b10, then copy one. The first cut falls between
    // a master and its copy, where key and tiebreak are equal and the cursor must go by the
    // version id.
    EXPECT_EQ(all_pages(query, 2), *ids);
    std::vector<std::string> names;
    for (const std::int64_t id : *ids) names.push_back(names_[id]);
    EXPECT_EQ(names, (std::vector<std::string>{"B2", "b02", "copy two", "b10", "copy one"}));
}

// A text that most versions match is filtered along the order's walk rather
// than drawn from the match list; the pages stay the same.
TEST_F(Pages, ATextMostVersionsMatchPagesAlongTheOrder) {
    // Forty of the now 51 versions match. (i * 7) % 28 takes the values 0, 7, 14 and 21, so the
    // photos share four dates, ten to a date, and ties run across the pages of seven.
    for (int i = 0; i < 40; ++i) {
        shoot({.file = fmt::format("nikon-{}.jpg", i),
               .capture_time = fmt::format("2023-01-{:02}T00:00:00Z", (i * 7) % 28 + 1)});
    }
    for (const bool descending : {false, true}) {
        const Query query{.text = "nikon", .descending = descending};
        Result<detail::Conditions> conditions = detail::query_conditions(query);
        ASSERT_TRUE(conditions.ok());
        // The call rewrites the conditions in place. The plus sign it puts before the first
        // condition is what shows here that the walk along the order was chosen.
        ASSERT_TRUE(detail::prefer_order_for_text(connection(), query, *conditions).ok());
        EXPECT_EQ(conditions->conditions.front().front(), '+');
        Result<std::vector<std::int64_t>> ids = query_version_ids(catalog_, query);
        ASSERT_TRUE(ids.ok());
        ASSERT_EQ(ids->size(), 40u);
        // Forty rows at seven a page give five full pages and one of five, in both directions.
        EXPECT_EQ(all_pages(query, 7), *ids);
        Result<VersionPage> page = query_versions_from_offset(catalog_, query, 4, 10);
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(ids_of(*page), PageIds(ids->begin() + 10, ids->begin() + 14));
    }
    // A text few versions match keeps drawing from the matches.
    const Query rare{.text = "b10"};
    Result<detail::Conditions> conditions = detail::query_conditions(rare);
    ASSERT_TRUE(conditions.ok());
    ASSERT_TRUE(detail::prefer_order_for_text(connection(), rare, *conditions).ok());
    // The same call leaves the condition as it was when few versions match, so the choice depends
    // on the stored photos and not on the query's form alone.
    EXPECT_NE(conditions->conditions.front().front(), '+');
}

TEST_F(Pages, TheLastPageIsKnownWithoutACount) {
    // The lower bound is inclusive: five photos are dated January 2 or later, and two of them have
    // a copy, which makes seven. Photos without a time are left out.
    const Query query{.capture_from = "2024-01-02T00:00:00Z"};  // 7 versions
    Result<VersionPage> fewer = query_versions(catalog_, query, 8, "");
    ASSERT_TRUE(fewer.ok());
    EXPECT_EQ(fewer->summaries.size(), 7u);
    EXPECT_EQ(fewer->next_cursor, "");
    // The edge case: a page that is exactly full but also the last must carry no cursor, or a
    // client would fetch an empty page after it.
    Result<VersionPage> exact = query_versions(catalog_, query, 7, "");
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->summaries.size(), 7u);
    EXPECT_EQ(exact->next_cursor, "");
    Result<VersionPage> one_short = query_versions(catalog_, query, 6, "");
    ASSERT_TRUE(one_short.ok());
    ASSERT_NE(one_short->next_cursor, "");
    Result<VersionPage> last = query_versions(catalog_, query, 6, one_short->next_cursor);
    ASSERT_TRUE(last.ok());
    // total_order ignores the filter, but the latest capture time of the whole library passes it,
    // so the last row of both lists is the same.
    EXPECT_EQ(ids_of(*last), PageIds{total_order(SortOrder::capture_time, false).back()});
    EXPECT_EQ(last->next_cursor, "");
}

TEST_F(Pages, CursorsBelongToTheirOrderButNotToADirection) {
    Result<VersionPage> first = query_versions(catalog_, {}, 4, "");
    ASSERT_TRUE(first.ok());
    // The order's name is part of the cursor text and is checked; the direction is not in the
    // text, so the reversed query further down accepts the same cursor.
    Result<VersionPage> other_order =
        query_versions(catalog_, {.sort = SortOrder::file_name}, 4, first->next_cursor);
    ASSERT_FALSE(other_order.ok());
    EXPECT_EQ(other_order.error(), cursor_error("the cursor belongs to another order"));
    // Backwards from the cursor's row: the three rows before it, nearest first.
    Result<VersionPage> back =
        query_versions(catalog_, {.descending = true}, 4, first->next_cursor);
    ASSERT_TRUE(back.ok());
    const PageIds ascending = total_order(SortOrder::capture_time, false);
    // The cursor stands on the fourth row, which is not repeated. Four rows were asked for but
    // only three lie before it, so the page is short.
    EXPECT_EQ(ids_of(*back), (PageIds{ascending[2], ascending[1], ascending[0]}));
}

TEST_F(Pages, ACursorOutlivesItsRow) {
    const PageIds expected = total_order(SortOrder::capture_time, false);
    Result<VersionPage> first = query_versions(catalog_, {}, 4, "");
    ASSERT_TRUE(first.ok());
    // Deletes the fourth row, the very one the cursor was made from. The cursor holds the row's
    // key and ids, so the next page starts at the right place without looking the row up, and no
    // row is skipped or repeated.
    run("DELETE FROM versions WHERE id = ?", {expected[3]});
    Result<VersionPage> next = query_versions(catalog_, {}, 2, first->next_cursor);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(ids_of(*next), (PageIds{expected[4], expected[5]}));
}

TEST_F(Pages, LimitsAndOffsetsAreJudgedInTheirOrder) {
    const Error limit =
        invalid_argument("limit", "a page holds at least one photo", "an argument is not valid");
    // A northern edge of 99 lies beyond the greatest latitude, 90, so any query with this area is
    // invalid. Pairing it with a zero limit shows which of the two is reported.
    const Query bad_area{.area = GeoArea{.south = 0, .west = 0, .north = 99, .east = 0}};

    Result<VersionPage> zero = query_versions(catalog_, {}, 0, "");
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error(), limit);
    // A bad cursor is reported before a zero limit.
    Result<VersionPage> bad_cursor = query_versions(catalog_, {}, 0, "nonsense");
    ASSERT_FALSE(bad_cursor.ok());
    EXPECT_EQ(bad_cursor.error().details().at("argument"), DetailValue(std::string("cursor")));
    // From an offset, a zero limit comes before everything, even past the end.
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1000}}) {
        Result<VersionPage> zero_from = query_versions_from_offset(catalog_, bad_area, 0, offset);
        ASSERT_FALSE(zero_from.ok());
        EXPECT_EQ(zero_from.error(), limit);
    }
    // The same area with a usable limit: now the query itself is what is refused.
    Result<VersionPage> bad_query = query_versions_from_offset(catalog_, bad_area, 1, 5);
    ASSERT_FALSE(bad_query.ok());
    EXPECT_EQ(bad_query.error().details().at("argument"), DetailValue(std::string("area")));

    // 11 is the first offset past the end. The last three lie at and beyond the largest signed
    // 64-bit value, where a plain conversion to signed would turn the offset negative. An offset
    // past the end is an empty page without a cursor and not an error.
    for (const std::uint64_t offset :
         {std::uint64_t{11}, std::uint64_t{1000},
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()),
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1,
          std::numeric_limits<std::uint64_t>::max()}) {
        Result<VersionPage> past = query_versions_from_offset(catalog_, {}, 5, offset);
        ASSERT_TRUE(past.ok()) << offset;
        EXPECT_EQ(*past, VersionPage{}) << offset;
    }
    Result<VersionPage> at_zero = query_versions_from_offset(catalog_, {}, 4, 0);
    Result<VersionPage> first = query_versions(catalog_, {}, 4, "");
    ASSERT_TRUE(at_zero.ok() && first.ok());
    // Whole pages are compared, cursor included, so a caller may jump by offset and then go on by
    // cursor.
    EXPECT_EQ(*at_zero, *first);
    // The largest limit reads the whole library in one page.
    Result<VersionPage> everything =
        query_versions(catalog_, {}, std::numeric_limits<std::uint32_t>::max(), "");
    ASSERT_TRUE(everything.ok());
    // In 32 bits this limit plus one would wrap to zero, so an attempt to read one row more than
    // the limit must not be computed in that width.
    EXPECT_EQ(everything->summaries.size(), 11u);
    EXPECT_EQ(everything->next_cursor, "");
}

// Starts without the photos of Pages, so a test can expect exactly the rows it adds.
class Summaries : public testing::LibraryTest {};

TEST_F(Summaries, ASummaryCarriesWhatTheGridShows) {
    const AddedPhoto photo = shoot({.file = "IMG_7.CR2",
                                    .companions = {"IMG_7.tif", "IMG_7.JPG"},
                                    .capture_time = "2024-05-05T05:05:05Z",
                                    .camera = "Canon EOS 5D",
                                    .iso = 400,
                                    .width = 6000,
                                    .height = 4000,
                                    .orientation = 6});
    // The two bits set here come back below as the categories basic and detail.
    set_edits(photo.version, 1 | 64);
    ASSERT_TRUE(set_rating(catalog_, std::vector<VersionId>{photo.version}, 5).ok());
    ASSERT_TRUE(set_flag(catalog_, std::vector<VersionId>{photo.version}, Flag::rejected).ok());
    run("INSERT INTO sidecars (asset_id, hash, conflict) VALUES (?, 'h', 1)",
        {photo.asset.value()});
    // The status is set on the primary file, which is the file a summary reports; the companions
    // keep theirs.
    run("UPDATE files SET status = 'changed' WHERE id = ?", {photo.primary_file.value()});

    Result<VersionPage> page = query_versions(catalog_, {}, 10, "");
    ASSERT_TRUE(page.ok()) << describe_error(page.error());
    ASSERT_EQ(page->summaries.size(), 1u);
    const VersionSummary& summary = page->summaries[0];
    EXPECT_EQ(summary.version_id, photo.version.value());
    EXPECT_EQ(summary.asset_id, photo.asset.value());
    EXPECT_EQ(summary.kind, VersionKind::master);
    EXPECT_EQ(summary.name, "IMG_7");
    EXPECT_EQ(summary.revision, 1u);
    EXPECT_EQ(summary.file_name, "IMG_7.CR2");
    // The format is a name of its own and not the extension as written: CR2 gives cr2, and the
    // companion's tif gives tiff.
    EXPECT_EQ(summary.format, "cr2");
    EXPECT_TRUE(summary.raw);
    EXPECT_TRUE(summary.has_companion);
    EXPECT_EQ(summary.companion_format, "tiff");  // the companion with the lowest id
    EXPECT_EQ(summary.status, FileStatus::changed);
    EXPECT_EQ(summary.capture_time, "2024-05-05T05:05:05Z");
    EXPECT_EQ(summary.camera, "Canon EOS 5D");
    // Width and height stay as stored, 6000 by 4000. The quarter turn of orientation 6 shows in
    // shown_width and shown_height alone.
    EXPECT_EQ(summary.width, 6000u);
    EXPECT_EQ(summary.height, 4000u);
    EXPECT_EQ(summary.categories,
              (std::set<adjustments::BadgeCategory>{adjustments::BadgeCategory::basic,
                                                    adjustments::BadgeCategory::detail}));
    EXPECT_EQ(summary.rating, 5);
    EXPECT_EQ(summary.flag, Flag::rejected);
    EXPECT_TRUE(summary.sidecar_conflict);
    // Turned by its orientation while no thumbnail exists.
    EXPECT_EQ(summary.shown_width, 4000u);
    EXPECT_EQ(summary.shown_height, 6000u);
    EXPECT_EQ(summary.iso, 400.0);
    // The photo was added without an aperture, and the summary says so with an absent value and
    // not with zero.
    EXPECT_EQ(summary.aperture, std::nullopt);

    // Writes index rows directly, without image files. Origin and level are joined into the path
    // so that the rows differ.
    const auto thumbnail = [&](std::int64_t level, const char* origin, std::int64_t width,
                               std::int64_t height) {
        run("INSERT INTO thumbnail_index (version_id, level, render_key, path, format, origin, "
            "width, height, bytes, used_at) VALUES (?, ?, 'k', ?, 'jpeg', ?, ?, ?, 1, '')",
            {photo.version.value(), level, std::string(origin) + std::to_string(level), origin,
             width, height});
    };
    // The level 1 render decides the shown size, not the smaller render of level 0 and not the
    // embedded preview, although that has the highest level. The preview is also wider than high,
    // so taking it would show the photo unturned.
    thumbnail(3, "embedded_preview", 2048, 1365);
    thumbnail(0, "render", 171, 256);
    thumbnail(1, "render", 341, 512);
    // Assigning to page replaces the summaries, so the reference taken above must not be used from
    // here on; the checks go through page again.
    page = query_versions(catalog_, {}, 10, "");
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->summaries[0].shown_width, 341u);
    EXPECT_EQ(page->summaries[0].shown_height, 512u);
}

TEST_F(Summaries, UnknownCaptureTimesAndNamesAreAbsent) {
    const AddedPhoto photo = shoot({.file = "plain.png"});
    Result<VersionPage> page = query_versions(catalog_, {}, 1, "");
    ASSERT_TRUE(page.ok());
    const VersionSummary& summary = page->summaries.at(0);
    // What is not known has to be absent and not an empty text or a zero, so that a client can
    // tell it from a real value. Without stored dimensions there is no shown size either.
    EXPECT_EQ(summary.capture_time, std::nullopt);
    EXPECT_EQ(summary.camera, std::nullopt);
    EXPECT_EQ(summary.width, std::nullopt);
    EXPECT_EQ(summary.shown_width, std::nullopt);
    EXPECT_FALSE(summary.raw);
    EXPECT_FALSE(summary.has_companion);
    EXPECT_FALSE(summary.sidecar_conflict);
    EXPECT_TRUE(summary.categories.empty());
}

TEST_F(Summaries, AStoredValueTheCatalogDoesNotKnowFailsThePage) {
    const AddedPhoto photo = shoot({.file = "odd.jpg"});
    run("UPDATE files SET status = 'lost' WHERE id = ?", {photo.primary_file.value()});
    Result<VersionPage> page = query_versions(catalog_, {}, 5, "");
    ASSERT_FALSE(page.ok());
    // One row with an unknown value fails the page as a whole; it is neither left out nor given a
    // default. The error names the column and the value found.
    EXPECT_EQ(page.error(), detail::unknown_value_error("files.status", "lost"));
    // The status is put back first, so that the second failure can come from the version's kind
    // alone.
    run("UPDATE files SET status = 'online' WHERE id = ?", {photo.primary_file.value()});
    run("UPDATE versions SET kind = 'twin' WHERE id = ?", {photo.version.value()});
    page = query_versions(catalog_, {}, 5, "");
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error(), detail::unknown_value_error("versions.kind", "twin"));
}

}  // namespace
}  // namespace palomir::catalog
