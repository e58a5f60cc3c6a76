/*
 * Checks the texts a timeline mark derives from its unit and bin number: the id, the number on the
 * axis, the optional label and the written time of a bin. The bins are built from UTC dates, and
 * two of the tests pin the process to a zone far from UTC, so a conversion through local time
 * would give another hour, day or month. Expected texts belong to explicit locales, not to the
 * computer's own.
 */
#include "palomir/library/timeline_mark.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "pinned_time_zone.hpp"

namespace palomir::library {
namespace {

// The process's time zone set for one scope.
using ZoneScope = palomir::testing::PinnedTimeZone;

// Takes the bin from a UTC date, so the pinned zone cannot move it. By month, 1 March 2024 gives
// 2024 × 12 + 2 = 24290, with January counted as 0.
std::int64_t binOf(TimeUnit unit, int year, int month, int day, int hour = 0) {
    const QDateTime at(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc());
    return index(unit, at.toSecsSinceEpoch());
}

// Keeps a missing label apart from an empty one and gives a failure something to print.
std::string shown(const std::optional<QString>& text) {
    return text ? text->toStdString() : std::string("(none)");
}

const QLocale english(QStringLiteral("en_US"));
const QLocale german(QStringLiteral("de_DE"));

TEST(TimelineMark, IdsNameTheUnitAndTheBin) {
    const auto id = [](TimeUnit unit, std::int64_t index) {
        return TimelineMark{unit, index}.id();
    };
    // The first part is the unit's number, here 0 for year, 1 for month and 3 for hour. A bin
    // before the epoch keeps its minus sign after the dash, hence two in a row.
    EXPECT_EQ(id(TimeUnit::month, 24290), QStringLiteral("1-24290"));
    EXPECT_EQ(id(TimeUnit::year, 2024), QStringLiteral("0-2024"));
    EXPECT_EQ(id(TimeUnit::hour, -5), QStringLiteral("3--5"));
    // The same bin number in two units never shares an id.
    EXPECT_NE(id(TimeUnit::day, 19800), id(TimeUnit::hour, 19800));
    EXPECT_EQ(binOf(TimeUnit::month, 2024, 3, 1), 24290);
}

TEST(TimelineMark, NumbersAndLabelsAreCountedInUtcWhateverTheComputersZone) {
    // Far east of UTC: local midnight of the 17th is still the 16th in UTC.
    const ZoneScope zone("Pacific/Kiritimati");
    struct Case {
        TimeUnit unit;
        std::int64_t index;
        QLocale locale;
        const char* number;
        // Expected only where a bin opens the next larger span: January for months, the first for
        // days, hour 0 for hours. Years have none.
        std::optional<QString> label;
    };
    for (const Case& c : {
             Case{TimeUnit::year, 2024, english, "2024", std::nullopt},
             Case{TimeUnit::year, 1969, english, "1969", std::nullopt},
             Case{TimeUnit::month, binOf(TimeUnit::month, 2024, 1, 1), english, "1",
                  QStringLiteral("2024")},
             Case{TimeUnit::month, binOf(TimeUnit::month, 2024, 2, 1), english, "2", std::nullopt},
             Case{TimeUnit::month, binOf(TimeUnit::month, 2024, 12, 1), english, "12",
                  std::nullopt},
             Case{TimeUnit::day, binOf(TimeUnit::day, 2024, 3, 1), english, "1",
                  QStringLiteral("Mar 2024")},
             Case{TimeUnit::day, binOf(TimeUnit::day, 2024, 3, 31), english, "31", std::nullopt},
             Case{TimeUnit::day, binOf(TimeUnit::day, 2024, 3, 1), german, "1",
                  QStringLiteral("März 2024")},
             Case{TimeUnit::hour, binOf(TimeUnit::hour, 2024, 3, 17, 0), english, "0",
                  QStringLiteral("Mar 17")},
             Case{TimeUnit::hour, binOf(TimeUnit::hour, 2024, 3, 17, 0), german, "0",
                  QStringLiteral("17. März")},
             Case{TimeUnit::hour, binOf(TimeUnit::hour, 2024, 3, 17, 23), english, "23",
                  std::nullopt},
             // Before 1970 the bins count backwards from the epoch.
             Case{TimeUnit::day, binOf(TimeUnit::day, 1969, 12, 1), english, "1",
                  QStringLiteral("Dec 1969")},
         }) {
        const TimelineMark mark{c.unit, c.index, 0, 74, 1};
        EXPECT_EQ(mark.number().toStdString(), c.number) << mark.id().toStdString();
        EXPECT_EQ(shown(mark.label(c.locale)), shown(c.label)) << mark.id().toStdString();
    }
}

TEST(TimelineMark, BinTimesCarryTheUnitsFields) {
    // West of UTC a slip would go the other way: midnight UTC on 1 March 2024 is still 4 PM on 29
    // February here, so local time would name the wrong month.
    const ZoneScope zone("America/Los_Angeles");
    struct Case {
        TimeUnit unit;
        std::int64_t index;
        QLocale locale;
        const char* text;
    };
    for (const Case& c : {
             Case{TimeUnit::year, 2024, english, "2024"},
             Case{TimeUnit::month, binOf(TimeUnit::month, 2024, 3, 1), english, "March 2024"},
             Case{TimeUnit::month, binOf(TimeUnit::month, 2024, 3, 1), german, "März 2024"},
             Case{TimeUnit::day, binOf(TimeUnit::day, 2024, 3, 17), english, "Mar 17, 2024"},
             Case{TimeUnit::hour, binOf(TimeUnit::hour, 2024, 3, 17, 0), english, "Mar 17, 12 AM"},
             Case{TimeUnit::hour, binOf(TimeUnit::hour, 2024, 3, 17, 15), english, "Mar 17, 3 PM"},
         }) {
        // ICU may put a narrow no-break space before AM/PM.
        QString text = timelineBinTime(c.index, c.unit, c.locale);
        // Either kind of space then matches the plain one in the table.
        text.replace(QChar(0x202F), QLatin1Char(' '));
        EXPECT_EQ(text.toStdString(), c.text) << timelineBinID(c.unit, c.index).toStdString();
    }
}

}  // namespace
}  // namespace palomir::library
