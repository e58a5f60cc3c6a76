/*
 * Converts between camera-clock seconds and numbered bins of a year, month, day or hour. index
 * finds the bin that holds a clock, start and end return that bin's first and last second, and
 * finer and coarser step one unit at a time, giving nothing beyond hour and year.
 */
#include "palomir/library/time_unit.hpp"

#include "palomir/foundation/checked_arithmetic.hpp"
#include "palomir/library/camera_clock.hpp"

namespace palomir::library {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kSecondsPerHour = 3600;

}  // namespace

std::optional<TimeUnit> finer(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::year:
            return TimeUnit::month;
        case TimeUnit::month:
            return TimeUnit::day;
        case TimeUnit::day:
            return TimeUnit::hour;
        case TimeUnit::hour:
            break;
    }
    return std::nullopt;
}

std::optional<TimeUnit> coarser(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::hour:
            return TimeUnit::day;
        case TimeUnit::day:
            return TimeUnit::month;
        case TimeUnit::month:
            return TimeUnit::year;
        case TimeUnit::year:
            break;
    }
    return std::nullopt;
}

std::int64_t index(TimeUnit unit, std::int64_t clock) {
    switch (unit) {
        case TimeUnit::year:
            return CameraClock::civilDate(floor_divide(clock, kSecondsPerDay)).year;
        case TimeUnit::month: {
            const CivilDate date = CameraClock::civilDate(floor_divide(clock, kSecondsPerDay));
            // Months count straight through the years, so December and the next January differ by
            // one: March 2024 is 2024 * 12 + 2 = 24290.
            return date.year * 12 + (date.month - 1);
        }
        case TimeUnit::day:
            // Rounding down, not toward zero, puts clock -1 in day -1 rather than in day 0.
            return floor_divide(clock, kSecondsPerDay);
        case TimeUnit::hour:
            return floor_divide(clock, kSecondsPerHour);
    }
    return 0;
}

std::int64_t start(TimeUnit unit, std::int64_t binIndex) {
    switch (unit) {
        case TimeUnit::year:
            return checked_multiply(CameraClock::dayNumber(binIndex, 1, 1), kSecondsPerDay);
        case TimeUnit::month: {
            const std::int64_t year = floor_divide(binIndex, 12);
            // Undoes index: 24290 gives year 2024 and month 24290 - 24288 + 1 = 3, while -1 gives
            // year -1, month 12.
            const std::int64_t month = binIndex - 12 * year + 1;
            return checked_multiply(CameraClock::dayNumber(year, month, 1), kSecondsPerDay);
        }
        case TimeUnit::day:
            return checked_multiply(binIndex, kSecondsPerDay);
        case TimeUnit::hour:
            return checked_multiply(binIndex, kSecondsPerHour);
    }
    return 0;
}

std::int64_t end(TimeUnit unit, std::int64_t binIndex) {
    // One second before the next bin starts, so units of varying length need no special case; day
    // 0 ends at 86399.
    return checked_add(start(unit, checked_add(binIndex, 1)), -1);
}

}  // namespace palomir::library
