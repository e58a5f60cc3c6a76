#pragma once

// One stored preference: a property-list value. Plain data, copied freely
// between threads.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace palomir::client {

class PreferenceValue;

using PreferenceList = std::vector<PreferenceValue>;
using PreferenceMap = std::map<QString, PreferenceValue>;

// A boolean, a 64-bit integer, a double, a text, bytes, an instant, or a list
// or string-keyed map of these. The alternative held is the value's type: an
// integer 150 and a double 150 are different values, and no reader turns one
// type into another except a double reader taking an integer.
class PreferenceValue {
  public:
    using Storage = std::variant<bool, std::int64_t, double, QString, QByteArray, QDateTime,
                                 PreferenceList, PreferenceMap>;

    PreferenceValue(bool value) : storage_(value) {}
    PreferenceValue(std::int64_t value) : storage_(value) {}
    PreferenceValue(int value) : storage_(std::int64_t{value}) {}
    PreferenceValue(double value) : storage_(value) {}
    PreferenceValue(QString value) : storage_(std::move(value)) {}
    PreferenceValue(const char* value) : storage_(QString::fromUtf8(value)) {}
    PreferenceValue(QByteArray value) : storage_(std::move(value)) {}
    PreferenceValue(QDateTime value) : storage_(std::move(value)) {}
    PreferenceValue(PreferenceList value) : storage_(std::move(value)) {}
    PreferenceValue(PreferenceMap value) : storage_(std::move(value)) {}

    const Storage& storage() const { return storage_; }

    // The held value when it is of type T, else null.
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&storage_);
    }

    friend bool operator==(const PreferenceValue&, const PreferenceValue&) = default;

  private:
    Storage storage_;
};

}  // namespace palomir::client
