#pragma once

// The user's preference store: $XDG_CONFIG_HOME/Palomir/Palomir.conf through an
// INI QSettings, whose values outlive the process. Each value is written as one
// text (see preference_text.hpp), so its type survives the INI file; an entry
// written by hand reads as text and is not rewritten until a model writes its
// key. GUI thread.

#include <memory>

#include "palomir/client/preference_store.hpp"

class QSettings;

namespace palomir::client {

class SettingsPreferenceStore final : public PreferenceStore {
  public:
    SettingsPreferenceStore();
    ~SettingsPreferenceStore() override;

    std::optional<PreferenceValue> value(const QString& key) const override;
    void set(const std::optional<PreferenceValue>& value, const QString& key) override;
    void removeValue(const QString& key) override;

    // Writes go to disk later, as QSettings defers them; this writes them now
    // (before a relaunch and at quit).
    void sync() override;

    // The file behind the store.
    QString fileName() const;

  private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace palomir::client
