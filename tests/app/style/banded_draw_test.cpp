/*
 * Checks that drawing a picture in bands leaves exactly the pixels that a single drawImage call
 * leaves. Both ways draw the same generated picture onto equal devices, and the results are
 * compared whole, without tolerance. The cases vary what could shift a sample at the seam between
 * two bands: display scale, fractional offsets, scaling with and without smoothing, the painter's
 * transform, and targets that run past the device.
 */
#include "palomir/style/banded_draw.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cstdint>
#include <functional>

namespace palomir::style {
namespace {

// A picture with detail in every row and column, partly translucent: any
// sample taken from another place than one draw takes shows.
QImage detailed(QSize size, double ratio) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The fixed start value gives a repeatable sequence. The state wraps at 32 bits and its top
    // byte is used, so next() returns 0 to 255.
    std::uint32_t state = 977;
    const auto next = [&] { return (state = state * 1664525 + 1013904223) >> 24; };
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int a = (x / 7 + y / 5) % 3 == 0 ? 255 : int(next());
            // The format is premultiplied, so no colour channel may exceed alpha; hence each is
            // scaled by a / 255.
            image.setPixel(x, y,
                           qRgba(int(next()) * a / 255, (x * 3 + y) % 256 * a / 255,
                                 int(next()) * a / 255, a));
        }
    image.setDevicePixelRatio(ratio);
    return image;
}

struct Case {
    const char* name;
    double ratio;      // of the device drawn on, and of the picture
    QTransform world;  // the painter's own transform
    QRectF target;     // empty: the picture at its own size from target's corner
    QRectF source;     // empty: the whole picture
    bool smooth;
    double opacity;
};

QImage drawn(
    const Case& c, const QImage& picture,
    const std::function<void(QPainter&, const QRectF&, const QImage&, const QRectF&)>& draw) {
    QImage device(QSize(420, 330), QImage::Format_ARGB32_Premultiplied);
    // The opaque ground makes seams visible: a row left out shows the ground, and a translucent
    // row drawn twice is blended twice.
    device.fill(QColor(20, 60, 90));
    device.setDevicePixelRatio(c.ratio);
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, c.smooth);
    painter.setOpacity(c.opacity);
    painter.setTransform(c.world);
    const QRectF source = c.source.isEmpty() ? QRectF(picture.rect()) : c.source;
    // Dividing by the picture's ratio maps its pixels one to one. A source of 300 by 400 at ratio
    // 2 becomes a target of 150 by 200, which covers 300 by 400 device pixels again.
    const QRectF target =
        c.target.isEmpty() ? QRectF(c.target.topLeft(), source.size() / picture.devicePixelRatio())
                           : c.target;
    draw(painter, target, picture, source);
    return device;
}

TEST(BandedDraw, SamePixelsAsOneDraw) {
    const Case cases[] = {
        {"a copy onto whole pixels", 1, {}, QRectF(12, 7, 0, 0), {}, true, 1},
        {"a copy at scale 2", 2, {}, QRectF(12.5, 7, 0, 0), {}, true, 1},
        {"a copy of a part", 2, {}, QRectF(3, 4, 0, 0), QRectF(10, 17, 300, 400), true, 0.7},
        {"a copy moved by a fraction", 1, {}, QRectF(12.25, 7.6, 0, 0), {}, true, 1},
        {"scaled up smoothly", 2, {}, QRectF(-20.3, -11.7, 260.5, 230.25), {}, true, 1},
        {"scaled down smoothly", 1, {}, QRectF(5.5, 3.25, 201, 170.5), {}, true, 0.6},
        {"scaled without smoothing", 1.5, {}, QRectF(1.1, 2.2, 250, 190), {}, false, 1},
        {"at a fractional display scale", 1.5, {}, QRectF(4, 5, 0, 0), {}, true, 1},
        {"under a painter's scale",
         1,
         QTransform::fromScale(1.7, 1.7).translate(3.3, 1),
         QRectF(0, 0, 0, 0),
         {},
         true,
         1},
        {"under a rotation", 1, QTransform().rotate(9), QRectF(40, 10, 0, 0), {}, true, 1},
        {"reaching past the device", 2, {}, QRectF(-40, 120, 300, 260), {}, true, 1},
    };
    for (const Case& c : cases) {
        // The picture takes the device's ratio, so a case without a target size is a plain copy
        // unless an offset or transform moves it off the pixel grid. At 420 rows it is taller than
        // the device's 330, so at its own size it also runs past the bottom.
        const QImage picture = detailed(QSize(380, 420), c.ratio);
        const QImage one =
            drawn(c, picture, [](QPainter& p, const QRectF& t, const QImage& i, const QRectF& s) {
                p.drawImage(t, i, s);
            });
        const QImage banded =
            drawn(c, picture, [](QPainter& p, const QRectF& t, const QImage& i, const QRectF& s) {
                drawImageInBands(p, t, i, s);
            });
        EXPECT_EQ(banded, one) << c.name;
    }
}

TEST(BandedDraw, ThePictureAtItsOwnSize) {
    const QImage picture = detailed(QSize(200, 300), 2);
    QImage one(QSize(260, 360), QImage::Format_ARGB32_Premultiplied);
    one.fill(Qt::transparent);
    one.setDevicePixelRatio(2);
    // The copy keeps the size and ratio, and the two images stop sharing pixels as soon as one is
    // painted on.
    QImage banded = one;
    {
        QPainter p(&one);
        p.drawImage(QPointF(8, 9.5), picture);
    }
    {
        QPainter p(&banded);
        drawImageInBands(p, QPointF(8, 9.5), picture);
    }
    // At ratio 2 the offset (8, 9.5) is pixel (16, 19), so the 200 by 300 picture lies on whole
    // pixels and entirely inside the device.
    EXPECT_EQ(banded, one);
    // Drawn at all: not the untouched device.
    QImage clear(one.size(), one.format());
    clear.fill(Qt::transparent);
    clear.setDevicePixelRatio(2);
    // Without this the comparison above would also hold if both ways had drawn nothing.
    EXPECT_NE(banded, clear);
}

}  // namespace
}  // namespace palomir::style
