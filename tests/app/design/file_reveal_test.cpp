// Showing files and folders in the file manager: the URIs sent, the checked
// folders of the fallback (a link to a folder is never opened, a file only
// through its folder), and the calls over a private session bus of a real
// dbus-daemon, answered by a file manager the test registers, or by nobody.

#include "palomir/design/file_reveal.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "event_loop.hpp"
#include "spawned_process.hpp"

namespace palomir::design {
namespace {

using palomir::testing::runUntil;

class Folders : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(dir_.path()).mkpath("Trip") && QDir(dir_.path()).mkpath("Odd & <name>"));
        QFile photo(path("Trip/a.jpg"));
        ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
        ASSERT_EQ(::symlink(path("Trip").toLocal8Bit().constData(),
                            path("link").toLocal8Bit().constData()),
                  0);
        ASSERT_EQ(::symlink(path("Trip/a.jpg").toLocal8Bit().constData(),
                            path("linked.jpg").toLocal8Bit().constData()),
                  0);
    }
    QString path(const QString& name) const { return dir_.path() + "/" + name; }
    QTemporaryDir dir_;
};

TEST_F(Folders, OnlyPlainDirectoriesAreOpened) {
    struct Case {
        const char* name;
        QStringList paths;
        bool asFolders;
        QStringList opened;
    };
    const std::vector<Case> cases{
        {"a folder", {path("Trip")}, true, {path("Trip")}},
        {"a file's folder", {path("Trip/a.jpg")}, false, {path("Trip")}},
        {"a link to a folder", {path("link")}, true, {}},
        {"a file handed as a folder", {path("Trip/a.jpg")}, true, {}},
        {"a link to a file: its own folder", {path("linked.jpg")}, false, {dir_.path()}},
        {"a relative path", {"Trip"}, true, {}},
        {"nothing there", {path("gone")}, true, {}},
        {"each once, in order",
         {path("Odd & <name>"), path("Trip"), path("Trip/")},
         true,
         {path("Odd & <name>"), path("Trip")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopFileReveal::fallbackFolders(c.paths, c.asFolders), c.opened) << c.name;
    EXPECT_TRUE(isPlainDirectory(path("Trip")));
    EXPECT_FALSE(isPlainDirectory(path("link")));
}

TEST(FileManagerUris, EncodesEachAbsolutePath) {
    EXPECT_EQ(fileManagerUris({"/p/Odd & <name> #1", "relative", "/p/Ünï"}),
              (QStringList{"file:///p/Odd%20&%20%3Cname%3E%20%231", "file:///p/%C3%9Cn%C3%AF"}));
}

TEST_F(Folders, WithoutABusTheCheckedFolderIsOpened) {
    QList<QUrl> opened;
    DesktopFileReveal reveal(QDBusConnection(QStringLiteral("palomir-no-bus")),
                             [&](const QUrl& url) {
                                 opened << url;
                                 return true;
                             });
    reveal.showFolders({path("Trip"), path("link")});
    reveal.showItems({path("Trip/a.jpg")});
    EXPECT_EQ(opened,
              (QList<QUrl>{QUrl::fromLocalFile(path("Trip")), QUrl::fromLocalFile(path("Trip"))}));
}

// Without a file manager, an opener that cannot open the folder, or nothing
// left to show: the caller hears of it, once; an opened folder is no failure.
TEST_F(Folders, ARevealThatShowsNothingSaysSo) {
    const struct {
        const char* name;
        bool opens;
        QStringList paths;
        bool asFolders;
        int failures;
    } cases[] = {
        {"opened", true, {path("Trip/a.jpg")}, false, 0},
        {"no opener", false, {path("Trip/a.jpg")}, false, 1},
        {"only a link", true, {path("link")}, true, 1},
        {"no absolute path", true, {QStringLiteral("relative")}, false, 1},
        {"one of two opened", true, {path("link"), path("Trip")}, true, 0},
    };
    for (const auto& c : cases) {
        DesktopFileReveal reveal(QDBusConnection(QStringLiteral("palomir-no-bus")),
                                 [&](const QUrl&) { return c.opens; });
        int failures = 0;
        if (c.asFolders)
            reveal.showFolders(c.paths, [&] { ++failures; });
        else
            reveal.showItems(c.paths, [&] { ++failures; });
        EXPECT_EQ(failures, c.failures) << c.name;
    }
}

// A file manager on the private bus, recording what it is asked.
class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    QStringList items;
    QStringList folders;
  public slots:
    void ShowItems(const QStringList& uris, const QString&) { items << uris; }
    void ShowFolders(const QStringList& uris, const QString&) { folders << uris; }
};

// A private session bus: dbus-daemon started with posix_spawn rather than
// QProcess, whose start ThreadSanitizer cannot follow (the child runs on the
// parent's memory, and the sanitizer then misses the main thread's locks).
class PrivateBus : public Folders {
  protected:
    void SetUp() override {
        Folders::SetUp();
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
        daemon_ = std::make_unique<palomir::testing::SpawnedProcess>(
            daemon,
            QStringList{QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")},
            QProcessEnvironment(), palomir::testing::SpawnedProcess::ErrorOutput::Joined);
        // The address it prints first; a machine whose daemon cannot run a
        // session bus (it printed none within ten seconds) skips these.
        const std::optional<QByteArray> printed = daemon_->readLine(std::chrono::seconds(10));
        if (printed) address_ = QString::fromUtf8(*printed).trimmed();
        if (address_.isEmpty()) GTEST_SKIP() << "no private session bus";
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("palomir-fm");
        QDBusConnection::disconnectFromBus("palomir-app");
        if (daemon_) {
            daemon_->terminate();
            daemon_->waitForFinished(std::chrono::seconds(30));
        }
    }
    std::unique_ptr<palomir::testing::SpawnedProcess> daemon_;
    QString address_;
};

TEST_F(PrivateBus, TheFileManagerIsAskedWithTheUris) {
    FileManager manager;
    QDBusConnection served = QDBusConnection::connectToBus(address_, "palomir-fm");
    ASSERT_TRUE(served.isConnected());
    ASSERT_TRUE(served.registerObject("/org/freedesktop/FileManager1", &manager,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(served.registerService("org.freedesktop.FileManager1"));
    int opened = 0;
    DesktopFileReveal reveal(QDBusConnection::connectToBus(address_, "palomir-app"),
                             [&](const QUrl&) {
                                 ++opened;
                                 return true;
                             });
    reveal.showFolders({path("Odd & <name>")});
    reveal.showItems({path("Trip/a.jpg")});
    ASSERT_TRUE(runUntil([&] { return manager.folders.size() == 1 && manager.items.size() == 1; }));
    EXPECT_EQ(manager.folders, fileManagerUris({path("Odd & <name>")}));
    EXPECT_EQ(manager.items, fileManagerUris({path("Trip/a.jpg")}));
    EXPECT_EQ(opened, 0);
}

TEST_F(PrivateBus, NoFileManagerFallsBackToTheCheckedFolder) {
    QList<QUrl> opened;
    DesktopFileReveal reveal(QDBusConnection::connectToBus(address_, "palomir-app"),
                             [&](const QUrl& url) {
                                 opened << url;
                                 return true;
                             });
    reveal.showFolders({path("link")});
    reveal.showItems({path("Trip/a.jpg")});
    ASSERT_TRUE(runUntil([&] { return !opened.isEmpty(); }));
    // The link was asked about but never opened.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(path("Trip"))});
}

}  // namespace
}  // namespace palomir::design

#include "file_reveal_test.moc"
