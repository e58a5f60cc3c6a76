#pragma once

// What else is asked of a library query besides its pages: how many versions
// it matches, where one version stands in its order, when and where every
// matching version was taken, and which versions it matches.
//
// Free functions on the caller's catalog handle and thread; reads open no
// transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/query.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

struct GeoLocation {
    double latitude = 0.0;
    double longitude = 0.0;

    friend bool operator==(const GeoLocation&, const GeoLocation&) = default;
};

struct WhereAndWhen {
    std::int64_t version_id = 0;
    std::optional<std::string> capture_clock;  // absent when not recorded
    std::optional<GeoLocation> location;       // only with latitude and longitude

    friend bool operator==(const WhereAndWhen&, const WhereAndWhen&) = default;
};

// The number of versions the query matches.
Result<std::int64_t> count_versions(Catalog& catalog, const Query& query);

// How many matching versions come before the version in the query's order: the
// offset at which query_versions_from_offset starts with it. NOT_FOUND "the
// query does not name the version" (details "entity" = "version", "id") when
// the query does not match it or it does not exist.
Result<std::int64_t> locate_version(Catalog& catalog, const Query& query, std::int64_t version);

// The capture clock and place of every matching version, in the query's order.
Result<std::vector<WhereAndWhen>> where_and_when(Catalog& catalog, const Query& query);

// Every matching version, in the query's order.
Result<std::vector<std::int64_t>> query_version_ids(Catalog& catalog, const Query& query);

}  // namespace palomir::catalog
