// The Agents tab offscreen over a scripted host: the switch and a folder
// chosen in the real open panel change the message at once, the copy
// confirmation ends 1.5 s after the first copy, folder texts under a private
// home, and grabs of its looks.
#include "palomir/settings/agent_settings.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "event_loop.hpp"
#include "model_harness.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/v1/system_service.pb.h"
#include "settings_scene.hpp"

namespace palomir::settings {
namespace {

using namespace std::chrono_literals;
using palomir::testing::FakeBackend;
using palomir::testing::runUntil;

// Serialises the reply, since the fake backend is scripted with the raw bytes of a message.
std::string infoBytes(bool servesSocket, std::uint32_t connections) {
    v1::GetInfoResponse info;
    info.set_serves_socket(servesSocket);
    info.set_socket_connections(connections);
    return info.SerializeAsString();
}

// Owns the tab's whole surroundings. Nothing is built until a test calls make(), so that a test
// can choose the command and the host's answers, or change the environment, first.
class AgentSettingsTest : public ::testing::Test {
  protected:
    // Scripts the host before the model and tab exist, because the shown tab starts to poll and
    // the first call needs its answer ready. An empty command stands for a machine without the
    // helper.
    void make(std::optional<QString> command, bool servesSocket = true,
              std::uint32_t connections = 0) {
        harness.fake().script("palomir.v1.SystemService/GetInfo",
                              FakeBackend::Answer(FakeBackend::When::beforeReturn, false,
                                                  infoBytes(servesSocket, connections)));
        harness.fake().script("palomir.host.AgentAccess/Set",
                              FakeBackend::Answer(FakeBackend::When::beforeReturn, false, ""));
        model = std::make_unique<AgentConnectionModel>(
            harness.host(), std::move(command),
            QStringLiteral("/home/me/Pictures/Library.palomircatalog"), scene.store);
        tab = new AgentSettings(*model, scene.clock);
        scene.window.resize(620, 440);
        scene.show(tab);
        harness.settle();
    }

    // The tab holds the model by reference and polls it while shown; the model
    // goes before the harness, whose end runs the event loop once more. The
    // tab goes first, so that a poll's answer still on its way then resumes
    // nothing on a model that is gone.
    void TearDown() override { delete tab; }

    testing::SettingsScene scene;
    palomir::testing::ModelHarness harness;
    std::unique_ptr<AgentConnectionModel> model;
    // Null until make() runs; TearDown may delete it even so, as deleting null does nothing.
    AgentSettings* tab = nullptr;
};

TEST_F(AgentSettingsTest, TheSwitchAndAChosenFolderChangeTheMessageAtOnce) {
    make(QStringLiteral("/opt/palomir/libexec/palomir/palomir"));
    ASSERT_TRUE(tab->showsMessage());
    // The switch runs opposite to the model's flag: checked means edits are allowed, so turning it
    // off sets readOnly and adds "--read-only" to the message.
    EXPECT_TRUE(tab->editsSwitch()->isChecked());
    EXPECT_EQ(tab->messageText().count(QStringLiteral("--read-only")), 0);

    QTest::mouseClick(tab->editsSwitch(), Qt::LeftButton);
    EXPECT_TRUE(model->readOnly());
    EXPECT_TRUE(tab->messageText().contains(QStringLiteral("\"--read-only\"")));

    QTemporaryDir folder;
    // The panel picks an existing directory, so the folder has to be there before its name is
    // typed.
    QDir(folder.path()).mkdir(QStringLiteral("Exports"));
    // isHidden() reports the button's own state, whereas isVisible() would also depend on the
    // window around it.
    EXPECT_TRUE(tab->clearButton()->isHidden());
    QTest::mouseClick(tab->chooseButton(), Qt::LeftButton);
    // The panel opens through the event loop, so the dialog may still be null just after the
    // click.
    ASSERT_TRUE(runUntil(
        [&] { return tab->openPanel()->dialog() && tab->openPanel()->dialog()->isVisible(); }));
    QFileDialog* dialog = tab->openPanel()->dialog();
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    // Makes the bare name typed below resolve inside the temporary folder.
    dialog->setDirectory(folder.path());
    // This is the object name of the line edit inside Qt's own file dialog. A native platform
    // dialog has no such child, and the test would stop at the check below.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->clear();
    QTest::keyClicks(name, QStringLiteral("Exports"));
    QPushButton* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    // The button stays disabled until the dialog accepts the typed name, and clicking a disabled
    // button does nothing. The dialog reads folders in the background, hence the wait.
    ASSERT_TRUE(runUntil([&] { return open->isEnabled(); }));
    open->click();
    const QString chosen = folder.filePath(QStringLiteral("Exports"));
    ASSERT_TRUE(runUntil([&] { return model->exportFolder() == chosen; }));
    EXPECT_TRUE(
        tab->messageText().contains(QStringLiteral("\"--export-root\", \"%1\"").arg(chosen)));
    EXPECT_FALSE(tab->clearButton()->isHidden());

    tab->clearButton()->click();
    EXPECT_FALSE(model->exportFolder().has_value());
    EXPECT_FALSE(tab->messageText().contains(QStringLiteral("--export-root")));
    // With no folder chosen the tab shows an em dash in place of a path.
    EXPECT_EQ(tab->shownFolder(), QStringLiteral("\u2014"));
    harness.settle();
}

// Copies at 0 s and 1 s. At 1.499 s the confirmation still shows and at 1.5 s it ends, counted
// from the first copy; a wait restarted by the second would last until 2.5 s.
TEST_F(AgentSettingsTest, TwoCopiesASecondApartEndTheConfirmationAfterTheFirst) {
    make(QStringLiteral("/opt/palomir/libexec/palomir/palomir"));
    const QString idle = tab->copyButton()->text();
    QTest::mouseClick(tab->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), tab->messageText());
    EXPECT_TRUE(tab->isCopied());
    EXPECT_EQ(tab->copyButton()->text(), settingsText("settings.agents.copied").resolved());
    // Lets the work started by the click run before the clock moves, so that its wait is counted
    // from now and not from after the step.
    palomir::testing::runPending();
    scene.clock.advance(1s);
    QTest::mouseClick(tab->copyButton(), Qt::LeftButton);
    palomir::testing::runPending();
    // Brings the time to 1.499 s after the first copy but only 0.499 s after the second.
    scene.clock.advance(499ms);
    palomir::testing::runPending();
    EXPECT_TRUE(tab->isCopied());
    scene.clock.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return !tab->isCopied(); }));
    EXPECT_EQ(tab->copyButton()->text(), idle);
}

TEST_F(AgentSettingsTest, ShowsTheCountOnlyForConnectedAgents) {
    for (std::uint32_t connections : {0u, 1u, 3u}) {
        SCOPED_TRACE(connections);
        harness.fake().script("palomir.v1.SystemService/GetInfo",
                              FakeBackend::Answer(FakeBackend::When::beforeReturn, false,
                                                  infoBytes(true, connections)));
        // Only the first turn builds the tab. The later turns change the scripted answer under the
        // same tab, so the new count has to arrive by polling.
        if (!model) make(QStringLiteral("/opt/palomir/palomir"), true, connections);
        // The last answer is in and the next wait has begun.
        harness.settle();
        scene.clock.advance(AgentConnectionModel::kPollInterval);
        // The count alone would not do: 0 could hold before an answer has arrived, so reachability
        // is awaited with it.
        ASSERT_TRUE(
            runUntil([&] { return model->connections() == connections && model->isReachable(); }));
        // For 0 the text must be empty, not a sentence saying zero.
        EXPECT_EQ(tab->connectionsText().isEmpty(), connections == 0);
        if (connections > 0) {
            EXPECT_TRUE(tab->connectionsText().contains(QString::number(connections)));
        }
    }
    EXPECT_EQ(tab->statusText(), settingsText("settings.agents.status.ready").resolved());
}

TEST(FolderText, ShortensOnlyTheHomeFolderAndWhatLiesInIt) {
    struct Case {
        std::optional<QString> folder;
        QString home;
        QString shown;
    };
    // A trailing slash on the home path must make no difference, and the home itself becomes "~"
    // without a slash. "/home/meadow" begins with the same characters as "/home/me" but is another
    // folder, so a bare prefix comparison would wrongly shorten it.
    const Case cases[] = {
        {std::nullopt, "/home/me", "\u2014"},
        {"/home/me/Exports", "/home/me", "~/Exports"},
        {"/home/me/Exports", "/home/me/", "~/Exports"},
        {"/home/me", "/home/me", "~"},
        {"/home/me", "/home/me/", "~"},
        {"/home/meadow/Exports", "/home/me", "/home/meadow/Exports"},
        {"/srv/work", "/home/me", "/srv/work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.value_or("none").toStdString() + " " + c.home.toStdString());
        EXPECT_EQ(folderText(c.folder, c.home), c.shown);
    }
}

TEST_F(AgentSettingsTest, ShowsTheFolderUnderAPrivateHome) {
    QTemporaryDir home;
    const QByteArray saved = qgetenv("HOME");
    // Set before the tab is made so that it sees the private home. The variable belongs to the
    // whole process, so it has to be put back for the tests that follow.
    qputenv("HOME", home.path().toUtf8());
    make(QStringLiteral("/opt/palomir/palomir"));
    model->setExportFolder(home.path() + QStringLiteral("/Exports"));
    EXPECT_EQ(tab->shownFolder(), QStringLiteral("~/Exports"));
    model->setExportFolder(home.path());
    EXPECT_EQ(tab->shownFolder(), QStringLiteral("~"));
    // Only EXPECT checks come before this line; an ASSERT among them could return early and leave
    // HOME pointing at a deleted folder.
    qputenv("HOME", saved);
    harness.settle();
}

TEST_F(AgentSettingsTest, LookReadyWithConnections) {
    make(QStringLiteral("/opt/palomir/libexec/palomir/palomir"), true, 2);
    ASSERT_TRUE(runUntil([&] { return model->connections() == 2; }));
    EXPECT_EQ(tab->dotColor(), QColor(52, 199, 89));
    palomir::testing::runPending();
    testing::saveShot(scene.window, QStringLiteral("settings_agents_ready_connections"));
}

TEST_F(AgentSettingsTest, LookWithoutAHelper) {
    // The host still serves its socket here, so the status and the dot show that a missing command
    // counts for more than a reachable host.
    make(std::nullopt, true, 0);
    EXPECT_FALSE(tab->showsMessage());
    EXPECT_EQ(tab->dotColor(), style::ViewContext::themeOf(tab).secondaryInk());
    EXPECT_EQ(tab->statusText(), settingsText("settings.agents.status.noCommand").resolved());
    palomir::testing::runPending();
    testing::saveShot(scene.window, QStringLiteral("settings_agents_no_helper"));
}

TEST_F(AgentSettingsTest, LookReadOnlyWithAFolder) {
    make(QStringLiteral("/opt/palomir/libexec/palomir/palomir"), true, 1);
    // Changed through the model and not the switch, so the unchecked switch below shows that the
    // tab follows changes it did not make.
    model->setReadOnly(true);
    // A long path with spaces, to show in the grab how the folder line and the message cope at the
    // window's width of 620.
    model->setExportFolder(
        QStringLiteral("/srv/shared/photo exports/for agents/a rather long folder name"));
    ASSERT_TRUE(runUntil([&] { return model->connections() == 1; }));
    EXPECT_FALSE(tab->editsSwitch()->isChecked());
    palomir::testing::runPending();
    testing::saveShot(scene.window, QStringLiteral("settings_agents_read_only_folder"));
}

}  // namespace
}  // namespace palomir::settings
