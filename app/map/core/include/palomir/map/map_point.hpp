#pragma once

// A position in the world plane, the Web Mercator projection of the globe onto
// the unit square: x 0 at longitude -180 and 1 at 180, growing east; y 0 at the
// northern edge and 1 at the southern one, growing south. The plane repeats east
// and west with period 1 (x and x + n are one place), not in y.

#include <QHashFunctions>

#include "palomir/map/geo_point.hpp"

namespace palomir::map {

struct MapPoint {
    // The latitude of the square's northern edge (negated, of its southern edge).
    static constexpr double kMaximumLatitude = 85.05112877980659;

    double x = 0;
    double y = 0;

    MapPoint() = default;
    MapPoint(double x, double y) : x(x), y(y) {}
    // The projection of a position: latitudes beyond the square's edges land on
    // them; the longitude is not wrapped.
    explicit MapPoint(const GeoPoint& point);

    friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

inline size_t qHash(const MapPoint& point, size_t seed = 0) noexcept {
    return qHashMulti(seed, detail::hashable(point.x), detail::hashable(point.y));
}

}  // namespace palomir::map
