// The library tab: over a real backend with a temporary catalog for its
// catalog rows and the confirmation of fewer history steps, over private
// mimeapps.list files for the RAW row, over the typed store for the copying
// question, and over a scripted host for a catalog that does not load.
#include "palomir/settings/library_settings.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <string_view>

#include "../storage_library.hpp"
#include "event_loop.hpp"
#include "model_harness.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/settings_preference_store.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/library/copied_photos.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "real_backend.hpp"
#include "settings_scene.hpp"

namespace palomir::settings {
namespace {

using palomir::testing::runPending;
using palomir::testing::runUntil;
using testing::saveShot;

// The opener is given these two types in this order, and the file text expected after a
// registration lists them in the same order.
const QString dng = QStringLiteral("image/x-adobe-dng");
const QString cr2 = QStringLiteral("image/x-canon-cr2");

QString text(const char* key) { return settingsText(key).resolved(); }

// The count is widened to a signed 64-bit value to match the %lld in the keys it is used with.
// Each 32-bit count fits, so 4294967295 would not turn negative.
QString counted(const char* key, std::uint32_t count) {
    return client::Strings::launch().format(settingsText(key), {std::int64_t(count)});
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a text
// difference in the comparison.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Private mimeapps.list places for the RAW row: the user's folder and one
// system folder.
struct OpenerPlaces {
    // Only names the places and creates none of them. Each call gives the same paths, so a test
    // can find the file the opener wrote, or put something in its way beforehand.
    XdgPlaces places() const {
        return XdgPlaces{top.filePath(QStringLiteral("config")),
                         {top.filePath(QStringLiteral("etc"))},
                         top.filePath(QStringLiteral("data")),
                         {top.filePath(QStringLiteral("share"))},
                         {}};
    }
    // A new opener for each call, owned by the caller. Its paths lead into the temporary folder,
    // which is removed together with this struct, so the struct has to outlive the opener's work.
    std::unique_ptr<RawFilesOpener> opener() const {
        return std::make_unique<RawFilesOpener>(places(), QStringList{dng, cr2});
    }
    QTemporaryDir top;
};

// Tells the tab the application became active again, as the platform does.
void announceActive() {
    // Emits the application's signal by name. The state is only the argument of the signal: the
    // application's own state does not change. Inactive goes first so that a listener sees a real
    // change to active, and the direct connection makes the emission happen inside this call.
    QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged", Qt::DirectConnection,
                              Q_ARG(Qt::ApplicationState, Qt::ApplicationInactive));
    QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged", Qt::DirectConnection,
                              Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
}

// A null widget counts as not shown, because the tab returns null for a control it has taken away,
// as the RAW row's button is after a registration. A widget inside a hidden parent is not visible
// either.
bool shows(QWidget* widget) { return widget && widget->isVisible(); }

// The tab over a real backend and its catalog, counting the settings the
// backend was sent.
class LibrarySettingsRealTest : public ::testing::Test {
  protected:
    // The backend has to run before the model is built on its host, and the model before the tab.
    // If the start fails, the assertion leaves here with the tab still null, and the test body is
    // not run.
    void SetUp() override {
        ASSERT_TRUE(real_.start(
            [this](std::string_view method, const palomir::v1::ApplyOperationsRequest*) {
                // The method is matched by a part of its name, so reads and other calls leave the
                // count alone.
                if (method.find("SetCatalogSettings") != std::string_view::npos) ++writes_;
            }));
        model_ = std::make_unique<client::CatalogSettingsModel>(real_.host());
        tab_ = new LibrarySettings(*model_, preferences_, places_.opener());
        scene_.show(tab_);
        scene_.window.resize(LibrarySettings::kWidth, 620);
    }
    void TearDown() override {
        // The tab is built on the model and the preferences, so it is deleted here while both
        // still live. The scene is the first member and is destroyed last: a tab left alive until
        // then would outlast its model.
        scene_.window.close();
        delete tab_;
    }

    void waitForSettings() {
        // Waits for the first answer, then runs what that answer left queued, so that the widgets
        // are looked at after they have caught up with the model.
        ASSERT_TRUE(runUntil([&] { return model_->settings().has_value(); }, testing::kPatience));
        runPending();
    }

    // The catalog's settings as the backend reads them, after every write
    // sent before.
    palomir::v1::CatalogSettings stored() {
        // Asks the backend through a client of its own and not through the model, because the
        // model shows a change before the backend has accepted it. A failed read is reported and
        // gives a default record, so the caller still has something to compare.
        const client::CatalogServiceClient catalogs(real_.host());
        const client::Result<palomir::v1::GetCatalogSettingsResponse> read =
            testing::answer(catalogs.getCatalogSettings(palomir::v1::GetCatalogSettingsRequest()));
        EXPECT_TRUE(read.ok());
        return read.ok() ? read.value().settings() : palomir::v1::CatalogSettings();
    }

    // Sets the count through the model and waits for the backend's answer.
    void setHistorySteps(std::uint32_t count) {
        // Taken before the update: the observer counts on the backend's thread, and a number read
        // afterwards could already include this write, which would leave the wait below without an
        // end condition.
        const int before = writes_;
        // Goes past the tab's picker, so a lower count set this way is written without a question,
        // for instance when a test steps back from 1000 to 500.
        model_->update(
            [count](palomir::v1::CatalogSettings& settings) { settings.set_history_steps(count); });
        ASSERT_TRUE(runUntil([&] { return writes_ > before; }, testing::kPatience));
        runPending();
    }

    // Picks the count in the picker's menu as a click on its item does.
    void pick(std::uint32_t count) {
        QAction* item = nullptr;
        // Items are found by their data, the count as plain digits, because their titles are
        // localized text.
        for (QAction* action : tab_->historyStepsPicker()->pickerMenu()->actions()) {
            if (action->data().toString() == QString::number(count)) item = action;
        }
        ASSERT_NE(item, nullptr) << count;
        // Triggering the action works without opening the menu, which would otherwise need an
        // event loop of its own.
        item->trigger();
        runPending();
    }

    std::vector<std::uint32_t> listedCounts() const {
        std::vector<std::uint32_t> counts;
        for (QAction* action : tab_->historyStepsPicker()->pickerMenu()->actions()) {
            // A separator carries no count and would convert to 0, so it is left out. The rest
            // keeps the order of the menu, which the tests compare too.
            if (!action->isSeparator()) counts.push_back(action->data().toString().toUInt());
        }
        return counts;
    }

    testing::SettingsScene scene_;
    // The backend's observer counts from its own thread until the backend
    // stops, so the count outlives it (members end in reverse order).
    std::atomic<int> writes_{0};
    // Declared before the model, so the model is destroyed first and does not outlive the host it
    // talks to.
    palomir::testing::RealBackend real_{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    client::SettingsPreferenceStore preferences_;
    OpenerPlaces places_;
    std::unique_ptr<client::CatalogSettingsModel> model_;
    // Stays null when the set-up stops early, which the delete in the tear-down accepts.
    LibrarySettings* tab_ = nullptr;
};

TEST_F(LibrarySettingsRealTest, BeforeTheSettingsLoadOnlyTheRawRowAndTheCopyingSwitchShow) {
    // The model reads on the next turn: nothing has answered yet.
    ASSERT_FALSE(model_->settings().has_value());
    // No event loop has run since the set-up, so these checks see the tab as it was first shown:
    // the rows that depend on the catalog's record are hidden, and hidden rows are no failure.
    EXPECT_FALSE(tab_->showsCatalogRows());
    EXPECT_FALSE(shows(tab_->addNewFilesSwitch()));
    EXPECT_TRUE(shows(tab_->useForRawFilesButton()));
    EXPECT_TRUE(shows(tab_->asksBeforeCopyingSwitch()));
    EXPECT_TRUE(tab_->failureText().isEmpty());
    waitForSettings();
    EXPECT_TRUE(tab_->showsCatalogRows());
    EXPECT_TRUE(shows(tab_->addNewFilesSwitch()) && shows(tab_->sidecarsSwitch()) &&
                shows(tab_->historyStepsPicker()));
    // The rows in their order, top to bottom.
    const int raw = tab_->useForRawFilesButton()->mapTo(tab_, QPoint()).y();
    EXPECT_LT(tab_->historyStepsPicker()->mapTo(tab_, QPoint()).y(), raw);
    EXPECT_LT(raw, tab_->asksBeforeCopyingSwitch()->mapTo(tab_, QPoint()).y());
}

TEST_F(LibrarySettingsRealTest, TheSwitchesWriteTheWholeRecordAndTheBackendReadsThemBack) {
    waitForSettings();
    // The backend's own values are the baseline, so the test holds whatever the defaults of a new
    // catalog are.
    const palomir::v1::CatalogSettings first = stored();
    EXPECT_EQ(tab_->addNewFilesSwitch()->isChecked(), first.add_new_files());
    EXPECT_EQ(tab_->sidecarsSwitch()->isChecked(), first.write_sidecars());
    EXPECT_EQ(tab_->historyStepsPicker()->selection(), QString::number(first.history_steps()));
    saveShot(scene_.window, QStringLiteral("settings_library_loaded"));

    tab_->addNewFilesSwitch()->click();
    // Shown before the backend answers.
    EXPECT_EQ(model_->settings()->add_new_files(), !first.add_new_files());
    // An exact count works because loading the settings writes nothing and the counter starts at 0
    // for each test.
    ASSERT_TRUE(runUntil([&] { return writes_ == 1; }, testing::kPatience));
    palomir::v1::CatalogSettings read = stored();
    EXPECT_EQ(read.add_new_files(), !first.add_new_files());
    // The two fields that were not touched are compared as well. A record sent with only the
    // clicked field filled in would reset them to their defaults.
    EXPECT_EQ(read.write_sidecars(), first.write_sidecars());
    EXPECT_EQ(read.history_steps(), first.history_steps());

    tab_->sidecarsSwitch()->click();
    ASSERT_TRUE(runUntil([&] { return writes_ == 2; }, testing::kPatience));
    read = stored();
    // The second write has to carry the first change along. Built on the record as it was loaded,
    // it would undo the first switch.
    EXPECT_EQ(read.add_new_files(), !first.add_new_files());
    EXPECT_EQ(read.write_sidecars(), !first.write_sidecars());
    runPending();
    EXPECT_EQ(tab_->addNewFilesSwitch()->isChecked(), read.add_new_files());
    EXPECT_EQ(tab_->sidecarsSwitch()->isChecked(), read.write_sidecars());
}

TEST_F(LibrarySettingsRealTest, ARefusedWriteShowsItsFailureAndTheCatalogsValuesReturn) {
    waitForSettings();
    const palomir::v1::CatalogSettings first = stored();
    // A count the catalog refuses, with a switch turned in the same record.
    model_->update([&](palomir::v1::CatalogSettings& settings) {
        // Both changes go out in one record, so refusing the count must bring the switch back too.
        // The model shows the new value at once, which the check after the update relies on.
        settings.set_add_new_files(!first.add_new_files());
        settings.set_history_steps(10);
    });
    EXPECT_EQ(tab_->addNewFilesSwitch()->isChecked(), !first.add_new_files());
    // The failure and the return of the old values are waited for separately, so the test does not
    // depend on which comes first. The settings are tested for presence before they are read,
    // since the optional could be empty in between.
    ASSERT_TRUE(runUntil([&] { return model_->failure().has_value(); }, testing::kPatience));
    ASSERT_TRUE(
        runUntil([&] { return model_->settings() && model_->settings()->history_steps() != 10; },
                 testing::kPatience));
    runPending();
    // The expected text is made from the model's own failure, so the test does not depend on the
    // wording of the message.
    EXPECT_EQ(tab_->failureText(), client::localizedText(*model_->failure()).resolved());
    EXPECT_TRUE(shows(tab_->findChild<QLabel*>(QStringLiteral("failure"))));
    EXPECT_EQ(tab_->addNewFilesSwitch()->isChecked(), first.add_new_files());
    EXPECT_EQ(tab_->historyStepsPicker()->selection(), QString::number(first.history_steps()));
    // The backend is asked as well: the valid half of the refused record must not have been
    // stored.
    EXPECT_EQ(stored().add_new_files(), first.add_new_files());

    // The next write that the catalog takes clears it.
    tab_->sidecarsSwitch()->click();
    // The clearing is awaited because it comes with the accepted write, and the label must then be
    // hidden again, not merely emptied.
    ASSERT_TRUE(runUntil([&] { return !model_->failure().has_value(); }, testing::kPatience));
    runPending();
    EXPECT_TRUE(tab_->failureText().isEmpty());
    EXPECT_FALSE(shows(tab_->findChild<QLabel*>(QStringLiteral("failure"))));
}

TEST_F(LibrarySettingsRealTest, FewerHistoryStepsAreConfirmedFirstAndMoreAreWrittenAtOnce) {
    waitForSettings();
    // 300 is not one of the fixed counts, so the menu lists it between 200 and 500, eight entries
    // in all.
    setHistorySteps(300);
    const std::vector<std::uint32_t> withCurrent{50, 100, 200, 300, 500, 1000, 2000, 5000};
    EXPECT_EQ(listedCounts(), withCurrent);
    EXPECT_EQ(tab_->historyStepsPicker()->selection(), QStringLiteral("300"));
    EXPECT_EQ(tab_->historyStepsPicker()->shownTitle(),
              counted("settings.library.historySteps.value %lld", 300));

    // 500 is a fixed count. It is not listed twice, and 300 disappears because it is no longer the
    // current one, which leaves seven entries.
    setHistorySteps(500);
    EXPECT_EQ(listedCounts(), (std::vector<std::uint32_t>{50, 100, 200, 500, 1000, 2000, 5000}));
    // Read before the pick, so exactly one further write can be told from none and from two.
    int writes = writes_;
    pick(1000);
    EXPECT_EQ(tab_->card(), nullptr);
    ASSERT_TRUE(runUntil([&] { return writes_ == writes + 1; }, testing::kPatience));
    EXPECT_EQ(stored().history_steps(), 1000u);

    // The count that holds is written again, without a question.
    writes = writes_;
    pick(1000);
    EXPECT_EQ(tab_->card(), nullptr);
    ASSERT_TRUE(runUntil([&] { return writes_ == writes + 1; }, testing::kPatience));

    // Back to 500 through the model, so that 200 below is a lower count and brings up the
    // question.
    setHistorySteps(500);
    design::SheetPresenter* sheets = design::SheetPresenter::of(&scene_.window);
    struct Ending {
        const char* name;
        std::function<void()> end;
    };
    // The endings look the card up only when they run. At this point no card exists, and each pick
    // of a lower count brings up its own.
    const Ending endings[] = {
        {"keep", [&] { tab_->card()->keepButton()->click(); }},
        {"another dismissal", [&] { sheets->dismiss(); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        writes = writes_;
        pick(200);
        // 200 is below the current 500, so the pick only opens the card and keeps the wanted count
        // in fewerSteps() until the question is answered.
        ASSERT_NE(tab_->card(), nullptr);
        EXPECT_EQ(tab_->fewerSteps(), 200u);
        EXPECT_TRUE(sheets->isSheetShown());
        EXPECT_EQ(sheets->card(), tab_->card());
        EXPECT_NE(tab_->card()->findChild<QLabel*>(), nullptr);
        bool titled = false;
        // The title is searched for among all labels of the card, so the test does not depend on
        // their order or names.
        for (QLabel* label : tab_->card()->findChildren<QLabel*>()) {
            titled = titled || label->text() ==
                                   counted("settings.library.historySteps.confirm.title %lld", 200);
        }
        EXPECT_TRUE(titled);
        // The picker goes on showing the count that holds.
        EXPECT_EQ(tab_->historyStepsPicker()->selection(), QStringLiteral("500"));
        ending.end();
        runPending();
        EXPECT_FALSE(sheets->isSheetShown());
        EXPECT_EQ(tab_->fewerSteps(), std::nullopt);
        // This read comes before the comparison of the counts on purpose: it is answered after
        // every write sent earlier, so a write sent by mistake would already be counted in the
        // next line.
        EXPECT_EQ(stored().history_steps(), 500u);
        EXPECT_EQ(writes_, writes);
    }

    writes = writes_;
    pick(200);
    ASSERT_NE(tab_->card(), nullptr);
    runPending();
    saveShot(scene_.window, QStringLiteral("settings_library_fewer_steps_card"));
    tab_->card()->actionButton()->click();
    // Checked with no event loop in between: the card closes and the wanted count is forgotten on
    // the click itself, without waiting for the backend to store 200.
    EXPECT_FALSE(sheets->isSheetShown());
    EXPECT_EQ(tab_->fewerSteps(), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return writes_ == writes + 1; }, testing::kPatience));
    EXPECT_EQ(stored().history_steps(), 200u);
    runPending();
    EXPECT_EQ(tab_->historyStepsPicker()->selection(), QStringLiteral("200"));
}

TEST_F(LibrarySettingsRealTest, TheRawRowRegistersAndFollowsAChangeMadeElsewhereOnActivation) {
    waitForSettings();
    EXPECT_EQ(tab_->rawFilesNote(), text("settings.library.rawFiles.note"));
    ASSERT_TRUE(shows(tab_->useForRawFilesButton()));
    tab_->useForRawFilesButton()->click();
    // Registering does not have to be finished when the click returns, so the test waits for the
    // opener to report it before it looks at the row.
    ASSERT_TRUE(runUntil([&] { return tab_->opener().opensWithPalomir(); }));
    runPending();
    // With the registration done, the row has a status text in place of the button, and the
    // accessor returns null.
    EXPECT_EQ(tab_->useForRawFilesButton(), nullptr);
    EXPECT_EQ(tab_->rawFilesStatus(), text("settings.library.rawFiles.done"));
    EXPECT_EQ(tab_->rawFilesNote(), text("settings.library.rawFiles.note"));
    const QString file = places_.places().userMimeAppsFile();
    // The whole file is compared, so an extra group, a missing type or another order fails. It is
    // compared as a standard string so that a difference prints readably.
    EXPECT_EQ(
        readText(file).toStdString(),
        "[Default "
        "Applications]\nimage/x-adobe-dng=palomir.desktop;\nimage/x-canon-cr2=palomir.desktop;\n");
    saveShot(scene_.window, QStringLiteral("settings_library_raw_done"));

    // Another program takes one type while the user is away.
    QFile rewritten(file);
    // Truncating replaces the whole text. The first type still names this application and only the
    // second names another one.
    ASSERT_TRUE(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
    rewritten.write(
        "[Default "
        "Applications]\nimage/x-adobe-dng=palomir.desktop;\nimage/"
        "x-canon-cr2=darktable.desktop;\n");
    rewritten.close();
    runPending();
    // Rewriting the file alone changes nothing in the tab: the row keeps its finished state until
    // the application becomes active again.
    EXPECT_EQ(tab_->useForRawFilesButton(), nullptr);
    announceActive();
    runPending();
    // One lost type of the two is enough for the answer to be false, and the button comes back to
    // offer the registration again.
    EXPECT_FALSE(tab_->opener().opensWithPalomir());
    EXPECT_TRUE(shows(tab_->useForRawFilesButton()));
}

TEST_F(LibrarySettingsRealTest,
       TheCopyingQuestionIsOnWhenAbsentStoredAtOnceAndFollowsOtherWriters) {
    const QString key = QString::fromLatin1(library::CopiedPhotos::kAsksBeforeCopyingKey);
    // The test only means something while nothing is stored: the switch has to be on by default
    // and not because of a stored value.
    ASSERT_FALSE(preferences_.value(key).has_value());
    EXPECT_TRUE(tab_->asksBeforeCopyingSwitch()->isChecked());
    tab_->asksBeforeCopyingSwitch()->click();
    // Another store over the same file reads it at once.
    client::SettingsPreferenceStore other;
    ASSERT_TRUE(other.value(key).has_value());
    // The click turned the switch from on to off, so the stored value is an explicit false and not
    // a removed key.
    EXPECT_EQ(other.value(key), client::PreferenceValue(false));

    library::CopiedPhotos::setAsksBeforeCopying(other, true);
    // The write through the other store does not reach the tab by itself. The switch keeps its old
    // state until the next activation.
    EXPECT_FALSE(tab_->asksBeforeCopyingSwitch()->isChecked());
    QEvent activated(QEvent::WindowActivate);
    // Sent to the tab directly and handled before the call returns, so the switch can be checked
    // without running pending events.
    QCoreApplication::sendEvent(tab_, &activated);
    EXPECT_TRUE(tab_->asksBeforeCopyingSwitch()->isChecked());
}

// The RAW row when the user's folder cannot be written.
TEST(LibrarySettings, ARefusedRegistrationShowsTheFailureNoteAndKeepsTheButton) {
    palomir::testing::ModelHarness harness;
    // The scripted host leaves the settings request unanswered. The RAW row is usable all the
    // same, since it does not need the catalog.
    client::CatalogSettingsModel model(harness.host());
    client::SettingsPreferenceStore preferences;
    OpenerPlaces places;
    // An ordinary file takes the place of the user's configuration folder, so the folder can
    // neither be created nor written into. Unlike missing permissions, this also holds for a user
    // with full rights.
    QFile blocker(places.places().configHome);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    testing::SettingsScene scene;
    auto* tab = new LibrarySettings(model, preferences, places.opener());
    scene.show(tab);
    scene.window.resize(LibrarySettings::kWidth, 420);
    tab->useForRawFilesButton()->click();
    ASSERT_TRUE(runUntil([&] { return tab->opener().failed(); }));
    runPending();
    EXPECT_EQ(tab->rawFilesNote(), text("settings.library.rawFiles.failed"));
    ASSERT_TRUE(shows(tab->useForRawFilesButton()));
    saveShot(scene.window, QStringLiteral("settings_library_raw_failed"));

    // The next attempt starts with the failure cleared.
    ASSERT_TRUE(QFile::remove(places.places().configHome));
    tab->useForRawFilesButton()->click();
    ASSERT_TRUE(runUntil([&] { return tab->opener().opensWithPalomir(); }));
    runPending();
    EXPECT_EQ(tab->rawFilesNote(), text("settings.library.rawFiles.note"));
    EXPECT_FALSE(tab->opener().failed());
}

TEST(LibrarySettings, ASettingsLoadThatFailsShowsItsTextAfterTheRowsThatDoNotNeedTheCatalog) {
    palomir::testing::ModelHarness harness;
    client::CatalogSettingsModel model(harness.host());
    client::SettingsPreferenceStore preferences;
    OpenerPlaces places;
    testing::SettingsScene scene;
    auto* tab = new LibrarySettings(model, preferences, places.opener());
    scene.show(tab);
    scene.window.resize(LibrarySettings::kWidth, 420);
    // The model asks for the settings by itself. Exactly one request must be waiting, because its
    // number is used to fail it below.
    const std::vector<std::uint64_t> held =
        harness.held("palomir.v1.CatalogService/GetCatalogSettings");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_FALSE(tab->showsCatalogRows());
    harness.fail(held[0], 300, "the catalog is locked");
    runPending();
    ASSERT_TRUE(model.failure().has_value());
    EXPECT_FALSE(tab->showsCatalogRows());
    EXPECT_EQ(tab->failureText(), client::localizedText(*model.failure()).resolved());
    EXPECT_FALSE(tab->failureText().isEmpty());
    auto* failure = tab->findChild<QLabel*>(QStringLiteral("failure"));
    ASSERT_TRUE(shows(failure));
    // The label was checked for null by the assertion above, so it can be mapped here. A larger y
    // puts it below the copying switch.
    EXPECT_GT(failure->mapTo(tab, QPoint()).y(),
              tab->asksBeforeCopyingSwitch()->mapTo(tab, QPoint()).y());
    EXPECT_TRUE(shows(tab->useForRawFilesButton()));
    saveShot(scene.window, QStringLiteral("settings_library_load_failed"));
}

TEST(LibrarySettings, HistoryStepChoicesAreTheFixedCountsAndTheCurrentOneSorted) {
    struct Case {
        std::uint32_t current;
        std::vector<std::uint32_t> choices;
    };
    // 500 is already a fixed count and must not appear twice, 300 goes into the middle, 1 comes
    // before the lowest, and 4294967295, the largest 32-bit value, has to sort last, which a
    // signed comparison would get wrong.
    const Case cases[] = {
        {500, {50, 100, 200, 500, 1000, 2000, 5000}},
        {300, {50, 100, 200, 300, 500, 1000, 2000, 5000}},
        {1, {1, 50, 100, 200, 500, 1000, 2000, 5000}},
        {4294967295u, {50, 100, 200, 500, 1000, 2000, 5000, 4294967295u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        EXPECT_EQ(historyStepChoices(c.current), c.choices);
    }
}

TEST(LibrarySettings, EveryKeyHasATextInEveryLanguage) {
    for (client::AppLanguage language :
         {client::AppLanguage::english, client::AppLanguage::chineseSimplified,
          client::AppLanguage::japanese}) {
        // Each language's texts are taken directly, so the language the test was started in plays
        // no part.
        const client::Strings strings = client::Strings::compiledIn(language);
        for (const char* key : kLibraryTextKeys) {
            SCOPED_TRACE(client::rawText(language).toStdString() + " " + key);
            // Each key gets the number 200, whether its text has a place for it or not. A percent
            // sign left in the result would be a placeholder that was not filled, and a result
            // equal to the key would be a key without a text.
            const QString shown = strings.format(settingsText(key), {std::int64_t(200)});
            EXPECT_NE(shown, QString::fromLatin1(key));
            EXPECT_FALSE(shown.contains(QLatin1Char('%')));
        }
    }
}

}  // namespace
}  // namespace palomir::settings
