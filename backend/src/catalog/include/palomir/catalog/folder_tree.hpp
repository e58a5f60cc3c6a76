#pragma once

// The folders of the catalog's roots as the library lists them, and the two
// folder commands: switching a folder's additions on or off, and removing an
// empty folder.
//
// Every root's folders form one tree: the root's own folder (relative path
// empty, no parent) and the folders below it. A folder is switched off by
// recording its relative path among the root's left-out paths, so that the
// look for new files adds nothing at or below it.
//
// Free functions on the caller's thread and catalog handle. The listings open
// no transaction (each statement reads the database as it is when it runs);
// the commands hold the write gate for one transaction and leave the database
// as it was when they fail.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/left_out.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// Whether the look for new files takes a folder in. The wire enumeration
// holds the same states as the value plus one.
enum class FolderAdditions : std::uint8_t {
    on = 0,
    off = 1,                 // switched off itself
    off_above = 2,           // a folder above it (or the root's own) is off
    not_imported_whole = 3,  // its root adds nothing here
};

// One listed folder.
struct FolderEntry {
    Identifier<FolderTable> id;
    std::optional<Identifier<FolderTable>> parent;  // absent for a root's own folder
    Identifier<RootTable> root;
    std::filesystem::path path;  // absolute: the root's path joined with the relative path
    // Versions (masters and virtual copies) whose photo's primary file lies
    // directly in the folder, and the same count over the folder and
    // everything below it.
    std::int64_t versions = 0;
    std::int64_t versions_with_subfolders = 0;
    bool present = false;  // a directory is at `path` now, links followed
    FolderAdditions additions = FolderAdditions::on;

    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// Every folder reachable from a root's own folder, root by root in ascending
// root id, each root's tree depth first with siblings in the natural order of
// their names (detail::sort_name). A parent always comes before its children.
// Rows no root's own folder leads to are not listed.
Result<std::vector<FolderEntry>> folder_tree(Catalog& catalog);

// What folder_tree lists without counting the versions of every folder and
// without looking at the disk: the same entries in the same order, with
// `versions` and `versions_with_subfolders` 0 and `present` false. For callers
// that need only where the folders are (the catalog's watch, at every start).
Result<std::vector<FolderEntry>> folder_places(Catalog& catalog);

// The folder itself first, then every folder below it. NOT_FOUND (entity
// "folder") for a folder the catalog does not have.
Result<std::vector<Identifier<FolderTable>>> folders_below(Catalog& catalog,
                                                           Identifier<FolderTable> folder);

// Switches the folder's additions on (its left-out entry goes) or off (its
// relative path is recorded). Only the folder's own entry changes: a folder
// below that was switched off itself stays off. Fails with NOT_FOUND (entity
// "folder") and with INVALID_ARGUMENT (argument "folder") when a folder above
// is off or the root adds nothing in the folder.
Status set_folder_additions(Catalog& catalog, Identifier<FolderTable> folder, bool on);

// Removes the folder and the folders below it once no file row lies in any of
// them; a root's own folder takes the whole root with it. A removed subfolder
// of a root that adds subfolders is recorded as left out, so that the look for
// new files does not bring it back. Deleted lens profiles nothing references
// any more are purged. Fails with NOT_FOUND (entity "folder") and with
// INVALID_ARGUMENT (argument "folder") while a file lies in the folder or
// below it.
Status remove_folder(Catalog& catalog, Identifier<FolderTable> folder);

namespace detail {

// The additions state of the folder at `relative_path` (generic form, empty
// for the root's own folder) in a root with `additions` and `left_out`.
FolderAdditions folder_additions(RootAdditions additions, const LeftOutPaths& left_out,
                                 std::string_view relative_path);

// folders_below on the caller's connection, inside its transaction if any.
Result<std::vector<Identifier<FolderTable>>> folders_below(Connection& connection,
                                                           Identifier<FolderTable> folder);

}  // namespace detail

}  // namespace palomir::catalog
