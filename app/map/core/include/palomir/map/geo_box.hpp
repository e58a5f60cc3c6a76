#pragma once

// A geographic box, edges included. A box whose west lies above its east crosses
// the 180th meridian: from west eastward to 180 and from -180 eastward to east.
// It becomes the query's area as is (south, west, north, east).

#include "palomir/map/geo_point.hpp"

namespace palomir::map {

struct GeoBox {
    double south = -90;
    double west = -180;
    double north = 90;
    double east = 180;

    // The whole globe.
    static GeoBox world() { return {}; }

    bool contains(const GeoPoint& point) const;

    // West is -180 and east 180.
    bool spansAllLongitudes() const { return west == -180 && east == 180; }

    friend bool operator==(const GeoBox&, const GeoBox&) = default;
};

inline size_t qHash(const GeoBox& box, size_t seed = 0) noexcept {
    return qHashMulti(seed, detail::hashable(box.south), detail::hashable(box.west),
                      detail::hashable(box.north), detail::hashable(box.east));
}

}  // namespace palomir::map
