/*
 * Writes a span of camera-clock time as text in the given locale, using ICU's interval formatter
 * with a skeleton chosen by the span's unit. An ICU failure gives a null string.
 */
#include "palomir/library/span_name.hpp"

#include <unicode/dtintrv.h>
#include <unicode/dtitvfmt.h>
#include <unicode/fieldpos.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace palomir::library {

// Skeletons name the fields wanted, and ICU picks their order and separators for the locale; j
// stands for the locale's own hour cycle, 12 or 24 hours.
const char16_t* spanSkeleton(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::year:
            return u"y";
        case TimeUnit::month:
            return u"yMMM";
        case TimeUnit::day:
            return u"yMMMd";
        case TimeUnit::hour:
            return u"MMMdj";
    }
    return u"yMMMd";
}

QString spanName(const ClockSpan& span, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(locale.name().toStdString().c_str());
    std::unique_ptr<icu::DateIntervalFormat> format(icu::DateIntervalFormat::createInstance(
        icu::UnicodeString(spanSkeleton(span.unit)), where, status));
    if (U_FAILURE(status) || format == nullptr) return QString();
    // The library calendar counts camera-clock seconds as UTC.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    // ICU dates are in milliseconds: 60 seconds become 60000.
    const icu::DateInterval interval(double(span.from) * 1000.0, double(span.until) * 1000.0);
    icu::UnicodeString text;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    format->format(&interval, text, position, status);
    if (U_FAILURE(status)) return QString();
    // The buffer need not end in a null, so the length is passed.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace palomir::library
