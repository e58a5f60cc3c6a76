/*
 * Lists the catalog's folders as trees, switches additions on or off for a folder and removes
 * folders. A listing reads all rows first, links them by parent id, sorts siblings and then walks
 * down from each root's own folder, adding up versions on the way back. The maps and the walker
 * point into the row vector, which must stay unchanged until the listing is done. Switching and
 * removing each run in one transaction, with their checks made before the writes. The rule for a
 * folder's additions is shared by the listing and the switch, so both judge a folder alike.
 */
#include "palomir/catalog/folder_tree.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/sort_name.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

// One row of the folders table. The listing keeps pointers to these rows, so their vector must not
// grow or move once it is linked.
struct FolderRow {
    std::int64_t id = 0;
    // Empty for a root's own folder, the top of its tree.
    std::optional<std::int64_t> parent_id;
    std::int64_t root_id = 0;
    std::string relative_path;
};

Result<std::vector<FolderRow>> folder_rows(detail::Connection& connection) {
    return connection.rows("SELECT id, parent_id, root_id, relative_path FROM folders", {},
                           [](const detail::Statement& row) {
                               // NULL is tested before the number is read, so that a folder
                               // without a parent isn't taken for the child of some folder id.
                               return FolderRow{
                                   .id = row.integer(0),
                                   .parent_id = row.is_null(1)
                                                    ? std::nullopt
                                                    : std::optional<std::int64_t>(row.integer(1)),
                                   .root_id = row.integer(2),
                                   .relative_path = std::string(row.text(3)),
                               };
                           });
}

// Versions by the folder of their photo's primary file.
Result<std::unordered_map<std::int64_t, std::int64_t>> versions_by_folder(
    detail::Connection& connection) {
    // A folder that holds no primary file with versions gets no entry, and readers of the map must
    // take that as 0. A companion file in another folder adds nothing there, since the join
    // follows the primary file only.
    std::unordered_map<std::int64_t, std::int64_t> counts;
    const Status read = connection.each_row(
        "SELECT primary_file.folder_id, count(*) FROM versions\n"
        "JOIN assets ON assets.id = versions.asset_id\n"
        "JOIN files primary_file ON primary_file.id = assets.primary_file_id\n"
        "GROUP BY primary_file.folder_id",
        {}, [&](const detail::Statement& row) -> Status {
            counts[row.integer(0)] = row.integer(1);
            return {};
        });
    if (!read.ok()) return read.error();
    return counts;
}

// The last element of a generic relative path; the whole path when it has one.
std::string_view last_element(std::string_view relative_path) {
    // "2024/trip" gives "trip" and "2024" gives "2024". The result is a view into the argument, so
    // that text must outlive it.
    const std::size_t slash = relative_path.rfind('/');
    return slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
}

// Appends folder trees depth first, each folder's entry before its subtree.
// Without `versions`, the entries count nothing and the disk is not looked at.
class TreeLister {
  public:
    // Keeps references and a pointer, not copies; the caller's maps, rows and entries must outlive
    // the lister.
    TreeLister(const std::unordered_map<std::int64_t, std::vector<const FolderRow*>>& children,
               const std::unordered_map<std::int64_t, std::int64_t>* versions,
               std::vector<FolderEntry>& entries)
        : children_(children), versions_(versions), entries_(entries) {}

    // Appends the subtree of `row` and returns its count of versions.
    std::int64_t append(const FolderRow& row, const Root& root,
                        const detail::LeftOutPaths& left_out) {
        // An index and not a reference, because appending the children may reallocate the vector.
        const std::size_t index = entries_.size();
        // The root's own folder takes the root path unchanged, since joining an empty path would
        // add a trailing separator.
        FolderEntry entry{
            .id = Identifier<FolderTable>(row.id),
            .parent = row.parent_id ? std::optional(Identifier<FolderTable>(*row.parent_id))
                                    : std::nullopt,
            .root = root.id,
            .path = row.relative_path.empty() ? root.path : root.path / row.relative_path,
            .additions = detail::folder_additions(root.additions, left_out, row.relative_path),
        };
        if (versions_ != nullptr) {
            const auto counted = versions_->find(row.id);
            entry.versions = counted == versions_->end() ? 0 : counted->second;
            // With an error code the test doesn't throw; a folder that can't be examined counts as
            // not present.
            std::error_code unknown;
            entry.present = fs::is_directory(entry.path, unknown);
        }
        // Starts with the folder's own versions, and each child adds its whole subtree. A folder
        // with 3 versions and children returning 2 and 5 ends with 10.
        std::int64_t total = entry.versions;
        entries_.push_back(std::move(entry));
        if (const auto below = children_.find(row.id); below != children_.end()) {
            for (const FolderRow* child : below->second) total += append(*child, root, left_out);
        }
        // Can only be filled in now, after the subtree is counted, although the entry itself had
        // to be appended before its children.
        entries_[index].versions_with_subfolders = total;
        return total;
    }

  private:
    const std::unordered_map<std::int64_t, std::vector<const FolderRow*>>& children_;
    // Null when the listing is to count nothing and leave the disk alone.
    const std::unordered_map<std::int64_t, std::int64_t>* versions_;
    std::vector<FolderEntry>& entries_;
};

// Where a folder lies: its root and the path below it, the pair that also identifies an entry in
// left_out.
struct FolderPlace {
    Identifier<RootTable> root;
    std::string relative_path;
};

Result<FolderPlace> folder_place(detail::Connection& connection, Identifier<FolderTable> folder) {
    Result<std::vector<FolderPlace>> found = connection.rows(
        "SELECT root_id, relative_path FROM folders WHERE id = ?", {folder.value()},
        [](const detail::Statement& row) {
            return FolderPlace{Identifier<RootTable>(row.integer(0)), std::string(row.text(1))};
        });
    if (!found.ok()) return std::move(found).error();
    // The query succeeds with no rows for an unknown id, so the missing entry is reported here.
    if (found->empty()) return detail::no_such_entry("folder");
    return std::move(found->front());
}

}  // namespace

namespace {

// The listing of folder_tree; with `counted`, the versions and presence too.
Result<std::vector<FolderEntry>> list_folders(Catalog& catalog, bool counted) {
    // The rows are read completely before anything is linked, and the first read that fails ends
    // the listing without partial entries.
    Result<std::vector<Root>> all_roots = roots(catalog);
    if (!all_roots.ok()) return std::move(all_roots).error();
    detail::Connection& connection = catalog.connection();
    Result<std::vector<FolderRow>> rows = folder_rows(connection);
    if (!rows.ok()) return std::move(rows).error();
    // An empty optional means that nothing was asked for, which differs from an empty map, where
    // every folder has 0 versions.
    std::optional<std::unordered_map<std::int64_t, std::int64_t>> versions;
    if (counted) {
        Result<std::unordered_map<std::int64_t, std::int64_t>> read =
            versions_by_folder(connection);
        if (!read.ok()) return std::move(read).error();
        versions = std::move(read).value();
    }

    // A folder without a parent is the top of its root's tree, and there is one slot per root.
    // Both maps hold pointers into rows, which isn't changed after this.
    std::unordered_map<std::int64_t, const FolderRow*> own_folders;            // by root id
    std::unordered_map<std::int64_t, std::vector<const FolderRow*>> children;  // by parent id
    for (const FolderRow& row : *rows) {
        if (row.parent_id) {
            children[*row.parent_id].push_back(&row);
        } else {
            own_folders[row.root_id] = &row;
        }
    }
    // The map's own order doesn't matter, because each list of siblings is sorted by itself.
    for (auto& [parent, list] : children) {
        std::vector<std::pair<std::string, const FolderRow*>> keyed;
        keyed.reserve(list.size());
        for (const FolderRow* child : list) {
            // The last element is enough as a key, since siblings share the rest of their path.
            // Each key is built once here and not at every comparison.
            keyed.emplace_back(detail::sort_name(last_element(child->relative_path)), child);
        }
        // Keys compare as byte strings; std::string's order is that of
        // unsigned bytes.
        std::sort(keyed.begin(), keyed.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        // Writes the sorted pointers back into the same list, which the lister later walks in this
        // order.
        for (std::size_t i = 0; i < keyed.size(); ++i) list[i] = keyed[i].second;
    }

    // Runs parallel to all_roots: the element at i belongs to the root at i, which the loop over
    // the roots below relies on.
    std::vector<detail::LeftOutPaths> left_out;
    left_out.reserve(all_roots->size());
    for (const Root& root : *all_roots) {
        Result<detail::LeftOutPaths> paths = detail::left_out_of(connection, root.id);
        if (!paths.ok()) return std::move(paths).error();
        left_out.push_back(std::move(paths).value());
    }

    std::vector<FolderEntry> entries;
    entries.reserve(rows->size());
    TreeLister lister(children, versions ? &*versions : nullptr, entries);
    // Trees follow one another in the order that roots returned. A root without a folder row of
    // its own contributes no entries.
    for (std::size_t i = 0; i < all_roots->size(); ++i) {
        const Root& root = (*all_roots)[i];
        const auto own = own_folders.find(root.id.value());
        if (own == own_folders.end()) continue;
        lister.append(*own->second, root, left_out[i]);
    }
    return entries;
}

}  // namespace

Result<std::vector<FolderEntry>> folder_tree(Catalog& catalog) {
    return list_folders(catalog, true);
}

// The same folders in the same order as folder_tree, but without the count query and without a
// disk access per folder. The version counts and the presence of these entries keep their initial
// values and say nothing.
Result<std::vector<FolderEntry>> folder_places(Catalog& catalog) {
    return list_folders(catalog, false);
}

Result<std::vector<Identifier<FolderTable>>> folders_below(Catalog& catalog,
                                                           Identifier<FolderTable> folder) {
    return detail::folders_below(catalog.connection(), folder);
}

// A folder is on when no entry in left_out covers it, so switching on deletes its entry and
// switching off adds one. The state is read in the same transaction as the write, so the decision
// rests on the rows that the write then changes.
Status set_folder_additions(Catalog& catalog, Identifier<FolderTable> folder, bool on) {
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<FolderPlace> place = folder_place(connection, folder);
    if (!place.ok()) return std::move(place).error();
    Result<Root> root = detail::root_record(connection, place->root);
    if (!root.ok()) return std::move(root).error();
    Result<detail::LeftOutPaths> left_out = detail::left_out_of(connection, place->root);
    if (!left_out.ok()) return std::move(left_out).error();

    // Only a folder's own entry can be changed here. If "2024" is off, "2024/trip" is off_above,
    // and deleting an entry for "2024/trip" would leave it off, so the caller is sent to the
    // folder above. Where the root adds nothing in the folder, an entry would have no effect
    // either.
    switch (detail::folder_additions(root->additions, *left_out, place->relative_path)) {
        case FolderAdditions::off_above:
            return invalid_argument("folder", "switch the folder above it on",
                                    "a folder above it is off");
        case FolderAdditions::not_imported_whole:
            return invalid_argument("folder", "import the folder as a whole",
                                    "its root adds nothing in the folder");
        // Asking for the state that already holds isn't an error: a DELETE that finds no row
        // succeeds, and the insert ignores a conflict with an existing row.
        case FolderAdditions::on:
        case FolderAdditions::off:
            break;
    }
    // Both statements below take the root first and the path second, so one list serves either.
    const detail::Parameters parameters = {place->root.value(),
                                           detail::text_parameter(place->relative_path)};
    Status written =
        on ? connection.run("DELETE FROM left_out WHERE root_id = ? AND path = ?", parameters)
           : connection.run("INSERT OR IGNORE INTO left_out (root_id, path) VALUES (?, ?)",
                            parameters);
    if (!written.ok()) return written;
    return transaction->commit();
}

// Removes a folder and those below it from the catalog, provided none of them holds a file. The
// files on disk aren't touched. For a root's own folder the whole root goes.
Status remove_folder(Catalog& catalog, Identifier<FolderTable> folder) {
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    // The list includes the folder itself, so its own files are checked too, and an unknown id
    // already fails here.
    Result<std::vector<Identifier<FolderTable>>> below = detail::folders_below(connection, folder);
    if (!below.ok()) return std::move(below).error();
    // A single file row anywhere in the subtree refuses the removal, before anything is written.
    for (const Identifier<FolderTable> each : *below) {
        Result<bool> holds_file =
            connection.any_row("SELECT 1 FROM files WHERE folder_id = ? LIMIT 1", {each.value()});
        if (!holds_file.ok()) return std::move(holds_file).error();
        if (*holds_file) {
            return invalid_argument("folder", "its photos are removed first",
                                    "a photo's file still lies in the folder");
        }
    }

    // What the choice below needs to know. The flag own_folder is true for the top folder of a
    // root, where parent_id is NULL.
    struct Removed {
        Identifier<RootTable> root;
        bool own_folder = false;
        std::string relative_path;
    };
    Result<std::vector<Removed>> found = connection.rows(
        "SELECT root_id, parent_id IS NULL, relative_path FROM folders WHERE id = ?",
        {folder.value()}, [](const detail::Statement& row) {
            return Removed{Identifier<RootTable>(row.integer(0)), row.integer(1) != 0,
                           std::string(row.text(2))};
        });
    if (!found.ok()) return std::move(found).error();
    if (found->empty()) return detail::no_such_entry("folder");
    // Refers into found, which stays alive and unchanged until the end of the function.
    const Removed& removed = found->front();

    // A folder inside a root is entered as left out, because its root remains. A root's own folder
    // needs no entry, since the root itself is deleted next.
    if (!removed.own_folder) {
        Status left_out = detail::leave_out_folder(connection, removed.root, removed.relative_path);
        if (!left_out.ok()) return left_out;
    }
    // Deleting a root takes its folders and left-out entries with it;
    // deleting a folder takes the folders below it.
    Status deleted = removed.own_folder
                         ? connection.run("DELETE FROM roots WHERE id = ?", {removed.root.value()})
                         : connection.run("DELETE FROM folders WHERE id = ?", {folder.value()});
    if (!deleted.ok()) return deleted;
    // Runs after the deletion but before the commit, so if the purge fails, the function returns
    // without having committed the deletion.
    Status purged = detail::purge_deleted_lens_profiles(connection);
    if (!purged.ok()) return purged;
    return transaction->commit();
}

namespace detail {

// Tests from the widest rule to the narrowest. A root that adds nothing comes first, then one that
// adds only in its own folder, whose relative path is empty. The folder's own entry is looked for
// before the wider is_left_out, so off means that the folder itself is switched off, and off_above
// that the cause lies higher up.
FolderAdditions folder_additions(RootAdditions additions, const LeftOutPaths& left_out,
                                 std::string_view relative_path) {
    if (additions == RootAdditions::none) return FolderAdditions::not_imported_whole;
    if (additions == RootAdditions::folder && !relative_path.empty()) {
        return FolderAdditions::not_imported_whole;
    }
    if (left_out.contains(relative_path)) return FolderAdditions::off;
    if (is_left_out(left_out, relative_path)) return FolderAdditions::off_above;
    return FolderAdditions::on;
}

// The recursion starts with the folder itself and adds the children of each folder found. If
// folder 4 has the children 7 and 9, the result holds 4, 7 and 9. The query names no order, so
// callers can't count on one. It ends only because parent links form no cycle, as UNION ALL
// doesn't drop repeated ids.
Result<std::vector<Identifier<FolderTable>>> folders_below(Connection& connection,
                                                           Identifier<FolderTable> folder) {
    Result<std::vector<Identifier<FolderTable>>> found = connection.rows(
        "WITH RECURSIVE tree(id) AS (SELECT id FROM folders WHERE id = ?"
        " UNION ALL SELECT folders.id FROM folders JOIN tree ON folders.parent_id = tree.id)"
        " SELECT id FROM tree",
        {folder.value()},
        [](const Statement& row) { return Identifier<FolderTable>(row.integer(0)); });
    if (!found.ok()) return std::move(found).error();
    // A known folder is in its own result, so an empty list can only mean an unknown id.
    if (found->empty()) return no_such_entry("folder");
    return found;
}

}  // namespace detail

}  // namespace palomir::catalog
