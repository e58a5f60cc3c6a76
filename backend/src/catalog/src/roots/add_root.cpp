// Adding roots and making their folders: a new or widened root, a folder of a
// root that already holds it, the merge of the roots below a new root, and the
// folder row at an absolute path.

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "palomir/catalog/roots.hpp"
#include "src/roots/folder_paths.hpp"
#include "src/roots/volume_keys.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

// Stored paths are relative to the root and use "/"; the root's own folder is the row with the
// empty path.
constexpr std::string_view k_folder_query =
    "SELECT id FROM folders WHERE root_id = ? AND relative_path = ?";

// The folder row of `root` at the stored `relative_path`, if any.
Result<std::optional<Identifier<FolderTable>>> folder_row(detail::Connection& connection,
                                                          Identifier<RootTable> root,
                                                          std::string_view relative_path) {
    Result<std::vector<std::int64_t>> found =
        connection.rows(k_folder_query, {root.value(), detail::text_parameter(relative_path)},
                        [](const detail::Statement& row) { return row.integer(0); });
    if (!found.ok()) return std::move(found).error();
    if (found->empty()) return std::optional<Identifier<FolderTable>>();
    return std::optional(Identifier<FolderTable>(found->front()));
}

// The walk in folder_id_for depends on this. The empty path passes, as it names the root itself,
// but "a/" is refused: its trailing separator gives an empty last element.
bool is_plain_relative(const fs::path& relative) {
    if (relative.empty()) return true;
    if (relative.has_root_path()) return false;
    for (const fs::path& element : relative) {
        if (element.empty() || element == "." || element == "..") return false;
    }
    return true;
}

Error root_path_refused(std::string reason) {
    return invalid_argument("path", std::move(reason), "an argument is not valid");
}

// Carries what place_of found into record_root. With `library` set, `identity` holds just the
// mount path, and the id is used directly.
struct RootPlace {
    io::VolumeIdentity identity;
    // The library volume's id when the folder lies in the library folder.
    std::optional<Identifier<VolumeTable>> library;
    std::string path;  // below the volume's mount point
};

// The volume of `folder` (lexically normal, without a trailing separator) and
// its path there. Reads only: it runs before the transaction.
Result<RootPlace> place_of(detail::Connection& connection, const fs::path& folder) {
    struct Library {
        Identifier<VolumeTable> id;
        fs::path folder;
    };
    // The library is tried before the file system's volumes, so a folder inside it is recorded
    // relative to the library folder and not to the disk it lies on.
    Result<std::vector<Library>> library = connection.rows(
        "SELECT id, last_mount_path FROM volumes WHERE uuid = ?",
        {detail::text_parameter(detail::k_library_key)}, [](const detail::Statement& row) {
            return Library{Identifier<VolumeTable>(row.integer(0)), fs::path(row.text(1))};
        });
    if (!library.ok()) return std::move(library).error();

    RootPlace place;
    // A test on path text alone. With the library at /data/lib, the folder /data/lib/a gives "a"
    // and lies within, the library itself gives ".", and /data gives ".." and falls through to
    // volume_of.
    if (!library->empty() && detail::lies_within(folder.lexically_relative(
                                 library->front().folder.lexically_normal()))) {
        // This identity serves path arithmetic only. Given to volume_id_for, its empty UUID would
        // record the library a second time under a "path:" key.
        place.identity =
            io::VolumeIdentity{.uuid = "", .name = "", .mount_path = library->front().folder};
        place.library = library->front().id;
    } else {
        Result<io::VolumeIdentity> volume = io::volume_of(folder);
        if (!volume.ok()) return std::move(volume).error();
        place.identity = std::move(volume).value();
    }
    // The prefix tests in containing_root and absorb_roots_below look for "/", hence the generic
    // form.
    place.path = io::path_within_volume(place.identity, folder).generic_string();
    return place;
}

// Steps inside add_root's transaction: the root that holds `place` after it.
Result<Root> record_root(detail::Connection& connection, const RootPlace& place,
                         RootAdditions additions) {
    Identifier<VolumeTable> volume;
    if (place.library) {
        volume = *place.library;
    } else {
        // Also stores the current mount path for a known volume. That has to come before
        // root_record below, which builds absolute paths from the stored mount path, so that they
        // match `place.identity`.
        Result<Identifier<VolumeTable>> recorded =
            detail::volume_id_for(connection, place.identity);
        if (!recorded.ok()) return std::move(recorded).error();
        volume = *recorded;
    }

    struct Existing {
        Identifier<RootTable> id;
        std::string additions;
    };
    Result<std::vector<Existing>> same = connection.rows(
        "SELECT id, additions FROM roots WHERE volume_id = ? AND path = ?",
        {volume.value(), detail::text_parameter(place.path)}, [](const detail::Statement& row) {
            return Existing{Identifier<RootTable>(row.integer(0)), std::string(row.text(1))};
        });
    if (!same.ok()) return std::move(same).error();
    // Finds only roots strictly above the path; a root at the path itself is what `same` holds.
    Result<std::optional<Identifier<RootTable>>> holder =
        detail::containing_root(connection, volume, place.path);
    if (!holder.ok()) return std::move(holder).error();

    if (!same->empty()) {
        const Existing& root = same->front();
        // Parsed so that the two values compare as enumerators. The comparison follows the
        // declaration order of RootAdditions, so a value that adds more has to be declared later.
        Result<RootAdditions> stored = detail::parse_root_additions(root.additions);
        if (!stored.ok()) return std::move(stored).error();
        // What a root adds only grows here.
        if (additions > *stored) {
            const Status widened = connection.run(
                "UPDATE roots SET additions = ? WHERE id = ?",
                {detail::text_parameter(detail::additions_name(additions)), root.id.value()});
            if (!widened.ok()) return widened.error();
        }
        // Read again after the update, so the caller gets the additions as they are stored now.
        return detail::root_record(connection, root.id);
    }

    // The folder lies below an existing root, so it becomes a folder row there and no root is
    // made. The caller gets the holding root back, with its own path and additions; the additions
    // asked for are not stored.
    if (*holder) {
        Result<Root> holding = detail::root_record(connection, **holder);
        if (!holding.ok()) return holding;
        // Both paths are taken below the same mount point before they are compared: a holding root
        // at "photos" and a place at "photos/2024" give the folder "2024".
        const fs::path holding_path = io::path_within_volume(place.identity, holding->path);
        const fs::path relative = fs::path(place.path).lexically_relative(holding_path);
        Result<Identifier<FolderTable>> made =
            detail::folder_id_for(connection, holding->id, relative);
        if (!made.ok()) return std::move(made).error();
        return holding;
    }

    const Status inserted =
        connection.run("INSERT INTO roots (volume_id, path, additions) VALUES (?, ?, ?)",
                       {volume.value(), detail::text_parameter(place.path),
                        detail::text_parameter(detail::additions_name(additions))});
    if (!inserted.ok()) return inserted.error();
    // Read before folder_id_for runs, because its inserts change the last row id.
    const Identifier<RootTable> root(connection.last_insert_id());
    Result<Identifier<FolderTable>> own = detail::folder_id_for(connection, root, fs::path());
    if (!own.ok()) return std::move(own).error();
    // Needs the new root's row and id, since the folders of the roots below are moved over to it.
    const Status absorbed = detail::absorb_roots_below(connection, volume, root, place.path);
    if (!absorbed.ok()) return absorbed.error();
    return detail::root_record(connection, root);
}

}  // namespace

// The root returned is not always one at `folder`: when a root above already holds it, that root
// comes back. The file system is asked before the transaction begins, and record_root then does
// all the writing inside it.
Result<Root> add_root(Catalog& catalog, const fs::path& folder, RootAdditions additions) {
    if (!folder.is_absolute()) {
        return root_path_refused("a root of the catalog has an absolute path");
    }
    // With the error code, a folder that cannot be examined is refused like one that is missing,
    // instead of throwing.
    std::error_code unreadable;
    if (!fs::is_directory(folder, unreadable)) {
        return root_path_refused("a root of the catalog is a folder");
    }
    detail::Connection& connection = catalog.connection();
    Result<RootPlace> place = place_of(connection, detail::normal_folder_path(folder));
    if (!place.ok()) return std::move(place).error();

    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<Root> root = record_root(connection, *place, additions);
    // A failure leaves the transaction to roll back when it goes.
    if (!root.ok()) return root;
    // The root is handed out only after the commit succeeds, so the caller never gets an id that
    // was rolled back.
    const Status committed = transaction->commit();
    if (!committed.ok()) return committed.error();
    return root;
}

// Only looks up and never makes a row. The result is empty both when no root covers the path and
// when a covering root has no row for it.
Result<std::optional<Identifier<FolderTable>>> folder_at(Catalog& catalog, const fs::path& path) {
    Result<std::vector<Root>> all = roots(catalog);
    if (!all.ok()) return std::move(all).error();
    const fs::path normal = detail::normal_folder_path(path);
    for (const Root& root : *all) {
        const fs::path relative = normal.lexically_relative(root.path.lexically_normal());
        if (!detail::lies_within(relative)) continue;
        // The root itself compares as "." but is stored as the empty path. For a root at /a/b, the
        // path /a/b gives "" and /a/b/c gives "c".
        const std::string text = relative == "." ? std::string() : relative.generic_string();
        Result<std::optional<Identifier<FolderTable>>> found =
            folder_row(catalog.connection(), root.id, text);
        // A covering root without a row does not end the search: roots can overlap, as
        // absorb_roots_below leaves a root in place when folders collide.
        if (!found.ok() || found->has_value()) return found;
    }
    return std::optional<Identifier<FolderTable>>();
}

namespace detail {

// Finds the folder or makes it together with every missing folder above it. The inserts are
// separate statements, so the caller's transaction is what keeps a failed walk from leaving part
// of the chain.
Result<Identifier<FolderTable>> folder_id_for(Connection& connection, Identifier<RootTable> root,
                                              const fs::path& relative) {
    PALOMIR_CHECK(is_plain_relative(relative),
                  "a folder is named by its plain path below its root");
    // Mostly the folder is there already: one look-up instead of one for
    // every folder on the way down to it.
    if (!relative.empty()) {
        Result<std::optional<Identifier<FolderTable>>> found =
            folder_row(connection, root, relative.generic_string());
        if (!found.ok()) return std::move(found).error();
        if (found->has_value()) return **found;
    }
    // Starts at the empty path, the root's own folder, and adds one element each round: "a/b"
    // visits "", "a" and "a/b", each row being the parent of the next.
    fs::path current;
    std::optional<Identifier<FolderTable>> parent;
    auto next_element = relative.begin();
    while (true) {
        const std::string text = current.generic_string();
        Result<std::optional<Identifier<FolderTable>>> found = folder_row(connection, root, text);
        if (!found.ok()) return std::move(found).error();
        Identifier<FolderTable> id;
        if (found->has_value()) {
            id = **found;
        } else {
            // Only the root's own folder has no parent, and it is stored with NULL.
            const Parameter parent_parameter =
                parent ? Parameter(parent->value()) : Parameter(std::monostate());
            const Status inserted = connection.run(
                "INSERT INTO folders (root_id, parent_id, relative_path) VALUES (?, ?, ?)",
                {root.value(), parent_parameter, text_parameter(text)});
            if (!inserted.ok()) return inserted.error();
            id = Identifier<FolderTable>(connection.last_insert_id());
        }
        // Tested before the next element is taken, so an empty `relative` returns in the first
        // round without reading past its end.
        if (current == relative) return id;
        parent = id;
        current /= *next_element++;
    }
}

// Moves the folders of roots strictly below `path` on the same volume into `root`, then deletes
// those roots. `root` must already have its row, and the steps belong in the caller's transaction.
Status absorb_roots_below(Connection& connection, Identifier<VolumeTable> volume,
                          Identifier<RootTable> root, std::string_view path) {
    struct Old {
        Identifier<RootTable> id;
        std::string path;
    };
    // Shortest first matters when old roots nest. With "x" and "x/y" below the new root, taking
    // "x/y" first would make a row for "x" here, and the old root "x" would then collide with it
    // and stay.
    Result<std::vector<Old>> others = connection.rows(
        "SELECT id, path FROM roots WHERE volume_id = ? AND id <> ? ORDER BY length(path)",
        {volume.value(), root.value()}, [](const Statement& row) {
            return Old{Identifier<RootTable>(row.integer(0)), std::string(row.text(1))};
        });
    if (!others.ok()) return others.status();

    for (const Old& old : *others) {
        // The "/" test keeps siblings out: below "photos" lies "photos/2024" but not "photos2". An
        // empty `path` is the volume's top folder, which has every other root below it.
        const bool below = path.empty()
                               ? !old.path.empty()
                               : old.path.size() > path.size() && old.path.starts_with(path) &&
                                     old.path[path.size()] == '/';
        if (!below) continue;
        const std::string place =
            fs::path(old.path).lexically_relative(fs::path(path)).generic_string();

        // The CASE builds the path each folder would get, and must stay the same as the one in the
        // UPDATE below. With `place` "2024", the old root's own folder becomes "2024" and its
        // "may" becomes "2024/may".
        Result<std::int64_t> collisions = connection.single_integer(
            "SELECT count(*) FROM folders AS moving JOIN folders AS kept ON kept.root_id = ?1"
            " AND kept.relative_path = CASE moving.relative_path WHEN '' THEN ?3"
            " ELSE ?3 || '/' || moving.relative_path END WHERE moving.root_id = ?2",
            {root.value(), old.id.value(), text_parameter(place)});
        if (!collisions.ok()) return collisions.status();
        // Two rows for one folder cannot be made one here: that root stays.
        if (*collisions > 0) continue;

        // Made only after the collision check, so a root that stays adds no rows. This folder
        // becomes the parent of the old root's own folder; the rows below keep their parents,
        // which move with them.
        Result<Identifier<FolderTable>> parent =
            folder_id_for(connection, root, fs::path(place).parent_path());
        if (!parent.ok()) return parent.status();
        // Folders keep their ids, so files and everything else that names a
        // folder stay valid.
        Status moved = connection.run(
            "UPDATE folders SET root_id = ?1,"
            " parent_id = CASE relative_path WHEN '' THEN ?3 ELSE parent_id END,"
            " relative_path = CASE relative_path WHEN '' THEN ?4 ELSE ?4 || '/' || relative_path "
            "END"
            " WHERE root_id = ?2",
            {root.value(), old.id.value(), parent->value(), text_parameter(place)});
        // The old root may go only now that its folders name the new one.
        if (!moved.ok()) return moved;
        // Its left-out entries go with it.
        Status removed = connection.run("DELETE FROM roots WHERE id = ?", {old.id.value()});
        if (!removed.ok()) return removed;
    }
    return {};
}

}  // namespace detail

}  // namespace palomir::catalog
