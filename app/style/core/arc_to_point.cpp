#include "palomir/style/detail/arc_to_point.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace palomir::style::detail {
namespace {

qreal length(QPointF v) { return std::hypot(v.x(), v.y()); }

qreal cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }

QPointF onCircle(QPointF centre, qreal radius, qreal angle) {
    return centre + radius * QPointF(std::cos(angle), std::sin(angle));
}

// The arc from `start` (at angle `from`) sweeping `sweep` radians to `end`, as
// cubic Béziers of at most a quarter turn each, whose ends lie exactly on the
// given points.
void addArc(QPainterPath& path, QPointF centre, qreal radius, qreal from, qreal sweep,
            QPointF end) {
    const int pieces =
        std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const qreal delta = sweep / pieces;
    // The handle length that puts the Bézier's midpoint on the circle.
    const qreal handle = radius * 4.0 / 3.0 * std::tan(delta / 4.0);
    qreal angle = from;
    for (int piece = 0; piece < pieces; ++piece) {
        const qreal next = angle + delta;
        const QPointF first = onCircle(centre, radius, angle);
        const QPointF last = piece + 1 == pieces ? end : onCircle(centre, radius, next);
        const QPointF control1 = first + handle * QPointF(-std::sin(angle), std::cos(angle));
        const QPointF control2 = last - handle * QPointF(-std::sin(next), std::cos(next));
        path.cubicTo(control1, control2, last);
        angle = next;
    }
}

}  // namespace

void addArcToPoint(QPainterPath& path, QPointF tangent1, QPointF tangent2, qreal radius) {
    const QPointF current = path.currentPosition();
    const QPointF towardsCurrent = current - tangent1;
    const QPointF towardsSecond = tangent2 - tangent1;
    const qreal currentDistance = length(towardsCurrent);
    const qreal secondDistance = length(towardsSecond);
    // Relative, so that the test means the same at every size; written so that
    // NaN coordinates count as a straight line.
    const bool turns =
        std::fabs(cross(towardsCurrent, towardsSecond)) > 1e-12 * currentDistance * secondDistance;
    if (!turns || !(radius > 0) || !std::isfinite(radius) || currentDistance == 0 ||
        secondDistance == 0) {
        path.lineTo(tangent1);
        return;
    }
    const QPointF u = towardsCurrent / currentDistance;
    const QPointF v = towardsSecond / secondDistance;
    // The corner's interior angle at tangent1, strictly between 0 and pi here.
    const qreal halfAngle =
        std::acos(std::clamp(QPointF::dotProduct(u, v), qreal(-1), qreal(1))) / 2;
    const qreal touchDistance = radius / std::tan(halfAngle);
    const QPointF start = tangent1 + touchDistance * u;
    const QPointF end = tangent1 + touchDistance * v;
    const QPointF bisector = (u + v) / length(u + v);
    const QPointF centre = tangent1 + (radius / std::sin(halfAngle)) * bisector;

    const qreal from = std::atan2(start.y() - centre.y(), start.x() - centre.x());
    const qreal to = std::atan2(end.y() - centre.y(), end.x() - centre.x());
    // The shorter way round: the arc turns by pi minus the interior angle.
    qreal sweep = to - from;
    if (sweep > std::numbers::pi) {
        sweep -= 2 * std::numbers::pi;
    } else if (sweep <= -std::numbers::pi) {
        sweep += 2 * std::numbers::pi;
    }
    if (!std::isfinite(sweep)) {
        // Coordinates so large that the construction overflowed.
        path.lineTo(tangent1);
        return;
    }
    path.lineTo(start);
    addArc(path, centre, radius, from, sweep, end);
}

}  // namespace palomir::style::detail
