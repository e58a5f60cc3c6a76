#pragma once

// The pure mappings behind presenting: a frame's rectangle to a quad in
// normalised device coordinates, a clip to a scissor rectangle in drawable
// pixels, and the drawable size of a view. Computed in doubles; any thread.

#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <optional>

namespace palomir::viewport {

// Lower-left (x0, y0) and upper-right (x1, y1) corners, x and y from -1 to 1,
// y up. All zero is the empty quad.
struct Quad {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    friend bool operator==(const Quad&, const Quad&) = default;
};

// With a destination (canvas points, y down): that rectangle over the canvas,
// or the empty quad when the canvas is not positive in both dimensions.
// Without one: the texture fitted into the drawable with its aspect kept,
// centred, or the empty quad when either size is below one pixel.
Quad frameQuad(const std::optional<QRectF>& destination, QSize texture, QSizeF canvas,
               QSize drawable);

// The clip's edges scaled from canvas points to drawable pixels, rounded half
// away from zero and clamped to the drawable; origin top-left. None when the
// canvas is not positive or the rectangle is empty.
std::optional<QRect> scissorRect(const QRectF& clip, QSizeF canvas, QSize drawable);

// Where a quad lies in a drawable of `drawable` pixels, origin top-left, y down.
QRectF drawableRect(const Quad& quad, QSize drawable);

// round(scale × bounds) on each axis, halves away from zero.
QSize drawableSize(QSizeF bounds, double scale);

}  // namespace palomir::viewport
