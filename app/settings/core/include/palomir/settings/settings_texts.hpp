#pragma once
// The texts of the settings module's own table, "PalomirSettings", compiled
// in for every language. Plain data: any thread.
#include <array>

#include "palomir/client/localized_text.hpp"

namespace palomir::settings {

inline constexpr const char* kSettingsStringTable = "PalomirSettings";

// Every key of the table that the settings' views show.
inline constexpr std::array<const char*, 13> kSettingsTextKeys{
    "settings.language",         "settings.language.system",
    "settings.language.pending", "settings.language.relaunch",
    "settings.backdrop",         "settings.backdrop.note",
    "settings.ground",           "about.version %@ %@",
    "about.acknowledgements",    "about.acknowledgements.note",
    "about.group.software",      "about.group.data",
    "about.group.models"};

// Every key of the table that the Agents tab and its model show.
inline constexpr std::array<const char*, 13> kAgentTextKeys{"settings.agents.status.noCommand",
                                                            "settings.agents.status.ready",
                                                            "settings.agents.status.closed",
                                                            "settings.agents.connections %lld",
                                                            "settings.agents.intro",
                                                            "settings.agents.edits",
                                                            "settings.agents.exports",
                                                            "settings.agents.exports.none",
                                                            "settings.agents.choose",
                                                            "settings.agents.message.note",
                                                            "settings.agents.message %@ %@",
                                                            "settings.agents.copy",
                                                            "settings.agents.copied"};

inline client::LocalizedText settingsText(const char* key) {
    return client::LocalizedText{QString::fromLatin1(kSettingsStringTable),
                                 QString::fromLatin1(key)};
}

// That text in the language the program started in, as the settings' views
// show it.
inline QString settingsWord(const char* key) { return settingsText(key).resolved(); }
inline QString settingsWord(const QString& key) { return settingsWord(key.toLatin1().constData()); }

}  // namespace palomir::settings
