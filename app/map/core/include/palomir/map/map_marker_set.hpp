#pragma once

// A lens's markers with their clusters cached per quarter-step zoom. The markers
// never change; an owner with new markers makes a new set. The cache holds at most
// eight zooms; a ninth takes the place of the one farthest from it.
//
// The quarter zooms around the one shown, further ahead in a gesture's
// direction, can be prepared ahead, on two threads of the set's own, so that
// a zoom gesture that reaches them finds their clusters made: the set belongs
// to the GUI thread, and a preparation shares nothing with it but the markers
// (which never change) and its own result, handed over under its own lock. A
// preparation that has begun is waited for when its step is asked for; one not
// yet begun never is.

#include <QThreadPool>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/map/map_marker.hpp"

namespace palomir::map {

class MapMarkerSet {
  public:
    using Clusters = std::shared_ptr<const std::vector<MapCluster>>;

    MapMarkerSet() : MapMarkerSet(std::vector<MapMarker>()) {}
    explicit MapMarkerSet(std::vector<MapMarker> markers);
    ~MapMarkerSet();
    MapMarkerSet(const MapMarkerSet&) = delete;
    MapMarkerSet& operator=(const MapMarkerSet&) = delete;

    const std::vector<MapMarker>& markers() const { return *markers_; }

    // The clusters at a zoom, from the cache when its quarter step was computed
    // before. The radius is not part of the cache key: the first radius asked for
    // at a quarter step holds for it, a preparation's included. A quarter step
    // whose preparation has begun is taken from it, once finished (a zoom
    // gesture outruns the preparations of the finest zooms, and a begun one
    // ends sooner than a new clustering); one whose preparation has not begun
    // is computed here, and its preparation dropped.
    Clusters clusters(double zoom, double radius);

    // Starts preparing, on the pool, the quarter steps around `zoom`'s (within
    // the camera's zoom range) that are neither cached nor being prepared: the
    // two ahead once the zooms asked for here head one way (by moves of at
    // most two steps), the ones just below and above before or after a jump.
    // Drops the preparations of other quarter steps, except one under way:
    // at most three are kept, the ones farthest from `zoom` dropped first.
    void prepareAround(double zoom, double radius);
    // Where a quarter step's preparation stands; dropped when there is none.
    enum class Stage { waiting, running, finished, dropped };
    Stage preparation(double zoom) const;
    // Whether a quarter step's preparation has finished and waits to be asked for.
    bool isPrepared(double zoom) const;
    // Where preparations run: two threads.
    static QThreadPool& preparationPool();

    // The cached results, by quarter-step zoom.
    const std::map<double, Clusters>& groups() const { return groups_; }

  private:
    struct Preparation;

    // Shared with the clusters, which read their markers from it.
    std::shared_ptr<const std::vector<MapMarker>> markers_;
    std::map<double, Clusters> groups_;
    std::map<double, std::shared_ptr<Preparation>> preparing_;
    // The quarter step last prepared around, and which way the steps went
    // (-1, 0 before they moved, +1).
    std::optional<double> shown_;
    int trend_ = 0;
};

}  // namespace palomir::map
