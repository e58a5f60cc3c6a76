#pragma once

// Where a radial gradient's centre lands on the shown picture, and the local
// linear map of the source-to-picture mapping there, with which the mask
// overlay draws the gradient's ellipse and handles. A plain value; any thread.

#include <QPointF>
#include <QTransform>

#include "palomir/develop/exact_geometry.hpp"

namespace palomir::develop {

struct RadialLayout {
    // The centre in normalised coordinates of the cropped output picture (0 to
    // 1 across the shown picture on each axis).
    QPointF centre;
    // The Jacobian at the centre: it maps an offset (u, v), in fractions of the
    // source picture's longer side along the source's axes, to the offset
    // (m11·u + m21·v, m12·u + m22·v) in normalised cropped-output coordinates.
    // Its translation is 0.
    QTransform jacobian;

    // Equal centres and all six numbers of the transforms equal, exactly.
    friend bool operator==(const RadialLayout& a, const RadialLayout& b) {
        return exactlyEqual(a.centre, b.centre) && exactlyEqual(a.jacobian, b.jacobian);
    }
};

}  // namespace palomir::develop
