#include "palomir/style/detail/layer_blur.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdint>

#include "palomir/style/glass_painter.hpp"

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
            const int a = (x + y) % 7 == 0 ? 255 : int(next());
            image.setPixel(x, y, qRgba(int(next()) * a / 255, int(next()) * a / 255, a, a));
        }
    return image;
}

TEST(LayerBlur, SamePixelsAsBlurImage) {
    const QImage layers[] = {strokes({140, 60}), noise({53, 29}), strokes({7, 5})};
    for (const QImage& layer : layers) {
        for (const double radius : {0.0, 0.3, 0.5, 1.0, 2.5, 3.0, 4.0, 6.0, 8.0, 10.0, 12.0, 16.0}) {
            QImage fast = layer;
            const QRect lit = detail::blurLayer(fast, radius);
            const QImage reference = blurImage(layer, radius);
            EXPECT_EQ(fast, reference) << layer.width() << " × " << layer.height() << " at " << radius;
            // Nothing outside the rectangle it returns.
            for (int y = 0; y < fast.height(); ++y)
                for (int x = 0; x < fast.width(); ++x) {
                    if (lit.contains(x, y)) continue;
                    ASSERT_EQ(fast.pixel(x, y), 0u) << x << ", " << y << " at " << radius;
                }
        }
    }
    QImage clear(30, 20, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    EXPECT_TRUE(detail::blurLayer(clear, 8).isEmpty());
}

}  // namespace
}  // namespace palomir::style
