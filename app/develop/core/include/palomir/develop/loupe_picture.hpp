#pragma once

// The loupe's sample: a small square cut straight from the frame being shown,
// around the pixel under the pointer, without asking the backend. The
// surface's values (extended linear Display P3) are kept as they are, values
// above 1 included, as half floats. Stateless; any thread, while the caller
// holds the surface.

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <optional>

#include "palomir/palomir_surface.h"

namespace palomir::develop {

class LoupePicture {
  public:
    // Side of the square, in surface pixels; one pixel is the centre.
    static constexpr int kSide = 27;
    static constexpr int kHalfSide = kSide / 2;

    // `point` in view points from the top-left corner of the rectangle in
    // which the photo is shown, `size` that rectangle's size. A side × side
    // image in Format_RGBA16FPx4; pixels outside the surface are transparent
    // zeros. None for an empty rectangle, a surface that is not RGhA or RGfA
    // or whose mapping is shorter than its rows.
    static std::optional<QImage> picture(const palomir_surface* surface, QPointF point,
                                         QSizeF size);

    LoupePicture() = delete;
};

}  // namespace palomir::develop
