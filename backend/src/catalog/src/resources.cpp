/*
 * Records which LUTs, mask images and lens profiles a document's history entries and presets use,
 * and refuses to delete a resource that such a record still names. Three constant tables supply
 * the SQL names and the functions that collect ids, so the same functions serve each kind.
 * Recording runs in a fixed order: check that the resources exist, clear their deleted mark, then
 * write the link rows. The recording functions open no transaction, so a caller that wants all or
 * nothing must hold one, while delete_resource opens its own around its counts and its delete.
 */
#include "palomir/catalog/resources.hpp"

#include <fmt/format.h>

#include "palomir/catalog/rows.hpp"
#include "palomir/document/difference.hpp"
#include "palomir/document/document.hpp"

namespace palomir::catalog::detail {

// An empty name means that the kind lacks that table or column. With `deleted` empty,
// undelete_resource returns at once for this kind.
const ResourceTable lut_table{
    .table = "luts",
    .key = "lut_id",
    .entry = "lut",
    .history_links = "history_luts",
    .preset_links = "preset_luts",
    .deleted = "",
    .document_ids = &document::lut_ids,
    .settings_ids = &document::lut_ids_of_settings,
};

// Mask images have no preset link table and a null `settings_ids`, so this table must not go
// through record_preset_resources, which uses both without a test.
const ResourceTable mask_image_table{
    .table = "mask_images",
    .key = "image_id",
    .entry = "mask_image",
    .history_links = "history_mask_images",
    .preset_links = "",
    .deleted = "",
    .document_ids = &document::mask_image_ids,
    .settings_ids = nullptr,
};

// The one kind here with a deleted column: recording a profile in a history entry or a preset sets
// that column back to 0.
const ResourceTable lens_profile_table{
    .table = "lens_profiles",
    .key = "profile_id",
    .entry = "lens_profile",
    .history_links = "history_lens_profiles",
    .preset_links = "preset_lens_profiles",
    .deleted = "deleted",
    .document_ids = &document::lens_profile_ids,
    .settings_ids = &document::lens_profile_ids_of_settings,
};

namespace {

// Checks, brings back and links the resources of one kind.
Status link_resources(Connection& connection, const ResourceTable& table, const ResourceIds& ids,
                      std::string_view link_table, std::string_view columns,
                      const Parameters& fixed) {
    if (Status present = require_resource(connection, table, ids); !present.ok()) return present;
    if (Status back = undelete_resource(connection, table, ids); !back.ok()) return back;
    return insert_resource_links(connection, link_table, columns, fixed, ids);
}

}  // namespace

Error no_such_resource(const ResourceTable& table, std::string_view id) {
    return no_such_entry(table.entry, id);
}

// Stops at the first id without a row and names it in the error; an empty set passes. The query
// does not look at the deleted mark, so a marked row counts as present and undelete_resource can
// bring it back afterwards.
Status require_resource(Connection& connection, const ResourceTable& table,
                        const ResourceIds& ids) {
    // SQL cannot bind table and column names as parameters, so those are formatted in from the
    // constant tables, while the id is bound.
    Result<Statement> statement =
        connection.prepare(fmt::format("SELECT 1 FROM {} WHERE {} = ?", table.table, table.key));
    if (!statement.ok()) return std::move(statement).error();
    for (const std::string& id : ids) {
        statement->rebind({text_parameter(id)});
        Result<bool> row = statement->step();
        if (!row.ok()) return std::move(row).error();
        if (!*row) return no_such_resource(table, id);
    }
    return {};
}

Status undelete_resource(Connection& connection, const ResourceTable& table,
                         const ResourceIds& ids) {
    if (table.deleted.empty()) return {};
    // For lens profiles this gives "UPDATE lens_profiles SET deleted = 0 WHERE profile_id = ? AND
    // deleted <> 0"; the last condition leaves unmarked rows unwritten.
    const std::string sql = fmt::format("UPDATE {0} SET {1} = 0 WHERE {2} = ? AND {1} <> 0",
                                        table.table, table.deleted, table.key);
    for (const std::string& id : ids) {
        if (Status cleared = connection.run(sql, {text_parameter(id)}); !cleared.ok()) {
            return cleared;
        }
    }
    return {};
}

// `columns` must name the columns of `fixed` in their order and the resource's key last, because
// the id is bound in the last place.
Status insert_resource_links(Connection& connection, std::string_view link_table,
                             std::string_view columns, const Parameters& fixed,
                             const ResourceIds& ids) {
    // One placeholder for the id and one more for each fixed value: a version and a revision give
    // "?, ?, ?".
    std::string placeholders = "?";
    for (std::size_t i = 0; i < fixed.size(); ++i) placeholders += ", ?";
    Result<Statement> statement = connection.prepare(
        fmt::format("INSERT INTO {} ({}) VALUES ({})", link_table, columns, placeholders));
    if (!statement.ok()) return std::move(statement).error();
    Parameters parameters = fixed;
    // The extra last slot is overwritten with each id in the loop, so the fixed values are copied
    // once.
    parameters.emplace_back();
    for (const std::string& id : ids) {
        parameters.back() = text_parameter(id);
        statement->rebind(parameters);
        if (Status inserted = statement->expect_done(); !inserted.ok()) return inserted;
    }
    return {};
}

Status record_history_resources(Connection& connection, VersionId version, std::uint32_t revision,
                                const document::EditDocument& document) {
    const Parameters fixed = {version.value(), static_cast<std::int64_t>(revision)};
    for (const ResourceTable* table : {&lut_table, &mask_image_table, &lens_profile_table}) {
        Status linked =
            link_resources(connection, *table, table->document_ids(document), table->history_links,
                           fmt::format("version_id, revision, {}", table->key), fixed);
        if (!linked.ok()) return linked;
    }
    return {};
}

// Replaces the preset's links instead of adding to them: a kind that the settings no longer use
// ends with no link rows.
Status record_preset_resources(Connection& connection, std::int64_t preset_id,
                               const document::Settings& settings) {
    const Parameters fixed = {preset_id};
    for (const ResourceTable* table : {&lut_table, &lens_profile_table}) {
        const ResourceIds ids = table->settings_ids(settings);
        // Checked before the old links are deleted, so a missing resource leaves this kind's links
        // as they were.
        if (Status present = require_resource(connection, *table, ids); !present.ok()) {
            return present;
        }
        if (Status back = undelete_resource(connection, *table, ids); !back.ok()) return back;
        Status removed = connection.run(
            fmt::format("DELETE FROM {} WHERE preset_id = ?", table->preset_links), fixed);
        if (!removed.ok()) return removed;
        Status inserted = insert_resource_links(
            connection, table->preset_links, fmt::format("preset_id, {}", table->key), fixed, ids);
        if (!inserted.ok()) return inserted;
    }
    return {};
}

// The returned statement already stands on the row, so the caller reads its columns without
// another step.
Result<Statement> resource_row(Connection& connection, const ResourceTable& table,
                               std::string_view columns, std::string_view id) {
    Result<Statement> statement = connection.prepare_with(
        fmt::format("SELECT {} FROM {} WHERE {} = ?", columns, table.table, table.key),
        {text_parameter(id)});
    if (!statement.ok()) return statement;
    Result<bool> row = statement->step();
    if (!row.ok()) return std::move(row).error();
    if (!*row) return no_such_resource(table, id);
    return statement;
}

Status delete_resource(Connection& connection, const ResourceTable& table, std::string_view id) {
    Result<Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    const Parameters key = {text_parameter(id)};

    Result<bool> exists = connection.any_row(
        fmt::format("SELECT 1 FROM {} WHERE {} = ?", table.table, table.key), key);
    if (!exists.ok()) return std::move(exists).error();
    if (!*exists) return no_such_resource(table, id);

    // The join keeps only links at the revision that the versions row holds now. With links at
    // revisions 1, 2 and 3 of one version that is at 3, this counts 1 and the next query counts 3.
    Result<std::int64_t> versions = connection.single_integer(
        fmt::format("SELECT count(*) FROM {0} JOIN versions ON versions.id = {0}.version_id"
                    " AND versions.revision = {0}.revision WHERE {0}.{1} = ?",
                    table.history_links, table.key),
        key);
    if (!versions.ok()) return std::move(versions).error();
    Result<std::int64_t> history_entries = connection.single_integer(
        fmt::format("SELECT count(*) FROM {} WHERE {} = ?", table.history_links, table.key), key);
    if (!history_entries.ok()) return std::move(history_entries).error();
    // Stays 0 for a kind without a preset link table, where the query would have no table to name.
    std::int64_t presets = 0;
    if (!table.preset_links.empty()) {
        Result<std::int64_t> counted = connection.single_integer(
            fmt::format("SELECT count(*) FROM {} WHERE {} = ?", table.preset_links, table.key),
            key);
        if (!counted.ok()) return std::move(counted).error();
        presets = *counted;
    }

    // `versions` needs no test of its own: the rows it counts are history links too, so it is
    // above 0 only when `history_entries` is.
    if (*history_entries > 0 || presets > 0) {
        Error refused = invalid_argument("id", "a document, a history, or a preset references it",
                                         "an argument is not valid");
        refused.with_detail("versions", *versions).with_detail("history_entries", *history_entries);
        if (!table.preset_links.empty()) refused.with_detail("presets", presets);
        return refused;
    }

    // Removes the row itself, also for a kind that has a deleted column.
    Status deleted =
        connection.run(fmt::format("DELETE FROM {} WHERE {} = ?", table.table, table.key), key);
    if (!deleted.ok()) return deleted;
    return transaction->commit();
}

}  // namespace palomir::catalog::detail
