#pragma once

// The canvas's picture resampled for a camera it was not drawn for (every
// frame of a zoom), into one image of the view's device pixels that a frame
// then copies whole. Resampling the view's pixels is most of such a frame's
// cost, so its rows are shared out: a few bands on the global thread pool
// (where Qt's raster engine blends each draw on its own thread) and one on
// the calling thread, each sampled exactly as one draw of the whole picture
// would sample it; bands no pool thread has begun by the time the calling
// thread is done with its own are its too (detail::shareOut). Any thread;
// one call at a time per image.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <optional>

namespace palomir::map {

struct MapResampling {
    MapResampling() = delete;

    // Bands of rows at most, the calling thread's included.
    static constexpr int kBands = 4;

    // Fills `into` (made anew when its size or format differs: `pixels`
    // device pixels at display scale `ratio`) with `picture` drawn smoothly
    // into `placement` (in points), over `water` when given (an opaque image,
    // RGB32) or over transparency (ARGB32 premultiplied).
    static void resample(QImage& into, QSize pixels, double ratio, const QImage& picture,
                         const QRectF& placement, std::optional<QColor> water);
};

}  // namespace palomir::map
