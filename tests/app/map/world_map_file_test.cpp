#include <gtest/gtest.h>

#include <QPainterPath>
#include <QTransform>
#include <cmath>
#include <tuple>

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
