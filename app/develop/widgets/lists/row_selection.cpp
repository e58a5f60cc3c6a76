/*
 * Paints the mark of a selected row: a rounded fill over the row's box and a thin accent bar
 * across its left edge.
 */
#include "palomir/develop/lists/row_selection.hpp"

#include <QImage>

#include "palomir/style/glass_painter.hpp"

namespace palomir::develop {

namespace {
constexpr double kSelectionBoxRadius = 7;
}

void paintRowSelection(QPainter& painter, const QRectF& box, const style::Theme& theme,
                       double ratio) {
    painter.fillPath(style::continuousRoundedRect(box, kSelectionBoxRadius), theme.controlFill());
    // The accent bar, with its edge on a light ground.
    QImage layer(QSize(6, 18) * ratio, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that the bar is drawn in logical units at any ratio.
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter mark(&layer);
        mark.setRenderHint(QPainter::Antialiasing);
        mark.fillPath(style::continuousRoundedRect(QRectF(2, 2, 2, 14), 1), accentYellow());
    }
    // The bar lies 2 inside the layer, hence the last - 2 in each coordinate. A box with its left
    // at 10 and its centre at y 20 gets a bar from 9 to 11 across and from 13 to 27 down.
    style::paintAccentEdge(painter, layer, QPointF(box.left() - 1 - 2, box.center().y() - 7 - 2),
                           theme, true);
}

}  // namespace palomir::develop
