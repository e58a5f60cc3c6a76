/*
 * Checks how a slider's value is written as text and how typed text is read back, in English,
 * German and Arabic locales. SliderScale::text() snaps the value, then adds the sign, the decimals
 * that the step calls for, the locale's separator and a suffix. SliderScale::parse() drops
 * characters it does not know, reads the number, snaps it and holds it to the hard range, or
 * returns no value. The last test joins the two and asks for the exact same double back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "palomir/style/slider_scale.hpp"
#include "special_numbers.hpp"

namespace palomir::style {
namespace {

using Unit = SliderScale::Unit;
using Spacing = SliderScale::Spacing;

using palomir::testing::k_nan;

// Language and territory are both fixed, so the expected texts do not change with the settings of
// the machine that runs the tests.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);
// Writes its decimal separator as U+066B.
const QLocale kArabic(QLocale::Arabic, QLocale::Egypt);

// Given by code point because U+2212 and the ASCII hyphen look nearly alike in source, while the
// tests must tell them apart: text() writes U+2212 and parse() accepts both.
const QString kMinus = QString(QChar(0x2212));
const QString kDegree = QString(QChar(0x00B0));

// Zero is inside the range and is the default, so positive values carry a plus here even though
// the unit is none.
SliderScale signedHundredths() {
    return SliderScale({-5, 5}, 0, 0.01, Unit::none, Spacing::linear);
}

// The sign is chosen after snapping: -0.004 becomes 0 at step 0.01 and is written without a minus.
// Whether a plus appears depends on the scale being signed, which is why rotation, from 0 to 360,
// shows 12.5 bare, while the same kind of number on a bipolar scale would get one.
TEST(SliderText, WritesSignsDigitsSeparatorsAndSuffixes) {
    const SliderScale stops({0, 5}, 0, 0.01, Unit::stops, Spacing::linear);
    const SliderScale rotation({0, 360}, 0, 0.5, Unit::degrees, Spacing::linear);
    const SliderScale angle({-45, 45}, 0, 0.01, Unit::degrees, Spacing::linear);
    const SliderScale percent({0, 100}, 50, 1, Unit::percent, Spacing::linear);
    const SliderScale kelvin({2000, 50000}, 6500, 50, Unit::kelvin, Spacing::logarithmic);
    const SliderScale count({0, 100000}, 0, 1, Unit::none, Spacing::linear);
    const SliderScale tenths({0, 10}, 0, 0.1, Unit::none, Spacing::linear);
    // The step of 1e-7 would need seven decimals but the limit is six, so 0.0000123 comes out as
    // 0.000012.
    const SliderScale fine({-1, 1}, 0, 1e-7, Unit::none, Spacing::linear);
    struct Case {
        const char* name;
        SliderScale scale;
        double value;
        QLocale locale;
        QString expected;
    };
    // The last row lies far beyond its range of 0 to 100000: text() snaps but does not clamp. It
    // also shows plain digits in place of an exponent.
    const std::vector<Case> cases = {
        {"plus on a signed scale", signedHundredths(), 0.5, kEnglish, "+0.50"},
        {"snaps to zero and takes no sign", signedHundredths(), -0.004, kEnglish, "0.00"},
        {"negative zero takes no sign", signedHundredths(), -0.0, kEnglish, "0.00"},
        {"the minus sign, not the hyphen", signedHundredths(), -1.25, kEnglish, kMinus + "1.25"},
        {"snapped before it is written", signedHundredths(), 1.23456, kEnglish, "+1.23"},
        {"NaN takes no sign", signedHundredths(), k_nan, kEnglish, "NaN"},
        {"stops sign every positive value", stops, 1, kEnglish, "+1.00"},
        {"stops do not sign zero", stops, 0, kEnglish, "0.00"},
        {"degrees", rotation, 12.5, kEnglish, "12.5" + kDegree},
        {"signed degrees", angle, -12.5, kEnglish, kMinus + "12.50" + kDegree},
        {"percent has no suffix", percent, 50, kEnglish, "50"},
        {"kelvin has no suffix", kelvin, 6500, kEnglish, "6500"},
        {"no grouping", count, 12345, kEnglish, "12345"},
        {"no grouping in German", count, 12345, kGerman, "12345"},
        {"German decimal comma", tenths, 1.5, kGerman, "1,5"},
        {"German signed", signedHundredths(), -1.25, kGerman, kMinus + "1,25"},
        {"the locale's own separator", tenths, 1.5, kArabic, QString("1") + QChar(0x066B) + "5"},
        {"six digits", fine, 0.0000123, kEnglish, "+0.000012"},
        {"large values keep every digit", count, 1e20, kEnglish, "100000000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.scale.text(c.value, c.locale), c.expected);
    }
}

TEST(SliderText, ReadsTypedTextWithLettersSignsAndBothSeparators) {
    // The soft and hard ranges differ, so a typed 42 shows which one limits the input: it is kept,
    // as only the hard range of -100 to 100 applies.
    const SliderScale tenths({-5, 5}, {-100, 100}, 0, 0.1, Unit::stops, Spacing::linear);
    const SliderScale hundred({0, 100}, 50, 1, Unit::percent, Spacing::linear);
    // The hard end of 95 is not a multiple of 10, which makes the order visible: 97 snaps to 100
    // and is then held to 95.
    const SliderScale tens({0, 50}, {0, 95}, 0, 10, Unit::none, Spacing::linear);
    const QString arabicPoint = QString(QChar(0x066B));
    struct Case {
        const char* name;
        SliderScale scale;
        QString text;
        QLocale locale;
        std::optional<double> expected;
    };
    // Unknown characters are removed before the number is read, so "1e3" becomes 13, and "1'2 3"
    // becomes 123, which is held to 100. Point, comma and the locale's own separator each count as
    // a decimal separator, and more than one of them makes the text invalid, as in "1.234,5". A
    // minus is valid only ahead of the digits and the separator. At least one digit is needed. A
    // number too large for a double is refused, not clamped, while one too small becomes 0.
    const std::vector<Case> cases = {
        {"minus sign and comma", tenths, kMinus + "1,5", kEnglish, -1.5},
        {"plus and a unit", tenths, "+2.0 EV", kEnglish, 2.0},
        {"a letter is dropped, not an exponent", hundred, "1e3", kEnglish, 13.0},
        {"hyphen", tenths, "-3.5", kEnglish, -3.5},
        {"point in German", tenths, "1.5", kGerman, 1.5},
        {"comma in English", tenths, "1,5", kEnglish, 1.5},
        {"the locale's own separator", tenths, "1" + arabicPoint + "5", kArabic, 1.5},
        {"another locale's separator is dropped", tenths, "1" + arabicPoint + "5", kEnglish, 15.0},
        {"degree sign and spaces", tenths, QString(" 12.5") + kDegree + " ", kEnglish, 12.5},
        {"grouping by apostrophe and space", hundred, "1'2 3", kEnglish, 100.0},
        {"leading point", tenths, ".5", kEnglish, 0.5},
        {"trailing point", tenths, "5.", kEnglish, 5.0},
        {"minus before the point", tenths, "-.5", kEnglish, -0.5},
        {"beyond the soft range but inside the hard one", tenths, "42", kEnglish, 42.0},
        {"held to the hard range", hundred, "12345", kEnglish, 100.0},
        {"below the hard range", hundred, "-7", kEnglish, 0.0},
        {"snapped before it is clamped", tens, "97", kEnglish, 95.0},
        {"snapped to the step", tenths, "1.26", kEnglish, 1.3},
        {"too small for a double reads as zero", tenths, "0." + QString(400, QChar('0')) + "1",
         kEnglish, 0.0},
        {"two points", tenths, "1.2.3", kEnglish, std::nullopt},
        {"a grouped German number has two points", hundred, "1.234,5", kGerman, std::nullopt},
        {"empty", tenths, "", kEnglish, std::nullopt},
        {"a lone hyphen", tenths, "-", kEnglish, std::nullopt},
        {"a lone minus sign", tenths, kMinus, kEnglish, std::nullopt},
        {"a lone point", tenths, ".", kEnglish, std::nullopt},
        {"letters only", tenths, "abc", kEnglish, std::nullopt},
        {"two minus signs", tenths, "--1", kEnglish, std::nullopt},
        {"a trailing minus", tenths, "1-", kEnglish, std::nullopt},
        {"a minus after a digit", tenths, "1" + kMinus + "2", kEnglish, std::nullopt},
        {"too large for a double", tenths, "1" + QString(400, QChar('0')), kEnglish, std::nullopt},
        // Only the digits 0 to 9 count.
        {"Arabic-Indic digits", tenths, QString(QChar(0x0661)) + QChar(0x0662), kArabic,
         std::nullopt},
        // A digit with a combining mark is one character, and not a digit.
        {"a digit with a combining mark", tenths, QString("2") + "1" + QChar(0x0301), kEnglish,
         2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> parsed = c.scale.parse(c.text, c.locale);
        // Fatal, so a disagreement about whether the text is valid ends the test before the values
        // are compared.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_NEAR(*parsed, *c.expected, 1e-12);
        }
    }
}

// The round trip can be exact because value() returns a snapped number, the text carries enough
// decimals for the step, and parse() snaps again to the same multiple. For the range 0 to 1 with
// step 0.005, fraction 0.013 snaps to 0.015, is written "0.015" or "0,015", and reads back as the
// same double.
TEST(SliderText, TextReadsBackToItsValueForEveryUnitAndSpacing) {
    const std::vector<Unit> units = {Unit::none, Unit::stops, Unit::kelvin, Unit::percent,
                                     Unit::degrees};
    struct Track {
        ClosedRange soft;
        double defaultValue;
        double step;
        Spacing spacing;
    };
    // The ends of these ranges are multiples of their steps and the steps need at most three
    // decimals. A track without these properties could fail the exact comparison below, since its
    // end or its text would not survive snapping.
    const std::vector<Track> tracks = {
        {{-100, 100}, 0, 1, Spacing::linear},
        {{-45, 45}, 0, 0.01, Spacing::linear},
        {{0, 1}, 0.5, 0.005, Spacing::linear},
        {{2000, 50000}, 6500, 50, Spacing::logarithmic},
        {{0.1, 25}, 1, 0.1, Spacing::logarithmic},
        {{-5, 5}, 0, 0.01, Spacing::symmetricLogarithmic},
        {{-12345, 12345}, 0, 0.5, Spacing::symmetricLogarithmic},
    };
    for (const Unit unit : units) {
        for (const Track& track : tracks) {
            const SliderScale scale(track.soft, track.defaultValue, track.step, unit,
                                    track.spacing);
            for (const QLocale& locale : {kEnglish, kGerman}) {
                for (const double fraction : {0.0, 0.013, 0.25, 0.5, 0.61, 0.999, 1.0}) {
                    const double value = scale.value(fraction);
                    const QString text = scale.text(value, locale);
                    SCOPED_TRACE(text.toStdString() + " in " + locale.name().toStdString());
                    const std::optional<double> parsed = scale.parse(text, locale);
                    // Must be fatal: the next line dereferences the optional.
                    ASSERT_TRUE(parsed.has_value());
                    EXPECT_EQ(*parsed, value);
                }
            }
        }
    }
}

}  // namespace
}  // namespace palomir::style
