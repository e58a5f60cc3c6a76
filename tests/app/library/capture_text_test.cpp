/*
 * Pins the texts shown for a photo's capture facts in American English, German and Japanese.
 * clockText shows a camera clock as written, whatever the process's zone, while timeText takes an
 * instant with an offset and converts it to the current zone. The tests therefore set the zone
 * with ZoneScope around the calls. Both give no text for input that is malformed or names no real
 * date, and exposureTexts leaves out what is unset.
 */
#include "palomir/library/capture_text.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QLocale>
#include <QStringList>
#include <optional>
#include <string>

#include "pinned_time_zone.hpp"

namespace palomir::library {
namespace {

// The process's time zone set for one scope.
using ZoneScope = palomir::testing::PinnedTimeZone;

// Lets an absent text be compared and printed like any other: a missing result shows up as
// "(absent)" in the failure instead of being dereferenced.
std::string shown(const std::optional<QString>& text) {
    return text ? text->toStdString() : std::string("(absent)");
}

// Named locales, so the expected texts do not depend on the default locale of the machine running
// the tests.
const QLocale english(QStringLiteral("en_US"));
const QLocale german(QStringLiteral("de_DE"));
const QLocale japanese(QStringLiteral("ja_JP"));

TEST(CaptureText, ClockTextsShowTheCameraClockInEveryZone) {
    struct Case {
        const QLocale* locale;
        const char* expected;
    };
    // One expected text per locale and none per zone, since 23:30 must stay 23:30 in all three
    // zones. The English text has a narrow no-break space, U+202F, before PM.
    const Case cases[] = {
        {&english, "Jun 1, 2024, 11:30\u202FPM"},
        {&german, "1. Juni 2024, 23:30"},
        {&japanese, "2024\u5E746\u67081\u65E5 23:30"},
    };
    for (const char* zone : {"Europe/Berlin", "Asia/Tokyo", "America/New_York"}) {
        // Lives for one pass of the loop, so each zone is set apart from the next.
        ZoneScope scope(zone);
        for (const Case& c : cases) {
            EXPECT_EQ(shown(CaptureText::clockText("2024-06-01T23:30:00", *c.locale)), c.expected)
                << zone << " " << c.locale->name().toStdString();
        }
    }
}

TEST(CaptureText, OnlyRealNineteenCharacterClocksGiveAText) {
    EXPECT_NE(CaptureText::clockText("2024-02-29T10:15:00", english), std::nullopt);
    // This clock is 0 seconds, which must count as a value and not as a missing one.
    EXPECT_EQ(shown(CaptureText::clockText("1970-01-01T00:00:00", german)), "1. Jan. 1970, 00:00");
    // The first three have the right length but name days that do not exist. Others add a zone or
    // a fraction, lack the T, or use hour 24, which is refused instead of rolling over to the next
    // day.
    for (const char* clock : {"2023-02-29T10:15:00", "1900-02-29T10:15:00", "2024-04-31T10:15:00",
                              "2024-06-01T23:30:00Z", "2024-06-01T23:30:00.5",
                              "2024-06-01 23:30:00", "2024-06-01T24:00:00", "", "yesterday"}) {
        EXPECT_EQ(CaptureText::clockText(clock, english), std::nullopt) << clock;
    }
}

TEST(CaptureText, TimesAreShownInTheUsersCurrentZone) {
    struct Case {
        const char* zone;
        const QLocale* locale;
        const char* expected;
    };
    // 21:30 UTC is 23:30 in Berlin, two hours ahead in summer, and 06:30 on the next day in Tokyo,
    // nine hours ahead, so the date must move along with the hour. German pads the hour to 06:30;
    // Japanese writes 6:30.
    const Case cases[] = {
        {"Europe/Berlin", &english, "Jun 1, 2024, 11:30\u202FPM"},
        {"Asia/Tokyo", &english, "Jun 2, 2024, 6:30\u202FAM"},
        {"Europe/Berlin", &german, "1. Juni 2024, 23:30"},
        {"Asia/Tokyo", &german, "2. Juni 2024, 06:30"},
        {"Europe/Berlin", &japanese, "2024\u5E746\u67081\u65E5 23:30"},
        {"Asia/Tokyo", &japanese, "2024\u5E746\u67082\u65E5 6:30"},
    };
    // The zone changes between calls of one process and takes effect at once.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            // Set anew for each case, so Berlin and Tokyo alternate and a zone remembered from an
            // earlier call would give a wrong text.
            ZoneScope scope(c.zone);
            const std::string name = std::string(c.zone) + " " + c.locale->name().toStdString();
            EXPECT_EQ(shown(CaptureText::timeText("2024-06-01T21:30:00Z", *c.locale)), c.expected)
                << name;
            // The same instant written with an offset and a fraction.
            EXPECT_EQ(shown(CaptureText::timeText("2024-06-01T23:30:00.250+02:00", *c.locale)),
                      c.expected)
                << name;
            // 16:30 at five hours behind UTC is 21:30 UTC once more.
            EXPECT_EQ(shown(CaptureText::timeText("2024-06-01T16:30:00-05:00", *c.locale)),
                      c.expected)
                << name;
        }
    }
}

TEST(CaptureText, TimesWithoutAZoneOrARealDateGiveNothing) {
    ZoneScope scope("Europe/Berlin");
    // A time with no zone is refused, not read in the Berlin zone set above. The offsets +24:00
    // and +02:60 are out of range, +0200 lacks its colon, and ".Z" is a fraction without digits.
    for (const char* time :
         {"", "2024-06-01T21:30:00", "2024-06-01 21:30:00Z", "2024-02-30T10:00:00Z",
          "2023-02-29T10:15:00Z", "2024-06-01T21:30:00+24:00", "2024-06-01T21:30:00+02:60",
          "2024-06-01T21:30:00+0200", "2024-06-01T21:30:00.Z", "2024-06-01T21:30:00ZZ",
          "2024-06-01T21:30Z", "2024-06-01", "now"}) {
        EXPECT_EQ(CaptureText::timeText(time, english), std::nullopt) << time;
    }
    // A leap day that does exist still reads, so the refusals above are not aimed at 29 February
    // as such.
    EXPECT_NE(CaptureText::timeText("2024-02-29T10:15:00Z", english), std::nullopt);
}

// Sets only the fields that are given, so an unset fact stays distinct from one set to zero.
palomir::v1::VersionSummary summary(std::optional<double> exposure, std::optional<double> aperture,
                                    std::optional<double> iso, std::optional<double> focal) {
    palomir::v1::VersionSummary made;
    // Tests for presence and not for the value: summary(0, ...) does set an exposure time of 0.
    if (exposure) {
        made.set_exposure_time(*exposure);
    }
    if (aperture) {
        made.set_aperture(*aperture);
    }
    if (iso) {
        made.set_iso(*iso);
    }
    if (focal) {
        made.set_focal_length(*focal);
    }
    return made;
}

TEST(CaptureText, ExposureTextsComeFromTheFactsThatAreSet) {
    struct Case {
        const char* name;
        palomir::v1::VersionSummary of;
        QStringList expected;
    };
    // The texts come in a fixed order: time, aperture, ISO, focal length. An exposure of 1.0 /
    // 250, or 0.004 seconds, reads as the fraction "1/250 s". A time that is set to 0 gives no
    // text, and the ISO after it is still shown.
    const Case cases[] = {
        {"none", summary({}, {}, {}, {}), {}},
        {"speed only", summary({}, {}, 400, {}), {QStringLiteral("ISO 400")}},
        {"all four",
         summary(1.0 / 250, 2.8, 400, 35),
         {QStringLiteral("1/250 s"), QStringLiteral("f/2.8"), QStringLiteral("ISO 400"),
          QStringLiteral("35 mm")}},
        {"zero exposure time left out", summary(0, {}, 100, {}), {QStringLiteral("ISO 100")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaptureText::exposureTexts(c.of, english), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace palomir::library
