#pragma once
// The one object between the updater and the update model. It is the
// updater's user, so every question and report of the updater becomes a
// phase of the model, and every reply the updater waits for waits here until
// the user decides; it gives the feed and the check parameters and learns
// when a cycle ends; and it is the model's driver, through which the card's
// and the settings' buttons reach the updater. A gate on the clock starts a
// background check while today's use of this copy is not yet counted.
// GUI thread only.
#include <QDateTime>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "palomir/client/clock.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/client/task.hpp"
#include "palomir/settings/copy_check.hpp"
#include "palomir/settings/update_model.hpp"
#include "palomir/settings/updater.hpp"
#include "palomir/settings/url_opener.hpp"

namespace palomir::shell {

// True without an error, and for the updater's own codes of 1000 and more
// but 1002 (an answered check); false for everything else.
bool isCountableOutcome(const std::optional<settings::UpdaterError>& error);

// The release of a found item, its notes cleaned of markup into plain text.
settings::UpdateModel::Release releaseOf(const settings::FoundItem& item);

class SoftwareUpdates final : public settings::UpdaterUser, public settings::UpdateDriver {
  public:
    static constexpr std::chrono::seconds kFirstGate{10};
    static constexpr std::chrono::seconds kGateInterval{900};
    static constexpr std::chrono::seconds kRetryAfter{3600};

    // The date of the present moment; the system's by default.
    using DateSource = std::function<QDateTime()>;

    struct Surroundings {
        client::PreferenceStore& preferences;
        client::Clock& clock;
        settings::URLOpener& opener;
        DateSource date;
        // The environment sent with the checks; the running one when none.
        std::optional<settings::UsageEnvironment> environment;
    };

    // Makes the updater and starts it: attached as the model's driver and
    // the gate running when it starts, the model unavailable when not.
    SoftwareUpdates(settings::UpdateModel& model, QUrl feed, QString installed,
                    const settings::UpdaterFactory& makeUpdater, Surroundings surroundings);
    ~SoftwareUpdates() override;
    SoftwareUpdates(const SoftwareUpdates&) = delete;
    SoftwareUpdates& operator=(const SoftwareUpdates&) = delete;

    const QUrl& feed() const { return feed_; }
    // None unless the updater started.
    settings::Updater* updater() const { return updater_.get(); }
    void checkIfDue();

    // --- UpdateDriver ----------------------------------------------------------
    void checkForUpdates() override;
    void proceed() override;
    void cancelDownload() override;
    void later() override;
    void skip() override;
    bool installsAutomatically() const override;
    void setInstallsAutomatically(bool installs) override;

    // --- UpdaterUser ------------------------------------------------------------
    void requestPermission(std::function<void(settings::UpdatePermission)> reply) override;
    void userCheckStarted(settings::UpdateAction cancel) override;
    void updateFound(const settings::FoundItem& item, const settings::FoundState& state,
                     std::function<void(settings::FoundChoice)> reply) override;
    void releaseNotesDownloaded(const QByteArray& data) override;
    void releaseNotesFailed(const settings::UpdaterError& error) override;
    void noUpdateFound(const settings::UpdaterError& error,
                       settings::UpdateAction acknowledge) override;
    void updaterFailed(const settings::UpdaterError& error,
                       settings::UpdateAction acknowledge) override;
    void downloadStarted(settings::UpdateAction cancel) override;
    void downloadLengthKnown(std::uint64_t expected) override;
    void downloadReceived(std::uint64_t length) override;
    void extractionStarted() override;
    void extractionProgress(double fraction) override;
    void readyToInstall(std::function<void(settings::FoundChoice)> reply) override;
    void installing(bool terminated, settings::UpdateAction retryQuit) override;
    void installedAndRelaunched(bool relaunched, settings::UpdateAction acknowledge) override;
    void bringToFront() override;
    void dismissInstallation() override;
    QString feedAddress() override;
    std::vector<settings::FeedParameter> feedParameters(bool sendsSystemProfile) override;
    void cycleFinished(const std::optional<settings::UpdaterError>& error) override;
    bool willInstallOnQuit(const settings::FoundItem& item,
                           settings::UpdateAction installNow) override;

  private:
    client::Task<> runGate();
    void answer(settings::FoundChoice choice);

    settings::UpdateModel& model_;
    const QUrl feed_;
    client::PreferenceStore& preferences_;
    client::Clock& clock_;
    settings::URLOpener& opener_;
    DateSource date_;
    std::unique_ptr<settings::Updater> updater_;
    std::optional<settings::CopyCheck> check_;
    std::optional<QDateTime> lastAsked_;
    std::function<void(settings::FoundChoice)> choice_;
    settings::UpdateAction installNow_;
    settings::UpdateAction stopDownload_;
    settings::UpdateAction retryQuit_;
    bool installsWhenFound_ = false;
    std::optional<QString> foundBuild_;
    std::uint64_t expectedBytes_ = 0;
    std::uint64_t receivedBytes_ = 0;
    // Last: goes first, so the gate never runs on a glue that is gone.
    client::TaskScope scope_;
};

}  // namespace palomir::shell
