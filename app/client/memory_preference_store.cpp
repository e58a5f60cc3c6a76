/*
 * Keeps preferences in a map in memory, where a missing key is the one sign of an unset
 * preference: setting nullopt and removing the key end in the same state.
 */
#include "palomir/client/memory_preference_store.hpp"

namespace palomir::client {

std::optional<PreferenceValue> MemoryPreferenceStore::value(const QString& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void MemoryPreferenceStore::set(const std::optional<PreferenceValue>& value, const QString& key) {
    if (!value) {
        values_.erase(key);
        return;
    }
    values_.insert_or_assign(key, *value);
}

void MemoryPreferenceStore::removeValue(const QString& key) { values_.erase(key); }

}  // namespace palomir::client
