/*
 * Resolves a selection to a list of version ids. An explicit list only loses its duplicates; a
 * query or a range is run against the catalog first and then loses its exclusions. The helpers
 * keep the order they are given, so the result follows the caller's list or the query. A failed
 * query or a missing range end is returned as an error, never as an empty list.
 */
#include "palomir/catalog/selection.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "palomir/catalog/query_counts.hpp"

namespace palomir::catalog {

namespace {

// Keeps the order of the query's result, on which versions_between relies.
Result<std::vector<VersionId>> matched_versions(Catalog& catalog, const Query& query) {
    Result<std::vector<std::int64_t>> ids = query_version_ids(catalog, query);
    if (!ids.ok()) return std::move(ids).error();
    std::vector<VersionId> versions;
    versions.reserve(ids->size());
    for (const std::int64_t id : *ids) versions.emplace_back(id);
    return versions;
}

}  // namespace

Result<std::vector<VersionId>> select_versions(Catalog& catalog, const Selection& selection) {
    if (const auto* chosen = std::get_if<ExplicitSelection>(&selection)) {
        // Not looked up: an id without a version reaches the operation that
        // uses the list, which reports it.
        return detail::distinct_versions(chosen->versions);
    }
    if (const auto* matching = std::get_if<QuerySelection>(&selection)) {
        Result<std::vector<VersionId>> matched = matched_versions(catalog, matching->query);
        if (!matched.ok()) return matched;
        return detail::without_versions(*matched, matching->excluded);
    }
    // The last alternative is assumed: a fourth kind of selection would compile but throw
    // std::bad_variant_access here.
    const auto& range = std::get<RangeSelection>(selection);
    Result<std::vector<VersionId>> matched = matched_versions(catalog, range.query);
    if (!matched.ok()) return matched;
    Result<std::vector<VersionId>> between =
        detail::versions_between(*matched, range.first, range.last);
    if (!between.ok()) return between;
    // Exclusions come last, so an excluded version can still mark an end. With matches 5, 3, 9, 7,
    // ends 9 and 3 and 9 excluded, the result is 3.
    return detail::without_versions(*between, range.excluded);
}

namespace detail {

std::vector<VersionId> distinct_versions(std::span<const VersionId> versions) {
    std::vector<VersionId> distinct;
    distinct.reserve(versions.size());
    std::unordered_set<std::int64_t> seen;
    for (const VersionId version : versions) {
        // insert reports false for a repeat, so the first occurrence keeps its place: 4, 2, 4
        // gives 4, 2.
        if (seen.insert(version.value()).second) distinct.push_back(version);
    }
    return distinct;
}

std::vector<VersionId> without_versions(std::span<const VersionId> versions,
                                        std::span<const VersionId> excluded) {
    std::unordered_set<std::int64_t> left_out;
    for (const VersionId version : excluded) left_out.insert(version.value());
    std::vector<VersionId> kept;
    kept.reserve(versions.size());
    for (const VersionId version : versions) {
        if (!left_out.contains(version.value())) kept.push_back(version);
    }
    return kept;
}

Result<std::vector<VersionId>> versions_between(std::span<const VersionId> matched, VersionId first,
                                                VersionId last) {
    const auto position_of = [&](VersionId end) -> Result<std::size_t> {
        const auto found = std::find(matched.begin(), matched.end(), end);
        if (found == matched.end()) {
            return Error(ErrorCode::not_found, "the query does not name an end of the range")
                .with_detail("entity", "version")
                .with_detail("id", end.text());
        }
        return static_cast<std::size_t>(found - matched.begin());
    };
    Result<std::size_t> from = position_of(first);
    if (!from.ok()) return std::move(from).error();
    Result<std::size_t> to = position_of(last);
    if (!to.ok()) return std::move(to).error();
    // The ends may come in either order. minmax returns references, which is fine here because
    // from and to outlive them.
    const auto [low, high] = std::minmax(*from, *to);
    // The + 1 includes the later end, so equal ends give one version.
    return std::vector<VersionId>(matched.begin() + static_cast<std::ptrdiff_t>(low),
                                  matched.begin() + static_cast<std::ptrdiff_t>(high) + 1);
}

}  // namespace detail

}  // namespace palomir::catalog
