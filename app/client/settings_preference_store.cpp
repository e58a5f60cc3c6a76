#include "palomir/client/settings_preference_store.hpp"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include "palomir/client/preference_text.hpp"

namespace palomir::client {

namespace {

// What an INI entry holds when it is not ours: QSettings splits an unquoted
// text at its commas, so a hand-written "a, b" comes back as a list.
std::optional<PreferenceValue> valueOfEntry(const QVariant& entry) {
    if (!entry.isValid()) {
        return std::nullopt;
    }
    if (entry.typeId() == QMetaType::QString) {
        return preferenceFromText(entry.toString());
    }
    if (entry.typeId() == QMetaType::QStringList) {
        return PreferenceValue(entry.toStringList().join(QStringLiteral(", ")));
    }
    if (entry.typeId() == QMetaType::QByteArray) {
        return PreferenceValue(QString::fromUtf8(entry.toByteArray()));
    }
    return PreferenceValue(entry.toString());
}

}  // namespace

// Named by its path: an INI QSettings of the user scope would be "Palomir.ini",
// and a named file also keeps the system-wide fallbacks out of the reads.
SettingsPreferenceStore::SettingsPreferenceStore()
    : settings_(std::make_unique<QSettings>(
          QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
              QStringLiteral("/Palomir/Palomir.conf"),
          QSettings::IniFormat)) {}

SettingsPreferenceStore::~SettingsPreferenceStore() = default;

// QSettings reads an empty key as the current group and removes every entry for
// it, so an empty key holds nothing and writing it does nothing.

std::optional<PreferenceValue> SettingsPreferenceStore::value(const QString& key) const {
    if (key.isEmpty()) {
        return std::nullopt;
    }
    return valueOfEntry(settings_->value(key));
}

void SettingsPreferenceStore::set(const std::optional<PreferenceValue>& value, const QString& key) {
    if (key.isEmpty()) {
        return;
    }
    if (!value) {
        settings_->remove(key);
        return;
    }
    settings_->setValue(key, preferenceText(*value));
}

void SettingsPreferenceStore::removeValue(const QString& key) {
    if (!key.isEmpty()) {
        settings_->remove(key);
    }
}

void SettingsPreferenceStore::sync() { settings_->sync(); }

QString SettingsPreferenceStore::fileName() const { return settings_->fileName(); }

}  // namespace palomir::client
