#pragma once

// Turning a position in a view into a normalised point of what the view shows.

#include <QPointF>
#include <QSizeF>
#include <optional>

namespace palomir::develop {

// (x / width, y / height) of `point` in a view of `size`; none for a view
// without area.
std::optional<QPointF> normalisedPoint(QPointF point, QSizeF size);

}  // namespace palomir::develop
