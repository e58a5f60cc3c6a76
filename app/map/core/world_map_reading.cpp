/*
 * Loads a world map in the background and announces it with mapChanged. The constructor starts the
 * read coroutine in scope_, which awaits a job on the global thread pool and then stores the map.
 */
#include "palomir/map/world_map_reading.hpp"

#include <QThreadPool>

#include "palomir/client/call.hpp"

namespace palomir::map {

namespace {

using SharedMap = std::shared_ptr<const WorldMap>;

// The read on the global thread pool, ahead of the ordinary work there.
client::Call<SharedMap> readOnPool(WorldMapSource& source) {
    return client::Call<SharedMap>(
        [&source](const client::CallCompletion<SharedMap>& complete) {
            // The job holds the source by reference, so the source must live until the job has
            // run.
            QThreadPool::globalInstance()->start([&source, complete] { complete(source.map()); },
                                                 1);
        },
        {});
}

}  // namespace

WorldMapReading::WorldMapReading(WorldMapSource& source) { scope_.start(read(source)); }

WorldMapReading::~WorldMapReading() = default;

WorldMapReading& WorldMapReading::shared() {
    // Allocated and never deleted, so no destructor runs for it at program exit.
    static WorldMapReading* reading = new WorldMapReading(WorldMapSource::installed());
    return *reading;
}

std::shared_ptr<const WorldMap> WorldMapReading::sharedMap() { return shared().map(); }

client::Task<void> WorldMapReading::read(WorldMapSource& source) {
    client::Call<SharedMap> call = readOnPool(source);
    client::Result<SharedMap> result = co_await std::move(call);
    // A failed call or a null map leaves map_ empty and sends no signal.
    if (!result.ok() || !result.value() || map_) co_return;
    map_ = std::move(result.value());
    emit mapChanged();
}

}  // namespace palomir::map
