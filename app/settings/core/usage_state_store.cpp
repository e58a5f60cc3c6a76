/*
 * Keeps the usage state as encoded bytes under a single preference key; a missing, ill-typed or
 * undecodable value reads back as no state.
 */
#include "palomir/settings/usage_state_store.hpp"

namespace palomir::settings {
namespace {

const QString kKey = QStringLiteral("usage");

}  // namespace

std::optional<UsageState> restoreUsageState(const client::PreferenceStore& preferences) {
    const std::optional<client::PreferenceValue> stored = preferences.value(kKey);
    if (!stored) return std::nullopt;
    const QByteArray* bytes = stored->get<QByteArray>();
    if (bytes == nullptr) return std::nullopt;
    return decodeUsageState(*bytes);
}

void saveUsageState(client::PreferenceStore& preferences, const UsageState& state) {
    std::optional<QByteArray> bytes = encodeUsageState(state);
    if (!bytes) {
        // Leaving the old bytes would bring an outdated state, perhaps an outdated sharing choice,
        // back on the next start.
        preferences.removeValue(kKey);
        return;
    }
    preferences.set(client::PreferenceValue(std::move(*bytes)), kKey);
}

}  // namespace palomir::settings
