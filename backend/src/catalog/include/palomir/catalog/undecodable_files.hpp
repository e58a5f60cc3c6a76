#pragma once

// The primary files whose picture could not be decoded when it was rendered,
// so that the library can mark their photos. A file is named through a
// version of its photo; it loses its mark when a render of it succeeds, and
// with its row.
//
// Free functions on the caller's thread, taking the open Catalog.

#include <optional>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// Marks the primary file of the version's photo. The photo when the file was
// not marked before; nothing when it was (or the version is gone).
Result<std::optional<Identifier<AssetTable>>> mark_undecodable(Catalog& catalog, VersionId version);

// Takes the mark off the primary file of the version's photo. The photo when
// the file had a mark; nothing otherwise. Writes only when there is a mark.
Result<std::optional<Identifier<AssetTable>>> clear_undecodable(Catalog& catalog,
                                                                VersionId version);

}  // namespace palomir::catalog
