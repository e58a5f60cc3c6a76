/*
 * Holds the state of an update for its observers: the phase, the release on offer, whether the
 * card is shown, and the time of the last check. Calls such as beginChecking, offer and markReady
 * move the phase; user actions such as proceed, later and skip adjust the model and then call the
 * attached driver, if there is one. Signals are sent only when a value really changes, and a
 * change of release is announced by phaseChanged too.
 */
#include "palomir/settings/update_model.hpp"

namespace palomir::settings {

using Kind = UpdateModel::Phase::Kind;

UpdateModel::UpdateModel(QString currentVersion, client::PreferenceStore& preferences)
    : version_(std::move(currentVersion)),
      preferences_(preferences),
      showsDot_(preferences.boolValue(QString::fromLatin1(kShowsDotKey), true)) {}

void UpdateModel::setShowsDot(bool shows) {
    const bool changed = shows != showsDot_;
    showsDot_ = shows;
    // Stored on each call, even when the value in memory is already the same; only the signal
    // depends on a change.
    preferences_.set(client::PreferenceValue(shows), QString::fromLatin1(kShowsDotKey));
    if (changed) emit showsDotChanged();
}

void UpdateModel::setPresentsCard(bool presents) {
    if (presents == presentsCard_) return;
    presentsCard_ = presents;
    emit cardChanged();
}

void UpdateModel::setInstallsAutomatically(bool installs) {
    const bool changed = installs != installsAutomatically_;
    installsAutomatically_ = installs;
    if (changed) emit installsAutomaticallyChanged();
    // Passed on even when unchanged, since the driver keeps a setting of its own.
    if (driver_) driver_->setInstallsAutomatically(installs);
}

void UpdateModel::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    emit phaseChanged();
}

void UpdateModel::setRelease(std::optional<Release> release) {
    if (release == release_) return;
    release_ = std::move(release);
    emit phaseChanged();
}

void UpdateModel::attach(UpdateDriver* driver, std::optional<QDateTime> lastCheck) {
    if (driver != driver_) {
        driver_ = driver;
        emit driverChanged();
    }
    if (lastCheck != lastCheck_) {
        lastCheck_ = std::move(lastCheck);
        emit lastCheckChanged();
    }
    // The driver's setting wins over whatever the model held before it was attached.
    if (driver_) setInstallsAutomatically(driver_->installsAutomatically());
}

void UpdateModel::markUnavailable() {
    // The flag is set before the phase, so an observer of phaseChanged that sees the failed phase
    // can already tell this case from an ordinary failure.
    if (!isUnavailable_) {
        isUnavailable_ = true;
        emit driverChanged();
    }
    setPhase(Phase(Kind::failed));
}

void UpdateModel::beginChecking() { setPhase(Phase(Kind::checking)); }

void UpdateModel::offer(Release release, bool presentingCard) {
    // The release goes first, so it is in place once the phase says available. Observers may
    // therefore get phaseChanged twice, the first time with the new release and the old phase.
    setRelease(std::move(release));
    setPhase(Phase(Kind::available));
    if (presentingCard) setPresentsCard(true);
}

void UpdateModel::markReady(Release release) {
    setRelease(std::move(release));
    setPhase(Phase(Kind::ready));
}

void UpdateModel::finishUpToDate() {
    setRelease(std::nullopt);
    setPhase(Phase(Kind::upToDate));
}

void UpdateModel::finishSystemTooOld() {
    setRelease(std::nullopt);
    setPhase(Phase(Kind::systemTooOld));
}

void UpdateModel::setDownloadProgress(std::optional<double> fraction) {
    setPhase(Phase(Kind::downloading, fraction));
}

void UpdateModel::beginInstalling() { setPhase(Phase(Kind::installing)); }

void UpdateModel::blockQuit() {
    setPhase(Phase(Kind::quitBlocked));
    setPresentsCard(true);
}

void UpdateModel::fail() { setPhase(Phase(Kind::failed)); }

void UpdateModel::settlePhase() {
    // Ends a phase that was under way, such as checking or downloading, and keeps one that is a
    // result. An interrupted download goes back to available while its release is held; a check
    // without a release goes to idle.
    switch (phase_.kind) {
        case Kind::upToDate:
        case Kind::systemTooOld:
        case Kind::ready:
        case Kind::failed:
            return;
        default:
            setPhase(Phase(release_ ? Kind::available : Kind::idle));
    }
}

void UpdateModel::setLastCheck(std::optional<QDateTime> date) {
    // A missing date is ignored here, whereas attach can clear the stored one.
    if (!date || date == lastCheck_) return;
    lastCheck_ = std::move(date);
    emit lastCheckChanged();
}

void UpdateModel::checkForUpdates(bool presenting) {
    if (presenting) setPresentsCard(true);
    if (driver_) driver_->checkForUpdates();
}

void UpdateModel::proceed() {
    // The card closes only for a release with a page; otherwise it stays as it is while the driver
    // goes on.
    if (release_ && release_->page) setPresentsCard(false);
    if (driver_) driver_->proceed();
}

void UpdateModel::cancelDownload() {
    setPresentsCard(false);
    if (driver_) driver_->cancelDownload();
}

// The release and the phase are kept, so the offer stands; skip drops both.
void UpdateModel::later() {
    setPresentsCard(false);
    if (release_ && driver_) driver_->later();
}

void UpdateModel::skip() {
    setPresentsCard(false);
    setRelease(std::nullopt);
    setPhase(Phase(Kind::idle));
    // Called last, so that anything the driver sets during the call is not overwritten by the
    // reset above.
    if (driver_) driver_->skip();
}

}  // namespace palomir::settings
