#pragma once

// Files written below a folder that a caller was allowed to write into, so
// that nothing on the way can lead the writes elsewhere: every folder between
// the root and the file is opened name by name relative to the one above it,
// never following a link (O_NOFOLLOW), and the file is made and renamed
// relative to its open folder. A folder swapped for a link after a path was
// checked is refused instead of followed. The root itself is opened as named,
// its links followed: it is the folder the user chose.
//
// Any thread; nothing is kept between calls.

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <span>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/owned_descriptor.hpp"
#include "palomir/foundation/temporary_files.hpp"

namespace palomir {

// The folder `folder` (absolute, lexically below `root` or `root` itself),
// open for reaching names in it; with `create`, folders missing on the way
// are made. FILE_WRITE_FAILED "cannot write file" with "path" and "reason":
// the folder does not lie below the root, a link or a file stands on the way,
// or a folder cannot be opened or made.
Result<OwnedDescriptor> open_folder_beneath(const std::filesystem::path& root,
                                            const std::filesystem::path& folder, bool create);

// write_file_atomically for a `target` below `root`, its folders reached as
// open_folder_beneath reaches them (and made when missing). Errors as
// write_file_atomically's and open_folder_beneath's.
Status write_file_atomically_beneath(const std::filesystem::path& root,
                                     const std::filesystem::path& target,
                                     std::span<const std::span<const std::byte>> pieces,
                                     ExistingFile existing);

}  // namespace palomir
