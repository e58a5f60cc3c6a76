#pragma once

// Sidecar files: a JSON file beside a photo's primary file ("<file
// name>.palomir") holding every version of the photo with its kind, name,
// rating, flag, tags and current edit document. The sidecars table keeps the
// hash of the bytes the catalog last wrote or read, so a sidecar changed by
// somebody else is noticed and held as a conflict until it is taken over or
// overwritten.
//
// Free functions on the caller's catalog handle and thread. No transaction
// spans a whole write: the file is written first, then its row.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/file_rows.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

enum class SidecarWrite : std::uint8_t {
    written = 0,
    unchanged = 1,         // the file held the catalog's state already
    conflict = 2,          // a sidecar of somebody else's is left alone
    file_unavailable = 3,  // the primary file is missing or offline
};

struct SidecarChange {
    Identifier<AssetTable> asset;
    bool conflict = false;      // the photo's sidecar is in conflict now
    bool new_conflict = false;  // and was not before the call

    friend bool operator==(const SidecarChange&, const SidecarChange&) = default;
};

// Writes the photo's sidecar beside its primary file when the catalog's
// state prints differently from the file there. Without `force` a sidecar in
// conflict is not read, and one the catalog did not write is recorded as a
// conflict and left alone. NOT_FOUND (entity "asset") without a primary file;
// FILE_WRITE_FAILED (reason "the file lies outside its root's folder") when
// the file row's folder or name would lead out of its root, and then nothing
// is written.
Result<SidecarWrite> write_sidecar(Catalog& catalog, Identifier<AssetTable> asset, bool force);

// Records a change reported at `path`: nothing unless it is the sidecar of a
// photo's primary file and a file lies there; a content the catalog did not
// write or read is a conflict.
Result<std::optional<SidecarChange>> sidecar_changed(Catalog& catalog,
                                                     const std::filesystem::path& path);

// Whether the photo's sidecar is in conflict.
Result<bool> sidecar_of(Catalog& catalog, Identifier<AssetTable> asset);

// Records the sidecar at `path` (an empty hash when no file is there) as in
// conflict.
Status record_sidecar(Catalog& catalog, Identifier<AssetTable> asset,
                      const std::filesystem::path& path);

namespace detail {

inline constexpr std::string_view k_sidecar_suffix = ".palomir";

// The path's text with ".palomir" appended.
std::filesystem::path sidecar_path_of(const std::filesystem::path& photo_file);
// Whether the last component ends in ".palomir" (exactly), is longer than
// that and is not hidden.
bool is_sidecar_name(const std::filesystem::path& path);

struct PrimaryFile {
    FileRecord file;
    std::string content_hash;  // empty when the catalog has none
};

struct SidecarRow {
    std::string hash;
    bool conflict = false;
};

// NOT_FOUND (entity "asset") when the photo has no primary file.
Result<PrimaryFile> primary_file_of(Catalog& catalog, Identifier<AssetTable> asset);
Result<std::optional<SidecarRow>> sidecar_row_of(Connection& connection,
                                                 Identifier<AssetTable> asset);
// The most bytes a sidecar file is read with.
inline constexpr std::uint64_t k_max_sidecar_bytes = std::uint64_t{64} << 20;
// The reason of the read error for a sidecar that is a symbolic link.
inline constexpr std::string_view k_sidecar_is_a_link = "the sidecar is a link";

// The whole file at `path`, which lies below the folder `top`, or nothing when
// no file is there. Every element below `top` is opened without following a
// link: a sidecar that is a link fails with FILE_READ_FAILED and the reason
// k_sidecar_is_a_link, a folder on the way that is one with its own reason; a
// file that is not a regular file, or larger than k_max_sidecar_bytes, fails
// with FILE_READ_FAILED. No error quotes the file's bytes.
Result<std::optional<std::string>> read_sidecar_file(const std::filesystem::path& top,
                                                     const std::filesystem::path& path);
// Whether the error is read_sidecar_file's for a sidecar that is a link.
bool is_sidecar_link_error(const Error& error);
// The folder of the root that holds the file row, where the row's path begins.
Result<std::filesystem::path> root_folder_of_file(Connection& connection, std::int64_t file);
// Whether the file row's path stays lexically inside its root's folder.
Result<bool> lies_in_its_root(Connection& connection, std::int64_t file);
// "xxh3-128:" and 32 lowercase hexadecimal digits.
std::string sidecar_hash(std::span<const std::byte> bytes);
std::string sidecar_hash(std::string_view text);
// One statement, outside any transaction of its own.
Status store_sidecar_row(Connection& connection, Identifier<AssetTable> asset,
                         std::string_view hash, bool conflict);

}  // namespace detail
}  // namespace palomir::catalog
