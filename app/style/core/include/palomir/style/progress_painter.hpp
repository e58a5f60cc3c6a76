#pragma once

// The two thin progress bars: a known fraction as an accent capsule over a
// track, and indeterminate work as marching diagonal stripes. Pure painters.

#include <QPainter>
#include <QPolygonF>
#include <QRectF>
#include <optional>
#include <vector>

#include "palomir/style/theme.hpp"

namespace palomir::style {

// done / total held to [0, 1]; 0 for a total that is not above 0 or not a
// number, and for a fraction below 0 or not a number.
double progressFraction(double done, double total);

// The fill's width: the larger of width × fraction and 4.
double progressFillWidth(double width, double fraction);

// The stripes' phase from seconds since 2001-01-01 UTC (sign kept, modulo 1);
// absent (reduce motion) gives 0.
double pendingPhase(std::optional<double> referenceSeconds);
// The stripes of a w × h bar at `phase`, left to right.
std::vector<QPolygonF> pendingStripes(double width, double height, double phase);

struct ProgressPainter {
    // A 4 pt bar in `rect` (its height is the bar's): track and fill with the accent edge.
    static void paintProgressBar(QPainter& painter, const QRectF& rect, double fraction,
                                 const Theme& theme);
    static void paintPendingBar(QPainter& painter, const QRectF& rect, double phase,
                                const Theme& theme);
};

}  // namespace palomir::style
