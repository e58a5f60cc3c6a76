#pragma once

// The library module's own texts: keys of its string table, resolved only
// when drawn or sent. Plain values; any thread.

#include <QString>

#include "palomir/client/localized_text.hpp"

namespace palomir::library {

// The name of the library module's table in the string tables.
inline constexpr const char* kLibraryStringTable = "PalomirLibraryCore";

// The text of `key` in the library module's table.
client::LocalizedText libraryText(const QString& key);

}  // namespace palomir::library
