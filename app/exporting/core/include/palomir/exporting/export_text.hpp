#pragma once

// The export module's string table: every title of the export choices and of
// file naming is one of its keys.

#include <QString>

#include "palomir/client/localized_text.hpp"

namespace palomir::exporting {

// The name of the module table in the compiled-in string tables.
inline constexpr const char* kExportStringTable = "PalomirExportCore";

// A text of the export module's table, shown as its key when no table holds it.
client::LocalizedText exportText(const QString& key);

}  // namespace palomir::exporting
