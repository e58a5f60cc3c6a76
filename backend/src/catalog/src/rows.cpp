/*
 * Helpers that turn result columns into C++ values and build the timestamps and errors that go
 * with them. The optional readers map a null column to nullopt, so a stored 0 stays distinct from
 * a missing value. The two error builders only return an Error; raising it is left to the caller.
 */
#include "palomir/catalog/rows.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "palomir/io/metadata.hpp"

namespace palomir::catalog::detail {

std::string timestamp_now() {
    // Rounding down first keeps fractions out of the text and settles the direction, since
    // to_time_t may round or truncate.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return fmt::format("{:%FT%TZ}", fmt::gmtime(std::chrono::system_clock::to_time_t(now)));
}

// Carries no Z, unlike timestamp_now, because the zone is unknown: 0 gives 1970-01-01T00:00:00.
std::string local_timestamp(std::int64_t wall_clock_seconds) {
    // The wall-clock value counts seconds as if the local time were UTC, so
    // its fields are read back in UTC.
    return fmt::format("{:%FT%T}", fmt::gmtime(static_cast<std::time_t>(wall_clock_seconds)));
}

Error no_such_entry(std::string_view entity, std::optional<std::string_view> id) {
    Error error = Error(ErrorCode::not_found, "the catalog has no such entry")
                      .with_detail("entity", std::string(entity));
    if (id) error.with_detail("id", std::string(*id));
    return error;
}

Error unknown_value_error(std::string_view column, std::string_view value) {
    return Error(ErrorCode::internal, "the catalog records a value it does not know")
        .with_detail("column", std::string(column))
        .with_detail("value", std::string(value));
}

std::optional<std::string> optional_text(const Statement& statement, int column) {
    if (statement.is_null(column)) return std::nullopt;
    return std::string(statement.text(column));
}

// For columns where an empty string also means no value; optional_text would return it as a
// present, empty text.
std::optional<std::string> optional_nonempty_text(const Statement& statement, int column) {
    const std::string_view text = statement.text(column);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<std::int64_t> optional_integer(const Statement& statement, int column) {
    if (statement.is_null(column)) return std::nullopt;
    return statement.integer(column);
}

std::optional<double> optional_real(const Statement& statement, int column) {
    if (statement.is_null(column)) return std::nullopt;
    return statement.real(column);
}

std::optional<io::CaptureLocation> optional_position(const Statement& statement, int column) {
    // The two halves sit in adjacent columns, so a SELECT must list them together; one null half
    // drops the whole position.
    if (statement.is_null(column) || statement.is_null(column + 1)) return std::nullopt;
    return io::checked_location(statement.real(column), statement.real(column + 1));
}

}  // namespace palomir::catalog::detail
