/*
 * Changes environment variables of the process and puts the earlier values back on destruction.
 * Both set and unset record the present state through save before they change it, so the list
 * holds one entry for each change, in order.
 */
#pragma once

// Environment changes for one test, undone when it ends.

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace palomir::testing {

class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        // Backwards, so that the oldest value wins: if X is "a" and is set to "b" and then "c",
        // the list holds "a", "b", and undoing writes "b", then "a".
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                qputenv(it->first.c_str(), *it->second);
            } else {
                qunsetenv(it->first.c_str());
            }
        }
    }

    void set(const char* name, const QByteArray& value) {
        save(name);
        qputenv(name, value);
    }
    void unset(const char* name) {
        save(name);
        qunsetenv(name);
    }

  private:
    void save(const char* name) {
        std::optional<QByteArray> value;
        // An unset variable is stored as an empty optional, apart from one set to an empty string,
        // so it is unset again and not left empty.
        if (qEnvironmentVariableIsSet(name)) value = qgetenv(name);
        saved_.emplace_back(name, std::move(value));
    }

    std::vector<std::pair<std::string, std::optional<QByteArray>>> saved_;
};

}  // namespace palomir::testing
