// Reading roots: their additions, one root with its volume, every root, and
// the root of a volume that holds a path.

#include "palomir/catalog/roots.hpp"

#include <string>
#include <utility>
#include <vector>

#include "palomir/catalog/rows.hpp"
#include "src/roots/volume_keys.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {

// Collects the ids first and then reads each root through root_record, in id order. One root that
// cannot be read fails the whole list.
Result<std::vector<Root>> roots(Catalog& catalog) {
    detail::Connection& connection = catalog.connection();
    Result<std::vector<std::int64_t>> ids =
        connection.rows("SELECT id FROM roots ORDER BY id", {},
                        [](const detail::Statement& row) { return row.integer(0); });
    if (!ids.ok()) return std::move(ids).error();
    std::vector<Root> all;
    all.reserve(ids->size());
    for (const std::int64_t id : *ids) {
        Result<Root> root = detail::root_record(connection, Identifier<RootTable>(id));
        if (!root.ok()) return std::move(root).error();
        all.push_back(std::move(root).value());
    }
    return all;
}

namespace detail {

// These names are what the roots.additions column stores, so changing one makes existing rows fail
// in parse_root_additions.
std::string_view additions_name(RootAdditions additions) {
    switch (additions) {
        case RootAdditions::none:
            return "none";
        case RootAdditions::folder:
            return "folder";
        case RootAdditions::subfolders:
            return "subfolders";
    }
    PALOMIR_CHECK(false, "every RootAdditions value has a name");
    return {};
}

// Tries the name of each value, so the spelling lives in additions_name alone. A new value must
// join this list too, or its stored name is refused as unknown.
Result<RootAdditions> parse_root_additions(std::string_view text) {
    for (const RootAdditions additions :
         {RootAdditions::none, RootAdditions::folder, RootAdditions::subfolders}) {
        if (text == additions_name(additions)) return additions;
    }
    return unknown_value_error("roots.additions", text);
}

// The absolute path is not stored: it is joined from the volume's last mount path and the root's
// path below it. Updating the one volumes row therefore moves all its roots.
Result<Root> root_record(Connection& connection, Identifier<RootTable> root) {
    Result<std::vector<Root>> found = connection.rows(
        "SELECT roots.id, roots.volume_id, roots.path, volumes.uuid, volumes.name,"
        " volumes.last_mount_path,\n"
        "roots.additions\n"
        "FROM roots JOIN volumes ON volumes.id = roots.volume_id\n"
        "WHERE roots.id = ?",
        {root.value()}, [](const Statement& row) -> Result<Root> {
            Result<RootAdditions> additions = parse_root_additions(row.text(6));
            if (!additions.ok()) return std::move(additions).error();
            const std::string_view key = row.text(3);
            // The library and "path:" keys are the catalog's own, so for those volumes the UUID is
            // left empty.
            const std::string volume_uuid = is_uuid_key(key) ? std::string(key) : std::string();
            const std::string volume_name(row.text(4));
            const io::VolumeIdentity volume{
                .uuid = volume_uuid, .name = volume_name, .mount_path = fs::path(row.text(5))};
            fs::path path = io::path_on_volume(volume, fs::path(row.text(2)));
            // The volume's own top folder: its mount path as it is, not with
            // the separator that joining the empty path leaves.
            if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
            return Root{
                .id = Identifier<RootTable>(row.integer(0)),
                .volume_id = Identifier<VolumeTable>(row.integer(1)),
                .path = std::move(path),
                .volume_uuid = volume_uuid,
                .volume_name = volume_name,
                .additions = *additions,
            };
        });
    if (!found.ok()) return std::move(found).error();
    if (found->empty()) return no_such_entry("root");
    return std::move(found->front());
}

// Gives the deepest root strictly above `path`, or nothing. A root at `path` itself does not
// count, which lets record_root treat that case apart.
Result<std::optional<Identifier<RootTable>>> containing_root(Connection& connection,
                                                             Identifier<VolumeTable> volume,
                                                             std::string_view path) {
    std::optional<Identifier<RootTable>> deepest;
    std::size_t deepest_length = 0;
    const Status read = connection.each_row(
        "SELECT id, path FROM roots WHERE volume_id = ?", {volume.value()},
        [&](const Statement& row) -> Status {
            const std::string_view root_path = row.text(1);
            // The "/" test stops a match in the middle of a name: "photos" holds "photos/2024" but
            // neither "photos2" nor "photos". The empty root path holds every path but the empty
            // one.
            const bool holds = root_path.empty() ? !path.empty()
                                                 : root_path.size() < path.size() &&
                                                       path.starts_with(root_path) &&
                                                       path[root_path.size()] == '/';
            // Without the `!deepest` test, a root at the volume's top would never be taken, as its
            // length 0 is not above the starting 0. For "a/b/c" with roots "" and "a/b", the
            // longer one wins whichever row comes first.
            if (holds && (!deepest || root_path.size() > deepest_length)) {
                deepest = Identifier<RootTable>(row.integer(0));
                deepest_length = root_path.size();
            }
            return {};
        });
    if (!read.ok()) return read.error();
    return deepest;
}

}  // namespace detail

}  // namespace palomir::catalog
