// Snapshots: named revisions of a version's history.

#include "palomir/catalog/snapshots.hpp"

#include <utility>

#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/versions.hpp"

namespace palomir::catalog {
namespace {

// Only an empty name is refused here. Two snapshots of a version may share a name as far as this
// check goes, since they are told apart by id.
Status check_name(std::string_view name) {
    if (name.empty()) {
        return invalid_argument("name", "a snapshot has a name", "an argument is not valid");
    }
    return {};
}

// Reads columns by position, so each SELECT that uses it must list id, version_id, name, revision
// and created_at in this order.
Snapshot snapshot_of_row(const detail::Statement& row) {
    return Snapshot{.id = row.integer(0),
                    .version_id = VersionId(row.integer(1)),
                    .name = std::string(row.text(2)),
                    .revision = static_cast<std::uint32_t>(row.integer(3)),
                    .created_at = std::string(row.text(4))};
}

// The writers that must find a row: none changed is an unknown snapshot.
Status change_snapshot(detail::Connection& connection, std::string_view sql,
                       const detail::Parameters& parameters) {
    if (Status done = connection.run(sql, parameters); !done.ok()) return done;
    // The count belongs to the latest statement on the connection, so it must be read before
    // anything else runs. SQLite counts matched rows, so renaming a snapshot to the name it
    // already has still succeeds.
    if (connection.changes() == 0) return detail::no_such_entry("snapshot");
    return {};
}

}  // namespace

Result<Snapshot> create_snapshot(Catalog& catalog, VersionId version, std::string_view name,
                                 std::optional<std::uint32_t> revision) {
    if (Status named = check_name(name); !named.ok()) return std::move(named).error();
    detail::Connection& connection = catalog.connection();
    // The transaction takes the write lock before the version is read, so the revision checked
    // below cannot change or vanish before the snapshot is inserted.
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<detail::VersionRow> row = detail::read_version(connection, version);
    if (!row.ok()) return std::move(row).error();
    // Without a revision from the caller, the snapshot names the version's current one.
    const std::uint32_t named_revision = revision.value_or(row->revision);
    Result<bool> in_history =
        connection.any_row("SELECT revision FROM history WHERE version_id = ? AND revision = ?",
                           {version.value(), static_cast<std::int64_t>(named_revision)});
    if (!in_history.ok()) return std::move(in_history).error();
    // The number must lie in range and also have a history row. For a version at revision 7, both
    // 0 and 8 are refused, and so is 5 if its row is not in the history.
    if (named_revision < 1 || named_revision > row->revision || !*in_history) {
        return detail::no_such_entry("revision")
            .with_detail("revision", static_cast<std::int64_t>(named_revision));
    }
    // Taken once, so that the stored row and the returned snapshot carry the same time.
    std::string created_at = detail::timestamp_now();
    const Status inserted = connection.run(
        "INSERT INTO snapshots (version_id, name, revision, created_at) VALUES (?, ?, ?, ?)",
        {version.value(), detail::text_parameter(name), static_cast<std::int64_t>(named_revision),
         detail::text_parameter(created_at)});
    if (!inserted.ok()) return inserted.error();
    // Read before any other insert on this connection can replace it.
    const std::int64_t id = connection.last_insert_id();
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    return Snapshot{.id = id,
                    .version_id = version,
                    .name = std::string(name),
                    .revision = named_revision,
                    .created_at = std::move(created_at)};
}

// A version that does not exist gives an empty list, the same as one without snapshots.
Result<std::vector<Snapshot>> snapshots_of(Catalog& catalog, VersionId version) {
    return catalog.connection().rows(
        "SELECT id, version_id, name, revision, created_at FROM snapshots WHERE version_id = ?"
        " ORDER BY id",
        {version.value()}, snapshot_of_row);
}

// Unlike the list above, an id without a row is an error here, which restore_snapshot relies on
// before it uses the result.
Result<Snapshot> snapshot(Catalog& catalog, std::int64_t id) {
    Result<std::vector<Snapshot>> found = catalog.connection().rows(
        "SELECT id, version_id, name, revision, created_at FROM snapshots WHERE id = ?", {id},
        snapshot_of_row);
    if (!found.ok()) return std::move(found).error();
    if (found->empty()) return detail::no_such_entry("snapshot");
    return std::move(found->front());
}

Status rename_snapshot(Catalog& catalog, std::int64_t id, std::string_view name) {
    // The name is checked first, so an empty one is reported as such even when the id is unknown
    // too.
    if (Status named = check_name(name); !named.ok()) return named;
    return change_snapshot(catalog.connection(), "UPDATE snapshots SET name = ? WHERE id = ?",
                           {detail::text_parameter(name), id});
}

Status delete_snapshot(Catalog& catalog, std::int64_t id) {
    return change_snapshot(catalog.connection(), "DELETE FROM snapshots WHERE id = ?", {id});
}

// A snapshot holds a revision number and no settings, so restoring means reverting its version to
// that number. The caller's expected revision is handed on unchanged for revert_to_revision to
// deal with.
Result<Commit> restore_snapshot(Catalog& catalog, std::int64_t id,
                                const document::Attribution& attribution,
                                std::uint32_t expected_revision) {
    Result<Snapshot> found = snapshot(catalog, id);
    if (!found.ok()) return std::move(found).error();
    return revert_to_revision(catalog, found->version_id, found->revision, attribution,
                              expected_revision);
}

}  // namespace palomir::catalog
