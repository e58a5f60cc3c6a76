/*
 * Builds the entry lists of the Exif and GPS directories from the facts of a capture. The Exif
 * list takes a fact only when the description has it, so it can be empty, while the GPS list has
 * the same five tags for any location. The helpers above the two functions turn seconds,
 * millimetres and signed angles into the text, 16-bit and degree forms that the entries need. Both
 * lists are filled in rising tag order, the order TIFF asks of a directory, so a new tag belongs
 * at its numeric place.
 */
#include "dng_capture_entries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace palomir::io::detail {
namespace {

constexpr std::uint16_t k_exposure_time = 33434;
constexpr std::uint16_t k_f_number = 33437;
constexpr std::uint16_t k_iso_speed = 34855;
constexpr std::uint16_t k_date_time_original = 36867;
constexpr std::uint16_t k_offset_time_original = 36881;
constexpr std::uint16_t k_subject_distance = 37382;
constexpr std::uint16_t k_focal_length = 37386;
constexpr std::uint16_t k_focal_length_35mm = 41989;
constexpr std::uint16_t k_lens_model = 42036;

constexpr std::int64_t k_seconds_per_day = 86400;
// In seconds, 50400. A gap of exactly 14 hours between clock and UTC still passes in either
// direction.
constexpr std::int64_t k_capture_largest_offset = 14 * 3600;

// "YYYY:MM:DD hh:mm:ss" of seconds since 1970 read as UTC, in the proleptic
// Gregorian calendar; times before 1970 count backwards.
std::string exif_date_time(std::int64_t seconds) {
    std::int64_t days = seconds / k_seconds_per_day;
    std::int64_t of_day = seconds % k_seconds_per_day;
    // Division truncates towards zero, so one second before 1970 gives day 0 and remainder -1.
    // This step makes it day -1 and second 86399, which prints as 1969:12:31 23:59:59.
    if (of_day < 0) {
        of_day += k_seconds_per_day;
        --days;
    }
    // Days from 0000-03-01, in eras of 400 years (146097 days).
    const std::int64_t z = days + 719468;
    // The shift by 146096 makes the division round down for negative days: z = -1 gives era -1 and
    // day 146096 of that era, not era 0 with a negative day.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    // Takes out the leap days before dividing by 365, which keeps the year within 0 to 399. The
    // era's last day, 146096, gives (146096 - 100 + 4 - 1) / 365 = 399.
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Counted from March, each run of five months has 153 days, and the leap day comes last in the
    // year. Day 306 gives (1530 + 2) / 153 = 10, which is January, and day 306 - 306 + 1 = 1.
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
    const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // January and February still belong to the year that began the March before, so they need one
    // year more.
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", year, month, day, of_day / 3600,
                       (of_day / 60) % 60, of_day % 60);
}

// "+hh:mm" or "-hh:mm" of the clock's offset from UTC; nothing unless it is
// whole minutes of at most 14 hours.
std::optional<std::string> exif_offset(std::int64_t clock, std::int64_t time) {
    std::int64_t d = 0;
    // Both values can be anywhere in the 64-bit range, and overflow of a signed subtraction is
    // undefined, so the builtin reports it instead.
    if (__builtin_sub_overflow(clock, time, &d)) return std::nullopt;
    if (d % 60 != 0 || d > k_capture_largest_offset || d < -k_capture_largest_offset)
        return std::nullopt;
    // The sign is printed apart, so that hours and minutes carry none of their own: -12600 gives
    // "-03:30".
    const std::int64_t magnitude = d < 0 ? -d : d;
    return fmt::format("{}{:02}:{:02}", d < 0 ? "-" : "+", magnitude / 3600, (magnitude / 60) % 60);
}

// Focal length × crop factor, rounded halves away from zero, within 1 to 65535.
std::uint16_t focal_length_35mm(double focal_length, double crop_factor) {
    const double rounded = std::round(focal_length * crop_factor);
    // Written as a negation so that NaN also ends here. The cast below then sees only values above
    // 1 and up to 65535.
    if (!(rounded > 1.0)) return 1;
    if (rounded > 65535.0) return 65535;
    return static_cast<std::uint16_t>(rounded);
}

void append_rational(std::vector<IfdEntry>& entries, std::uint16_t tag, double value) {
    const std::array<double, 1> values{value};
    append_rational_entry(entries, tag, values);
}

void append_capture_short(std::vector<IfdEntry>& entries, std::uint16_t tag, std::uint16_t value) {
    const std::array<std::uint16_t, 1> values{value};
    append_short_entry(entries, tag, values);
}

// Degrees, minutes and seconds of the magnitude of an angle.
std::array<double, 3> sexagesimal(double angle) {
    // The sign is dropped here and the caller must keep it elsewhere. Both -12.5625 and 12.5625
    // give 12, 33 and 45.
    const double a = std::abs(angle);
    const double degrees = std::floor(a);
    const double minutes = std::floor((a - degrees) * 60.0);
    const double seconds = ((a - degrees) * 60.0 - minutes) * 60.0;
    return {degrees, minutes, seconds};
}

}  // namespace

std::vector<IfdEntry> exif_entries(const DngDescription& description) {
    const CaptureDetails& capture = description.capture;
    std::vector<IfdEntry> entries;
    if (capture.exposure_time) append_rational(entries, k_exposure_time, *capture.exposure_time);
    if (capture.aperture) append_rational(entries, k_f_number, *capture.aperture);
    // A speed of 0 writes no entry. Larger speeds than the 16-bit value can hold stop at 65535; a
    // bare cast would turn 102400 into 36864.
    if (description.iso != 0) {
        append_capture_short(
            entries, k_iso_speed,
            static_cast<std::uint16_t>(std::min<std::uint32_t>(description.iso, 65535)));
    }
    // The date is the local clock's reading, and the offset entry only qualifies it, so there is
    // no offset without a clock. When exif_offset refuses the gap, the date stays and just the
    // offset is left out.
    if (capture.capture_clock) {
        append_ascii_entry(entries, k_date_time_original, exif_date_time(*capture.capture_clock));
        if (capture.capture_time && capture.zone_known) {
            const std::optional<std::string> offset =
                exif_offset(*capture.capture_clock, *capture.capture_time);
            if (offset) append_ascii_entry(entries, k_offset_time_original, *offset);
        }
    }
    if (capture.subject_distance) {
        append_rational(entries, k_subject_distance, *capture.subject_distance);
    }
    if (capture.focal_length) append_rational(entries, k_focal_length, *capture.focal_length);
    if (capture.focal_length && capture.crop_factor) {
        append_capture_short(entries, k_focal_length_35mm,
                             focal_length_35mm(*capture.focal_length, *capture.crop_factor));
    }
    if (!capture.lens.empty()) append_ascii_entry(entries, k_lens_model, capture.lens);
    return entries;
}

std::vector<IfdEntry> gps_entries(const CaptureLocation& location) {
    std::vector<IfdEntry> entries;
    const std::array<std::uint8_t, 4> version{2, 3, 0, 0};
    append_byte_entry(entries, 0, version);
    // The letter carries the sign that sexagesimal drops: -33.5 becomes "S" with 33, 30 and 0. An
    // angle of exactly 0 counts as north, and as east below.
    append_ascii_entry(entries, 1, location.latitude < 0.0 ? "S" : "N");
    const std::array<double, 3> latitude = sexagesimal(location.latitude);
    append_rational_entry(entries, 2, latitude);
    append_ascii_entry(entries, 3, location.longitude < 0.0 ? "W" : "E");
    const std::array<double, 3> longitude = sexagesimal(location.longitude);
    append_rational_entry(entries, 4, longitude);
    return entries;
}

}  // namespace palomir::io::detail
