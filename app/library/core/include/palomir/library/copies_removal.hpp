#pragma once

// Taking back what the copies folder holds in vain: a copy the catalog did not
// take, and a subfolder left empty by that. Paths come from outside (an import
// names them), so nothing outside the copies folder is ever reached: the way
// from the folder to the entry follows no symbolic link and never leaves it.

#include <QUrl>

#include "palomir/client/result.hpp"
#include "palomir/library/copies.hpp"

namespace palomir::library::Copies {

// Deletes `file` when it is a regular file strictly inside the copies folder
// `copies` (its path, cleaned, lies below the folder's path as given or as
// resolved), reached from the folder's resolved path without following any
// link. A link, a folder, or anything outside is refused and stays.
client::Result<void, FileError> removeCopy(const QUrl& copies, const QUrl& file);

// Removes `folder` when it is an empty folder strictly inside `copies`,
// reached the same way; a folder that still holds anything stays (a plain
// rmdir). The copies folder itself is never removed.
client::Result<void, FileError> removeEmptyFolder(const QUrl& copies, const QUrl& folder);

}  // namespace palomir::library::Copies
