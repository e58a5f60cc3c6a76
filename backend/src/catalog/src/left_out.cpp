/*
 * Keeps, for each root, the relative paths that are to stay out of the catalog. Removing an
 * asset's files or a folder adds entries, clearing a path or folder deletes them, and pruning
 * drops those whose file or folder is gone from disk. An entry for a folder covers all that lies
 * below it, and is_left_out applies that rule to a set loaded by left_out_of. Paths are relative
 * to the root and separated by '/', and an empty path stands for the whole root.
 */
#include "palomir/catalog/left_out.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "palomir/catalog/roots.hpp"
#include "src/roots/folder_paths.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {

// Handles three cases for each root. With the root /p, the folder /p/a clears "a" and what lies
// below it; /p itself or a folder above it clears the whole root; a folder elsewhere is skipped.
// Roots can lie inside the folder or around it, so all are looked at.
Status clear_left_out_below(Catalog& catalog, const fs::path& folder) {
    Result<std::vector<Root>> all = roots(catalog);
    if (!all.ok()) return all.status();
    const fs::path normal = detail::normal_folder_path(folder);
    for (const Root& root : *all) {
        const fs::path root_path = root.path.lexically_normal();
        const fs::path folder_in_root = normal.lexically_relative(root_path);
        std::string cleared;
        if (detail::lies_within(folder_in_root)) {
            // The root itself is "." in relative form; `cleared` then stays empty, which
            // clear_left_out takes as the whole root.
            if (folder_in_root != ".") cleared = folder_in_root.generic_string();
        } else if (!detail::lies_within(root_path.lexically_relative(normal))) {
            continue;
        }
        Status status = detail::clear_left_out(catalog.connection(), root.id, cleared);
        if (!status.ok()) return status;
    }
    return {};
}

Status prune_left_out(Catalog& catalog) {
    Result<std::vector<Root>> all = roots(catalog);
    if (!all.ok()) return all.status();
    for (const Root& root : *all) {
        // An unmounted volume leaves its mount point behind as an empty folder
        // of another volume: its entries are not gone, only out of reach.
        Result<bool> reachable = detail::root_reachable(catalog.connection(), root);
        if (!reachable.ok()) return reachable.status();
        if (!*reachable) continue;
        Result<detail::LeftOutPaths> entries = detail::left_out_of(catalog.connection(), root.id);
        if (!entries.ok()) return entries.status();
        // The entries were loaded beforehand, so rows are not deleted from a table that is still
        // being read.
        for (const std::string& entry : *entries) {
            std::error_code undetermined;
            const bool there = fs::exists(root.path / entry, undetermined);
            // An error, such as a folder that may not be read, does not prove the file gone, so
            // the entry stays.
            if (there || undetermined) continue;
            Status removed =
                catalog.connection().run("DELETE FROM left_out WHERE root_id = ? AND path = ?",
                                         {root.id.value(), detail::text_parameter(entry)});
            if (!removed.ok()) return removed;
        }
    }
    return {};
}

namespace detail {

Result<LeftOutPaths> left_out_of(Connection& connection, Identifier<RootTable> root) {
    LeftOutPaths paths;
    const Status read = connection.each_row("SELECT path FROM left_out WHERE root_id = ?",
                                            {root.value()}, [&](const Statement& row) -> Status {
                                                paths.emplace(row.text(0));
                                                return {};
                                            });
    if (!read.ok()) return read.error();
    return paths;
}

// Tries the path, then each folder above it: for "a/b/c" it looks up "a/b/c", "a/b" and "a".
// Cutting only at slashes keeps an entry "a" from covering "ab/c".
bool is_left_out(const LeftOutPaths& left_out, std::string_view path) {
    if (left_out.contains(std::string_view())) return true;
    std::size_t length = path.size();
    while (length > 0) {
        const std::string_view prefix = path.substr(0, length);
        if (left_out.contains(prefix)) return true;
        const std::size_t slash = prefix.rfind('/');
        if (slash == std::string_view::npos) return false;
        length = slash;
    }
    return false;
}

// Reads the paths from the files table, so it has to run before the asset's file rows are deleted.
// Entries are made only where the root's additions setting covers the file: at any depth for
// 'subfolders', only directly in the root for 'folder'. A path that is already left out is
// ignored.
Status leave_out_removed_files(Connection& connection, Identifier<AssetTable> asset) {
    return connection.run(
        "INSERT OR IGNORE INTO left_out (root_id, path)\n"
        "SELECT folders.root_id,\n"
        "CASE folders.relative_path WHEN '' THEN files.name"
        " ELSE folders.relative_path || '/' || files.name END\n"
        "FROM files\n"
        "JOIN folders ON folders.id = files.folder_id\n"
        "JOIN roots ON roots.id = folders.root_id\n"
        "WHERE files.asset_id = ?\n"
        "AND (roots.additions = 'subfolders' OR (roots.additions = 'folder'"
        " AND folders.relative_path = ''))",
        {asset.value()});
}

Status leave_out_folder(Connection& connection, Identifier<RootTable> root,
                        std::string_view relative_path) {
    // An empty path would leave out the root as a whole, so it adds nothing.
    if (relative_path.empty()) return {};
    Result<bool> adds_it = connection.any_row(
        "SELECT 1 FROM roots WHERE id = ? AND additions = 'subfolders'", {root.value()});
    if (!adds_it.ok()) return adds_it.status();
    if (!*adds_it) return {};
    // The folder's entry covers what lies below it.
    Status cleared = clear_left_out(connection, root, relative_path);
    if (!cleared.ok()) return cleared;
    // A plain INSERT is enough: the clearing above has just removed an entry with the same path.
    return connection.run("INSERT INTO left_out (root_id, path) VALUES (?, ?)",
                          {root.value(), text_parameter(relative_path)});
}

Status clear_left_out(Connection& connection, Identifier<RootTable> root, std::string_view path) {
    if (path.empty()) {
        return connection.run("DELETE FROM left_out WHERE root_id = ?", {root.value()});
    }
    // Compares a prefix with substr instead of LIKE, in which '%' and '_' in a folder's name would
    // act as wildcards. For "a" the first two characters have to be "a/", so "a/b" goes and "ab"
    // stays.
    return connection.run(
        "DELETE FROM left_out WHERE root_id = ?1"
        " AND (path = ?2 OR substr(path, 1, length(?2) + 1) = ?2 || '/')",
        {root.value(), text_parameter(path)});
}

}  // namespace detail

}  // namespace palomir::catalog
