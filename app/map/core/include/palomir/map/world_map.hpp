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
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "palomir/map/geo_box.hpp"
#include "palomir/map/map_label.hpp"
#include "palomir/map/map_language.hpp"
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

    // The place labels of a view, in the order they were placed (earlier places
    // win where labels compete): places are taken in stored order up to the
    // first one meant for a zoom above `zoom` + 0.2, at most `limit` and
    // 4 x zoom + 6 of them, each on the copy of the world nearest `center`.
    // A label's point lies in `bounds` (minimum edges in, maximum edges out),
    // its box (18 points high, the name's estimated width plus 10) lies wholly
    // in `bounds` and overlaps neither `avoiding` nor an earlier label; the box
    // runs right from the point when it can, else left. Rectangles that only
    // touch do not overlap. Cheap enough for every layout of a panning view.
    std::vector<MapLabel> labels(std::span<const QRectF> avoiding, MapLanguage language, int limit,
                                 MapPoint center, double zoom, QSizeF size, QRectF bounds) const;

    // The name of the place nearest `near` among those meant for zoom 7 or less,
    // if one lies within 3 degrees (longitudes scaled by the cosine of the
    // latitude, the short way round); the earlier place wins a tie.
    std::optional<QString> placeName(GeoPoint near, MapLanguage language) const;

    // The names of the first `limit` places, in stored order, that `in`
    // contains (GeoBox::contains, so a box may cross the 180th meridian).
    QStringList placeNames(const GeoBox& in, MapLanguage language, int limit) const;

    // The names of at most `limit` places where the points lie: the place
    // nearest each point (as placeName finds it), those nearest the most
    // points first, ties in the order the points first reach them. Points
    // closer than a few kilometres are looked up once.
    QStringList placeNamesNear(std::span<const GeoPoint> points, MapLanguage language,
                               int limit) const;

  private:
    const std::map<Layer, Details> paths_;
    const std::vector<MapPlace> places_;
};

}  // namespace palomir::map
