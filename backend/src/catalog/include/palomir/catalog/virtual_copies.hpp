#pragma once

// Virtual copies: further versions of a photo, each with its own document,
// history, name, tags, rating and flag; and the names of versions.
//
// Free functions on the caller's catalog handle and thread, each in one
// transaction behind the write gate, so two copies made at once get
// different names.

#include <string_view>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/history.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// A new copy of the source's photo, named "<master> <copy_word> <n>" with the
// first free n from the number of copies plus one. Its revision 1 repeats the
// source's revision 1; its revision 2 (kind copy) holds the source's current
// document. The source's tags are copied; rating and flag are not.
Result<Version> create_virtual_copy(Catalog& catalog, VersionId source,
                                    const document::Attribution& attribution,
                                    std::string_view copy_word);

// Names a virtual copy; the name is stored as given. INVALID_ARGUMENT for a
// name of spaces, tabs and line feeds only (argument "name"), for a master
// (argument "version") and for a name another version of the photo carries
// (argument "name").
Status rename_version(Catalog& catalog, VersionId version, std::string_view name);

}  // namespace palomir::catalog
