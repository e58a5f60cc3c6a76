#pragma once

// The canvas's picture resampled for a camera it was not drawn for (every
// frame of a zoom), into bands of the view's device pixels that a frame then
// copies whole. Resampling the view's pixels is most of such a frame's cost,
// so the bands are shared out: a few on the global thread pool (where Qt's
// raster engine blends each draw on its own thread) and the first on the
// calling thread, each sampled exactly as one draw of the whole picture would
// sample it; bands no pool thread has finished by the time the calling thread
// is done with its own are made by it (detail::shareOut). Any thread.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <optional>
#include <vector>

namespace palomir::map {

struct MapResampling {
    MapResampling() = delete;

    // Bands of rows at most, the calling thread's included: short ones, so
    // that the threads share the frame evenly and a band still under way on
    // a pool thread when the calling thread runs out, made again there,
    // costs it little.
    static constexpr int kBands = 24;

    // One band: its first row and its pixels, at display scale `ratio`.
    struct Band {
        int top = 0;
        QImage rows;
    };

    // `picture` drawn smoothly into `placement` (in points) over an image of
    // `pixels` device pixels at display scale `ratio`, in bands from the top:
    // over `water` when given (opaque, RGB32) or over transparency (ARGB32
    // premultiplied). The first band is made in `room` when it is of the
    // band's size and format and not shared, else anew into it.
    static std::vector<Band> resample(QSize pixels, double ratio, const QImage& picture,
                                      const QRectF& placement, std::optional<QColor> water,
                                      QImage& room);
    // The same over the water, painted into `target`, an image that holds the
    // view's device pixels from `origin` and that nothing else touches until
    // this returns: the bands the calling thread makes are painted there
    // straight away, saving their copy, and only the bands made on the pool
    // come back, for the caller to copy into it. False, with nothing painted,
    // when `target` cannot be painted so (not of a 32-bit RGB format, shared
    // with another image, or not holding the view's pixels from `origin`).
    static bool resampleInto(QImage& target, QPoint origin, QSize pixels, double ratio,
                             const QImage& picture, const QRectF& placement, QColor water,
                             std::vector<Band>& fromPool);
};

}  // namespace palomir::map
