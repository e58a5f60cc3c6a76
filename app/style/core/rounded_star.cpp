#include "palomir/style/rounded_star.hpp"

#include <QPointF>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "palomir/style/detail/arc_to_point.hpp"

namespace palomir::style {
namespace {

constexpr int kVertexCount = 10;
constexpr qreal kNotchRadius = 0.48;
constexpr qreal kTipRounding = 0.16;
constexpr qreal kNotchRounding = 0.08;
// 1 − cos 36°: half of it, times the outer radius, moves the star down so that
// the top tip and the two lowest tips lie equally far from the centre.
constexpr qreal kDrop = 0.19098300562505255;

}  // namespace

QPainterPath RoundedStar::path(const QRectF& rect) {
    // A rectangle given with a negative width or height covers the same area.
    const QRectF area = rect.normalized();
    const qreal outer = 0.5 * std::min(area.width(), area.height());
    const QPointF centre = area.center();
    const qreal drop = outer * kDrop * 0.5;

    // Tips at even indices, notches at odd ones, clockwise on screen from the
    // top tip, 36° apart.
    std::array<QPointF, kVertexCount> vertices;
    for (int j = 0; j < kVertexCount; ++j) {
        const qreal angle = j * std::numbers::pi / 5 - std::numbers::pi / 2;
        const qreal radius = j % 2 == 0 ? outer : kNotchRadius * outer;
        vertices[j] = QPointF(centre.x() + radius * std::cos(angle),
                              centre.y() + drop + radius * std::sin(angle));
    }

    // Starting halfway along the edge into the top tip, each step rounds one
    // corner and ends on the edge leaving it, so the last one ends on the
    // starting edge. A tip's rounding reaches past that edge's midpoint: the
    // first line runs back towards the last notch, over a stretch the closing
    // line covers again, which leaves the filled area unchanged.
    QPainterPath outline;
    outline.moveTo((vertices[kVertexCount - 1] + vertices[0]) / 2);
    for (int s = 0; s < kVertexCount; ++s) {
        const qreal rounding = (s % 2 == 0 ? kTipRounding : kNotchRounding) * outer;
        detail::addArcToPoint(outline, vertices[s], vertices[(s + 1) % kVertexCount], rounding);
    }
    outline.closeSubpath();
    return outline;
}

}  // namespace palomir::style
