#pragma once

// The mark of the selected row in the tools' short lists (masks, spots): a
// rounded box in the theme's control fill with the accent-yellow bar at its
// leading edge, edged on a light ground. GUI thread.

#include <QColor>
#include <QPainter>
#include <QRectF>

#include "palomir/style/theme.hpp"

namespace palomir::develop {

// The marks of selected things, whatever the theme.
inline QColor accentYellow() { return QColor(242, 207, 29); }

// Paints the box over `box` and the bar 1 point left of its leading edge;
// `ratio` is the device's pixels per point.
void paintRowSelection(QPainter& painter, const QRectF& box, const style::Theme& theme,
                       double ratio);

}  // namespace palomir::develop
