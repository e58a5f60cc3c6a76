/*
 * Draws an image as a series of horizontal bands when it covers many device rows, and in one call
 * otherwise. A draw that maps source pixels one to one onto device pixels is split into separate
 * copies of rows. A scaled or shifted one repeats the whole draw under a clip that moves down band
 * by band.
 */
#include "palomir/style/banded_draw.hpp"

#include <QTransform>
#include <algorithm>
#include <cmath>

namespace palomir::style {
namespace {

// The tolerance absorbs rounding in the transform: 12.0000004 counts as whole, 12.5 does not.
bool whole(double value) { return std::abs(value - std::round(value)) < 1e-6; }

}  // namespace

void drawImageInBands(QPainter& painter, const QRectF& target, const QImage& image,
                      const QRectF& source) {
    if (image.isNull() || target.isEmpty() || source.isEmpty()) return;
    const QTransform device = painter.deviceTransform();
    const QRectF onDevice = device.mapRect(target);
    // Under a rotation or shear, bands of device rows would not be rows of the target, so such
    // draws stay whole.
    if (device.type() > QTransform::TxScale || onDevice.height() <= kSampledBandRows) {
        painter.drawImage(target, image, source);
        return;
    }
    // Whole source pixels onto whole device pixels, one to one: each band is
    // a copy of its own rows, nothing sampled across its edges.
    const bool copy = device.m11() > 0 && device.m22() > 0 && whole(onDevice.left()) &&
                      whole(onDevice.top()) && whole(source.left()) && whole(source.top()) &&
                      whole(source.width()) && whole(source.height()) &&
                      std::abs(onDevice.width() - source.width()) < 1e-6 &&
                      std::abs(onDevice.height() - source.height()) < 1e-6;
    if (copy && onDevice.height() <= kImageBandRows) {
        painter.drawImage(target, image, source);
        return;
    }
    if (copy) {
        // 400 source rows on a target 200 points high give 0.5 points per row, which turns each
        // band's row offset into points.
        const double pointsPerRow = target.height() / source.height();
        const int rows = int(std::lround(source.height()));
        const int first = int(std::lround(source.top()));
        for (int top = 0; top < rows; top += kImageBandRows) {
            const int band = std::min(kImageBandRows, rows - top);
            painter.drawImage(QRectF(target.left(), target.top() + top * pointsPerRow,
                                     target.width(), band * pointsPerRow),
                              image, QRectF(source.left(), first + top, source.width(), band));
        }
        return;
    }
    // Anything else samples across rows: the whole draw, clipped to one band
    // of device rows at a time, so that each pixel is sampled as in one draw.
    const QTransform back = device.inverted();
    // Rounded outwards, so that pixels the target only partly covers fall inside a band too.
    const double left = std::floor(onDevice.left());
    const double right = std::ceil(onDevice.right());
    const int last = int(std::ceil(onDevice.bottom()));
    for (int top = int(std::floor(onDevice.top())); top < last; top += kSampledBandRows) {
        // Bands are laid out in device pixels, but the clip is set in the painter's coordinates,
        // hence the way back.
        const QRectF band =
            back.mapRect(QRectF(left, top, right - left, std::min(kSampledBandRows, last - top)));
        // Without the restore, each clip would intersect the previous band's and leave nothing to
        // draw.
        painter.save();
        painter.setClipRect(band, Qt::IntersectClip);
        painter.drawImage(target, image, source);
        painter.restore();
    }
}

void drawImageInBands(QPainter& painter, const QRectF& target, const QImage& image) {
    drawImageInBands(painter, target, image, QRectF(image.rect()));
}

void drawImageInBands(QPainter& painter, QPointF at, const QImage& image) {
    // An image 200 pixels wide at a pixel ratio of 2 covers 100 points, while its source rectangle
    // stays in pixels.
    drawImageInBands(painter, QRectF(at, image.deviceIndependentSize()), image,
                     QRectF(image.rect()));
}

}  // namespace palomir::style
