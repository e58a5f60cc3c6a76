/*
 * Tests the small helpers that turn catalog rows and times into C++ values: timestamp texts, the
 * two common errors, and readers for columns that may be NULL. The column tests select literals or
 * bound parameters, so they need a connection but no rows in any table. Each statement is stepped
 * once before its columns are read.
 */
#include "palomir/catalog/rows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <regex>

#include "database_fixture.hpp"

namespace palomir::catalog {
namespace {

using detail::Parameters;
using detail::Statement;
using testing::DatabaseTest;

std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The clock is read on both sides of the call, so the stamp must lie between the two readings even
// when a second ends in the middle.
TEST(TimestampNow, IsTheCurrentSecondInUtc) {
    const std::int64_t before = seconds_now();
    const std::string stamp = detail::timestamp_now();
    const std::int64_t after = seconds_now();
    // Both readings fall in one second in nearly every run; the stamp is then
    // exactly that second's text.
    if (before == after) {
        EXPECT_EQ(stamp, detail::local_timestamp(before) + "Z");
    }
    // regex_match must cover the whole text, so a fraction of a second or a numeric offset would
    // fail.
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << stamp;
    // Comparing texts works as comparing times here, because the fields have fixed widths and run
    // from year down to second.
    EXPECT_GE(stamp, detail::local_timestamp(before) + "Z");
    EXPECT_LE(stamp, detail::local_timestamp(after) + "Z");
}

TEST(LocalTimestamp, WritesTheWallClockWithoutAZone) {
    struct Case {
        std::int64_t seconds;
        std::string_view expected;
    };
    // The leap day checks that 2000 counts as a leap year although 100 divides it. For -1 the day
    // must round down: day -1 and second 86399 give 23:59:59 on the last day of 1969, where
    // truncation would stay in 1970.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00"},
        {1773480413, "2026-03-14T09:26:53"},
        {951782400, "2000-02-29T00:00:00"},
        {-1, "1969-12-31T23:59:59"},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::local_timestamp(c.seconds), c.expected);
}

TEST(CatalogErrors, NoSuchEntryAndUnknownValue) {
    EXPECT_EQ(detail::no_such_entry("version"),
              Error(ErrorCode::not_found, "the catalog has no such entry")
                  .with_detail("entity", "version"));
    EXPECT_EQ(detail::no_such_entry("tag", "12"),
              Error(ErrorCode::not_found, "the catalog has no such entry")
                  .with_detail("entity", "tag")
                  .with_detail("id", "12"));
    // A stored value outside the known set is an internal error, and its details name the column
    // and the value found.
    EXPECT_EQ(detail::unknown_value_error("history.kind", "sideways"),
              Error(ErrorCode::internal, "the catalog records a value it does not know")
                  .with_detail("column", "history.kind")
                  .with_detail("value", "sideways"));
}

using ColumnReaderTest = DatabaseTest;

TEST_F(ColumnReaderTest, NullableColumnsReadAsNothingOrTheirValue) {
    Result<Statement> row =
        connection_.prepare("SELECT NULL, '', 'text', 7, 2.5, CAST(x'' AS BLOB)");
    ASSERT_TRUE(row.ok());
    ASSERT_TRUE(*row->step());
    EXPECT_EQ(detail::optional_text(*row, 0), std::nullopt);
    EXPECT_EQ(detail::optional_text(*row, 1), std::optional<std::string>(""));
    EXPECT_EQ(detail::optional_text(*row, 2), std::optional<std::string>("text"));
    EXPECT_EQ(detail::optional_nonempty_text(*row, 0), std::nullopt);
    // An empty text counts as nothing for this reader, while optional_text above keeps it apart
    // from NULL.
    EXPECT_EQ(detail::optional_nonempty_text(*row, 1), std::nullopt);
    EXPECT_EQ(detail::optional_nonempty_text(*row, 2), std::optional<std::string>("text"));
    EXPECT_EQ(detail::optional_integer(*row, 0), std::nullopt);
    EXPECT_EQ(detail::optional_integer(*row, 3), std::optional<std::int64_t>(7));
    EXPECT_EQ(detail::optional_real(*row, 0), std::nullopt);
    EXPECT_EQ(detail::optional_real(*row, 4), std::optional<double>(2.5));
}

TEST_F(ColumnReaderTest, APositionIsReadOnlyWhenItIsValid) {
    using detail::Parameter;
    struct Case {
        Parameter latitude;
        Parameter longitude;
        std::optional<io::CaptureLocation> expected;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // The limits 90 and 180 are themselves valid. Zero is a valid latitude beside 12.5, but the
    // pair 0, 0 reads as no position. A monostate binds NULL, and one missing half drops the whole
    // position.
    const Case cases[] = {
        {48.8566, 2.3522, io::CaptureLocation{48.8566, 2.3522}},
        {-33.9, -70.6, io::CaptureLocation{-33.9, -70.6}},
        {90.0, 180.0, io::CaptureLocation{90.0, 180.0}},
        {0.0, 12.5, io::CaptureLocation{0.0, 12.5}},
        {0.0, 0.0, std::nullopt},
        {91.0, 10.0, std::nullopt},
        {10.0, -180.5, std::nullopt},
        {infinity, 10.0, std::nullopt},
        {48.8566, std::monostate(), std::nullopt},
        {std::monostate(), 2.3522, std::nullopt},
    };
    for (const Case& c : cases) {
        // The leading 'before' column moves the latitude to column 1 and the longitude to column
        // 2, so a reader that ignored the given index would fail. Parameters count from 1, columns
        // from 0.
        Result<Statement> row = connection_.prepare_with("SELECT 'before', ?1, ?2",
                                                         Parameters{c.latitude, c.longitude});
        ASSERT_TRUE(row.ok());
        ASSERT_TRUE(*row->step());
        EXPECT_EQ(detail::optional_position(*row, 1), c.expected);
    }
}

}  // namespace
}  // namespace palomir::catalog
