#pragma once

// Reads a world map once, on the first access from whichever thread asks:
// concurrent first accesses wait for that one read, later ones take no lock.
// `installed()` is the process's source, behind WorldMap::shared().

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "palomir/map/world_map.hpp"

namespace palomir::map {

class WorldMapSource {
  public:
    using Reader = std::function<std::shared_ptr<const WorldMap>()>;

    explicit WorldMapSource(Reader reader);
    // Reads the file at `path` with WorldMap::read.
    explicit WorldMapSource(const QString& path);
    WorldMapSource(const WorldMapSource&) = delete;
    WorldMapSource& operator=(const WorldMapSource&) = delete;

    // The map, or none when the read found none. Any thread.
    std::shared_ptr<const WorldMap> map();

    // The source of WorldMap::installedPath(), made on first use, kept for the
    // life of the process.
    static WorldMapSource& installed();

  private:
    Reader reader_;
    std::once_flag once_;
    std::shared_ptr<const WorldMap> map_;
};

}  // namespace palomir::map
