#pragma once
// The opt-in usage statistics: the user's choice, the day counted minute by
// minute while the choice is shared, the sealed reports of finished days
// waiting to be sent, all kept in the preferences under "usage" as the bytes
// of the state's JSON document.
//
// Consent gates everything: while the choice is not shared nothing is
// counted, no report is made and nothing is posted, and leaving shared drops
// the day and every pending envelope at once. Reports are sealed only with a
// recipient key and posted only to an https endpoint, both from the
// configuration; nothing is built in. GUI thread only.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "palomir/client/clock.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/client/task.hpp"
#include "palomir/settings/usage_records.hpp"
#include "palomir/settings/usage_seal.hpp"
#include "palomir/settings/usage_sender.hpp"
#include "palomir/settings/usage_tally.hpp"

namespace palomir::settings {

class UsageActivity;

class UsageStatistics : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::seconds kTickInterval{60};
    static constexpr std::int64_t kMaxMinutes = 1440;
    static constexpr int kTicksBetweenSends = 60;
    static constexpr std::size_t kMaxPending = 14;

    // What tests replace; empty members take the application's own.
    struct Options {
        // The wall-clock instant whose local day is counted.
        std::function<QDateTime()> now;
        // Whether the application is the active one.
        std::function<bool()> applicationActive;
        std::function<UsageEnvironment()> environment;
        std::optional<UsageSender::TestOptions> sender;
    };

    // Reads the stored state; a fresh one is stored at once when none
    // decodes. `key` is the text of the recipient key, `endpoint` the https
    // address the sealed reports go to. Input is watched on `clock` from
    // now on.
    UsageStatistics(client::PreferenceStore& preferences, client::Clock& clock,
                    const std::optional<QUrl>& endpoint, std::optional<QString> key,
                    Options options = {});
    ~UsageStatistics() override;

    const UsageState& state() const { return state_; }
    // The whole state; announced only when it differs.
    void setState(UsageState state);
    UsageSharing sharing() const { return state_.sharing; }
    // Runs the choice change (also for the value held) and saves the state.
    void setSharing(UsageSharing sharing);
    // "YYYY-MM" of the first month of use.
    const QString& firstMonth() const { return state_.firstMonth; }
    // The tally of backend calls, recording exactly while the choice is
    // shared; the host's observer shares it.
    const std::shared_ptr<UsageTally>& tally() const { return tally_; }
    // Reports are sealed and posted.
    bool canSend() const { return sender_.has_value(); }

    // The minute loop, every 60 s of the clock until cancelled; the first
    // shared tick sends, then every 60th. Start it once the backend is ready.
    client::Task<> run(std::shared_ptr<client::PalomirHost> host);

    // One minute: the backend's connection count and the catalog's photo
    // count, each none when its call failed.
    void tick(std::optional<std::int64_t> connections, std::optional<std::int64_t> photos);
    // Posts the pending envelopes; the delivered ones are removed when the
    // answer comes.
    void sendPending();

  signals:
    void sharingChanged();
    void stateChanged();

  private:
    void save();
    bool inUse() const;

    client::PreferenceStore& preferences_;
    client::Clock& clock_;
    Options options_;
    const std::shared_ptr<UsageTally> tally_ = std::make_shared<UsageTally>();
    std::optional<UsageSeal> seal_;
    std::optional<UsageSender> sender_;
    std::unique_ptr<UsageActivity> activity_;
    UsageState state_;
};

}  // namespace palomir::settings
