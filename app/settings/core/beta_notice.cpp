#include "palomir/settings/beta_notice.hpp"

#include "palomir/client/preference_value.hpp"

namespace palomir::settings {

namespace {

const QString readKey = QStringLiteral("betaNotice.read");

}  // namespace

BetaNotice::BetaNotice(QString version, client::PreferenceStore& preferences)
    : version_(std::move(version)),
      preferences_(preferences),
      isDue_(preferences.stringValue(readKey, {}) != version_) {}

void BetaNotice::markRead() {
    preferences_.set(client::PreferenceValue(version_), readKey);
    if (!isDue_) return;
    isDue_ = false;
    emit dueChanged();
}

}  // namespace palomir::settings
