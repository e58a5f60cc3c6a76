/*
 * Keeps a set of file ids in undecodable_files, addressed through a version. Both public functions
 * use primary_of to get from the version to its photo and primary file, then insert or delete that
 * file's row. They return the photo's id only when the table changed; a version that is gone, or a
 * mark already in the wanted state, gives an empty result and no error.
 */
#include "palomir/catalog/undecodable_files.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "palomir/catalog/connection.hpp"

namespace palomir::catalog {
namespace {

using Marked = std::optional<Identifier<AssetTable>>;

// The version's photo and its primary file; nothing for a version that is gone.
struct PrimaryOf {
    std::int64_t asset = 0;
    std::int64_t file = 0;
};

// Versions of one photo share its primary file, so a mark set through one of them holds for the
// others and can be cleared through any of them.
Result<std::optional<PrimaryOf>> primary_of(detail::Connection& connection, VersionId version) {
    Result<std::vector<PrimaryOf>> found = connection.rows(
        "SELECT assets.id, assets.primary_file_id FROM versions "
        "JOIN assets ON assets.id = versions.asset_id WHERE versions.id = ?",
        {version.value()}, [](const detail::Statement& row) {
            return PrimaryOf{row.integer(0), row.integer(1)};
        });
    if (!found.ok()) return std::move(found).error();
    if (found->empty()) return std::optional<PrimaryOf>();
    return std::optional<PrimaryOf>(found->front());
}

}  // namespace

Result<Marked> mark_undecodable(Catalog& catalog, VersionId version) {
    detail::Connection& connection = catalog.connection();
    Result<std::optional<PrimaryOf>> primary = primary_of(connection, version);
    if (!primary.ok()) return std::move(primary).error();
    if (!primary->has_value()) return Marked();
    // A file already marked is ignored without an error and changes no row.
    const Status marked = connection.run(
        "INSERT OR IGNORE INTO undecodable_files (file_id) VALUES (?)", {(*primary)->file});
    if (!marked.ok()) return marked.error();
    // Tells a new mark from a repeated one. The count belongs to the latest write on the
    // connection, so no other statement may come between.
    if (connection.changes() == 0) return Marked();
    return Marked(Identifier<AssetTable>((*primary)->asset));
}

Result<Marked> clear_undecodable(Catalog& catalog, VersionId version) {
    detail::Connection& connection = catalog.connection();
    Result<std::optional<PrimaryOf>> primary = primary_of(connection, version);
    if (!primary.ok()) return std::move(primary).error();
    if (!primary->has_value()) return Marked();
    // Asked first so that clearing a file without a mark runs no delete and reports no change.
    Result<bool> marked =
        connection.any_row("SELECT 1 FROM undecodable_files WHERE file_id = ?", {(*primary)->file});
    if (!marked.ok()) return std::move(marked).error();
    if (!*marked) return Marked();
    const Status cleared =
        connection.run("DELETE FROM undecodable_files WHERE file_id = ?", {(*primary)->file});
    if (!cleared.ok()) return cleared.error();
    return Marked(Identifier<AssetTable>((*primary)->asset));
}

}  // namespace palomir::catalog
