// The catalog's volumes: how they are recorded, the library folder as a
// volume of its own, following volumes mounted elsewhere, and whether the
// volume of a folder can be reached now.

#include <stdlib.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/rows.hpp"
#include "src/roots/folder_paths.hpp"
#include "src/roots/volume_keys.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {

namespace {

// Whether the volume that the row (key, last mount path) records is the one
// reachable at that mount path now.
bool recorded_volume_is_there(std::string_view key, const fs::path& mount_path) {
    std::error_code ignored;
    if (key == detail::k_library_key) return fs::is_directory(mount_path, ignored);
    if (detail::is_uuid_key(key)) {
        Result<std::optional<io::VolumeIdentity>> mounted = io::mounted_volume(key);
        return mounted.ok() && mounted->has_value() &&
               (*mounted)->mount_path.lexically_normal() == mount_path.lexically_normal();
    }
    // A volume without a UUID: whatever is mounted at its mount point must be
    // mounted right there and have no UUID either.
    if (!fs::is_directory(mount_path, ignored)) return false;
    Result<io::VolumeIdentity> there = io::volume_of(mount_path);
    if (!there.ok() || !there->uuid.empty()) return false;
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(mount_path.c_str(), nullptr),
                                                           &std::free);
    return real && there->mount_path.lexically_normal() == fs::path(real.get()).lexically_normal();
}

}  // namespace

Status place_library_folder(Catalog& catalog, const fs::path& folder) {
    PALOMIR_CHECK(folder.is_absolute(), "the library folder is named by an absolute path");
    const fs::path place = detail::normal_folder_path(folder);
    const std::string name = place.filename().string();
    // A library recorded before keeps its id, so its roots stay valid, and
    // its first name.
    return catalog.connection().run(
        "INSERT INTO volumes (uuid, name, last_mount_path) VALUES (?, ?, ?)\n"
        "ON CONFLICT (uuid) DO UPDATE SET last_mount_path = excluded.last_mount_path",
        {detail::text_parameter(detail::k_library_key), detail::text_parameter(name),
         detail::text_parameter(place.native())});
}

Result<std::size_t> follow_moved_volumes(Catalog& catalog) {
    struct Moved {
        Identifier<VolumeTable> id;
        fs::path mount_path;
    };
    std::vector<Moved> moved;
    // Every look-up comes before the first update, so that a failed one
    // changes nothing.
    const Status read = catalog.connection().each_row(
        "SELECT id, uuid, last_mount_path FROM volumes WHERE substr(uuid, 1, 5) <> ? AND uuid <> ?",
        {detail::text_parameter(detail::k_path_key_prefix),
         detail::text_parameter(detail::k_library_key)},
        [&](const detail::Statement& row) -> Status {
            Result<std::optional<io::VolumeIdentity>> mounted = io::mounted_volume(row.text(1));
            if (!mounted.ok()) return std::move(mounted).error();
            if (mounted->has_value() && (*mounted)->mount_path != fs::path(row.text(2))) {
                moved.push_back({Identifier<VolumeTable>(row.integer(0)), (*mounted)->mount_path});
            }
            return {};
        });
    if (!read.ok()) return read.error();
    for (const Moved& volume : moved) {
        const Status updated = catalog.connection().run(
            "UPDATE volumes SET last_mount_path = ? WHERE id = ?",
            {detail::text_parameter(volume.mount_path.native()), volume.id.value()});
        if (!updated.ok()) return updated.error();
    }
    return moved.size();
}

namespace detail {

Result<Identifier<VolumeTable>> volume_id_for(Connection& connection,
                                              const io::VolumeIdentity& identity) {
    const std::string& mount_path = identity.mount_path.native();
    const std::string key =
        identity.uuid.empty() ? std::string(k_path_key_prefix) + mount_path : identity.uuid;
    Result<std::vector<std::int64_t>> found =
        connection.rows("SELECT id FROM volumes WHERE uuid = ?", {text_parameter(key)},
                        [](const Statement& row) { return row.integer(0); });
    if (!found.ok()) return std::move(found).error();
    if (!found->empty()) {
        const Identifier<VolumeTable> id(found->front());
        const Status updated = connection.run("UPDATE volumes SET last_mount_path = ? WHERE id = ?",
                                              {text_parameter(mount_path), id.value()});
        if (!updated.ok()) return updated.error();
        return id;
    }
    const Status inserted = connection.run(
        "INSERT INTO volumes (uuid, name, last_mount_path) VALUES (?, ?, ?)",
        {text_parameter(key), text_parameter(identity.name), text_parameter(mount_path)});
    if (!inserted.ok()) return inserted.error();
    return Identifier<VolumeTable>(connection.last_insert_id());
}

Result<FolderVolume> volume_of_folder(Connection& connection, Identifier<FolderTable> folder) {
    struct Row {
        Identifier<VolumeTable> id;
        std::string key;
        std::string last_mount_path;
    };
    Result<std::vector<Row>> found = connection.rows(
        "SELECT volumes.id, volumes.uuid, volumes.last_mount_path\n"
        "FROM folders JOIN roots ON roots.id = folders.root_id"
        " JOIN volumes ON volumes.id = roots.volume_id\n"
        "WHERE folders.id = ?",
        {folder.value()}, [](const Statement& row) {
            return Row{Identifier<VolumeTable>(row.integer(0)), std::string(row.text(1)),
                       std::string(row.text(2))};
        });
    if (!found.ok()) return std::move(found).error();
    if (found->empty()) return no_such_entry("folder");
    const Row& row = found->front();
    if (!is_uuid_key(row.key)) {
        // A volume without a UUID can only be known by its place; a place the
        // file system cannot tell about is out of reach.
        return FolderVolume{row.id, recorded_volume_is_there(row.key, row.last_mount_path)};
    }
    Result<std::optional<io::VolumeIdentity>> mounted = io::mounted_volume(row.key);
    if (!mounted.ok()) return std::move(mounted).error();
    return FolderVolume{row.id, mounted->has_value()};
}

Result<bool> root_reachable(Connection& connection, const Root& root) {
    Result<std::vector<std::pair<std::string, std::string>>> found =
        connection.rows("SELECT uuid, last_mount_path FROM volumes WHERE id = ?",
                        {root.volume_id.value()}, [](const Statement& row) {
                            return std::pair(std::string(row.text(0)), std::string(row.text(1)));
                        });
    if (!found.ok()) return std::move(found).error();
    if (found->empty()) return no_such_entry("volume");
    const auto& [key, mount_path] = found->front();
    if (!recorded_volume_is_there(key, mount_path)) return false;
    std::error_code ignored;
    return fs::is_directory(root.path, ignored);
}

}  // namespace detail

}  // namespace palomir::catalog
