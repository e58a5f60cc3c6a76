#pragma once

// The keys of the volumes table (volumes.uuid) besides file system UUIDs.
// Internal to the catalog module.

#include <string_view>

namespace palomir::catalog::detail {

// The library folder, recorded as a volume of its own.
inline constexpr std::string_view k_library_key = "library:";
// Followed by the mount point: a volume whose file system reports no UUID.
inline constexpr std::string_view k_path_key_prefix = "path:";

// Whether the key is a file system's UUID, which can be looked for among the
// mounted volumes.
inline bool is_uuid_key(std::string_view key) {
    return !key.starts_with(k_path_key_prefix) && key != k_library_key;
}

}  // namespace palomir::catalog::detail
