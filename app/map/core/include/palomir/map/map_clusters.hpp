#pragma once

// Grouping markers that would overlap at a zoom: markers are bucketed into a grid
// of radius-sized cells (columns wrapping round the world), then clusters closer
// than one cell merge with their neighbours, pass after pass, until none do.
// Every marker ends in exactly one cluster; ties go to the earlier cluster.

#include <memory>
#include <vector>

#include "palomir/map/map_marker.hpp"

namespace palomir::map {

struct MapClusters {
    MapClusters() = delete;

    // The clusters of markers at a zoom (taken in quarter steps) for a radius in
    // points. The radius must be positive and finite, and the zoom and the markers'
    // points finite: anything else is a contract violation. The clusters read the
    // markers from the list they are given, which they keep.
    static std::vector<MapCluster> clusters(std::shared_ptr<const std::vector<MapMarker>> of,
                                            double zoom, double radius);
    static std::vector<MapCluster> clusters(std::vector<MapMarker> of, double zoom, double radius);
};

}  // namespace palomir::map
