// Version rows: writing a new version with its first history entry, reading
// rows, and ratings and flags.

#include "palomir/catalog/versions.hpp"

#include <optional>
#include <utility>

#include "palomir/catalog/history_rows.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::catalog {

// The text stored in versions.kind and compared by parse_version_kind, so a changed name would
// make existing rows unreadable. The switch has no default; a value outside the enum ends at the
// check below.
std::string_view kind_name(VersionKind kind) {
    switch (kind) {
        case VersionKind::master:
            return "master";
        case VersionKind::virtual_copy:
            return "virtual_copy";
    }
    PALOMIR_CHECK(false, "every VersionKind value has a name");
    return {};
}

// The text stored in versions.flag. insert_version spells out 'unflagged' in its SQL, so that name
// must be changed in both places.
std::string_view flag_name(Flag flag) {
    switch (flag) {
        case Flag::unflagged:
            return "unflagged";
        case Flag::picked:
            return "picked";
        case Flag::rejected:
            return "rejected";
    }
    PALOMIR_CHECK(false, "every Flag value has a name");
    return {};
}

// Gives the document as its stored JSON text; callers that need its contents parse it themselves.
Result<Version> find_version(Catalog& catalog, VersionId version) {
    Result<detail::VersionRow> row = detail::read_version(catalog.connection(), version);
    if (!row.ok()) return std::move(row).error();
    return Version{
        .id = version,
        .asset = row->asset,
        .kind = row->kind,
        .name = std::move(row->name),
        .revision = row->revision,
        .document = std::move(row->document),
    };
}

// In SQLite the comparison with 'master' yields 1 or 0, so sorting by it in descending order puts
// the master first and the copies after it by id. An asset without versions gives an empty list.
Result<std::vector<Version>> versions_of(Catalog& catalog, Identifier<AssetTable> asset) {
    return catalog.connection().rows(
        "SELECT id, kind, name, revision, document FROM versions WHERE asset_id = ?\n"
        "ORDER BY kind = 'master' DESC, id",
        {asset.value()}, [&](const detail::Statement& row) -> Result<Version> {
            Result<VersionKind> kind = detail::parse_version_kind(row.text(1));
            if (!kind.ok()) return std::move(kind).error();
            return Version{
                .id = VersionId(row.integer(0)),
                .asset = asset,
                .kind = *kind,
                .name = std::string(row.text(2)),
                .revision = static_cast<std::uint32_t>(row.integer(3)),
                .document = std::string(row.text(4)),
            };
        });
}

// Returns the versions whose rating really changed. Setting 4 stars on version 3, which has 4, and
// version 5, which has 2, returns just version 5. The update leaves revision and history alone, so
// a revision a caller holds stays current.
Result<std::vector<VersionId>> set_rating(Catalog& catalog, std::span<const VersionId> versions,
                                          std::uint32_t rating) {
    // The type is unsigned, so the upper bound is the one check needed; 0 is allowed and is what a
    // new version starts with.
    if (rating > 5) {
        return invalid_argument("rating", "a rating is at most 5 stars",
                                "an argument is not valid");
    }
    return detail::update_versions(catalog, versions,
                                   "UPDATE versions SET rating = ?2 WHERE id = ?1 AND rating <> ?2",
                                   std::int64_t{rating});
}

// Works like set_rating: versions that already carry the flag are left out of the result, and no
// revision is written.
Result<std::vector<VersionId>> set_flag(Catalog& catalog, std::span<const VersionId> versions,
                                        Flag flag) {
    return detail::update_versions(catalog, versions,
                                   "UPDATE versions SET flag = ?2 WHERE id = ?1 AND flag <> ?2",
                                   detail::text_parameter(flag_name(flag)));
}

namespace detail {

// Searches through kind_name, so the spelling is kept in one place. A new kind must be added to
// this list as well, or its rows could be written but not read back.
Result<VersionKind> parse_version_kind(std::string_view text) {
    for (const VersionKind kind : {VersionKind::master, VersionKind::virtual_copy}) {
        if (text == kind_name(kind)) return kind;
    }
    return unknown_value_error("versions.kind", text);
}

// The list must hold every flag that set_flag can store, for the same reason as in
// parse_version_kind.
Result<Flag> flag_named(std::string_view text) {
    for (const Flag flag : {Flag::unflagged, Flag::picked, Flag::rejected}) {
        if (text == flag_name(flag)) return flag;
    }
    return unknown_value_error("versions.flag", text);
}

// Writes two rows, the version and its first history entry, and opens no transaction. The caller
// needs one around the call, or a failure after the first insert leaves a version without history.
Result<VersionId> insert_version(Connection& connection, const NewVersion& version) {
    const Status inserted = connection.run(
        "INSERT INTO versions (asset_id, kind, name, revision, document, edited,"
        " edit_categories, edited_at, rating, flag)\n"
        "VALUES (?1, ?2, ?3, 1, ?4, 0, 0, ?5, 0, 'unflagged')",
        {version.asset.value(), text_parameter(kind_name(version.kind)),
         text_parameter(version.name), text_parameter(version.document),
         text_parameter(version.edited_at)});
    if (!inserted.ok()) return inserted.error();
    // Read before the history row is inserted, as that insert could replace the connection's last
    // id.
    const VersionId id(connection.last_insert_id());

    std::optional<document::EditDocument> read;
    // A caller that already has the parsed document passes it along and saves the parsing here.
    if (version.decoded == nullptr) {
        Result<document::EditDocument> document = document::document_from_json(version.document);
        if (!document.ok()) return std::move(document).error();
        read = std::move(document).value();
    }
    // Refers to the caller's document or to `read`, which is declared outside the block so that it
    // lives until the history row is written.
    const document::EditDocument& document = version.decoded ? *version.decoded : *read;
    // Revision 1 matches the 1 written in the INSERT above. Resetting a whole document counts on
    // it, since it reverts to revision 1.
    const HistoryRow first{
        .revision = 1,
        .kind = document::HistoryKind::create,
        .attribution = version.attribution,
        .committed_at = std::string(version.edited_at),
        .operations = std::string(version.operations),
        .document = std::string(version.document),
        .action_key = "history.create",
        .from_version_id = VersionId(),
        .from_revision = std::nullopt,
        .batch_job_id = std::nullopt,
    };
    const Status recorded = insert_history_row(connection, id, first, document, {});
    if (!recorded.ok()) return recorded.error();
    return id;
}

// Used inside transactions by the undo and revert steps, which compare the revision found here
// with the one their caller expects.
Result<VersionRow> read_version(Connection& connection, VersionId version) {
    Result<std::vector<VersionRow>> found = connection.rows(
        "SELECT asset_id, kind, name, revision, document FROM versions WHERE id = ?",
        {version.value()}, [](const Statement& row) -> Result<VersionRow> {
            Result<VersionKind> kind = parse_version_kind(row.text(1));
            if (!kind.ok()) return std::move(kind).error();
            return VersionRow{
                .asset = Identifier<AssetTable>(row.integer(0)),
                .kind = *kind,
                .name = std::string(row.text(2)),
                .revision = static_cast<std::uint32_t>(row.integer(3)),
                .document = std::string(row.text(4)),
            };
        });
    if (!found.ok()) return std::move(found).error();
    // The query succeeds without a row for an unknown id, so that case is turned into an error
    // here.
    if (found->empty()) return no_such_entry("version");
    return std::move(found->front());
}

// Tells whether the version exists without loading its document, for callers that need nothing
// else from the row.
Status require_version(Connection& connection, VersionId version) {
    Result<bool> exists =
        connection.any_row("SELECT 1 FROM versions WHERE id = ?", {version.value()});
    if (!exists.ok()) return std::move(exists).error();
    if (!*exists) return no_such_entry("version");
    return {};
}

// Runs one statement for each version, all in a single transaction, so an unknown id in the middle
// leaves none of the changes committed. The SQL must take the id as ?1 and the value as ?2, and
// must skip rows that already hold the value; a version listed twice is then reported once.
Result<std::vector<VersionId>> update_versions(Catalog& catalog,
                                               std::span<const VersionId> versions,
                                               std::string_view sql, const Parameter& value) {
    Connection& connection = catalog.connection();
    Result<Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<Statement> statement = connection.prepare(sql);
    if (!statement.ok()) return std::move(statement).error();
    std::vector<VersionId> changed;
    for (const VersionId version : versions) {
        // The UPDATE touches no row both when the version is missing and when it already has the
        // value. This check separates the error from the harmless case.
        if (Status exists = require_version(connection, version); !exists.ok()) {
            return std::move(exists).error();
        }
        // The statement is prepared once and given new values for each version.
        statement->rebind({version.value(), value});
        if (Status done = statement->expect_done(); !done.ok()) return std::move(done).error();
        // Asked right after the UPDATE, because the count belongs to the latest change on the
        // connection.
        if (connection.changes() > 0) changed.push_back(version);
    }
    // The statement is finished before the transaction ends.
    statement->reset();
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    return changed;
}

}  // namespace detail

}  // namespace palomir::catalog
