/*
 * Stores named export settings in the export_presets table and reads them back. Creating and
 * renaming first refuse an empty name, then look for the same name and write inside one
 * transaction, so the lookup and the write belong together. Updating the settings and deleting are
 * single statements without a transaction of their own. Functions that address a preset by id
 * report a missing entry when no row matched, judged by the count of changed rows after a write or
 * by the first step of a read.
 */
#include "palomir/catalog/export_presets.hpp"

#include <fmt/format.h>

#include <utility>

#include "palomir/catalog/rows.hpp"

namespace palomir::catalog {
namespace {

// read_export_preset reads these columns by position, so a change of order here must be made there
// too.
constexpr std::string_view k_export_preset_columns = "id, name, settings, created_at, updated_at";
constexpr std::string_view k_entity = "export_preset";

// Only the empty string is refused; a name made of spaces passes.
Status check_export_preset_name_given(std::string_view name) {
    if (name.empty()) {
        return invalid_argument("name", "an export preset has a name", "an argument is not valid");
    }
    return {};
}

// The settings are checked for being non-empty and for nothing else; their text is stored as
// given.
Status check_settings_given(std::string_view settings) {
    if (settings.empty()) {
        return invalid_argument("settings", "an export preset has settings",
                                "an argument is not valid");
    }
    return {};
}

}  // namespace

namespace detail {

// The preset with excluded_id may hold the name without counting as a duplicate. Renaming passes
// the preset's own id, while creating passes 0 because there is no row to leave out yet. The
// caller runs this inside the transaction that also writes the name.
Status check_export_preset_name(Connection& connection, std::string_view name,
                                std::int64_t excluded_id) {
    Result<bool> taken =
        connection.any_row("SELECT 1 FROM export_presets WHERE name = ? AND id != ?",
                           {text_parameter(name), excluded_id});
    if (!taken.ok()) return std::move(taken).error();
    if (*taken) {
        return Error(ErrorCode::catalog_duplicate, "the catalog already has this export preset")
            .with_detail("entity", std::string(k_entity))
            .with_detail("name", std::string(name));
    }
    return {};
}

// Expects a statement that stands on a row selected with k_export_preset_columns. The texts are
// copied into strings of the preset's own, so it doesn't depend on the statement afterwards.
ExportPreset read_export_preset(const Statement& statement) {
    return ExportPreset{
        .id = statement.integer(0),
        .name = std::string(statement.text(1)),
        .settings = std::string(statement.text(2)),
        .created_at = std::string(statement.text(3)),
        .updated_at = std::string(statement.text(4)),
    };
}

}  // namespace detail

// The arguments are checked before the transaction begins, so an empty name or empty settings cost
// no database work.
Result<ExportPreset> create_export_preset(Catalog& catalog, std::string_view name,
                                          std::string_view settings) {
    if (Status given = check_export_preset_name_given(name); !given.ok())
        return std::move(given).error();
    if (Status given = check_settings_given(settings); !given.ok()) {
        return std::move(given).error();
    }

    detail::Connection& connection = catalog.connection();
    // Begun before the name is looked up, so that the lookup and the insert share one transaction.
    // The early returns below leave without a commit.
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    if (Status free = detail::check_export_preset_name(connection, name, 0); !free.ok()) {
        return std::move(free).error();
    }
    // Taken once, so that a new preset has equal creation and update times, both in the row and in
    // the returned value.
    const std::string now = detail::timestamp_now();
    Status inserted = connection.run(
        "INSERT INTO export_presets (name, settings, created_at, updated_at) VALUES (?, ?, ?, ?)",
        {detail::text_parameter(name), detail::text_parameter(settings),
         detail::text_parameter(now), detail::text_parameter(now)});
    if (!inserted.ok()) return std::move(inserted).error();
    // Read straight after the insert, because a later insert on the same connection would replace
    // the value.
    const std::int64_t id = connection.last_insert_id();
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    // Put together from the values just written, which saves reading the row again.
    return ExportPreset{
        .id = id,
        .name = std::string(name),
        .settings = std::string(settings),
        .created_at = now,
        .updated_at = now,
    };
}

// Replaces the settings and the update time; the name and the creation time stay.
Result<ExportPreset> update_export_preset(Catalog& catalog, std::int64_t id,
                                          std::string_view settings) {
    if (Status given = check_settings_given(settings); !given.ok()) {
        return std::move(given).error();
    }
    detail::Connection& connection = catalog.connection();
    Status updated = connection.run(
        "UPDATE export_presets SET settings = ?, updated_at = ? WHERE id = ?",
        {detail::text_parameter(settings), detail::text_parameter(detail::timestamp_now()), id});
    if (!updated.ok()) return std::move(updated).error();
    // SQLite counts a row that the WHERE matched even when the new values equal the old, so 0
    // means that the id is unknown, not that the settings were the same.
    if (connection.changes() == 0) return detail::no_such_entry(k_entity);
    // The row is read back because the name and the creation time aren't known here.
    return export_preset(catalog, id);
}

// Giving a preset the name it already has succeeds and renews its update time, since its own id is
// left out of the duplicate lookup. The lookup comes before the id is tested, so an unknown id
// together with a taken name yields the duplicate error.
Status rename_export_preset(Catalog& catalog, std::int64_t id, std::string_view name) {
    if (Status given = check_export_preset_name_given(name); !given.ok()) return given;

    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    if (Status free = detail::check_export_preset_name(connection, name, id); !free.ok()) {
        return free;
    }
    Status updated = connection.run(
        "UPDATE export_presets SET name = ?, updated_at = ? WHERE id = ?",
        {detail::text_parameter(name), detail::text_parameter(detail::timestamp_now()), id});
    if (!updated.ok()) return updated;
    if (connection.changes() == 0) return detail::no_such_entry(k_entity);
    return transaction->commit();
}

Status delete_export_preset(Catalog& catalog, std::int64_t id) {
    detail::Connection& connection = catalog.connection();
    Status deleted = connection.run("DELETE FROM export_presets WHERE id = ?", {id});
    if (!deleted.ok()) return deleted;
    // Deleting the same id a second time ends here with a missing entry.
    if (connection.changes() == 0) return detail::no_such_entry(k_entity);
    return {};
}

Result<ExportPreset> export_preset(Catalog& catalog, std::int64_t id) {
    Result<detail::Statement> statement = catalog.connection().prepare_with(
        fmt::format("SELECT {} FROM export_presets WHERE id = ?", k_export_preset_columns), {id});
    if (!statement.ok()) return std::move(statement).error();
    Result<bool> row = statement->step();
    if (!row.ok()) return std::move(row).error();
    // A step without a row isn't a failure of the database, so it is turned into the missing-entry
    // error here.
    if (!*row) return detail::no_such_entry(k_entity);
    return detail::read_export_preset(*statement);
}

// The id settles the order of rows whose names compare equal, which keeps the listing the same
// from call to call.
Result<std::vector<ExportPreset>> export_presets(Catalog& catalog) {
    return catalog.connection().rows(
        fmt::format("SELECT {} FROM export_presets ORDER BY name, id", k_export_preset_columns), {},
        detail::read_export_preset);
}

}  // namespace palomir::catalog
