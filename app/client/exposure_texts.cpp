/*
 * Turns a photo's capture metadata into short display texts, in the fixed order exposure time,
 * aperture, ISO, focal length. Each value is judged by itself: one that is missing or not finite
 * adds no text, so the list may be empty. Only exposure times of a second or more and apertures
 * follow the locale.
 */
#include "palomir/client/exposure_texts.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

namespace palomir::client {

namespace {

// 2^63: whole numbers below it and at or above its negative fit 64 bits.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Drops the fraction. The range is tested first because casting a double that does not fit is
// undefined.
std::optional<std::int64_t> wholeNumber(double value) {
    if (!std::isfinite(value) || value >= kTwoTo63 || value < -kTwoTo63) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

// Halves away from zero, as std::round does.
std::optional<std::int64_t> rounded(double value) {
    return std::isfinite(value) ? wholeNumber(std::round(value)) : std::nullopt;
}

// The locale's separators and grouping, zero or one fraction digit: 2.5, 1,
// 1,234.5; "2,5" in German.
QString localeNumber(double value, const QLocale& locale) {
    // In an English locale 1000 gives "1,000.0" and loses its ".0"; 2.04 ends as "2".
    QString text = locale.toString(value, 'f', 1);
    const QString wholeEnding = locale.decimalPoint() + locale.zeroDigit();
    if (text.endsWith(wholeEnding)) {
        text.chop(wholeEnding.size());
    }
    return text;
}

}  // namespace

QStringList exposureTexts(const palomir::v1::CaptureMetadata& metadata, const QLocale& locale) {
    QStringList texts;
    if (metadata.has_exposure_time()) {
        const double time = metadata.exposure_time();
        if (time > 0 && std::isfinite(time)) {
            if (time < 1) {
                // 0.004 s gives 250, so "1/250 s". A time so small that its reciprocal overflows
                // to infinity adds nothing.
                if (const auto reciprocal = rounded(1 / time)) {
                    texts.append(QStringLiteral("1/%1 s").arg(*reciprocal));
                }
            } else {
                texts.append(localeNumber(time, locale) + QStringLiteral(" s"));
            }
        }
    }
    if (metadata.has_aperture() && std::isfinite(metadata.aperture())) {
        texts.append(QStringLiteral("f/") + localeNumber(metadata.aperture(), locale));
    }
    if (metadata.has_iso()) {
        // ISO is cut, not rounded: 125.9 shows as 125.
        if (const auto iso = wholeNumber(std::trunc(metadata.iso()))) {
            texts.append(QStringLiteral("ISO %1").arg(*iso));
        }
    }
    if (metadata.has_focal_length()) {
        if (const auto focalLength = rounded(metadata.focal_length())) {
            texts.append(QStringLiteral("%1 mm").arg(*focalLength));
        }
    }
    return texts;
}

}  // namespace palomir::client
