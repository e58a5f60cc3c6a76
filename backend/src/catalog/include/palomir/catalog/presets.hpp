#pragma once

// Presets: named, partial settings that the user keeps in the catalog and
// applies to other photos. A preset holds adjustment states and, optionally,
// local adjustments whose selections fit any photo; it never holds retouch
// spots nor a local adjustment drawn on one photo (those are stripped or
// refused before anything is stored). Each preset links the lookup tables and
// lens profiles its settings name, so that the libraries keep them while the
// preset exists.
//
// Names are unique per group; both compare byte for byte, so names differing
// only in letter case are different presets and one name may appear in
// several groups. The empty group stands for none.
//
// Free functions on the caller's catalog handle and thread. Import, update and
// rename hold one write transaction from their first read to their commit;
// detail::insert_preset runs inside the caller's transaction. The records
// returned are values owned by the caller.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/library_resources.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

struct Preset {
    std::int64_t id = 0;
    std::string group_name{};  // empty for none
    std::string name{};
    document::Settings settings{};  // always presettable settings
    std::string created_at{};       // stored timestamps
    std::string updated_at{};       // changed by every update and rename

    friend bool operator==(const Preset&, const Preset&) = default;
};

// A lookup table that a preset file carries, stored under `name` unless the
// library already holds it.
struct PresetLut {
    std::string name{};
    document::LutDefinition lut{};
};

// A lens profile file that a preset file carries.
struct PresetLensProfile {
    std::string file_name{};
    std::vector<std::byte> bytes{};
};

// Stores the preset file's tables and lens profiles (bringing back a profile
// the user deleted) and the preset, in one transaction: a failure leaves none
// of them behind.
Result<Preset> import_preset(Catalog& catalog, std::string_view group_name, std::string_view name,
                             const document::Settings& settings, const std::vector<PresetLut>& luts,
                             const std::vector<PresetLensProfile>& lens_profiles);

// Saves a new preset with the links its settings make, in one transaction of
// its own: both are stored, or nothing is. The errors of insert_preset and of
// the transaction (CATALOG_LOCKED for a busy database) are returned unchanged.
Result<Preset> create_preset_in_transaction(Catalog& catalog, std::string_view group_name,
                                            std::string_view name,
                                            const document::Settings& settings);

// Replaces the settings and the links they make; returns the preset as read
// after the commit. Invalid settings are refused before the preset is looked
// up.
Result<Preset> update_preset(Catalog& catalog, std::int64_t id, const document::Settings& settings);

// Moves the preset to another group and name; its own group and name are no
// conflict.
Status rename_preset(Catalog& catalog, std::int64_t id, std::string_view group_name,
                     std::string_view name);

// Deletes the preset with its links, then purges the deleted lens profiles
// that nothing links any more. A failing purge leaves the preset deleted.
Status delete_preset(Catalog& catalog, std::int64_t id);

Result<Preset> preset(Catalog& catalog, std::int64_t id);

// Every preset in byte order of group, then name, then id. A row whose
// settings cannot be read fails the whole list.
Result<std::vector<Preset>> presets(Catalog& catalog);

namespace detail {

// The settings without the local adjustments that belong to one photo; the
// list becomes absent when none remains.
document::Settings presettable_settings(document::Settings settings);

// The stored text of presettable settings, after the checks that a preset
// holds something, only adjustments the catalogue lets a preset carry, and no
// retouch spots.
Result<std::string> preset_settings_text(const document::Settings& settings);

// CATALOG_DUPLICATE when a preset other than `excluded_id` (0: none) has the
// group and name.
Status check_preset_name(Connection& connection, std::string_view group_name, std::string_view name,
                         std::int64_t excluded_id);

// Writes a new preset and its links inside the caller's open write
// transaction, which rolls back whatever a failure left.
Result<Preset> insert_preset(Connection& connection, std::string_view group_name,
                             std::string_view name, const document::Settings& settings);

// The preset of the row the statement is on (id, group_name, name, settings,
// created_at, updated_at).
Result<Preset> read_preset(const Statement& statement);

}  // namespace detail

}  // namespace palomir::catalog
