#pragma once

#include <QPainterPath>
#include <QPointF>

namespace palomir::style::detail {

// The classic corner rounding: from the path's current point C, the circle of
// `radius` touching both the line from C through `tangent1` and the line from
// `tangent1` through `tangent2`; appends a line from C to where the circle
// touches the first line, then the shorter arc to where it touches the second,
// which becomes the current point. The touching points are not held to the
// segments: a large radius puts the first one behind C, and the line then runs
// backwards. When C equals `tangent1`, the three points lie on one line, or the
// radius is not above 0, it appends a line to `tangent1` instead. On an empty
// path C is (0, 0).
void addArcToPoint(QPainterPath& path, QPointF tangent1, QPointF tangent2, qreal radius);

}  // namespace palomir::style::detail
