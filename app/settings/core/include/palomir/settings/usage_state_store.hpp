#pragma once

// The usage state in the user's preferences: one JSON document stored as
// bytes under "usage". GUI thread, as the store is.

#include <optional>

#include "palomir/client/preference_store.hpp"
#include "palomir/settings/usage_records.hpp"

namespace palomir::settings {

// The stored state; none when nothing is stored, the value is not bytes, or
// the document does not decode as a whole (then none of it survives).
std::optional<UsageState> restoreUsageState(const client::PreferenceStore& preferences);
// Replaces the stored state; removes the key when the state cannot be
// encoded.
void saveUsageState(client::PreferenceStore& preferences, const UsageState& state);

}  // namespace palomir::settings
