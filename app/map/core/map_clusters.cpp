#include "palomir/map/map_clusters.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "cell_table.hpp"
#include "palomir/foundation/checked_arithmetic.hpp"

namespace palomir::map {
namespace {

using detail::CellTable;

constexpr std::uint32_t kNoMarker = UINT32_MAX;
// How far ahead scattered reads are fetched.
constexpr std::size_t kLookAhead = 16;
// What a grid cell's position must be, for the whole number it becomes.
constexpr std::string_view kPositionFits = "a map grid position is finite and fits in 64 bits";

// Halves away from zero.
double clusterNearestWhole(double value) { return std::round(value); }

// The grid of one clustering: `cells` columns across the world, each `size` wide,
// and as many rows; the cell size is also the merge distance.
struct Grid {
    std::int64_t cells = 1;
    double size = 1;

    Grid(double zoom, double radius) {
        PALOMIR_CHECK(std::isfinite(radius) && radius > 0,
                      "a clustering radius is positive and finite");
        PALOMIR_CHECK(std::isfinite(zoom), "a clustering zoom is finite");
        const double quantisedZoom = std::floor(zoom * 4) * 0.25;
        const std::int64_t across = whole_number(
            std::floor(1 / (radius / (256 * std::exp2(quantisedZoom)))), kPositionFits);
        cells = across > 1 ? across : 1;
        size = 1 / static_cast<double>(cells);
    }

    // Columns wrap round the world, rows do not: (column mod cells + cells) mod
    // cells, without dividing for the columns already inside the world.
    std::int64_t wrapped(std::int64_t column) const {
        if (column >= 0 && column < cells) {
            return column;
        }
        return checked_add(column % cells, cells) % cells;
    }

    std::int64_t key(std::int64_t column, std::int64_t row) const {
        return checked_add(checked_multiply(row, cells), wrapped(column));
    }

    std::int64_t column(double x) const {
        return whole_number(std::floor(x / size), kPositionFits);
    }
    std::int64_t row(double y) const { return whole_number(std::floor(y / size), kPositionFits); }
    std::int64_t key(const MapPoint& point) const { return key(column(point.x), row(point.y)); }
};

// A cluster while it grows: its markers as a linked list through `next`, so that
// merging appends without copying, and the running sums of its centroid.
struct Growing {
    std::uint32_t head = kNoMarker;
    std::uint32_t tail = kNoMarker;
    std::uint32_t count = 0;
    bool moved = true;  // absorbed another since the last pass began (or is new)
    double firstX = 0;  // the first marker's x, to which the others are taken the short way
    double sumX = 0;
    double sumY = 0;
    MapPoint point;

    void updatePoint() { point = MapPoint(sumX / count, sumY / count); }
};

// A cluster as a merging pass finds it in its cell: its position in the list
// and its point when the pass began (a later cluster of the pass moves only
// when the pass reaches it).
struct Entry {
    std::uint32_t cluster = 0;
    bool moved = false;  // the cluster's `moved` when the pass began
    double x = 0;
    double y = 0;
};

// A cell of the grid: its row and its column, wrapped into the world.
struct Cell {
    std::int64_t row = 0;
    std::int64_t column = 0;
};

// The clusters of each cell as slices of one array: by key offset when the keys'
// range is small enough, else through a table from key to slice.
struct CellIndex {
    bool dense = true;
    std::int64_t lowest = 0;
    CellTable table = CellTable(0, 0, -1);
    std::vector<std::uint32_t> starts;  // slice s is entries[starts[s]...starts[s + 1])
    std::vector<Entry> entries;
    std::vector<Cell> cellOf;  // each cluster's cell

    std::span<const Entry> cell(std::int64_t key) const {
        std::size_t slice = 0;
        if (dense) {
            slice = static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(lowest);
            // The key just below the lowest wraps to the largest slice, whose
            // successor wraps to 0: test the slice itself as well.
            if (slice >= starts.size() || slice + 1 >= starts.size()) {
                return {};
            }
        } else {
            const std::uint32_t found = table.find(key);
            if (found == CellTable::kNone) {
                return {};
            }
            slice = found;
        }
        return std::span<const Entry>(entries.data() + starts[slice],
                                      entries.data() + starts[slice + 1]);
    }

    // The clusters of the cells first...last, which lie side by side in a row: in
    // the dense index their slices follow one another in key order, so they are
    // one run of entries. Dense only.
    std::span<const Entry> run(std::int64_t first, std::int64_t last) const {
        std::int64_t from = 0;
        std::int64_t to = 0;
        // Keys that far from the range lie outside it, both ends alike.
        if (__builtin_sub_overflow(first, lowest, &from) ||
            __builtin_sub_overflow(last, lowest, &to)) {
            return {};
        }
        const auto slices = static_cast<std::int64_t>(starts.size()) - 1;
        from = std::max<std::int64_t>(from, 0);
        to = std::min<std::int64_t>(to, slices - 1);
        if (from > to) {
            return {};
        }
        return std::span<const Entry>(entries.data() + starts[from],
                                      entries.data() + starts[to + 1]);
    }

    // Hints for the lookups around a cell soon after, in two steps some clusters
    // apart: where the slices of its neighbour rows begin, then (once those are
    // near) the entries they hold. Wrapping arithmetic, since nothing is decided
    // by them.
    void prefetchSlices(const Cell& around, std::int64_t cells) const {
        const auto width = static_cast<std::uint64_t>(cells);
        for (std::uint64_t dy = 0; dy < 3; ++dy) {
            const std::uint64_t rowStart =
                (static_cast<std::uint64_t>(around.row) + dy - 1) * width;
            if (dense) {
                const std::uint64_t slice = rowStart + static_cast<std::uint64_t>(around.column) -
                                            1 - static_cast<std::uint64_t>(lowest);
                if (slice < starts.size() && slice + 1 < starts.size()) {
                    __builtin_prefetch(&starts[slice]);
                }
                continue;
            }
            for (std::uint64_t dx = 0; dx < 3; ++dx) {
                std::uint64_t column = static_cast<std::uint64_t>(around.column) + dx - 1;
                if (column >= width) {
                    column = dx == 0 ? width - 1 : 0;
                }
                table.prefetchIfPresent(static_cast<std::int64_t>(rowStart + column));
            }
        }
    }
    void prefetchEntries(const Cell& around, std::int64_t cells) const {
        if (!dense) {
            return;
        }
        const auto width = static_cast<std::uint64_t>(cells);
        for (std::uint64_t dy = 0; dy < 3; ++dy) {
            const std::uint64_t slice = (static_cast<std::uint64_t>(around.row) + dy - 1) * width +
                                        static_cast<std::uint64_t>(around.column) - 1 -
                                        static_cast<std::uint64_t>(lowest);
            if (slice < starts.size() && slice + 1 < starts.size()) {
                __builtin_prefetch(entries.data() + starts[slice]);
            }
        }
    }
};

// The working arrays of clusterings, kept between them on each thread: a zoom
// gesture clusters at one quarter zoom after another, and arrays made afresh
// each time cost more in first touches of their memory than in their use.
struct Room {
    std::vector<std::uint32_t> next;
    std::vector<Growing> clusters;
    std::vector<std::uint32_t> groupOf;
    CellTable groups = CellTable(0, 0, -1);
    CellIndex index;
    std::vector<std::int64_t> keys;
};

// This thread's room, for a clustering of `markers` markers. Its arrays grow
// with the markers clustered; one much larger than this clustering needs, left
// by a larger set, is given back rather than kept.
Room& roomFor(std::size_t markers) {
    thread_local Room room;
    if (room.next.capacity() > 4 * markers + 65536) {
        room = Room();
    }
    return room;
}

class Clustering {
  public:
    Clustering(std::span<const MapMarker> markers, const Grid& grid, Room& room)
        : markers_(markers),
          grid_(grid),
          next_(room.next),
          clusters_(room.clusters),
          groupOf_(room.groupOf),
          groupOfCell_(room.groups),
          index_(room.index),
          keys_(room.keys) {
        next_.assign(markers.size(), kNoMarker);
        clusters_.clear();
    }

    // Each marker joins the group of its cell, groups in order of creation: first
    // every marker's group is found, then the groups, made at their final
    // number, take their markers in order.
    void bucket() {
        const std::size_t count = markers_.size();
        if (count == 0) {
            return;
        }
        resetForRows(groupOfCell_);
        CellTable& groupOfCell = groupOfCell_;
        // Keys are worked out a few markers ahead, so that where each is kept
        // is fetched before it is looked up.
        std::array<std::int64_t, kLookAhead> ahead{};
        for (std::size_t m = 0; m < std::min(kLookAhead, count); ++m) {
            ahead[m] = grid_.key(markers_[m].point);
        }
        std::vector<std::uint32_t>& groupOf = groupOf_;
        groupOf.resize(count);
        std::uint32_t groups = 0;
        for (std::size_t m = 0; m < count; ++m) {
            const std::int64_t key = ahead[m % kLookAhead];
            if (m + kLookAhead < count) {
                const std::int64_t later = grid_.key(markers_[m + kLookAhead].point);
                ahead[m % kLookAhead] = later;
                groupOfCell.prefetch(later);
            }
            const auto [group, isNew] = groupOfCell.findOrAdd(key, groups);
            groups += isNew ? 1 : 0;
            groupOf[m] = group;
        }
        clusters_.resize(groups);
        for (std::uint32_t m = 0; m < count; ++m) {
            if (m + kLookAhead < count) {
                __builtin_prefetch(&clusters_[groupOf[m + kLookAhead]], 1);
            }
            const MapPoint& point = markers_[m].point;
            Growing& cluster = clusters_[groupOf[m]];
            if (cluster.count == 0) {
                cluster.head = m;
                cluster.tail = m;
                cluster.count = 1;
                cluster.firstX = point.x;
                cluster.sumX = point.x;
                cluster.sumY = point.y;
            } else {
                next_[cluster.tail] = m;
                cluster.tail = m;
                ++cluster.count;
                addToSums(cluster, point);
            }
        }
        for (Growing& cluster : clusters_) {
            cluster.updatePoint();
        }
    }

    // One merging pass; returns whether any cluster absorbed another.
    //
    // Two clusters that both kept their points through the last pass were
    // measured against each other there, alive and at the same points (a pass
    // compares each cluster with every later one it finds in its neighbour
    // cells), so they cannot merge now: until a cluster that kept its point
    // absorbs another, it is compared only with clusters that moved, and one
    // with none of those around it is passed over.
    bool mergePass() {
        indexByCell();
        const CellIndex& index = index_;
        const std::size_t count = clusters_.size();
        std::vector<bool> alive(count, true);
        // Finding the clusters around the moved ones costs as much as looking
        // around each of them: when many moved, every cluster looks around.
        const auto movedCount = static_cast<std::size_t>(std::count_if(
            clusters_.begin(), clusters_.end(), [](const Growing& c) { return c.moved; }));
        std::vector<bool> nearMoved(count, movedCount * 4 > count);
        if (movedCount * 4 <= count) {
            for (std::size_t c = 0; c < count; ++c) {
                if (clusters_[c].moved) {
                    forEachNeighbourCell(index, index.cellOf[c], [&](std::span<const Entry> cell) {
                        for (const Entry& entry : cell) {
                            nearMoved[entry.cluster] = true;
                        }
                    });
                }
            }
        }
        bool changed = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (i + 2 * kLookAhead < count && nearMoved[i + 2 * kLookAhead]) {
                index.prefetchSlices(index.cellOf[i + 2 * kLookAhead], grid_.cells);
            }
            if (i + kLookAhead < count && nearMoved[i + kLookAhead]) {
                index.prefetchEntries(index.cellOf[i + kLookAhead], grid_.cells);
            }
            if (!alive[i] || !nearMoved[i]) {
                continue;
            }
            Growing& cluster = clusters_[i];
            bool moved = cluster.moved;
            cluster.moved = false;
            forEachNeighbourCell(index, index.cellOf[i], [&](std::span<const Entry> cell) {
                for (const Entry& entry : cell) {
                    const std::uint32_t j = entry.cluster;
                    if (j <= i || !alive[j] || !(moved || entry.moved)) {
                        continue;
                    }
                    const double delta = cluster.point.x - entry.x;
                    const double across = delta - clusterNearestWhole(delta);
                    const double down = cluster.point.y - entry.y;
                    // hypot is never below either side, so a side of a cell or
                    // more decides without it.
                    if (std::abs(across) < grid_.size && std::abs(down) < grid_.size &&
                        std::hypot(across, down) < grid_.size) {
                        absorb(cluster, clusters_[j]);
                        alive[j] = false;
                        changed = true;
                        moved = true;
                        cluster.moved = true;
                    }
                }
            });
        }
        if (changed) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < clusters_.size(); ++i) {
                if (alive[i]) {
                    clusters_[kept++] = clusters_[i];
                }
            }
            clusters_.resize(kept);
        }
        return changed;
    }

    // Every cluster reads its run of one arrangement of the markers' positions:
    // the clusters' markers in order, none of them copied.
    std::vector<MapCluster> result(std::shared_ptr<const std::vector<MapMarker>> of) const {
        auto arrangement = std::make_shared<MapClusterMarkers::Arrangement>();
        arrangement->markers = std::move(of);
        std::vector<std::uint32_t>& positions = arrangement->positions;
        positions.reserve(markers_.size());
        for (const Growing& cluster : clusters_) {
            for (std::uint32_t m = cluster.head; m != kNoMarker; m = next_[m]) {
                positions.push_back(m);
            }
        }
        const std::shared_ptr<const MapClusterMarkers::Arrangement> shared = std::move(arrangement);
        std::vector<MapCluster> result;
        result.reserve(clusters_.size());
        std::size_t first = 0;
        for (const Growing& cluster : clusters_) {
            result.push_back(
                MapCluster{MapClusterMarkers(shared, first, cluster.count), cluster.point});
            first += cluster.count;
        }
        return result;
    }

  private:
    // The index's clusters in the 3 x 3 cells around a cell, row by row from the
    // northern one, west to east, each cell's in ascending order: a row's three
    // cells at once where they lie side by side.
    template <typename Visit>
    void forEachNeighbourCell(const CellIndex& index, const Cell& around, Visit&& visit) const {
        const std::int64_t column = around.column;
        const bool sideBySide = index.dense && column > 0 && column + 1 < grid_.cells;
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
            const std::int64_t rowStart =
                checked_multiply(checked_add(around.row, dy), grid_.cells);
            if (sideBySide) {
                visit(index.run(checked_add(rowStart, column - 1),
                                checked_add(rowStart, column + 1)));
                continue;
            }
            // The neighbour columns of a wrapped column wrap by one step at most.
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                std::int64_t neighbour = column + dx;
                if (neighbour < 0) {
                    neighbour += grid_.cells;
                } else if (neighbour >= grid_.cells) {
                    neighbour -= grid_.cells;
                }
                visit(index.cell(checked_add(rowStart, neighbour)));
            }
        }
    }

    static void addToSums(Growing& cluster, const MapPoint& point) {
        const double dx = point.x - cluster.firstX;
        cluster.sumX += cluster.firstX + (dx - clusterNearestWhole(dx));
        cluster.sumY += point.y;
    }

    // Appends the other cluster's markers; the sums continue over them in order,
    // which gives the centroid of the whole new list.
    void absorb(Growing& cluster, const Growing& other) {
        for (std::uint32_t m = other.head; m != kNoMarker; m = next_[m]) {
            addToSums(cluster, markers_[m].point);
        }
        next_[cluster.tail] = other.head;
        cluster.tail = other.tail;
        cluster.count += other.count;
        cluster.updatePoint();
    }

    // Makes a table ready for the keys of whole rows from the markers'
    // northernmost row to their southernmost: it holds every marker's key, found
    // without working the keys out twice.
    void resetForRows(CellTable& table) const {
        double north = markers_[0].point.y;
        double south = north;
        for (const MapMarker& marker : markers_) {
            north = std::min(north, marker.point.y);
            south = std::max(south, marker.point.y);
        }
        const std::int64_t lowest = grid_.key(0, grid_.row(north));
        std::int64_t highest = 0;
        if (__builtin_add_overflow(grid_.key(0, grid_.row(south)), grid_.cells - 1, &highest)) {
            highest = INT64_MAX;
        }
        table.reset(markers_.size(), lowest, highest);
    }

    // Cell key -> the clusters in it, in ascending order, with their points.
    // Made again for each pass in the same arrays, which keep their room.
    void indexByCell() {
        const std::size_t count = clusters_.size();
        CellIndex& index = index_;
        index.cellOf.resize(count);
        std::vector<std::int64_t>& keys = keys_;
        keys.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const MapPoint& point = clusters_[i].point;
            const Cell cell{grid_.row(point.y), grid_.wrapped(grid_.column(point.x))};
            index.cellOf[i] = cell;
            keys[i] = grid_.key(cell.column, cell.row);
        }
        index.entries.resize(count);
        // Each cluster's slice, in place of its key.
        std::vector<std::int64_t>& sliceOf = keys;
        std::size_t slices = 0;
        if (count > 0) {
            const auto [lowest, highest] = std::minmax_element(keys.begin(), keys.end());
            index.dense = CellTable::isDenseEnough(count, *lowest, *highest);
            index.lowest = *lowest;
            if (index.dense) {
                // One slice per cell of the range, in key order: the cells of a
                // row lie side by side.
                slices = static_cast<std::size_t>(*highest - *lowest) + 1;
                const std::int64_t first = *lowest;
                for (std::int64_t& key : keys) {
                    key -= first;
                }
            } else {
                index.table.reset(count, *lowest, *highest);
                std::uint32_t made = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    if (i + kLookAhead < count) {
                        index.table.prefetch(keys[i + kLookAhead]);
                    }
                    const auto [slice, isNew] = index.table.findOrAdd(keys[i], made);
                    made += isNew ? 1 : 0;
                    sliceOf[i] = slice;
                }
                slices = made;
            }
        }
        // Counted, summed to where each slice ends, then filled from the back, so
        // that each slice lists its clusters in ascending order and each end has
        // moved back to where its slice starts.
        index.starts.assign(slices + 1, 0);
        for (std::size_t i = 0; i < count; ++i) {
            ++index.starts[static_cast<std::size_t>(sliceOf[i])];
        }
        for (std::size_t s = 1; s < slices; ++s) {
            index.starts[s] += index.starts[s - 1];
        }
        index.starts[slices] = static_cast<std::uint32_t>(count);
        for (std::size_t i = count; i-- > 0;) {
            const MapPoint& point = clusters_[i].point;
            index.entries[--index.starts[static_cast<std::size_t>(sliceOf[i])]] =
                Entry{static_cast<std::uint32_t>(i), clusters_[i].moved, point.x, point.y};
        }
    }

    std::span<const MapMarker> markers_;
    Grid grid_;
    std::vector<std::uint32_t>& next_;  // the marker after each one in its cluster
    std::vector<Growing>& clusters_;
    std::vector<std::uint32_t>& groupOf_;  // each marker's group while bucketing
    CellTable& groupOfCell_;
    CellIndex& index_;                 // the clusters by cell when the pass began
    std::vector<std::int64_t>& keys_;  // room for the index's making
};

}  // namespace

std::vector<MapCluster> MapClusters::clusters(std::shared_ptr<const std::vector<MapMarker>> of,
                                              double zoom, double radius) {
    PALOMIR_CHECK(of != nullptr, "a clustering is given a list of markers");
    const Grid grid(zoom, radius);
    PALOMIR_CHECK(of->size() < kNoMarker, "a clustering has fewer than 2^32 - 1 markers");
    Clustering clustering(*of, grid, roomFor(of->size()));
    clustering.bucket();
    while (clustering.mergePass()) {
    }
    return clustering.result(std::move(of));
}

std::vector<MapCluster> MapClusters::clusters(std::vector<MapMarker> of, double zoom,
                                              double radius) {
    return clusters(std::make_shared<const std::vector<MapMarker>>(std::move(of)), zoom, radius);
}

}  // namespace palomir::map
