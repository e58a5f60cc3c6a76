#pragma once

// Preset files: the JSON text that carries a preset with the lookup tables and
// lens profiles its settings name. Reading one is reading outside input from
// any client: every failure is an error value, whatever the bytes.
//
// Free functions without state; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/presets.hpp"
#include "palomir/document/document.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::v1 {
class PresetFile;
}  // namespace palomir::v1

namespace palomir::service::detail {

// The schema version preset files are written with.
inline constexpr std::uint32_t k_preset_schema_version = 1;

// A preset file read and checked, ready for the catalog to store.
struct PresetFileContents {
    std::string group;
    std::string name;
    document::Settings settings;
    std::vector<catalog::PresetLut> luts;
    std::vector<catalog::PresetLensProfile> lens_profiles;
};

// Reads `content` strictly as a preset file and checks its schema version, its
// settings, every table and every profile's hash. Errors, in this order:
// INVALID_ARGUMENT "content" for text that is no preset file or has no schema
// version; DOCUMENT_VERSION_UNSUPPORTED for another version; the settings'
// conversion errors; INVALID_ARGUMENT "luts" or "lens_profiles".
Result<PresetFileContents> read_preset_file(std::string_view content);

// The file's text: indented, every field printed.
Result<std::string> preset_file_text(const v1::PresetFile& file);

}  // namespace palomir::service::detail
