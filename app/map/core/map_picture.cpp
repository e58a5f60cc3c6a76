/*
 * Shows a finished map picture under a camera that may have moved or zoomed since it was drawn, by
 * scaling and shifting the image. The canvas overload of paint passes on the canvas's image and
 * its record of the drawing, and the other overload fills the rectangle that placement works out.
 */
#include "palomir/map/map_picture.hpp"

#include <cmath>

#include "palomir/style/banded_draw.hpp"

namespace palomir::map {

QRectF MapPicture::placement(const MapCanvas::Drawing& drawn, const MapCamera& camera,
                             QSizeF size) {
    const double worldSize = camera.worldSize();
    const double factor = worldSize / drawn.camera.worldSize();
    const MapPoint d = drawn.camera.center();
    const MapPoint c = camera.center();
    const double dx = d.x - c.x;
    // The world repeats sideways, so the shorter way round is taken: a drawn centre at 0.95 seen
    // from 0.05 gives dx 0.9, which becomes -0.1. Latitude has no such wrap.
    const double offsetX = (dx - std::round(dx)) * worldSize;
    const double offsetY = (d.y - c.y) * worldSize;
    const double width = drawn.size.width() * factor;
    const double height = drawn.size.height() * factor;
    const double middleX = size.width() / 2 + offsetX;
    const double middleY = size.height() / 2 + offsetY;
    return {middleX - width / 2, middleY - height / 2, width, height};
}

void MapPicture::paint(QPainter& painter, const QImage& image,
                       const std::optional<MapCanvas::Drawing>& drawn, const MapCamera& camera,
                       QSizeF size) {
    if (image.isNull() || !drawn) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A zoom step draws this every frame: on the painting thread, in bands.
    style::drawImageInBands(painter, placement(*drawn, camera, size), image);
    painter.restore();
}

void MapPicture::paint(QPainter& painter, const MapCanvas& canvas, const MapCamera& camera,
                       QSizeF size) {
    paint(painter, canvas.image(), canvas.drawn(), camera, size);
}

}  // namespace palomir::map
