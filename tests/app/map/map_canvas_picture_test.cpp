#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>

#include "palomir/map/map_canvas.hpp"
#include "palomir/map/map_style.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::map {
namespace {

using Layer = WorldMap::Layer;
using Tone = MapStyle::Tone;

// Hand-made geometry in points of the world at zoom 1 (512 wide) from the
// plane's middle.
QPointF plane(double a, double b) { return {0.5 + a / 512, 0.5 + b / 512}; }

QPainterPath ring(double left, double top, double right, double bottom) {
    QPainterPath path;
    path.moveTo(plane(left, top));
    path.lineTo(plane(right, top));
    path.lineTo(plane(right, bottom));
    path.lineTo(plane(left, bottom));
    path.closeSubpath();
    return path;
}

// An island with a lake and a river of three pieces meeting at (15, 10); the
// finer detail adds an islet east of it.
WorldMap island() {
    QPainterPath land = ring(-40, -30, 40, 30);
    QPainterPath fineLand = land;
    fineLand.addPath(ring(43, -3, 48, 3));
    QPainterPath lakes = ring(-30, -20, -10, 0);
    QPainterPath rivers;
    rivers.moveTo(plane(-5, 10));
    rivers.lineTo(plane(15, 10));
    rivers.moveTo(plane(15, 10));
    rivers.lineTo(plane(30, 10));
    rivers.moveTo(plane(15, -20));
    rivers.lineTo(plane(15, 10));
    return WorldMap({{Layer::land, {{0, land}, {1, fineLand}}},
                     {Layer::lakes, {{0, lakes}}},
                     {Layer::rivers, {{0, rivers}}}},
                    {});
}

struct Rgba {
    int red, green, blue, alpha;
};

// The premultiplied bytes of an RGBA picture.
Rgba pixel(const QImage& image, QPoint at) {
    if (!image.rect().contains(at)) return {-1, -1, -1, -1};
    const uchar* bytes = image.constScanLine(at.y()) + 4 * at.x();
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

void expectNear(const Rgba& actual, const Rgba& expected, int tolerance, const char* what) {
    EXPECT_NEAR(actual.red, expected.red, tolerance) << what;
    EXPECT_NEAR(actual.green, expected.green, tolerance) << what;
    EXPECT_NEAR(actual.blue, expected.blue, tolerance) << what;
    EXPECT_NEAR(actual.alpha, expected.alpha, tolerance) << what;
}

void save(const QImage& image, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    EXPECT_TRUE(image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png"))
        << name.toStdString();
}

// The picture over a backdrop colour, as a view shows it.
QImage over(const QImage& picture, const QColor& backdrop) {
    QImage shown(picture.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(backdrop);
    QPainter painter(&shown);
    painter.drawImage(0, 0, picture);
    return shown;
}

TEST(MapCanvasPicture, DrawsAHandMadeIsland) {
    const WorldMap map = island();
    // Strong tones so that every layer shows in exact numbers; no grain.
    const MapStyle style(Tone(0.8, 0.6, 0.4, 1), Tone(0, 0, 0, 0.5), Tone(0, 0, 0, 0.4), 0, false);
    const Rgba land{204, 153, 102, 255};
    const Rgba coastOnLand{102, 77, 51, 255};
    const Rgba coastOnWater{0, 0, 0, 128};
    const Rgba riverOnLand{122, 92, 61, 255};
    const Rgba water{0, 0, 0, 0};
    struct Case {
        double zoom;
        QSizeF size;
        bool islet;
    };
    // Scale 4 makes the lines 2.4 points wide in pixels, so the pixel under a
    // line's middle is wholly covered wherever the line falls.
    const double scale = 4;
    for (const Case& c : {Case{1, {100, 80}, false}, Case{3, {400, 320}, true}}) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom);
        const MapCamera camera(MapPoint(0.5, 0.5), c.zoom);
        const QImage picture = MapCanvas::picture(map, style, camera, c.size, scale);
        ASSERT_EQ(picture.size(), (c.size * scale).toSize());
        EXPECT_EQ(picture.format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(picture.colorSpace(), QColorSpace(QColorSpace::SRgb));
        // The canvas's own renders: the same pixels in the screen's order.
        const QImage onScreen = MapCanvas::screenPicture(map, style, camera, c.size, scale);
        EXPECT_EQ(onScreen.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(onScreen.colorSpace(), QColorSpace(QColorSpace::SRgb));
        EXPECT_TRUE(onScreen.convertToFormat(QImage::Format_RGBA8888_Premultiplied) == picture);
        save(over(picture, QColor(40, 70, 110)),
             QStringLiteral("map_island_zoom%1").arg(static_cast<int>(c.zoom)));

        const double k = std::exp2(c.zoom - 1);
        auto at = [&](double a, double b) {
            return QPoint(static_cast<int>(std::floor(scale * (c.size.width() / 2 + a * k))),
                          static_cast<int>(std::floor(scale * (c.size.height() / 2 + b * k))));
        };
        expectNear(pixel(picture, at(30, -20)), land, 1, "land");
        expectNear(pixel(picture, at(-20, -10)), water, 0, "the lake's hole");
        expectNear(pixel(picture, at(-45, -35)), water, 0, "the sea");
        // The island's west shore at -40 lies on a pixel edge: the line covers
        // both neighbours, over water outside and over land inside.
        const QPoint shore = at(-40, 15);
        expectNear(pixel(picture, shore - QPoint(1, 0)), coastOnWater, 1, "coast over the sea");
        expectNear(pixel(picture, shore), coastOnLand, 1, "coast over land");
        const QPoint lakeShore = at(-30, -10);
        expectNear(pixel(picture, lakeShore), coastOnWater, 1, "coast over the lake");
        expectNear(pixel(picture, lakeShore - QPoint(1, 0)), coastOnLand, 1, "lake shore on land");
        expectNear(pixel(picture, at(0, 10)), riverOnLand, 1, "a river");
        expectNear(pixel(picture, at(22, 10)), riverOnLand, 1, "a river's other piece");
        expectNear(pixel(picture, at(15, -5)), riverOnLand, 1, "a tributary");
        // Three pieces meet here; a line blended once per piece would be darker.
        expectNear(pixel(picture, at(15, 10)), riverOnLand, 1, "the junction");
        expectNear(pixel(picture, at(45.5, 0)), c.islet ? land : water, 1, "the islet");
    }
}

TEST(MapCanvasPicture, TilesTheGrainFromTheOriginInPoints) {
    QPainterPath square = ring(-256, -256, 256, 256);  // the whole world
    const WorldMap map({{Layer::land, {{0, square}}}}, {});
    const QImage& tile = MapCanvas::grainTile();
    struct Case {
        bool lightens;
        double scale;
    };
    for (const Case& c : {Case{true, 1}, Case{false, 1}, Case{true, 2}, Case{false, 2}}) {
        SCOPED_TRACE(::testing::Message()
                     << (c.lightens ? "screen" : "multiply") << " at scale " << c.scale);
        const MapStyle style(Tone(0.4, 0.6, 0.8, 1), Tone(0, 0, 0, 0), Tone(0, 0, 0, 0), 0.5,
                             c.lightens);
        const QImage picture = MapCanvas::picture(map, style, MapCamera(MapPoint(0.5, 0.5), 1),
                                                  QSizeF(300, 200), c.scale);
        for (const QPoint point :
             {QPoint(10, 10), QPoint(37, 151), QPoint(140, 20), QPoint(299, 199)}) {
            const QPoint device = point * c.scale;
            const double g = tile.pixelColor(point.x() % 128, point.y() % 128).redF();
            auto blend = [&](double landTone) {
                const double mixed = c.lightens ? g + landTone - g * landTone : g * landTone;
                return static_cast<int>(std::lround(255 * (landTone * 0.5 + mixed * 0.5)));
            };
            const Rgba expected{blend(0.4), blend(0.6), blend(0.8), 255};
            expectNear(pixel(picture, device), expected, 2, "grain");
        }
    }
}

}  // namespace
}  // namespace palomir::map
