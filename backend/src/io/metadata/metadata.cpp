#include "palomir/io/metadata.hpp"

#include <time.h>

#include <cctype>
#include <cmath>
#include <regex>

namespace palomir::io {
namespace {

bool is_regex_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A copy on which the placeholder pattern matches exactly where it matches on
// `name`, with every run of white space cut to its first character and every
// run of zeros to two. The pattern only looks at the characters next to a
// run and at whether a zero is followed by another, so the answer is the same;
// the standard library's matcher recurses once per character of a run and
// would exhaust the stack on a long one.
std::string shortened_runs(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    std::size_t zeros = 0;
    for (const char c : name) {
        if (is_regex_space(c) && !text.empty() && is_regex_space(text.back())) continue;
        zeros = c == '0' ? zeros + 1 : 0;
        if (zeros > 2) continue;
        text.push_back(c);
    }
    return text;
}

const std::regex& placeholder_pattern() {
    // A focal length of zero that does not continue a number, or an aperture
    // of zero that does not continue a word and is not followed by a digit.
    static const std::regex pattern(
        R"((^|[^0-9.])0(\.0+)?\s*mm|(^|[^A-Za-z])[Ff]/?\s*0(\.0+)?([^0-9.]|$))",
        std::regex::ECMAScript);
    return pattern;
}

}  // namespace

std::string clean_lens_name(std::string_view name) {
    std::string cleaned;
    cleaned.reserve(name.size());
    for (const char c : name) {
        if (c == ' ' && (cleaned.empty() || cleaned.back() == ' ')) continue;
        cleaned.push_back(c);
    }
    if (!cleaned.empty() && cleaned.back() == ' ') cleaned.pop_back();

    bool has_letter_or_digit = false;
    for (const char c : cleaned) {
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
            has_letter_or_digit = true;
            break;
        }
    }
    if (!has_letter_or_digit) return {};
    if (std::regex_search(shortened_runs(cleaned), placeholder_pattern())) return {};
    return cleaned;
}

std::optional<CaptureLocation> checked_location(double latitude, double longitude) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) return std::nullopt;
    if (std::fabs(latitude) > 90.0 || std::fabs(longitude) > 180.0) return std::nullopt;
    if (latitude == 0.0 && longitude == 0.0) return std::nullopt;
    return CaptureLocation{.latitude = latitude, .longitude = longitude};
}

std::optional<CaptureLocation> location_from_references(std::optional<double> latitude,
                                                        std::string_view latitude_reference,
                                                        std::optional<double> longitude,
                                                        std::string_view longitude_reference) {
    if (!latitude || !longitude) return std::nullopt;
    if (latitude_reference.size() != 1 || longitude_reference.size() != 1) return std::nullopt;
    const char north_south = latitude_reference.front();
    const char east_west = longitude_reference.front();
    if ((north_south != 'N' && north_south != 'S') || (east_west != 'E' && east_west != 'W')) {
        return std::nullopt;
    }
    if (!std::isfinite(*latitude) || !std::isfinite(*longitude)) return std::nullopt;
    const double latitude_magnitude = std::fabs(*latitude);
    const double longitude_magnitude = std::fabs(*longitude);
    if (latitude_magnitude > 90.0 || longitude_magnitude > 180.0) return std::nullopt;
    if (latitude_magnitude == 0.0 && longitude_magnitude == 0.0) return std::nullopt;
    return CaptureLocation{
        .latitude = north_south == 'S' ? -latitude_magnitude : latitude_magnitude,
        .longitude = east_west == 'W' ? -longitude_magnitude : longitude_magnitude,
    };
}

std::optional<std::int64_t> wall_clock_time(std::int64_t instant) {
    const time_t seconds = static_cast<time_t>(instant);
    struct tm fields {};
    if (::localtime_r(&seconds, &fields) == nullptr) return std::nullopt;
    return static_cast<std::int64_t>(::timegm(&fields));
}

}  // namespace palomir::io
