#pragma once
// Stand-ins that write down what the settings ask of their surroundings: a
// preference store that keeps its values in memory and logs every write and
// sync, a launcher that logs its starts and quits in the same log (so the
// order shows), and a page opener that records the addresses it is given.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <map>
#include <memory>
#include <vector>

#include "palomir/client/preference_store.hpp"
#include "palomir/settings/relaunch.hpp"
#include "palomir/settings/url_opener.hpp"

namespace palomir::settings::testing {

using Log = std::vector<QString>;

class RecordingStore final : public client::PreferenceStore {
  public:
    explicit RecordingStore(std::shared_ptr<Log> log = std::make_shared<Log>())
        : log(std::move(log)) {}

    std::optional<client::PreferenceValue> value(const QString& key) const override {
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void set(const std::optional<client::PreferenceValue>& value, const QString& key) override {
        if (!value) return removeValue(key);
        log->push_back(QStringLiteral("set ") + key);
        values.insert_or_assign(key, *value);
    }
    void removeValue(const QString& key) override {
        log->push_back(QStringLiteral("remove ") + key);
        values.erase(key);
    }
    void sync() override { log->push_back(QStringLiteral("sync")); }

    // How often the key was written (set or removed).
    int writes(const QString& key) const {
        int count = 0;
        for (const QString& entry : *log)
            if (entry == QStringLiteral("set ") + key || entry == QStringLiteral("remove ") + key)
                ++count;
        return count;
    }

    std::map<QString, client::PreferenceValue> values;
    std::shared_ptr<Log> log;
};

class RecordingLauncher final : public Launcher {
  public:
    explicit RecordingLauncher(std::shared_ptr<Log> log, bool starts = true)
        : log(std::move(log)), starts(starts) {}
    bool startDetached(const QString& program, const QStringList& arguments) override {
        log->push_back(QStringLiteral("start"));
        programs.push_back(program);
        argumentLists.push_back(arguments);
        return starts;
    }
    void quit() override { log->push_back(QStringLiteral("quit")); }

    std::shared_ptr<Log> log;
    bool starts;
    QStringList programs;
    std::vector<QStringList> argumentLists;
};

class RecordingOpener final : public URLOpener {
  public:
    std::vector<QUrl> opened;

  protected:
    bool openChecked(const QUrl& page) override {
        opened.push_back(page);
        return true;
    }
};

// A list of texts as the store keeps it.
inline client::PreferenceValue textList(const QStringList& texts) {
    client::PreferenceList list;
    for (const QString& text : texts) list.emplace_back(text);
    return client::PreferenceValue(std::move(list));
}

}  // namespace palomir::settings::testing
