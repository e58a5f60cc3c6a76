// The text side of a slider scale: writing a value and reading a typed one.

#include <QStringView>
#include <QTextBoundaryFinder>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "palomir/style/slider_scale.hpp"

namespace palomir::style {
namespace {

constexpr char16_t kMinusSign = u'\u2212';
constexpr char16_t kDegreeSign = u'\u00B0';

QString decimalSeparator(const QLocale& locale) {
    const QString separator = locale.decimalPoint();
    return separator.isEmpty() ? QStringLiteral(".") : separator;
}

// Plain digits 0 to 9 with the locale's separator and never a group separator,
// whatever the size of the number.
QString magnitudeText(double magnitude, int fractionDigits, const QLocale& locale) {
    if (std::isnan(magnitude)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(magnitude)) {
        return QStringLiteral("\u221E");
    }
    // The largest double has 309 integer digits.
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                            std::chars_format::fixed, fractionDigits);
    Q_ASSERT(error == std::errc());
    QString body = QString::fromLatin1(buffer.data(), end - buffer.data());
    return body.replace(QLatin1Char('.'), decimalSeparator(locale));
}

// Whether a number that a double cannot hold is too small rather than too large:
// no digit but 0 before the decimal point.
bool underflows(const std::string& number) {
    for (const char c : number) {
        if (c == '.') {
            return true;
        }
        if (c >= '1' && c <= '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

QString SliderScale::text(double value, const QLocale& locale) const {
    const double r = step_ * std::round(value / step_);
    QString result;
    if (r < 0.0) {
        result += QChar(kMinusSign);
    } else if (r > 0.0 && isSigned()) {
        result += QLatin1Char('+');
    }
    result += magnitudeText(std::fabs(r), fractionDigits(), locale);
    if (unit_ == Unit::degrees) {
        result += QChar(kDegreeSign);
    }
    return result;
}

std::optional<double> SliderScale::parse(const QString& text, const QLocale& locale) const {
    const QString separator = decimalSeparator(locale);
    // Whole user-perceived characters, so that a digit carrying a combining mark
    // is a mark-laden character, dropped like any other, and not a digit.
    std::string filtered;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QStringView character = QStringView(text).sliced(start, end - start);
        start = end;
        if (character.size() == 1 && character[0] >= u'0' && character[0] <= u'9') {
            filtered += static_cast<char>(character[0].unicode());
        } else if (character == u"-" || character == QStringView(&kMinusSign, 1)) {
            filtered += '-';
        } else if (character == u"." || character == u"," || character == separator) {
            filtered += '.';
        }
    }
    // std::from_chars reads the C locale's form whatever the process locale is;
    // strtod would follow the latter.
    double number = 0.0;
    const char* first = filtered.data();
    const char* last = first + filtered.size();
    const auto [end, error] = std::from_chars(first, last, number, std::chars_format::fixed);
    if (end != last) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range && underflows(filtered)) {
        // Nothing finer than a double can hold is a typed zero, not a failure.
        return clamped(filtered.front() == '-' ? -0.0 : 0.0);
    }
    if (error != std::errc() || !std::isfinite(number)) {
        return std::nullopt;
    }
    return clamped(number);
}

}  // namespace palomir::style
