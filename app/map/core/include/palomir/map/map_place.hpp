#pragma once

// A named place of the world map: where it lies, from which camera zoom it is
// meant to be named, how many live there, and its names in the map's
// languages. Plain value, any thread.

#include <QString>
#include <array>
#include <cstdint>

#include "palomir/map/geo_point.hpp"
#include "palomir/map/map_language.hpp"
#include "palomir/map/map_point.hpp"

namespace palomir::map {

struct MapPlace {
    GeoPoint location;  // as stored: the latitude is not clamped
    MapPoint point;     // the projection of `location`
    double minimumZoom = 0;
    std::int64_t population = 0;
    std::array<QString, 3> names;  // English, Chinese, Japanese

    const QString& name(MapLanguage in) const { return names[static_cast<std::size_t>(in)]; }
};

}  // namespace palomir::map
