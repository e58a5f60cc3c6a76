#include <gtest/gtest.h>

#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "palomir/map/world_map.hpp"

namespace palomir::map {
namespace {

using Layer = WorldMap::Layer;

// The file the build makes, read once for every test here.
const std::shared_ptr<const WorldMap>& builtMap() {
    static const auto map = WorldMap::read(QStringLiteral(PALOMIR_WORLD_MAP_FILE));
    return map;
}

struct Counts {
    std::int64_t rings = 0;
    std::int64_t points = 0;
};

// Rings are subpaths; a closed ring's last element is the line back to its start.
Counts counts(const QPainterPath& path, bool closed) {
    Counts counts;
    for (int i = 0; i < path.elementCount(); ++i) {
        if (path.elementAt(i).isMoveTo()) ++counts.rings;
    }
    counts.points = path.elementCount() - (closed ? counts.rings : 0);
    return counts;
}

TEST(WorldMapBuiltFile, HoldsEveryLayerAtThreeDetails) {
    const auto& map = builtMap();
    ASSERT_NE(map, nullptr) << PALOMIR_WORLD_MAP_FILE;
    struct Case {
        Layer layer;
        std::int64_t detail;
        Counts expected;
    };
    const Case cases[] = {
        {Layer::land, 0, {767, 7236}},     {Layer::land, 1, {6246, 55183}},
        {Layer::land, 2, {34392, 326283}}, {Layer::lakes, 0, {994, 4137}},
        {Layer::lakes, 1, {4377, 25992}},  {Layer::lakes, 2, {6568, 88706}},
        {Layer::rivers, 0, {6781, 13853}}, {Layer::rivers, 1, {6781, 22008}},
        {Layer::rivers, 2, {6781, 63893}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "layer " << int(c.layer) << " detail " << c.detail);
        const auto& details = map->paths().at(c.layer);
        ASSERT_TRUE(details.contains(c.detail));
        const Counts actual = counts(details.at(c.detail), c.layer != Layer::rivers);
        EXPECT_NEAR(actual.rings, c.expected.rings, c.expected.rings * 0.001);
        EXPECT_NEAR(actual.points, c.expected.points, c.expected.points * 0.001);
    }
}

TEST(WorldMapBuiltFile, TellsLandFromWaterAtEveryDetail) {
    const auto& map = builtMap();
    ASSERT_NE(map, nullptr);
    struct Spot {
        const char* name;
        double latitude;
        double longitude;
        bool land;
    };
    const Spot spots[] = {
        {"Sahara", 23, 10, true},
        {"Antarctica", -80, 0, true},
        {"Chukotka west of 180", 66, 172, true},
        {"Chukotka east of 180", 66, -172, true},
        {"Vanua Levu", -16.5, 179.5, true},
        {"mid-Atlantic", 0, -30, false},
        {"mid-Pacific", 0, -150, false},
        {"Caspian Sea", 42, 50.5, false},
        {"Lake Superior", 47.7, -87.5, false},
        {"Lake Victoria", -1, 33, false},
    };
    for (std::int64_t detail = 0; detail <= 2; ++detail) {
        // Land and lakes filled together even-odd, as the canvas clips them,
        // with the copies a world to the east and west.
        QPainterPath both;
        both.setFillRule(Qt::OddEvenFill);
        for (const Layer layer : {Layer::land, Layer::lakes}) {
            const QPainterPath* path = map->path(layer, detail);
            ASSERT_NE(path, nullptr);
            for (const double shift : {-1.0, 0.0, 1.0})
                both.addPath(QTransform::fromTranslate(shift, 0).map(*path));
        }
        both.setFillRule(Qt::OddEvenFill);
        for (const Spot& spot : spots) {
            const MapPoint point(GeoPoint(spot.latitude, spot.longitude));
            EXPECT_EQ(both.contains(QPointF(point.x, point.y)), spot.land)
                << spot.name << " at detail " << detail;
        }
    }
}

// The rings of a closed layer's path, each without the line back to its start.
std::vector<QPolygonF> ringsOf(const QPainterPath& path) {
    std::vector<QPolygonF> rings;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.isMoveTo()) rings.emplace_back();
        rings.back().append(QPointF(element.x, element.y));
    }
    for (QPolygonF& ring : rings) {
        if (ring.size() > 1 && ring.front() == ring.back()) ring.removeLast();
    }
    return rings;
}

TEST(WorldMapBuiltFile, ClosesAntarcticaOverThePoleAtEveryDetail) {
    const auto& map = builtMap();
    ASSERT_NE(map, nullptr);
    const double pole = MapPoint(GeoPoint(-90, 0)).y;
    const double nearPole = MapPoint(GeoPoint(-85, 0)).y;
    for (std::int64_t detail = 0; detail <= 2; ++detail) {
        SCOPED_TRACE(::testing::Message() << "detail " << detail);
        // One land ring reaches the pole: its shore winds once round the globe,
        // then it goes down to the pole at its last longitude and back along
        // the pole to its first, a whole world west or east.
        int reachingThePole = 0;
        for (const QPolygonF& ring : ringsOf(*map->path(Layer::land, detail))) {
            const auto atPole = [&](const QPointF& point) {
                return std::abs(point.y() - pole) < 1e-12;
            };
            if (std::none_of(ring.begin(), ring.end(), atPole)) continue;
            ++reachingThePole;
            const qsizetype n = ring.size();
            ASSERT_GE(n, 4);
            EXPECT_EQ(std::count_if(ring.begin(), ring.end(), atPole), 2);
            EXPECT_TRUE(atPole(ring[n - 2]) && atPole(ring[n - 1]));
            EXPECT_EQ(ring[n - 2].x(), ring[n - 3].x());
            EXPECT_EQ(ring[n - 1].x(), ring[0].x());
            EXPECT_NEAR(std::abs(ring[n - 2].x() - ring[n - 1].x()), 1.0, 1e-9);
            EXPECT_GE(ring.boundingRect().width(), 1.0 - 1e-9);
        }
        EXPECT_EQ(reachingThePole, 1);

        // Land at 85 S on every quarter degree of longitude, filled even-odd
        // with the lakes and the copies a world to each side. Rings that do
        // not reach 85 S cannot change the parity there, so only those that
        // do are filled.
        QPainterPath both;
        both.setFillRule(Qt::OddEvenFill);
        for (const Layer layer : {Layer::land, Layer::lakes}) {
            for (const QPolygonF& ring : ringsOf(*map->path(layer, detail))) {
                const QRectF bounds = ring.boundingRect();
                if (bounds.top() > nearPole || bounds.bottom() < nearPole) continue;
                for (const double shift : {-1.0, 0.0, 1.0}) {
                    both.addPolygon(ring.translated(shift, 0));
                    both.closeSubpath();
                }
            }
        }
        for (int step = 0; step < 1440; ++step) {
            const double longitude = -180 + step * 0.25;
            const MapPoint point(GeoPoint(-85, longitude));
            EXPECT_TRUE(both.contains(QPointF(point.x, point.y))) << longitude;
        }
    }
}

TEST(WorldMapBuiltFile, HoldsTheTownsInLabellingOrder) {
    const auto& map = builtMap();
    ASSERT_NE(map, nullptr);
    const auto& places = map->places();
    ASSERT_EQ(places.size(), 24361u);
    const auto key = [](const MapPlace& place) {
        return std::tuple(place.minimumZoom, -place.population, place.names[0].toUtf8());
    };
    for (std::size_t i = 1; i < places.size(); ++i) {
        ASSERT_LE(key(places[i - 1]), key(places[i])) << i;
    }
    EXPECT_EQ(places.front().minimumZoom, 1);
    EXPECT_EQ(places.back().minimumZoom, 8);
    const MapPlace* tokyo = nullptr;
    for (const MapPlace& place : places) {
        if (place.names[0] == "Tokyo") tokyo = &place;
    }
    ASSERT_NE(tokyo, nullptr);
    EXPECT_EQ(tokyo->names[1], QString::fromUtf8("东京"));
    EXPECT_EQ(tokyo->names[2], QString::fromUtf8("東京都"));
    EXPECT_NEAR(tokyo->location.latitude, 35.6895, 1e-9);
    EXPECT_NEAR(tokyo->location.longitude, 139.6917, 1e-9);
    EXPECT_EQ(tokyo->point, MapPoint(tokyo->location));
}

}  // namespace
}  // namespace palomir::map
