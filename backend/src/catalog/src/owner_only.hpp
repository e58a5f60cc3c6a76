#pragma once

// The catalog's files name every photo, its folder, place and tags: they are
// the owner's alone. Folders are kept at 0700 and files at 0600 (what the
// owner may do stays as it is), so that no other account on the machine reads
// them whatever the umask was when they were made.

#include <filesystem>

#include "palomir/foundation/error.hpp"

namespace palomir::catalog::detail {

inline constexpr unsigned k_owner_only_folder = 0700;
inline constexpr unsigned k_owner_only_file = 0600;

// Takes the group's and others' permissions from `path` (a folder or a
// regular file; a link is left alone, as is a path that does not exist).
// FILE_WRITE_FAILED "cannot write file" with "path" and "reason" when the
// permissions cannot be changed.
Status keep_to_owner(const std::filesystem::path& path);

// keep_to_owner for `folder` and everything below it, links not followed.
Status keep_tree_to_owner(const std::filesystem::path& folder);

}  // namespace palomir::catalog::detail
