#pragma once
// The narrow interface between the application and its updater (the part
// that fetches and verifies the feed, downloads, and installs). The updater
// shows nothing itself: every question and report goes to its user, the
// update glue, which answers at once or keeps the reply until the user
// decides. Everything runs on the GUI thread.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace palomir::settings {

// The updater's own outcomes, in a domain of their own.
inline constexpr char kUpdaterErrorDomain[] = "palomir.updater";
namespace updater_codes {
// The feed was read and holds nothing newer: the check was answered.
inline constexpr int kNoUpdate = 1001;
// The feed could not be read or verified: not an answer.
inline constexpr int kUnreadableFeed = 1002;
// Codes below 1000 are transport failures.
}  // namespace updater_codes

struct UpdaterError {
    UpdaterError(QString domain, int code, std::optional<int> noUpdateReason = std::nullopt)
        : domain(std::move(domain)), code(code), noUpdateReason(noUpdateReason) {}
    QString domain;
    int code = 0;
    // For a no-update outcome: why nothing was offered; 3 is a newer release
    // that needs a newer system.
    std::optional<int> noUpdateReason;
};
inline constexpr int kSystemTooOldReason = 3;

// A release the updater found.
struct FoundItem {
    // The build version, compared and skipped by.
    QString versionText;
    // The version shown to the user.
    QString displayVersion;
    std::optional<QString> description;
    // "plain-text", or anything else for marked-up notes.
    QString descriptionFormat;
    // Announced only: the user fetches it from its page.
    bool isInformationOnly = false;
    std::optional<QUrl> informationPage;
};

struct FoundState {
    bool userInitiated = false;
    // The updater is already installing this release.
    bool installing = false;
};

enum class FoundChoice { skip, install, dismiss };

struct UpdatePermission {
    bool automaticChecks = true;
    bool sendsSystemProfile = false;
};

// One feed parameter in the form the updater sends and shows.
struct FeedParameter {
    QString key;
    QString value;
    QString displayKey;
    QString displayValue;
    bool operator==(const FeedParameter&) const = default;
};

using UpdateAction = std::function<void()>;

// The updater's user: the callbacks, questions and reports it makes.
class UpdaterUser {
  public:
    virtual ~UpdaterUser() = default;

    virtual void requestPermission(std::function<void(UpdatePermission)> reply) = 0;
    virtual void userCheckStarted(UpdateAction cancel) = 0;
    virtual void updateFound(const FoundItem& item, const FoundState& state,
                             std::function<void(FoundChoice)> reply) = 0;
    virtual void releaseNotesDownloaded(const QByteArray& data) = 0;
    virtual void releaseNotesFailed(const UpdaterError& error) = 0;
    virtual void noUpdateFound(const UpdaterError& error, UpdateAction acknowledge) = 0;
    virtual void updaterFailed(const UpdaterError& error, UpdateAction acknowledge) = 0;
    virtual void downloadStarted(UpdateAction cancel) = 0;
    virtual void downloadLengthKnown(std::uint64_t expected) = 0;
    virtual void downloadReceived(std::uint64_t length) = 0;
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(double fraction) = 0;
    // The reply is install or dismiss.
    virtual void readyToInstall(std::function<void(FoundChoice)> reply) = 0;
    virtual void installing(bool terminated, UpdateAction retryQuit) = 0;
    virtual void installedAndRelaunched(bool relaunched, UpdateAction acknowledge) = 0;
    virtual void bringToFront() = 0;
    virtual void dismissInstallation() = 0;

    // The delegate's questions and reports.
    virtual QString feedAddress() = 0;
    virtual std::vector<FeedParameter> feedParameters(bool sendsSystemProfile) = 0;
    virtual void cycleFinished(const std::optional<UpdaterError>& error) = 0;
    virtual bool willInstallOnQuit(const FoundItem& item, UpdateAction installNow) = 0;
};

class Updater {
  public:
    virtual ~Updater() = default;
    // False when it cannot start.
    virtual bool start() = 0;
    virtual void setChecksAutomatically(bool checks) = 0;
    virtual bool downloadsAutomatically() const = 0;
    virtual void setDownloadsAutomatically(bool downloads) = 0;
    // When the last check took place, if ever.
    virtual std::optional<QDateTime> lastCheckDate() const = 0;
    // In the middle of an update cycle.
    virtual bool isBusy() const = 0;
    virtual void checkForUpdates() = 0;
    virtual void checkInBackground() = 0;
};

// Makes the updater for its user and the feed; the user outlives it.
using UpdaterFactory = std::function<std::unique_ptr<Updater>(UpdaterUser& user, const QUrl& feed)>;

}  // namespace palomir::settings
