#pragma once

// The export module's string table: every title of the export choices and of
// file naming is one of its keys.

#include <QString>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/client/strings.hpp"

namespace palomir::exporting {

// The name of the module table in the compiled-in string tables.
inline constexpr const char* kExportStringTable = "PalomirExportCore";

// A text of the export module's table, shown as its key when no table holds it.
client::LocalizedText exportText(const QString& key);
// That text in the language the program started in, as the export views show
// it; with `arguments`, the text's pattern filled in.
QString exportWord(const char* key);
QString exportWord(const char* key, const std::vector<client::FormatArgument>& arguments);

}  // namespace palomir::exporting
