#pragma once

// The names and files of the thumbnail cache, shared by its store and lookup
// and by its opening and sweep. Free functions without state; any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/thumbnail_level.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/io/picture_format.hpp"

namespace palomir::catalog::detail {

// The path of a thumbnail below the cache folder, with "/" separators:
// "l1/01/4097-<32 hex digits>.jpg".
std::string thumbnail_relative_path(VersionId version, ThumbnailLevel level, Hash128 render_key,
                                    io::PictureFormat format);

// Whether a stored path has the layout that thumbnail_relative_path makes:
// "l0" to "l3", two lower-case hex digits, a decimal id, "-", 32 lower-case
// hex digits and one of the four extensions. Only such a path is ever joined
// to the cache folder, so a row from elsewhere cannot name a file outside it.
bool is_thumbnail_path(std::string_view path);

// Whether the level folder or the subfolder of `relative` (a path for which
// is_thumbnail_path holds) is, below `folder`, anything but a folder, such as
// a link: what lies behind it is not a file the cache wrote. Missing folders
// are no link.
bool crosses_link(const std::filesystem::path& folder, std::string_view relative);

// Removes a link standing in place of the level folder or the subfolder of
// `relative`, so that a write makes real folders there; the names are the
// cache's own. Failures give cache_write_error.
Status unlink_linked_folders(const std::filesystem::path& folder, std::string_view relative);

// The whole thumbnail file at `path`, read straight into the vector that
// lookup hands out. Files are only ever renamed into place whole, so no
// change check is needed. Nothing there, or a link there (a link is not a file
// the cache wrote), gives FILE_MISSING "file does not exist"; other failures,
// and anything but a regular file, FILE_READ_FAILED "cannot read file" with
// the details "path" and "reason".
Result<std::vector<std::byte>> read_cached_file(const std::filesystem::path& path);

// Removes the file at `path` itself (a link is removed, not what it points
// to); a missing file is no error. Other failures give cache_write_error.
Status remove_cached_file(const std::filesystem::path& path);

// FILE_WRITE_FAILED "the thumbnail cache cannot be written" with the details
// "path" and "reason".
Error cache_write_error(const std::filesystem::path& path, std::string reason);

}  // namespace palomir::catalog::detail
