/*
 * Builds a fixed world in memory, so tests can work out by hand which place or which ground lies
 * at a coordinate. Geographic coordinates become map points first, the shapes are drawn from those
 * points, and the finished map is immutable and shared. The renderer wraps that map in a closure
 * to hand to a canvas.
 */
#pragma once

// A small world map for the place views' tests: one block of land around the
// meridian, and places that sit where the nearest-place rules show.

#include <QPainterPath>
#include <memory>
#include <utility>
#include <vector>

#include "palomir/map/map_canvas.hpp"
#include "palomir/map/map_point.hpp"
#include "palomir/map/world_map.hpp"

namespace palomir::library::testing {

inline map::MapPlace smallWorldPlace(double latitude, double longitude, double minimumZoom,
                                     const char* english) {
    map::MapPlace p;
    p.location = map::GeoPoint(latitude, longitude);
    p.point = map::MapPoint(p.location);
    p.minimumZoom = minimumZoom;
    const QString name = QString::fromUtf8(english);
    // The three names differ by suffix ("Near", "Near-zh", "Near-ja"), so a test can tell which
    // one was picked.
    p.names = {name, name + "-zh", name + "-ja"};
    return p;
}

inline std::shared_ptr<const map::WorldMap> smallWorld() {
    const map::MapPoint northWest(map::GeoPoint(60, -20));
    const map::MapPoint southEast(map::GeoPoint(-40, 160));
    QPainterPath land;
    land.addRect(QRectF(QPointF(northWest.x, northWest.y), QPointF(southEast.x, southEast.y)));
    QPainterPath lake;
    lake.addEllipse(QRectF(
        QPointF(map::MapPoint(map::GeoPoint(56, 8)).x, map::MapPoint(map::GeoPoint(56, 8)).y),
        QPointF(map::MapPoint(map::GeoPoint(50, 18)).x, map::MapPoint(map::GeoPoint(50, 18)).y)));
    std::map<map::WorldMap::Layer, map::WorldMap::Details> paths{
        {map::WorldMap::Layer::land, {{0, land}}}, {map::WorldMap::Layer::lakes, {{0, lake}}}};
    // Near and Nearer share longitude 0, half a degree apart, with minimum zooms 2 and 4.
    // Dateline, at -179.9, is 0.2 degrees of longitude from 179.9 and lies off the land, which
    // spans -20 to 160.
    return std::make_shared<const map::WorldMap>(std::move(paths),
                                                 std::vector<map::MapPlace>{
                                                     smallWorldPlace(10, 0, 2, "Near"),
                                                     smallWorldPlace(10, 2.5, 8, "Too small"),
                                                     smallWorldPlace(0, -179.9, 3, "Dateline"),
                                                     smallWorldPlace(-23, 10, 5, "Exactly three"),
                                                     smallWorldPlace(10.5, 0, 4, "Nearer"),
                                                     smallWorldPlace(48.85, 2.35, 1, "Paris"),
                                                     smallWorldPlace(35.68, 139.69, 1, "Tokyo"),
                                                 });
}

// The canvas's renderer over the small world.
inline map::MapCanvas::Renderer smallWorldRenderer(std::shared_ptr<const map::WorldMap> world) {
    // The closure holds a share of the world, so the map lives as long as the renderer or a copy
    // of it.
    return [world = std::move(world)](const map::MapCanvas::Drawing& d) {
        return map::MapCanvas::picture(*world, d.style, d.camera, d.size, d.scale);
    };
}

}  // namespace palomir::library::testing
