/*
 * Turns bins into identifiers and localized text. number gives a mark's short figure, label names
 * the enclosing period where one begins, and timelineBinTime names the bin itself. The dated texts
 * go through libraryDateText, which takes milliseconds where the bin functions give seconds.
 */
#include "palomir/library/timeline_mark.hpp"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QDateTime>
#include <QTimeZone>
#include <memory>

namespace palomir::library {

QString timelineBinID(TimeUnit unit, std::int64_t index) {
    // The unit's value in front keeps equal indices of different units apart.
    return QString::number(static_cast<int>(unit)) + QLatin1Char('-') + QString::number(index);
}

QString TimelineMark::number() const {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(start(unit, index), QTimeZone::utc());
    if (!at.isValid()) return QStringLiteral("0");
    switch (unit) {
        case TimeUnit::year:
            return QString::number(at.date().year());
        case TimeUnit::month:
            return QString::number(at.date().month());
        case TimeUnit::day:
            return QString::number(at.date().day());
        case TimeUnit::hour:
            return QString::number(at.time().hour());
    }
    return QStringLiteral("0");
}

std::optional<QString> TimelineMark::label(const QLocale& locale) const {
    const std::optional<TimeUnit> outer = coarser(unit);
    if (!outer) return std::nullopt;
    const std::int64_t from = start(unit, index);
    // Only the first bin of an enclosing period gets a label: the day mark of 1 March starts with
    // its month and is labelled, that of 2 March is not. index is a field here, so the free
    // function needs its qualifier.
    if (start(*outer, library::index(*outer, from)) != from) return std::nullopt;
    const char16_t* skeleton = u"y";
    if (unit == TimeUnit::day) skeleton = u"yMMM";
    if (unit == TimeUnit::hour) skeleton = u"MMMd";
    return libraryDateText(double(from) * 1000.0, skeleton, locale);
}

QString libraryDateText(double clockMillis, const char16_t* skeleton, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(locale.name().toStdString().c_str());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || generator == nullptr) return QString();
    // The skeleton lists the wanted fields; the generator picks their order and punctuation for
    // the locale.
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status)) return QString();
    // A new formatter uses the default time zone; left so, a zone behind UTC would show a bin
    // starting at midnight on 1 March as the last day of February.
    icu::SimpleDateFormat format(pattern, where, status);
    if (U_FAILURE(status)) return QString();
    // The library calendar counts camera-clock seconds as UTC.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    icu::UnicodeString text;
    format.format(clockMillis, text);
    // The length is passed because the buffer need not end in a null; QString copies the UTF-16
    // text before text is destroyed.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString timelineBinTime(std::int64_t index, TimeUnit unit, const QLocale& locale) {
    // These skeletons describe the bin's own unit, unlike those in label, which describe the
    // coarser one.
    const char16_t* skeleton = u"y";
    switch (unit) {
        case TimeUnit::year:
            skeleton = u"y";
            break;
        case TimeUnit::month:
            skeleton = u"yMMMM";
            break;
        case TimeUnit::day:
            skeleton = u"yMMMd";
            break;
        case TimeUnit::hour:
            skeleton = u"MMMdh";
            break;
    }
    return libraryDateText(double(start(unit, index)) * 1000.0, skeleton, locale);
}

}  // namespace palomir::library
