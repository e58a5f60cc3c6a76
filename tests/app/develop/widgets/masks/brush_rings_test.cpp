// The brush rings and trails as tables of radius and feather: the inner
// ring, the blur and the line width; and what the trails' picture holds.

#include "palomir/develop/masks/brush_rings.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <optional>
#include <vector>

namespace palomir::develop::testing {
namespace {

using Appearance = BrushTrailsView::Appearance;

struct RingCase {
    double radius;
    double feather;
    double inner;
    bool showsInner;
    double blur;
    std::optional<double> blurRadius;
    double lineWidth;
};

TEST(BrushRingsAndTrails, InnerRingBlurAndLineWidthFollowRadiusAndFeather) {
    const std::vector<RingCase> cases = {
        // Feather 0: no inner ring, a sharp line as wide as the brush.
        {10, 0, 10, false, 0, std::nullopt, 20},
        // Feather 100: the inner ring collapses; blur of the radius, half of it as blur radius.
        {10, 100, 0, false, 10, 5, 10},
        {10, 150, 0, false, 10, 5, 10},
        {10, -10, 10, false, 0, std::nullopt, 20},
        {10, 50, 5, true, 5, 2.5, 15},
        {10, 25, 7.5, true, 2.5, 1.25, 17.5},
        {10, 15, 8.5, false, 1.5, 0.75, 18.5},
        // A radius of 4 or less never shows an inner ring.
        {4, 50, 2, false, 2, 1, 6},
        {4, 30, 2.8, false, 1.2, 0.6, 6.8},
        // The blur is exactly 1: no blur filter.
        {2, 50, 1, false, 1, std::nullopt, 3},
        {2, 150, 0, false, 2, 1, 2},
        {2, -10, 2, false, 0, std::nullopt, 4},
        // A tiny brush never draws thinner than a point.
        {0.3, 100, 0, false, 0.3, std::nullopt, 1},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "radius " << c.radius << " feather " << c.feather);
        const BrushRings rings{c.radius, c.feather};
        EXPECT_DOUBLE_EQ(rings.innerRadius(), c.inner);
        EXPECT_EQ(rings.showsInnerRing(), c.showsInner);
        BrushTrailsView trails;
        trails.radius = c.radius;
        trails.feather = c.feather;
        EXPECT_DOUBLE_EQ(trails.blur(), c.blur);
        EXPECT_EQ(trails.blurRadius().has_value(), c.blurRadius.has_value());
        if (c.blurRadius && trails.blurRadius()) {
            EXPECT_DOUBLE_EQ(*trails.blurRadius(), *c.blurRadius);
        }
        EXPECT_DOUBLE_EQ(trails.lineWidth(), c.lineWidth);
    }
}

TEST(BrushRingsAndTrails, TheLayerOpacityIsTheTracesOrTheSelectionsOwn) {
    BrushTrailsView trails;
    trails.appearance = Appearance::trace();
    EXPECT_DOUBLE_EQ(trails.layerOpacity(), 0.3);
    trails.appearance = Appearance::selection(0.25);
    EXPECT_DOUBLE_EQ(trails.layerOpacity(), 0.25);
    trails.appearance = Appearance::selection(0);
    EXPECT_DOUBLE_EQ(trails.layerOpacity(), 0);
    EXPECT_EQ(Appearance::selection(0.5), Appearance::selection(0.5));
    EXPECT_FALSE(Appearance::selection(0.5) == Appearance::selection(0.4));
    EXPECT_FALSE(Appearance::selection(0.3) == Appearance::trace());
    EXPECT_EQ(Appearance::trace(), Appearance::trace());
}

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

TEST(BrushRingsAndTrails, StrokesAreOpaqueInOnePictureAndALonePointIsARoundDot) {
    BrushTrailsView trails;
    trails.radius = 6;
    trails.feather = 0;
    trails.appearance = Appearance::selection(0.5);
    // Two crossing strokes and a dot.
    trails.strokes = {
        {QPointF(10, 30), QPointF(90, 30)}, {QPointF(50, 5), QPointF(50, 55)}, {QPointF(80, 50)}};
    const QImage picture = trails.picture(QSize(100, 60), 1);
    EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
    // Where the strokes cross the colour is no stronger than elsewhere.
    EXPECT_EQ(picture.pixel(50, 30), picture.pixel(20, 30));
    EXPECT_EQ(QColor(picture.pixel(20, 30)), QColor(255, 0, 0));
    // The dot is as wide as the line (12), round: its corner square is clear.
    EXPECT_EQ(alphaAt(picture, 80, 50), 255);
    EXPECT_EQ(alphaAt(picture, 80 + 4, 50), 255);
    EXPECT_EQ(alphaAt(picture, 80 + 8, 50), 0);
    EXPECT_EQ(alphaAt(picture, 80 + 5, 50 + 5), 0);
    // Away from every stroke nothing is drawn.
    EXPECT_EQ(alphaAt(picture, 5, 5), 0);

    // With feather the same strokes are blurred: soft at the line's edge.
    trails.feather = 100;
    const QImage soft = trails.picture(QSize(100, 60), 1);
    for (const int y : {30 + 2, 30 + 3, 30 + 4}) {
        SCOPED_TRACE(y);
        EXPECT_GT(alphaAt(soft, 20, y), 0);
        EXPECT_LT(alphaAt(soft, 20, y), 255);
    }

    // No strokes: an empty, clear picture of the full size.
    trails.strokes.clear();
    const QImage empty = trails.picture(QSize(100, 60), 1);
    EXPECT_EQ(empty.size(), QSize(100, 60));
    EXPECT_EQ(alphaAt(empty, 50, 30), 0);
}

TEST(BrushRingsAndTrails, RingsDrawALightLineWithADarkEdgeAndTheDot) {
    QImage image(QSize(80, 80), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(90, 90, 90));
    {
        QPainter painter(&image);
        BrushRings{30, 50}.paint(painter, QPointF(40, 40));
    }
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/brush-rings-30-50.png"));
    const auto lightness = [&](int x, int y) { return QColor(image.pixel(x, y)).lightness(); };
    EXPECT_GT(lightness(40 + 29, 40), 150) << "the outer ring's light line inside the radius";
    EXPECT_LT(lightness(40 + 30, 40), 90) << "its dark edge just outside";
    EXPECT_GT(lightness(40 + 14, 40), 110) << "the inner ring at 15";
    EXPECT_GT(lightness(40, 40), 200) << "the white dot";
    EXPECT_EQ(lightness(40 + 22, 40), 90) << "nothing between the rings";
}

}  // namespace
}  // namespace palomir::develop::testing
