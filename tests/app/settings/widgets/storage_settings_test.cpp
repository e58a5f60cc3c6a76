// The storage tab over the storage model: scripted reports for the table of
// figures, and a real library for its clearing, its removals and their cards.
#include "palomir/settings/storage_settings.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>

#include "../storage_library.hpp"
#include "model_harness.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/storage_parts.hpp"
#include "settings_scene.hpp"

namespace palomir::settings {
namespace {

using palomir::testing::runPending;
using palomir::testing::runUntil;
using palomir::v1::StorageKind;
using palomir::v1::StorageUse;
using Case = StorageRemoval::Case;

// Full method names under which the harness keeps the model's calls. Stage answers the calls held
// under kGet, and one test fails a call held under kHistories to end a clearing.
constexpr const char* kGet = "palomir.v1.SystemService/GetStorage";
constexpr const char* kHistories = "palomir.v1.CatalogService/ClearHistories";
// Decimal gigabyte, ten to the ninth rather than a power of two. The 64-bit type matters, since 3
// * GB no longer fits in 32 bits.
constexpr std::uint64_t GB = 1'000'000'000;

// Goes through the same text table as the views, so the expectations follow a change of wording
// without being edited.
QString storageText(const char* key) { return settingsText(key).resolved(); }

// Builds one reported use. The path ends in the kind's number, so each kind gets its own path and
// a test can tell from the recorded path which row was revealed: a use whose kind has the value 2
// is revealed as "/caches/2".
StorageUse use(StorageKind kind, std::uint64_t bytes, bool clearable) {
    StorageUse u;
    u.set_kind(kind);
    u.set_bytes(bytes);
    u.set_clearable(clearable);
    u.set_path("/caches/" + std::to_string(int(kind)));
    return u;
}

// Records what it is asked to show; while `fails`, finds no file manager.
class RecordingReveal final : public design::FileReveal {
  public:
    // Records the paths before it reports failure, so a failed try still counts. The list grows by
    // paths, not by calls, and is never cleared: a failed and then a successful reveal of one path
    // each leave a size of 2. The callback may be empty, hence the check.
    void showItems(const QStringList& paths, Failed failed) override {
        items << paths;
        if (fails && failed) failed();
    }
    // Kept in a separate list so that a test can tell the reveal of a folder, as for the copies,
    // from the reveal of an item, as for the reported uses.
    void showFolders(const QStringList& paths, Failed failed) override {
        folders << paths;
        if (fails && failed) failed();
    }
    QStringList items;
    QStringList folders;
    // Read on each call, so a test can switch it between two clicks on the same tab.
    bool fails = false;
};

// Gives an empty string for a label that is missing, hidden or blank, so an empty result alone
// doesn't say which. Visibility is judged relative to `root`, so an ancestor hidden above `root`
// makes no difference. Only the first label of that name is looked at.
QString labelText(QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

// Every clear, clear-caches and removal button, and whether each is enabled.
std::vector<bool> freeingButtons(StorageSettings& tab) {
    // The clear-caches button comes first and is always in the list, so a caller looping over the
    // result has at least one button to check.
    std::vector<bool> enabled{tab.clearCachesButton()->isEnabled()};
    for (StorageRow* row : tab.rows()) {
        // Rows may have no action at all. Comparing the text leaves out the button that leads to
        // the models, which stays enabled while an operation runs and would break a check that all
        // of these are disabled.
        if (row->actionButton() &&
            row->actionButton()->text() == storageText("settings.storage.clear"))
            enabled.push_back(row->actionButton()->isEnabled());
    }
    // A case without a button, such as the copies when there is no copies folder, is left out
    // rather than counted as disabled.
    for (Case which : {Case::histories, Case::copies, Case::library}) {
        if (QAbstractButton* button = tab.removalButton(which))
            enabled.push_back(button->isEnabled());
    }
    return enabled;
}

// A tab over a scripted storage model in a window.
struct Stage {
    // Call once per Stage, because the scene installs a new layout on its window each time. The
    // uses are taken by value since they are moved into the report below.
    StorageSettings& show(std::vector<StorageUse> uses) {
        tab = new StorageSettings(
            model, [this] { ++modelsShown; }, scene.ticker, reveal);
        scene.show(tab);
        scene.window.resize(560, 640);
        palomir::v1::GetStorageResponse report;
        for (StorageUse& u : uses) *report.add_uses() = std::move(u);
        // The first report and the one the appearance asked for.
        for (std::uint64_t id : harness.held(kGet, 2)) harness.answer(id, report);
        // Lets the answers reach the model and the tab before the caller looks at rows or labels.
        // Both calls got the same report, so the order in which they arrive doesn't change the
        // result.
        runPending();
        return *tab;
    }

    // The order of these members matters. The model is built on the harness's host, and the scene
    // comes after the model, so on destruction the window goes before the model that the tab
    // refers to.
    palomir::testing::ModelHarness harness;
    client::StorageModel model{harness.host()};
    testing::SettingsScene scene;
    // Shared with the tab, so the test can still read the recorded paths and switch `fails` after
    // handing it over.
    std::shared_ptr<RecordingReveal> reveal = std::make_shared<RecordingReveal>();
    StorageSettings* tab = nullptr;
    int modelsShown = 0;
};

// An empty report makes the total 0. Both figures then read as the text for zero, and the bar has
// no segments at all rather than segments without width.
TEST(StorageSettingsTest, TotalZeroShowsTheWordAndABareTrackWithEverythingDisabled) {
    Stage stage;
    StorageSettings& tab = stage.show({});
    EXPECT_EQ(labelText(&tab, "totalBytes"), storageText("settings.bytes.zero"));
    EXPECT_EQ(labelText(&tab, "clearableBytes"), storageText("settings.bytes.zero"));
    EXPECT_TRUE(tab.usageBar()->segments().empty());
    EXPECT_FALSE(tab.clearCachesButton()->isEnabled());
    EXPECT_TRUE(tab.rows().empty());
    EXPECT_TRUE(tab.failureText().isEmpty());
    // The section is opened and the loop run first, because the removal buttons looked up next
    // belong to what it discloses.
    stage.tab->disclosure()->click();
    runPending();
    // No copies folder: the histories and library rows only.
    EXPECT_NE(tab.removalButton(Case::histories), nullptr);
    EXPECT_EQ(tab.removalButton(Case::copies), nullptr);
    EXPECT_NE(tab.removalButton(Case::library), nullptr);
    testing::saveShot(stage.scene.window, QStringLiteral("settings_storage_empty"));
}

TEST(StorageSettingsTest, TheTableOfReports) {
    // What one storage row should show. `enabled` is compared only when there is a button, so its
    // value means nothing beside an empty `action`.
    struct Row {
        StoragePlace place;
        QString action;  // empty: no button
        bool enabled;
    };
    // A report and all that should follow from it. The rows are listed in the order the tab shows
    // them, which need not be the order of the uses: the catalog is expected before the compiled
    // models although it is reported after them.
    struct Report {
        const char* name;
        std::vector<StorageUse> uses;
        std::vector<Row> rows;
        bool clearCaches;
        // Widths are the bar's width times the share of the total, with a floor. One byte beside 3
        // GB would get far less than a thousandth of a point and is raised to 2, so the widths may
        // add up to more than 100. With two uses of one kind at 1 GB each, the second gets no row
        // or segment but still counts in the total, which leaves the first 100 * 1/2 = 50.
        std::vector<UsageSegment> segments;  // at a bar of 100 points
    };
    const QString clear = storageText("settings.storage.clear");
    // A kind at 0 bytes keeps its row with a disabled clear button, but gets no segment and
    // doesn't enable the clear-caches button. The models' action depends on the clearable flag:
    // without it the button manages and is enabled, yet leaves nothing for the clear-caches
    // button.
    const Report reports[] = {
        {"a byte among gigabytes",
         {use(palomir::v1::STORAGE_KIND_CATALOG, 3 * GB, false),
          use(palomir::v1::STORAGE_KIND_THUMBNAILS, 1, true)},
         {{StoragePlace::catalog, {}, false}, {StoragePlace::thumbnails, clear, true}},
         true,
         {{StoragePlace::catalog, 100 * (double(3 * GB) / double(3 * GB + 1))},
          {StoragePlace::thumbnails, 2}}},
        {"two uses of one kind: the first only",
         {use(palomir::v1::STORAGE_KIND_BAKED_RESULTS, GB, true),
          use(palomir::v1::STORAGE_KIND_BAKED_RESULTS, GB, true)},
         {{StoragePlace::bakedResults, clear, true}},
         true,
         {{StoragePlace::bakedResults, 50}}},
        {"a clearable kind at 0 bytes",
         {use(palomir::v1::STORAGE_KIND_COMPILED_MODELS, 0, true),
          use(palomir::v1::STORAGE_KIND_CATALOG, GB, false)},
         {{StoragePlace::catalog, {}, false}, {StoragePlace::compiledModels, clear, false}},
         false,
         {{StoragePlace::catalog, 100}}},
        {"models not clearable lead to the models tab",
         {use(palomir::v1::STORAGE_KIND_MODELS, GB, false)},
         {{StoragePlace::models, storageText("settings.storage.manage"), true}},
         false,
         {{StoragePlace::models, 100}}},
        {"models clearable are cleared",
         {use(palomir::v1::STORAGE_KIND_MODELS, GB, true)},
         {{StoragePlace::models, clear, true}},
         true,
         {{StoragePlace::models, 100}}},
    };
    for (const Report& report : reports) {
        SCOPED_TRACE(report.name);
        // A new model and tab for each report, so no row or figure carries over from the one
        // before.
        Stage stage;
        StorageSettings& tab = stage.show(report.uses);
        const std::vector<StorageRow*> rows = tab.rows();
        // Must be fatal, since the loop below indexes both lists with the same counter.
        ASSERT_EQ(rows.size(), report.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->place(), report.rows[i].place);
            QAbstractButton* action = rows[i]->actionButton();
            // A missing button is compared as an empty string, which matches the empty `action` in
            // the table.
            EXPECT_EQ(action ? action->text() : QString(), report.rows[i].action);
            if (action) {
                EXPECT_EQ(action->isEnabled(), report.rows[i].enabled);
            }
            // The reveal doesn't depend on the size or on the clearable flag: a row at 0 bytes
            // offers it too.
            EXPECT_TRUE(rows[i]->revealButton()->isEnabled());
        }
        EXPECT_EQ(tab.clearCachesButton()->isEnabled(), report.clearCaches);
        // Computed at a fixed width of 100, so the expected numbers don't depend on how wide the
        // window lays out the real bar.
        EXPECT_EQ(usageSegments(stage.model.uses(), stage.model.copiesBytes(),
                                stage.model.totalBytes(), 100),
                  report.segments);
        // The real bar is checked only against the minimum width. Taking the last segment needs a
        // list that isn't empty, so each report in the table must have at least one use with
        // bytes.
        EXPECT_GE(tab.usageBar()->segments().back().width, kMinimumSegmentWidth);
    }
}

TEST(StorageSettingsTest, AShowInTheFileManagerThatFindsNoneSaysSoUntilTheNextTry) {
    Stage stage;
    StorageSettings& tab = stage.show({use(palomir::v1::STORAGE_KIND_THUMBNAILS, GB, true)});
    // Set after the tab is shown, so it acts on the clicks that follow.
    stage.reveal->fails = true;
    tab.rows().front()->revealButton()->click();
    runPending();
    EXPECT_EQ(stage.reveal->items.size(), 1);
    EXPECT_EQ(tab.revealFailureText(), storageText("settings.storage.revealFailed"));
    // The one place here where the wording itself is pinned, so it holds only when the strings
    // resolve to English.
    EXPECT_EQ(labelText(&tab, "revealFailure"), QStringLiteral("No file manager found"));
    stage.reveal->fails = false;
    tab.rows().front()->revealButton()->click();
    runPending();
    // Counts both tries, the failed one included. The second one finds a file manager, and that
    // takes the message away.
    EXPECT_EQ(stage.reveal->items.size(), 2);
    EXPECT_TRUE(tab.revealFailureText().isEmpty());
    EXPECT_TRUE(labelText(&tab, "revealFailure").isEmpty());
}

TEST(StorageSettingsTest, ManageStaysEnabledWhileAnOperationRunsAndShowsTheModels) {
    Stage stage;
    // The models' row comes first and the thumbnails' row last, which is why the checks below use
    // front() and back().
    StorageSettings& tab = stage.show({use(palomir::v1::STORAGE_KIND_MODELS, GB, false),
                                       use(palomir::v1::STORAGE_KIND_THUMBNAILS, GB, true)});
    // Started on the model directly, not through a button. The harness holds the call, so the
    // operation goes on until the test fails it further down.
    stage.model.clearHistories();
    runPending();
    // Without a running operation the checks below would prove nothing about the busy state, so
    // the test stops here if there is none.
    ASSERT_TRUE(stage.model.freeing().has_value());
    QAbstractButton* manage = tab.rows().front()->actionButton();
    EXPECT_TRUE(manage->isEnabled());
    EXPECT_FALSE(tab.rows().back()->actionButton()->isEnabled());
    EXPECT_FALSE(tab.clearCachesButton()->isEnabled());
    manage->click();
    EXPECT_EQ(stage.modelsShown, 1);
    // Revealing is still possible during the operation. The expected path is the one that use()
    // builds from the kind's number.
    tab.rows().front()->revealButton()->click();
    EXPECT_EQ(stage.reveal->items, QStringList{QStringLiteral("/caches/2")});
    // The clearing fails: the failure line shows it.
    stage.harness.fail(stage.harness.held(kHistories).front(), 300, "held elsewhere");
    runPending();
    EXPECT_FALSE(tab.failureText().isEmpty());
    EXPECT_EQ(labelText(&tab, "failure"), tab.failureText());
    // A clearing that failed reports no freed amount, so the failure line and the freed line don't
    // appear together.
    EXPECT_TRUE(tab.freedText().isEmpty());
}

class StorageSettingsRealTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the bodies can
        // rely on the library and the tab being there.
        ASSERT_TRUE(library_.make());
        model_ = std::make_unique<client::StorageModel>(library_.host());
        // Done before the tab is built, so the tab starts over a model that already knows its
        // copies.
        model_->setCopies(library_.copies());
        tab_ = new StorageSettings(
            *model_, [] {}, scene_.ticker, reveal_);
        scene_.show(tab_);
        scene_.window.resize(600, 860);
        ASSERT_TRUE(runUntil(
            [&] {
                // The loop is run inside the condition because the reports arrive over it and the
                // rows follow the model. The use is tested for presence before its bytes are read.
                // Waiting for thumbnails with more than 0 bytes gives the clearing test something
                // to free.
                runPending();
                return model_->use(palomir::v1::STORAGE_KIND_THUMBNAILS) &&
                       model_->use(palomir::v1::STORAGE_KIND_THUMBNAILS)->bytes() > 0 &&
                       model_->copiesCount() == testing::StorageLibrary::kCopies &&
                       tab_->rows().size() >= 3;
            },
            testing::kPatience));
    }

    // The second removal card's action, after the first one's.
    void confirmTwice(Case which) {
        // A fatal check leaves only this helper, not the test that called it.
        ASSERT_NE(tab_->removalButton(which), nullptr);
        tab_->removalButton(which)->click();
        ASSERT_NE(tab_->card(), nullptr);
        EXPECT_EQ(tab_->card()->objectName(), (StorageRemoval{which, false}).identity());
        tab_->card()->actionButton()->click();
        // The card is fetched again after the click, because the first action puts another card in
        // its place. The two are told apart by the identity of the same case with its flag false
        // and then true, and the sheet stays up between them.
        ASSERT_NE(tab_->card(), nullptr);
        EXPECT_EQ(tab_->card()->objectName(), (StorageRemoval{which, true}).identity());
        EXPECT_TRUE(design::SheetPresenter::of(&scene_.window)->isSheetShown());
        tab_->card()->actionButton()->click();
        EXPECT_FALSE(design::SheetPresenter::of(&scene_.window)->isSheetShown());
    }

    // Declared in the order of dependence: the library outlives the model on its host, and the
    // model outlives the window that holds the tab. The model is a pointer because it can be
    // created only after make() has succeeded.
    testing::StorageLibrary library_;
    std::unique_ptr<client::StorageModel> model_;
    testing::SettingsScene scene_;
    std::shared_ptr<RecordingReveal> reveal_ = std::make_shared<RecordingReveal>();
    StorageSettings* tab_ = nullptr;
};

TEST_F(StorageSettingsRealTest, TheReportedKindsTheCopiesAndClearingThumbnails) {
    std::vector<StoragePlace> places;
    for (StorageRow* row : tab_->rows()) places.push_back(row->place());
    // Fatal, because the next lines index the list.
    ASSERT_GE(places.size(), 3u);
    EXPECT_EQ(places[0], StoragePlace::catalog);
    EXPECT_EQ(places[1], StoragePlace::copies);
    StorageRow* copies = tab_->rows()[1];
    EXPECT_EQ(copies->findChild<QLabel*>(QStringLiteral("note"))->text(),
              client::Strings::launch().format(settingsText("settings.storage.copies.note %lld"),
                                               {std::int64_t(testing::StorageLibrary::kCopies)}));
    EXPECT_EQ(copies->findChild<QLabel*>(QStringLiteral("size"))->text(),
              byteCountText(model_->copiesBytes()));
    EXPECT_TRUE(copies->actionButton()->isEnabled());
    // The copies are revealed as a folder, so the path lands in `folders` and not in `items`.
    copies->revealButton()->click();
    EXPECT_EQ(reveal_->folders, QStringList{library_.copiesFolder()});
    // The copies' action is passed on to the library, whose counter shows one call. It clears
    // nothing, unlike the clear buttons of the caches.
    copies->actionButton()->click();
    EXPECT_EQ(library_.shows, 1);
    EXPECT_EQ(tab_->disclosure()->chevronDegrees(), 0.0);
    tab_->disclosure()->click();
    EXPECT_TRUE(tab_->showsLibrary());
    // The chevron turns with the quick motion, down when open.
    EXPECT_LT(tab_->disclosure()->chevronDegrees(), 90.0);
    // Moves the virtual clock by 120 * 16 = 1920 ms without waiting in real time. Until the clock
    // moves, the chevron has not arrived, which is what the check above relies on.
    for (int frame = 0; frame < 120; ++frame) scene_.clock.advance(std::chrono::milliseconds(16));
    EXPECT_NEAR(tab_->disclosure()->chevronDegrees(), 90.0, 0.5);
    runPending();
    testing::saveShot(scene_.window, QStringLiteral("settings_storage_real_open"));

    // Looked up again by place, since the order is asserted only for the first two rows.
    StorageRow* thumbnails = nullptr;
    for (StorageRow* row : tab_->rows()) {
        if (row->place() == StoragePlace::thumbnails) thumbnails = row;
    }
    ASSERT_NE(thumbnails, nullptr);
    // The running state is set within the click itself, as no loop runs before the next check.
    // Clearing a single kind counts as freeing caches.
    thumbnails->actionButton()->click();
    ASSERT_EQ(model_->freeing(), client::StorageModel::Freeing::caches);
    // While it runs every clear and removal button waits; the section's button does not.
    for (bool enabled : freeingButtons(*tab_)) EXPECT_FALSE(enabled);
    EXPECT_TRUE(tab_->disclosure()->isEnabled());
    ASSERT_TRUE(runUntil([&] { return !model_->freeing().has_value(); }, testing::kPatience));
    // The model is done at this point; the loop is run once more so that the tab's text can follow
    // it.
    runPending();
    ASSERT_TRUE(model_->freed().has_value());
    EXPECT_GT(*model_->freed(), 0u);
    EXPECT_EQ(tab_->freedText(),
              client::Strings::launch().format(settingsText("settings.storage.freed %@"),
                                               {byteCountText(*model_->freed())}));
    EXPECT_EQ(labelText(tab_, "freed"), tab_->freedText());
    testing::saveShot(scene_.window, QStringLiteral("settings_storage_real_freed"));
}

TEST_F(StorageSettingsRealTest, RemovalsAskTwiceAndAnyOtherEndRemovesNothing) {
    tab_->disclosure()->click();
    runPending();
    design::SheetPresenter* sheets = design::SheetPresenter::of(&scene_.window);
    // Keep on either card, and the sheet closed otherwise.
    for (int ending = 0; ending < 3; ++ending) {
        // Ending 0 keeps on the first card, 1 goes on to the second card and keeps there, and 2
        // dismisses the sheet from the first. Each must leave no confirmation pending and start no
        // operation, so the next round can open a card again.
        SCOPED_TRACE(ending);
        tab_->removalButton(Case::copies)->click();
        if (ending == 1) tab_->card()->actionButton()->click();
        ASSERT_NE(tab_->card(), nullptr);
        if (ending == 2)
            sheets->dismiss();
        else
            tab_->card()->keepButton()->click();
        EXPECT_FALSE(sheets->isSheetShown());
        EXPECT_EQ(tab_->removals().confirming(), std::nullopt);
        EXPECT_FALSE(model_->freeing().has_value());
    }
    // Looks at the files themselves and not at the model's figures, which could be out of date.
    EXPECT_EQ(library_.copiesFiles().size(), std::size_t(testing::StorageLibrary::kCopies));

    // The histories: the card's second action closes the sheet, then clears.
    tab_->removalButton(Case::histories)->click();
    testing::saveShot(scene_.window, QStringLiteral("settings_storage_histories_first_card"));
    tab_->card()->actionButton()->click();
    testing::saveShot(scene_.window, QStringLiteral("settings_storage_histories_second_card"));
    tab_->card()->actionButton()->click();
    EXPECT_FALSE(sheets->isSheetShown());
    EXPECT_EQ(model_->freeing(), client::StorageModel::Freeing::histories);
    ASSERT_TRUE(runUntil([&] { return !model_->freeing().has_value(); }, testing::kPatience));
    runPending();
    // The end of the operation alone doesn't tell success from failure, so the failure is checked
    // separately.
    EXPECT_EQ(model_->failure(), std::nullopt);
    ASSERT_TRUE(model_->freed().has_value());
    EXPECT_FALSE(tab_->freedText().isEmpty());

    confirmTwice(Case::copies);
    ASSERT_TRUE(runUntil([&] { return !model_->freeing().has_value(); }, testing::kPatience));
    EXPECT_TRUE(library_.copiesFiles().isEmpty());
    ASSERT_TRUE(runUntil(
        [&] {
            // The files are gone when the operation ends, but the model's count and size follow
            // only with a later report, so this takes a second wait.
            runPending();
            return model_->copiesCount() == 0 && model_->copiesBytes() == 0;
        },
        testing::kPatience));
    // The button stays in place and is disabled; it isn't removed with the last copy.
    EXPECT_FALSE(tab_->removalButton(Case::copies)->isEnabled());
    // The empty folder still exists: its reveal stays.
    for (StorageRow* row : tab_->rows()) {
        if (row->place() == StoragePlace::copies) {
            // The reveal depends on the folder being there and the action on there being copies,
            // so an empty folder enables one and not the other.
            EXPECT_TRUE(row->revealButton()->isEnabled());
            EXPECT_FALSE(row->actionButton()->isEnabled());
            // Gone from the disk: the next paint disables the reveal.
            ASSERT_TRUE(QDir(library_.copiesFolder()).removeRecursively());
            // repaint() paints at once, without the loop, so the state can be checked on the next
            // line.
            row->repaint();
            EXPECT_FALSE(row->revealButton()->isEnabled());
        }
    }

    int deletions = 0;
    // The callback takes the place of a real deletion and only counts. It also checks the order:
    // the sheet must be closed before the library's deletion begins.
    model_->setDeletesLibrary([&] {
        ++deletions;
        EXPECT_FALSE(sheets->isSheetShown());
    });
    confirmTwice(Case::library);
    // Exactly one call, made within the second card's click, since nothing runs the loop in
    // between.
    EXPECT_EQ(deletions, 1);
}

}  // namespace
}  // namespace palomir::settings
