/*
 * Fixes the text form of a preference value, a JSON object with one member whose name tells the
 * type, in both directions. Each typed case must be written as exactly the given text and read
 * back from it as the same value. Text that does not fit one of the forms must come back whole as
 * a string value, so reading has an answer for every entry tried here.
 */
#include "palomir/client/preference_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qt_printers.hpp"

namespace palomir::client {
namespace {

// The text serves twice, as the expected output and as the input for reading back.
struct TextCase {
    const char* name;
    PreferenceValue value;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class PreferenceTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PreferenceTextTest, WritesTheTypedFormAndReadsItBack) {
    const TextCase& c = GetParam();
    // Writing and reading are each checked against the literal, so a mistake made alike in both
    // cannot cancel out.
    EXPECT_EQ(preferenceText(c.value), QString::fromUtf8(c.text));
    EXPECT_EQ(preferenceFromText(QString::fromUtf8(c.text)), c.value);
}

const QDateTime instant(QDate(2026, 12, 28), QTime(16, 5, 7, 250), Qt::UTC);

// The integer 150 and the double 150.0 differ only in their tags, "i" and "d". The limits of the
// 64-bit range would lose digits if they passed through a double. JSON has no number for infinity,
// so it is written as a string under "d". The bytes 00 ff 10 become the base64 text "AP8Q"; their
// length is given because the first one is zero.
INSTANTIATE_TEST_SUITE_P(
    Values, PreferenceTextTest,
    ::testing::Values(
        TextCase{"true", true, R"({"b":true})"}, TextCase{"false", false, R"({"b":false})"},
        TextCase{"integer", 150, R"({"i":150})"},
        TextCase{"negative", std::int64_t{-3}, R"({"i":-3})"},
        TextCase{"largestInteger", std::numeric_limits<std::int64_t>::max(),
                 R"({"i":9223372036854775807})"},
        TextCase{"smallestInteger", std::numeric_limits<std::int64_t>::min(),
                 R"({"i":-9223372036854775808})"},
        TextCase{"wholeDouble", 150.0, R"({"d":150})"}, TextCase{"fraction", 0.1, R"({"d":0.1})"},
        TextCase{"infinity", std::numeric_limits<double>::infinity(), R"({"d":"Infinity"})"},
        TextCase{"negativeInfinity", -std::numeric_limits<double>::infinity(),
                 R"({"d":"-Infinity"})"},
        TextCase{"string", QStringLiteral("name"), R"({"s":"name"})"},
        TextCase{"emptyString", QString(), R"({"s":""})"},
        TextCase{"quotedString", QStringLiteral("a \"b\", c"), R"({"s":"a \"b\", c"})"},
        TextCase{"unicode", QStringLiteral("日本語 ß"), R"({"s":"日本語 ß"})"},
        TextCase{"bytes", QByteArray("\x00\xff\x10", 3), R"({"x":"AP8Q"})"},
        TextCase{"instant", instant, R"({"t":"2026-12-28T16:05:07.250Z"})"},
        TextCase{"list", PreferenceList{"en", 2, true}, R"({"l":[{"s":"en"},{"i":2},{"b":true}]})"},
        TextCase{"emptyList", PreferenceList{}, R"({"l":[]})"},
        TextCase{"map", PreferenceMap{{"a", 1.5}, {"b", PreferenceList{"x"}}},
                 R"({"m":{"a":{"d":1.5},"b":{"l":[{"s":"x"}]}}})"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Kept apart from the table because NaN never equals itself, so comparing the value read back
// would always fail.
TEST(PreferenceText, NotANumberSurvives) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(preferenceText(nan), QStringLiteral(R"({"d":"NaN"})"));
    const auto back = preferenceFromText(QStringLiteral(R"({"d":"NaN"})"));
    // get() yields null when the value holds another type, so this has to stop the test before the
    // pointer is followed.
    ASSERT_NE(back.get<double>(), nullptr);
    EXPECT_TRUE(std::isnan(*back.get<double>()));
}

// Entries that are not one of the typed forms, as a person might write them
// into the file, read as the text itself.
class HandWrittenTextTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HandWrittenTextTest, ReadsAsTheText) {
    const QString text = QString::fromUtf8(GetParam());
    EXPECT_EQ(preferenceFromText(text), PreferenceValue(text));
}

// The entries come close to the typed forms but break one rule each: a fraction or a quoted number
// under "i", an unknown tag, two members instead of one, or an untagged element within a list or
// map. A fault deep inside still turns the entire entry into text, never just that part.
INSTANTIATE_TEST_SUITE_P(Entries, HandWrittenTextTest,
                         ::testing::Values("150", "true", "night", "", "[1,2]", "{}",
                                           R"({"i":1.5})", R"({"i":"150"})", R"({"b":1})",
                                           R"({"s":5})", R"({"x":"not base64!"})",
                                           R"({"t":"yesterday"})", R"({"q":1})",
                                           R"({"s":"a","i":1})", R"({"l":[1]})", R"({"m":{"a":2}})",
                                           R"({"s":"unterminated)"));

}  // namespace
}  // namespace palomir::client
