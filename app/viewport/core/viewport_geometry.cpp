/*
 * Carries rectangles from canvas points to drawable pixels. frameQuad gives corners with y up,
 * which drawableRect turns into pixels with y down again; scissorRect goes straight to whole
 * pixels. The quad's corners are narrowed to float, so an edge may come back slightly off a whole
 * pixel.
 */
#include "palomir/viewport/viewport_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace palomir::viewport {

Quad frameQuad(const std::optional<QRectF>& destination, QSize texture, QSizeF canvas,
               QSize drawable) {
    if (destination) {
        const double cw = canvas.width();
        const double ch = canvas.height();
        // Negated so that a NaN size is refused too.
        if (!(cw > 0) || !(ch > 0)) return {};
        const QRectF& d = *destination;
        // The canvas y axis points down: the destination's top becomes the quad's top (y1).
        return {
            static_cast<float>(2 * d.left() / cw - 1), static_cast<float>(1 - 2 * d.bottom() / ch),
            static_cast<float>(2 * d.right() / cw - 1), static_cast<float>(1 - 2 * d.top() / ch)};
    }
    if (texture.width() < 1 || texture.height() < 1 || drawable.width() < 1 ||
        drawable.height() < 1)
        return {};
    const double d = static_cast<double>(drawable.width()) / drawable.height();
    const double t = static_cast<double>(texture.width()) / texture.height();
    double sx = 1;
    double sy = 1;
    // One axis fills the drawable and the other shrinks: a 200x100 texture in a 100x100 drawable
    // has t = 2 and d = 1, so sy = 0.5.
    if (d < t)
        sy = d / t;
    else
        sx = t / d;
    return {static_cast<float>(-sx), static_cast<float>(-sy), static_cast<float>(sx),
            static_cast<float>(sy)};
}

std::optional<QRect> scissorRect(const QRectF& clip, QSizeF canvas, QSize drawable) {
    const double cw = canvas.width();
    const double ch = canvas.height();
    if (!(cw > 0) || !(ch > 0)) return std::nullopt;
    const double sx = drawable.width() / cw;
    const double sy = drawable.height() / ch;
    // std::round rounds halves away from zero.
    const auto edge = [](double value, int bound) {
        // Clamped while still a double, since casting a value outside int's range is undefined.
        return static_cast<int>(std::clamp(std::round(value), 0.0, static_cast<double>(bound)));
    };
    const int left = edge(sx * clip.left(), drawable.width());
    const int right = edge(sx * clip.right(), drawable.width());
    const int top = edge(sy * clip.top(), drawable.height());
    const int bottom = edge(sy * clip.bottom(), drawable.height());
    // Tested after rounding, so a thin clip can vanish: edges at 10.1 and 10.4 both give 10.
    if (left >= right || top >= bottom) return std::nullopt;
    return QRect(left, top, right - left, bottom - top);
}

// The empty quad becomes a point at the drawable's centre, for which isEmpty() holds.
QRectF drawableRect(const Quad& quad, QSize drawable) {
    const double w = drawable.width();
    const double h = drawable.height();
    const double left = (static_cast<double>(quad.x0) + 1) / 2 * w;
    const double right = (static_cast<double>(quad.x1) + 1) / 2 * w;
    // Flips y: y1 = 0.5 at height 100 gives 25.
    const double top = (1 - static_cast<double>(quad.y1)) / 2 * h;
    const double bottom = (1 - static_cast<double>(quad.y0)) / 2 * h;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QSize drawableSize(QSizeF bounds, double scale) {
    return QSize(static_cast<int>(std::round(scale * bounds.width())),
                 static_cast<int>(std::round(scale * bounds.height())));
}

}  // namespace palomir::viewport
