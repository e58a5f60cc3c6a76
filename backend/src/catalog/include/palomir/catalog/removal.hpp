#pragma once

// Removing versions: a virtual copy alone, or a master with its whole photo
// (every version, every file row and what hangs on them), and the library
// resources nothing references any more.
//
// remove_version changes nothing outside the database: it names the thumbnail
// files and the photo's files that the database no longer describes, for the
// caller to deal with. Thumbnail paths come from the database: the thumbnail
// cache deletes only those of its own layout inside its own folder.
// delete_files_below deletes a removal's photo files that lie below a folder
// the caller names, and nothing outside it.
//
// Free functions on the caller's thread.

#include <filesystem>
#include <optional>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// What one remove_version removed.
struct Removal {
    // The version asked for or, for a master, every version of its photo, the
    // master first and then the copies by id.
    std::vector<VersionId> versions;
    // The photo, when it went with its master.
    std::optional<Identifier<AssetTable>> asset;
    // The thumbnail index paths of the removed versions, relative to the
    // thumbnail cache's folder, version by version.
    std::vector<std::filesystem::path> thumbnails;
    // When the photo went: the absolute paths of its files, the primary file
    // first, then the companions by id.
    std::vector<std::filesystem::path> files;

    friend bool operator==(const Removal&, const Removal&) = default;
};

// Removes the version in one transaction: a virtual copy alone, a master with
// its photo, whose files are first recorded as left out of roots that would
// add them again. Mask images and deleted lens profiles that no history entry
// (or preset) references any more leave the library; lookup tables stay.
// NOT_FOUND (entity "version") for an id without a row; on failure nothing is
// removed.
Result<Removal> remove_version(Catalog& catalog, VersionId version);

// Deletes the removal's files whose folder (symbolic links resolved) is
// `folder` or lies below it, then the folders that became empty, up to but
// not including `folder`. Files elsewhere are skipped; a file already gone is
// no failure. Contract: `folder` is absolute. FILE_WRITE_FAILED "the folder of
// the files to delete cannot be resolved", or "a photo's file cannot be
// deleted" for the first file that cannot be removed (later files stay).
Status delete_files_below(const Removal& removal, const std::filesystem::path& folder);

}  // namespace palomir::catalog
