#pragma once

// Which photo files at or below a path the roots would add now: files the
// catalog does not hold yet, in a folder their root adds by itself (its own
// folder, or every folder below it), not left out by the user. Only finds
// them; adding them is the import's work.
//
// Free functions on the caller's thread and catalog handle. They open no
// transaction: the left-out sets and the file rows are read statement by
// statement. The cancellation token is only read, never waited on.

#include <filesystem>
#include <functional>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// The new photo files at or below the absolute `path` in every root that adds
// files by itself and holds it, and in every such root below it; sorted,
// without duplicates. Hidden files, sidecars, files the catalog holds, files
// that cannot be read and files that are not photos are not listed. A folder
// that permissions forbid reading is walked as empty; any other listing error
// ends the walk of its root only, keeping what was found before it. Cancelled
// during a walk, it returns what it found so far.
// Returns the errors of reading the roots, their left-out paths and the file
// rows. Contract: `path` is absolute.
Result<std::vector<std::filesystem::path>> files_to_add(Catalog& catalog,
                                                        const std::filesystem::path& path,
                                                        const CancellationToken& cancellation);

namespace detail {

// Whether the regular file at `path`, in a folder a root adds, is a new photo
// file: not hidden, not a sidecar, without a file row, readable and a RAW
// file or a picture the catalog takes.
Result<bool> is_file_to_add(Catalog& catalog, const std::filesystem::path& path);

// files_to_add with `before_entry` called with every walked entry before it is
// looked at, on the calling thread, so that tests can cancel part-way.
Result<std::vector<std::filesystem::path>> files_to_add_observed(
    Catalog& catalog, const std::filesystem::path& path, const CancellationToken& cancellation,
    const std::function<void(const std::filesystem::path&)>& before_entry);

}  // namespace detail

}  // namespace palomir::catalog
