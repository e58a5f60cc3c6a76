#pragma once

// The versions a batch request works on. A selection names versions (a list),
// and is resolved into the ordered list of version ids the batch visits.
// Plain values; resolving runs on the caller's thread with its catalog handle.

#include <span>
#include <variant>
#include <vector>

#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/query.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// The given versions, in the given order. They are not looked up: an id with
// no version reaches the operation that uses the list.
struct ExplicitSelection {
    std::vector<VersionId> versions;
};

// Every version the query matches, in its order, less the excluded ones
// (excluded ids the query does not match are ignored).
struct QuerySelection {
    Query query;
    std::vector<VersionId> excluded;
};

// The versions of the query's order from one end to the other, both included,
// whichever comes first, less the excluded ones. Both ends must be matched.
struct RangeSelection {
    Query query;
    VersionId first;
    VersionId last;
    std::vector<VersionId> excluded;
};

using Selection = std::variant<ExplicitSelection, QuerySelection, RangeSelection>;

class Catalog;

// The version ids a batch works on, in order, each once.
Result<std::vector<VersionId>> select_versions(Catalog& catalog, const Selection& selection);

namespace detail {

// `versions` in order with repeats removed; the first occurrence stays.
std::vector<VersionId> distinct_versions(std::span<const VersionId> versions);

// `versions` without every id in `excluded`, in the order of the rest; an
// excluded id that is not in the list is ignored.
std::vector<VersionId> without_versions(std::span<const VersionId> versions,
                                        std::span<const VersionId> excluded);

// The part of `matched` from the first occurrence of one end to the first
// occurrence of the other, both included, whichever comes first. An end that
// `matched` lacks fails with NOT_FOUND "the query does not name an end of the
// range" (details "entity" = "version", "id").
Result<std::vector<VersionId>> versions_between(std::span<const VersionId> matched, VersionId first,
                                                VersionId last);

}  // namespace detail

}  // namespace palomir::catalog
