// Grabs of the map view over the world map file the build makes, with fake
// markers: the world with its clusters and labels, and a zoomed region, by
// day and by night.

#include <gtest/gtest.h>

#include <QTest>

#include "event_loop.hpp"
#include "map_view_scene.hpp"
#include "palomir/map/map_style.hpp"

namespace palomir::map {
namespace {

using palomir::testing::runUntil;
using testing::MapScene;

// The static is filled on the first call only, so the day and night runs in one process share a
// single map.
std::shared_ptr<const WorldMap> worldFile() {
    static const std::shared_ptr<const WorldMap> world =
        WorldMap::read(QStringLiteral(PALOMIR_WORLD_MAP_FILE));
    return world;
}

// The ids are the list positions, "0" to "11". The first two places lie about 0.01 degrees apart,
// close enough to share a cluster, and several lie near the region's centre, so that shot has
// markers too.
std::vector<MapMarker> cities() {
    std::vector<MapMarker> markers;
    const std::vector<std::pair<double, double>> places{
        {48.85, 2.35},   {48.86, 2.33},  {51.5, -0.12},    {40.71, -74.0},
        {35.68, 139.69}, {35.0, 135.77}, {-33.87, 151.2},  {-22.9, -43.2},
        {41.9, 12.5},    {41.39, 2.17},  {37.77, -122.42}, {64.14, -21.9}};
    for (std::size_t i = 0; i < places.size(); ++i)
        markers.emplace_back(QString::number(i), GeoPoint(places[i].first, places[i].second));
    return markers;
}

class MapViewShots : public ::testing::TestWithParam<style::Ground> {};

TEST_P(MapViewShots, WorldAndRegion) {
    const std::shared_ptr<const WorldMap> world = worldFile();
    ASSERT_TRUE(world);
    // The callback holds its own shared pointer, so the map lives as long as the callback may draw
    // it.
    MapScene scene(GetParam(), QSize(900, 520), [world](const MapCanvas::Drawing& d) {
        return MapCanvas::picture(*world, d.style, d.camera, d.size, d.scale);
    });
    scene.view->setWorldMap(world);
    scene.view->setMapStyle(MapStyle(style::ViewContext::themeOf(&scene.root)));
    scene.view->setMarkers(std::make_shared<MapMarkerSet>(cities()));
    const QString ground = GetParam() == style::Ground::day ? "day" : "night";
    scene.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
    struct Shot {
        MapCamera camera;
        const char* name;
    };
    for (const Shot& shot : {Shot{MapCamera::world(), "world"},
                             Shot{MapCamera(MapPoint(GeoPoint(46, 6)), 5), "region"}}) {
        // The camera belongs to the scene, so it is set before the view is told that it changed.
        scene.camera = shot.camera;
        scene.view->cameraChanged();
        // A picture alone is not enough: on the second pass the world's may still be there, so its
        // camera must match too.
        ASSERT_TRUE(runUntil([&] {
            const auto& drawn = scene.view->canvas().drawn();
            return drawn && drawn->camera == shot.camera && !scene.view->canvas().image().isNull();
        }));
        EXPECT_FALSE(scene.view->labels().empty());
        EXPECT_FALSE(scene.view->placed().empty());
        // Ground and camera both go into the name, as in "map-view-region-night", which keeps the
        // four shots apart.
        testing::saveShot(scene.root, QStringLiteral("map-view-%1-%2").arg(shot.name, ground));
    }
}

INSTANTIATE_TEST_SUITE_P(Grounds, MapViewShots,
                         ::testing::Values(style::Ground::day, style::Ground::night));

}  // namespace
}  // namespace palomir::map
