#pragma once

// A located item on the map and the clusters that stand for overlapping markers.
// Plain values, any thread; comparison is exact.

#include <QHashFunctions>
#include <QString>
#include <optional>
#include <vector>

#include "palomir/map/geo_point.hpp"
#include "palomir/map/map_point.hpp"

namespace palomir::map {

struct MapMarker {
    // Chosen by the owner (a version id); shared, so that clusters copy markers
    // without copying their texts.
    QString id;
    GeoPoint location;
    MapPoint point;  // the projection of location, computed once

    MapMarker() = default;
    MapMarker(QString id, const GeoPoint& location)
        : id(std::move(id)), location(location), point(location) {}

    friend bool operator==(const MapMarker&, const MapMarker&) = default;
};

inline size_t qHash(const MapMarker& marker, size_t seed = 0) noexcept {
    return qHashMulti(seed, marker.id, marker.location, marker.point);
}

// Markers drawn as one badge at their mean position. Its identifier is its first
// marker's, which is the earliest marker of the cell group it grew from.
struct MapCluster {
    std::vector<MapMarker> markers;
    MapPoint point;

    // The first marker's id; none for an empty cluster.
    std::optional<QString> id() const;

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
