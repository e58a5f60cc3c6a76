#pragma once

// The world map behind the map lens: coastlines, lakes and rivers as paths in
// the world plane, one per layer and detail level, and the named places. A map
// is decoded from its file in one go and never changes afterwards, so one
// instance is shared by every thread without locking.
//
// The file: "PMAP", version 1, a reserved 0, then a raw DEFLATE stream whose
// body is a varint section count and the sections (kind, detail, varint length,
// content). Kinds 1 to 3 hold rings of a layer as zigzag varint steps of 0.0001
// degree, kind 4 the places; other kinds are skipped.

#include <QByteArrayView>
#include <QPainterPath>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "palomir/map/map_place.hpp"

namespace palomir::map {

class WorldMap {
  public:
    // A layer's value is also its section kind in the file. Land and lakes are
    // closed rings; rivers are open lines.
    enum class Layer : std::uint8_t { land = 1, lakes = 2, rivers = 3 };
    using Details = std::map<std::int64_t, QPainterPath>;

    WorldMap(std::map<Layer, Details> paths, std::vector<MapPlace> places);

    // The map in a file's bytes, or none when they are not a valid world map.
    // Reports nothing; CPU-bound (inflates the file and builds every path).
    static std::shared_ptr<const WorldMap> decode(QByteArrayView file);

    // The map in the file at `path` (read whole, no mapping), or none when it is
    // missing or not a map; either failure logs one line.
    static std::shared_ptr<const WorldMap> read(const QString& path);

    // Where the program finds its map: ../share/palomir/World.mapdata from the
    // program's folder.
    static QString installedPath();

    // The process's one map, read from installedPath() by the first access,
    // which blocks for the read (so do accesses that come meanwhile); later
    // accesses return the same map at once. None when the file is missing or
    // not a map.
    static std::shared_ptr<const WorldMap> shared();

    // The path of `layer` at the highest stored detail not above `detail`, or
    // nullptr (also for a negative detail). Lives as long as the map.
    const QPainterPath* path(Layer layer, std::int64_t detail) const;

    const std::map<Layer, Details>& paths() const { return paths_; }
    // In stored order: by minimum zoom, then by labelling priority.
    const std::vector<MapPlace>& places() const { return places_; }

  private:
    const std::map<Layer, Details> paths_;
    const std::vector<MapPlace> places_;
};

}  // namespace palomir::map
