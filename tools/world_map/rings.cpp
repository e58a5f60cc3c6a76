#include "rings.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace palomir::world_map {

namespace {

constexpr std::int64_t halfTurn = 180 * unitsPerDegree;
constexpr std::int64_t turn = 360 * unitsPerDegree;

// Where a piece may continue: its bin, polygon, entry side and first point.
using Key = std::tuple<std::int32_t, std::int32_t, int, std::int64_t, std::int64_t>;

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
    return quotient;
}

// The longitude step brought within half a turn.
std::int64_t shortStep(std::int64_t step) {
    while (step > halfTurn) step -= turn;
    while (step < -halfTurn) step += turn;
    return step;
}

std::string describe(const Piece& piece, std::size_t index) {
    return "piece " + std::to_string(index) + " (bin " + std::to_string(piece.bin) + ", polygon " +
           std::to_string(piece.polygon) + ", exit " + std::to_string(piece.exit) + ")";
}

}  // namespace

std::int32_t BinGrid::neighbour(std::int32_t bin, int side) const {
    std::int64_t c = column(bin);
    std::int64_t r = row(bin);
    switch (side) {
        case south:
            ++r;
            break;
        case north:
            --r;
            break;
        case east:
            c = (c + 1) % columns;
            break;
        case west:
            c = (c + columns - 1) % columns;
            break;
        default:
            return -1;
    }
    if (r < 0 || r >= rows) return -1;
    return static_cast<std::int32_t>(r * columns + c);
}

Joined joinPieces(const BinGrid& grid, const std::vector<Piece>& pieces) {
    Joined joined;
    const std::int64_t width = grid.columns * grid.unitsPerBin;
    std::multimap<Key, std::size_t> starts;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (piece.entry == inside) continue;
        if (piece.points.empty()) {
            joined.error = describe(piece, i) + " has no points";
            return joined;
        }
        const GridPoint first = piece.points.front();
        starts.emplace(Key(piece.bin, piece.polygon, piece.entry, first.x % width, first.y), i);
    }

    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> successor(pieces.size(), none);
    std::vector<std::size_t> predecessor(pieces.size(), none);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (piece.entry == inside) continue;
        const std::int32_t next = grid.neighbour(piece.bin, piece.exit);
        const GridPoint last = piece.points.back();
        const Key key(next, piece.polygon, (piece.exit + 2) % 4, last.x % width, last.y);
        const auto [from, to] = starts.equal_range(key);
        const auto found = std::distance(from, to);
        if (next < 0 || found == 0) {
            joined.error = describe(piece, i) + " has no successor";
            return joined;
        }
        if (found > 1) {
            joined.error = describe(piece, i) + " has " + std::to_string(found) + " successors";
            return joined;
        }
        const std::size_t j = from->second;
        if (predecessor[j] != none) {
            joined.error = describe(pieces[j], j) + " follows two pieces";
            return joined;
        }
        successor[i] = j;
        predecessor[j] = i;
    }

    std::vector<bool> used(pieces.size(), false);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        const Piece& piece = pieces[i];
        std::vector<GridPoint> ring = piece.points;
        if (piece.entry == inside) {
            if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
            joined.rings.push_back(std::move(ring));
            continue;
        }
        // Each piece has one successor and one predecessor, so the walk comes
        // back to the first piece.
        for (std::size_t j = successor[i]; j != i; j = successor[j]) {
            if (used[j]) {
                joined.error = describe(pieces[j], j) + " closes another chain";
                return joined;
            }
            used[j] = true;
            const auto& points = pieces[j].points;
            ring.insert(ring.end(), points.begin() + 1, points.end());
        }
        // The last piece ends where the first began.
        ring.pop_back();
        joined.rings.push_back(std::move(ring));
    }
    return joined;
}

MapUnits toMapUnits(const BinGrid& grid, GridPoint point) {
    const double degreesPerUnit =
        static_cast<double>(grid.binMinutes) / 60.0 / static_cast<double>(grid.unitsPerBin);
    const double longitude = static_cast<double>(point.x) * degreesPerUnit;
    const double latitude = static_cast<double>(point.y) * degreesPerUnit - 90.0;
    return {static_cast<std::int64_t>(std::round(longitude * unitsPerDegree)),
            static_cast<std::int64_t>(std::round(latitude * unitsPerDegree))};
}

std::optional<Ring> finishRing(Ring ring, bool closed) {
    if (ring.empty()) return std::nullopt;
    // Unwrapped along the ring.
    std::int64_t previous = ring.front().longitude;
    for (std::size_t i = 1; i < ring.size(); ++i) {
        const std::int64_t raw = ring[i].longitude;
        ring[i].longitude = ring[i - 1].longitude + shortStep(raw - previous);
        previous = raw;
    }
    // The closing step, taken the short way, tells whether the ring winds round
    // the globe.
    const std::int64_t winding = closed ? ring.back().longitude +
                                              shortStep(ring.front().longitude - previous) -
                                              ring.front().longitude
                                        : 0;

    // A ring round the globe ends a turn away from where it began: its closing
    // step is part of the shoreline, so the first point comes again a turn on,
    // and the chain winds exactly one turn before the edges over the pole.
    if (winding != 0) ring.push_back({ring.front().longitude + winding, ring.front().latitude});

    std::int64_t westernmost = ring.front().longitude;
    for (const MapUnits& point : ring) westernmost = std::min(westernmost, point.longitude);
    const std::int64_t shift = floorDivide(westernmost + halfTurn, turn) * turn;
    for (MapUnits& point : ring) point.longitude -= shift;

    if (winding != 0) {
        // Round the nearer pole, from the last longitude down and back to the
        // first; the edge along the pole spans the whole turn and is not
        // unwrapped.
        std::int64_t latitudes = 0;
        for (const MapUnits& point : ring) latitudes += point.latitude;
        const std::int64_t pole = (latitudes < 0 ? -90 : 90) * unitsPerDegree;
        const std::int64_t first = ring.front().longitude;
        const std::int64_t last = ring.back().longitude;
        ring.push_back({last, pole});
        ring.push_back({first, pole});
    }

    Ring kept;
    kept.reserve(ring.size());
    for (const MapUnits& point : ring) {
        if (kept.empty() || !(kept.back() == point)) kept.push_back(point);
    }
    if (closed) {
        while (kept.size() > 1 && kept.back() == kept.front()) kept.pop_back();
    }
    Ring distinct = kept;
    std::sort(distinct.begin(), distinct.end(), [](const MapUnits& a, const MapUnits& b) {
        return std::tie(a.longitude, a.latitude) < std::tie(b.longitude, b.latitude);
    });
    const auto count = std::unique(distinct.begin(), distinct.end()) - distinct.begin();
    if (count < (closed ? 3 : 2)) return std::nullopt;
    return kept;
}

}  // namespace palomir::world_map
