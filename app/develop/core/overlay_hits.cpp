/*
 * Converts between normalised and view positions and answers hit, cursor and size questions for
 * overlays, without keeping state.
 */
#include "palomir/develop/overlay_hits.hpp"

#include <QPainterPathStroker>
#include <cmath>

namespace palomir::develop::overlay {

QPointF inView(QPointF normalised, QSizeF size) {
    return QPointF(normalised.x() * size.width(), normalised.y() * size.height());
}

// The reverse of inView; a size that is not above 0 gives no position, which avoids dividing by
// zero.
std::optional<QPointF> normalisedIn(QPointF at, QSizeF size) {
    if (!(size.width() > 0 && size.height() > 0)) return std::nullopt;
    return QPointF(at.x() / size.width(), at.y() / size.height());
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

bool within(QPointF at, QPointF centre, double reach) { return distance(at, centre) <= reach; }

bool onBand(const QPainterPath& outline, double width, QPointF at) {
    QPainterPathStroker band;
    // The width is the whole band, so a hit reaches half of it to either side of the outline.
    band.setWidth(width);
    band.setCapStyle(Qt::FlatCap);
    band.setJoinStyle(Qt::MiterJoin);
    return band.createStroke(outline).contains(at);
}

Qt::CursorShape handCursor(bool held) { return held ? Qt::ClosedHandCursor : Qt::OpenHandCursor; }

double spotViewDiameter(double radius, double overlayScale, double viewScale) {
    if (!(viewScale > 0)) return 0;
    return 2 * radius * overlayScale / viewScale;
}

}  // namespace palomir::develop::overlay
