#pragma once

// The file-system walks the backend shares, so that every module treats
// unreadable folders, symbolic links and listing errors alike.
//
// Both functions keep no state and may run on any thread at once. The tree may
// change during a walk; entries added or removed meanwhile may or may not be
// seen, as the file system's listing reports them. Callbacks run on the
// calling thread, before walk_folder returns; walk_folder keeps no reference
// to them afterwards.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "palomir/foundation/error.hpp"

namespace palomir {

enum class FolderDepth : int {
    top_level = 0,   // the folder's own entries
    whole_tree = 1,  // every entry below the folder, each folder before its contents
};

// Called with the walk's starting folder and the system's message when the
// listing fails; its result ends the walk.
using UnreadableFolder = std::function<Status(const std::filesystem::path&, std::string_view)>;

// Calls `visit` once per entry of `folder` (or of its whole tree), in the order
// the file system lists them, never for "." or "..". Folders that permissions
// forbid reading are walked as empty; symbolic links to folders are visited as
// entries and not followed. Returns the first error of `visit` unchanged, the
// result of `on_unreadable` after a listing error, or success. Both callbacks
// must be non-empty.
Status walk_folder(const std::filesystem::path& folder, FolderDepth depth,
                   const std::function<Status(const std::filesystem::directory_entry&)>& visit,
                   const UnreadableFolder& on_unreadable);

// The logical size of a regular file (a final symbolic link is not followed),
// or the sum over the regular files below a folder, symbolic links neither
// counted nor followed. Never fails: a size that cannot be read counts 0, a
// listing error ends the count with the sum so far, and a missing path or a
// link that does not lead to a folder gives 0.
std::uint64_t bytes_on_disk(const std::filesystem::path& path);

}  // namespace palomir
