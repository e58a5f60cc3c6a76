/*
 * Holds two faster ways of blurring to the results of plain ones, pixel for pixel. The first test
 * blurs layers in place with blurLayer and compares them with blurImage, and also checks that the
 * returned rectangle encloses all that is lit. The second paints glows with paintBlurredLayer and
 * compares them with a helper here that draws, blurs and scales the whole layer in one piece. That
 * helper is the reference, so its choice of layer size and resolution must stay in step with the
 * painter's.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdint>
#include <functional>

#include "palomir/style/detail/layer_blur.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/rim_painter.hpp"

namespace palomir::style {
namespace {

// A glow layer: a few translucent strokes, one of them running off the
// left and top edges.
QImage strokes(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(242, 207, 29, 200), 6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(-4, 12), QPointF(size.width() * 0.6, 3.5));
    p.setPen(QPen(QColor(255, 59, 48, 90), 1.5));
    // Qt counts arc angles in sixteenths of a degree, so this is an arc of 200 degrees.
    p.drawArc(QRectF(size.width() * 0.5, size.height() * 0.3, 40, 30), 0, 200 * 16);
    return image;
}

// Every pixel set, premultiplied, channels up to the full 255: the box
// sums reach the whole range they can take.
QImage noise(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t state = 12345;
    const auto next = [&] { return (state = state * 1664525 + 1013904223) >> 24; };
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // One diagonal in seven is opaque. Blue is set to alpha itself, the highest value a
            // premultiplied channel may have, so it reaches 255 there.
            const int a = (x + y) % 7 == 0 ? 255 : int(next());
            image.setPixel(x, y, qRgba(int(next()) * a / 255, int(next()) * a / 255, a, a));
        }
    return image;
}

TEST(LayerBlur, SamePixelsAsBlurImage) {
    // The sizes include odd ones and a layer of 7 by 5, which is smaller than the larger radii and
    // so puts both edges within reach of the blur at once.
    const QImage layers[] = {strokes({140, 60}), noise({53, 29}), strokes({7, 5})};
    for (const QImage& layer : layers) {
        for (const double radius :
             {0.0, 0.3, 0.5, 1.0, 2.5, 3.0, 4.0, 6.0, 8.0, 10.0, 12.0, 16.0}) {
            // blurLayer changes the image it is given, so each radius starts from a fresh copy of
            // the layer.
            QImage fast = layer;
            const QRect lit = detail::blurLayer(fast, radius);
            const QImage reference = blurImage(layer, radius);
            EXPECT_EQ(fast, reference)
                << layer.width() << " × " << layer.height() << " at " << radius;
            // Nothing outside the rectangle it returns.
            for (int y = 0; y < fast.height(); ++y)
                for (int x = 0; x < fast.width(); ++x) {
                    if (lit.contains(x, y)) continue;
                    // The rectangle may be larger than the lit part but never smaller: a caller
                    // that draws only this part would lose whatever lies outside.
                    ASSERT_EQ(fast.pixel(x, y), 0u) << x << ", " << y << " at " << radius;
                }
        }
    }
    QImage clear(30, 20, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    // With nothing lit the rectangle is empty, although the blur's radius is not zero.
    EXPECT_TRUE(detail::blurLayer(clear, 8).isEmpty());
}

// The layer as a whole: drawn, blurred and scaled up in one piece.
void paintWholeLayer(QPainter& painter, const QRectF& bounds, double radius, double opacity,
                     const std::function<void(QPainter&)>& draw) {
    // From radius 3 on, the layer has at most one pixel per unit and is scaled up when drawn. On a
    // device of scale 2, radius 4 gives a layer at ratio 1 and radius 2 one at ratio 2.
    const double ratio = radius >= 3 ? std::min(painter.device()->devicePixelRatioF(), 1.0)
                                     : painter.device()->devicePixelRatioF();
    // The glow gets twice the radius of room on each side. For radius 12 and the host below, the
    // area starts at 16 - 24 = -8, outside the device.
    const QRectF area = bounds.adjusted(-2 * radius, -2 * radius, 2 * radius, 2 * radius);
    QImage layer(QSize(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        // The translation comes after the scale in code and so applies to points first: the area's
        // corner lands on the layer's first pixel whatever the ratio.
        p.translate(-area.topLeft());
        draw(p);
    }
    // The blur works in layer pixels, so the radius is scaled by the same ratio as the layer.
    layer = blurImage(std::move(layer), radius * ratio);
    layer.setDevicePixelRatio(ratio);
    painter.save();
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area.topLeft(), layer);
    painter.restore();
}

// Drawing only the lit part of a glow, in bands, changes no pixel: comets
// at several phases, on whole and fractional scales and offsets.
TEST(BlurredLayer, SamePixelsAsTheWholeLayer) {
    const QRectF host(16, 16, 300, 34);
    for (const double scale : {1.0, 2.0, 1.5}) {
        for (const QPointF shift : {QPointF(0, 0), QPointF(0.25, 0.5)}) {
            // 3 is the first radius drawn at the reduced resolution and 2 lies below that limit,
            // so both sides of it are covered.
            for (const double radius : {12.0, 4.0, 3.0, 2.0}) {
                for (const double phase : {0.0, 0.12, 0.3, 0.45, 0.61, 0.83}) {
                    const QPainterPath path = rimPath(capsuleShape(), host, 6);
                    const auto comets = [&](QPainter& p) {
                        RimPainter::paintComets(p, path, phase, rimAccent(), 6);
                    };
                    QImage images[2];
                    for (int k = 0; k < 2; ++k) {
                        // The host plus 16 on each side: 332 by 66 units, or 498 by 99 pixels at
                        // scale 1.5.
                        images[k] = QImage((QSizeF(332, 66) * scale).toSize(),
                                           QImage::Format_ARGB32_Premultiplied);
                        images[k].setDevicePixelRatio(scale);
                        images[k].fill(QColor(40, 44, 52));
                        QPainter p(&images[k]);
                        p.translate(shift);
                        if (k == 0)
                            paintBlurredLayer(p, host, radius, 0.8, comets);
                        else
                            paintWholeLayer(p, host, radius, 0.8, comets);
                    }
                    EXPECT_EQ(images[0], images[1]) << "scale " << scale << ", shift " << shift.x()
                                                    << ", radius " << radius << ", phase " << phase;
                }
            }
        }
    }
}

}  // namespace
}  // namespace palomir::style
