/*
 * Maps positions on the unit world plane, whose x wraps round and whose y does not, to view points
 * and back, from a centre and a zoom. A position's offset from the centre is scaled by the world's
 * width and laid off from the middle of the view. Methods that move the camera build a new one,
 * whose constructor brings centre and zoom back into range.
 */
#include "palomir/map/map_camera.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace palomir::map {
namespace {

constexpr double kCameraTileSize = 256;
constexpr double kSmallestSpan = 1e-9;

// Halves away from zero.
double nearestWhole(double value) { return std::round(value); }

double clampedZoom(double zoom) {
    if (zoom <= MapCamera::kZoomRange.lower) {
        return MapCamera::kZoomRange.lower;
    }
    if (zoom > MapCamera::kZoomRange.upper) {
        return MapCamera::kZoomRange.upper;
    }
    return zoom;
}

double clampedY(double y) {
    if (y <= 0) {
        return 0;
    }
    if (y > 1) {
        return 1;
    }
    return y;
}

double worldSizeAt(double zoom) { return kCameraTileSize * std::exp2(zoom); }

// The latitude of a plane row (the inverse projection's latitude alone).
double latitudeOf(double y) { return GeoPoint(MapPoint(0, y)).latitude; }

// The longitude of a plane column, wrapped into [-180, 180).
double longitudeOf(double x) { return GeoPoint(MapPoint(x, 0.5)).longitude; }

}  // namespace

MapCamera MapCamera::world() { return MapCamera(MapPoint(GeoPoint(20, 10)), 2); }

// Columns wrap, so x = -0.25 becomes 0.75; rows stop at the plane's edges.
MapCamera::MapCamera(MapPoint center, double zoom)
    : center_(center.x - std::floor(center.x), clampedY(center.y)), zoom_(clampedZoom(zoom)) {}

double MapCamera::worldSize() const { return worldSizeAt(zoom_); }

QPointF MapCamera::screenPoint(const MapPoint& of, const QSizeF& in) const {
    const double size = worldSize();
    const double dx = of.x - center_.x;
    // Taking off the nearest whole turn picks the copy of the point closest to the centre: with
    // the centre at 0.95 and the point at 0.05, dx goes from -0.9 to 0.1, a little to the right.
    return {in.width() / 2 + (dx - nearestWhole(dx)) * size,
            in.height() / 2 + (of.y - center_.y) * size};
}

QPointF MapCamera::screenPoint(const GeoPoint& of, const QSizeF& in) const {
    return screenPoint(MapPoint(of), in);
}

MapPoint MapCamera::mapPoint(const QPointF& at, const QSizeF& in) const {
    const double size = worldSize();
    return {center_.x + (at.x() - in.width() / 2) / size,
            center_.y + (at.y() - in.height() / 2) / size};
}

GeoBox MapCamera::visibleBox(const QRectF& of, const QSizeF& in) const {
    const double size = worldSize();
    const double top = center_.y + (of.top() - in.height() / 2) / size;
    const double bottom = center_.y + (of.bottom() - in.height() / 2) / size;
    const double left = center_.x + (of.left() - in.width() / 2) / size;
    const double right = center_.x + (of.right() - in.width() / 2) / size;
    GeoBox box;
    box.north = top <= 0 ? 90 : latitudeOf(top);
    box.south = bottom >= 1 ? -90 : latitudeOf(bottom);
    // Tested on the unwrapped edges: once wrapped, a view 1.2 worlds wide would look like one 0.2
    // wide.
    if (right - left >= 1) {
        box.west = -180;
        box.east = 180;
    } else {
        // West exceeds east when the view crosses the 180th meridian: edges at 0.9 and 1.1 give
        // 144 and -144.
        box.west = longitudeOf(left);
        box.east = longitudeOf(right);
    }
    return box;
}

MapCamera MapCamera::zooming(double by, const QPointF& anchor, const QSizeF& in) const {
    const double size = worldSize();
    const double ax = anchor.x() - in.width() / 2;
    const double ay = anchor.y() - in.height() / 2;
    const MapPoint underAnchor(center_.x + ax / size, center_.y + ay / size);
    // Clamped before the new size is taken, so a camera already at its zoom limit keeps its size
    // and centre instead of sliding towards the anchor.
    const double zoom = clampedZoom(std::log2(by) + zoom_);
    const double newSize = worldSizeAt(zoom);
    return MapCamera(MapPoint(underAnchor.x - ax / newSize, underAnchor.y - ay / newSize), zoom);
}

MapCamera MapCamera::panned(const QSizeF& by) const {
    const double size = worldSize();
    return MapCamera(MapPoint(center_.x - by.width() / size, center_.y - by.height() / size),
                     zoom_);
}

MapCamera MapCamera::interpolated(const MapCamera& to, double fraction) const {
    const double dx = to.center_.x - center_.x;
    // Goes the short way round: from 0.9 to 0.1 the step is 0.2, and halfway is 1.0, which the
    // constructor wraps to 0.
    return MapCamera(MapPoint(center_.x + (dx - nearestWhole(dx)) * fraction,
                              center_.y + (to.center_.y - center_.y) * fraction),
                     zoom_ + (to.zoom_ - zoom_) * fraction);
}

std::optional<MapCamera> MapCamera::fitting(std::span<const MapPoint> points, const QRectF& in,
                                            const QSizeF& viewSize, double maximumZoom) {
    if (points.empty() || in.width() <= 0 || in.height() <= 0) {
        return std::nullopt;
    }
    // Horizontally the points lie on a circle: the span is the circle minus its
    // widest empty gap, the seam's gap winning ties.
    std::vector<double> xs;
    xs.reserve(points.size());
    for (const MapPoint& point : points) {
        xs.push_back(point.x - std::floor(point.x));
    }
    std::sort(xs.begin(), xs.end());
    double gap = xs.front() + 1 - xs.back();
    double start = xs.front();
    // For 0.1, 0.2 and 0.9 the seam's gap is 0.2, then 0.7 wins: start is 0.9, end 1.2 and the
    // span 0.3.
    for (std::size_t i = 1; i < xs.size(); ++i) {
        const double d = xs[i] - xs[i - 1];
        if (d > gap) {
            gap = d;
            start = xs[i];
        }
    }
    const double end = start + 1 - gap;
    double spanX = end - start;
    const auto [lowest, highest] =
        std::minmax_element(points.begin(), points.end(),
                            [](const MapPoint& a, const MapPoint& b) { return a.y < b.y; });
    const double minY = lowest->y;
    const double maxY = highest->y;
    double spanY = maxY - minY;
    // A single point has no span; this floor keeps the divisions below finite and leaves
    // maximumZoom to limit the zoom.
    if (spanX <= kSmallestSpan) {
        spanX = kSmallestSpan;
    }
    if (spanY <= kSmallestSpan) {
        spanY = kSmallestSpan;
    }
    // The tighter side decides. The factor is 1/256, the tile size undone: 512 points for a span
    // of 0.25 give 2048 / 256 = 8, so zoom 3.
    const double zoom = std::min(
        maximumZoom, std::log2(std::min(in.height() / spanY, in.width() / spanX) * 0.00390625));
    const double size = worldSizeAt(zoom);
    const QPointF middle = in.center();
    // The points' middle goes to the middle of `in`, so the centre is offset by how far that lies
    // from the view's middle.
    return MapCamera(MapPoint((start + end) / 2 - (middle.x() - viewSize.width() / 2) / size,
                              (minY + maxY) / 2 - (middle.y() - viewSize.height() / 2) / size),
                     zoom);
}

}  // namespace palomir::map
