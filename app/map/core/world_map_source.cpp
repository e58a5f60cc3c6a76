/*
 * Gets a map from its reader on the first request and gives later callers the same one.
 */
#include "palomir/map/world_map_source.hpp"

namespace palomir::map {

WorldMapSource::WorldMapSource(Reader reader) : reader_(std::move(reader)) {}

WorldMapSource::WorldMapSource(const QString& path)
    : reader_([path] { return WorldMap::read(path); }) {}

std::shared_ptr<const WorldMap> WorldMapSource::map() {
    // Callers arriving during the read wait for it. A null result is kept too, so a failed read
    // isn't tried again.
    std::call_once(once_, [this] { map_ = reader_(); });
    return map_;
}

std::shared_ptr<const WorldMap> WorldMap::shared() { return WorldMapSource::installed().map(); }

WorldMapSource& WorldMapSource::installed() {
    // A function-local static: made once, whichever thread comes first.
    static WorldMapSource source([] { return WorldMap::read(WorldMap::installedPath()); });
    return source;
}

}  // namespace palomir::map
