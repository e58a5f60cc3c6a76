// The display tab offscreen: its segments write the settings at once, the
// relaunch row follows the pending language, the backdrop choices are named
// for the ground, and the relaunch button relaunches once per click.
#include "palomir/settings/display_settings.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include "palomir/settings/settings_texts.hpp"
#include "settings_scene.hpp"

namespace palomir::settings {
namespace {

using client::AppLanguage;
using client::PreferenceValue;
using testing::textList;

std::vector<QString> titles(const design::SegmentedControl& control) {
    std::vector<QString> result;
    for (const design::SegmentOption& option : control.options()) result.push_back(option.title);
    return result;
}

QString toneTitle(style::BackdropTone tone) { return style::title(tone).resolved(); }

// The constructor shows the tab, so a test starts with one on screen over its own store. The scene
// is declared first because the tab is built from its settings, launcher and ticker.
class DisplaySettingsTest : public ::testing::Test {
  protected:
    DisplaySettingsTest() {
        tab = new DisplaySettings(scene.settings, scene.launcher, scene.ticker);
        scene.show(tab);
    }
    // Clicks the segment with the mouse instead of calling a setter, so the control's own path to
    // the settings is what gets tested.
    void click(design::SegmentedControl* control, int index) {
        QTest::mouseClick(control->segment(index), Qt::LeftButton);
    }

    testing::SettingsScene scene;
    DisplaySettings* tab = nullptr;
};

TEST_F(DisplaySettingsTest, ASegmentWritesItsSettingAtOnce) {
    struct Case {
        const char* name;
        design::SegmentedControl* (DisplaySettings::*control)() const;
        int index;
        const char* key;
        PreferenceValue stored;
    };
    // The order matters. Night is the ground at the start, so day comes before it and both clicks
    // are real changes. The last case for each control also decides the values checked after the
    // loop: Chinese, grey and night.
    const Case cases[] = {
        {"japanese", &DisplaySettings::languageControl, 3, "AppleLanguages", textList({"ja"})},
        {"simplified Chinese", &DisplaySettings::languageControl, 2, "AppleLanguages",
         textList({"zh-Hans"})},
        {"opposite", &DisplaySettings::backdropControl, 2, "backdrop", PreferenceValue("opposite")},
        {"grey", &DisplaySettings::backdropControl, 1, "backdrop", PreferenceValue("grey")},
        {"day", &DisplaySettings::groundControl, 1, "ground", PreferenceValue("day")},
        {"night", &DisplaySettings::groundControl, 0, "ground", PreferenceValue("night")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        design::SegmentedControl* control = (tab->*c.control)();
        click(control, c.index);
        EXPECT_EQ(scene.store.value(QString::fromLatin1(c.key)), c.stored);
        // Asks the tab for the control again instead of using the pointer from before the click,
        // so the check is on what the tab offers after the change.
        EXPECT_EQ((tab->*c.control)()->selectedIndex(), c.index);
    }
    EXPECT_EQ(scene.settings.language(), AppLanguage::chineseSimplified);
    EXPECT_EQ(scene.settings.backdrop(), style::Backdrop::grey);
    EXPECT_EQ(scene.settings.ground(), style::Ground::night);
}

TEST_F(DisplaySettingsTest, TheRelaunchRowShowsWhileTheLanguageDiffersFromTheLaunchLanguage) {
    EXPECT_FALSE(tab->relaunchRow()->isVisible());
    // Index 0 is the system choice, which is also the launch language here. Japanese at 3 and
    // English at 1 both differ from it and show the row; going back to 0 hides it.
    click(tab->languageControl(), 3);
    EXPECT_TRUE(tab->relaunchRow()->isVisible());
    click(tab->languageControl(), 1);
    EXPECT_TRUE(tab->relaunchRow()->isVisible());
    click(tab->languageControl(), 0);
    EXPECT_FALSE(tab->relaunchRow()->isVisible());
    // Choosing the system language removes the stored key; no value is written to stand for it.
    EXPECT_FALSE(scene.store.value(QStringLiteral("AppleLanguages")).has_value());
    // A change from elsewhere is followed too.
    scene.settings.setLanguage(AppLanguage::english);
    EXPECT_TRUE(tab->relaunchRow()->isVisible());
    EXPECT_EQ(tab->languageControl()->selectedIndex(), 1);
}

TEST_F(DisplaySettingsTest, LanguagesAreOfferedUnderTheirOwnNames) {
    // The languages are literals, since they read the same in any interface language; only the
    // system choice is looked up as a text.
    EXPECT_EQ(titles(*tab->languageControl()),
              (std::vector<QString>{settingsText("settings.language.system").resolved(), "English",
                                    "简体中文", "日本語"}));
    EXPECT_EQ(tab->languageControl()->selectedIndex(), 0);
    EXPECT_FALSE(tab->languageControl()->isCaption());
}

TEST_F(DisplaySettingsTest, BackdropChoicesAreNamedForTheToneOverTheGround) {
    using Tone = style::BackdropTone;
    // Over the night ground the choices matching, grey and opposite read dark, grey and light.
    // Over day the outer two swap names while their positions and stored values stay.
    EXPECT_EQ(titles(*tab->backdropControl()),
              (std::vector<QString>{toneTitle(Tone::dark), toneTitle(Tone::grey),
                                    toneTitle(Tone::light)}));
    EXPECT_EQ(tab->backdropControl()->selectedIndex(), 0);
    click(tab->groundControl(), 1);
    EXPECT_EQ(titles(*tab->backdropControl()),
              (std::vector<QString>{toneTitle(Tone::light), toneTitle(Tone::grey),
                                    toneTitle(Tone::dark)}));
    // Still index 0 and still matching, though its title went from dark to light: a change of
    // ground renames the choice without making a new one.
    EXPECT_EQ(tab->backdropControl()->selectedIndex(), 0);
    EXPECT_EQ(scene.settings.backdrop(), style::Backdrop::matching);
    EXPECT_TRUE(tab->backdropControl()->isVisible());
    // The renamed choices still write.
    click(tab->backdropControl(), 2);
    // Index 2 is opposite on either ground, even though it is now titled dark.
    EXPECT_EQ(scene.settings.backdrop(), style::Backdrop::opposite);
    // The ground's own labels.
    EXPECT_EQ(titles(*tab->groundControl()),
              (std::vector<QString>{style::title(style::Ground::night).resolved(),
                                    style::title(style::Ground::day).resolved()}));
}

TEST_F(DisplaySettingsTest, TheRelaunchButtonRelaunchesOncePerClick) {
    // Makes the language differ from the launch language, so that the relaunch row is showing when
    // its button is clicked.
    scene.settings.setLanguage(AppLanguage::japanese);
    // Drops whatever the setup logged, so the list below holds the effects of one click alone.
    scene.log->clear();
    QTest::mouseClick(tab->relaunchButton(), Qt::LeftButton);
    // The order is the rule: settings are synced before the new process starts, or it could read
    // the old language, and this process quits last.
    EXPECT_EQ(*scene.log, (testing::Log{"sync", "start", "quit"}));
    QTest::mouseClick(tab->relaunchButton(), Qt::LeftButton);
    // The scene's launcher records starts, so the test carries on after the quit and a second
    // click can be counted.
    EXPECT_EQ(scene.launcher.programs.size(), 2);
    // value(0) gives an empty string for an empty list, so missing arguments fail the check
    // without an out-of-range access.
    EXPECT_EQ(scene.launcher.argumentLists.back().value(0), QStringLiteral("--after-pid"));
}

TEST_F(DisplaySettingsTest, Shots) {
    scene.settings.setLanguage(AppLanguage::japanese);
    for (style::Ground ground : style::kAllGrounds) {
        scene.settings.setGround(ground);
        scene.clock.advance(std::chrono::seconds(1));
        // expandedTo takes the larger value per dimension, so the width is at least 600 and the 0
        // leaves the height to the hint: 540 by 300 becomes 600 by 300.
        scene.window.resize(scene.window.sizeHint().expandedTo(QSize(600, 0)));
        const QString name = ground == style::Ground::day ? "day" : "night";
        testing::saveShot(scene.window, QStringLiteral("settings_display_relaunch_") + name);
    }
}

}  // namespace
}  // namespace palomir::settings
