#pragma once

// A located item on the map and the clusters that stand for overlapping markers.
// Plain values, any thread; comparison is exact.

#include <QHashFunctions>
#include <QString>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/map/geo_point.hpp"
#include "palomir/map/map_point.hpp"

namespace palomir::map {

struct MapMarker {
    // Chosen by the owner (a version id).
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

// The markers of a cluster, in order: a read-only list of markers. The clusters
// of one clustering all read the clustered list itself, through one shared
// arrangement of its positions, so that clustering many markers copies none of
// them. A value: copies share lists that never change.
class MapClusterMarkers {
  public:
    // A list of markers and an arrangement of its positions, shared by the
    // clusters that read them; each cluster reads one run of the arrangement.
    struct Arrangement {
        std::shared_ptr<const std::vector<MapMarker>> markers;
        std::vector<std::uint32_t> positions;
    };

    class const_iterator {
      public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = MapMarker;
        using difference_type = std::ptrdiff_t;
        using pointer = const MapMarker*;
        using reference = const MapMarker&;

        const_iterator() = default;
        const_iterator(const MapMarker* markers, const std::uint32_t* position)
            : markers_(markers), position_(position) {}

        reference operator*() const { return markers_[*position_]; }
        pointer operator->() const { return &markers_[*position_]; }
        reference operator[](difference_type n) const { return markers_[position_[n]]; }

        const_iterator& operator++() { return ++position_, *this; }
        const_iterator operator++(int) { return {markers_, position_++}; }
        const_iterator& operator--() { return --position_, *this; }
        const_iterator operator--(int) { return {markers_, position_--}; }
        const_iterator& operator+=(difference_type n) { return position_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return position_ -= n, *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.position_ - b.position_;
        }

        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.position_ == b.position_;
        }
        friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.position_ <=> b.position_;
        }

      private:
        const MapMarker* markers_ = nullptr;
        const std::uint32_t* position_ = nullptr;
    };
    using iterator = const_iterator;
    using value_type = MapMarker;
    using size_type = std::size_t;

    MapClusterMarkers() = default;
    // A list of its own (a vector converts, as a list of markers would).
    MapClusterMarkers(std::vector<MapMarker> markers);
    MapClusterMarkers(std::initializer_list<MapMarker> markers)
        : MapClusterMarkers(std::vector<MapMarker>(markers)) {}
    // The markers at arrangement positions first...first + count - 1.
    MapClusterMarkers(const std::shared_ptr<const Arrangement>& arrangement, std::size_t first,
                      std::size_t count);

    const_iterator begin() const { return {markers_, positions_.get()}; }
    const_iterator end() const { return {markers_, positions_.get() + count_}; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const MapMarker& operator[](std::size_t i) const { return markers_[positions_.get()[i]]; }
    const MapMarker& front() const { return (*this)[0]; }
    const MapMarker& back() const { return (*this)[count_ - 1]; }

    // The same markers in the same order, wherever they are kept.
    friend bool operator==(const MapClusterMarkers& a, const MapClusterMarkers& b);

  private:
    // Points into the arrangement it keeps alive, at this list's first position.
    std::shared_ptr<const std::uint32_t> positions_;
    const MapMarker* markers_ = nullptr;
    std::size_t count_ = 0;
};

static_assert(std::random_access_iterator<MapClusterMarkers::const_iterator>);

// Markers drawn as one badge at their mean position. Its identifier is its first
// marker's, which is the earliest marker of the cell group it grew from.
struct MapCluster {
    MapClusterMarkers markers;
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
