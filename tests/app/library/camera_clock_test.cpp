/*
 * Checks the conversions between a camera-clock text, its seconds since 1970-01-01T00:00:00 with
 * no zone applied, and the day number of a Gregorian date. Tables pin known pairs on both sides of
 * 1970 and at the ends of the years 0000 to 9999, along with texts that must be refused. Two
 * sweeps then convert there and back over a wide range, which catches errors between the pinned
 * values. The last test checks that the QDateTime form and the shared library calendar both keep
 * the clock at offset zero.
 */
#include "palomir/library/camera_clock.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace palomir::library {
namespace {

// A text and the seconds it must give; nullopt marks a text that must be refused.
struct ClockText {
    const char* text;
    std::optional<std::int64_t> seconds;
};

class CameraClockSeconds : public ::testing::TestWithParam<ClockText> {};

TEST_P(CameraClockSeconds, ReadsOnlyValidClocks) {
    EXPECT_EQ(CameraClock::seconds(GetParam().text), GetParam().seconds) << GetParam().text;
}

// 2024-02-29 is day 19782, so its last second is 19782 * 86400 + 86399 = 1709251199. The refused
// texts break one rule each: a date or time out of range, a wrong separator, a wrong length or a
// character that is no digit. The non-ASCII digit takes two bytes, which keeps that text at 19
// bytes, so a length check alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Texts, CameraClockSeconds,
    ::testing::Values(ClockText{"2024-02-29T23:59:59", 19782LL * 86400 + 86399},
                      ClockText{"1970-01-01T00:00:00", 0}, ClockText{"1969-12-31T23:59:59", -1},
                      ClockText{"2000-02-29T12:00:00", 951825600},  // divisible by 400: leap
                      ClockText{"0000-01-01T00:00:00", -62167219200},
                      ClockText{"9999-12-31T23:59:59", 253402300799},
                      ClockText{"2023-02-29T10:00:00", std::nullopt},  // not a leap year
                      ClockText{"1900-02-29T00:00:00", std::nullopt},  // divisible by 100 only
                      ClockText{"2024-13-01T00:00:00", std::nullopt},
                      ClockText{"2024-00-10T00:00:00", std::nullopt},
                      ClockText{"2024-04-31T00:00:00", std::nullopt},
                      ClockText{"2024-01-00T00:00:00", std::nullopt},
                      ClockText{"2024-01-01T24:00:00", std::nullopt},
                      ClockText{"2024-01-01T23:60:00", std::nullopt},
                      ClockText{"2024-01-01T23:59:60", std::nullopt},
                      ClockText{"2024-01-01 00:00:00", std::nullopt},
                      ClockText{"2024-01-01t00:00:00", std::nullopt},
                      ClockText{"2024/01/01T00:00:00", std::nullopt},
                      ClockText{"2024-01-01T00-00-00", std::nullopt},
                      ClockText{"2024-1-01T00:00:00", std::nullopt},
                      ClockText{"2024-01-01T00:00:000", std::nullopt},
                      ClockText{"2024-01-01T00:00:00Z", std::nullopt},
                      ClockText{"+024-01-01T00:00:00", std::nullopt},
                      ClockText{"2024-01-01T00:00:0a", std::nullopt},
                      ClockText{"2024-01-01T00:00:\xd9\xa1", std::nullopt},  // a non-ASCII digit
                      ClockText{"", std::nullopt}));

struct SecondsText {
    std::int64_t seconds;
    const char* text;
};

// A fixture of its own, because a parameterized suite has one parameter type and this one takes
// SecondsText.
class CameraClockText : public ::testing::TestWithParam<SecondsText> {};

TEST_P(CameraClockText, WritesTheWallClock) {
    EXPECT_EQ(CameraClock::text(GetParam().seconds), GetParam().text);
}

// Seconds before 1970 must round down to the day: -1 is second 86399 of day -1, not a negative
// time on day 0, while -86400 is exactly the start of day -1. Years below 1000 are padded to four
// digits.
INSTANTIATE_TEST_SUITE_P(Seconds, CameraClockText,
                         ::testing::Values(SecondsText{0, "1970-01-01T00:00:00"},
                                           SecondsText{-1, "1969-12-31T23:59:59"},
                                           SecondsText{-86400, "1969-12-31T00:00:00"},
                                           SecondsText{1709251199, "2024-02-29T23:59:59"},
                                           SecondsText{-62167219200, "0000-01-01T00:00:00"},
                                           SecondsText{253402300799, "9999-12-31T23:59:59"}));

// Starts at 0000-01-01T00:00:00 and steps by 9973 days, 1 hour and 7 seconds, so the date and the
// time of day both change with every step. That gives 367 samples up to the end of year 9999.
TEST(CameraClock, TextsReadBackToTheirSeconds) {
    for (std::int64_t seconds = -62167219200; seconds < 253402300799;
         seconds += 86400LL * 9973 + 3607) {
        const auto read = CameraClock::seconds(CameraClock::text(seconds));
        // Compares the optional itself, so a text that does not read back fails here instead of
        // being dereferenced.
        ASSERT_EQ(read, seconds) << CameraClock::text(seconds);
    }
}

// A date and its count of days from 1970-01-01, negative before it.
struct Day {
    CivilDate date;
    std::int64_t number;
};

class CameraClockDays : public ::testing::TestWithParam<Day> {};

TEST_P(CameraClockDays, CountDaysBothWays) {
    const auto [date, number] = GetParam();
    EXPECT_EQ(CameraClock::dayNumber(date.year, date.month, date.day), number);
    EXPECT_EQ(CameraClock::civilDate(number), date);
}

// 2000-01-01 is day 10957 (30 * 365 plus 7 leap days), and 31 + 29 days later 2000-03-01 is 11017.
// The last entry lies one full 400-year cycle before year 0: 400 * 365 + 97 = 146097 days.
INSTANTIATE_TEST_SUITE_P(Dates, CameraClockDays,
                         ::testing::Values(Day{{1970, 1, 1}, 0}, Day{{1969, 12, 31}, -1},
                                           Day{{2000, 3, 1}, 11017}, Day{{2024, 2, 29}, 19782},
                                           Day{{0, 3, 1}, -719468},
                                           Day{{0, 2, 29}, -719469},  // year 0 is a leap year
                                           Day{{0, 1, 1}, -719528}, Day{{-1, 12, 31}, -719529},
                                           Day{{-400, 1, 1}, -719528 - 146097}));

TEST(CameraClock, EveryDayNumberHasItsDate) {
    // Runs past the four-digit years at both ends: 0000-01-01 is day -719528 and 9999-12-31 is day
    // 2932896. Day numbers and dates are thus not bound to the years a clock text can hold.
    for (std::int64_t number = -1000000; number <= 3000000; number += 7) {
        const CivilDate date = CameraClock::civilDate(number);
        ASSERT_EQ(CameraClock::dayNumber(date.year, date.month, date.day), number);
    }
}

TEST(CameraClock, DatesReadAsTheWallClockInTheLibraryCalendar) {
    // The same second as 2024-02-29T23:59:59 in the tables above.
    const QDateTime date = CameraClock::date(1709251199);
    EXPECT_EQ(date.offsetFromUtc(), 0);
    EXPECT_EQ(date.toSecsSinceEpoch(), 1709251199);
    EXPECT_EQ(date.date(), QDate(2024, 2, 29));
    EXPECT_EQ(date.time(), QTime(23, 59, 59));
    // The calendar's zone must have offset zero as well, or a date formatted with it would show
    // another hour than the camera did.
    EXPECT_EQ(libraryCalendar().timeZone.offsetFromUtc(date), 0);
    EXPECT_TRUE(libraryCalendar().calendar.isGregorian());
    // Equal addresses show that each call returns a reference to one shared object.
    EXPECT_EQ(&libraryCalendar(), &libraryCalendar());
}

}  // namespace
}  // namespace palomir::library
