#pragma once

// How the screens learn that the world map has arrived. Creating a reading
// starts one read of its source on the global thread pool and returns at once;
// the map comes back to the GUI thread and is assigned once. Until then, and
// for good when the file is missing or not a map, `map()` is none and the
// screens draw no world and name no places. GUI thread only.

#include <QObject>
#include <memory>

#include "palomir/client/task.hpp"
#include "palomir/map/world_map.hpp"
#include "palomir/map/world_map_source.hpp"

namespace palomir::map {

class WorldMapReading : public QObject {
    Q_OBJECT

  public:
    // `source` must outlive the reading.
    explicit WorldMapReading(WorldMapSource& source);
    ~WorldMapReading() override;

    // The process's one reading, of WorldMapSource::installed(): made on first
    // use (which starts the read) and kept for the life of the process.
    static WorldMapReading& shared();
    // shared().map(); connect to shared()'s mapChanged to learn of its arrival.
    static std::shared_ptr<const WorldMap> sharedMap();

    const std::shared_ptr<const WorldMap>& map() const { return map_; }

  signals:
    // Once, when the map arrives.
    void mapChanged();

  private:
    client::Task<void> read(WorldMapSource& source);

    std::shared_ptr<const WorldMap> map_;
    client::TaskScope scope_;
};

}  // namespace palomir::map
