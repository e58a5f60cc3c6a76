// The update model over a recording driver: how each operation moves the
// phase, the release and the card, what reaches the driver, the release dot
// kept in the preferences, and the texts the card and the tab choose.
#include "palomir/settings/update_model.hpp"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QSignalSpy>
#include <QTimeZone>
#include <functional>
#include <vector>

#include "palomir/client/memory_preference_store.hpp"
#include "palomir/settings/update_texts.hpp"
#include "recording_driver.hpp"

namespace palomir::settings {
namespace {

using Kind = UpdateModel::Phase::Kind;
using Phase = UpdateModel::Phase;
using Release = UpdateModel::Release;

using testing::RecordingDriver;

// The two releases differ in what decides the primary action: installed has notes and no page,
// announced has a page and no notes. Both proceed() and primaryActionKey() are expected to treat
// them differently for that reason.
const Release installed{QStringLiteral("2.0"), QStringLiteral("Faster."), std::nullopt};
const Release announced{QStringLiteral("2.0"), QString(),
                        QUrl(QStringLiteral("https://example.org/2.0"))};

// The model is given the store in its constructor, so preferences must be declared first. No
// driver is attached until a test calls attach().
struct Fixture {
    client::MemoryPreferenceStore preferences;
    UpdateModel model{QStringLiteral("1.0"), preferences};
    RecordingDriver driver;
};

// Every phase the glue can bring about, and where the end of the cycle
// leaves it with and without a held release.
TEST(UpdateModel, SettlingEndsTheCycleByPhase) {
    // into brings the model to a phase; held and none are the kinds expected after settlePhase()
    // with and without an offer made before.
    struct Case {
        const char* name;
        std::function<void(UpdateModel&)> into;
        Kind held;
        Kind none;
    };
    // Phases in the middle of work fall back: installing ends as available with a release and as
    // idle without. Outcomes such as ready, failed and up to date stay. Two rows do not depend on
    // the earlier offer: available makes its own, and skip drops the one held, so both columns
    // agree there.
    const Case cases[] = {
        {"downloading without a fraction",
         [](UpdateModel& m) { m.setDownloadProgress(std::nullopt); }, Kind::available, Kind::idle},
        {"downloading", [](UpdateModel& m) { m.setDownloadProgress(0.25); }, Kind::available,
         Kind::idle},
        {"idle", [](UpdateModel&) {}, Kind::available, Kind::idle},
        {"checking", [](UpdateModel& m) { m.beginChecking(); }, Kind::available, Kind::idle},
        {"available", [](UpdateModel& m) { m.offer(installed, false); }, Kind::available,
         Kind::available},
        {"installing", [](UpdateModel& m) { m.beginInstalling(); }, Kind::available, Kind::idle},
        {"quit blocked", [](UpdateModel& m) { m.blockQuit(); }, Kind::available, Kind::idle},
        {"ready", [](UpdateModel& m) { m.markReady(installed); }, Kind::ready, Kind::ready},
        {"failed", [](UpdateModel& m) { m.fail(); }, Kind::failed, Kind::failed},
        {"unavailable", [](UpdateModel& m) { m.markUnavailable(); }, Kind::failed, Kind::failed},
        {"up to date", [](UpdateModel& m) { m.finishUpToDate(); }, Kind::upToDate, Kind::upToDate},
        {"system too old", [](UpdateModel& m) { m.finishSystemTooOld(); }, Kind::systemTooOld,
         Kind::systemTooOld},
        {"skipped", [](UpdateModel& m) { m.skip(); }, Kind::idle, Kind::idle},
    };
    for (const Case& c : cases) {
        for (const bool held : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (held ? " with a release" : " without"));
            client::MemoryPreferenceStore preferences;
            UpdateModel model(QStringLiteral("1.0"), preferences);
            // The offer comes before the step, so with a release the idle row starts from
            // available and not from idle.
            if (held) model.offer(installed, false);
            c.into(model);
            model.settlePhase();
            EXPECT_EQ(model.phase().kind, held ? c.held : c.none);
        }
    }
}

TEST(UpdateModel, TheUsersActionsHideTheCardAndReachTheDriver) {
    // cardAfter is the same with and without a driver, while calls is what an attached driver must
    // have recorded.
    struct Case {
        const char* name;
        std::optional<Release> release;
        std::function<void(UpdateModel&)> act;
        bool cardAfter;
        std::vector<std::string> calls;
    };
    // proceed() hides the card only for the release with a page; with installed or no release the
    // card stays, though the driver is told in all three rows. later() without a release hides the
    // card but tells the driver nothing.
    const Case cases[] = {
        {"proceed with a page", announced, [](UpdateModel& m) { m.proceed(); }, false, {"proceed"}},
        {"proceed without a page",
         installed,
         [](UpdateModel& m) { m.proceed(); },
         true,
         {"proceed"}},
        {"proceed without a release",
         std::nullopt,
         [](UpdateModel& m) { m.proceed(); },
         true,
         {"proceed"}},
        {"cancel", installed, [](UpdateModel& m) { m.cancelDownload(); }, false, {"cancel"}},
        {"later", installed, [](UpdateModel& m) { m.later(); }, false, {"later"}},
        {"later without a release", std::nullopt, [](UpdateModel& m) { m.later(); }, false, {}},
        {"skip", installed, [](UpdateModel& m) { m.skip(); }, false, {"skip"}},
        {"check presenting",
         std::nullopt,
         [](UpdateModel& m) { m.checkForUpdates(true); },
         true,
         {"check"}},
    };
    for (const Case& c : cases) {
        for (const bool attached : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (attached ? " with a driver" : " without"));
            Fixture f;
            if (attached) f.model.attach(&f.driver, std::nullopt);
            if (c.release) f.model.offer(*c.release, false);
            // The offer was made with false, so the card is shown by hand to give each action
            // something to hide.
            f.model.setPresentsCard(true);
            // Drops what attaching and offering may have recorded, so that only the action's own
            // calls are compared.
            f.driver.calls.clear();
            c.act(f.model);
            EXPECT_EQ(f.model.presentsCard(), c.cardAfter);
            EXPECT_EQ(f.driver.calls, attached ? c.calls : std::vector<std::string>{});
        }
    }
}

TEST(UpdateModel, SkipClearsTheReleaseAndTheCycleStaysIdle) {
    Fixture f;
    f.model.attach(&f.driver, std::nullopt);
    // The second argument, true, presents the card along with the offer.
    f.model.offer(installed, true);
    EXPECT_TRUE(f.model.presentsCard());
    f.model.skip();
    EXPECT_EQ(f.model.release(), std::nullopt);
    EXPECT_EQ(f.model.phase(), Phase(Kind::idle));
    // With no release held, settling has nothing to return to, so a skipped release does not come
    // back at the end of the cycle.
    f.model.settlePhase();
    EXPECT_EQ(f.model.phase(), Phase(Kind::idle));
    // A failure keeps the release it happened to, so the card still offers it.
    f.model.offer(installed, false);
    f.model.fail();
    EXPECT_EQ(f.model.release(), installed);
    // A refused quit brings the card back.
    f.model.setPresentsCard(false);
    f.model.blockQuit();
    EXPECT_TRUE(f.model.presentsCard());
}

TEST(UpdateModel, AttachAndLastCheck) {
    const QDateTime first(QDate(2026, 3, 3), QTime(14, 5), QTimeZone::utc());
    const QDateTime second = first.addDays(1);
    Fixture f;
    QSignalSpy lastChecks(&f.model, &UpdateModel::lastCheckChanged);
    f.model.setLastCheck(first);
    f.model.setLastCheck(std::nullopt);  // none keeps the date
    EXPECT_EQ(f.model.lastCheck(), first);
    f.model.setLastCheck(second);
    // Three writes, two signals: the one with none changed nothing and stays silent.
    EXPECT_EQ(lastChecks.count(), 2);
    // Attaching takes the driver's automatic choice and its date, none clearing it.
    f.model.attach(&f.driver, std::nullopt);
    // Unlike setLastCheck(), attach() takes none as it is, so the second date is gone.
    EXPECT_EQ(f.model.lastCheck(), std::nullopt);
    EXPECT_TRUE(f.model.installsAutomatically());
    EXPECT_EQ(f.model.driver(), &f.driver);
    // Each write goes on to the driver, also of the value it has.
    f.driver.calls.clear();
    // The model is already true after attach(), yet this write reaches the driver too, so two
    // calls are expected and not one.
    f.model.setInstallsAutomatically(true);
    f.model.setInstallsAutomatically(false);
    EXPECT_EQ(f.driver.calls, (std::vector<std::string>{"automatic on", "automatic off"}));
    EXPECT_FALSE(f.driver.installs);
}

TEST(UpdateModel, ARepeatedFractionIsToldOnce) {
    Fixture f;
    QSignalSpy phases(&f.model, &UpdateModel::phaseChanged);
    f.model.setDownloadProgress(std::nullopt);
    f.model.setDownloadProgress(std::nullopt);
    f.model.setDownloadProgress(0.5);
    f.model.setDownloadProgress(0.5);
    f.model.setDownloadProgress(1.0);
    // Five writes give three signals: none, 0.5 and 1.0. The second none and the second 0.5 equal
    // the phase already held.
    EXPECT_EQ(phases.count(), 3);
    // The fraction takes part in the comparison; without that a moving download would look
    // unchanged.
    EXPECT_NE(Phase(Kind::downloading, 0.5), Phase(Kind::downloading));
    EXPECT_EQ(Phase(Kind::failed), Phase(Kind::failed));
}

TEST(UpdateModel, UnavailableStaysFailedWithoutADriver) {
    Fixture f;
    QSignalSpy drivers(&f.model, &UpdateModel::driverChanged);
    f.model.markUnavailable();
    // Settling must not bring the phase to idle here, although no release is held.
    f.model.settlePhase();
    EXPECT_TRUE(f.model.isUnavailable());
    EXPECT_EQ(f.model.phase(), Phase(Kind::failed));
    EXPECT_EQ(f.model.driver(), nullptr);
    // driverChanged has come once although driver() is still null, so a listener must not take the
    // signal to mean that a driver is there.
    EXPECT_EQ(drivers.count(), 1);
    f.model.checkForUpdates(true);  // nothing to ask; the card shows the outcome
    EXPECT_TRUE(f.model.presentsCard());
}

TEST(UpdateModel, TheReleaseDotIsKeptInThePreferences) {
    client::MemoryPreferenceStore preferences;
    const QString key = QString::fromLatin1(UpdateModel::kShowsDotKey);
    {
        // The block ends this model's life, so that the next ones can know the choice only from
        // the store.
        UpdateModel model(QStringLiteral("1.0"), preferences);
        EXPECT_TRUE(model.showsDot());          // a new installation
        EXPECT_FALSE(model.showsReleaseDot());  // no release held
        model.offer(installed, false);
        // The release dot needs both a held release and the preference. The offer supplies the
        // first, and setShowsDot(false) below takes away the second.
        EXPECT_TRUE(model.showsReleaseDot());
        QSignalSpy dots(&model, &UpdateModel::showsDotChanged);
        model.setShowsDot(false);
        model.setShowsDot(false);
        EXPECT_EQ(dots.count(), 1);
        EXPECT_FALSE(model.showsReleaseDot());
    }
    EXPECT_EQ(preferences.value(key), client::PreferenceValue(false));
    EXPECT_FALSE(UpdateModel(QStringLiteral("1.0"), preferences).showsDot());
    // A value that is no boolean reads as true until it is written over.
    preferences.set(client::PreferenceValue(QStringLiteral("no")), key);
    UpdateModel model(QStringLiteral("1.0"), preferences);
    EXPECT_TRUE(model.showsDot());
    // The model reads true already, but the store still holds the string, so this write must not
    // be skipped as a repeat.
    model.setShowsDot(true);
    EXPECT_EQ(preferences.value(key), client::PreferenceValue(true));
}

TEST(UpdateTexts, PrimaryActionAndStatusByPhase) {
    // A page wins over the phase: announced is ready here and still gets the download text, while
    // installed in the same phase gets the relaunch text.
    EXPECT_EQ(primaryActionKey(announced, Phase(Kind::ready)), QStringLiteral("update.download"));
    EXPECT_EQ(primaryActionKey(installed, Phase(Kind::ready)),
              QStringLiteral("update.relaunchNow"));
    EXPECT_EQ(primaryActionKey(installed, Phase(Kind::available)),
              QStringLiteral("update.install"));
    EXPECT_EQ(primaryActionKey(installed, Phase(Kind::failed)), QStringLiteral("update.install"));

    struct Case {
        Phase phase;
        bool held;
        bool unavailable;
        std::optional<QString> key;
    };
    const std::optional<QString> none;
    // The texts with %@ name a release, so available and ready have no text without one.
    // Downloading, installing and a blocked quit share the text of available. A failure has no
    // text here when updates are unavailable.
    const Case cases[] = {
        {Phase(Kind::idle), true, false, none},
        {Phase(Kind::checking), true, false, QStringLiteral("settings.updates.checking")},
        {Phase(Kind::upToDate), false, false, QStringLiteral("settings.updates.upToDate")},
        {Phase(Kind::systemTooOld), false, false, QStringLiteral("settings.updates.systemTooOld")},
        {Phase(Kind::available), true, false, QStringLiteral("settings.updates.available %@")},
        {Phase(Kind::available), false, false, none},
        {Phase(Kind::downloading, 0.5), true, false,
         QStringLiteral("settings.updates.available %@")},
        {Phase(Kind::installing), true, false, QStringLiteral("settings.updates.available %@")},
        {Phase(Kind::quitBlocked), true, false, QStringLiteral("settings.updates.available %@")},
        {Phase(Kind::ready), true, false, QStringLiteral("update.ready %@")},
        {Phase(Kind::ready), false, false, none},
        {Phase(Kind::failed), true, false, QStringLiteral("settings.updates.failed")},
        {Phase(Kind::failed), false, true, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(updatesStatusKey(c.phase, c.held ? std::optional(installed) : std::nullopt,
                                   c.unavailable),
                  c.key)
            << int(c.phase.kind) << " held " << c.held;
    }
}

TEST(UpdateTexts, LastCheckInTheLocalesOwnForm) {
    // Built in the system's own zone, so that the expected 14:05 does not depend on the zone of
    // the machine.
    const QDateTime when(QDate(2026, 3, 3), QTime(14, 5), QTimeZone::systemTimeZone());
    struct Case {
        const char* locale;
        const char* text;
    };
    // ICU's own narrow spaces and separators, no year, no seconds.
    const Case cases[] = {
        {"en_US", "Mar 3, 2:05\u202fPM"},
        {"de_DE", "3. M\u00e4rz, 14:05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lastCheckText(when, QLocale(QString::fromLatin1(c.locale))),
                  QString::fromUtf8(c.text))
            << c.locale;
    }
}

}  // namespace
}  // namespace palomir::settings
