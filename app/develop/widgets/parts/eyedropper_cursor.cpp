/*
 * Builds the eyedropper cursor on the first call and hands out that same one afterwards: a white
 * glyph over dark copies of itself, shifted around it to form an outline.
 */
#include "palomir/develop/parts/eyedropper_cursor.hpp"

#include <QPainter>
#include <QPixmap>
#include <cmath>

#include "palomir/style/symbol_catalog.hpp"

namespace palomir::develop {

QCursor eyedropperCursor() {
    static const QCursor cursor = [] {
        const double points = 16;
        const QImage white =
            style::SymbolCatalog::image(QStringLiteral("eyedropper"), points, Qt::white);
        const QImage dark =
            style::SymbolCatalog::image(QStringLiteral("eyedropper"), points, QColor(0, 0, 0, 191));
        QPixmap pixmap(white.width() + 4, white.height() + 4);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            static constexpr QPoint offsets[] = {{1, 1}, {1, 2}, {1, 3}, {2, 1},
                                                 {2, 3}, {3, 1}, {3, 2}, {3, 3}};
            for (const QPoint offset : offsets) painter.drawImage(offset, dark);
            painter.drawImage(QPoint(2, 2), white);
        }
        // The hot spot lies near the bottom left corner: a 20 by 20 pixmap gives lround(2.4) = 2
        // across and lround(17.6) = 18 down.
        return QCursor(pixmap, static_cast<int>(std::lround(pixmap.width() * 0.12)),
                       static_cast<int>(std::lround(pixmap.height() * 0.88)));
    }();
    return cursor;
}

}  // namespace palomir::develop
