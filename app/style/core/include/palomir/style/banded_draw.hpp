#pragma once

// Pictures drawn whole by the painting thread. Qt's raster engine hands the
// blend of a draw that spans many device rows to its thread pool; for the
// pictures of a frame (a map, a grid cell, a marker) waking the pool, and on
// a busy machine waiting for it, costs more than the blend. These draws go in
// bands of device rows, each too short to be shared out, and give the pixels
// one draw would.

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace palomir::style {

// Device rows a band covers at most: Qt shares out the blend of a copy of 96
// rows or more, and that of a smoothly scaled-down picture of fewer (32 rows
// already are shared out there, 24 are not).
inline constexpr int kImageBandRows = 64;
inline constexpr int kSampledBandRows = 24;

// As QPainter::drawImage(target, image, source), in bands of device rows: a
// copy onto whole device pixels in bands of the source, any other draw under
// a translating or scaling transform clipped to each band in turn; one draw
// when it spans no more than a band, or under a rotation or shear.
void drawImageInBands(QPainter& painter, const QRectF& target, const QImage& image,
                      const QRectF& source);
// The whole image into `target`.
void drawImageInBands(QPainter& painter, const QRectF& target, const QImage& image);
// The whole image at its own size (by its device pixel ratio) from `at`.
void drawImageInBands(QPainter& painter, QPointF at, const QImage& image);

}  // namespace palomir::style
