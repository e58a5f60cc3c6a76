#pragma once

// The file rows of the catalog's photos, read together with the absolute path
// at which each file is expected now (its root placed on its volume's last
// mount path).
//
// Free functions on the caller's catalog handle and thread; reads open no
// transaction.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// What the catalog last found of a file. Stored as "online", "missing",
// "changed" and "offline".
enum class FileStatus : std::uint8_t {
    online = 0,   // where expected, with the recorded size and modification time
    missing = 1,  // gone although its volume is mounted
    changed = 2,  // there, with another size or modification time
    offline = 3,  // gone, and its volume is not mounted
};

// One file row of a photo.
struct FileRecord {
    std::int64_t id = 0;
    std::int64_t folder_id = 0;
    std::filesystem::path path;  // absolute, lexically normal
    std::int64_t size = 0;
    std::int64_t modification_time = 0;  // nanoseconds since the epoch
    std::string format;
    FileStatus status = FileStatus::online;
    std::int64_t asset_id = 0;
    bool companion = false;  // not the photo's primary file

    friend bool operator==(const FileRecord&, const FileRecord&) = default;
};

namespace detail {

// The stored name. A value outside the enumeration is a contract failure.
std::string_view status_name(FileStatus status);
// Exactly a stored name; anything else is the error of an unknown stored value
// of "files.status".
Result<FileStatus> parse_file_status(std::string_view text);

// The rows of the files of photos that match `condition` (an SQL expression
// over files, assets, folders, roots and volumes), in `order` (an ordering
// with an optional limit). Both are fixed texts of the caller, never values:
// values go in `parameters`. A file without a photo is never listed.
Result<std::vector<FileRecord>> files_where(Catalog& catalog, std::string_view condition,
                                            std::string_view order, const Parameters& parameters);

}  // namespace detail

}  // namespace palomir::catalog
