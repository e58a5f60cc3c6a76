#pragma once

// The develop module's own texts: keys of its string table, resolved only when
// drawn. Plain values; any thread.

#include <QString>

#include "palomir/client/localized_text.hpp"

namespace palomir::develop {

// The name of the develop module's table in the string tables.
inline constexpr const char* kDevelopStringTable = "PalomirDevelopCore";

// The text of `key` in the develop module's table.
client::LocalizedText developText(const QString& key);
// That text in the language the program started in, as the develop screen's
// widgets show it.
QString developWord(const QString& key);
QString developWord(const char* key);

}  // namespace palomir::develop
