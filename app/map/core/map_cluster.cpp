#include <cmath>

#include "palomir/map/map_marker.hpp"

namespace palomir::map {
namespace {

constexpr double sameSpot = 0.000001;

}  // namespace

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
        if (!(std::abs(marker.point.x - first.x) < sameSpot &&
              std::abs(marker.point.y - first.y) < sameSpot)) {
            return false;
        }
    }
    return true;
}

}  // namespace palomir::map
