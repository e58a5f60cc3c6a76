// The models tab over the models model: a scripted list for its rows, the
// install's progress, the removal's confirmation and the failure; the real
// backend's catalogue and its refused install.
#include "palomir/settings/models_tab.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "event_loop.hpp"
#include "model_harness.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/settings/models_tab_rows.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/storage_figures.hpp"
#include "real_backend.hpp"
#include "settings_scene.hpp"

namespace palomir::settings {
namespace {

using palomir::testing::runPending;
using palomir::testing::runUntil;

// The full method names by which the scripted host finds the requests it holds and those it has
// recorded.
constexpr const char* kList = "palomir.v1.AIService/ListModels";
constexpr const char* kInstall = "palomir.v1.AIService/InstallModels";
constexpr const char* kRemove = "palomir.v1.AIService/RemoveModels";
// Only an upper limit for the tests over a real backend: the wait ends as soon as its condition
// holds.
constexpr std::chrono::minutes kPatience(2);

QString modelsText(const char* key) { return settingsText(key).resolved(); }

// Backend and task are plain numbers so that a test can pass a value the enum does not name, such
// as task 99. The memory estimate is the same for each model, so one expected figure serves all
// rows.
palomir::v1::Model listed(const char* id, int backend, int task, bool installed,
                          std::uint64_t download) {
    palomir::v1::Model model;
    model.set_model_id(id);
    model.set_name(std::string("Model ") + id);
    model.set_backend(palomir::v1::ModelBackend(backend));
    model.set_task(palomir::v1::ModelTask(task));
    model.set_installed(installed);
    model.set_download_bytes(download);
    model.set_memory_estimate_bytes(300'000'000);
    return model;
}

// Null when the tab has no such row. The pointer leads into the tab's own rows, so tests ask again
// after a change instead of keeping it: the row's button and bar come and go.
const ModelsSettings::Row* rowOf(const ModelsSettings& tab, const std::string& id) {
    for (const ModelsSettings::Row& row : tab.rows()) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

class ModelsTabTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The entries differ in backend, task, installed state and download size, so that each
        // kind of row appears at least once. Their order matters, because the rows are expected in
        // the same order.
        palomir::v1::ListModelsResponse list;
        *list.add_models() = listed("subject", 1, 4, false, 45'200'000);
        *list.add_models() = listed("person", 2, 5, true, 0);
        *list.add_models() = listed("sky", 1, 99, true, 0);
        *list.add_models() = listed("faces", 0, 0, false, 10);
        // Two this build cannot install, and one it installed whatever the
        // blocker says.
        palomir::v1::Model unchecked = listed("denoise", 1, 2, false, 72'000'000);
        unchecked.set_blocker(palomir::v1::MODEL_BLOCKER_NO_SELF_TEST);
        *list.add_models() = unchecked;
        palomir::v1::Model unpublished = listed("fill", 1, 7, false, 0);
        unpublished.set_blocker(palomir::v1::MODEL_BLOCKER_UNPUBLISHED);
        *list.add_models() = unpublished;
        // Installed and blocked at once: its row has to offer the removal, enabled and without a
        // reason, since the blocker concerns installing only.
        palomir::v1::Model installed = listed("enlarge", 1, 1, true, 67'000'000);
        installed.set_blocker(palomir::v1::MODEL_BLOCKER_NO_SELF_TEST);
        *list.add_models() = installed;
        // The model is a member and exists before the set-up runs, so its request for the list is
        // there to be answered. The tab is built afterwards and finds the models in place.
        harness_.answer(harness_.held(kList).front(), list);
        tab_ = new ModelsSettings(model_, scene_.ticker);
        scene_.show(tab_);
        scene_.window.resize(560, 520);
        runPending();
    }

    palomir::testing::ModelHarness harness_;
    // Built on the harness's host and hub, so it is declared after the harness. The scene that
    // shows the tab comes later still and is destroyed before the model.
    client::ModelsModel model_{harness_.host(), harness_.hub()};
    testing::SettingsScene scene_;
    ModelsSettings* tab_ = nullptr;
};

TEST_F(ModelsTabTest, RowsInTheModelsOrderWithTheirTasksSizesAndControls) {
    // No download means the row shows no size at all, and an empty button text means it has no
    // button.
    struct Expected {
        std::string id;
        QString task;
        std::optional<QString> download;
        bool builtIn;
        QString button;
        std::optional<QString> blocked = std::nullopt;  // and the button disabled
    };
    // Models with backend 1 can be installed or removed, and those with 2 or 0 count as built in.
    // So "faces" has neither a button nor a size, although its entry says not installed and 10
    // bytes.
    const Expected expected[] = {
        {"subject", modelsText("settings.models.task.subject"), byteCountText(45'200'000), false,
         modelsText("settings.models.install")},
        {"person", modelsText("settings.models.task.person"), std::nullopt, true, {}},
        // An unknown task is "other"; a download size of 0 is the zero word.
        {"sky", modelsText("settings.models.task.other"), modelsText("settings.bytes.zero"), false,
         modelsText("settings.models.remove")},
        {"faces", modelsText("settings.models.task.other"), std::nullopt, true, {}},
        {"denoise", modelsText("settings.models.task.denoiseRgb"), byteCountText(72'000'000), false,
         modelsText("settings.models.install"), modelsText("settings.models.blocked.noSelfTest")},
        // No published size: not shown as zero either.
        {"fill", modelsText("settings.models.task.inpaint"),
         modelsText("settings.models.sizeUnpublished"), false,
         modelsText("settings.models.install"), modelsText("settings.models.blocked.unpublished")},
        {"enlarge", modelsText("settings.models.task.superResolution"), byteCountText(67'000'000),
         false, modelsText("settings.models.remove")},
    };
    // A wrong number of rows ends the test here, before the loop uses the same index for both
    // lists.
    ASSERT_EQ(tab_->rows().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const ModelsSettings::Row& row = tab_->rows()[i];
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(row.id, expected[i].id);
        EXPECT_EQ(row.task, expected[i].task);
        EXPECT_EQ(row.download, expected[i].download);
        EXPECT_EQ(row.memory, byteCountText(300'000'000));
        EXPECT_EQ(row.builtIn, expected[i].builtIn);
        // A missing button is compared as an empty text, which matches the empty entries in the
        // table.
        EXPECT_EQ(row.button ? row.button->text() : QString(), expected[i].button);
        EXPECT_EQ(row.blocked, expected[i].blocked);
        if (row.button) {
            // The button is enabled exactly when no reason is shown, so the two can not drift
            // apart.
            EXPECT_EQ(row.button->isEnabled(), !expected[i].blocked);
        }
        EXPECT_EQ(row.progress, nullptr);
    }
    EXPECT_GE(tab_->list()->height(), ModelsSettings::kMinimumListHeight);
    EXPECT_TRUE(tab_->failureText().isEmpty());
}

TEST_F(ModelsTabTest, InstallShowsTheBarAtZeroAtOnceAndFollowsTheJob) {
    rowOf(*tab_, "subject")->button->click();
    const ModelsSettings::Row* row = rowOf(*tab_, "subject");
    // The host has not answered the install request yet. The bar comes from the click alone, and
    // it replaces the button, so a second click is not possible.
    ASSERT_NE(row->progress, nullptr);
    EXPECT_EQ(row->progress->fraction(), 0.0);
    EXPECT_EQ(row->button, nullptr);
    palomir::v1::InstallModelsResponse started;
    // The answer ties the model to job 7. The event below carries the same number, which is how
    // its progress finds this row.
    started.set_job_id("7");
    harness_.answer(harness_.held(kInstall).front(), started);
    palomir::v1::Job running;
    running.set_job_id("7");
    running.set_type("install_models");
    running.set_state(palomir::v1::JOB_STATE_RUNNING);
    // One of four items is done and the next is half way, so the bar must stand at (1 + 0.5) / 4 =
    // 0.375.
    running.set_done(1);
    running.set_total(4);
    running.set_item_progress(0.5);
    palomir::v1::Event event;
    *event.mutable_job_updated()->mutable_job() = running;
    harness_.publish(event);
    runPending();
    // The row is looked up again, since the update may have replaced what the earlier pointer
    // showed.
    ASSERT_NE(rowOf(*tab_, "subject")->progress, nullptr);
    EXPECT_DOUBLE_EQ(rowOf(*tab_, "subject")->progress->fraction(), 0.375);
    // A failure beside the download, for the picture.
    model_.setFailure(
        client::PalomirError(palomir::v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED, "no checksum"));
    // Moves the scene's clock by 60 steps of 16 ms, 960 ms in all, so the picture shows the bar
    // after its movement without any real waiting.
    for (int frame = 0; frame < 60; ++frame) scene_.clock.advance(std::chrono::milliseconds(16));
    runPending();
    testing::saveShot(scene_.window, QStringLiteral("settings_models_download_and_failure"));
}

TEST_F(ModelsTabTest, AModelThisBuildCannotInstallSaysWhyAndIsNotOffered) {
    const ModelsSettings::Row* row = rowOf(*tab_, "denoise");
    ASSERT_NE(row->button, nullptr);
    ASSERT_NE(row->widget, nullptr);
    // The reason is found by its object name inside the row's widget, which shows that it is
    // visible in the row itself and not only in the button's tooltip.
    const auto* reason = row->widget->findChild<QWidget*>(QStringLiteral("blocked"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(row->button->toolTip(), modelsText("settings.models.blocked.noSelfTest"));
    // A click where the button is asks for nothing and shows no bar.
    QTest::mouseClick(row->button, Qt::LeftButton, {}, row->button->rect().center());
    // The mouse click above goes through the event handling and this one calls the button
    // directly. A disabled button ignores both.
    row->button->click();
    runPending();
    // Three places are checked, because an install leaves a trace in each: the request, the
    // model's progress and the row's bar.
    EXPECT_TRUE(harness_.requests<palomir::v1::InstallModelsRequest>(kInstall).empty());
    EXPECT_EQ(model_.installProgress("denoise"), std::nullopt);
    EXPECT_EQ(rowOf(*tab_, "denoise")->progress, nullptr);
    testing::saveShot(scene_.window, QStringLiteral("settings_models_blocked"));
}

TEST_F(ModelsTabTest, RemoveAsksAndOnlyTheDestructiveButtonRemoves) {
    design::SheetPresenter* sheets = design::SheetPresenter::of(&scene_.window);
    // Closed by keep, and by the sheet going otherwise: nothing is called.
    for (bool byKeep : {true, false}) {
        rowOf(*tab_, "sky")->button->click();
        ASSERT_TRUE(tab_->removing().has_value());
        // The card belongs to the model whose button was clicked. It is kept in removing() until
        // the question is answered.
        EXPECT_EQ(tab_->removing()->model_id(), "sky");
        ASSERT_NE(tab_->card(), nullptr);
        if (byKeep)
            tab_->card()->keepButton()->click();
        else
            sheets->dismiss();
        // Both endings must also forget the model. Otherwise the second pass would start with the
        // first one's question still open.
        EXPECT_FALSE(tab_->removing().has_value());
        EXPECT_FALSE(sheets->isSheetShown());
    }
    // Lets everything outstanding arrive first. Without it the list of requests could be empty
    // just because a request was still on its way.
    harness_.settle();
    EXPECT_TRUE(harness_.requests<palomir::v1::RemoveModelsRequest>(kRemove).empty());

    rowOf(*tab_, "sky")->button->click();
    testing::saveShot(scene_.window, QStringLiteral("settings_models_remove_card"));
    tab_->card()->actionButton()->click();
    // The question is over on the click itself, while the removal has not been answered yet.
    EXPECT_FALSE(tab_->removing().has_value());
    EXPECT_FALSE(sheets->isSheetShown());
    // Called for its effect: the request has to have reached the scripted host before the recorded
    // ones are read. The returned numbers are not needed.
    harness_.held(kRemove);
    const auto removals = harness_.requests<palomir::v1::RemoveModelsRequest>(kRemove);
    ASSERT_EQ(removals.size(), 1u);
    ASSERT_EQ(removals[0].model_ids_size(), 1);
    EXPECT_EQ(removals[0].model_ids(0), "sky");
}

TEST_F(ModelsTabTest, DismissingTheFailureClearsItWithoutListingAgain) {
    const client::PalomirError failure(palomir::v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED, "refused");
    model_.setFailure(failure);
    // The tab follows the model's failure at once, with no pending events to run first.
    EXPECT_EQ(tab_->failureText(), client::localizedText(failure).resolved());
    ASSERT_NE(tab_->dismissButton(), nullptr);
    // Counted before the dismissal, as the set-up has already caused a listing. Only a further one
    // would show that dismissing asks again.
    const std::size_t listings = harness_.requests<palomir::v1::ListModelsRequest>(kList).size();
    tab_->dismissButton()->click();
    runPending();
    EXPECT_EQ(model_.failure(), std::nullopt);
    EXPECT_TRUE(tab_->failureText().isEmpty());
    harness_.settle();
    EXPECT_EQ(harness_.requests<palomir::v1::ListModelsRequest>(kList).size(), listings);
}

TEST(ModelsTabRealTest, TheCataloguesModelsThatCannotBeCheckedAreNotOfferedAndSayWhy) {
    // No catalogue model can be checked here (no self-test on its weights
    // yet; LaMa's archive has no published size): every one says so in its
    // row, and its Install is disabled, so nothing is asked of the backend.
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)),
        QUrl(QStringLiteral("https://models.invalid/palomir")));
    ASSERT_TRUE(real.start());
    // The model takes its events from the backend itself, so the backend has to be started first
    // and to outlive the model.
    client::ModelsModel model(real.host(), *real.backend().events());
    ASSERT_TRUE(runUntil([&] { return !model.models().empty(); }, kPatience));
    testing::SettingsScene scene;
    auto* tab = new ModelsSettings(model, scene.ticker);
    scene.show(tab);
    scene.window.resize(600, 560);
    runPending();
    // The loop below reads both lists by the same index, so their sizes have to agree first.
    ASSERT_EQ(tab->rows().size(), model.models().size());
    std::size_t blocked = 0;
    for (std::size_t i = 0; i < model.models().size(); ++i) {
        const palomir::v1::Model& entry = model.models()[i];
        const ModelsSettings::Row& row = tab->rows()[i];
        SCOPED_TRACE(entry.model_id());
        EXPECT_EQ(row.id, entry.model_id());
        // Any other backend makes a built-in row with no size and no button, and the checks
        // further down would have nothing to look at.
        if (entry.backend() != palomir::v1::MODEL_BACKEND_COREML) {
            EXPECT_TRUE(row.builtIn);
            EXPECT_EQ(row.download, std::nullopt);
            EXPECT_EQ(row.button, nullptr);
            continue;
        }
        ASSERT_NE(row.button, nullptr);
        // No reason is expected in two cases: the model is installed, whatever its blocker says,
        // or its blocker has no text. The button is then enabled.
        const char* key = entry.installed() ? nullptr : blockerKey(entry.blocker());
        EXPECT_EQ(row.blocked, key ? std::optional(modelsText(key)) : std::nullopt);
        EXPECT_EQ(row.button->isEnabled(), key == nullptr);
        if (key != nullptr) {
            ++blocked;
            // Clicked although it is disabled. The checks after the loop, no failure and no bar in
            // any row, show that nothing was started.
            row.button->click();
        }
        // A size the publisher lists is the sum of the files; LaMa's is not
        // listed, and never shown as zero.
        if (entry.model_id() == "big-lama") {
            EXPECT_EQ(row.download, modelsText("settings.models.sizeUnpublished"));
        } else {
            EXPECT_EQ(row.download, byteCountText(entry.download_bytes()));
            // Without this check a size of 0 would pass the line above, as both sides would show
            // the same word for zero.
            EXPECT_GT(entry.download_bytes(), 0u);
        }
    }
    // Keeps the test from passing on a catalogue in which no model is blocked and the loop
    // therefore clicked nothing.
    EXPECT_GT(blocked, 0u);
    runPending();
    EXPECT_FALSE(model.failure().has_value());
    for (const ModelsSettings::Row& row : tab->rows()) EXPECT_EQ(row.progress, nullptr) << row.id;
    testing::saveShot(scene.window, QStringLiteral("settings_models_real_blocked"));
}

TEST(ModelsTabRealTest, WithoutAModelSourceTheSceneModelSaysItHasNoSelfTest) {
    // No address for models is given here, unlike in the test above. The model's row must still
    // name the missing self-test as its reason.
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    ASSERT_TRUE(real.start());
    client::ModelsModel model(real.host(), *real.backend().events());
    ASSERT_TRUE(runUntil([&] { return !model.models().empty(); }, kPatience));
    testing::SettingsScene scene;
    auto* tab = new ModelsSettings(model, scene.ticker);
    scene.show(tab);
    scene.window.resize(600, 560);
    runPending();
    // Looked up by its identifier, so the place of the model in the catalogue does not matter. The
    // two assertions guard the pointers used below.
    const ModelsSettings::Row* chosen = rowOf(*tab, "upernet-convnext-tiny-scene");
    ASSERT_NE(chosen, nullptr);
    ASSERT_NE(chosen->button, nullptr);
    EXPECT_FALSE(chosen->button->isEnabled());
    EXPECT_EQ(chosen->blocked, modelsText("settings.models.blocked.noSelfTest"));
    testing::saveShot(scene.window, QStringLiteral("settings_models_no_source"));
}

TEST(ModelsTab, ARefusalForWhatTheBuildLacksIsToldPlainlyAndOthersByTheirCode) {
    // The errors made here share code and message and differ only in the argument they name, so
    // the argument alone must decide the text.
    const auto refused = [](const char* argument) {
        return client::PalomirError(
            palomir::v1::ERROR_CODE_INVALID_ARGUMENT, "an argument is not valid",
            {{"argument", std::string(argument)}, {"reason", std::string("why")}});
    };
    EXPECT_EQ(modelsFailureText(refused("model_source")), modelsText("settings.models.noSource"));
    EXPECT_EQ(modelsFailureText(refused("models_directory")),
              modelsText("settings.models.carriedOnly"));
    // An argument without a text of its own falls back to the general text for the error's code.
    const client::PalomirError other = refused("model_ids");
    EXPECT_EQ(modelsFailureText(other), client::localizedText(other).resolved());

    // A model that would not pass its checks, told with what would be fetched.
    const auto failed = [](palomir::v1::ErrorCode code, client::ErrorDetails details) {
        return client::PalomirError(code, "failed", std::move(details));
    };
    // Fills the placeholders in the order of the arguments, the file's name first and the host
    // second where a text has both.
    const auto formatted = [](const char* key, const std::vector<QString>& arguments) {
        std::vector<client::FormatArgument> values;
        values.reserve(arguments.size());
        for (const QString& argument : arguments) values.emplace_back(argument);
        return client::Strings::launch().format(settingsText(key), values);
    };
    // The texts are expected to name only the host of this address, not the whole of it.
    const std::string url = "https://github.com/xinntao/Real-ESRGAN/releases/x.pth";
    // With the same code as the cases after it, the "needs" detail picks the text. File and
    // address only fill its placeholders.
    EXPECT_EQ(modelsFailureText(failed(palomir::v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED,
                                       {{"needs", std::string("self_test_reference")},
                                        {"file", std::string("x.pth")},
                                        {"url", url}})),
              formatted("settings.models.noSelfTest %@ %@", {"x.pth", "github.com"}));
    // The other value of "needs" leads to the text about a size that is not published, with the
    // same two arguments.
    EXPECT_EQ(modelsFailureText(failed(palomir::v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED,
                                       {{"needs", std::string("published_size")},
                                        {"file", std::string("x.pth")},
                                        {"url", url}})),
              formatted("settings.models.unpublished %@ %@", {"x.pth", "github.com"}));
    // The publisher's server did not serve it (a 403 or 404, or no network).
    EXPECT_EQ(modelsFailureText(failed(palomir::v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED,
                                       {{"url", url}, {"reason", std::string("HTTP 403")}})),
              formatted("settings.models.notServed %@", {"github.com"}));
    // The "self_test" detail on a checksum error selects a fixed text without arguments, so
    // neither a file nor an address has to be given.
    EXPECT_EQ(modelsFailureText(
                  failed(palomir::v1::ERROR_CODE_MODEL_CHECKSUM_MISMATCH, {{"self_test", true}})),
              modelsText("settings.models.selfTestFailed"));
    // Without any details there is nothing to name, and the failure falls back to the general text
    // for its code.
    const client::PalomirError download(palomir::v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED,
                                        "no checksum");
    EXPECT_EQ(modelsFailureText(download), client::localizedText(download).resolved());
}

}  // namespace
}  // namespace palomir::settings
