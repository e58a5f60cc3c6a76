/*
 * Renders the generated world map and checks single pixels at known places: land has to be opaque
 * and near the theme's land colour, water wholly transparent. The first test goes through every
 * ground and view, and also saves each picture over its backdrop, with and without labels, for
 * people to look at. The second looks at the repeated copies of the world and at its southern
 * edge. Both share one map that is read once, and both stop at once if it could not be read.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QPainter>
#include <cmath>
#include <vector>

#include "palomir/map/map_canvas.hpp"
#include "palomir/map/map_style.hpp"
#include "palomir/map/world_map.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::map {
namespace {

using style::Backdrop;
using style::Ground;
using style::Theme;

// The function's static is filled on the first call and kept until the program ends, so the tests
// share one read of the file. Callers check for null before they use the map.
const std::shared_ptr<const WorldMap>& builtMap() {
    static const auto map = WorldMap::read(QStringLiteral(PALOMIR_WORLD_MAP_FILE));
    return map;
}

// In points, and in pixels too, since the pictures here are rendered at scale 1. The tests repeat
// 1512 and 945 as plain numbers, so a change here has to be made there as well.
const QSizeF viewSize(1512, 945);

// Degrees, with south and west negative. A place that is not land may be sea or lake; both must
// come out with alpha 0. Pick places clear of coasts and rivers, whose lines would alter the
// pixel.
struct Spot {
    const char* name;
    double latitude;
    double longitude;
    bool land;
};

// The name becomes part of the saved file's name, and every spot must fall inside the picture at
// this centre and zoom, or the test stops.
struct View {
    const char* name;
    GeoPoint center;
    double zoom;
    std::vector<Spot> spots;
};

// The views cover different risks: the whole world, finer detail at higher zoom, a centre on the
// 180th meridian with land on both sides, and the far south.
std::vector<View> views() {
    return {
        {"world",
         {0, 0},
         1,
         {{"Sahara", 23, 10, true},
          {"mid-Atlantic", 0, -30, false},
          {"Caspian Sea", 42, 50.5, false}}},
        {"europe",
         {50, 10},
         3,
         {{"Sahara", 23, 10, true},
          {"central Russia", 54, 45, true},
          {"Bay of Biscay", 45.5, -5, false},
          {"Caspian Sea", 42, 50.5, false}}},
        {"tokyo",
         {35.68, 139.69},
         6,
         {{"Nagano", 36.2, 138.2, true},
          {"Pacific off Chiba", 34.6, 141.2, false},
          {"Lake Biwa", 35.25, 136.1, false}}},
        {"chukotka",
         {65, 180},
         2,
         {{"Chukotka west of 180", 66, 172, true},
          {"Chukotka east of 180", 66, -172, true},
          {"Bering Sea", 58, -178, false}}},
        {"antarctica",
         {-70, 0},
         2,
         {{"inland Antarctica", -80, 0, true},
          {"inland Antarctica east", -82, 90, true},
          {"Southern Ocean", -55, 0, false}}},
    };
}

// Draws the labels of a view over a copy of its picture: each label's box as a
// plain rectangle with its name, and a dot at its point.
QImage withLabels(QImage shown, const std::vector<MapLabel>& labels) {
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    for (const MapLabel& label : labels) {
        // The extra 10 is the text's padding, 8 on the side of the dot and 2 on the other.
        const double width = MapLabel::estimatedWidth(label.name) + 10;
        const double x = label.position.x();
        const double y = label.position.y();
        // A leading label lies to the left of its point. With width 60 and the point at x 100 its
        // box runs from 44 to 104; otherwise it runs from 96 to 156. Either way the dot sits 4
        // points inside the near edge.
        const QRectF box(label.leading ? x - width + 4 : x - 4, y - 9, width, 18);
        painter.setPen(QPen(label.prominent ? QColor(255, 200, 0) : QColor(0, 200, 255), 1));
        painter.setBrush(QColor(0, 0, 0, 90));
        painter.drawRect(box);
        painter.setPen(Qt::white);
        // The dot reaches 6 points in from the near edge, so an inset of 8 keeps the name clear of
        // it.
        painter.drawText(box.adjusted(label.leading ? 2 : 8, 0, label.leading ? -8 : -2, 0),
                         Qt::AlignVCenter | (label.leading ? Qt::AlignRight : Qt::AlignLeft),
                         label.name);
        painter.setBrush(Qt::red);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(label.position, 2, 2);
    }
    return shown;
}

TEST(MapCanvasWorld, DrawsTheGeneratedMap) {
    const auto& map = builtMap();
    ASSERT_NE(map, nullptr) << PALOMIR_WORLD_MAP_FILE;
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    for (Ground ground : style::kAllGrounds) {
        const Theme theme(ground, Backdrop::matching, false);
        const MapStyle mapStyle(theme);
        const QColor land = theme.mapLandColor();
        for (const View& view : views()) {
            SCOPED_TRACE(::testing::Message()
                         << view.name << " " << style::rawValue(ground).toStdString());
            const MapCamera camera(MapPoint(view.center), view.zoom);
            const QImage picture = MapCanvas::picture(*map, mapStyle, camera, viewSize, 1);
            ASSERT_EQ(picture.size(), QSize(1512, 945));
            for (const Spot& spot : view.spots) {
                const QPointF at =
                    camera.screenPoint(GeoPoint(spot.latitude, spot.longitude), viewSize);
                // Stops before the pixel is read, because a position outside the image has no
                // colour to compare.
                ASSERT_TRUE(QRectF(0, 0, 1512, 945).contains(at)) << spot.name;
                // Read from the bare picture, before any backdrop is laid under it; otherwise
                // water could not be told by its alpha.
                const QColor shown = picture.pixelColor(at.toPoint());
                if (spot.land) {
                    // Land colour with the grain's change: at most +9 at night
                    // (screen at 0.05), -17 by day (multiply at 0.11).
                    EXPECT_EQ(shown.alpha(), 255) << spot.name;
                    EXPECT_NEAR(shown.red(), land.red(), 18) << spot.name;
                    EXPECT_NEAR(shown.green(), land.green(), 18) << spot.name;
                    EXPECT_NEAR(shown.blue(), land.blue(), 18) << spot.name;
                } else {
                    EXPECT_EQ(shown.alpha(), 0) << spot.name;
                }
            }
            const QString name = QStringLiteral("map_world_%1_%2")
                                     .arg(QString::fromLatin1(view.name), style::rawValue(ground));
            const QImage shown = [&] {
                QImage image(picture.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(theme.backdropColor());
                QPainter painter(&image);
                painter.drawImage(0, 0, picture);
                return image;
            }();
            EXPECT_TRUE(shown.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png"));

            // Label positions are in points of the view, which match the pixels of a picture at
            // scale 1. The test asks only that there are some labels; where they sit is left to
            // the saved picture.
            const auto labels = map->labels({}, MapLanguage::english, 40, camera.center(),
                                            camera.zoom(), viewSize, QRectF(QPointF(), viewSize));
            EXPECT_FALSE(labels.empty());
            EXPECT_TRUE(
                withLabels(shown, labels)
                    .save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + "_labels.png"));
        }
    }
}

TEST(MapCanvasWorld, ChukotkaShowsOnTwoCopiesAndAntarcticaReachesTheWorldsEdge) {
    const auto& map = builtMap();
    ASSERT_NE(map, nullptr) << PALOMIR_WORLD_MAP_FILE;
    const MapStyle mapStyle(Theme(Ground::night, Backdrop::matching, false));

    // On the 180th meridian at zoom 2 the world (1024 points) shows twice over
    // 1512 points: Chukotka east of the meridian appears on both copies.
    const MapCamera meridian(MapPoint(GeoPoint(65, 180)), 2);
    // Longitude 180 counts as x 0 here, not 1. Half the view is 756 / 1024 = 0.74 worlds, so it
    // runs from -0.74 to 0.74 and touches copies -1 and 0.
    EXPECT_EQ(MapCanvas::worldCopies(meridian.center().x, 1512, 2), (MapCanvas::Copies{-1, 0}));
    const QImage chukotka = MapCanvas::picture(*map, mapStyle, meridian, viewSize, 1);
    const QPointF east = meridian.screenPoint(GeoPoint(66, -172), viewSize);
    for (double x : {east.x(), east.x() - 1024}) {
        if (x < 0 || x >= 1512) continue;
        EXPECT_EQ(chukotka.pixelColor(QPoint(int(x), int(east.y()))).alpha(), 255) << x;
    }
    const QPointF west = meridian.screenPoint(GeoPoint(66, 172), viewSize);
    for (double x : {west.x(), west.x() + 1024}) {
        if (x < 0 || x >= 1512) continue;
        EXPECT_EQ(chukotka.pixelColor(QPoint(int(x), int(west.y()))).alpha(), 255) << x;
    }

    // The whole world at zoom 1 shows three times over 1512 points; Antarctica's
    // ring, which starts east of the plane's edge, fills every copy, the
    // leftmost one included.
    const MapCamera world(MapPoint(0.5, 0.5), 1);
    const QImage worlds = MapCanvas::picture(*map, mapStyle, world, viewSize, 1);
    const QPointF pole = world.screenPoint(GeoPoint(-84, 0), viewSize);
    // Steps of 50 pixels put about ten samples in each 512-point copy, so a copy left unfilled
    // cannot slip between them.
    for (int x = 4; x < 1512; x += 50)
        EXPECT_EQ(worlds.pixelColor(x, int(pole.y())).alpha(), 255) << x;

    // Antarctica is filled down to the world's southern edge on every longitude.
    const MapCamera south(MapPoint(GeoPoint(-70, 0)), 2);
    const QImage antarctica = MapCanvas::picture(*map, mapStyle, south, viewSize, 1);
    // The plane's y is 1 at the southern edge, and the world is 1024 points high at zoom 2, so
    // this is the edge's distance below the middle of the view added to that middle.
    const double edge = viewSize.height() / 2 + (1 - south.center().y) * 1024;
    ASSERT_LT(edge, 944);
    // The last row that lies wholly above the edge: for an edge at 700.4 it is row 699. Three rows
    // further down, 702 is past the partly covered row 700 and must be empty.
    const int lastRow = static_cast<int>(std::floor(edge)) - 1;
    for (int x = 0; x < 1512; x += 37) {
        EXPECT_EQ(antarctica.pixelColor(x, lastRow).alpha(), 255) << x;
        EXPECT_EQ(antarctica.pixelColor(x, lastRow + 3).alpha(), 0) << x;
    }
}

}  // namespace
}  // namespace palomir::map
