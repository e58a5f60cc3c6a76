/*
 * Turns a painter path into line and cubic pieces that can be evaluated at any parameter, and adds
 * the plane geometry needed to measure them. A path goes through segmentsOf, its pieces through
 * samplesOf, and the resulting points serve as a polyline for distance checks. The circle and line
 * helpers divide by a determinant, so they need points that are not collinear and lines that are
 * not parallel.
 */
#include "path_segments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace palomir::style::testing {

QPointF PathSegment::at(double t) const {
    if (!curve) {
        return p0 + t * (p3 - p0);
    }
    const double s = 1 - t;
    // The Bernstein weights add up to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
    return s * s * s * p0 + 3 * s * s * t * p1 + 3 * s * t * t * p2 + t * t * t * p3;
}

std::vector<PathSegment> segmentsOf(const QPainterPath& path) {
    std::vector<PathSegment> segments;
    QPointF current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QPointF point(element.x, element.y);
        switch (element.type) {
            case QPainterPath::MoveToElement:
                current = point;
                break;
            case QPainterPath::LineToElement:
                segments.push_back({false, current, current, point, point});
                current = point;
                break;
            case QPainterPath::CurveToElement: {
                // Qt stores a cubic as three elements: the first handle, then the second handle
                // and the end point as data elements.
                const QPainterPath::Element second = path.elementAt(i + 1);
                const QPainterPath::Element end = path.elementAt(i + 2);
                segments.push_back(
                    {true, current, point, QPointF(second.x, second.y), QPointF(end.x, end.y)});
                current = QPointF(end.x, end.y);
                // Steps over the two data elements just read; the loop's own increment then
                // reaches the next real element.
                i += 2;
                break;
            }
            case QPainterPath::CurveToDataElement:
                break;
        }
    }
    return segments;
}

std::vector<QPointF> samplesOf(const std::vector<PathSegment>& segments, int perSegment) {
    std::vector<QPointF> samples;
    for (const PathSegment& segment : segments) {
        // Both ends are included, so a joint between two pieces appears twice, and `perSegment`
        // must be at least 1 for the division.
        for (int i = 0; i <= perSegment; ++i) {
            samples.push_back(segment.at(static_cast<double>(i) / perSegment));
        }
    }
    return samples;
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

double distanceToPolyline(QPointF point, const std::vector<QPointF>& polyline) {
    double nearest = std::numeric_limits<double>::infinity();
    // Written as i + 1 < size because size - 1 would wrap round for an empty list. With fewer than
    // two points the result stays infinite.
    for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
        const QPointF a = polyline[i];
        const QPointF along = polyline[i + 1] - a;
        const double squared = QPointF::dotProduct(along, along);
        // The foot of the perpendicular is clamped to the piece: for (5, 4) and the piece (0, 0)
        // to (2, 0), t is 10/4, held to 1, and the distance is 5. A repeated point has length 0
        // and counts as a point.
        const double t =
            squared == 0 ? 0
                         : std::clamp(QPointF::dotProduct(point - a, along) / squared, 0.0, 1.0);
        nearest = std::min(nearest, distance(point, a + t * along));
    }
    return nearest;
}

Circle circleThrough(QPointF a, QPointF b, QPointF c) {
    // Four times the signed area of the triangle. For (1, 0), (0, 1), (-1, 0) it is 4, and the
    // centre comes out as (0, 0).
    const double d =
        2 * (a.x() * (b.y() - c.y()) + b.x() * (c.y() - a.y()) + c.x() * (a.y() - b.y()));
    const double aa = QPointF::dotProduct(a, a);
    const double bb = QPointF::dotProduct(b, b);
    const double cc = QPointF::dotProduct(c, c);
    const QPointF centre((aa * (b.y() - c.y()) + bb * (c.y() - a.y()) + cc * (a.y() - b.y())) / d,
                         (aa * (c.x() - b.x()) + bb * (a.x() - c.x()) + cc * (b.x() - a.x())) / d);
    return {centre, distance(centre, a)};
}

QPointF intersection(QPointF a1, QPointF a2, QPointF b1, QPointF b2) {
    const QPointF r = a2 - a1;
    const QPointF s = b2 - b1;
    const double denominator = r.x() * s.y() - r.y() * s.x();
    const QPointF q = b1 - a1;
    // Not clamped, so the lines may meet beyond the given points: (0, 0), (1, 0) and (3, 1), (3,
    // 2) give t = 3 and the point (3, 0).
    const double t = (q.x() * s.y() - q.y() * s.x()) / denominator;
    return a1 + t * r;
}

}  // namespace palomir::style::testing
