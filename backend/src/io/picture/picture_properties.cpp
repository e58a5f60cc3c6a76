/*
 * Turns the raw facts read from a picture into PictureProperties, dropping values that make no
 * sense, and converts between Exif date text and seconds since 1970. Parsing and formatting rest
 * on days_from_civil and civil_from_days, which undo each other. A date without an offset can be
 * read either as UTC, which keeps the clock reading, or in this machine's zone, which gives an
 * instant.
 */
#include "picture/picture_properties.hpp"

#include <fmt/format.h>
#include <time.h>

#include <cmath>
#include <cstdlib>

#include "palomir/io/metadata.hpp"

namespace palomir::io::detail {
namespace {

constexpr std::int64_t k_seconds_per_day = 86400;
// The widest offset, either way, that exif_offset_text will write.
constexpr std::int64_t k_largest_offset = 14 * 3600;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, which puts the leap day at the end of the year.
    year -= month <= 2 ? 1 : 0;
    // The adjustment makes the division round down for negative years as well.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // Days since 1 March: 1 April gives (153 * 1 + 2) / 5 = 31.
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 1970-01-01 the era is 4 and the day of the era 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of days_from_civil, through the same eras and March-based years.
Civil civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year.
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // The month counted from March, 0 to 11; 10 and 11 are January and February of the next
    // calendar year.
    const unsigned mp = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year =
        static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned k_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : k_days[month - 1];
}

// The digits of text[at, at + count) as a number.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    // Text that is too short gives no value, and so does any character but a digit, signs and
    // spaces included.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// NaN fails the comparison and infinity the second test, so what passes can be used as a divisor.
std::optional<double> positive(std::optional<double> value) {
    if (value && *value > 0.0 && std::isfinite(*value)) return value;
    return std::nullopt;
}

}  // namespace

// An offset in the text decides the instant and makes utc irrelevant; utc matters only for the
// 19-character form.
std::optional<std::int64_t> parse_exif_date(std::string_view text, bool utc) {
    // yyyy:MM:dd HH:mm:ss, 19 characters.
    if (text.size() != 19 && text.size() != 25) return std::nullopt;
    if (text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // The month is tested before days_in_month uses it as an index.
    if (*month < 1 || *month > 12 || *day < 1 ||
        static_cast<unsigned>(*day) > days_in_month(*year, static_cast<unsigned>(*month)) ||
        *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    const std::int64_t wall =
        days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) *
            k_seconds_per_day +
        *hour * 3600 + *minute * 60 + *second;
    if (text.size() == 25) {
        const char sign = text[19];
        const auto offset_hours = digits(text, 20, 2);
        const auto offset_minutes = digits(text, 23, 2);
        if ((sign != '+' && sign != '-') || text[22] != ':' || !offset_hours || !offset_minutes ||
            *offset_minutes > 59) {
            return std::nullopt;
        }
        const std::int64_t offset =
            (*offset_hours * 3600 + *offset_minutes * 60) * (sign == '-' ? -1 : 1);
        // Local time is ahead of UTC by the offset: 12:00:00+02:00 becomes 10:00:00 UTC.
        return wall - offset;
    }
    if (utc) return wall;
    struct tm local {};
    local.tm_year = *year - 1900;
    local.tm_mon = *month - 1;
    local.tm_mday = *day;
    local.tm_hour = *hour;
    local.tm_min = *minute;
    local.tm_sec = *second;
    // Lets mktime work out whether summer time applied on that date.
    local.tm_isdst = -1;
    local.tm_yday = -1;  // mktime sets it on success only
    const time_t instant = mktime(&local);
    // The return value cannot signal failure, since -1 is also the valid instant one second before
    // 1970.
    if (local.tm_yday == -1) return std::nullopt;
    return static_cast<std::int64_t>(instant);
}

std::string format_exif_date(std::int64_t seconds) {
    std::int64_t days = seconds / k_seconds_per_day;
    std::int64_t rest = seconds % k_seconds_per_day;
    // Division truncates toward zero, so -1 first gives day 0 and rest -1; this makes it day -1
    // and 86399, or 1969:12:31 23:59:59.
    if (rest < 0) {
        rest += k_seconds_per_day;
        --days;
    }
    const Civil date = civil_from_days(days);
    return fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", date.year, date.month, date.day,
                       rest / 3600, rest / 60 % 60, rest % 60);
}

// An offset of 7200 seconds gives "+02:00", one of -12600 gives "-03:30".
std::optional<std::string> exif_offset_text(std::int64_t clock, std::int64_t instant) {
    const std::int64_t offset = clock - instant;
    if (offset % 60 != 0 || offset > k_largest_offset || offset < -k_largest_offset) {
        return std::nullopt;
    }
    const std::int64_t magnitude = offset < 0 ? -offset : offset;
    return fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                       magnitude / 60 % 60);
}

RecordedText recorded_text_of(const PictureFacts& facts) {
    return RecordedText{facts.make, facts.model, facts.description};
}

// The auxiliary lens name counts only when nothing is left of the first after cleaning.
std::string lens_of_facts(const PictureFacts& facts) {
    std::string lens = clean_lens_name(facts.lens_model);
    if (lens.empty()) lens = clean_lens_name(facts.aux_lens_model);
    return lens;
}

PictureProperties properties_from_facts(const PictureFacts& facts, std::uint32_t width,
                                        std::uint32_t height, bool upright) {
    PictureProperties properties;
    properties.width = width;
    properties.height = height;
    properties.orientation = 1;
    // Pixels already turned upright must report 1, or a viewer would turn them again.
    if (!upright && facts.orientation && *facts.orientation > 0.0) {
        // Fractions are cut off: 6.7 counts as 6, while 0.5 becomes 0 and leaves the 1 set above.
        const double whole = std::trunc(*facts.orientation);
        if (whole >= 1.0 && whole <= 8.0) properties.orientation = static_cast<std::uint8_t>(whole);
    }
    properties.camera.make = facts.make;
    properties.camera.model = facts.model;
    properties.description = facts.description;
    if (!facts.iso.empty() && facts.iso.front() > 0.0 && std::isfinite(facts.iso.front())) {
        // Capped before the cast, because converting a value too large for the integer type is
        // undefined.
        properties.iso =
            static_cast<std::uint32_t>(std::min(std::round(facts.iso.front()), 4294967295.0));
    }
    CaptureDetails& capture = properties.capture;
    if (!facts.date_time_original.empty()) {
        // Date and offset joined make the 25-character form; a malformed offset leaves no capture
        // time, but the clock below is still read from the date alone.
        capture.capture_time =
            parse_exif_date(facts.date_time_original + facts.offset_time_original, false);
        capture.capture_clock = parse_exif_date(facts.date_time_original, true);
        capture.zone_known = capture.capture_time && !facts.offset_time_original.empty();
    }
    capture.exposure_time = positive(facts.exposure_time);
    capture.aperture = positive(facts.f_number);
    capture.focal_length = positive(facts.focal_length);
    capture.lens = lens_of_facts(facts);
    capture.location = location_from_references(facts.gps_latitude, facts.gps_latitude_ref,
                                                facts.gps_longitude, facts.gps_longitude_ref);
    capture.subject_distance = positive(facts.subject_distance);
    // Both lengths must be positive: 50 mm equivalent over a real 25 mm gives 2.
    if (positive(facts.focal_length_35mm) && capture.focal_length) {
        capture.crop_factor = *facts.focal_length_35mm / *capture.focal_length;
    }
    return properties;
}

}  // namespace palomir::io::detail
