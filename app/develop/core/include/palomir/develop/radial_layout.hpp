#pragma once

// Where a radial gradient's centre lands on the shown picture, and the local
// linear map of the source-to-picture mapping there, with which the mask
// overlay draws the gradient's ellipse and handles and turns a dragged handle
// back into new gradient values. A plain value whose operations are pure; any
// thread.

#include <QPointF>
#include <QSizeF>
#include <QTransform>
#include <optional>
#include <utility>

#include "palomir/develop/exact_geometry.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::develop {

struct RadialLayout {
    // Radii are held between these, in the gradient's normalised units.
    static constexpr double kMinimumRadius = 0.001;
    static constexpr double kMaximumRadius = 4;
    // A turned radius this close to the other one, relative to it, becomes
    // equal to it: the ellipse snaps to a circle.
    static constexpr double kSnapTolerance = 0.05;

    // The centre in normalised coordinates of the cropped output picture (0 to
    // 1 across the shown picture on each axis).
    QPointF centre;
    // The Jacobian at the centre: it maps an offset (u, v), in fractions of the
    // source picture's longer side along the source's axes, to the offset
    // (m11·u + m21·v + dx, m12·u + m22·v + dy) in normalised cropped-output
    // coordinates. It is applied whole, translation included (which is 0 for
    // the layouts the viewport makes); projective terms are not used.
    QTransform jacobian;

    // Whether a dragged point can be mapped back: |m11·m22 − m12·m21| > 1e-12.
    bool isInvertible() const;

    // The centre in view points.
    QPointF centreIn(const QSizeF& view) const;
    // Maps the unit circle around the origin onto the gradient's ellipse in
    // view points, shrunk by `scale` about the centre: 1 for the outer
    // ellipse, 1 − feather / 100 for the inner one.
    QTransform transform(const v1::RadialGradient& gradient, const QSizeF& view,
                         double scale) const;
    // The ends of the gradient's x-radius axis and y-radius axis, in view
    // points.
    std::pair<QPointF, QPointF> handles(const v1::RadialGradient& gradient,
                                        const QSizeF& view) const;

    // The gradient after its x-radius handle was dragged to `point` (view
    // points): new radii of the same aspect ratio.
    v1::RadialGradient resizing(const v1::RadialGradient& gradient, const QPointF& point,
                                const QSizeF& view) const;
    // After its y-radius handle was dragged: a new rotation and y-radius.
    v1::RadialGradient turning(const v1::RadialGradient& gradient, const QPointF& point,
                               const QSizeF& view) const;
    // After its feather handle was dragged: 100 at the centre, 0 on the
    // ellipse and beyond.
    v1::RadialGradient feathering(const v1::RadialGradient& gradient, const QPointF& point,
                                  const QSizeF& view) const;
    // Each of the three leaves the gradient unchanged in an empty view, with a
    // Jacobian that cannot be inverted, for a point that is not finite, and
    // where its own rule says so.

    // Equal centres and all six numbers of the transforms equal, exactly.
    friend bool operator==(const RadialLayout& a, const RadialLayout& b) {
        return exactlyEqual(a.centre, b.centre) && exactlyEqual(a.jacobian, b.jacobian);
    }

  private:
    // The offset of `point` from the centre, in the gradient's normalised
    // units; none when it cannot be worked out.
    std::optional<QPointF> offsetOf(const QPointF& point, const QSizeF& view) const;
};

}  // namespace palomir::develop
