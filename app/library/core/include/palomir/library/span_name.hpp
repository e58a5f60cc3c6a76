#pragma once

// The name of a time span of the timeline lens, as its chip in the filter bar
// writes it: the interval between its two ends in the locale's own form, with
// the date fields that its unit calls for, in the library calendar's zone
// (UTC). Pure; any thread.

#include <QLocale>
#include <QString>

#include "palomir/library/clock_span.hpp"

namespace palomir::library {

// The interval skeleton of a unit: "y", "yMMM", "yMMMd" or "MMMdj".
const char16_t* spanSkeleton(TimeUnit unit);

// `span.from` to `span.until` (seconds since 1970) formatted with the unit's
// skeleton; empty when the locale's formatter cannot be made.
QString spanName(const ClockSpan& span, const QLocale& locale);

}  // namespace palomir::library
