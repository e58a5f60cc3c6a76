#pragma once

// A located item on the map and the clusters that stand for overlapping markers.
// Plain values, any thread; comparison is exact.

#include "palomir/map/geo_point.hpp"
#include "palomir/map/map_point.hpp"

#include <QHashFunctions>

#include <optional>
#include <string>
#include <vector>

namespace palomir::map {

struct MapMarker {
    std::string id;  // chosen by the owner (a version id)
    GeoPoint location;
    MapPoint point;  // the projection of location, computed once

    MapMarker() = default;
    MapMarker(std::string id, const GeoPoint& location)
        : id(std::move(id)), location(location), point(location) {}

    friend bool operator==(const MapMarker&, const MapMarker&) = default;
};

inline size_t qHash(const MapMarker& marker, size_t seed = 0) noexcept {
    return qHashMulti(seed, QByteArrayView(marker.id.data(), qsizetype(marker.id.size())),
                      marker.location, marker.point);
}

// Markers drawn as one badge at their mean position. Its identifier is its first
// marker's, which is the earliest marker of the cell group it grew from.
struct MapCluster {
    std::vector<MapMarker> markers;
    MapPoint point;

    // The first marker's id; none for an empty cluster.
    std::optional<std::string> id() const;

    // Every marker lies within 1e-6 (exclusive) of the first one in x and in y,
    // compared without wrapping; true for an empty cluster.
    bool isSingleSpot() const;

    friend bool operator==(const MapCluster&, const MapCluster&) = default;
};

inline size_t qHash(const MapCluster& cluster, size_t seed = 0) noexcept {
    for (const MapMarker& marker : cluster.markers) {
        seed = qHash(marker, seed);
    }
    return qHash(cluster.point, seed);
}

}  // namespace palomir::map
