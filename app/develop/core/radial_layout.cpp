/*
 * Converts between a radial gradient's rotation and radii and its ellipse as drawn in a view.
 * Going forward, the ellipse's axes pass through the Jacobian into view fractions, from which
 * transform() and handles() work out view positions. Going back, offsetOf() turns a pointer
 * position into a gradient offset, which resizing(), turning() and feathering() use to edit a
 * copy. When no usable offset exists, those three return the gradient unchanged.
 */
#include "palomir/develop/radial_layout.hpp"

#include <QtMath>
#include <algorithm>
#include <cmath>
#include <optional>

namespace palomir::develop {
namespace {

// The Jacobian applied to an offset, translation included.
QPointF apply(const QTransform& j, QPointF p) {
    return QPointF(j.m11() * p.x() + j.m21() * p.y() + j.dx(),
                   j.m12() * p.x() + j.m22() * p.y() + j.dy());
}

// Covers the linear part only, as a translation has no bearing on whether the map can be undone.
double determinant(const QTransform& j) { return j.m11() * j.m22() - j.m12() * j.m21(); }

double radians(const v1::RadialGradient& gradient) {
    return qDegreesToRadians(gradient.rotation());
}

// The two axes of the gradient's ellipse as offsets in view fractions.
std::pair<QPointF, QPointF> axes(const QTransform& j, const v1::RadialGradient& gradient) {
    const double theta = radians(gradient);
    const double rx = gradient.radius_x();
    const double ry = gradient.radius_y();
    // The second axis is the first direction turned by 90 degrees: at rotation 0 the offsets are
    // (rx, 0) and (0, ry).
    return {apply(j, QPointF(rx * std::cos(theta), rx * std::sin(theta))),
            apply(j, QPointF(-ry * std::sin(theta), ry * std::cos(theta)))};
}

double length(QPointF p) { return std::hypot(p.x(), p.y()); }

double clampRadius(double r) {
    return std::clamp(r, RadialLayout::kMinimumRadius, RadialLayout::kMaximumRadius);
}

}  // namespace

// Guards the division by the determinant in offsetOf(). A determinant that is not a number fails
// the comparison too.
bool RadialLayout::isInvertible() const { return std::abs(determinant(jacobian)) > 1e-12; }

QPointF RadialLayout::centreIn(const QSizeF& view) const {
    return QPointF(view.width() * centre.x(), view.height() * centre.y());
}

// Maps the unit circle onto the ellipse: (1, 0) lands at the end of the first axis and (0, 1) at
// the end of the second. The scale stretches the axes but leaves the centre in place.
QTransform RadialLayout::transform(const v1::RadialGradient& gradient, const QSizeF& view,
                                   double scale) const {
    const auto [u, v] = axes(jacobian, gradient);
    const double w = view.width();
    const double h = view.height();
    return QTransform(w * u.x() * scale, h * u.y() * scale, w * v.x() * scale, h * v.y() * scale,
                      w * centre.x(), h * centre.y());
}

std::pair<QPointF, QPointF> RadialLayout::handles(const v1::RadialGradient& gradient,
                                                  const QSizeF& view) const {
    const auto [u, v] = axes(jacobian, gradient);
    const double w = view.width();
    const double h = view.height();
    return {QPointF(w * (centre.x() + u.x()), h * (centre.y() + u.y())),
            QPointF(w * (centre.x() + v.x()), h * (centre.y() + v.y()))};
}

std::optional<QPointF> RadialLayout::offsetOf(const QPointF& point, const QSizeF& view) const {
    const double w = view.width();
    const double h = view.height();
    if (!(w > 0) || !(h > 0) || !isInvertible()) return std::nullopt;
    // A point that is not a number would write one into the gradient.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y())) return std::nullopt;
    // In a 200 by 100 view with the centre at (0.5, 0.5), the point (150, 50) becomes the fraction
    // (0.25, 0).
    const QPointF fraction((point.x() - w * centre.x()) / w, (point.y() - h * centre.y()) / h);
    // The inverse of the whole affine map: take the translation off, then
    // undo the linear part.
    const double x = fraction.x() - jacobian.dx();
    const double y = fraction.y() - jacobian.dy();
    const double det = determinant(jacobian);
    const QPointF q((jacobian.m22() * x - jacobian.m21() * y) / det,
                    (-jacobian.m12() * x + jacobian.m11() * y) / det);
    // Dividing by a very small determinant can still overflow, so the result is checked as well as
    // the input.
    if (!std::isfinite(q.x()) || !std::isfinite(q.y())) return std::nullopt;
    return q;
}

v1::RadialGradient RadialLayout::resizing(const v1::RadialGradient& gradient, const QPointF& point,
                                          const QSizeF& view) const {
    const std::optional<QPointF> q = offsetOf(point, view);
    if (!q || !(gradient.radius_x() > 0)) return gradient;
    v1::RadialGradient resized = gradient;
    const double radiusX = clampRadius(length(*q));
    resized.set_radius_x(radiusX);
    // Scaled by the same ratio to keep the ellipse's shape: radii 0.2 and 0.1 with a new first
    // radius of 0.3 give 0.15. Each radius is clamped by itself, so the shape can change at the
    // limits.
    resized.set_radius_y(clampRadius(gradient.radius_y() * radiusX / gradient.radius_x()));
    return resized;
}

v1::RadialGradient RadialLayout::turning(const v1::RadialGradient& gradient, const QPointF& point,
                                         const QSizeF& view) const {
    const std::optional<QPointF> q = offsetOf(point, view);
    // A point exactly on the centre has no direction to turn towards.
    if (!q || (q->x() == 0 && q->y() == 0)) return gradient;
    // The dragged handle ends the second axis, 90 degrees ahead of the rotation. The subtraction
    // can reach below -180, so -225 is brought back to 135 and the result stays above -180 and at
    // most 90 or 180 after wrapping.
    double angle = qRadiansToDegrees(std::atan2(q->y(), q->x())) - 90;
    if (angle <= -180) angle += 360;
    double radius = clampRadius(length(*q));
    // Close to the first radius the second one takes its exact value, which makes the ellipse a
    // circle.
    if (std::abs(radius - gradient.radius_x()) <= gradient.radius_x() * kSnapTolerance) {
        radius = gradient.radius_x();
    }
    v1::RadialGradient turned = gradient;
    turned.set_rotation(angle);
    turned.set_radius_y(radius);
    return turned;
}

v1::RadialGradient RadialLayout::feathering(const v1::RadialGradient& gradient,
                                            const QPointF& point, const QSizeF& view) const {
    const std::optional<QPointF> q = offsetOf(point, view);
    const double rx = gradient.radius_x();
    const double ry = gradient.radius_y();
    if (!q || !(rx > 0) || !(ry > 0)) return gradient;
    const double theta = radians(gradient);
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // 1 on the ellipse, 0 at its centre.
    const double e = std::hypot((q->x() * c + q->y() * s) / rx, (q->y() * c - q->x() * s) / ry);
    v1::RadialGradient feathered = gradient;
    // With radii 0.2 and 0.1 at rotation 0, the offset (0.05, 0) gives e = 0.25 and a feather of
    // 75. Points outside the ellipse give 0.
    feathered.set_feather(std::clamp((1 - e) * 100, 0.0, 100.0));
    return feathered;
}

}  // namespace palomir::develop
