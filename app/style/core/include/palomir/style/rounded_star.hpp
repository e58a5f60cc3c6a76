#pragma once

// The five-pointed star with softly rounded tips and notches of the rating
// marks. It describes only an outline, which the caller fills or strokes.

#include <QPainterPath>
#include <QRectF>

namespace palomir::style {

class RoundedStar {
  public:
    // The star's closed outline inside `rect` (y growing downwards): it fits the
    // shorter side, is centred along the longer one, and is shifted down so that
    // its outer tips are centred vertically. Tips are rounded with 0.16 and
    // notches with 0.08 of the outer radius. A rectangle of zero width or height
    // gives an outline on one point, enclosing no area. Pure: equal rectangles
    // give equal paths.
    static QPainterPath path(const QRectF& rect);
};

}  // namespace palomir::style
