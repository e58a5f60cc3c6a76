#include "palomir/library/capture_text.hpp"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "palomir/client/exposure_texts.hpp"
#include "palomir/library/camera_clock.hpp"

namespace palomir::library {
namespace {

// Abbreviated month, day and year, then hour and minute in the locale's hour cycle.
constexpr char16_t kDateAndTimeSkeleton[] = u"yMMMdjm";

// Milliseconds since 1970-01-01T00:00:00 UTC in the locale's abbreviated date and
// short time, in the locale's calendar and the given zone. Built anew for every
// call, so a change of locale or zone shows at once.
std::optional<QString> formatted(double milliseconds, const QLocale& locale, icu::TimeZone* zone) {
    if (zone == nullptr) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(locale.name().toStdString().c_str());
    icu::Calendar* calendar = icu::Calendar::createInstance(zone, where, status);
    if (U_FAILURE(status) || calendar == nullptr) {
        delete calendar;
        return std::nullopt;
    }
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createInstanceForSkeleton(
        calendar, icu::UnicodeString(kDateAndTimeSkeleton), where, status));
    if (U_FAILURE(status) || format == nullptr) {
        return std::nullopt;
    }
    icu::UnicodeString text;
    format->format(milliseconds, text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

bool allDigits(std::string_view text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) {
        return false;
    }
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

int number(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Milliseconds since 1970 UTC of "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)";
// the date and time of day must exist.
std::optional<double> internetDateTime(std::string_view text) {
    if (text.size() < 20) {
        return std::nullopt;
    }
    std::string local(text.substr(0, 19));
    if (local[10] == 't') {
        local[10] = 'T';
    }
    const std::optional<std::int64_t> seconds = CameraClock::seconds(local);
    if (!seconds) {
        return std::nullopt;
    }
    std::size_t at = 19;
    double fraction = 0;
    if (text[at] == '.') {
        ++at;
        const std::size_t first = at;
        double scale = 0.1;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == first) {
            return std::nullopt;
        }
    }
    std::int64_t offset = 0;
    if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        offset = 0;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') &&
               allDigits(text, at + 1, 2) && text[at + 3] == ':' && allDigits(text, at + 4, 2)) {
        const int hours = number(text, at + 1, 2);
        const int minutes = number(text, at + 4, 2);
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        offset = (hours * 3600 + minutes * 60) * (text[at] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    return (static_cast<double>(*seconds - offset) + fraction) * 1000.0;
}

}  // namespace

QStringList CaptureText::exposureTexts(const palomir::v1::VersionSummary& of,
                                       const QLocale& locale) {
    palomir::v1::CaptureMetadata metadata;
    if (of.has_exposure_time()) {
        metadata.set_exposure_time(of.exposure_time());
    }
    if (of.has_aperture()) {
        metadata.set_aperture(of.aperture());
    }
    if (of.has_iso()) {
        metadata.set_iso(of.iso());
    }
    if (of.has_focal_length()) {
        metadata.set_focal_length(of.focal_length());
    }
    return palomir::client::exposureTexts(metadata, locale);
}

std::optional<QString> CaptureText::clockText(std::string_view clock, const QLocale& locale) {
    const std::optional<std::int64_t> seconds = CameraClock::seconds(clock);
    if (!seconds) {
        return std::nullopt;
    }
    return formatted(static_cast<double>(*seconds) * 1000.0, locale,
                     icu::TimeZone::getGMT()->clone());
}

std::optional<QString> CaptureText::timeText(std::string_view time, const QLocale& locale) {
    if (time.empty()) {
        return std::nullopt;
    }
    const std::optional<double> instant = internetDateTime(time);
    if (!instant) {
        return std::nullopt;
    }
    // Read the host zone now, not ICU's cached default: the user may have moved.
    return formatted(*instant, locale, icu::TimeZone::detectHostTimeZone());
}

}  // namespace palomir::library
