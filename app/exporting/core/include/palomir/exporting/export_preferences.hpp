#pragma once

// What the export model keeps across launches: the file choices (format,
// quality, depth and colour space) as the protocol-buffer JSON text of an
// ExportSettings holding only those four fields, and the destination folder.
// Pure functions; any thread.

#include <QString>
#include <optional>
#include <string_view>

#include "palomir/v1/export_service.pb.h"

namespace palomir::exporting {

// The preference keys.
inline constexpr const char* kFileChoicesKey = "export.file";
inline constexpr const char* kDestinationKey = "export.destination";

// Deeper nesting of objects and arrays is refused before parsing. The JSON
// parser limits objects by itself but walks nested arrays to any depth.
inline constexpr int kFileChoicesNestingLimit = 100;

// A new ExportSettings with only the four file choices of `settings`.
palomir::v1::ExportSettings fileChoices(const palomir::v1::ExportSettings& settings);

// The JSON text of fileChoices(settings) with the default encoding options
// (lowerCamelCase names, enumerations by name, default values left out); none
// when encoding fails.
std::optional<QString> fileChoicesText(const palomir::v1::ExportSettings& settings);

// The settings a stored text describes: none when it nests deeper than the
// limit, is not JSON of an ExportSettings, or names a field or enumeration
// value the schema does not define.
std::optional<palomir::v1::ExportSettings> readFileChoices(const QString& text);

// The deepest nesting of objects and arrays in JSON text (0 for a scalar);
// brackets inside strings do not count. Text that is not JSON still gets a
// figure, which is all the limit needs.
int jsonNesting(std::string_view text);

}  // namespace palomir::exporting
