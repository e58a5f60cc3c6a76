#pragma once

// Shorelines and rivers as the map file stores them: rings of points in whole
// units of 0.0001 degree. The binned sources cut every shoreline at the edges of
// their bins; `joinPieces` puts the pieces of each polygon back together, and
// `finishRing` unwraps a ring's longitudes, places it west to east and drops
// what adds nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace palomir::world_map {

// A point of a bin grid in whole units: x counts eastwards from longitude 0, y
// northwards from the south pole, each bin `unitsPerBin` units wide and high.
struct GridPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

// Sides of a bin, as the sources number them.
enum Side : int { south = 0, east = 1, north = 2, west = 3, inside = 4 };

// A shoreline piece inside one bin. It enters by `entry` and leaves by `exit`;
// a piece with entry `inside` is a whole ring, its last point repeating its
// first.
struct Piece {
    std::int32_t bin = 0;
    std::int32_t polygon = 0;
    int entry = inside;
    int exit = inside;
    std::vector<GridPoint> points;
};

struct BinGrid {
    std::int64_t columns = 0;  // bins round the globe, west to east from longitude 0
    std::int64_t rows = 0;     // bins from pole to pole, row 0 the northernmost
    std::int64_t unitsPerBin = 65535;
    std::int64_t binMinutes = 0;

    std::int64_t column(std::int32_t bin) const { return bin % columns; }
    std::int64_t row(std::int32_t bin) const { return bin / columns; }
    // The bin across `side`, or -1 beyond a pole.
    std::int32_t neighbour(std::int32_t bin, int side) const;
};

struct Joined {
    std::vector<std::vector<GridPoint>> rings;  // in the order of each ring's first piece
    std::string error;                          // empty when every piece found its place
};

// Joins pieces into closed rings. The successor of a piece that leaves by side
// e lies in the bin across e, belongs to the same polygon, enters by the
// opposite side and starts where the piece ends; each piece must have exactly
// one successor and be the successor of exactly one piece.
Joined joinPieces(const BinGrid& grid, const std::vector<Piece>& pieces);

// A point in 0.0001 degree.
struct MapUnits {
    std::int64_t longitude = 0;
    std::int64_t latitude = 0;
    friend bool operator==(const MapUnits&, const MapUnits&) = default;
};
using Ring = std::vector<MapUnits>;

constexpr std::int64_t unitsPerDegree = 10000;

// A grid point in 0.0001 degree, to the nearest unit (halves away from zero);
// longitudes 0 to 360, latitudes -90 to 90.
MapUnits toMapUnits(const BinGrid& grid, GridPoint point);

// A ring as the file keeps it: longitudes unwrapped along the ring (every step
// within half a turn), shifted by whole turns so that the westernmost lies in
// [-180, 180). A closed ring that winds once round the globe takes its first
// point again a turn on, so that it ends exactly 360 degrees from its start,
// and is closed over the nearer pole. Repeated points go; a closed ring of
// fewer than 3 distinct points or an open one of fewer than 2 gives nothing.
std::optional<Ring> finishRing(Ring ring, bool closed);

}  // namespace palomir::world_map
