/*
 * Converts between degrees and Web Mercator points, where the world is one unit wide and y grows
 * southward, and tests whether a place lies in a box of degrees.
 */
#include <cmath>

#include "palomir/map/geo_box.hpp"
#include "palomir/map/geo_point.hpp"
#include "palomir/map/map_point.hpp"

namespace palomir::map {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kMinusTwoPi = -6.283185307179586;

}  // namespace

MapPoint::MapPoint(const GeoPoint& point) {
    double latitude = point.latitude;
    // Clamped first because the projection runs off to infinity at the poles.
    if (latitude <= -kMaximumLatitude) {
        latitude = -kMaximumLatitude;
    } else if (latitude > kMaximumLatitude) {
        latitude = kMaximumLatitude;
    }
    x = (point.longitude + 180) / 360;
    y = std::log(std::tan(latitude * kPi / 180 * 0.5 + kQuarterPi)) / kMinusTwoPi + 0.5;
}

GeoPoint::GeoPoint(const MapPoint& point) {
    const double l = point.x * 360 - 180;
    // Wraps into -180 up to but not including 180: x = 1.25 gives l = 270, and taking off one turn
    // leaves -90.
    longitude = l - std::floor((l + 180) / 360) * 360;
    latitude = std::atan(std::sinh((1 - 2 * point.y) * kPi)) * 180 / kPi;
}

bool GeoBox::contains(const GeoPoint& point) const {
    if (point.latitude < south || point.latitude > north) {
        return false;
    }
    if (west <= east) {
        return west <= point.longitude && point.longitude <= east;
    }
    // With west above east the box crosses the 180th meridian: 170 to -170 holds both 175 and
    // -175.
    return point.longitude >= west || point.longitude <= east;
}

}  // namespace palomir::map
