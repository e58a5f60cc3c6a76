#pragma once

// The one interface through which models read and write the user's persistent
// settings by key, and the typed readers every model uses on it. Models call a
// store on the GUI thread; owners share one instance by reference and never
// learn which implementation they hold.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "palomir/client/preference_value.hpp"

namespace palomir::client {

class PreferenceStore {
  public:
    virtual ~PreferenceStore() = default;

    // The value stored for the key; none when nothing is stored.
    virtual std::optional<PreferenceValue> value(const QString& key) const = 0;
    // Stores the value for the key, visible to the next read at once; storing
    // none removes the key.
    virtual void set(const std::optional<PreferenceValue>& value, const QString& key) = 0;
    // Removes the key; removing a key that holds nothing does nothing.
    virtual void removeValue(const QString& key) = 0;
    // Writes what the store still holds back to where it keeps its values
    // (before a relaunch and at quit); a store that writes at once, or keeps
    // nothing, has nothing to do.
    virtual void sync() {}

    // Typed readers. Defaults belong to the callers: a key without a value, or
    // with a value of another type, gives the caller's default. A double reader
    // also takes an integer; nothing else is converted, so a number is not a
    // boolean and a boolean is not a number.
    bool boolValue(const QString& key, bool fallback) const;
    std::int64_t integerValue(const QString& key, std::int64_t fallback) const;
    double doubleValue(const QString& key, double fallback) const;
    QString stringValue(const QString& key, const QString& fallback) const;
    // A list only when every element is a text.
    QStringList stringList(const QString& key, const QStringList& fallback) const;
    // A list only when every element is an integer.
    std::vector<std::int64_t> integerList(const QString& key,
                                          const std::vector<std::int64_t>& fallback) const;
    // A list only when every element is a double or an integer.
    std::vector<double> doubleList(const QString& key, const std::vector<double>& fallback) const;

  protected:
    PreferenceStore() = default;
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;
};

}  // namespace palomir::client
