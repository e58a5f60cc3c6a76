// The feed updater end to end against the TLS test server and real folders,
// seen by a recording user that answers as the update glue does: the roles
// in their order, installation in place with a recorded relaunch,
// information-only releases, background checks, skipped builds, automatic
// downloads, failures, and the factory over a configuration file.
#include "palomir/settings/feed_updater.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "event_loop.hpp"
#include "recorders.hpp"
#include "update_fixtures.hpp"
#include "usage_post_server.hpp"

namespace palomir::settings {
namespace {

using palomir::testing::runUntil;

// Answers like the glue: found updates with `answer`, readiness with
// install; writes down each role once per run of equal roles.
class RecordingUser final : public UpdaterUser {
  public:
    // In the initialiser the parameter hides the member of the same name, so the move empties the
    // argument and not the member being built.
    explicit RecordingUser(QUrl feed) : feed(std::move(feed)) {}

    void requestPermission(std::function<void(UpdatePermission)> reply) override {
        note("permission");
        // Replies inside the call, so the updater has to cope with a callback that runs before its
        // own call has returned. The other immediate answers in this class do the same.
        reply(UpdatePermission{});
    }
    void userCheckStarted(UpdateAction) override { note("check"); }
    void updateFound(const FoundItem& item, const FoundState& state,
                     std::function<void(FoundChoice)> reply) override {
        note("found");
        found = item;
        foundState = state;
        // Without an answer the reply is kept, which lets a test give it late, twice, or after the
        // updater has been destroyed.
        if (answer)
            reply(*answer);
        else
            pendingReply = std::move(reply);
    }
    void releaseNotesDownloaded(const QByteArray&) override { note("notes"); }
    void releaseNotesFailed(const UpdaterError&) override { note("notes failed"); }
    void noUpdateFound(const UpdaterError& error, UpdateAction acknowledge) override {
        note("none");
        noUpdate = error;
        acknowledge();
    }
    void updaterFailed(const UpdaterError& error, UpdateAction acknowledge) override {
        note("failed");
        failure = error;
        acknowledge();
    }
    void downloadStarted(UpdateAction) override { note("download"); }
    void downloadLengthKnown(std::uint64_t length) override {
        note("length");
        expected = length;
    }
    void downloadReceived(std::uint64_t length) override {
        note("received");
        // Adds up the pieces, since the length given is that of one piece and not a running total.
        // The sum is later compared with the announced length.
        received += length;
    }
    void extractionStarted() override { note("extraction"); }
    void extractionProgress(double) override { note("extraction progress"); }
    void readyToInstall(std::function<void(FoundChoice)> reply) override {
        note("ready");
        // Installs whatever `answer` says, so a test steers the flow only through the reply to the
        // found release.
        reply(FoundChoice::install);
    }
    void installing(bool terminated, UpdateAction) override {
        note("installing");
        installingTerminated = terminated;
    }
    void installedAndRelaunched(bool, UpdateAction) override { note("installed"); }
    void bringToFront() override { note("front"); }
    void dismissInstallation() override { note("dismiss"); }
    QString feedAddress() override { return feed.toString(QUrl::FullyEncoded); }
    std::vector<FeedParameter> feedParameters(bool) override {
        // One constant pair is enough to see that the parameters reach the request, which then
        // reads "/feed.json?installed=2026-11".
        return {{QStringLiteral("installed"), QStringLiteral("2026-11"),
                 QStringLiteral("installed"), QStringLiteral("2026-11")}};
    }
    void cycleFinished(const std::optional<UpdaterError>& error) override {
        note("cycle");
        lastCycle = error;
        // Counted after the error has been stored, because finishes() waits for this number and
        // the tests read lastCycle straight afterwards.
        ++cycles;
    }
    bool willInstallOnQuit(const FoundItem&, UpdateAction installNow) override {
        note("on quit");
        // The parameter hides the member, hence `this->`. Keeping the action lets a test start the
        // installation after the cycle has ended.
        this->installNow = std::move(installNow);
        return true;
    }

    QUrl feed;
    // Given to every found release until a test changes it. Reset, it leaves the reply in
    // pendingReply.
    std::optional<FoundChoice> answer = FoundChoice::install;
    std::function<void(FoundChoice)> pendingReply;
    QStringList roles;
    // Set by the first role that arrives on another thread and not cleared again, so one look at
    // the end covers the whole run.
    bool offGuiThread = false;
    std::optional<FoundItem> found;
    FoundState foundState;
    std::optional<UpdaterError> noUpdate;
    std::optional<UpdaterError> failure;
    std::optional<UpdaterError> lastCycle;
    std::uint64_t expected = 0;
    std::uint64_t received = 0;
    bool installingTerminated = false;
    UpdateAction installNow;
    int cycles = 0;

  private:
    // Equal neighbours become one entry, because the number of pieces in a download may vary:
    // "received" three times running is listed once. The same role is listed again after a
    // different one, which is why two checks with an offer between them count as two.
    void note(const char* role) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offGuiThread = true;
        const QString name = QString::fromLatin1(role);
        if (roles.isEmpty() || roles.back() != name) roles.push_back(name);
    }
};

// Gives each test real folders, a signed feed and recorders. The order of the members matters,
// since each is built from earlier ones: the server needs its folder, the installation its own,
// the store and the launcher share the log, and the user needs the server's address. The updater
// is made inside the test over references to these members, so it goes before they do.
class FeedUpdaterTest : public ::testing::Test {
  protected:
    FeedUpdaterSetup setup(bool inPlace = true) const {
        FeedUpdaterSetup made;
        made.key = key_.publicKey();
        // Between the two builds the tests serve: 7 is newer and gets offered, 5 is the running
        // one and does not.
        made.runningBuild = 5;
        made.system = QStringLiteral("12");
        made.cacheFolder = cache_.filePath(QStringLiteral("Palomir"));
        // Left unset when inPlace is false, which is how the updater learns that it cannot replace
        // the running copy.
        if (inPlace) made.installation = installation_.root;
        // The test server's certificate is checked against this file; the system's own
        // certificates do not vouch for it.
        made.caFile = QString::fromStdString(server_.caFile());
        made.feedTimeout = std::chrono::seconds(20);
        made.downloadTimeout = std::chrono::seconds(20);
        // A clock that stands still, so the recorded check date can be compared exactly with
        // setup().now().
        made.now = [] { return QDateTime(QDate(2026, 12, 29), QTime(10, 0), Qt::UTC); };
        return made;
    }
    // Taken by value and moved on, so a test may alter its setup first, as the one without a key
    // does.
    std::unique_ptr<FeedUpdater> updater(FeedUpdaterSetup made) {
        return std::make_unique<FeedUpdater>(user_, feedUrl(), store_, launcher_, std::move(made));
    }
    QUrl feedUrl() const { return QUrl(QString::fromStdString(server_.url("/feed.json"))); }

    // Serves build 7 with its archive (and a page).
    void serveRelease(const QByteArray& archive, const QByteArray& digest = {}) {
        // Has to be the path named in the release's archive address below, or the download would
        // find nothing.
        server_.serve("/palomir-7.tar", archive.toStdString());
        testing::ReleaseJson release;
        release.build = 7;
        release.version = QStringLiteral("1.7");
        release.page = QStringLiteral("https://example.org/palomir/7");
        release.archiveUrl = QString::fromStdString(server_.url("/palomir-7.tar"));
        release.archiveSize = std::uint64_t(archive.size());
        // An empty digest stands for the correct one, computed from the archive. A test that wants
        // a mismatch passes its own, and the feed is still properly signed around it.
        release.archiveSha256 = digest.isEmpty() ? testing::sha256(archive) : digest;
        testing::serveSignedFeed(server_, key_, testing::feedJson({release}));
    }
    // The number is the total since the user was made, not the cycles still to come: the third
    // check of a test waits for 3.
    bool finishes(int cycles) {
        return runUntil([&] { return user_.cycles >= cycles; });
    }
    // Hidden entries are listed too, so a leftover whose name starts with a dot is noticed. A
    // folder that was never created also gives an empty list.
    QStringList downloadsLeft() const {
        return QDir(cache_.filePath(QStringLiteral("Palomir/Updates")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder_;
    QTemporaryDir cache_;
    QTemporaryDir installFolder_;
    testing::Installation installation_{installFolder_};
    testing::PostServer server_{folder_.path().toStdString()};
    testing::SigningKey key_;
    std::shared_ptr<testing::Log> log_ = std::make_shared<testing::Log>();
    testing::RecordingStore store_{log_};
    testing::RecordingLauncher launcher_{log_};
    RecordingUser user_{feedUrl()};
};

TEST_F(FeedUpdaterTest, AFoundReleaseIsDownloadedInstalledInPlaceAndRelaunched) {
    serveRelease(testing::installationArchive("new"));
    auto updating = updater(setup());
    ASSERT_TRUE(updating->start());
    updating->checkForUpdates();
    // Holds as soon as the call returns, before the event loop has run and any reply could have
    // been handled.
    EXPECT_TRUE(updating->isBusy());
    ASSERT_TRUE(finishes(1));

    // The complete order, with runs of "received" folded into one. The release brings no separate
    // notes, and the cycle closes the list after the installation, without a dismissal.
    EXPECT_EQ(user_.roles, (QStringList{"permission", "check", "found", "download", "length",
                                        "received", "extraction", "ready", "installing", "cycle"}));
    EXPECT_FALSE(user_.offGuiThread);
    EXPECT_FALSE(user_.lastCycle);
    ASSERT_TRUE(user_.found);
    EXPECT_EQ(user_.found->versionText, QStringLiteral("7"));
    EXPECT_EQ(user_.found->displayVersion, QStringLiteral("1.7"));
    EXPECT_FALSE(user_.found->isInformationOnly);
    EXPECT_TRUE(user_.foundState.userInitiated);
    // The pieces add up to the announced length, so none was reported twice or lost.
    EXPECT_EQ(user_.expected, user_.received);
    EXPECT_TRUE(user_.installingTerminated);

    // Swapped in place, and the new program started after a sync.
    EXPECT_EQ(installation_.marker(), "#!/bin/sh\necho new\n");
    ASSERT_EQ(launcher_.programs.size(), 1);
    EXPECT_EQ(launcher_.programs.front(), installation_.root + QStringLiteral("/bin/Palomir"));
    // The new program is told to wait for a process, as the old one is still running when it is
    // started. value(0) gives an empty string for an empty list, so a missing argument fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(launcher_.argumentLists.front().value(0), QStringLiteral("--after-pid"));
    const auto sync = std::find(log_->begin(), log_->end(), QStringLiteral("sync"));
    // Asserted before the positions are compared, because the end iterator is no position of a
    // real entry.
    ASSERT_NE(sync, log_->end());
    EXPECT_LT(sync - log_->begin(),
              std::find(log_->begin(), log_->end(), QStringLiteral("start")) - log_->begin());
    // Quitting comes last: the old program may leave only once the new files are synced and their
    // program has been started.
    EXPECT_EQ(log_->back(), QStringLiteral("quit"));
    EXPECT_TRUE(downloadsLeft().isEmpty());
    // Equal to the frozen clock of setup(), which returns the same moment each time it is called.
    EXPECT_EQ(updating->lastCheckDate(), setup().now());
    EXPECT_FALSE(updating->isBusy());

    // The query carried the check's parameters.
    const auto received = server_.received();
    ASSERT_FALSE(received.empty());
    // The first request is the feed itself, and its query is exactly the pair from feedParameters.
    EXPECT_EQ(received.front().path, "/feed.json?installed=2026-11");
}

TEST_F(FeedUpdaterTest, AnInstallationThatCannotBeReplacedOnlyOffersThePage) {
    serveRelease(testing::installationArchive("new"));
    // Without an installation to replace, the same newer release is still reported, but only with
    // its page.
    auto updating = updater(setup(false));
    ASSERT_TRUE(updating->start());
    updating->checkForUpdates();
    ASSERT_TRUE(finishes(1));

    ASSERT_TRUE(user_.found);
    EXPECT_TRUE(user_.found->isInformationOnly);
    EXPECT_EQ(user_.found->informationPage, QUrl(QStringLiteral("https://example.org/palomir/7")));
    // An install answer downloads nothing.
    EXPECT_EQ(user_.roles, (QStringList{"permission", "check", "found", "dismiss", "cycle"}));
    for (const auto& request : server_.received()) EXPECT_NE(request.path, "/palomir-7.tar");
    EXPECT_EQ(installation_.marker(), "#!/bin/sh\necho old\n");
    EXPECT_TRUE(launcher_.programs.isEmpty());
}

TEST_F(FeedUpdaterTest, AWrongDigestFailsAndLeavesEverythingAsItWas) {
    // 32 bytes is the length of a SHA-256 digest, so the value is well formed and the failure
    // comes from comparing it with the archive.
    serveRelease(testing::installationArchive("new"), QByteArray(32, 'w'));
    auto updating = updater(setup());
    ASSERT_TRUE(updating->start());
    // Taken before the check, so the comparison at the end covers the installation's listing and
    // not just its marker.
    const std::vector<std::string> before = installation_.listing();
    updating->checkForUpdates();
    ASSERT_TRUE(finishes(1));

    // Only the start and the end of the list are fixed. What is reported between them depends on
    // how far the download's own messages got.
    EXPECT_EQ(user_.roles.mid(0, 4), (QStringList{"permission", "check", "found", "download"}));
    EXPECT_EQ(user_.roles.mid(user_.roles.size() - 2), (QStringList{"failed", "cycle"}));
    // The digest is compared before anything is unpacked, so bytes that do not match never reach
    // the extraction.
    EXPECT_FALSE(user_.roles.contains(QStringLiteral("extraction")));
    ASSERT_TRUE(user_.lastCycle);
    EXPECT_EQ(user_.lastCycle->code, updater_codes::kDownloadMismatch);
    EXPECT_EQ(installation_.listing(), before);
    EXPECT_TRUE(downloadsLeft().isEmpty());
    EXPECT_TRUE(launcher_.programs.isEmpty());
}

TEST_F(FeedUpdaterTest, BackgroundChecksReportOnlyWhatTheyFindAndHonourASkip) {
    testing::ReleaseJson old;
    // The same build as the running one, so the check succeeds and has nothing to offer. In the
    // background this produces neither "check" nor "none"; only the finished cycle tells of it,
    // through its code.
    old.build = 5;
    old.page = QStringLiteral("https://example.org/5");
    testing::serveSignedFeed(server_, key_, testing::feedJson({old}));
    auto updating = updater(setup());
    ASSERT_TRUE(updating->start());
    EXPECT_FALSE(updating->lastCheckDate());
    updating->checkInBackground();
    ASSERT_TRUE(finishes(1));
    EXPECT_EQ(user_.roles, (QStringList{"permission", "cycle"}));
    ASSERT_TRUE(user_.lastCycle);
    EXPECT_EQ(user_.lastCycle->code, updater_codes::kNoUpdate);
    // A check without a find is still a check, so its date is recorded.
    EXPECT_EQ(updating->lastCheckDate(), setup().now());

    // A release found in the background and skipped is not offered again
    // in the background; a check the user asks for offers it.
    serveRelease(testing::installationArchive("new"));
    user_.answer = FoundChoice::skip;
    updating->checkInBackground();
    ASSERT_TRUE(finishes(2));
    EXPECT_FALSE(user_.foundState.userInitiated);
    // Skipping stores the build number itself, 7, and later background checks compare what they
    // find with it.
    EXPECT_EQ(store_.integerValue(QString::fromLatin1(kSkippedBuildKey), 0), 7);
    // Cleared because the user keeps the last find; otherwise the one from the second cycle would
    // hide whether the third offered anything.
    user_.found.reset();
    updating->checkInBackground();
    ASSERT_TRUE(finishes(3));
    EXPECT_FALSE(user_.found);
    EXPECT_EQ(user_.lastCycle->code, updater_codes::kNoUpdate);
    user_.answer = FoundChoice::dismiss;
    updating->checkForUpdates();
    ASSERT_TRUE(finishes(4));
    // The stored skip still says 7, but a check the user starts does not heed it.
    ASSERT_TRUE(user_.found);
    EXPECT_EQ(installation_.marker(), "#!/bin/sh\necho old\n");

    // With automatic checks off, the background asks nothing.
    const auto asked = server_.received().size();
    updating->setChecksAutomatically(false);
    updating->checkInBackground();
    EXPECT_FALSE(updating->isBusy());
    EXPECT_EQ(server_.received().size(), asked);
}

// A reply belongs to the offer it came with. The test keeps replies past a replacement, a first
// use and the updater's end, and expects none of them to start a download.
TEST_F(FeedUpdaterTest, OneCycleAtATimeAndAStaleReplyDoesNothing) {
    serveRelease(testing::installationArchive("new"));
    user_.answer.reset();
    auto updating = updater(setup());
    ASSERT_TRUE(updating->start());
    updating->checkForUpdates();
    ASSERT_TRUE(runUntil([&] { return bool(user_.pendingReply); }));
    std::function<void(FoundChoice)> first = std::move(user_.pendingReply);
    // A moved-from std::function may still hold something. Emptying it makes the next wait depend
    // on the new offer alone.
    user_.pendingReply = nullptr;
    // The background waits while an offer waits for its answer.
    updating->checkInBackground();
    // The feed and its signature from the first check. A background request would have raised the
    // number.
    EXPECT_EQ(server_.received().size(), 2u);
    // The user's own check replaces the offer; the old answer is then void.
    updating->checkForUpdates();
    ASSERT_TRUE(runUntil([&] { return bool(user_.pendingReply); }));
    EXPECT_EQ(user_.roles.count(QStringLiteral("check")), 2);
    // The replaced check has been closed as a cycle of its own, although its offer was never
    // answered.
    EXPECT_EQ(user_.cycles, 1);
    first(FoundChoice::install);
    // Lets queued work run before looking. Without it a download that was merely scheduled would
    // go unseen.
    palomir::testing::runPending();
    EXPECT_FALSE(user_.roles.contains(QStringLiteral("download")));

    std::function<void(FoundChoice)> second = std::move(user_.pendingReply);
    second(FoundChoice::dismiss);
    ASSERT_TRUE(finishes(2));
    // Used again, or after the updater is gone, an answer does nothing.
    second(FoundChoice::install);
    // The reply outlives the object it was made for, so calling it now must not reach into the
    // destroyed updater.
    updating.reset();
    second(FoundChoice::install);
    palomir::testing::runPending();
    EXPECT_FALSE(user_.roles.contains(QStringLiteral("download")));
    EXPECT_EQ(installation_.marker(), "#!/bin/sh\necho old\n");
}

TEST_F(FeedUpdaterTest, AnAutomaticDownloadWaitsForTheQuitOrTheUsersWord) {
    serveRelease(testing::installationArchive("new"));
    auto updating = updater(setup());
    ASSERT_TRUE(updating->start());
    // Turns the background path silent: found, download and extraction are not reported to the
    // user, and the first role after the permission is "on quit".
    updating->setDownloadsAutomatically(true);
    EXPECT_TRUE(updating->downloadsAutomatically());
    updating->checkInBackground();
    ASSERT_TRUE(finishes(1));
    EXPECT_EQ(user_.roles, (QStringList{"permission", "on quit", "cycle"}));
    // The cycle has ended with the old program still in place; so far the update has only been
    // prepared.
    EXPECT_EQ(installation_.marker(), "#!/bin/sh\necho old\n");
    ASSERT_TRUE(user_.installNow);

    user_.installNow();
    // Waits for the launcher and not for a cycle, since the only cycle was already finished before
    // installNow was called.
    ASSERT_TRUE(runUntil([&] { return !launcher_.programs.isEmpty(); }));
    EXPECT_EQ(installation_.marker(), "#!/bin/sh\necho new\n");
    // Besides the installation nothing may remain next to it, hidden entries included, so neither
    // a prepared copy nor the replaced one is left behind.
    EXPECT_EQ(QDir(installation_.parent)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("palomir")});
}

TEST_F(FeedUpdaterTest, ItStartsOnlyWithAKeyAndAnHttpsFeed) {
    FeedUpdaterSetup keyless = setup();
    // Only the key is taken away; the feed address stays good, so the refusal can have no other
    // cause.
    keyless.key.reset();
    EXPECT_FALSE(updater(keyless)->start());
    EXPECT_FALSE(FeedUpdater(user_, QUrl(QStringLiteral("http://example.org/feed.json")), store_,
                             launcher_, setup())
                     .start());
    // Both refusals happen before any request is made. The second address is not on this server,
    // so the count speaks for the updater without a key.
    EXPECT_TRUE(server_.received().empty());
}

TEST_F(FeedUpdaterTest, TheFactoryReadsTheKeyFromTheConfiguration) {
    // The key of 31 bytes is valid Base64, so it is its length that must be refused. An empty key
    // stands for a configuration without the line.
    const struct {
        const char* what;
        QString key;
        bool starts;
    } cases[] = {
        {"the key", key_.publicBase64(), true},
        {"a key of 31 bytes", QString::fromLatin1(QByteArray(31, 'k').toBase64()), false},
        {"no key", QString(), false},
    };
    for (const auto& c : cases) {
        // A file of its own each: the configuration is read once per file.
        const QString path =
            folder_.filePath(QString::fromLatin1(c.what) + QStringLiteral(".conf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray text = "PalomirUpdateFeed=" + feedUrl().toString().toUtf8() + "\n";
        // The line is left out altogether instead of being written with an empty value.
        if (!c.key.isEmpty()) text += "PalomirUpdateKey=" + c.key.toUtf8() + "\n";
        file.write(text);
        // Closing writes out the buffered text; the configuration is read from the path right
        // after.
        file.close();
        const client::AppConfig config = client::AppConfig::fromFile(path);
        // Stops here if the address was not read, because the factory call below dereferences it.
        ASSERT_TRUE(config.updateFeed) << c.what;
        const std::unique_ptr<Updater> made =
            feedUpdaterFactory(config, store_, launcher_)(user_, *config.updateFeed);
        // The factory returns an updater even without a usable key; it is start() that refuses.
        ASSERT_TRUE(made) << c.what;
        EXPECT_EQ(made->start(), c.starts) << c.what;
    }
}

}  // namespace
}  // namespace palomir::settings
