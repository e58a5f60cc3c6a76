#include "palomir/library/camera_clock.hpp"

#include <cinttypes>
#include <cstdio>

#include "palomir/foundation/checked_arithmetic.hpp"

namespace palomir::library {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 0000-03-01, where the eras begin, to 1970-01-01.
constexpr std::int64_t kEpochOffset = 719468;
constexpr std::int64_t kDaysPerEra = 146097;

bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int64_t daysInMonth(std::int64_t year, std::int64_t month) {
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return isLeapYear(year) ? 29 : 28;
        default:
            return 31;
    }
}

// The base-10 value of text[first, first + count), or nothing when a byte is not
// an ASCII digit.
std::optional<std::int64_t> digits(std::string_view text, std::size_t first, std::size_t count) {
    std::int64_t value = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> CameraClock::seconds(std::string_view from) {
    if (from.size() != 19 || from[4] != '-' || from[7] != '-' || from[10] != 'T' ||
        from[13] != ':' || from[16] != ':') {
        return std::nullopt;
    }
    const auto year = digits(from, 0, 4);
    const auto month = digits(from, 5, 2);
    const auto day = digits(from, 8, 2);
    const auto hour = digits(from, 11, 2);
    const auto minute = digits(from, 14, 2);
    const auto second = digits(from, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) {
        return std::nullopt;
    }
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    return dayNumber(*year, *month, *day) * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second;
}

std::string CameraClock::text(std::int64_t of) {
    const CivilDate date = civilDate(floor_divide(of, kSecondsPerDay));
    const std::int64_t rest = floor_modulo(of, kSecondsPerDay);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer,
                  "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64
                  ":%02" PRId64,
                  date.year, date.month, date.day, rest / 3600, rest % 3600 / 60, rest % 60);
    return buffer;
}

QDateTime CameraClock::date(std::int64_t of) {
    return QDateTime::fromSecsSinceEpoch(of, libraryCalendar().timeZone);
}

std::int64_t CameraClock::dayNumber(std::int64_t year, std::int64_t month, std::int64_t day) {
    PALOMIR_CHECK(month >= 1 && month <= 12 && day >= 1 && day <= 31,
                  "a civil date has a month of 1 to 12 and a day of 1 to 31");
    // Years start in March, so that the leap day ends a year.
    const std::int64_t shiftedYear = month <= 2 ? checked_add(year, -1) : year;
    const std::int64_t era = floor_divide(shiftedYear, 400);
    const std::int64_t yearOfEra = shiftedYear - era * 400;  // [0, 399]
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return checked_add(checked_multiply(era, kDaysPerEra), dayOfEra - kEpochOffset);
}

CivilDate CameraClock::civilDate(std::int64_t dayNumber) {
    const std::int64_t days = checked_add(dayNumber, kEpochOffset);
    const std::int64_t era = floor_divide(days, kDaysPerEra);
    const std::int64_t dayOfEra = days - era * kDaysPerEra;  // [0, 146096]
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

const LibraryCalendar& libraryCalendar() {
    static const LibraryCalendar shared = [] {
        QTimeZone zone(QByteArrayLiteral("UTC"));
        if (!zone.isValid()) {
            zone = QTimeZone(0);
        }
        return LibraryCalendar{QCalendar(QCalendar::System::Gregorian), zone};
    }();
    return shared;
}

}  // namespace palomir::library
