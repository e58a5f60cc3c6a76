// The settings window over the application model with a real backend in
// private folders: its tabs before and after the catalog opens, the jump to
// Updates with a marked release, the storage tab's switch to Models, the
// window's palette by ground, its height following the tab, and the gear
// under the library's sidebar. Grabs of every tab, night and day.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QVBoxLayout>

#include "palomir/client/strings.hpp"
#include "palomir/settings/settings_buttons.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/settings_theme.hpp"
#include "palomir/settings/settings_view.hpp"
#include "palomir/settings/storage_settings.hpp"
#include "root_fixture.hpp"

namespace palomir::shell {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runPending;
using palomir::testing::runUntil;
using Tab = settings::SettingsView::Tab;
using testing::saveShot;

const char* tabName(Tab tab) {
    switch (tab) {
        case Tab::display:
            return "display";
        case Tab::library:
            return "library";
        case Tab::models:
            return "models";
        case Tab::agents:
            return "agents";
        case Tab::storage:
            return "storage";
        case Tab::privacy:
            return "privacy";
        case Tab::updates:
            return "updates";
    }
    return "";
}

class SettingsWindowTest : public testing::RootViewTest {
  protected:
    // The settings window as the entry makes it: the application's theme,
    // the screens' content, fixed to the content's size.
    settings::SettingsView* openWindow() {
        settingsWindow_ = std::make_unique<QWidget>();
        settings::wearSettingsTheme(settingsWindow_.get(), app_->settings());
        auto* column = new QVBoxLayout(settingsWindow_.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSizeConstraint(QLayout::SetFixedSize);
        QWidget* content = screens_.settingsView(*app_);
        column->addWidget(content);
        settingsWindow_->show();
        runPending();
        return content->findChild<settings::SettingsView*>();
    }

    void TearDown() override {
        settingsWindow_.reset();
        RootViewTest::TearDown();
    }

    std::unique_ptr<QWidget> settingsWindow_;
};

TEST_F(SettingsWindowTest, TabsFollowTheModelsAndTheWindowFollowsTheTab) {
    makeModel();
    settings::SettingsView* view = openWindow();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tabs(), (std::vector<Tab>{Tab::display, Tab::privacy, Tab::updates}));
    EXPECT_EQ(view->tab(), Tab::display);
    EXPECT_EQ(view->width(), settings::SettingsView::kWidth);

    show();
    ASSERT_TRUE(settled());
    ASSERT_EQ(app_->backend().state().kind, client::Backend::State::Kind::ready);
    runPending();
    EXPECT_EQ(view->tabs(), (std::vector<Tab>{Tab::display, Tab::library, Tab::models, Tab::agents,
                                              Tab::storage, Tab::privacy, Tab::updates}));
    // The buttons read the tabs' titles, in the tabs' order.
    for (Tab tab : view->tabs()) {
        EXPECT_EQ(
            view->tabButton(tab)->text(),
            settings::settingsText(settings::SettingsView::titleKey(tab).toLatin1().constData())
                .resolved());
    }

    // The window is as tall as the selected tab.
    std::map<Tab, int> heights;
    for (Tab tab : {Tab::privacy, Tab::display, Tab::updates}) {
        QTest::mouseClick(view->tabButton(tab), Qt::LeftButton);
        runPending();
        EXPECT_EQ(view->tab(), tab);
        EXPECT_TRUE(view->page(tab)->isVisible());
        heights[tab] = settingsWindow_->height();
    }
    EXPECT_NE(heights[Tab::privacy], heights[Tab::updates]);

    // The storage tab's models row switches to the Models tab once its use is read.
    view->setTab(Tab::storage);
    const QString manage = settings::settingsText("settings.storage.manage").resolved();
    QAbstractButton* manageButton = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            for (QAbstractButton* button :
                 view->page(Tab::storage)->findChildren<QAbstractButton*>()) {
                if (button->text() == manage && button->isVisible()) manageButton = button;
            }
            return manageButton != nullptr;
        },
        1min));
    runPending();
    QTest::mouseClick(manageButton, Qt::LeftButton);
    EXPECT_EQ(view->tab(), Tab::models);
}

TEST_F(SettingsWindowTest, EveryTabNightAndDay) {
    makeModel();
    show();
    ASSERT_TRUE(settled());
    settings::SettingsView* view = openWindow();
    ASSERT_EQ(view->tabs().size(), 7u);
    for (style::Ground ground : {style::Ground::night, style::Ground::day}) {
        app_->settings().setGround(ground);
        runPending();
        // Light by day, dark by night, at once.
        const int window = settingsWindow_->palette().color(QPalette::Window).lightness();
        if (ground == style::Ground::day) {
            EXPECT_GT(window, 128);
        } else {
            EXPECT_LT(window, 128);
        }
        for (Tab tab : view->tabs()) {
            view->setTab(tab);
            runPending();
            saveShot(settingsWindow_->grab().toImage(),
                     QStringLiteral("settings-window-%1-%2")
                         .arg(QString::fromLatin1(tabName(tab)), ground == style::Ground::day
                                                                     ? QStringLiteral("day")
                                                                     : QStringLiteral("night")));
        }
    }
}

TEST_F(SettingsWindowTest, TheTabsReceiveTheIncreasedContrast) {
    for (const bool increased : {false, true}) {
        SCOPED_TRACE(increased);
        makeModel();
        preferences_.set(client::PreferenceValue(increased),
                         QStringLiteral("accessibility.increaseContrast"));
        settings::SettingsView* view = openWindow();
        for (Tab tab : view->tabs()) {
            EXPECT_EQ(style::ViewContext::themeOf(view->page(tab)).increasedContrast(), increased)
                << tabName(tab);
        }
        settingsWindow_.reset();
        app_.reset();
    }
}

TEST_F(SettingsWindowTest, AMarkedReleaseOpensTheUpdatesTab) {
    makeModel();
    const settings::UpdateModel::Release release{QStringLiteral("9.0"), QStringLiteral("Notes."),
                                                 std::nullopt};
    // Without a release the first opening shows Display.
    EXPECT_EQ(openWindow()->tab(), Tab::display);
    app_->updates().offer(release, false);
    EXPECT_EQ(openWindow()->tab(), Tab::updates);
    // The dot switched off leaves the first tab.
    app_->updates().setShowsDot(false);
    EXPECT_EQ(openWindow()->tab(), Tab::display);
    // Each time it comes on screen again.
    app_->updates().setShowsDot(true);
    settings::SettingsView* view = openWindow();
    view->setTab(Tab::privacy);
    settingsWindow_->hide();
    settingsWindow_->show();
    runPending();
    EXPECT_EQ(view->tab(), Tab::updates);
    saveShot(settingsWindow_->grab().toImage(), QStringLiteral("settings-window-release"));
}

TEST_F(SettingsWindowTest, TheGearOpensTheSettingsAndCarriesTheDot) {
    makeModel();
    int opened = 0;
    screens_.setOpensSettings([&opened] { ++opened; });
    std::unique_ptr<QWidget> buttons(screens_.settingsButtons(app_->settings(), app_->updates()));
    auto* shown = dynamic_cast<settings::SettingsButtons*>(buttons.get());
    ASSERT_NE(shown, nullptr);
    buttons->show();
    QTest::mouseClick(shown->gear(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(shown->gear()->showsDot());
    app_->updates().offer({QStringLiteral("9.0"), QString(), std::nullopt}, false);
    EXPECT_TRUE(shown->gear()->showsDot());
    EXPECT_EQ(shown->gear()->accessibleName(),
              settings::settingsText("settings.open.update").resolved());
}

}  // namespace
}  // namespace palomir::shell
