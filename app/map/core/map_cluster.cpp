/*
 * Lets many clusters read slices of one shared arrangement, a list of markers plus an order of
 * positions into it, without copying a marker. A list given on its own gets an arrangement in its
 * own order. A cluster's id and its single-spot test both start from its first marker.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include <palomir/foundation/check.hpp>

#include "palomir/map/map_marker.hpp"

namespace palomir::map {
namespace {

constexpr double kSameSpot = 0.000001;

}  // namespace

MapClusterMarkers::MapClusterMarkers(std::vector<MapMarker> markers) {
    if (markers.empty()) {
        return;
    }
    PALOMIR_CHECK(markers.size() < UINT32_MAX, "a list of markers has fewer than 2^32 - 1");
    auto arrangement = std::make_shared<Arrangement>();
    arrangement->positions.resize(markers.size());
    std::iota(arrangement->positions.begin(), arrangement->positions.end(), std::uint32_t{0});
    arrangement->markers = std::make_shared<const std::vector<MapMarker>>(std::move(markers));
    *this = MapClusterMarkers(arrangement, 0, arrangement->positions.size());
}

MapClusterMarkers::MapClusterMarkers(const std::shared_ptr<const Arrangement>& arrangement,
                                     std::size_t first, std::size_t count)
    : count_(count) {
    PALOMIR_CHECK(arrangement != nullptr && arrangement->markers != nullptr,
                  "a cluster's markers come from a list");
    // Comparing count with what is left after `first` cannot overflow, as first + count could.
    PALOMIR_CHECK(
        first <= arrangement->positions.size() && count <= arrangement->positions.size() - first,
        "a cluster's markers lie within their arrangement");
    // Points at the positions but shares ownership of the whole arrangement, which also keeps
    // alive the list that the plain pointer markers_ reads.
    positions_ =
        std::shared_ptr<const std::uint32_t>(arrangement, arrangement->positions.data() + first);
    markers_ = arrangement->markers->data();
}

bool operator==(const MapClusterMarkers& a, const MapClusterMarkers& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::optional<QString> MapCluster::id() const {
    if (markers.empty()) {
        return std::nullopt;
    }
    return markers.front().id;
}

bool MapCluster::isSingleSpot() const {
    if (markers.empty()) {
        return true;
    }
    const MapPoint first = markers.front().point;
    for (const MapMarker& marker : markers) {
        // Measured from the first marker, so two others may lie almost twice kSameSpot apart on an
        // axis.
        if (!(std::abs(marker.point.x - first.x) < kSameSpot &&
              std::abs(marker.point.y - first.y) < kSameSpot)) {
            return false;
        }
    }
    return true;
}

}  // namespace palomir::map
