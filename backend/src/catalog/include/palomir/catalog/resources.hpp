#pragma once

// What the catalog's three libraries of shared resources (lookup tables, mask
// images, lens profiles) have in common: the description of each library
// table, the links that keep a resource alive while a history entry or a
// preset names it, the check that named resources exist, and the guarded
// deletion of a resource.
//
// Documents and presets name resources only by identifier; each history row
// and each preset has link rows to the resources it names, and the database
// refuses to remove a resource while a link references it.
//
// Functions take the connection of the caller's catalog handle and run on its
// thread. The link writers open no transaction: they run inside the one that
// writes the history row or the preset, and leave the rollback of a failure
// to it. delete_resource holds a transaction of its own.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::document {
class EditDocument;
struct Settings;
}  // namespace palomir::document

namespace palomir::catalog::detail {

// Identifiers of one kind: each once, in ascending byte order.
using ResourceIds = std::set<std::string>;

// One library table. Every text is a fixed SQL name: statements are built
// from these and from fixed column lists only, never from a value.
struct ResourceTable {
    std::string_view table;          // the library table
    std::string_view key;            // its column of identifiers
    std::string_view entry;          // the entity of the error for a missing row
    std::string_view history_links;  // link table from history rows
    std::string_view preset_links;   // link table from presets; empty: none
    std::string_view deleted;        // column marking a deleted resource; empty: none
    // The identifiers of this kind that a document names.
    ResourceIds (*document_ids)(const document::EditDocument& document);
    // The identifiers of this kind that a preset's settings name; null when
    // presets keep no links to this kind.
    ResourceIds (*settings_ids)(const document::Settings& settings);
};

// The three libraries, in the order in which the link writers visit them.
extern const ResourceTable lut_table;
extern const ResourceTable mask_image_table;
extern const ResourceTable lens_profile_table;

// NOT_FOUND "the catalog has no such entry" with the table's entry as the
// entity and `id`.
Error no_such_resource(const ResourceTable& table, std::string_view id);

// Success when every identifier has a row in the table; a resource marked
// deleted counts as present.
Status require_resource(Connection& connection, const ResourceTable& table, const ResourceIds& ids);

// Clears the deleted mark of every named resource; nothing for a table that
// deletes rows outright.
Status undelete_resource(Connection& connection, const ResourceTable& table,
                         const ResourceIds& ids);

// Inserts one row into `link_table` per identifier: the `fixed` values
// followed by the identifier, into `columns` (a fixed column list). Rows
// inserted before a failure are left to the caller's transaction.
Status insert_resource_links(Connection& connection, std::string_view link_table,
                             std::string_view columns, const Parameters& fixed,
                             const ResourceIds& ids);

// Links the history row (version, revision), just inserted, to every resource
// its document names, after checking that each exists and bringing back the
// deleted lens profiles it names. Stops at the first kind that fails.
Status record_history_resources(Connection& connection, VersionId version, std::uint32_t revision,
                                const document::EditDocument& document);

// Replaces, kind by kind, the links of a preset with those its settings name
// (lookup tables, then lens profiles), with the same checks.
Status record_preset_resources(Connection& connection, std::int64_t preset_id,
                               const document::Settings& settings);

// The row of `id` with `columns` selected, the statement positioned on it; no
// row gives no_such_resource.
Result<Statement> resource_row(Connection& connection, const ResourceTable& table,
                               std::string_view columns, std::string_view id);

// The record that `reader` builds from the row of `id`. The reader takes the
// positioned statement and returns a record or a Result of one; its error is
// returned unchanged.
template <typename Reader>
auto read_resource_record(Connection& connection, const ResourceTable& table,
                          std::string_view columns, std::string_view id, Reader&& reader)
    -> Result<RowOf<std::invoke_result_t<Reader&, const Statement&>>> {
    Result<Statement> row = resource_row(connection, table, columns, id);
    if (!row.ok()) return std::move(row).error();
    return reader(static_cast<const Statement&>(*row));
}

// Deletes the resource in a transaction of its own, unless a history row or a
// preset names it: then INVALID_ARGUMENT (argument "id") with the counts of
// versions whose current document names it, of history entries naming it and,
// for a library with preset links, of presets naming it. NOT_FOUND when the
// library does not hold it.
Status delete_resource(Connection& connection, const ResourceTable& table, std::string_view id);

}  // namespace palomir::catalog::detail
