#pragma once

// Plain loops over the pixels of a premultiplied image for the inside of a
// shape, where every pixel is wholly covered: a solid fill and the grain's
// blend. The raster engine spends most of a large surface's paint there on
// span bookkeeping and on handing the work to its threads. A loop is used only
// where it gives the engine's own result to the byte, which is checked once
// per colour or blend against the engine itself; otherwise the caller paints
// through the engine as before. Any thread, one painter each.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QTransform>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace palomir::style::detail {

// The largest rectangle, inset evenly from the shape's bounds, that lies
// wholly inside the shape; empty when there is none.
QRectF insideRect(const QPainterPath& shape);

// A painter that draws straight onto the pixels of an ARGB32-premultiplied
// or RGB32 image (its own, or the one a widget's painting goes to), with no
// clip of its own, full opacity, source-over, and a transform that is a
// uniform scale and a move by whole pixels.
struct DirectArea {
    QImage* image = nullptr;
    QTransform toDevice;
    // Image pixels wholly inside the shape and at least `inset` points (and
    // two pixels) away from its outline; never empty.
    QRect inside;
    // The engine's system clip in image pixels (a widget's region to paint);
    // empty for the whole image.
    QRegion limit;
    // The parts of `rect` in the image and within `limit`.
    std::vector<QRect> pieces(const QRect& rect) const;
    // The image outside `inside`, as up to four rectangles of image pixels,
    // and the same in the painter's coordinates, for what the engine still
    // paints there.
    std::array<QRect, 4> ringPixels() const;
    std::array<QRectF, 4> ring() const;
};

// How much of each image pixel a shape covers, as the engine rasterises it: a
// Format_Alpha8 image whose pixel (0, 0) lies on the image pixel `origin`.
struct CoverageMask {
    QImage alpha;
    QPoint origin;
};

// The coverage `paint` leaves when it draws opaque white with the painter set
// to `toDevice` (moved to the mask's origin), kept for the shapes painted last
// under `kind` (the caller's name for what `paint` draws). Absent the first
// time a shape is asked for: making a mask costs about one paint through the
// engine, which pays only for a shape that is painted again.
std::optional<CoverageMask> keptCoverage(const QPainterPath& shape, const QTransform& toDevice,
                                         int kind, const std::function<void(QPainter&)>& paint);

// Fills one over the other across the ring of `area`, each through its mask,
// as the engine fills partly covered pixels; false (and nothing drawn) where
// the loop would not give the engine's result for one of them.
struct MaskedFill {
    const CoverageMask* mask;
    QColor color;
};
bool fillRing(const DirectArea& area, std::initializer_list<MaskedFill> fills);

// The grain over the ring of `area` through `mask` (a clip's coverage), as
// blendGrainInside does inside; false (and nothing drawn) where the loop
// would not give the engine's result.
bool blendGrainRing(const DirectArea& area, const CoverageMask& mask, const QImage& tile,
                    QPoint tileOrigin, QPainter::CompositionMode mode, double opacity);

// The direct area of `shape` on `painter`, if the painter allows one and the
// shape's inside is large enough to be worth it.
std::optional<DirectArea> directArea(QPainter& painter, const QPainterPath& shape, double inset);

// `colors` one over the other across the area's inside, as the engine fills
// wholly covered pixels; false (and nothing drawn) where the loop would not
// give the engine's result for one of them.
bool fillInside(const DirectArea& area, std::initializer_list<QColor> colors);

// The grain tile (a Format_Grayscale8 image) tiled over the area's inside
// from the image pixel `tileOrigin`, in `mode` (screen or multiply) at
// `opacity`, as the engine blends a texture brush over wholly covered pixels;
// false (and nothing drawn) where the loop would not give the engine's result.
bool blendGrainInside(const DirectArea& area, const QImage& tile, QPoint tileOrigin,
                      QPainter::CompositionMode mode, double opacity);

}  // namespace palomir::style::detail
