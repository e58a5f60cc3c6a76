#pragma once

// The small square glyph of a kind of merge, for the merge kind tiles, the
// merge groups and the merge notices. Drawn in the colour of the text around
// it; it carries no accessible name, since the kind's name always stands
// beside it. The widget that hosts it belongs to the merge screens.
//
// The glyphs lie on a grid of 20 × 20 units (origin top left, y down),
// scaled to the square; outlines are 1.3 units wide with round caps and
// joins. Unspecified kinds and numbers outside the enumeration draw the
// noise glyph. A painting routine on a QPainter: any thread, one painter
// each.

#include <QColor>
#include <QPainter>
#include <QPointF>

#include "palomir/v1/merge_service.pb.h"

namespace palomir::library {

struct MergeKindIcon {
    MergeKindIcon(palomir::v1::MergeKind kind, double size) : kind(kind), size(size) {}

    palomir::v1::MergeKind kind;
    // The side of the square, in points.
    double size;

    // The grid's side, in units.
    static constexpr double kGrid = 20;
    static constexpr double kLineWidth = 1.3;

    // Draws the glyph into the square of `size` at `topLeft`, antialiased,
    // leaving the painter's state as it was.
    void paint(QPainter& painter, const QPointF& topLeft, const QColor& color) const;
};

}  // namespace palomir::library
