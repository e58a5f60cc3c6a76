/*
 * Drives an update from the feed check through offer, download and unpacking to the swap of the
 * installation. State lives on the GUI thread, where phase_ decides which step may come next;
 * network and file work runs on a worker and posts its result back. Callbacks carry the number of
 * their cycle, so that an answer to an earlier one can be told apart, and a shared flag asks
 * running work to stop. An unpacked release waits in a staging folder owned by staging_ until it
 * is installed, declined or removed at destruction. A silent download ends its cycle early and
 * keeps the folder for the quit.
 */
#include "palomir/settings/feed_updater.hpp"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <utility>

#include "palomir/client/app_directories.hpp"
#include "palomir/settings/update_check.hpp"
#include "palomir/settings/update_download.hpp"
#include "palomir/settings/update_install.hpp"
#include "palomir/settings/usage_records.hpp"

namespace palomir::settings {
namespace {

Q_LOGGING_CATEGORY(updaterLog, "palomir.updater")

// Blocks of received data are reported to the user at most this often.
constexpr std::uint64_t kProgressStep = 256 * 1024;

QString feedKey(const char* name) { return QString::fromLatin1(name); }

}  // namespace

FeedUpdater::FeedUpdater(UpdaterUser& user, QUrl feed, client::PreferenceStore& preferences,
                         Launcher& launcher, FeedUpdaterSetup setup)
    : user_(user),
      feed_(std::move(feed)),
      preferences_(preferences),
      launcher_(launcher),
      setup_(std::move(setup)),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    // With a single thread, jobs run one after another in the order they were queued.
    worker_.setMaxThreadCount(1);
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // A release staged for the quit goes in as the application ends.
        connect(application, &QCoreApplication::aboutToQuit, this, &FeedUpdater::installOnQuit);
    }
}

// The order matters: the flag lets running work end early, and the wait is needed because jobs
// hold a bare pointer to this object. Only then is a folder nobody installed removed.
FeedUpdater::~FeedUpdater() {
    cancelled_->store(true);
    worker_.waitForDone();
    if (staging_) removeStaging(*staging_);
}

bool FeedUpdater::start() {
    // Without a key or a valid https feed the updater stays unstarted, and check() then does
    // nothing.
    if (!setup_.key || !feed_.isValid() || feed_.scheme() != QLatin1String("https")) return false;
    started_ = true;
    // The user is asked only while no choice is stored; the answer is stored and so ends the
    // asking.
    if (!preferences_.value(feedKey(kChecksAutomaticallyKey))) {
        user_.requestPermission([this](UpdatePermission permission) {
            setChecksAutomatically(permission.automaticChecks);
        });
    }
    return true;
}

void FeedUpdater::setChecksAutomatically(bool checks) {
    preferences_.set(client::PreferenceValue(checks), feedKey(kChecksAutomaticallyKey));
}

bool FeedUpdater::checksAutomatically() const {
    // Counts as on until a choice is stored, unlike automatic downloads, which count as off.
    return preferences_.boolValue(feedKey(kChecksAutomaticallyKey), true);
}

bool FeedUpdater::downloadsAutomatically() const {
    return preferences_.boolValue(feedKey(kDownloadsAutomaticallyKey), false);
}

void FeedUpdater::setDownloadsAutomatically(bool downloads) {
    preferences_.set(client::PreferenceValue(downloads), feedKey(kDownloadsAutomaticallyKey));
}

std::optional<QDateTime> FeedUpdater::lastCheckDate() const {
    const std::optional<client::PreferenceValue> stored =
        preferences_.value(feedKey(kLastCheckKey));
    if (!stored) return std::nullopt;
    const QDateTime* date = stored->get<QDateTime>();
    // A value of another kind and an invalid date both read as never checked.
    if (date == nullptr || !date->isValid()) return std::nullopt;
    return *date;
}

void FeedUpdater::checkForUpdates() { check(true); }

void FeedUpdater::checkInBackground() {
    if (checksAutomatically()) check(false);
}

void FeedUpdater::onWorker(std::function<void()> work) { worker_.start(std::move(work)); }

void FeedUpdater::onGui(std::function<void()> then) {
    // Queued, so the function runs later from the event loop of this object's thread and never
    // inside the caller. Qt drops calls still waiting when the object is destroyed.
    QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
}

void FeedUpdater::check(bool userInitiated) {
    // A check the user asks for replaces an offer still waiting for its
    // answer, which would otherwise hold every later check back.
    if (started_ && userInitiated && phase_ == Phase::offered) finish(std::nullopt);
    if (!started_ || phase_ != Phase::idle) return;
    phase_ = Phase::checking;
    // Callbacks given out from here on carry this number; those of earlier cycles hold a lower
    // one.
    const std::uint64_t cycle = ++cycleNumber_;
    userInitiated_ = userInitiated;
    silent_ = false;
    release_.reset();
    // A new flag instead of a reset one: a job still holding the previous flag must not see its
    // cancellation undone.
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    if (userInitiated) {
        user_.userCheckStarted([self = QPointer<FeedUpdater>(this), cycle] {
            // Cancelling just raises the flag. The phase stays at checking until checked()
            // receives the outcome and ends the cycle.
            if (self && self->current(cycle)) self->cancelled_->store(true);
        });
    }
    // Everything the worker needs is gathered here, on the GUI thread, so that the job works on
    // its own copy.
    UpdateCheckRequest request;
    request.feed = QUrl(user_.feedAddress(), QUrl::StrictMode);
    request.parameters = user_.feedParameters(false);
    request.key = *setup_.key;
    request.runningBuild = setup_.runningBuild;
    request.system = setup_.system;
    request.installsInPlace = installsInPlace();
    request.caFile = setup_.caFile;
    request.timeout = setup_.feedTimeout;
    onWorker([this, request = std::move(request), cancelled = cancelled_, cycle] {
        auto outcome = checkFeed(request, cancelled.get());
        onGui([this, outcome = std::move(outcome), cycle] { checked(cycle, outcome); });
    });
}

void FeedUpdater::checked(std::uint64_t cycle,
                          const std::variant<FeedRelease, UpdaterError>& outcome) {
    if (!current(cycle)) return;
    const QDateTime now = setup_.now ? setup_.now() : QDateTime::currentDateTime();
    // Stored before the outcome is looked at, so a check that failed also moves the date.
    preferences_.set(client::PreferenceValue(now), feedKey(kLastCheckKey));
    if (const auto* error = std::get_if<UpdaterError>(&outcome)) {
        // Background checks report only what they find.
        if (userInitiated_ && error->code == updater_codes::kNoUpdate) {
            user_.noUpdateFound(*error, [] {});
        } else if (userInitiated_ && !cancelled_->load()) {
            user_.updaterFailed(*error, [] {});
        }
        // The cycle ends with the error even when nothing was shown to the user.
        finish(*error);
        return;
    }
    const FeedRelease& release = std::get<FeedRelease>(outcome);
    // A build the user skipped is offered again only when asked for.
    const std::int64_t skipped = preferences_.integerValue(feedKey(kSkippedBuildKey), 0);
    // With build 120 skipped, a background check passes over 120 and below but offers 121; a check
    // by the user offers 120 as well.
    if (!userInitiated_ && release.build <= skipped) {
        finish(UpdaterError(QString::fromLatin1(kUpdaterErrorDomain), updater_codes::kNoUpdate));
        return;
    }
    release_ = release;
    const FoundItem item = foundItemOf(release, installsInPlace());
    // Downloading without asking needs a background check, an installable release and the user's
    // setting; otherwise the release is offered.
    if (!userInitiated_ && !item.isInformationOnly && downloadsAutomatically()) {
        download(true);
        return;
    }
    phase_ = Phase::offered;
    user_.updateFound(item, FoundState{userInitiated_, false},
                      [self = QPointer<FeedUpdater>(this), cycle](FoundChoice choice) {
                          if (self) self->chosen(cycle, choice);
                      });
}

void FeedUpdater::chosen(std::uint64_t cycle, FoundChoice choice) {
    // An answer counts only while its offer stands. A second answer finds another phase and is
    // ignored.
    if (!current(cycle) || phase_ != Phase::offered || !release_) return;
    switch (choice) {
        case FoundChoice::skip:
            // Remembers the build number, which the next background check compares with what the
            // feed offers.
            preferences_.set(client::PreferenceValue(release_->build), feedKey(kSkippedBuildKey));
            finish(std::nullopt);
            return;
        case FoundChoice::dismiss:
            user_.dismissInstallation();
            finish(std::nullopt);
            return;
        case FoundChoice::install:
            break;
    }
    if (foundItemOf(*release_, installsInPlace()).isInformationOnly) {
        // Nothing to install here: the page is the user's to open.
        user_.dismissInstallation();
        finish(std::nullopt);
        return;
    }
    download(false);
}

// Expects release_ to hold an installable release, since the archive and the installation are
// dereferenced below. Both callers first make sure that the item is not information only.
void FeedUpdater::download(bool silently) {
    phase_ = Phase::downloading;
    silent_ = silently;
    const std::uint64_t cycle = cycleNumber_;
    if (!silently) {
        user_.downloadStarted([self = QPointer<FeedUpdater>(this), cycle] {
            // The phase stays at downloading until unpacked() runs, so a cancellation can also
            // reach the unpacking.
            if (self && self->current(cycle) && self->phase_ == Phase::downloading) {
                self->cancelled_->store(true);
            }
        });
        user_.downloadLengthKnown(release_->archive->size);
    }
    DownloadRequest request{*release_->archive, setup_.cacheFolder, setup_.caFile,
                            setup_.downloadTimeout};
    // Copied for the job, which then need not read setup_ from the other thread.
    const QString installation = *setup_.installation;
    const QString program = setup_.programName;
    onWorker([this, request = std::move(request), installation, program, silently,
              cancelled = cancelled_, cycle] {
        std::uint64_t unreported = 0;
        auto report = [this, cycle, silently](std::uint64_t length) {
            // Silent downloads show no progress, and an empty remainder is not worth a call.
            if (silently || length == 0) return;
            onGui([this, cycle, length] {
                // Checked again on arrival, since the cycle may have moved on while the report was
                // queued.
                if (current(cycle) && phase_ == Phase::downloading) user_.downloadReceived(length);
            });
        };
        auto archive = downloadArchive(
            request,
            [&](std::uint64_t length) {
                unreported += length;
                // Blocks are added up until a step is full, then sent as one sum. With blocks of
                // 100,000 bytes the third makes 300,000, past the step of 262,144; all 300,000 are
                // reported and the count restarts at 0.
                if (unreported >= kProgressStep) report(std::exchange(unreported, 0));
            },
            cancelled.get());
        // Sends what is left below a full step, so the reported lengths add up to what was
        // received.
        report(unreported);
        if (const auto* error = std::get_if<UpdaterError>(&archive)) {
            onGui([this, cycle, error = *error] { unpacked(cycle, error); });
            return;
        }
        const QString file = std::get<QString>(archive);
        if (!silently) {
            onGui([this, cycle] {
                if (current(cycle)) user_.extractionStarted();
            });
        }
        // The archive file is unlinked after this whether unpacking worked or not; from here on
        // only the staging folder matters.
        auto staging = unpackBeside(file, installation, program, cancelled.get());
        ::unlink(QFile::encodeName(file).constData());
        onGui([this, cycle, staging = std::move(staging)] { unpacked(cycle, staging); });
    });
}

void FeedUpdater::unpacked(std::uint64_t cycle,
                           const std::variant<QString, UpdaterError>& outcome) {
    // A folder that arrives for an outdated cycle has no owner yet, so it must be removed here or
    // it would stay on the disk.
    if (const auto* staging = std::get_if<QString>(&outcome); staging && !current(cycle)) {
        removeStaging(*staging);
        return;
    }
    if (!current(cycle)) return;
    if (const auto* error = std::get_if<UpdaterError>(&outcome)) {
        if (cancelled_->load()) {
            // The user stopped the download: the cycle ends without a failure.
            user_.dismissInstallation();
            finish(std::nullopt);
            return;
        }
        fail(*error);
        return;
    }
    // From here staging_ owns the folder. Whoever takes the path out must install it or remove it.
    staging_ = std::get<QString>(outcome);
    phase_ = Phase::staged;
    const FoundItem item = foundItemOf(*release_, true);
    if (silent_) {
        // Downloaded without asking: it goes in at the quit, or at once when
        // the user says so.
        user_.willInstallOnQuit(item, [self = QPointer<FeedUpdater>(this), cycle] {
            if (self) self->install(cycle, true);
        });
        // finish() sets the phase to idle, so staged has to be set again afterwards; without it
        // install() and installOnQuit() would both refuse the folder. While the phase is staged,
        // check() starts no new cycle.
        finish(std::nullopt);
        phase_ = Phase::staged;
        return;
    }
    user_.readyToInstall([self = QPointer<FeedUpdater>(this), cycle](FoundChoice choice) {
        // Guards against a late or repeated answer: the first one moves the phase away from
        // staged.
        if (!self || !self->current(cycle) || self->phase_ != Phase::staged) return;
        if (choice == FoundChoice::install) {
            self->install(cycle, true);
            return;
        }
        // Emptying staging_ in the same step keeps the destructor from removing the folder a
        // second time.
        removeStaging(*std::exchange(self->staging_, std::nullopt));
        self->user_.dismissInstallation();
        self->finish(std::nullopt);
    });
}

void FeedUpdater::install(std::uint64_t cycle, bool relaunch) {
    // Compares the number directly because a silent release is installed after its cycle was
    // reported as finished. finish() leaves the number alone, so it still matches.
    if (cycle != cycleNumber_ || phase_ != Phase::staged || !staging_) return;
    phase_ = Phase::installing;
    // The path now belongs to the job. With staging_ empty and the phase at installing, the quit
    // handler leaves it alone.
    const QString staging = *std::exchange(staging_, std::nullopt);
    const QString installation = *setup_.installation;
    onWorker([this, staging, installation, cycle, relaunch] {
        std::optional<UpdaterError> failure = swapInstallation(staging, installation);
        onGui([this, failure, cycle, relaunch] { installed(cycle, failure, relaunch); });
    });
}

void FeedUpdater::installed(std::uint64_t cycle, const std::optional<UpdaterError>& failure,
                            bool relaunch) {
    if (cycle != cycleNumber_) return;
    if (failure) {
        fail(*failure);
        return;
    }
    user_.installing(true, [] {});
    // The cycle is closed before the relaunch, which starts the program from the swapped folder:
    // /opt/app with the name viewer gives /opt/app/bin/viewer.
    finish(std::nullopt);
    if (relaunch) {
        relaunchApplication(preferences_, launcher_,
                            *setup_.installation + QStringLiteral("/bin/") + setup_.programName);
    }
}

void FeedUpdater::installOnQuit() {
    // Nothing happens at the quit unless a release is staged, whether it was downloaded silently
    // or still awaits the user's answer.
    if (phase_ != Phase::staged || !staging_ || !setup_.installation) return;
    // The quit cannot wait for the worker's queue: the swap is made here.
    worker_.waitForDone();
    const QString staging = *std::exchange(staging_, std::nullopt);
    // A failure at this point goes to the log and not to the user, and no relaunch follows.
    if (const auto failure = swapInstallation(staging, *setup_.installation)) {
        qCWarning(updaterLog) << "the update staged for the quit could not be installed";
    }
    phase_ = Phase::idle;
}

void FeedUpdater::fail(const UpdaterError& error) {
    // A silent download fails without a message, but finish() still passes the error on.
    if (!silent_) user_.updaterFailed(error, [] {});
    finish(error);
}

// Sets the phase and reports the end, no more: release_, staging_ and the cycle number keep their
// values, which the silent path depends on.
void FeedUpdater::finish(const std::optional<UpdaterError>& error) {
    phase_ = Phase::idle;
    user_.cycleFinished(error);
}

// The returned factory holds preferences and launcher by reference, so both must outlive it and
// the updaters it makes.
UpdaterFactory feedUpdaterFactory(client::AppConfig config, client::PreferenceStore& preferences,
                                  Launcher& launcher) {
    return [config = std::move(config), &preferences, &launcher](
               UpdaterUser& user, const QUrl& feed) -> std::unique_ptr<Updater> {
        FeedUpdaterSetup setup;
        // Without a key in the configuration this stays unset, and start() returns false.
        if (config.updateKey) setup.key = updateKeyFromBase64(*config.updateKey);
        // A build text that is not a number becomes 0.
        setup.runningBuild = config.build.toLongLong();
        setup.system = UsageEnvironment::systemVersion();
        // If the folders cannot be made, cacheFolder stays empty and so the installation stays
        // unset.
        if (const auto folders = client::AppDirectories::make(); folders.ok()) {
            setup.cacheFolder = folders.value().caches.toLocalFile();
        }
        const QString program = QCoreApplication::applicationFilePath();
        setup.programName = QFileInfo(program).fileName();
        // Without a private cache folder nothing is downloaded: information only.
        if (!setup.cacheFolder.isEmpty())
            setup.installation = installationInPlace(program, ::geteuid());
        return std::make_unique<FeedUpdater>(user, feed, preferences, launcher, std::move(setup));
    };
}

}  // namespace palomir::settings
