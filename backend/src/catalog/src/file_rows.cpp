// Reading file rows with the paths where their files are expected now.

#include "palomir/catalog/file_rows.hpp"

#include <fmt/format.h>

#include <utility>

#include "palomir/catalog/rows.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/io/volume.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog::detail {

// These texts are what the files.status column holds, so changing one would make rows already
// stored unreadable to parse_file_status.
std::string_view status_name(FileStatus status) {
    switch (status) {
        case FileStatus::online:
            return "online";
        case FileStatus::missing:
            return "missing";
        case FileStatus::changed:
            return "changed";
        case FileStatus::offline:
            return "offline";
    }
    PALOMIR_CHECK(false, "every FileStatus value has a name");
    return {};
}

// Searches through status_name, so the texts stand in one place only. A new status must also join
// the list below, or its stored text is refused as unknown.
Result<FileStatus> parse_file_status(std::string_view text) {
    for (const FileStatus status :
         {FileStatus::online, FileStatus::missing, FileStatus::changed, FileStatus::offline}) {
        if (text == status_name(status)) return status;
    }
    return unknown_value_error("files.status", text);
}

// The condition and the order are pasted into the SQL as they are, so values belong in the
// parameters, bound to the condition's placeholders. The order comes last and may carry a LIMIT.
// The lambda reads columns by position and must follow any change of the SELECT list.
Result<std::vector<FileRecord>> files_where(Catalog& catalog, std::string_view condition,
                                            std::string_view order, const Parameters& parameters) {
    const std::string sql = fmt::format(
        "SELECT files.id, files.folder_id, files.name, files.size, files.modification_time,\n"
        "files.format, files.status, assets.primary_file_id = files.id, folders.relative_path,\n"
        "roots.path, volumes.last_mount_path, files.asset_id\n"
        "FROM files\n"
        "JOIN assets ON assets.id = files.asset_id\n"
        "JOIN folders ON folders.id = files.folder_id\n"
        "JOIN roots ON roots.id = folders.root_id\n"
        "JOIN volumes ON volumes.id = roots.volume_id\n"
        "WHERE {} ORDER BY {}",
        condition, order);
    return catalog.connection().rows(
        sql, parameters, [](const Statement& row) -> Result<FileRecord> {
            // A status text outside the known four makes the row an error, not a record with a
            // guessed status.
            Result<FileStatus> status = parse_file_status(row.text(6));
            if (!status.ok()) return std::move(status).error();
            // Only the mount path is filled in, taken from the volume's last known mount path. The
            // file's path is therefore where it would lie now, whether or not the volume is
            // mounted.
            const io::VolumeIdentity volume{
                .uuid = {}, .name = {}, .mount_path = fs::path(row.text(10))};
            const fs::path root = io::path_on_volume(volume, fs::path(row.text(9)));
            // Column 7 compares the asset's primary file with this one: 1 marks the primary file
            // itself, and 0 makes the record a companion.
            return FileRecord{
                .id = row.integer(0),
                .folder_id = row.integer(1),
                .path = (root / fs::path(row.text(8)) / fs::path(row.text(2))).lexically_normal(),
                .size = row.integer(3),
                .modification_time = row.integer(4),
                .format = std::string(row.text(5)),
                .status = *status,
                .asset_id = row.integer(11),
                .companion = row.integer(7) == 0,
            };
        });
}

}  // namespace palomir::catalog::detail
