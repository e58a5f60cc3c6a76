#include "palomir/style/glass_painter.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "palomir/style/detail/box_radii.hpp"
#include "palomir/style/detail/direct_paint.hpp"
#include "style_shots.hpp"

namespace palomir::style {
namespace {

// A checkerboard of two greys with coloured stripes, so that translucency shows.
QImage patterned(QSize size, double ratio) {
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    for (int y = 0; y < size.height(); y += 20)
        for (int x = 0; x < size.width(); x += 20)
            p.fillRect(x, y, 20, 20,
                       ((x + y) / 20) % 2 ? QColor(200, 200, 200) : QColor(60, 60, 60));
    p.fillRect(0, size.height() / 2 - 10, size.width(), 20, QColor(30, 120, 220));
    return image;
}

TEST(GrainTexture, BytesAsTheGeneratorGivesThem) {
    const auto& bytes = GrainTexture::bytes();
    EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.begin() + 8),
              (std::vector<int>{36, 192, 110, 154, 206, 31, 99, 80}));
    EXPECT_EQ(*std::min_element(bytes.begin(), bytes.end()), 6);
    EXPECT_EQ(*std::max_element(bytes.begin(), bytes.end()), 252);
    const double mean = std::accumulate(bytes.begin(), bytes.end(), 0.0) / bytes.size();
    EXPECT_NEAR(mean, 127.6, 0.05);

    const QImage& tile = GrainTexture::image();
    EXPECT_EQ(tile.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(tile.size(), QSize(160, 160));
    EXPECT_EQ(tile.devicePixelRatio(), 2);
    EXPECT_EQ(tile.constScanLine(1)[0], bytes[160]);
    EXPECT_EQ(&GrainTexture::image(), &GrainTexture::image());
}

TEST(BlurImage, SpreadsAndKeepsTheTotal) {
    QImage dot(41, 41, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    for (int y = 18; y < 23; ++y)
        for (int x = 18; x < 23; ++x) dot.setPixel(x, y, qRgba(255, 255, 255, 255));
    const auto alphaSum = [](const QImage& image) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y));
        return sum;
    };
    const QImage blurred = blurImage(dot, 8);
    EXPECT_EQ(blurred.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_LT(qAlpha(blurred.pixel(20, 20)), 255);
    EXPECT_GT(qAlpha(blurred.pixel(26, 20)), 0);
    EXPECT_EQ(qAlpha(blurred.pixel(0, 0)), 0);
    EXPECT_NEAR(alphaSum(blurred), alphaSum(dot), alphaSum(dot) * 0.03);
    // Symmetric about the dot's centre.
    EXPECT_NEAR(qAlpha(blurred.pixel(14, 20)), qAlpha(blurred.pixel(26, 20)), 2);
    EXPECT_EQ(blurImage(dot, 0), dot);
}

// The box radii of a deviation: the usual ones as they always were, and a
// feather scaled far past its layer (or not a number) bounded, not overflowed.
TEST(GlassPainter, BoxRadiiStayBoundedForAnyDeviation) {
    struct Case {
        double sigma;
        std::array<int, 3> radii;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c :
         {Case{0, {0, 0, 0}}, Case{-3, {0, 0, 0}}, Case{nan, {0, 0, 0}}, Case{0.5, {0, 0, 0}},
          Case{1, {0, 0, 1}}, Case{4, {3, 3, 4}}, Case{12, {11, 11, 12}}}) {
        EXPECT_EQ(detail::boxRadii(c.sigma), c.radii) << c.sigma;
    }
    for (const double sigma : {39062.5, 1e9, std::numeric_limits<double>::infinity()}) {
        const std::array<int, 3> radii = detail::boxRadii(sigma);
        for (const int r : radii) {
            EXPECT_GT(r, 0) << sigma;
            EXPECT_LE(r, 1 << 20) << sigma;
        }
    }
    // A huge blur of a small picture fades it instead of failing.
    QImage dot(10, 10, QImage::Format_ARGB32_Premultiplied);
    dot.fill(qRgba(255, 255, 255, 255));
    const QImage blurred = blurImage(dot, 78125);
    EXPECT_EQ(blurred.size(), dot.size());
    EXPECT_LT(qAlpha(blurred.pixel(5, 5)), 255);
}

// Draws every surface form onto a patterned ground at scale 2 and saves it.
TEST(GlassPainter, SurfacesOnNightAndDay) {
    for (Ground ground : kAllGrounds) {
        const Theme theme(ground, Backdrop::matching, false);
        QImage image = patterned({560, 300}, 2);
        QPainter p(&image);
        int row = 0;
        for (bool reduce : {false, true}) {
            const double y = 30 + row++ * 140;
            GlassPainter::paintCard(p, continuousRoundedRect({30, y, 150, 90}, 14), theme, reduce);
            GlassPainter::paintOverPhoto(p, capsule({210, y + 20, 150, 50}), theme, reduce, false);
            GlassPainter::paintOverPhoto(p, capsule({390, y + 20, 150, 50}), theme, reduce, true);
        }
        p.end();
        save(image, "surfaces-" + rawValue(ground));
    }
}

// Straight onto an image the insides of large surfaces are filled and
// grained by plain loops; the pictures must be the engine's to the byte. A
// clip over the whole image sends the same paints through the engine alone.
TEST(GlassPainter, DirectInsidesGiveTheEnginesPixels) {
    struct Case {
        Ground ground;
        bool reduce;
        QPointF move;
    };
    const std::vector<Case> cases{
        {Ground::night, false, {0, 0}},    {Ground::day, false, {0, 0}},
        {Ground::night, true, {5.5, 3}},   {Ground::day, true, {5.5, 3}},
        {Ground::night, false, {-2, 7.5}}, {Ground::day, false, {0.25, 0}},
    };
    const auto paint = [](QPainter& p, const Theme& theme, const Case& c) {
        p.translate(c.move);
        GlassPainter::paintCard(p, continuousRoundedRect({20, 20, 180, 100}, 14), theme, c.reduce);
        GlassPainter::paintOverPhoto(p, capsule({220.25, 30, 180, 70}), theme, c.reduce, true);
        const QPainterPath wide = continuousRoundedRect({20.5, 150, 380, 90}, 14);
        GlassPainter::paintOverPhoto(p, wide, theme, c.reduce, false);
        paintGrain(p, wide, theme);
        p.setRenderHint(QPainter::Antialiasing);
        paintGrain(p, wide.translated(0, -130), theme);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.ground).toStdString() + (c.reduce ? " reduced" : "") + " moved " +
                     std::to_string(c.move.x()));
        const Theme theme(c.ground, Backdrop::matching, false);
        // Twice: a shape painted again also has the ring around its inside
        // drawn by loops. On images with alpha and without (a window's).
        for (int time = 0; time < 4; ++time) {
            QImage direct = patterned({420, 260}, 2)
                                .convertToFormat(time < 2 ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
            QImage engine = direct.copy();
            {
                QPainter p(&direct);
                paint(p, theme, c);
            }
            {
                QPainter p(&engine);
                p.setClipRect(QRectF(0, 0, 420, 260));
                paint(p, theme, c);
            }
            EXPECT_TRUE(direct == engine) << "time " << time + 1;
        }
    }

    // Only where the painter draws straight onto the image's pixels; there
    // the loops are in use for every ground's fills and grain, on images with
    // and without alpha.
    const QPainterPath shape = continuousRoundedRect({10, 10, 100, 60}, 14);
    for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        QImage opaque = patterned({120, 80}, 2).convertToFormat(format);
        QPainter p(&opaque);
        const auto area = detail::directArea(p, shape, 0);
        ASSERT_TRUE(area.has_value());
        for (Ground ground : kAllGrounds) {
            const Theme theme(ground, Backdrop::matching, false);
            EXPECT_TRUE(detail::blendGrainInside(*area, GrainTexture::image(), {0, 0},
                                                 theme.grainBlendMode(), theme.grainOpacity()));
            EXPECT_TRUE(detail::fillInside(*area, {blackAt(0.45), theme.cardFill()}));
        }
    }
    QImage target = patterned({120, 80}, 2);
    QPainter p(&target);
    p.translate(0.25, 0);
    EXPECT_FALSE(detail::directArea(p, shape, 0).has_value());
    p.resetTransform();
    p.setOpacity(0.5);
    EXPECT_FALSE(detail::directArea(p, shape, 0).has_value());
    p.setOpacity(1);
    p.setClipRect(QRectF(0, 0, 60, 60));
    EXPECT_FALSE(detail::directArea(p, shape, 0).has_value());
}

QColor probe(const QImage& image, QPointF at) {
    return image.pixelColor((at * image.devicePixelRatio()).toPoint());
}

TEST(GlassPainter, ReduceTransparencyFillsAreOpaqueAndExact) {
    struct Case {
        Ground ground;
        QColor fill;
    };
    for (const Case& c :
         {Case{Ground::night, QColor(20, 20, 19)}, Case{Ground::day, colorFromHex(0xE1DFD9)}}) {
        QImage image = patterned({200, 100}, 1);
        QPainter p(&image);
        GlassPainter::paintOverPhoto(p, capsule({20, 20, 160, 60}),
                                     Theme(c.ground, Backdrop::matching, false), true, false);
        p.end();
        for (QPointF at : {QPointF(50, 30), QPointF(100, 50), QPointF(150, 70)})
            EXPECT_EQ(probe(image, at).rgb(), c.fill.rgb()) << rawValue(c.ground).toStdString();
    }
}

TEST(GlassPainter, CardGrainBlendsByGround) {
    for (Ground ground : kAllGrounds) {
        const Theme theme(ground, Backdrop::matching, false);
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        GlassPainter::paintCard(p, continuousRoundedRect({0, 0, 200, 200}, 14), theme, true);
        p.end();
        // A tile pixel covers half a point: at scale 1 each point shows the
        // grain byte of the tile pixel under it (every second one).
        const auto& bytes = GrainTexture::bytes();
        const QColor base = theme.cardFill();
        const double a = theme.grainOpacity();
        int checked = 0;
        for (QPoint at : {QPoint(40, 50), QPoint(100, 100), QPoint(61, 133), QPoint(150, 30)}) {
            const double g = bytes[(at.y() % 80) * 2 * 160 + (at.x() % 80) * 2] / 255.0;
            const double b = base.redF();
            const double blended = ground == Ground::day
                                       ? b * (1 - a) + b * g * a
                                       : b * (1 - a) + (1 - (1 - b) * (1 - g)) * a;
            EXPECT_NEAR(image.pixelColor(at).redF(), blended, 3 / 255.0)
                << rawValue(ground).toStdString() << " at " << at.x() << "," << at.y();
            ++checked;
        }
        EXPECT_EQ(checked, 4);
    }
}

TEST(GlassPainter, RimOutlineAndGlowOnlyWithRim) {
    const Theme theme(Ground::night, Backdrop::matching, false);
    for (bool rim : {false, true}) {
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        GlassPainter::paintOverPhoto(p, continuousRoundedRect({20, 20, 160, 60}, 10), theme, true,
                                     rim);
        p.end();
        const QColor edge = image.pixelColor(100, 20);  // the outline's inner pixel
        const QColor glow = image.pixelColor(100, 16);  // above the shape: glow only
        if (rim) {
            EXPECT_GT(edge.red(), 80);
            EXPECT_GT(glow.red(), glow.blue());
        } else {
            EXPECT_EQ(edge.rgb(), QColor(20, 20, 19).rgb());
            EXPECT_EQ(glow.red(), glow.blue());
        }
    }
}

}  // namespace
}  // namespace palomir::style

namespace palomir::style {
namespace {

// A solid accent square drawn with the accent edge on a white ground at scale 2.
QImage accentEdged(const Theme& theme, bool isOn) {
    QImage content(QSize(20, 20), QImage::Format_ARGB32_Premultiplied);
    content.fill(Theme::accent());
    content.setDevicePixelRatio(2);
    QImage canvas(QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    canvas.setDevicePixelRatio(2);
    QPainter p(&canvas);
    paintAccentEdge(p, content, QPointF(5, 5), theme, isOn);
    return canvas;
}

TEST(AccentEdge, HairlineShadowsOnlyOnALightMarkGround) {
    const Theme light(Ground::day, Backdrop::matching, false);  // cards on day: light
    const QImage on = accentEdged(light, true);
    const QImage off = accentEdged(light, false);
    const QImage photo = accentEdged(light.withMarkGround(MarkGround::photo), true);
    // Just outside the content's left edge (device pixel 9, the content starts at 10).
    EXPECT_LT(on.pixelColor(9, 20).red(), 240);
    EXPECT_EQ(off.pixelColor(9, 20).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(photo.pixelColor(9, 20).rgb(), QColor(Qt::white).rgb());
    // The content itself is unchanged in every form.
    for (const QImage* image : {&on, &off, &photo})
        EXPECT_EQ(image->pixelColor(20, 20).rgb(), Theme::accent().rgb());
}

}  // namespace
}  // namespace palomir::style

namespace palomir::style {
namespace {

// The kept shadow of a shape is the one made afresh, wherever the shape lies.
TEST(PaintShadow, KeptShadowsMatchFreshOnesAndFollowTheShape) {
    const auto shadowed = [](QPointF at, QColor color) {
        QImage image(QSize(160, 120) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        QPainter p(&image);
        paintShadow(p, continuousRoundedRect(QRectF(at, QSizeF(80, 50)), 10), color, 14, {0, 6});
        return image;
    };
    const QColor shade = blackAt(0.3);
    const QImage first = shadowed({30, 20}, shade);
    EXPECT_EQ(shadowed({30, 20}, shade), first);
    const QImage moved = shadowed({40, 30}, shade);
    EXPECT_EQ(moved.copy(QRect(80, 80, 200, 120)), first.copy(QRect(60, 60, 200, 120)));
    // Under the shape nothing is drawn; below it the shadow shows.
    EXPECT_EQ(first.pixelColor(140, 90).rgb(), QColor(Qt::white).rgb());
    EXPECT_LT(first.pixelColor(140, 150).red(), 250);
    // Another colour is another shadow.
    EXPECT_NE(shadowed({30, 20}, blackAt(0.18)), first);
}

// A shadow painted once is the kept one's pixels, and however many shapes
// are painted so, they push no kept shadow out.
TEST(PaintShadow, ShadowsPaintedOnceLeaveTheKeptOnes) {
    const QPainterPath card = continuousRoundedRect(QRectF(10, 10, 54, 54), 8);
    const QColor shade = blackAt(0.45);
    const auto shadowed = [&](const QPainterPath& shape, ShadowKeeping keeping) {
        QImage image(QSize(200, 120) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintShadow(p, shape, shade, 7, {0, 4}, keeping);
        return image;
    };
    const QImage kept = shadowed(card, ShadowKeeping::kept);
    ASSERT_TRUE(isShadowKept(card, shade, 7, {0, 4}, 2));
    for (int i = 0; i < 20; ++i) {
        QPainterPath name;
        name.addText(QPointF(8, 40), QFont(), QStringLiteral("Place %1").arg(i));
        shadowed(name, ShadowKeeping::once);
        EXPECT_FALSE(isShadowKept(name, shade, 7, {0, 4}, 2));
    }
    EXPECT_TRUE(isShadowKept(card, shade, 7, {0, 4}, 2));
    EXPECT_TRUE(isShadowKept(card.translated(30, 5), shade, 7, {0, 4}, 2));
    EXPECT_FALSE(isShadowKept(card, shade, 7, {0, 4}, 1));
    EXPECT_EQ(shadowed(card, ShadowKeeping::once), kept);
}

}  // namespace
}  // namespace palomir::style
