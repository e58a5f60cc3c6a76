#include "palomir/map/map_resampling.hpp"

#include <QPainter>
#include <QThreadPool>
#include <algorithm>
#include <cstring>
#include <latch>
#include <utility>
#include <vector>

#include "palomir/style/banded_draw.hpp"

namespace palomir::map {
namespace {

// Rows first...last of `into`: cleared (or filled with the water), then the
// picture drawn over them under the whole picture's transform, clipped to
// the rows. `onCaller` draws in short bands, as Qt would otherwise hand a
// long draw from the GUI thread to its pool and wait for it.
void paintRows(uchar* bits, QSize size, qsizetype stride, QImage::Format format, double ratio,
               int first, int last, const QImage& picture, const QRectF& placement,
               std::optional<QColor> water, bool onCaller) {
    if (first >= last) return;
    // An image of its own over the shared pixels: painters on other threads
    // touch other rows of the same memory, never this object.
    QImage rows(bits, size.width(), size.height(), stride, format);
    rows.setDevicePixelRatio(ratio);
    const QRgb fill = water ? water->rgba() | 0xFF000000u : 0u;
    for (int y = first; y < last; ++y) {
        auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
        if (fill == 0)
            std::memset(line, 0, std::size_t(size.width()) * sizeof(QRgb));
        else
            std::fill(line, line + size.width(), fill);
    }
    if (picture.isNull()) return;
    QPainter painter(&rows);
    // As the map's own frame paints: the picture's edges, where they fall
    // between pixels, are smoothed too.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(QRectF(0, first / ratio, size.width() / ratio, (last - first) / ratio));
    if (onCaller)
        style::drawImageInBands(painter, placement, picture);
    else
        painter.drawImage(placement, picture);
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
    // The bits, detached here, once; the bands write through them.
    uchar* bits = into.bits();
    const qsizetype stride = into.bytesPerLine();
    const int height = pixels.height();
    const int bands = std::clamp(height / 64, 1, kBands);
    std::vector<std::pair<int, int>> rows;
    for (int b = 0; b < bands; ++b) rows.emplace_back(height * b / bands, height * (b + 1) / bands);
    std::latch done(bands - 1);
    std::vector<std::pair<int, int>> here{rows.front()};
    for (int b = 1; b < bands; ++b) {
        const auto [first, last] = rows[std::size_t(b)];
        const bool started = QThreadPool::globalInstance()->tryStart([&, first, last] {
            paintRows(bits, pixels, stride, format, ratio, first, last, picture, placement, water,
                      false);
            done.count_down();
        });
        if (!started) {
            here.emplace_back(first, last);
            done.count_down();
        }
    }
    for (const auto& [first, last] : here)
        paintRows(bits, pixels, stride, format, ratio, first, last, picture, placement, water,
                  true);
    done.wait();
}

}  // namespace palomir::map
