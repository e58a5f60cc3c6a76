#pragma once

// A geographic position in degrees, north and east positive. Construction applies
// no normalisation; comparison is exact. Plain value, any thread.

#include <QHashFunctions>

namespace palomir::map {

struct MapPoint;

struct GeoPoint {
    double latitude = 0;
    double longitude = 0;

    GeoPoint() = default;
    GeoPoint(double latitude, double longitude) : latitude(latitude), longitude(longitude) {}
    // The geographic position of a plane point: the longitude wrapped into
    // [-180, 180), the latitude within the projection's limits.
    explicit GeoPoint(const MapPoint& point);

    friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

namespace detail {
// Equal doubles hash equally: -0.0 as 0.0.
inline double hashable(double value) { return value == 0.0 ? 0.0 : value; }
}  // namespace detail

inline size_t qHash(const GeoPoint& point, size_t seed = 0) noexcept {
    return qHashMulti(seed, detail::hashable(point.latitude), detail::hashable(point.longitude));
}

}  // namespace palomir::map
