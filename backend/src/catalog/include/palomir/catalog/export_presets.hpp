#pragma once

// Export presets: export settings saved under a name, so that the user can
// export again with the same settings. The settings are the export service's
// proto3 JSON text, validated there; the catalog stores and returns it as given
// and never reads it. Names are unique and compare byte for byte.
//
// Free functions on the caller's catalog handle and thread. Create and rename
// check the name and write inside one write transaction; update and delete
// are single statements. The records returned are values owned by the caller.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

struct ExportPreset {
    std::int64_t id = 0;  // increasing, never reused
    std::string name{};
    std::string settings{};
    std::string created_at{};  // stored timestamps
    std::string updated_at{};  // changed by every update and rename

    friend bool operator==(const ExportPreset&, const ExportPreset&) = default;
};

// INVALID_ARGUMENT for an empty name (argument "name"), then for empty
// settings (argument "settings"); CATALOG_DUPLICATE for a name taken.
Result<ExportPreset> create_export_preset(Catalog& catalog, std::string_view name,
                                          std::string_view settings);

// Replaces the settings; returns the preset as stored afterwards.
Result<ExportPreset> update_export_preset(Catalog& catalog, std::int64_t id,
                                          std::string_view settings);

// The preset's own name is no conflict.
Status rename_export_preset(Catalog& catalog, std::int64_t id, std::string_view name);

Status delete_export_preset(Catalog& catalog, std::int64_t id);

Result<ExportPreset> export_preset(Catalog& catalog, std::int64_t id);

// Every export preset in byte order of name, then id.
Result<std::vector<ExportPreset>> export_presets(Catalog& catalog);

namespace detail {

// CATALOG_DUPLICATE when a preset other than `excluded_id` (0: none) has the
// name.
Status check_export_preset_name(Connection& connection, std::string_view name,
                                std::int64_t excluded_id);

// The preset of the row the statement is on (id, name, settings, created_at,
// updated_at).
ExportPreset read_export_preset(const Statement& statement);

}  // namespace detail

}  // namespace palomir::catalog
