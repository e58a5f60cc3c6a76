#pragma once
// Whether the user shares usage statistics, and the tally of the backend
// calls made. The state is kept in the preferences under "usage" as a small
// JSON object: the sharing choice and the first month of use. Sending sealed
// reports needs both the endpoint and the key; the reports themselves come
// later, so `run` only counts nothing yet. GUI thread only, but for
// UsageTally::record.
#include <QObject>
#include <QString>
#include <QUrl>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "palomir/client/palomir_host.hpp"
#include "palomir/client/preference_store.hpp"
#include "palomir/client/task.hpp"
#include "palomir/settings/usage_records.hpp"

namespace palomir::settings {

// The calls counted since the tally was last read, under "call." and the
// method's last path component. Any thread.
class UsageTally {
  public:
    // The process's tally.
    static UsageTally& shared();

    // The host's call observer: counts the call while recording is on.
    static void record(std::string_view method, const palomir::v1::ApplyOperationsRequest* request);

    void setRecording(bool recording);
    bool isRecording() const;
    void count(std::string_view method);
    std::map<std::string, std::int64_t> counts() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    bool recording_ = true;
    std::map<std::string, std::int64_t> counts_;
};

class UsageStatistics : public QObject {
    Q_OBJECT

  public:
    // Reads the stored state; a first month is stored when none is yet.
    UsageStatistics(client::PreferenceStore& preferences, std::optional<QUrl> endpoint,
                    std::optional<QString> key);

    UsageSharing sharing() const { return sharing_; }
    // Saves the state when it changes.
    void setSharing(UsageSharing sharing);
    // "YYYY-MM" of the first month of use.
    const QString& firstMonth() const { return firstMonth_; }
    // Both the endpoint and the key are known.
    bool canSend() const { return endpoint_.has_value() && key_.has_value(); }

    // The loop of the running application; ends at once until the reports
    // come.
    client::Task<> run(std::shared_ptr<client::PalomirHost> host);

  signals:
    void sharingChanged();

  private:
    void save();

    client::PreferenceStore& preferences_;
    const std::optional<QUrl> endpoint_;
    const std::optional<QString> key_;
    UsageSharing sharing_ = UsageSharing::undecided;
    QString firstMonth_;
};

}  // namespace palomir::settings
