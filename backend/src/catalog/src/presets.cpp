/*
 * Stores presets as rows holding their settings as JSON, together with links to the resources
 * these settings use. Settings on their way in pass through presettable_settings and then
 * preset_settings_text, and the same cleaned copy is written and linked. Writes of several
 * statements run in one transaction, and a return before the commit takes them back. insert_preset
 * opens none itself, so that import_preset and create_preset_in_transaction can place it inside
 * their own. Reads go through read_preset, which depends on the shared column list.
 */
#include "palomir/catalog/presets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <utility>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/luts.hpp"
#include "palomir/catalog/resources.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/local_adjustment.hpp"

namespace palomir::catalog {
namespace {

// read_preset fetches these columns by position, 0 for id up to 5 for updated_at, so the order
// here and the indexes there must change together.
constexpr std::string_view k_preset_columns =
    "id, group_name, name, settings, created_at, updated_at";

Error settings_refused(std::string_view reason) {
    return invalid_argument("settings", std::string(reason), "an argument is not valid");
}

Status check_preset_name_given(std::string_view name) {
    if (name.empty())
        return invalid_argument("name", "a preset has a name", "an argument is not valid");
    return {};
}

}  // namespace

namespace detail {

// Works on its own copy and drops the local adjustments whose selection is tied to one photo. The
// other adjustments and any retouch spots are left for preset_settings_text to judge.
document::Settings presettable_settings(document::Settings settings) {
    if (settings.local_adjustments) {
        std::vector<document::LocalAdjustment>& locals = *settings.local_adjustments;
        std::erase_if(locals, [](const document::LocalAdjustment& local) {
            return document::is_photo_specific(local.selection);
        });
        // An empty list is turned into an absent one, because preset_settings_text tests for
        // presence only. Settings with nothing but photo-specific local adjustments are thus
        // refused as empty.
        if (locals.empty()) settings.local_adjustments.reset();
    }
    return settings;
}

// Checks the settings and returns their JSON, or names the reason for refusal. It expects settings
// that already went through presettable_settings, since it does not look inside the local
// adjustments.
Result<std::string> preset_settings_text(const document::Settings& settings) {
    // Retouch spots count as content here, so settings holding only spots get past this test and
    // are refused below with the more fitting reason.
    if (settings.adjustments.empty() && !settings.local_adjustments && !settings.retouch_spots) {
        return settings_refused("a preset holds at least one adjustment or the local adjustments");
    }
    // The map is ordered by identifier, so the first refused one is reported.
    for (const auto& [id, state] : settings.adjustments) {
        const adjustments::AdjustmentDescriptor* descriptor = adjustments::find_adjustment(id);
        // An identifier without a descriptor is refused in the same way as a known adjustment that
        // is not presettable.
        if (descriptor == nullptr || !descriptor->presettable) {
            return settings_refused("an adjustment cannot be part of a preset")
                .with_detail("id", id);
        }
    }
    if (settings.retouch_spots) {
        return settings_refused("retouch spots belong to one photo, not to a preset");
    }
    return document::settings_json(settings);
}

// Names are unique within a group, so the same name may appear in two groups. A rename passes its
// own id as excluded_id, which lets a preset keep its name; an insertion has no row yet and passes
// 0.
Status check_preset_name(Connection& connection, std::string_view group_name, std::string_view name,
                         std::int64_t excluded_id) {
    Result<bool> taken =
        connection.any_row("SELECT 1 FROM presets WHERE group_name = ? AND name = ? AND id != ?",
                           {text_parameter(group_name), text_parameter(name), excluded_id});
    if (!taken.ok()) return std::move(taken).error();
    if (*taken) {
        return Error(ErrorCode::catalog_duplicate, "the catalog already has this preset")
            .with_detail("entity", "preset")
            .with_detail("name", std::string(name));
    }
    return {};
}

// Needs a transaction held by the caller: the row is written before its links, and a failure
// between the two must take the row back.
Result<Preset> insert_preset(Connection& connection, std::string_view group_name,
                             std::string_view name, const document::Settings& settings) {
    if (Status given = check_preset_name_given(name); !given.ok()) return std::move(given).error();
    // This cleaned copy, not the caller's settings, is what gets stored, linked and returned, so
    // the result matches the row.
    document::Settings kept = presettable_settings(settings);
    Result<std::string> text = preset_settings_text(kept);
    if (!text.ok()) return std::move(text).error();
    if (Status free = check_preset_name(connection, group_name, name, 0); !free.ok()) {
        return std::move(free).error();
    }

    const std::string now = timestamp_now();
    Status inserted = connection.run(
        "INSERT INTO presets (group_name, name, settings, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, ?)",
        {text_parameter(group_name), text_parameter(name), text_parameter(*text),
         text_parameter(now), text_parameter(now)});
    if (!inserted.ok()) return std::move(inserted).error();
    const std::int64_t id = connection.last_insert_id();

    // The links need the new row's id, and they are taken from the cleaned copy so that dropped
    // local adjustments do not count.
    if (Status linked = record_preset_resources(connection, id, kept); !linked.ok()) {
        return std::move(linked).error();
    }
    return Preset{
        .id = id,
        .group_name = std::string(group_name),
        .name = std::string(name),
        .settings = std::move(kept),
        .created_at = now,
        .updated_at = now,
    };
}

// The statement must stand on a row selected with k_preset_columns. Settings that cannot be parsed
// make the read fail instead of giving a preset with empty settings.
Result<Preset> read_preset(const Statement& statement) {
    Result<document::Settings> settings = document::settings_from_json(statement.text(3));
    if (!settings.ok()) return std::move(settings).error();
    return Preset{
        .id = statement.integer(0),
        .group_name = std::string(statement.text(1)),
        .name = std::string(statement.text(2)),
        .settings = std::move(settings).value(),
        .created_at = std::string(statement.text(4)),
        .updated_at = std::string(statement.text(5)),
    };
}

}  // namespace detail

// Brings in the tables and profiles first and the preset last, so they are in the library by the
// time insert_preset records its links.
Result<Preset> import_preset(Catalog& catalog, std::string_view group_name, std::string_view name,
                             const document::Settings& settings, const std::vector<PresetLut>& luts,
                             const std::vector<PresetLensProfile>& lens_profiles) {
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();

    // A table or profile the library already holds stays as stored; the
    // transaction takes back whatever these imports add when a later step
    // fails.
    for (const PresetLut& item : luts) {
        Result<ImportedLut> imported = import_lut(catalog, item.name, "", item.lut);
        if (!imported.ok()) return std::move(imported).error();
    }
    for (const PresetLensProfile& item : lens_profiles) {
        Result<ImportedLensProfile> imported =
            import_lens_profile(catalog, item.file_name, std::span(item.bytes));
        if (!imported.ok()) return std::move(imported).error();
    }

    Result<Preset> inserted = detail::insert_preset(connection, group_name, name, settings);
    if (!inserted.ok()) return inserted;
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    return inserted;
}

// Replaces the settings only; group, name and created_at stay. The checks run before the
// transaction opens, so refused settings touch no row.
Result<Preset> update_preset(Catalog& catalog, std::int64_t id,
                             const document::Settings& settings) {
    const document::Settings kept = detail::presettable_settings(settings);
    Result<std::string> text = detail::preset_settings_text(kept);
    if (!text.ok()) return std::move(text).error();

    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    const std::string now = detail::timestamp_now();
    Status updated =
        connection.run("UPDATE presets SET settings = ?, updated_at = ? WHERE id = ?",
                       {detail::text_parameter(*text), detail::text_parameter(now), id});
    if (!updated.ok()) return std::move(updated).error();
    // An unknown id has to stop here, before links are recorded for a preset that does not exist.
    if (connection.changes() == 0) return detail::no_such_entry("preset");
    if (Status linked = detail::record_preset_resources(connection, id, kept); !linked.ok()) {
        return std::move(linked).error();
    }
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    // Read back from the table, because the group, name and creation time of the result are not
    // known here.
    return preset(catalog, id);
}

Status rename_preset(Catalog& catalog, std::int64_t id, std::string_view group_name,
                     std::string_view name) {
    if (Status given = check_preset_name_given(name); !given.ok()) return given;

    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    // The check runs in the same transaction as the update. Renaming a preset to the group and
    // name it already has succeeds, since its own id is excluded.
    if (Status free = detail::check_preset_name(connection, group_name, name, id); !free.ok()) {
        return free;
    }
    const std::string now = detail::timestamp_now();
    Status updated =
        connection.run("UPDATE presets SET group_name = ?, name = ?, updated_at = ? WHERE id = ?",
                       {detail::text_parameter(group_name), detail::text_parameter(name),
                        detail::text_parameter(now), id});
    if (!updated.ok()) return updated;
    if (connection.changes() == 0) return detail::no_such_entry("preset");
    return transaction->commit();
}

Status delete_preset(Catalog& catalog, std::int64_t id) {
    detail::Connection& connection = catalog.connection();
    // The statement commits by itself; the links go with the preset.
    Status deleted = connection.run("DELETE FROM presets WHERE id = ?", {id});
    // The purge below runs only after a preset was really deleted. By then the deletion stands, so
    // an error from the purge does not bring the preset back.
    if (!deleted.ok()) return deleted;
    if (connection.changes() == 0) return detail::no_such_entry("preset");
    return detail::purge_deleted_lens_profiles(connection);
}

Result<Preset> preset(Catalog& catalog, std::int64_t id) {
    Result<detail::Statement> statement = catalog.connection().prepare_with(
        fmt::format("SELECT {} FROM presets WHERE id = ?", k_preset_columns), {id});
    if (!statement.ok()) return std::move(statement).error();
    Result<bool> row = statement->step();
    if (!row.ok()) return std::move(row).error();
    // A step without a row means that the id is unknown, which is reported as an error and not as
    // an empty preset.
    if (!*row) return detail::no_such_entry("preset");
    return detail::read_preset(*statement);
}

// Sorted by group and then by name, so the presets of one group come out next to each other.
Result<std::vector<Preset>> presets(Catalog& catalog) {
    return catalog.connection().rows(
        fmt::format("SELECT {} FROM presets ORDER BY group_name, name, id", k_preset_columns), {},
        detail::read_preset);
}

}  // namespace palomir::catalog
