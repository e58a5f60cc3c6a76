#pragma once

// What a map view shows: a plane point at the middle of the view and a zoom at
// which the world is 256 x 2^zoom points wide. Every camera made here is
// normalised: 0 <= x < 1, 0 <= y <= 1, 1 <= zoom <= 11. View geometry is in points,
// origin top left, y down. Pure values, any thread; comparison is exact (unlike
// QPointF's fuzzy one).

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <span>

#include "palomir/map/geo_box.hpp"
#include "palomir/map/geo_point.hpp"
#include "palomir/map/map_point.hpp"

namespace palomir::map {

struct MapCamera {
    struct ZoomRange {
        double lower;
        double upper;
    };
    static constexpr ZoomRange kZoomRange{1, 11};

    // The camera a map starts with: latitude 20, longitude 10 at zoom 2.
    static MapCamera world();

    MapCamera() : MapCamera(world()) {}
    // Wraps x into [0, 1), clamps y to [0, 1] and the zoom to the zoom range.
    MapCamera(MapPoint center, double zoom);

    MapPoint center() const { return center_; }
    double zoom() const { return zoom_; }

    // 256 x 2^zoom points.
    double worldSize() const;

    // Where a plane point shows in a view of the given size, on the copy of the
    // world nearest to the centre.
    QPointF screenPoint(const MapPoint& of, const QSizeF& in) const;
    QPointF screenPoint(const GeoPoint& of, const QSizeF& in) const;

    // The plane point under a view point, neither wrapped nor clamped.
    MapPoint mapPoint(const QPointF& at, const QSizeF& in) const;

    // The geographic box a rectangle of the view covers; west above east when it
    // crosses the 180th meridian, all longitudes when it is a world or more wide.
    GeoBox visibleBox(const QRectF& of, const QSizeF& in) const;

    // Zoomed by a magnification about an anchor of the view, which keeps its plane
    // point unless the vertical clamp moves the centre. 2 is one step in.
    MapCamera zooming(double by, const QPointF& anchor, const QSizeF& in) const;

    // After the content moved by a translation in points (dragging right moves the
    // centre west).
    MapCamera panned(const QSizeF& by) const;

    // The blend from this camera toward another by a fraction, the short way round
    // the world.
    MapCamera interpolated(const MapCamera& to, double fraction) const;

    // The camera that shows points in a rectangle of a view, at most at a zoom;
    // none for no points or an empty rectangle.
    static std::optional<MapCamera> fitting(std::span<const MapPoint> points, const QRectF& in,
                                            const QSizeF& viewSize, double maximumZoom);

    friend bool operator==(const MapCamera&, const MapCamera&) = default;

  private:
    MapPoint center_;
    double zoom_;
};

inline size_t qHash(const MapCamera& camera, size_t seed = 0) noexcept {
    return qHashMulti(seed, camera.center(), detail::hashable(camera.zoom()));
}

}  // namespace palomir::map
