#pragma once
// The updater over the signed feed: it checks the feed (the check's
// parameters as the query, the signature verified before the feed is read),
// reports what it finds to its user, downloads the chosen release's archive
// into a private file, checks its digest, unpacks it beside the
// installation, trades the two folders and starts the new program. Where the
// installation cannot be replaced in place every release is information
// only. A release that an automatic download staged goes in when the
// program quits. Its settings (automatic checks and downloads), the date of
// its last check and the build the user skipped live in the preference store.
//
// Calls and callbacks on the GUI thread; the network and the files on one
// worker thread of its own, which the destructor cancels and waits for.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "palomir/client/app_config.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/settings/relaunch.hpp"
#include "palomir/settings/update_feed.hpp"
#include "palomir/settings/updater.hpp"

namespace palomir::settings {

inline constexpr char kChecksAutomaticallyKey[] = "updater.checksAutomatically";
inline constexpr char kDownloadsAutomaticallyKey[] = "updater.downloadsAutomatically";
inline constexpr char kLastCheckKey[] = "updater.lastCheck";
inline constexpr char kSkippedBuildKey[] = "updater.skippedBuild";

struct FeedUpdaterSetup {
    // None when "PalomirUpdateKey" is missing or unusable: then it does not start.
    std::optional<UpdateKey> key;
    std::int64_t runningBuild = 0;
    // The running system's version, compared with a release's minimum.
    QString system;
    // $XDG_CACHE_HOME/Palomir.
    QString cacheFolder;
    // The installation it replaces in place; none: every release is
    // information only.
    std::optional<QString> installation;
    QString programName = QStringLiteral("Palomir");
    // Tests only: the certificates to trust instead of the system's.
    std::optional<QString> caFile;
    std::chrono::milliseconds feedTimeout = std::chrono::seconds(30);
    std::chrono::milliseconds downloadTimeout = std::chrono::minutes(30);
    // The present moment; the system's when none.
    std::function<QDateTime()> now;
};

class FeedUpdater final : public QObject, public Updater {
    Q_OBJECT

  public:
    FeedUpdater(UpdaterUser& user, QUrl feed, client::PreferenceStore& preferences,
                Launcher& launcher, FeedUpdaterSetup setup);
    ~FeedUpdater() override;
    FeedUpdater(const FeedUpdater&) = delete;
    FeedUpdater& operator=(const FeedUpdater&) = delete;

    // False without a usable key or an https feed.
    bool start() override;
    void setChecksAutomatically(bool checks) override;
    bool downloadsAutomatically() const override;
    void setDownloadsAutomatically(bool downloads) override;
    std::optional<QDateTime> lastCheckDate() const override;
    bool isBusy() const override { return phase_ != Phase::idle; }
    void checkForUpdates() override;
    void checkInBackground() override;

    bool installsInPlace() const { return setup_.installation.has_value(); }

  private:
    enum class Phase { idle, checking, offered, downloading, staged, installing };

    bool checksAutomatically() const;
    void check(bool userInitiated);
    void checked(std::uint64_t cycle, const std::variant<FeedRelease, UpdaterError>& outcome);
    void chosen(std::uint64_t cycle, FoundChoice choice);
    void download(bool silently);
    void unpacked(std::uint64_t cycle, const std::variant<QString, UpdaterError>& outcome);
    void install(std::uint64_t cycle, bool relaunch);
    void installed(std::uint64_t cycle, const std::optional<UpdaterError>& failure, bool relaunch);
    void installOnQuit();
    void fail(const UpdaterError& error);
    void finish(const std::optional<UpdaterError>& error);
    bool current(std::uint64_t cycle) const {
        return cycle == cycleNumber_ && phase_ != Phase::idle;
    }
    // Runs `work` on the worker; `then` on the GUI thread unless this is gone.
    void onWorker(std::function<void()> work);
    void onGui(std::function<void()> then);

    UpdaterUser& user_;
    const QUrl feed_;
    client::PreferenceStore& preferences_;
    Launcher& launcher_;
    const FeedUpdaterSetup setup_;
    bool started_ = false;
    Phase phase_ = Phase::idle;
    std::uint64_t cycleNumber_ = 0;
    bool userInitiated_ = false;
    // Downloading without asking, to install at the quit.
    bool silent_ = false;
    std::optional<FeedRelease> release_;
    std::optional<QString> staging_;
    // Raised to stop the running cycle's transfer or unpacking; one per cycle.
    std::shared_ptr<std::atomic<bool>> cancelled_;
    // Last: its threads end before anything above goes.
    QThreadPool worker_;
};

// What the application model's start takes: a FeedUpdater over the
// configuration's key, the build's number, the system, the user's cache
// folder and the running program's installation.
UpdaterFactory feedUpdaterFactory(client::AppConfig config, client::PreferenceStore& preferences,
                                  Launcher& launcher = processLauncher());

}  // namespace palomir::settings
