#pragma once

// Tags: free-text labels on versions, one row per distinct name and one link
// per tagged version. Names are one tag when they differ only in the case of
// ASCII letters (the column's NOCASE collation); they are stored exactly as
// first added, or as the last rename set them, and only an empty name is
// refused.
//
// Free functions on the caller's catalog handle and thread. The writers each
// hold one write transaction, so a call changes all its names or none.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

struct TagCount {
    std::string name;           // in its stored form
    std::int64_t versions = 0;  // 0 for a tag no version carries

    friend bool operator==(const TagCount&, const TagCount&) = default;
};

// Links the names to the version, making tags of those no tag has yet; a
// link that exists already is kept. INVALID_ARGUMENT for an empty name
// (argument "tags"), NOT_FOUND for a version the catalog does not hold.
Status add_tags(Catalog& catalog, VersionId version, const std::vector<std::string>& names);

// Unlinks the names from the version; names it does not carry change
// nothing. A tag keeps its row when its last link goes. Errors as add_tags.
Status remove_tags(Catalog& catalog, VersionId version, const std::vector<std::string>& names);

// The version's names in the collation's order; empty for a version the
// catalog does not hold.
Result<std::vector<std::string>> tags_of(Catalog& catalog, VersionId version);

// Every tag with the number of versions carrying it, in the natural order of
// detail::sort_name (stable for equal sort names).
Result<std::vector<TagCount>> tag_counts(Catalog& catalog);

// Renames the tag `from`; when `to` is another existing tag the two merge
// into `to`. Answers the versions that carried `from`, ascending.
// INVALID_ARGUMENT for an empty `to`, NOT_FOUND (entity "tag") when `from`
// names no tag.
Result<std::vector<VersionId>> rename_tag(Catalog& catalog, std::string_view from,
                                          std::string_view to);

// Deletes the tag with its links; answers the versions that carried it.
// NOT_FOUND (entity "tag") when the name names no tag.
Result<std::vector<VersionId>> delete_tag(Catalog& catalog, std::string_view name);

}  // namespace palomir::catalog
