#pragma once
// The texts of the settings module's own table, "PalomirSettings", compiled
// in for every language. Plain data: any thread.
#include <array>

#include "palomir/client/localized_text.hpp"

namespace palomir::settings {

inline constexpr const char* settingsStringTable = "PalomirSettings";

// Every key of the table that the settings' views show.
inline constexpr std::array<const char*, 13> settingsTextKeys{
    "settings.language",          "settings.language.system",
    "settings.language.pending",  "settings.language.relaunch",
    "settings.backdrop",          "settings.backdrop.note",
    "settings.ground",            "about.version %@ %@",
    "about.acknowledgements",     "about.acknowledgements.note",
    "about.group.software",       "about.group.data",
    "about.group.models"};

inline client::LocalizedText settingsText(const char* key) {
    return client::LocalizedText{QString::fromLatin1(settingsStringTable), QString::fromLatin1(key)};
}

}  // namespace palomir::settings
