#include "palomir/map/map_resampling.hpp"

#include <QPainter>
#include <QThread>
#include <algorithm>
#include <cstring>

#include "palomir/map/shared_work.hpp"
#include "palomir/style/banded_draw.hpp"

namespace palomir::map {
namespace {

// Rows first...last of a picture `size` device pixels large, into an image
// that holds them from its own first row: cleared (or filled with the water),
// then the picture drawn over them under the whole picture's transform moved
// up by `first` rows, clipped to the rows; in short bands, as Qt would hand a
// long draw from the GUI thread to its pool and wait for it.
void paintRows(QImage& rows, int first, int last, QSize size, double ratio, const QImage& picture,
               const QRectF& placement, std::optional<QColor> water) {
    const QRgb fill = water ? water->rgba() | 0xFF000000u : 0u;
    for (int y = 0; y < last - first; ++y) {
        auto* line = reinterpret_cast<QRgb*>(rows.scanLine(y));
        std::fill(line, line + size.width(), fill);
    }
    if (picture.isNull()) return;
    QPainter painter(&rows);
    // As the map's own frame paints: the picture's edges, where they fall
    // between pixels, are smoothed too.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(0, -first / ratio);
    painter.setClipRect(QRectF(0, first / ratio, size.width() / ratio, (last - first) / ratio));
    style::drawImageInBands(painter, placement, picture);
}

}  // namespace

void MapResampling::resample(QImage& into, QSize pixels, double ratio, const QImage& picture,
                             const QRectF& placement, std::optional<QColor> water) {
    const QImage::Format format =
        water ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (pixels.isEmpty()) {
        into = QImage();
        return;
    }
    if (into.size() != pixels || into.format() != format) into = QImage(pixels, format);
    into.setDevicePixelRatio(ratio);
    const int height = pixels.height();
    const int bands = std::clamp(height / 64, 1, kBands);
    const auto rowsOf = [height, bands](int band) {
        return std::pair(height * band / bands, height * (band + 1) / bands);
    };
    // Part 0 is painted in place; the others into images of their own, which
    // only this thread copies in, so that a late one touches nothing shown.
    uchar* bits = into.bits();
    const qsizetype stride = into.bytesPerLine();
    const QThread* caller = QThread::currentThread();
    const std::vector<QImage> made = detail::shareOut<QImage>(bands, [=](int band) {
        const auto [first, last] = rowsOf(band);
        QImage rows;
        if (band == 0 && QThread::currentThread() == caller) {
            rows = QImage(bits, pixels.width(), last - first, stride, format);
        } else {
            rows = QImage(QSize(pixels.width(), last - first), format);
        }
        rows.setDevicePixelRatio(ratio);
        paintRows(rows, first, last, pixels, ratio, picture, placement, water);
        return band == 0 ? QImage() : rows;
    });
    for (int band = 1; band < bands; ++band) {
        const auto [first, last] = rowsOf(band);
        const QImage& rows = made[std::size_t(band)];
        for (int y = first; y < last; ++y)
            std::memcpy(bits + y * stride, rows.constScanLine(y - first),
                        std::size_t(pixels.width()) * sizeof(QRgb));
    }
}

}  // namespace palomir::map
