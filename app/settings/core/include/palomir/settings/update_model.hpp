#pragma once
// The model of software updates: the running version, where the current
// update cycle stands, the release on offer, the last check, whether the
// update card is presented, whether an offered release is marked with a dot
// (kept under "updates.showsDot") and the automatic-install choice. It holds no
// network or installation code: the update glue attaches itself as the
// driver and reports every event of the updater through the operations
// below, and the buttons reach the updater through the driver. GUI thread
// only; every setter compares before it tells.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

#include "palomir/client/preference_store.hpp"

namespace palomir::settings {

// What carries out the user's update actions. Each call returns at once; what
// it brings about reaches the model later through its operations.
class UpdateDriver {
  public:
    virtual ~UpdateDriver() = default;
    // A check on the user's behalf.
    virtual void checkForUpdates() = 0;
    // The offered release's next step: its page for an announced release,
    // otherwise install (or retry the refused quit); with nothing offered,
    // check and install what is found.
    virtual void proceed() = 0;
    virtual void cancelDownload() = 0;
    // Puts the offer off without skipping it.
    virtual void later() = 0;
    // Skips the offered version.
    virtual void skip() = 0;
    virtual bool installsAutomatically() const = 0;
    virtual void setInstallsAutomatically(bool installs) = 0;
};

class UpdateModel : public QObject {
    Q_OBJECT

  public:
    struct Phase {
        enum class Kind {
            downloading,
            idle,
            checking,
            upToDate,
            systemTooOld,
            available,
            installing,
            quitBlocked,
            ready,
            failed
        };
        Phase() = default;
        explicit Phase(Kind kind, std::optional<double> fraction = std::nullopt)
            : kind(kind), fraction(fraction) {}
        // Equal when the same case; downloading also compares the fractions.
        bool operator==(const Phase& other) const {
            return kind == other.kind && (kind != Kind::downloading || fraction == other.fraction);
        }
        Kind kind = Kind::idle;
        // Downloading only: the fraction done, none while the size is unknown.
        std::optional<double> fraction;
    };

    // An offered release. `notes` is plain text and is drawn as such, never as
    // rich text; `page` is set for a release that is only announced.
    struct Release {
        QString version;
        QString notes;
        std::optional<QUrl> page;
        bool operator==(const Release&) const = default;
    };

    static constexpr const char* kShowsDotKey = "updates.showsDot";

    // `showsDot` is read from `preferences` (true unless a boolean says
    // otherwise) and every assignment is written back there.
    UpdateModel(QString currentVersion, client::PreferenceStore& preferences);

    const QString& currentVersion() const { return version_; }

    // The driver does not belong to the model and outlives its use; none until
    // the glue attaches one, and none for good when no feed is configured.
    UpdateDriver* driver() const { return driver_; }
    bool isUnavailable() const { return isUnavailable_; }
    const Phase& phase() const { return phase_; }
    const std::optional<Release>& release() const { return release_; }
    const std::optional<QDateTime>& lastCheck() const { return lastCheck_; }
    bool presentsCard() const { return presentsCard_; }
    void setPresentsCard(bool presents);
    bool showsDot() const { return showsDot_; }
    // Stored on every assignment, also of an equal value.
    void setShowsDot(bool shows);
    // A release is held and the dot is wanted.
    bool showsReleaseDot() const { return release_.has_value() && showsDot_; }
    bool installsAutomatically() const { return installsAutomatically_; }
    // Also an equal value goes on to the driver.
    void setInstallsAutomatically(bool installs);

    // --- From the glue ---------------------------------------------------------
    // Stores the driver and the last check (none clears it), then copies the
    // driver's automatic-install choice.
    void attach(UpdateDriver* driver, std::optional<QDateTime> lastCheck);
    void markUnavailable();
    void beginChecking();
    void offer(Release release, bool presentingCard);
    void markReady(Release release);
    void finishUpToDate();
    void finishSystemTooOld();
    void setDownloadProgress(std::optional<double> fraction);
    void beginInstalling();
    void blockQuit();
    void fail();
    // Ends a cycle: up to date, system too old, ready and failed stay; every
    // other phase becomes available with a release and idle without.
    void settlePhase();
    // None keeps the date.
    void setLastCheck(std::optional<QDateTime> date);

    // --- From the buttons and commands -------------------------------------------
    // A check the user asked for: with `presenting`, the card is presented
    // first; then the driver, if any, checks.
    void checkForUpdates(bool presenting);
    void proceed();
    void cancelDownload();
    void later();
    void skip();

  signals:
    void cardChanged();
    // phase or release.
    void phaseChanged();
    void lastCheckChanged();
    // driver or isUnavailable.
    void driverChanged();
    void installsAutomaticallyChanged();
    void showsDotChanged();

  private:
    void setPhase(Phase phase);
    void setRelease(std::optional<Release> release);

    const QString version_;
    client::PreferenceStore& preferences_;
    UpdateDriver* driver_ = nullptr;
    bool isUnavailable_ = false;
    Phase phase_;
    std::optional<Release> release_;
    std::optional<QDateTime> lastCheck_;
    bool presentsCard_ = false;
    bool showsDot_ = true;
    bool installsAutomatically_ = false;
};

}  // namespace palomir::settings
