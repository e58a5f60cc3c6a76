#include "palomir/map/map_resampling.hpp"

#include <QPainter>
#include <QThread>
#include <algorithm>
#include <utility>
#include <vector>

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
    // Qt's own fill of the rows, wide stores a row at a time on this thread:
    // an element-wise loop is most of the GUI thread's share of a frame.
    rows.fill(water ? water->rgba() | 0xFF000000u : 0u);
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

std::vector<MapResampling::Band> MapResampling::resample(QSize pixels, double ratio,
                                                         const QImage& picture,
                                                         const QRectF& placement,
                                                         std::optional<QColor> water,
                                                         QImage& room) {
    if (pixels.isEmpty()) return {};
    const QImage::Format format =
        water ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    const int height = pixels.height();
    const int bands = std::clamp(height / 40, 1, kBands);
    const auto rowsOf = [height, bands](int band) {
        return std::pair(height * band / bands, height * (band + 1) / bands);
    };
    // The first band in the room kept between frames: the calling thread
    // always makes it.
    const auto [firstTop, firstBottom] = rowsOf(0);
    const QSize firstSize(pixels.width(), firstBottom - firstTop);
    if (room.size() != firstSize || room.format() != format) room = QImage(firstSize, format);
    room.setDevicePixelRatio(ratio);
    room.bits();  // detached here, before any band is made
    const QThread* caller = QThread::currentThread();
    QImage* first = &room;
    std::vector<QImage> made = detail::shareOut<QImage>(bands, [=](int band) {
        const auto [top, bottom] = rowsOf(band);
        if (band == 0 && QThread::currentThread() == caller) {
            // Painted while the room is its only owner, so nothing is copied.
            paintRows(*first, top, bottom, pixels, ratio, picture, placement, water);
            return *first;
        }
        QImage rows(QSize(pixels.width(), bottom - top), format);
        rows.setDevicePixelRatio(ratio);
        paintRows(rows, top, bottom, pixels, ratio, picture, placement, water);
        return rows;
    });
    std::vector<Band> result;
    result.reserve(std::size_t(bands));
    for (int band = 0; band < bands; ++band)
        result.push_back(Band{rowsOf(band).first, std::move(made[std::size_t(band)])});
    return result;
}

bool MapResampling::resampleInto(QImage& target, QPoint origin, QSize pixels, double ratio,
                                 const QImage& picture, const QRectF& placement, QColor water,
                                 std::vector<Band>& fromPool) {
    fromPool.clear();
    const QImage::Format format = target.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Written to in place: an image sharing its pixels would change too.
    if (!target.isDetached() || !target.rect().contains(QRect(origin, pixels))) return false;
    if (pixels.isEmpty()) return true;
    const int height = pixels.height();
    const int bands = std::clamp(height / 40, 1, kBands);
    const auto rowsOf = [height, bands](int band) {
        return std::pair(height * band / bands, height * (band + 1) / bands);
    };
    const qsizetype stride = target.bytesPerLine();
    uchar* const start = target.bits() + origin.y() * stride + origin.x() * 4;
    const QThread* caller = QThread::currentThread();
    const std::optional<QColor> over = water;
    std::vector<QImage> made = detail::shareOut<QImage>(bands, [=](int band) {
        const auto [top, bottom] = rowsOf(band);
        if (QThread::currentThread() == caller) {
            // Opaque rows: as an RGB32 band they hold the bits that a copy of
            // one would leave in any of the three formats.
            QImage rows(start + top * stride, pixels.width(), bottom - top, stride,
                        QImage::Format_RGB32);
            rows.setDevicePixelRatio(ratio);
            paintRows(rows, top, bottom, pixels, ratio, picture, placement, over);
            return QImage();
        }
        QImage rows(QSize(pixels.width(), bottom - top), QImage::Format_RGB32);
        rows.setDevicePixelRatio(ratio);
        paintRows(rows, top, bottom, pixels, ratio, picture, placement, over);
        return rows;
    });
    for (int band = 0; band < bands; ++band)
        if (!made[std::size_t(band)].isNull())
            fromPool.push_back(Band{rowsOf(band).first, std::move(made[std::size_t(band)])});
    return true;
}

}  // namespace palomir::map
