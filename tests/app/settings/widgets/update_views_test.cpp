// The update card, the release notes, the Updates tab and the settings
// buttons offscreen over an update model with a recording driver: what each
// phase shows, what the buttons and keys reach, and grabs of each state.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTimeZone>

#include "../recording_driver.hpp"
#include "event_loop.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/settings/release_notes.hpp"
#include "palomir/settings/settings_buttons.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/update_prompt.hpp"
#include "palomir/settings/update_texts.hpp"
#include "palomir/settings/updates_settings.hpp"
#include "palomir/style/progress_bars.hpp"
#include "settings_scene.hpp"

namespace palomir::settings {
namespace {

using Kind = UpdateModel::Phase::Kind;
using Release = UpdateModel::Release;
using testing::RecordingDriver;
using testing::saveShot;
using testing::SettingsScene;

QString updateText(const char* key) { return settingsText(key).resolved(); }
// For keys with one placeholder. The placeholder is part of the key, as in
// "settings.updates.version %@", so it must be written out by the caller.
QString updateText(const char* key, const QString& argument) {
    return client::Strings::launch().format(settingsText(key), {argument});
}

// The two releases differ in what the views make of them. This one has notes and no page, so its
// button installs. The other has a page and empty notes, so its button downloads and no notes are
// shown. Both are 2.1, over models that run as 2.0.
const Release installed{QStringLiteral("2.1"), QStringLiteral("Faster previews.\nA new crop tool."),
                        std::nullopt};
const Release announced{QStringLiteral("2.1"), QString(),
                        QUrl(QStringLiteral("https://example.org/2.1"))};

// Unlike findChild, this goes past hidden widgets of the same name and returns the first one that
// is visible within `root`, or null. A null name becomes a null QString, which findChildren takes
// as any name, so the search can go by type alone.
template <typename T = QWidget>
T* child(const QWidget* root, const char* name) {
    const QList<T*> found = root->findChildren<T*>(QString::fromLatin1(name));
    for (T* candidate : found) {
        if (candidate->isVisibleTo(root)) return candidate;
    }
    return nullptr;
}

// A missing or hidden label gives an empty string, so the tables can state "no line" as an empty
// text.
QString updateLabelText(const QWidget* root, const char* name) {
    auto* label = child<QLabel>(root, name);
    return label ? label->text() : QString();
}

// Brings the model into a phase, the release held or not.
void enter(UpdateModel& model, Kind kind, const std::optional<Release>& release) {
    // The release is offered before the phase is set, so the steps below start from the available
    // phase when there is one. That is why the available case has nothing more to do.
    if (release) model.offer(*release, false);
    switch (kind) {
        case Kind::downloading:
            model.setDownloadProgress(0.5);
            break;
        case Kind::idle:
            // With a release, it is also put off, as the later button would do.
            model.settlePhase();
            if (release) model.later();
            break;
        case Kind::checking:
            model.beginChecking();
            break;
        case Kind::upToDate:
            model.finishUpToDate();
            break;
        case Kind::systemTooOld:
            model.finishSystemTooOld();
            break;
        case Kind::available:
            break;
        case Kind::installing:
            model.beginInstalling();
            break;
        case Kind::quitBlocked:
            model.blockQuit();
            break;
        case Kind::ready:
            // Ready can't be entered without a release. The phase then stays as it was, and the
            // caller's check of the phase would catch it.
            if (release) model.markReady(*release);
            break;
        case Kind::failed:
            model.fail();
            break;
    }
}

TEST(UpdateTexts, EveryKeyHasATextInEveryLanguage) {
    using client::AppLanguage;
    // Loads each language's strings directly, so the result doesn't depend on the language the
    // tests run in.
    for (AppLanguage language :
         {AppLanguage::english, AppLanguage::chineseSimplified, AppLanguage::japanese}) {
        const client::Strings strings = client::Strings::compiledIn(language);
        for (const char* key : kUpdateTextKeys) {
            SCOPED_TRACE(key);
            // A text equal to its own key counts as missing. A key that is added to the list
            // without a translation therefore fails here and doesn't surface as a raw key in the
            // card.
            EXPECT_NE(strings.text(settingsText(key)), QString::fromLatin1(key));
        }
    }
}

// --- The card ---------------------------------------------------------------------

struct CardScene {
    // Attaching may itself record calls, so the list is cleared and holds just what the test
    // causes.
    CardScene() {
        model.attach(&driver, std::nullopt);
        driver.calls.clear();
    }
    // Tests set the phase before or after this. Set before, the card is built in that phase; set
    // after, the card has to follow the change.
    UpdatePrompt* show() {
        card = new UpdatePrompt(model, scene.ticker);
        scene.show(card);
        return card;
    }
    // The scene must come first, because the model is constructed over its store.
    SettingsScene scene;
    // The running version, which the card shows next to the offered one.
    UpdateModel model{QStringLiteral("2.0"), scene.store};
    RecordingDriver driver;
    UpdatePrompt* card = nullptr;
};

TEST(UpdatePrompt, EachPhaseShowsItsSectionAndButtons) {
    // A phase, the release held in it, and what the card should then show. The name serves both as
    // the trace and as the grab's file name, so it must be unique in the table.
    struct Case {
        const char* name;
        Kind kind;
        std::optional<Release> release;
        // The visible buttons' names, then the texts of the default and the cancel one.
        std::vector<const char*> buttons;
        QString defaultText;
        QString cancelText;
        QString status;
    };
    // An empty text stands for "no such button" or "no status line", matching what the checks make
    // of a null pointer.
    const QString none;
    // A page changes the main button from installing or relaunching to downloading. Without a
    // release the card falls back to a status text and a close button, and even a download then
    // reads as checking. While installing there is no button at all, so neither key has one to
    // reach.
    const Case cases[] = {
        {"available",
         Kind::available,
         installed,
         {"skip", "later", "primary"},
         updateText("update.install"),
         updateText("update.later"),
         none},
        {"available with a page",
         Kind::available,
         announced,
         {"skip", "later", "primary"},
         updateText("update.download"),
         updateText("update.later"),
         none},
        {"ready",
         Kind::ready,
         installed,
         {"skip", "later", "primary"},
         updateText("update.relaunchNow"),
         updateText("update.later"),
         none},
        {"ready with a page",
         Kind::ready,
         announced,
         {"skip", "later", "primary"},
         updateText("update.download"),
         updateText("update.later"),
         none},
        {"failed with a release",
         Kind::failed,
         installed,
         {"skip", "later", "primary"},
         updateText("update.install"),
         updateText("update.later"),
         none},
        {"downloading",
         Kind::downloading,
         installed,
         {"cancel"},
         none,
         updateText("update.cancel"),
         none},
        {"installing", Kind::installing, installed, {}, none, none, none},
        {"quit blocked",
         Kind::quitBlocked,
         installed,
         {"relaunch"},
         updateText("update.relaunchNow"),
         none,
         none},
        {"checking",
         Kind::checking,
         std::nullopt,
         {"close"},
         updateText("update.close"),
         none,
         updateText("settings.updates.checking")},
        {"idle",
         Kind::idle,
         std::nullopt,
         {"close"},
         updateText("update.close"),
         none,
         updateText("settings.updates.checking")},
        {"up to date",
         Kind::upToDate,
         std::nullopt,
         {"close"},
         updateText("update.close"),
         none,
         updateText("settings.updates.upToDate")},
        {"system too old",
         Kind::systemTooOld,
         std::nullopt,
         {"close"},
         updateText("update.close"),
         none,
         updateText("settings.updates.systemTooOld")},
        {"failed",
         Kind::failed,
         std::nullopt,
         {"close"},
         updateText("update.close"),
         none,
         updateText("settings.updates.failed")},
        {"downloading without a release",
         Kind::downloading,
         std::nullopt,
         {"close"},
         updateText("update.close"),
         none,
         updateText("settings.updates.checking")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardScene s;
        enter(s.model, c.kind, c.release);
        // Makes sure that enter() reached the phase named in the table, since the other checks
        // would otherwise describe a different one.
        ASSERT_EQ(s.model.phase().kind, c.kind);
        UpdatePrompt* card = s.show();
        palomir::testing::runPending();
        std::vector<const char*> shown;
        // The names are gathered in this fixed order and not in the order of the layout, so the
        // lists in the table must keep it as well.
        for (const char* name : {"skip", "later", "primary", "cancel", "relaunch", "close"}) {
            if (child(card, name)) shown.push_back(name);
        }
        // Turned into strings because comparing const char* would compare addresses.
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.end()),
                  std::vector<std::string>(c.buttons.begin(), c.buttons.end()));
        EXPECT_EQ(card->defaultButton() ? card->defaultButton()->text() : QString(), c.defaultText);
        EXPECT_EQ(card->cancelButton() ? card->cancelButton()->text() : QString(), c.cancelText);
        EXPECT_EQ(updateLabelText(card, "status"), c.status);
        EXPECT_EQ(child(card, "title") != nullptr, c.release.has_value());
        // Idle and a download without a release share the checking text, but only a real check
        // shows the spinner.
        EXPECT_EQ(child(card, "checkingSpinner") != nullptr,
                  c.kind == Kind::checking && !c.release);
        if (c.release) {
            // The offered version goes first and the running one second. Both releases in the
            // table are 2.1, so one expectation serves them all.
            EXPECT_EQ(
                updateLabelText(card, "versions"),
                client::Strings::launch().format(settingsText("update.card.versions %@ %@"),
                                                 {QStringLiteral("2.1"), QStringLiteral("2.0")}));
            // Empty notes show no label and no area.
            EXPECT_EQ(child(card, "notesLabel") != nullptr, !c.release->notes.isEmpty());
            EXPECT_EQ(child(card, "releaseNotes") != nullptr, !c.release->notes.isEmpty());
        }
        // Spaces become dashes, so "quit blocked" is saved as update-card-quit-blocked.png.
        QString shot =
            QStringLiteral("update-card-") + QString::fromLatin1(c.name).replace(u' ', u'-');
        saveShot(s.scene.window, shot);
    }
}

TEST(UpdatePrompt, DownloadShowsItsFractionOrTheIndicator) {
    CardScene s;
    s.model.offer(installed, true);
    // No value means that the size of the progress is unknown, which is not the same as a fraction
    // of 0: the card then has a spinner and no bar.
    s.model.setDownloadProgress(std::nullopt);
    UpdatePrompt* card = s.show();
    EXPECT_EQ(card->progressBar(), nullptr);
    // The null name makes this look for any visible spinner in the card.
    EXPECT_NE(child<design::Spinner>(card, nullptr), nullptr);
    // The card is already on screen here, so it has to swap the spinner for the bar itself, and
    // does so before the loop runs.
    s.model.setDownloadProgress(0.5);
    ASSERT_NE(card->progressBar(), nullptr);
    EXPECT_DOUBLE_EQ(card->progressBar()->fraction(), 0.5);
    // A later fraction moves the same bar.
    style::ProgressBar* bar = card->progressBar();
    // The bar is compared by pointer: a card that rebuilt its content with each step of progress
    // would fail here.
    s.model.setDownloadProgress(0.75);
    EXPECT_EQ(card->progressBar(), bar);
    EXPECT_DOUBLE_EQ(bar->fraction(), 0.75);
    palomir::testing::runPending();
    EXPECT_EQ(updateLabelText(card, "progressLabel"), updateText("update.downloading"));
}

TEST(UpdatePrompt, ReturnAndEscapeReachTheButtonsOfThePhase) {
    // `into` brings the model into a phase, `calls` is what the driver should record from the key,
    // and `cardAfter` tells whether the card is still presented afterwards.
    struct Case {
        const char* name;
        std::function<void(UpdateModel&)> into;
        Qt::Key key;
        std::vector<std::string> calls;
        bool cardAfter;
    };
    // Both Return and the keypad's Enter are used. The same "proceed" keeps the card for an
    // install and closes it for a release with a page. A status card has a default button but no
    // cancel button, so Return closes it and Escape leaves it.
    const Case cases[] = {
        {"return installs",
         [](UpdateModel& m) { m.offer(installed, true); },
         Qt::Key_Return,
         {"proceed"},
         true},
        {"return opens the page",
         [](UpdateModel& m) { m.offer(announced, true); },
         Qt::Key_Enter,
         {"proceed"},
         false},
        {"escape puts off",
         [](UpdateModel& m) { m.offer(installed, true); },
         Qt::Key_Escape,
         {"later"},
         false},
        {"escape cancels the download",
         [](UpdateModel& m) {
             // The release has to be there first. The progress then moves the phase on to
             // downloading, where Escape cancels the download and doesn't put the release off.
             m.offer(installed, true);
             m.setDownloadProgress(0.2);
         },
         Qt::Key_Escape,
         {"cancel"},
         false},
        {"return relaunches after a refused quit",
         [](UpdateModel& m) {
             // Offered without asking for the card; the loop below presents it for each case.
             m.offer(installed, false);
             m.blockQuit();
         },
         Qt::Key_Return,
         {"proceed"},
         true},
        {"return closes the status",
         [](UpdateModel& m) { m.finishUpToDate(); },
         Qt::Key_Return,
         {},
         false},
        {"escape leaves the status",
         [](UpdateModel& m) { m.finishUpToDate(); },
         Qt::Key_Escape,
         {},
         true},
        {"return does nothing while installing",
         [](UpdateModel& m) {
             // Installing has neither a default nor a cancel button, so Return must reach no one
             // and the card must stay.
             m.offer(installed, false);
             m.beginInstalling();
         },
         Qt::Key_Return,
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardScene s;
        c.into(s.model);
        // Presented explicitly in every case, so a card that is gone afterwards was closed by the
        // key and not missing from the start.
        s.model.setPresentsCard(true);
        s.show();
        s.scene.window.activateWindow();
        // The key goes to the window and not to a button, so the window must be active for the
        // card's key handling to be tested as in use.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&s.scene.window));
        QTest::keyClick(&s.scene.window, c.key);
        EXPECT_EQ(s.driver.calls, c.calls);
        EXPECT_EQ(s.model.presentsCard(), c.cardAfter);
    }
}

TEST(UpdatePrompt, SkipAndLaterCloseTheCard) {
    // Each name is at once the button's object name and the call the driver records, so one string
    // serves for both.
    for (const char* name : {"skip", "later"}) {
        SCOPED_TRACE(name);
        CardScene s;
        s.model.offer(installed, true);
        UpdatePrompt* card = s.show();
        QTest::mouseClick(child<QAbstractButton>(card, name), Qt::LeftButton);
        EXPECT_FALSE(s.model.presentsCard());
        EXPECT_EQ(s.driver.calls, std::vector<std::string>{name});
    }
}

TEST(ReleaseNotes, TakeTheirLinesUpToTheLimitThenScroll) {
    // All three notes get the same width and a limit of 180, so the differences in height come
    // from their text alone.
    const int width = 300;
    // Passed as a function of the theme, so the colour is looked up from whichever theme is given
    // and isn't fixed here.
    const design::InkRole ink = [](const style::Theme& t) { return t.ink(); };
    SettingsScene scene;
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    auto* two = new ReleaseNotes(QStringLiteral("One line.\nAnother line."), 180, width, ink);
    QStringList many;
    // Fifty short lines need far more than the limit at any ordinary font size.
    for (int line = 1; line <= 50; ++line)
        many << QStringLiteral("Line %1 of the notes.").arg(line);
    auto* fifty = new ReleaseNotes(many.join(u'\n'), 180, width, ink);
    const QString markup =
        QStringLiteral("<b>bold</b> &amp; <a href=\"https://example.org\">link</a>");
    auto* marked = new ReleaseNotes(markup, 180, width, ink);
    column->addWidget(two);
    column->addWidget(fifty);
    column->addWidget(marked);
    scene.show(holder);
    palomir::testing::runPending();

    // Measured after the window is shown, so it uses the font the label really has.
    const int line = QFontMetrics(two->label()->font()).lineSpacing();
    // At least two lines and less than three: short notes take the height of their text with some
    // room for margins, and not the whole limit. There is then nothing to scroll.
    EXPECT_GE(two->height(), 2 * line);
    EXPECT_LT(two->height(), 3 * line);
    EXPECT_EQ(two->verticalScrollBar()->maximum(), 0);
    // Long notes stop exactly at the limit, and the rest is reached by scrolling.
    EXPECT_EQ(fifty->height(), 180);
    EXPECT_GT(fifty->verticalScrollBar()->maximum(), 0);
    // Markup is shown as its characters.
    EXPECT_EQ(marked->label()->textFormat(), Qt::PlainText);
    // QLabel's text() returns its source in any format, so this line shows only that nothing was
    // escaped or stripped. It is the check of the format that proves the tags appear as
    // characters.
    EXPECT_EQ(marked->label()->text(), markup);
    saveShot(scene.window, QStringLiteral("release-notes"));
}

// --- The Updates tab ---------------------------------------------------------------

struct TabScene {
    // Attaches no driver, unlike CardScene, so that the tab can also be tested without one. A test
    // that needs a driver attaches it before calling this.
    UpdatesSettings* show() {
        tab = new UpdatesSettings(model);
        scene.show(tab);
        palomir::testing::runPending();
        return tab;
    }
    // First again, since the model below is built over the scene's store.
    SettingsScene scene;
    UpdateModel model{QStringLiteral("2.0"), scene.store};
    RecordingDriver driver;
    UpdatesSettings* tab = nullptr;
};

TEST(UpdatesSettings, WithoutADriverOnlyTheDotWorks) {
    TabScene s;
    UpdatesSettings* tab = s.show();
    // Without a driver the note tells of a development build. This is a different text from that
    // of a model marked unavailable, which the table in the next test covers.
    EXPECT_EQ(tab->sourceNote()->text(), updateText("settings.updates.development"));
    EXPECT_FALSE(tab->checkButton()->isEnabled());
    EXPECT_FALSE(tab->automaticRow()->isEnabled());
    EXPECT_FALSE(tab->automaticSwitch()->isEnabled());
    EXPECT_EQ(updateLabelText(tab, "status"), QString());
    EXPECT_EQ(updateLabelText(tab, "version"),
              updateText("settings.updates.version %@", QStringLiteral("2.0")));
    // Nothing has been stored yet, so this is also the check that the dot is on by default.
    EXPECT_TRUE(tab->dotSwitch()->isChecked());
    QTest::mouseClick(tab->dotSwitch(), Qt::LeftButton);
    EXPECT_FALSE(s.model.showsDot());
    // Pins the stored key and its type as well as the model's state: the switch has to write the
    // choice through to the store as a boolean.
    EXPECT_EQ(s.scene.store.value(QStringLiteral("updates.showsDot")),
              client::PreferenceValue(false));
    saveShot(s.scene.window, QStringLiteral("updates-tab-development"));
}

TEST(UpdatesSettings, EachStateShowsItsLines) {
    // What the tab should show for a state. `attached` also serves as the expectation for the
    // automatic row, which is enabled exactly when there is a driver.
    struct Case {
        const char* name;
        bool attached;
        std::function<void(UpdateModel&)> into;
        QString status;
        bool dot;
        QString releaseButton;
        bool checkEnabled;
        QString source;
    };
    const QString none;
    // The dot follows the held release and not the phase, so it stays during a check and a
    // download. The release's button is there only when there is a step to take: to download,
    // install or relaunch. Among the states with a driver, a running check is the only one that
    // disables the check button.
    const Case cases[] = {
        {"unavailable", false, [](UpdateModel& m) { m.markUnavailable(); }, none, false, none,
         false, updateText("settings.updates.unavailable")},
        {"checking with a held release", true,
         [](UpdateModel& m) {
             // With a release held, the running check takes over the status line and hides the
             // release's button, but the dot stays.
             m.offer(installed, false);
             m.beginChecking();
         },
         updateText("settings.updates.checking"), true, none, false,
         updateText("settings.updates.daily")},
        {"downloading", true,
         [](UpdateModel& m) {
             // A download still reads as an available release here. The fraction doesn't appear in
             // the status line.
             m.offer(installed, false);
             m.setDownloadProgress(0.4);
         },
         updateText("settings.updates.available %@", QStringLiteral("2.1")), true, none, true,
         updateText("settings.updates.daily")},
        {"available with a page", true, [](UpdateModel& m) { m.offer(announced, false); },
         updateText("settings.updates.available %@", QStringLiteral("2.1")), true,
         updateText("update.download"), true, updateText("settings.updates.daily")},
        {"available", true, [](UpdateModel& m) { m.offer(installed, false); },
         updateText("settings.updates.available %@", QStringLiteral("2.1")), true,
         updateText("update.install"), true, updateText("settings.updates.daily")},
        {"ready", true, [](UpdateModel& m) { m.markReady(installed); },
         updateText("update.ready %@", QStringLiteral("2.1")), true,
         updateText("update.relaunchNow"), true, updateText("settings.updates.daily")},
        {"up to date", true, [](UpdateModel& m) { m.finishUpToDate(); },
         updateText("settings.updates.upToDate"), false, none, true,
         updateText("settings.updates.daily")},
        {"failed", true, [](UpdateModel& m) { m.fail(); }, updateText("settings.updates.failed"),
         false, none, true, updateText("settings.updates.daily")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TabScene s;
        // Attached before the state is set, as the tab is built only after both.
        if (c.attached) s.model.attach(&s.driver, std::nullopt);
        c.into(s.model);
        UpdatesSettings* tab = s.show();
        EXPECT_EQ(updateLabelText(tab, "status"), c.status);
        EXPECT_EQ(child(tab, "releaseDot") != nullptr, c.dot);
        EXPECT_EQ(tab->releaseButton() ? tab->releaseButton()->text() : QString(), c.releaseButton);
        EXPECT_EQ(tab->checkButton()->isEnabled(), c.checkEnabled);
        EXPECT_EQ(tab->automaticRow()->isEnabled(), c.attached);
        EXPECT_EQ(tab->sourceNote()->text(), c.source);
        // Worked out from the model and not listed in the table: the release is tested first, so a
        // state without one expects no notes, as does the release whose notes are empty.
        const bool notes = s.model.release() && !s.model.release()->notes.isEmpty();
        EXPECT_EQ(child(tab, "releaseNotes") != nullptr, notes);
        saveShot(s.scene.window,
                 QStringLiteral("updates-tab-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
}

TEST(UpdatesSettings, TheButtonsAndTheAutomaticSwitchReachTheDriver) {
    TabScene s;
    s.model.attach(&s.driver, std::nullopt);
    s.model.offer(announced, true);
    UpdatesSettings* tab = s.show();
    // Cleared after the tab is shown, so the list compared below holds just the three clicks.
    s.driver.calls.clear();
    // The check asks the driver itself and leaves the card alone.
    s.model.setPresentsCard(false);
    QTest::mouseClick(tab->checkButton(), Qt::LeftButton);
    EXPECT_FALSE(s.model.presentsCard());
    // The release's step hides the card of an announced release.
    s.model.setPresentsCard(true);
    QTest::mouseClick(tab->releaseButton(), Qt::LeftButton);
    EXPECT_FALSE(s.model.presentsCard());
    // The switch was on, so one click turns it off and is recorded as "automatic off".
    QTest::mouseClick(tab->automaticSwitch(), Qt::LeftButton);
    // One comparison covers both the calls and their order, and shows that no click reached the
    // driver twice.
    EXPECT_EQ(s.driver.calls, (std::vector<std::string>{"check", "proceed", "automatic off"}));
    // A check that starts elsewhere disables the button.
    s.model.beginChecking();
    // The tab follows a change made outside it once the loop has run.
    palomir::testing::runPending();
    EXPECT_FALSE(tab->checkButton()->isEnabled());
    EXPECT_EQ(updateLabelText(tab, "status"), updateText("settings.updates.checking"));
}

TEST(UpdatesSettings, TheLastCheckIsWrittenInTheTabsLocale) {
    struct Case {
        const char* locale;
        const char* date;
    };
    // The first date has a narrow no-break space before PM, which an ordinary space wouldn't
    // match. The second checks another order of day and month and a 24-hour clock.
    const Case cases[] = {{"en_US", "Mar 3, 2:05\u202fPM"}, {"de_DE", "3. M\u00e4rz, 14:05"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        TabScene s;
        // Given in the system's own time zone, so 14:05 is shown as 14:05 on any machine. A time
        // in UTC would shift with the machine's zone.
        s.model.setLastCheck(
            QDateTime(QDate(2026, 3, 3), QTime(14, 5), QTimeZone::systemTimeZone()));
        UpdatesSettings* tab = s.show();
        // Set after the tab is shown, so the line has to be written again when the locale changes.
        // Only the date follows the locale; the words around it keep the language of the launch
        // strings.
        tab->setLocale(QLocale(QString::fromLatin1(c.locale)));
        palomir::testing::runPending();
        EXPECT_EQ(updateLabelText(tab, "lastCheck"),
                  updateText("settings.updates.lastCheck %@", QString::fromUtf8(c.date)));
        saveShot(s.scene.window,
                 QStringLiteral("updates-tab-last-check-") + QString::fromLatin1(c.locale));
    }
}

// --- The settings buttons ------------------------------------------------------------

TEST(SettingsButtons, TheBulbNamesTheToneAndStepsTheBackdrop) {
    SettingsScene scene;
    UpdateModel updates(QStringLiteral("2.0"), scene.store);
    auto* buttons = new SettingsButtons(scene.settings, updates, [] {});
    scene.show(buttons);
    // Builds the expected help from the tone's own title, so the check is about which tone is
    // named and not about the wording.
    const auto help = [](style::BackdropTone tone) {
        return client::Strings::launch().format(settingsText("settings.backdrop.help %@"),
                                                {style::title(tone).resolved()});
    };
    struct Step {
        style::Backdrop backdrop;
        style::BackdropTone tone;
    };
    // Both values are set explicitly, since the tones expected below hold only over the night
    // ground.
    scene.settings.setGround(style::Ground::night);
    scene.settings.setBackdrop(style::Backdrop::matching);
    palomir::testing::runPending();
    // Each step is checked before its click, so the first one tests the start and the others the
    // clicks before them. The round goes matching, grey, opposite and back to matching, which by
    // night is dark, grey, light and dark.
    for (const Step& step : {Step{style::Backdrop::matching, style::BackdropTone::dark},
                             Step{style::Backdrop::grey, style::BackdropTone::grey},
                             Step{style::Backdrop::opposite, style::BackdropTone::light},
                             Step{style::Backdrop::matching, style::BackdropTone::dark}}) {
        EXPECT_EQ(scene.settings.backdrop(), step.backdrop);
        // The help names the tone that is showing, not the one that the next click would bring.
        EXPECT_EQ(buttons->backdropButton()->help(), help(step.tone));
        QTest::mouseClick(buttons->backdropButton(), Qt::LeftButton);
        palomir::testing::runPending();
    }
    // By day the matching tone is light and the opposite dark.
    EXPECT_EQ(backdropToneOver(style::Backdrop::matching, style::Ground::day),
              style::BackdropTone::light);
    // The same two backdrops swap their tones with the ground, so the tone has to be worked out
    // from both values.
    EXPECT_EQ(backdropToneOver(style::Backdrop::opposite, style::Ground::day),
              style::BackdropTone::dark);
}

TEST(SettingsButtons, TheGearsDotAndHelpFollowTheReleaseDot) {
    SettingsScene scene;
    UpdateModel updates(QStringLiteral("2.0"), scene.store);
    int opened = 0;
    auto* buttons = new SettingsButtons(scene.settings, updates, [&opened] { ++opened; });
    scene.show(buttons);
    SettingsGear* gear = buttons->gear();
    // Dot and accessible name are compared as a pair, so a change that updates one and forgets the
    // other fails.
    const auto state = [&] { return std::pair(gear->showsDot(), gear->accessibleName()); };
    EXPECT_EQ(state(), std::pair(false, updateText("settings.open")));
    // Offered without the card, yet the dot appears and the name mentions the update. No loop runs
    // before the check, so the gear follows the model at once.
    updates.offer(installed, false);
    EXPECT_EQ(state(), std::pair(true, updateText("settings.open.update")));
    saveShot(scene.window, QStringLiteral("settings-buttons-dot"));
    // Switching the dot off hides it although the release is still held.
    updates.setShowsDot(false);
    EXPECT_EQ(state(), std::pair(false, updateText("settings.open")));
    // Switched on again before the skip, so the missing dot afterwards can come only from the
    // skipped release and not from the setting.
    updates.setShowsDot(true);
    updates.skip();
    EXPECT_EQ(state(), std::pair(false, updateText("settings.open")));
    // The whole square answers, to its corner.
    QTest::mouseClick(gear, Qt::LeftButton, {}, QPoint(1, 26));
    // The click landed at (1, 26), just inside the lower left corner of a square whose points run
    // from 0 to 27, so a gear that answered only on its round shape would miss it.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(gear->size(), QSize(28, 28));
    saveShot(scene.window, QStringLiteral("settings-buttons"));
}

}  // namespace
}  // namespace palomir::settings
