#pragma once

// The units of the timeline and the bin index of clock seconds in each. A greater
// unit is finer (year < month < day < hour). Pure functions, any thread.

#include <array>
#include <cstdint>
#include <optional>

namespace palomir::library {

enum class TimeUnit : std::uint8_t { year = 0, month = 1, day = 2, hour = 3 };

// Every unit, coarsest first.
inline constexpr std::array<TimeUnit, 4> kAllTimeUnits{TimeUnit::year, TimeUnit::month,
                                                       TimeUnit::day, TimeUnit::hour};

// The next finer unit (year -> month -> day -> hour), none after hour.
std::optional<TimeUnit> finer(TimeUnit unit);

// The next coarser unit (hour -> day -> month -> year), none before year.
std::optional<TimeUnit> coarser(TimeUnit unit);

// The bin of clock seconds: the calendar year; year x 12 + month - 1 (January of
// year 0 is 0); the day number; floor(seconds / 3600). Floor division throughout.
std::int64_t index(TimeUnit unit, std::int64_t clock);

// The first clock second of a bin. A bin whose start does not fit in 64 bits is
// a contract violation.
std::int64_t start(TimeUnit unit, std::int64_t binIndex);

// The last clock second of a bin: the start of the next bin minus one.
std::int64_t end(TimeUnit unit, std::int64_t binIndex);

}  // namespace palomir::library
