/*
 * Builds a one-line text of exposure time, aperture and ISO from capture metadata. A value that is
 * missing or can't be shown is left out, so the result may be empty.
 */
#include "palomir/develop/capture_summary.hpp"

#include <QStringList>
#include <cmath>
#include <cstdint>
#include <optional>

namespace palomir::develop {

namespace {

// 2^63: whole numbers below it and at or above its negative fit 64 bits.
constexpr double kTwoTo63 = 9223372036854775808.0;

std::optional<std::int64_t> wholeNumber(double value) {
    // Converting a double outside the 64-bit range is undefined in C++, so the range is checked
    // first. The lower bound itself fits, the upper one does not.
    if (!std::isfinite(value) || value >= kTwoTo63 || value < -kTwoTo63) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// The locale's digits and separators with zero or one fraction digit: "2.5",
// "8", "2,8" in German.
QString localeNumber(double value, const QLocale& locale) {
    QString text = locale.toString(value, 'f', 1);
    const QString wholeEnding = locale.decimalPoint() + locale.zeroDigit();
    // Rounding comes first, so 7.96 becomes "8.0" and then "8".
    if (text.endsWith(wholeEnding)) text.chop(wholeEnding.size());
    return text;
}

}  // namespace

QString captureSummary(const palomir::v1::CaptureMetadata& capture, const QLocale& locale) {
    QStringList parts;
    if (capture.has_exposure_time()) {
        const double time = capture.exposure_time();
        // Zero, negative and not-a-number times add no part.
        if (time > 0 && std::isfinite(time)) {
            // Times below a second become a rounded reciprocal: 0.004 gives "1/250", and 0.4 gives
            // 2.5 and so "1/3". If the reciprocal overflows to infinity, the part is left out.
            if (time < 1) {
                // std::round takes halves away from zero.
                if (const std::optional<std::int64_t> reciprocal =
                        wholeNumber(std::round(1 / time)))
                    parts.append(QStringLiteral("1/") + QString::number(*reciprocal));
            } else {
                parts.append(localeNumber(time, locale) + QLatin1Char('s'));
            }
        }
    }
    if (capture.has_aperture() && std::isfinite(capture.aperture()))
        parts.append(QStringLiteral("f/") + localeNumber(capture.aperture(), locale));
    if (capture.has_iso()) {
        // Fractions are cut, not rounded: 100.9 reads as 100.
        if (const std::optional<std::int64_t> iso = wholeNumber(std::trunc(capture.iso())))
            parts.append(QStringLiteral("ISO ") + QString::number(*iso));
    }
    return parts.join(QStringLiteral("  "));
}

}  // namespace palomir::develop
