/*
 * Checks how localized texts are looked up and formatted, first over two small hand-made tables
 * and then over the ones built into the program. A lookup goes from the shown language's table to
 * the English one and ends at the key itself. Formatting adds a plural choice, made from a number
 * argument, and then fills the specifiers. The parameterized cases call the static formatter
 * directly, with no table behind it.
 */
#include "palomir/client/strings.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "qt_printers.hpp"

namespace palomir::client {
namespace {

// Malformed JSON gives a null document whose object() is empty, so a typo in a table below shows
// up as failing lookups, not as a parse error.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

// A small pair of tables: Japanese lacks some of the English keys.
Strings tables(const QString& language) {
    // The key "both" is in two modules with different texts, so a lookup that ignored the module
    // would give a wrong answer. "others %lld" has no "one" form, which the fallback to "other" is
    // tested with.
    return Strings({{"en", json(R"({"PalomirClient": {
                            "both": "Both",
                            "english.only": "English only",
                            "photos %lld": {"one": "%lld photo", "other": "%lld photos"},
                            "others %lld": {"other": "%lld others"}},
                        "PalomirStyle": {"both": "Style both"}})")},
                    {"ja", json(R"({"PalomirClient": {
                            "both": "両方",
                            "photos %lld": {"other": "%lld 枚"}}})")}},
                   language);
}

TEST(Strings, TheShownTableThenEnglishThenTheKey) {
    const Strings japanese = tables("ja");
    EXPECT_EQ(japanese.text({"PalomirClient", "both"}), "両方");
    // Fallback works key by key: the Japanese module exists but lacks this entry, so English
    // answers for it alone.
    EXPECT_EQ(japanese.text({"PalomirClient", "english.only"}), "English only");
    EXPECT_EQ(japanese.text({"PalomirClient", "nowhere"}), "nowhere");
    // Each module keeps its own keys.
    EXPECT_EQ(japanese.text({"PalomirStyle", "both"}), "Style both");
    // The key exists under PalomirClient but not under PalomirStyle in either language, so the key
    // comes back and not the other module's text.
    EXPECT_EQ(japanese.text({"PalomirStyle", "english.only"}), "english.only");
    EXPECT_EQ(japanese.text({"Unknown", "both"}), "both");
    EXPECT_EQ(tables("en").text({"PalomirClient", "both"}), "Both");
}

// The number both picks the form and fills it: 1 selects "%lld photo" and becomes "1 photo", while
// 0 and 2 select "%lld photos".
TEST(Strings, PluralFormsFollowTheRulesOfTheTableThatHoldsTheKey) {
    const Strings english = tables("en");
    EXPECT_EQ(english.format({"PalomirClient", "photos %lld"}, {std::int64_t{1}}), "1 photo");
    EXPECT_EQ(english.format({"PalomirClient", "photos %lld"}, {std::int64_t{0}}), "0 photos");
    EXPECT_EQ(english.format({"PalomirClient", "photos %lld"}, {std::int64_t{2}}), "2 photos");
    // A category the entry lacks gives its "other" form.
    EXPECT_EQ(english.format({"PalomirClient", "others %lld"}, {std::int64_t{1}}), "1 others");
    const Strings japanese = tables("ja");
    // The Japanese table holds the key, so Japanese rules apply: 1 falls in "other", and the
    // English "one" form is not used.
    EXPECT_EQ(japanese.format({"PalomirClient", "photos %lld"}, {std::int64_t{1}}), "1 枚");
    // text() gets no number to choose by, so an entry with plural forms gives its "other" form
    // with the specifier unfilled.
    EXPECT_EQ(japanese.text({"PalomirClient", "photos %lld"}), "%lld 枚");
    // A key found in neither table serves as the pattern itself and still takes its arguments.
    EXPECT_EQ(japanese.format({"PalomirClient", "missing %lld"}, {std::int64_t{4}}), "missing 4");
}

TEST(Strings, PluralCategoriesOfEnglishAndJapanese) {
    EXPECT_EQ(Strings::pluralCategory("en", 1), "one");
    EXPECT_EQ(Strings::pluralCategory("en", 0), "other");
    EXPECT_EQ(Strings::pluralCategory("en", 2), "other");
    // The sign does not matter to the English rule: -1 is singular like 1.
    EXPECT_EQ(Strings::pluralCategory("en", -1), "one");
    EXPECT_EQ(Strings::pluralCategory("ja", 1), "other");
    EXPECT_EQ(Strings::pluralCategory("ja", 0), "other");
    EXPECT_EQ(Strings::pluralCategory("zh-Hans", 1), "other");
}

// Both strings are read as UTF-8 when the test runs, which the row with Japanese text depends on.
struct FormatCase {
    const char* pattern;
    std::vector<FormatArgument> arguments;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. A failing case is then named by its pattern.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.pattern; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, FillsTheSpecifiers) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(Strings::format(QString::fromUtf8(c.pattern), c.arguments),
              QString::fromUtf8(c.expected));
}

// Positions count from 1, so "%2$@" takes the second argument, and positions 0 and 3 with one
// argument stay as written. "%%" becomes "%" without using an argument, and the result is not
// scanned again: "%%@" gives "%@". The smallest 64-bit number is written as a subtraction because
// its positive digits do not fit a signed literal.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatTest,
    ::testing::Values(
        FormatCase{"%lld stars", {std::int64_t{3}}, "3 stars"},
        FormatCase{"%lld", {std::int64_t{-9223372036854775807 - 1}}, "-9223372036854775808"},
        FormatCase{"%d of %ld", {std::int64_t{1}, std::int64_t{20000}}, "1 of 20000"},
        FormatCase{"%@ and %@", {QString("a"), QString("b")}, "a and b"},
        FormatCase{"%2$@ before %1$@", {QString("a"), QString("b")}, "b before a"},
        FormatCase{"%1$@, %1$@", {QString("x")}, "x, x"},
        FormatCase{"%2$lld/%1$lld", {std::int64_t{1}, std::int64_t{2}}, "2/1"},
        FormatCase{"100%%", {}, "100%"}, FormatCase{"%%@", {QString("a")}, "%@"},
        FormatCase{"%@ is 50%% done", {QString("Export")}, "Export is 50% done"},
        // Numbers and texts fill either kind of specifier as written.
        FormatCase{"%@", {std::int64_t{5}}, "5"}, FormatCase{"%lld", {QString("five")}, "five"},
        // Nothing to fill, or nothing we fill: left as written.
        FormatCase{"%@ and %@", {QString("a")}, "a and %@"},
        FormatCase{"%3$@", {QString("a")}, "%3$@"}, FormatCase{"%0$@", {QString("a")}, "%0$@"},
        FormatCase{"%s %f", {QString("a")}, "%s %f"}, FormatCase{"50% off", {}, "50% off"},
        FormatCase{"ends in %", {}, "ends in %"},
        FormatCase{"日本 %@", {QString("語")}, "日本 語"}));

// The translations are compared by inequality, so their wording can change without touching this
// test. Getting the key back would mean that no table had an entry for it.
TEST(Strings, CompiledInTablesShareTheirKeys) {
    const auto keys = [](AppLanguage language) {
        const Strings strings = Strings::compiledIn(language);
        return strings.text({"PalomirClient", "error.fileMissing"});
    };
    EXPECT_EQ(keys(AppLanguage::english), "The file could not be found.");
    EXPECT_NE(keys(AppLanguage::japanese), "The file could not be found.");
    EXPECT_NE(keys(AppLanguage::japanese), "error.fileMissing");
    EXPECT_NE(keys(AppLanguage::chineseSimplified), "error.fileMissing");
    EXPECT_EQ(Strings::compiledIn(AppLanguage::japanese).language(), "ja");
    EXPECT_EQ(Strings::compiledIn(AppLanguage::system).language(), "en");
}

// Every text of the English tables is in every other language's tables, so no
// screen falls back to English. (A language with one plural category may give a
// plain text where English gives plural forms.)
TEST(Strings, EveryLanguageHasEveryEnglishKey) {
    // Reads the resource files directly, since a lookup through Strings would hide a missing key
    // behind its English fallback.
    const auto table = [](const char* language) {
        QFile file(QStringLiteral(":/palomir/strings/%1.json").arg(QLatin1String(language)));
        // An ASSERT macro returns without a value and cannot be used in a lambda that returns an
        // object, hence EXPECT here and the ASSERT on the result below.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language;
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    const QJsonObject english = table("en");
    // With an empty English table the loops below would run zero times and the test would pass
    // without checking anything.
    ASSERT_FALSE(english.isEmpty());
    for (const char* language : {"ja", "zh-Hans"}) {
        const QJsonObject other = table(language);
        for (auto module = english.begin(); module != english.end(); ++module) {
            // A module missing from the other language reads as an empty object, so each of its
            // keys is reported by name.
            const QJsonObject theirs = other.value(module.key()).toObject();
            const QJsonObject ours = module.value().toObject();
            for (auto entry = ours.begin(); entry != ours.end(); ++entry) {
                const QJsonValue found = theirs.value(entry.key());
                // Presence is all that counts: value() is undefined just for an absent key, so a
                // plain text in place of plural forms passes.
                EXPECT_FALSE(found.isUndefined())
                    << language << " lacks " << module.key().toStdString() << " / "
                    << entry.key().toStdString();
            }
        }
    }
}

// The one test that uses the process's launch language.
TEST(Strings, TheLaunchLanguageIsChosenOnce) {
    // This call must be the first in the process to set the language; the later one is refused and
    // leaves "ja" in place.
    ASSERT_TRUE(Strings::setLaunchLanguage(AppLanguage::japanese));
    const LocalizedText text{"PalomirClient", "error.fileMissing"};
    EXPECT_EQ(text.resolved(), Strings::compiledIn(AppLanguage::japanese).text(text));
    EXPECT_FALSE(Strings::setLaunchLanguage(AppLanguage::english));
    EXPECT_EQ(Strings::launch().language(), "ja");
}

}  // namespace
}  // namespace palomir::client
