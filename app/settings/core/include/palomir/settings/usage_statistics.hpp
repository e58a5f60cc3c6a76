#pragma once
// Whether the user shares usage statistics, and the tally of the backend
// calls made. The state is kept in the preferences under "usage" as the
// bytes of its JSON document. Sending sealed
// reports needs both the endpoint and the key; the reports themselves come
// later, so `run` only counts nothing yet. GUI thread only.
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
#include "palomir/settings/usage_tally.hpp"

namespace palomir::settings {

class UsageStatistics : public QObject {
    Q_OBJECT

  public:
    // Reads the stored state; a first month is stored when none is yet.
    UsageStatistics(client::PreferenceStore& preferences, std::optional<QUrl> endpoint,
                    std::optional<QString> key);

    UsageSharing sharing() const { return state_.sharing; }
    // Saves the state when it changes.
    void setSharing(UsageSharing sharing);
    // "YYYY-MM" of the first month of use.
    const QString& firstMonth() const { return state_.firstMonth; }
    // The tally of backend calls, recording exactly while the choice is
    // shared; the host's observer shares it.
    const std::shared_ptr<UsageTally>& tally() const { return tally_; }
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
    const std::shared_ptr<UsageTally> tally_ = std::make_shared<UsageTally>();
    UsageState state_;
};

}  // namespace palomir::settings
