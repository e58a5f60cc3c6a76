#pragma once

// A lens's markers with their clusters cached per quarter-step zoom. The markers
// never change; an owner with new markers makes a new set. The cache holds at most
// eight zooms and is emptied when a ninth is asked for. GUI thread only; no lock.

#include <map>
#include <memory>
#include <vector>

#include "palomir/map/map_marker.hpp"

namespace palomir::map {

class MapMarkerSet {
  public:
    using Clusters = std::shared_ptr<const std::vector<MapCluster>>;

    MapMarkerSet() : MapMarkerSet(std::vector<MapMarker>()) {}
    explicit MapMarkerSet(std::vector<MapMarker> markers)
        : markers_(std::make_shared<const std::vector<MapMarker>>(std::move(markers))) {}

    const std::vector<MapMarker>& markers() const { return *markers_; }

    // The clusters at a zoom, from the cache when its quarter step was computed
    // before. The radius is not part of the cache key: the first radius asked for
    // at a quarter step holds for it.
    Clusters clusters(double zoom, double radius);

    // The cached results, by quarter-step zoom.
    const std::map<double, Clusters>& groups() const { return groups_; }

  private:
    // Shared with the clusters, which read their markers from it.
    std::shared_ptr<const std::vector<MapMarker>> markers_;
    std::map<double, Clusters> groups_;
};

}  // namespace palomir::map
