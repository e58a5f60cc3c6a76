#pragma once

// One graduation mark of the timeline: the bin's number under the axis and, at
// the first bin of each coarser unit, a boundary line with a date label. The
// texts are computed in the library calendar (Gregorian, UTC) whatever the
// computer's own time zone. Pure values; any thread.

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

#include "palomir/library/time_unit.hpp"

namespace palomir::library {

// The identity text of a bin, shared by marks and piles: the unit's raw value,
// a hyphen and the bin index ("1-24290" for March 2024 in months).
QString timelineBinID(TimeUnit unit, std::int64_t index);

struct TimelineMark {
    TimeUnit unit = TimeUnit::year;
    std::int64_t index = 0;
    double x = 0;     // the bin's horizontal centre
    double slot = 0;  // one bin's width
    double opacity = 1;

    QString id() const { return timelineBinID(unit, index); }

    // The axis text: the year, month number, day of the month or hour of the
    // bin's start, plain decimal digits.
    QString number() const;
    // The date label of a bin that opens a bin of the coarser unit (January in
    // months, the first of a month in days, midnight in hours); none otherwise
    // and never in years.
    std::optional<QString> label(const QLocale& locale) const;

    friend bool operator==(const TimelineMark&, const TimelineMark&) = default;
};

// The date at `clockMillis` in the locale's best pattern for an ICU skeleton
// ("yMMM", "MMMd" …), in UTC. Empty when ICU fails.
QString libraryDateText(double clockMillis, const char16_t* skeleton, const QLocale& locale);

// A pile's time text: the bin's start with the unit's fields (year; year and
// full month; year, short month and day; short month, day and hour with AM/PM).
QString timelineBinTime(std::int64_t index, TimeUnit unit, const QLocale& locale);

}  // namespace palomir::library
