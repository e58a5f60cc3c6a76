/*
 * Checks how language identifiers turn into an AppLanguage, and how the launch language is chosen
 * from them. A table drives the mapping of a preferred list, and a second test pins how one
 * identifier splits into language, script and region. The launch tests then put a stored list
 * ahead of the system's languages, with English as the last resort, and read that stored list
 * through an in-memory preference store.
 */
#include "palomir/client/app_language.hpp"

#include <gtest/gtest.h>

#include "palomir/client/memory_preference_store.hpp"
#include "qt_printers.hpp"

namespace palomir::client {
namespace {

struct ListCase {
    QStringList identifiers;
    AppLanguage language;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ListCase. Without it a failing case is shown as raw bytes.
void PrintTo(const ListCase& c, std::ostream* out) {
    *out << '[' << c.identifiers.join(u',').toStdString() << ']';
}

class PreferredLanguagesTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(PreferredLanguagesTest, OnlyTheFirstIdentifierCounts) {
    EXPECT_EQ(languageOfPreferredLanguages(GetParam().identifiers), GetParam().language)
        << GetParam().identifiers.join(u',').toStdString();
}

// {"fr", "en"} gives system although English comes second, because later entries are not
// consulted. "jav" shows that the whole language part must match, not just its first two letters.
INSTANTIATE_TEST_SUITE_P(
    Lists, PreferredLanguagesTest,
    ::testing::Values(
        ListCase{{"zh-Hant"}, AppLanguage::system}, ListCase{{"zh-TW"}, AppLanguage::system},
        ListCase{{"zh-HK"}, AppLanguage::system}, ListCase{{"zh-MO"}, AppLanguage::system},
        ListCase{{"zh-CN"}, AppLanguage::chineseSimplified},
        ListCase{{"zh"}, AppLanguage::chineseSimplified},
        ListCase{{"zh-Hans"}, AppLanguage::chineseSimplified},
        // A script decides before a region does.
        ListCase{{"zh-Hans-HK"}, AppLanguage::chineseSimplified},
        ListCase{{"zh-Hant-CN"}, AppLanguage::system}, ListCase{{"zh_TW"}, AppLanguage::system},
        ListCase{{"ZH-hant"}, AppLanguage::system}, ListCase{{"en-GB", "ja"}, AppLanguage::english},
        ListCase{{"en_US.UTF-8"}, AppLanguage::english}, ListCase{{"ja-JP"}, AppLanguage::japanese},
        ListCase{{"ja"}, AppLanguage::japanese}, ListCase{{"fr", "en"}, AppLanguage::system},
        ListCase{{"jav"}, AppLanguage::system}, ListCase{{""}, AppLanguage::system},
        ListCase{{}, AppLanguage::system}));

// A part that is absent comes back empty, so "es-419" leaves nothing between the bars. Case is
// normalised, and the extra "cmn" and "1996" parts are passed over. Text that does not begin with
// a language yields three empty parts.
TEST(LanguageIdentifier, SplitsLanguageScriptAndRegion) {
    const auto parts = [](const char* text) {
        const LanguageIdentifier id = parseLanguageIdentifier(QString::fromUtf8(text));
        return (id.language + u'|' + id.script + u'|' + id.region).toStdString();
    };
    EXPECT_EQ(parts("zh-Hant-TW"), "zh|Hant|TW");
    EXPECT_EQ(parts("zh_hans_cn"), "zh|Hans|CN");
    EXPECT_EQ(parts("zh-cmn-Hans-CN"), "zh|Hans|CN");
    EXPECT_EQ(parts("es-419"), "es||419");
    EXPECT_EQ(parts("en-US@calendar=gregorian"), "en||US");
    EXPECT_EQ(parts("de-DE-1996"), "de||DE");
    EXPECT_EQ(parts("Hant"), "||");
    EXPECT_EQ(parts("1234"), "||");
}

TEST(LaunchLanguage, StoredListFirstThenSystemLanguagesThenEnglish) {
    // The first two entries have no table, so a fall through to this list lands on its third
    // entry, Japanese.
    const QStringList system = {"zh-TW", "fr-FR", "ja-JP", "en-US"};
    EXPECT_EQ(chooseLaunchLanguage({"zh-Hans"}, system), AppLanguage::chineseSimplified);
    EXPECT_EQ(chooseLaunchLanguage({"en-GB"}, system), AppLanguage::english);
    // A stored choice without a table of its own leaves it to the system.
    EXPECT_EQ(chooseLaunchLanguage({"zh-Hant"}, system), AppLanguage::japanese);
    EXPECT_EQ(chooseLaunchLanguage({}, system), AppLanguage::japanese);
    EXPECT_EQ(chooseLaunchLanguage({}, {"fr", "de"}), AppLanguage::english);
    EXPECT_EQ(chooseLaunchLanguage({}, {}), AppLanguage::english);
}

TEST(LaunchLanguage, ReadsTheStoredListOnlyWhenItIsTexts) {
    MemoryPreferenceStore store;
    store.set(PreferenceValue(PreferenceList{"ja"}), "AppleLanguages");
    EXPECT_EQ(chooseLaunchLanguage(store), AppLanguage::japanese);
    // A single text under the key is not a list, so the choice must equal the one made with no
    // stored list.
    store.set(PreferenceValue("ja"), "AppleLanguages");
    EXPECT_NE(chooseLaunchLanguage(store), AppLanguage::system);
    // The expected value is computed from this machine's own languages, so the test does not
    // depend on its locale.
    EXPECT_EQ(chooseLaunchLanguage(store),
              chooseLaunchLanguage(QStringList{}, QLocale::system().uiLanguages()));
}

TEST(AppLanguage, RawTextsRoundTripExactly) {
    for (const AppLanguage language : {AppLanguage::system, AppLanguage::english,
                                       AppLanguage::chineseSimplified, AppLanguage::japanese}) {
        EXPECT_EQ(appLanguage(rawText(language)), language);
    }
    EXPECT_EQ(rawText(AppLanguage::chineseSimplified), "zh-Hans");
    // Raw texts match by exact case, unlike the identifiers above, where "ZH-hant" is understood.
    EXPECT_EQ(appLanguage("zh-hans"), std::nullopt);
    EXPECT_EQ(appLanguage("EN"), std::nullopt);
}

}  // namespace
}  // namespace palomir::client
