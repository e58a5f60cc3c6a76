#pragma once

// Capture times as the camera's wall clock: signed seconds since
// 1970-01-01T00:00:00 of the proleptic Gregorian calendar, read as if UTC, so no
// time zone ever shifts them. The backend exchanges them as the 19-character text
// "YYYY-MM-DDTHH:MM:SS".
//
// The arithmetic runs on 64-bit day numbers rather than on QDate: the month bins
// count from January of year 0, which QDate does not have, and times before 1970
// must floor. Pure functions, callable from any thread.

#include <QCalendar>
#include <QDateTime>
#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palomir::library {

// A date of the proleptic Gregorian calendar: month 1 to 12, day 1 to 31.
struct CivilDate {
    std::int64_t year = 1970;
    std::int64_t month = 1;
    std::int64_t day = 1;

    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

class CameraClock {
  public:
    CameraClock() = delete;

    // The clock seconds of a text "YYYY-MM-DDTHH:MM:SS" (exactly 19 bytes, ASCII
    // digits, a real date and time of day), or nothing for any other text.
    static std::optional<std::int64_t> seconds(std::string_view from);

    // The text "YYYY-MM-DDTHH:MM:SS" of clock seconds (years beyond 9999 take
    // more digits).
    static std::string text(std::int64_t of);

    // The instant that many seconds after 1970-01-01T00:00:00 UTC; shown through
    // libraryCalendar() it reads as the camera's wall clock.
    static QDateTime date(std::int64_t of);

    // Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12).
    static std::int64_t dayNumber(std::int64_t year, std::int64_t month, std::int64_t day);

    // The proleptic Gregorian date of a day number.
    static CivilDate civilDate(std::int64_t dayNumber);
};

// The one calendar with which the library screens split and label clock values:
// Gregorian, in UTC, so that it gives back the camera's own date and time.
struct LibraryCalendar {
    QCalendar calendar;
    QTimeZone timeZone;
};

// Made on first use and shared; the zone is "UTC", or the zone at zero seconds
// from GMT when the system does not know that identifier.
const LibraryCalendar& libraryCalendar();

}  // namespace palomir::library
