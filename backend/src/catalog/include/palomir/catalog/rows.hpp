#pragma once

// Helpers that every table's code uses: stored times, the errors for a missing
// row and for a stored value the code does not know, and readers of nullable
// columns. Free functions without state; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "palomir/catalog/connection.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::catalog::detail {

// The current instant in UTC, cut to whole seconds: "2026-03-14T09:26:53Z".
// Fixed width, so text order is time order.
std::string timestamp_now();

// A camera's wall-clock time (seconds counted as if the local time were UTC,
// as io::wall_clock_time gives it) without a zone: "2026-03-14T10:26:53".
std::string local_timestamp(std::int64_t wall_clock_seconds);

// NOT_FOUND "the catalog has no such entry" with the detail "entity" and,
// when given, "id".
Error no_such_entry(std::string_view entity, std::optional<std::string_view> id = std::nullopt);

// INTERNAL "the catalog records a value it does not know" with the details
// "column" (qualified, such as "history.kind") and "value" (the stored text).
Error unknown_value_error(std::string_view column, std::string_view value);

// Readers of a column of the current row (0-based); nothing for SQL NULL.
std::optional<std::string> optional_text(const Statement& statement, int column);
// Also nothing for the empty text.
std::optional<std::string> optional_nonempty_text(const Statement& statement, int column);
std::optional<std::int64_t> optional_integer(const Statement& statement, int column);
std::optional<double> optional_real(const Statement& statement, int column);
// Latitude at `column`, longitude at the next one: nothing when either is NULL
// or when together they are no valid position (io::checked_location).
std::optional<io::CaptureLocation> optional_position(const Statement& statement, int column);

}  // namespace palomir::catalog::detail
