// Camera and lens names with their counts of versions.

#include "palomir/catalog/equipment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "palomir/catalog/sort_name.hpp"

namespace palomir::catalog {
namespace {

// `column` is one of the two fixed column names, never a caller's text.
Result<std::vector<NameCount>> counts_of(detail::Connection& connection, std::string_view column) {
    // Names that differ only in ASCII letter case fall into one group, and min picks the spelling
    // that stands for it. With 3 versions under "Canon" and 2 under "CANON", one row comes back
    // with 5. The inner join drops a name whose assets have no versions, and the WHERE drops NULL
    // and empty names.
    Result<std::vector<NameCount>> counts = connection.rows(
        fmt::format("SELECT min({0}), count(versions.id) FROM assets"
                    " JOIN versions ON versions.asset_id = assets.id"
                    " WHERE {0} IS NOT NULL AND {0} <> '' GROUP BY {0} COLLATE NOCASE",
                    column),
        {}, [](const detail::Statement& row) {
            return NameCount{.name = std::string(row.text(0)), .versions = row.integer(1)};
        });
    if (!counts.ok()) return counts;
    std::vector<std::pair<std::string, NameCount>> keyed;
    keyed.reserve(counts->size());
    for (NameCount& count : *counts) {
        // The key is built while the count still holds its name, since the next line moves that
        // name away. Keeping it beside the count also spares the sort from building keys at each
        // comparison.
        std::string key = detail::sort_name(count.name);
        keyed.emplace_back(std::move(key), std::move(count));
    }
    // std::string compares its bytes as unsigned, a prefix first.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<NameCount> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, count] : keyed) sorted.push_back(std::move(count));
    return sorted;
}

}  // namespace

// The first read that fails ends the call, so the caller gets both lists or an error.
Result<EquipmentCounts> equipment_counts(Catalog& catalog) {
    Result<std::vector<NameCount>> cameras = counts_of(catalog.connection(), "assets.camera");
    if (!cameras.ok()) return std::move(cameras).error();
    Result<std::vector<NameCount>> lenses = counts_of(catalog.connection(), "assets.lens");
    if (!lenses.ok()) return std::move(lenses).error();
    return EquipmentCounts{.cameras = std::move(cameras).value(),
                           .lenses = std::move(lenses).value()};
}

}  // namespace palomir::catalog
