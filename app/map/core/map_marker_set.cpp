#include "palomir/map/map_marker_set.hpp"

#include <cmath>
#include <palomir/foundation/check.hpp>

#include "palomir/map/map_clusters.hpp"

namespace palomir::map {
namespace {

constexpr std::size_t kCachedZooms = 8;

}  // namespace

MapMarkerSet::Clusters MapMarkerSet::clusters(double zoom, double radius) {
    // A key that is not a number would match any cached one.
    PALOMIR_CHECK(std::isfinite(zoom), "a clustering zoom is finite");
    const double key = std::floor(zoom * 4) * 0.25;
    if (const auto cached = groups_.find(key); cached != groups_.end()) {
        return cached->second;
    }
    if (groups_.size() >= kCachedZooms) {
        groups_.clear();
    }
    auto computed = std::make_shared<const std::vector<MapCluster>>(
        MapClusters::clusters(markers_, key, radius));
    groups_.emplace(key, computed);
    return computed;
}

}  // namespace palomir::map
