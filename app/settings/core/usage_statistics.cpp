#include "palomir/settings/usage_statistics.hpp"

#include <QDateTime>

#include "palomir/settings/usage_state_store.hpp"

namespace palomir::settings {

UsageStatistics::UsageStatistics(client::PreferenceStore& preferences, std::optional<QUrl> endpoint,
                                 std::optional<QString> key)
    : preferences_(preferences), endpoint_(std::move(endpoint)), key_(std::move(key)) {
    // A stored state that does not decode is replaced by a fresh one at once.
    if (std::optional<UsageState> restored = restoreUsageState(preferences)) {
        state_ = std::move(*restored);
    } else {
        state_ = UsageState::fresh(QDateTime::currentDateTime());
        save();
    }
    tally_->setRecording(state_.sharing == UsageSharing::shared);
}

void UsageStatistics::setSharing(UsageSharing sharing) {
    if (sharing == state_.sharing) return;
    state_.sharing = sharing;
    tally_->setRecording(sharing == UsageSharing::shared);
    save();
    emit sharingChanged();
}

client::Task<> UsageStatistics::run(std::shared_ptr<client::PalomirHost>) { co_return; }

void UsageStatistics::save() { saveUsageState(preferences_, state_); }

}  // namespace palomir::settings
