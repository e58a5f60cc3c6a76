/*
 * Holds the hand-written area fill and the sparse layer against QPainter's drawing of the same
 * thing, pixel by pixel. For each case both pictures start from one translucent ground, and the
 * largest channel difference must stay within the case's tolerance. The painter clips by a path,
 * while fillUnderPolyline gets the same rounded shape as a mask of coverage values.
 */
#include "palomir/design/area_fill.hpp"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <string>

namespace palomir::design {
namespace {

// The largest difference of any channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
    // The loops follow the size of `a`, so `b` must be at least as large.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

// Spreads the points evenly from x = 0 to the full width, so `count` must be at least 2. Since y
// grows downwards, a shape value of 0 lies on the bottom edge and 1 lies 6% below the top: at
// height 300 that is y = 18.
std::vector<QPointF> bars(int count, double width, double height, double (*shape)(int)) {
    std::vector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(width / (count - 1) * i, height * (1 - 0.94 * shape(i)));
    return points;
}

// The points run from left to right and leave out the two bottom corners, which the reference path
// adds itself. The tolerance is in channel steps of 0 to 255.
struct Case {
    std::string name;
    QSize size;
    std::vector<QPointF> points;
    bool clipped;
    int tolerance;
};

// The fill matches the painter's antialiased fill of the closed shape, with
// and without a rounded clip, over a translucent ground.
TEST(AreaFill, MatchesThePaintersAntialiasedFill) {
    const std::vector<Case> cases = {
        {"flat at a fractional height", {40, 30}, {{0, 10.3}, {40, 10.3}}, false, 2},
        {"a slope", {40, 30}, {{0, 29.5}, {40, 0.25}}, false, 2},
        {"a spike between flats",
         {40, 30},
         {{0, 25}, {19.5, 25}, {20, 1}, {20.7, 25}, {40, 25}},
         false,
         3},
        {"starts and ends inside the picture", {40, 30}, {{5.5, 12}, {33.25, 18}}, false, 2},
        {"256 smooth bins over 600 pixels, clipped",
         {600, 300},
         bars(256, 600, 300, [](int i) { return 0.5 + 0.45 * std::sin(i / 22.0); }),
         true,
         3},
        {"256 jagged bins over 600 pixels",
         {600, 300},
         bars(256, 600, 300, [](int i) { return (i * 37 % 101) / 100.0; }),
         false,
         3},
        {"256 bins over 40 pixels",
         {40, 80},
         bars(256, 40, 80, [](int i) { return (i * 13 % 17) / 16.0; }),
         true,
         3},
    };
    // Premultiplied like the pictures, as fillUnderPolyline is given it; QColor wants plain
    // channels, so the painter's copy is converted back.
    const QRgb colour = qPremultiply(qRgba(200, 210, 220, 56));
    for (const Case& c : cases) {
        QImage ground(c.size, QImage::Format_ARGB32_Premultiplied);
        ground.fill(qPremultiply(qRgba(30, 40, 50, 140)));
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), c.size), 14, 14);
        QImage expected = ground;
        {
            // The block ends the painter before the picture is read.
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            if (c.clipped) painter.setClipPath(clip);
            QPainterPath shape;
            // Drops straight down at the first and last point, so a line that starts at x = 5.5
            // leaves the columns to its left unfilled.
            shape.moveTo(c.points.front().x(), c.size.height());
            for (const QPointF& p : c.points) shape.lineTo(p);
            shape.lineTo(c.points.back().x(), c.size.height());
            shape.closeSubpath();
            painter.fillPath(shape, QColor::fromRgba(qUnpremultiply(colour)));
        }
        QImage mask(c.size, QImage::Format_Alpha8);
        // A new QImage has undefined contents; clearing it makes the coverage outside the rounded
        // rectangle 0.
        mask.fill(Qt::transparent);
        {
            QPainter painter(&mask);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(clip, Qt::black);
        }
        QImage actual = ground;
        // A null mask means no clip.
        fillUnderPolyline(actual, c.points, colour, c.clipped ? &mask : nullptr);
        EXPECT_LE(largestDifference(actual, expected), c.tolerance) << c.name;
    }
}

// One pixel each of clear, translucent and opaque. White at 51/255, or 0.2, over grey 100 gives
// 100 × 0.8 + 51 = 131; opaque black replaces the grey.
TEST(AreaFill, SparseLayerSkipsClearPixelsAndBlendsTheRest) {
    QImage image(3, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(100, 100, 100, 255));
    QImage layer(3, 1, QImage::Format_ARGB32_Premultiplied);
    layer.fill(0);
    layer.setPixel(1, 0, qPremultiply(qRgba(255, 255, 255, 51)));
    layer.setPixel(2, 0, qRgba(0, 0, 0, 255));
    QImage expected = image;
    {
        QPainter painter(&expected);
        painter.drawImage(0, 0, layer);
    }
    SparseLayer(layer).drawOver(image);
    EXPECT_LE(largestDifference(image, expected), 1);
    // Exact, unlike the check above: a clear layer pixel must leave the picture untouched, with no
    // rounding step.
    EXPECT_EQ(image.pixel(0, 0), qRgba(100, 100, 100, 255));
}

}  // namespace
}  // namespace palomir::design
