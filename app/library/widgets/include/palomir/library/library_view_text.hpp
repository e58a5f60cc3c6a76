#pragma once

// The texts of the library's views, in the "PalomirLibrary" table, resolved
// in this run's language when a view is built.

#include <QString>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/client/strings.hpp"

namespace palomir::library {

inline constexpr const char* kLibraryViewTable = "PalomirLibrary";

client::LocalizedText viewText(const QString& key);
// The key's text now; with arguments, its specifiers filled.
QString viewString(const QString& key);
QString viewString(const QString& key, const std::vector<client::FormatArgument>& arguments);

}  // namespace palomir::library
