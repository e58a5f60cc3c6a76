#pragma once

// The paths the user took out of a root that adds files by itself, so that
// the look for new files does not bring them back: per root, paths below the
// root ("/" between elements, no leading or trailing "/"), the empty path for
// the root's own folder. An entry for a folder covers everything below it.
//
// Free functions on the caller's thread. Those in detail take the connection
// and run inside the caller's transaction; the others take the Catalog and
// write statement by statement, each behind the write gate, keeping what they
// did before a failure.

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// Forgets what was left out at and below the absolute `folder` in every root:
// the whole root when the folder is the root or lies above it. Called before a
// folder is imported, so that the import takes it all back.
Status clear_left_out_below(Catalog& catalog, const std::filesystem::path& folder);

// Forgets the entries whose file or folder is gone from a root that can be
// reached now. Roots that are not a folder now (an unmounted volume, a removed
// folder) keep all their entries, and so does an entry whose state the file
// system cannot tell. Nothing on disk is touched.
Status prune_left_out(Catalog& catalog);

namespace detail {

// A root's entries, ordered by their bytes.
using LeftOutPaths = std::set<std::string, std::less<>>;

Result<LeftOutPaths> left_out_of(Connection& connection, Identifier<RootTable> root);

// Whether `path` (below the root) is left out: it, a folder above it or the
// root's own folder has an entry. Whole elements only: "a" covers "a/b", not
// "ab".
bool is_left_out(const LeftOutPaths& left_out, std::string_view path);

// Records the files of a photo that leaves the catalog wherever their root
// would add them again: every file in a root adding subfolders, a file in the
// own folder of a root adding its folder. Existing entries stay.
Status leave_out_removed_files(Connection& connection, Identifier<AssetTable> asset);

// Records a removed folder of a root that adds subfolders, in place of the
// entries below it. Nothing for the root's own folder (empty `relative_path`)
// or a root that would not add the folder again.
Status leave_out_folder(Connection& connection, Identifier<RootTable> root,
                        std::string_view relative_path);

// Forgets the entry of `path` and every entry below it; the empty path forgets
// every entry of the root.
Status clear_left_out(Connection& connection, Identifier<RootTable> root, std::string_view path);

}  // namespace detail

}  // namespace palomir::catalog
