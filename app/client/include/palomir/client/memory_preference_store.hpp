#pragma once

// A preference store that keeps its values in memory only and writes nothing
// anywhere, for models that must not persist. One thread at a time; no lock.

#include <map>

#include "palomir/client/preference_store.hpp"

namespace palomir::client {

class MemoryPreferenceStore final : public PreferenceStore {
  public:
    MemoryPreferenceStore() = default;

    std::optional<PreferenceValue> value(const QString& key) const override;
    void set(const std::optional<PreferenceValue>& value, const QString& key) override;
    void removeValue(const QString& key) override;

    // Every stored value, unconverted.
    const std::map<QString, PreferenceValue>& values() const { return values_; }

  private:
    std::map<QString, PreferenceValue> values_;
};

}  // namespace palomir::client
