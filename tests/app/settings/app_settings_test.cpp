// The application settings over a store that logs its writes: what is read
// from which stored values, what every assignment writes, whom it tells,
// the language of the stored list, the theme, and the relaunch.
#include "palomir/settings/app_settings.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "palomir/client/strings.hpp"
#include "palomir/settings/relaunch.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "recorders.hpp"

namespace palomir::settings {
namespace {

using client::AppLanguage;
using client::PreferenceValue;
using testing::RecordingLauncher;
using testing::RecordingStore;
using testing::textList;

// These are the names under which the values are stored. They are spelled out here so that a
// renamed key, which would lose what users have saved, makes the tests fail.
const QString groundKey = QStringLiteral("ground");
const QString backdropKey = QStringLiteral("backdrop");
// The key under which macOS keeps an application's list of preferred languages.
const QString languagesKey = QStringLiteral("AppleLanguages");

TEST(AppSettings, GroundAndBackdropAreReadFromTheirExactTexts) {
    struct Case {
        const char* name;
        std::optional<PreferenceValue> ground;
        std::optional<PreferenceValue> backdrop;
        style::Ground expectedGround;
        style::Backdrop expectedBackdrop;
    };
    // A value that is absent, of another type or not spelled exactly falls back to night or
    // matching. " day" with its leading space therefore gives night, and "gray" gives matching.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt, style::Ground::night, style::Backdrop::matching},
        {"day and grey", PreferenceValue("day"), PreferenceValue("grey"), style::Ground::day,
         style::Backdrop::grey},
        {"night and opposite", PreferenceValue("night"), PreferenceValue("opposite"),
         style::Ground::night, style::Backdrop::opposite},
        {"matching", PreferenceValue("day"), PreferenceValue("matching"), style::Ground::day,
         style::Backdrop::matching},
        {"other letter case", PreferenceValue("Day"), PreferenceValue("Grey"), style::Ground::night,
         style::Backdrop::matching},
        {"another spelling", PreferenceValue("night"), PreferenceValue("gray"),
         style::Ground::night, style::Backdrop::matching},
        {"not trimmed", PreferenceValue(" day"), PreferenceValue("opposite "), style::Ground::night,
         style::Backdrop::matching},
        {"not texts", PreferenceValue(true), PreferenceValue(std::int64_t{2}), style::Ground::night,
         style::Backdrop::matching},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingStore store;
        // Filling the values directly bypasses the log, so an entry found there afterwards can
        // only come from AppSettings.
        if (c.ground) store.values.insert_or_assign(groundKey, *c.ground);
        if (c.backdrop) store.values.insert_or_assign(backdropKey, *c.backdrop);
        const AppSettings settings(store);
        EXPECT_EQ(settings.ground(), c.expectedGround);
        EXPECT_EQ(settings.backdrop(), c.expectedBackdrop);
        // Reading writes nothing back.
        EXPECT_TRUE(store.log->empty());
    }
}

TEST(AppSettings, EveryAssignmentIsWrittenAndOnlyAChangeIsTold) {
    RecordingStore store;
    AppSettings settings(store);
    // The two signals are watched apart, because a language choice must not announce a new
    // appearance, nor the other way round.
    QSignalSpy appearance(&settings, &AppSettings::appearanceChanged);
    QSignalSpy language(&settings, &AppSettings::languageChanged);

    settings.setGround(style::Ground::night);  // the value it has
    // The write happens even though nothing changed, so a default that the user picks ends up in
    // the store.
    EXPECT_EQ(store.writes(groundKey), 1);
    EXPECT_EQ(store.value(groundKey), PreferenceValue("night"));
    EXPECT_EQ(appearance.count(), 0);
    settings.setGround(style::Ground::day);
    settings.setGround(style::Ground::day);
    // Three writes by now: night once and day twice. The second day was no change, so there is one
    // signal.
    EXPECT_EQ(store.writes(groundKey), 3);
    EXPECT_EQ(store.value(groundKey), PreferenceValue("day"));
    EXPECT_EQ(appearance.count(), 1);

    // Matching is the default, so this is written without a signal, as night was above.
    settings.setBackdrop(style::Backdrop::matching);
    EXPECT_EQ(store.value(backdropKey), PreferenceValue("matching"));
    EXPECT_EQ(appearance.count(), 1);
    settings.setBackdrop(style::Backdrop::opposite);
    EXPECT_EQ(store.value(backdropKey), PreferenceValue("opposite"));
    EXPECT_EQ(appearance.count(), 2);

    settings.setLanguage(AppLanguage::system);  // the value it has: the key is removed again
    // The log counts a removal as a write.
    EXPECT_EQ(store.writes(languagesKey), 1);
    EXPECT_EQ(language.count(), 0);
    settings.setLanguage(AppLanguage::japanese);
    settings.setLanguage(AppLanguage::japanese);
    // The removal and two writes of the Japanese list make three, with one signal for the single
    // change.
    EXPECT_EQ(store.writes(languagesKey), 3);
    EXPECT_EQ(language.count(), 1);
    EXPECT_EQ(appearance.count(), 2);

    // What was written is read back by the next run.
    const AppSettings next(store);
    EXPECT_EQ(next.ground(), style::Ground::day);
    EXPECT_EQ(next.backdrop(), style::Backdrop::opposite);
    EXPECT_EQ(next.language(), AppLanguage::japanese);
}

TEST(AppSettings, TheLanguageComesFromTheFirstEntryOfTheStoredListOnly) {
    struct Case {
        const char* name;
        std::optional<PreferenceValue> stored;
        AppLanguage expected;
    };
    // Traditional Chinese, given by script or by region, is not offered and gives the system's
    // choice. A script beats a region: zh-Hans-HK is simplified although zh-HK is not. An
    // underscore parts the tag as a hyphen does. After an unsupported first entry the second is
    // not tried, so "fr", "ja" gives system.
    const Case cases[] = {
        {"zh-Hant", textList({"zh-Hant"}), AppLanguage::system},
        {"zh-TW", textList({"zh-TW"}), AppLanguage::system},
        {"zh-HK", textList({"zh-HK"}), AppLanguage::system},
        {"zh-MO", textList({"zh-MO"}), AppLanguage::system},
        {"zh_TW", textList({"zh_TW"}), AppLanguage::system},
        {"zh-CN", textList({"zh-CN"}), AppLanguage::chineseSimplified},
        {"zh", textList({"zh"}), AppLanguage::chineseSimplified},
        {"zh-Hans-HK", textList({"zh-Hans-HK"}), AppLanguage::chineseSimplified},
        {"en-GB then ja", textList({"en-GB", "ja"}), AppLanguage::english},
        {"ja-JP", textList({"ja-JP"}), AppLanguage::japanese},
        {"fr then ja", textList({"fr", "ja"}), AppLanguage::system},
        {"an empty list", textList({}), AppLanguage::system},
        // The system's languages never count.
        {"no key", std::nullopt, AppLanguage::system},
        {"a text, not a list", PreferenceValue("ja"), AppLanguage::system},
        {"a list of other values", PreferenceValue(client::PreferenceList{PreferenceValue(true)}),
         AppLanguage::system},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingStore store;
        if (c.stored) store.values.insert_or_assign(languagesKey, *c.stored);
        const AppSettings settings(store);
        EXPECT_EQ(settings.language(), c.expected);
        // The launch language is what the store held at the start. Nothing has been chosen since,
        // so the two agree and no relaunch is pending.
        EXPECT_EQ(settings.launchLanguage(), c.expected);
        EXPECT_FALSE(settings.isRelaunchPending());
        EXPECT_TRUE(store.log->empty());
    }
}

TEST(AppSettings, ALanguageChoiceWritesItsOneIdentifierAndSystemRemovesTheKey) {
    // What is written is a bare identifier without a region; for Chinese it names the script, so
    // that it reads back as simplified.
    const std::pair<AppLanguage, QString> choices[] = {{AppLanguage::english, "en"},
                                                       {AppLanguage::chineseSimplified, "zh-Hans"},
                                                       {AppLanguage::japanese, "ja"}};
    for (const auto& [language, identifier] : choices) {
        SCOPED_TRACE(identifier.toStdString());
        RecordingStore store;
        AppSettings settings(store);
        settings.setLanguage(language);
        // The value must be a list even for one language, since a plain text is not accepted when
        // read back.
        EXPECT_EQ(store.value(languagesKey), textList({identifier}));
        EXPECT_EQ(settings.language(), language);
        // The choice does not move the launch language, which still describes the running program.
        // The difference between the two is what makes the relaunch pending.
        EXPECT_EQ(settings.launchLanguage(), AppLanguage::system);
        EXPECT_TRUE(settings.isRelaunchPending());

        settings.setLanguage(AppLanguage::system);
        // System is stored as the absence of the key, so that the application follows the system's
        // languages again. The earlier choice is back, so the pending relaunch is withdrawn.
        EXPECT_FALSE(store.value(languagesKey).has_value());
        EXPECT_EQ(store.log->back(), QStringLiteral("remove AppleLanguages"));
        EXPECT_FALSE(settings.isRelaunchPending());
    }
    // Started with Japanese, choosing it again writes the same list back.
    RecordingStore store;
    // The first entry makes Japanese the launch language, so here it is the step to system that
    // needs a relaunch.
    store.values.insert_or_assign(languagesKey, textList({"ja-JP", "en"}));
    AppSettings settings(store);
    settings.setLanguage(AppLanguage::system);
    EXPECT_TRUE(settings.isRelaunchPending());
    settings.setLanguage(AppLanguage::japanese);
    EXPECT_FALSE(settings.isRelaunchPending());
    // The list is now just "ja": the region and the second entry "en" are gone. No relaunch is
    // pending all the same, because languages are compared and not the stored lists.
    EXPECT_EQ(store.value(languagesKey), textList({"ja"}));
}

TEST(AppSettings, TheThemeTakesGroundBackdropAndTheContrastGiven) {
    RecordingStore store;
    AppSettings settings(store);
    settings.setGround(style::Ground::day);
    settings.setBackdrop(style::Backdrop::grey);
    // The contrast is an argument and not a stored setting, so the caller has to pass the current
    // one each time.
    const style::Theme increased = settings.theme(true);
    EXPECT_TRUE(increased.increasedContrast());
    EXPECT_EQ(increased.markGround(), style::MarkGround::card);
    EXPECT_EQ(increased.ground(), style::Ground::day);
    EXPECT_EQ(increased.backdrop(), style::Backdrop::grey);
    // The colour scheme follows the ground alone here: day gives light and night gives dark, with
    // the grey backdrop unchanged.
    EXPECT_EQ(increased.colorScheme(), style::ColorScheme::light);
    EXPECT_FALSE(settings.theme(false).increasedContrast());
    settings.setGround(style::Ground::night);
    EXPECT_EQ(settings.theme(false).colorScheme(), style::ColorScheme::dark);
}

TEST(AppSettings, LanguageTitlesAreTheirOwnNamesButTheSystemsChoice) {
    std::vector<QString> titles;
    // The order of kAllLanguages is checked as well: system first, then English, Chinese and
    // Japanese.
    for (AppLanguage language : kAllLanguages) titles.push_back(title(language));
    // The system's choice has a translated title. The languages carry their own names, so that
    // users can find theirs whatever language is showing.
    const std::vector<QString> expected{settingsText("settings.language.system").resolved(),
                                        "English", "简体中文", "日本語"};
    EXPECT_EQ(titles, expected);
    // If the text were missing, both sides above would be the bare key and would agree, so this
    // has to be checked separately.
    EXPECT_NE(titles.front(), QStringLiteral("settings.language.system"));
}

TEST(SettingsTexts, EveryKeyHasATextInEveryLanguage) {
    // System is left out, because it stands for one of the other languages and has no texts of its
    // own.
    for (AppLanguage language :
         {AppLanguage::english, AppLanguage::chineseSimplified, AppLanguage::japanese}) {
        const client::Strings strings = client::Strings::compiledIn(language);
        for (const char* key : kSettingsTextKeys) {
            SCOPED_TRACE(key);
            // A missing text comes back as its key. The trace names the key and this message adds
            // the language.
            EXPECT_NE(strings.text(settingsText(key)), QString::fromLatin1(key))
                << client::rawText(language).toStdString();
        }
    }
}

TEST(Relaunch, SyncsTheStoreThenStartsThisProgramWithAfterPidAndQuitsEvenWhenTheStartFails) {
    // The second round lets the start fail, and the same steps are expected of it.
    for (bool starts : {true, false}) {
        SCOPED_TRACE(starts);
        RecordingStore store;
        // The launcher writes to the store's log, so the order of calls across both objects can be
        // read from one list.
        RecordingLauncher launcher(store.log, starts);
        relaunchApplication(store, launcher);
        ASSERT_EQ(launcher.programs.size(), 1);
        EXPECT_EQ(launcher.programs.front(), QCoreApplication::applicationFilePath());
        // The new process is told the id of this one, which is still running when the start is
        // made.
        EXPECT_EQ(launcher.argumentLists.front(),
                  (QStringList{QStringLiteral("--after-pid"),
                               QString::number(QCoreApplication::applicationPid())}));
        // The store is synced first, because the new process reads its settings from there and
        // would otherwise miss the latest choice. Quitting comes last, so that the start has been
        // tried before this program ends.
        EXPECT_EQ(*store.log, (testing::Log{"sync", "start", "quit"}));
    }
}

}  // namespace
}  // namespace palomir::settings
