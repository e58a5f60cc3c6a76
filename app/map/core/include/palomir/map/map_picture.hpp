#pragma once

// Shows a canvas's last picture for the camera a view shows now: scaled by the
// zoom difference about its centre and offset by the centres' difference (the
// short way round the world), so that panning and zooming take effect at once
// on the old picture while the new one renders. The widget that shows it
// belongs to the map views; this is its geometry and its painting.

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <optional>

#include "palomir/map/map_camera.hpp"
#include "palomir/map/map_canvas.hpp"

namespace palomir::map {

class MapPicture {
  public:
    // Where, in a view of `size` points showing `camera`, the picture drawn
    // for `drawn` lies: its frame of drawn.size centred in the view, scaled by
    // S / S_d about its centre, then offset by
    // ((d.x - c.x - nearest(d.x - c.x)) S, (d.y - c.y) S), where S and S_d are
    // the world sizes at the camera's and the drawn camera's zooms, d and c
    // their centres, and nearest rounds halves away from zero.
    static QRectF placement(const MapCanvas::Drawing& drawn, const MapCamera& camera, QSizeF size);

    // Paints `image`, answering `drawn`, at its placement with smooth
    // interpolation, wholly on the painting thread; nothing without a
    // picture or a request.
    static void paint(QPainter& painter, const QImage& image,
                      const std::optional<MapCanvas::Drawing>& drawn, const MapCamera& camera,
                      QSizeF size);
    // The canvas's picture.
    static void paint(QPainter& painter, const MapCanvas& canvas, const MapCamera& camera,
                      QSizeF size);
};

}  // namespace palomir::map
