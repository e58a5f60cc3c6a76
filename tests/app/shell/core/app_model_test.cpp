// The application model before and without a ready backend: the exclusion of
// the palette and the shortcuts, the command list before ready, the view
// commands, and what the actions do without sub-models.
#include <gtest/gtest.h>

#include <QObject>

#include "app_model_fixture.hpp"

namespace palomir::shell {
namespace {

using testing::AppModelTest;

TEST_F(AppModelTest, PaletteAndShortcutsExcludeEachOtherBothWays) {
    model_ = makeModel();
    AppModel& m = *model_;
    struct Step {
        const char* name;
        bool writesPalette;
        bool value;
        bool palette;
        bool shortcuts;
    };
    const std::vector<Step> steps{
        {"palette shown", true, true, true, false},
        {"shortcuts shown hides the palette", false, true, false, true},
        {"palette shown again hides the shortcuts", true, true, true, false},
        {"palette written true again", true, true, true, false},
        {"shortcuts hidden changes nothing else", false, false, true, false},
        {"palette hidden", true, false, false, false},
        {"palette hidden again", true, false, false, false},
        {"shortcuts shown", false, true, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.writesPalette) {
            m.setPalettePresented(step.value);
        } else {
            m.setShowsShortcuts(step.value);
        }
        EXPECT_EQ(m.isPalettePresented(), step.palette);
        EXPECT_EQ(m.showsShortcuts(), step.shortcuts);
    }
    // The palette command writes true while the shortcuts are shown.
    m.perform(QStringLiteral("app.palette"));
    EXPECT_TRUE(m.isPalettePresented());
    EXPECT_FALSE(m.showsShortcuts());
}

TEST_F(AppModelTest, BeforeReadyTheTenAloneWithExportCopyAndPasteDisabled) {
    model_ = makeModel();
    for (Workspace workspace : kAllWorkspaces) {
        model_->setWorkspace(workspace);
        for (Workspace listed : kAllWorkspaces) {
            const std::vector<design::Command> list = model_->commands(listed);
            ASSERT_EQ(list.size(), 10u);
            for (const design::Command& command : list) {
                const bool gated = command.id() == QLatin1String("app.export") ||
                                   command.id() == QLatin1String("app.settings.copy") ||
                                   command.id() == QLatin1String("app.settings.paste");
                if (gated) {
                    EXPECT_FALSE(command.isEnabled()) << command.id().toStdString();
                }
            }
        }
    }
    // Run anyway, they do nothing.
    int told = 0;
    // The connection goes with `counting`, before the counter it writes.
    QObject counting;
    QObject::connect(model_.get(), &AppModel::exportPhotosChanged, &counting, [&] { ++told; });
    for (const char* id : {"app.export", "app.settings.copy", "app.settings.paste"}) {
        model_->perform(QString::fromLatin1(id));
    }
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(model_->showsExport());
}

TEST_F(AppModelTest, BackdropCyclesInThreeAndGroundToggles) {
    model_ = makeModel();
    settings::AppSettings& s = model_->settings();
    const style::Backdrop first = s.backdrop();
    std::vector<style::Backdrop> seen;
    for (int i = 0; i < 3; ++i) {
        model_->perform(QStringLiteral("app.backdrop.next"));
        seen.push_back(s.backdrop());
    }
    EXPECT_EQ(seen, (std::vector<style::Backdrop>{style::Backdrop::grey, style::Backdrop::opposite,
                                                  style::Backdrop::matching}));
    EXPECT_EQ(s.backdrop(), first);
    EXPECT_EQ(preferences_.stringValue(QStringLiteral("backdrop"), {}), QStringLiteral("matching"));
    const style::Ground ground = s.ground();
    model_->perform(QStringLiteral("app.ground.toggle"));
    EXPECT_NE(s.ground(), ground);
    model_->perform(QStringLiteral("app.ground.toggle"));
    EXPECT_EQ(s.ground(), ground);
}

TEST_F(AppModelTest, WithoutSubModelsFilesQueueAndActionsDoNothingVisible) {
    model_ = makeModel();
    AppModel& m = *model_;
    // Restore layout in either workspace: nothing to restore.
    for (Workspace workspace : kAllWorkspaces) {
        m.setWorkspace(workspace);
        m.perform(QStringLiteral("app.layout.restore"));
    }
    // Files wait for the library, in order.
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/photos/a.dng"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/photos/b.dng"));
    m.open(std::vector<QUrl>{a});
    m.open(std::vector<QUrl>{b});
    EXPECT_EQ(m.filesToOpen(), (std::vector<QUrl>{a, b}));
    // A photo opened without a library still goes to develop.
    m.setWorkspace(Workspace::library);
    m.open(QStringLiteral("7"));
    EXPECT_EQ(m.workspace(), Workspace::develop);
    // Memory pressure without a library is dropped.
    m.handleMemoryPressure(MemoryPressure::critical);
    // The export page covers the workspace without any sub-model.
    EXPECT_FALSE(m.isCovered());
    m.setShowsExport(true);
    EXPECT_TRUE(m.isCovered());
    // Show copies closes the settings window only, then the library shows.
    int closed = 0;
    m.setClosesSettingsWindow([&] { ++closed; });
    m.showCopies();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(m.showsExport());
    EXPECT_EQ(m.workspace(), Workspace::library);
    // Remove copies without a library: nothing, and no failure.
    const std::optional<client::Status> removed = await(m.removeCopies());
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(removed->ok());
}

}  // namespace
}  // namespace palomir::shell
