#pragma once

// The files imports and additions refused (no photo, a duplicate, a failure),
// each with the size and modification time it had then, kept in the catalog so
// that a file that has not changed since is not offered again, in this
// opening or a later one. Oldest first; the record is bounded by its caller.
//
// Free functions on the caller's thread, taking the open Catalog.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

struct RefusedFile {
    std::filesystem::path path;
    std::int64_t size = 0;               // bytes
    std::int64_t modification_time = 0;  // nanoseconds since the epoch

    friend bool operator==(const RefusedFile&, const RefusedFile&) = default;
};

// Every refused file, in the order in which each was first refused.
Result<std::vector<RefusedFile>> refused_files(Catalog& catalog);

// Records the files in one transaction: a path refused before keeps its place
// and takes the new size and time. Then only the `most` newest entries stay.
Status note_refused_files(Catalog& catalog, std::span<const RefusedFile> files, std::size_t most);

}  // namespace palomir::catalog
