/*
 * Loads the shoreline and river arrays whole through a small netCDF wrapper, then walks them from
 * bin to segment to point. Each reader queues all its reads first, looks at the wrapper's error
 * once, checks that the array sizes agree, and only then starts indexing. Index ranges taken from
 * the file are tested before they are followed. Failures come back as text in the result's error,
 * and lists filled before the failure stay in the result, so callers must look at error first.
 */
#include "binned_file.hpp"

#include <netcdf.h>

#include <cstdint>

namespace palomir::world_map {

namespace {

// One open netCDF file; the first failure is kept and later reads do nothing.
class NetCdf {
  public:
    explicit NetCdf(const std::string& path) : path_(path) {
        check(nc_open(path.c_str(), NC_NOWRITE, &id_), "open");
        // Set only after a successful nc_open, so the destructor never closes an id that was not
        // handed out.
        open_ = error_.empty();
    }
    ~NetCdf() {
        if (open_) nc_close(id_);
    }
    NetCdf(const NetCdf&) = delete;
    NetCdf& operator=(const NetCdf&) = delete;

    const std::string& error() const { return error_; }

    // Reads a whole variable as one flat array, whatever its number of dimensions. The size of T
    // picks the netCDF call: 4 bytes int, 2 bytes short, anything else signed char. A failure in a
    // lookup gives an empty vector, but a failed read gives one of full length whose contents mean
    // nothing, so error() decides whether the values count.
    template <typename T>
    std::vector<T> values(const char* name) {
        std::vector<T> result;
        if (!error_.empty()) return result;
        int variable = 0;
        if (!check(nc_inq_varid(id_, name, &variable), name)) return result;
        int dimensions = 0;
        int dimension[NC_MAX_VAR_DIMS];
        if (!check(nc_inq_varndims(id_, variable, &dimensions), name)) return result;
        if (!check(nc_inq_vardimid(id_, variable, dimension), name)) return result;
        // Starting at 1 makes a variable without dimensions yield one value, which scalar() relies
        // on.
        std::size_t count = 1;
        for (int d = 0; d < dimensions; ++d) {
            std::size_t length = 0;
            if (!check(nc_inq_dimlen(id_, dimension[d], &length), name)) return result;
            count *= length;
        }
        result.resize(count);
        int status = NC_NOERR;
        if constexpr (sizeof(T) == 4) {
            status = nc_get_var_int(id_, variable, reinterpret_cast<int*>(result.data()));
        } else if constexpr (sizeof(T) == 2) {
            status = nc_get_var_short(id_, variable, reinterpret_cast<short*>(result.data()));
        } else {
            status = nc_get_var_schar(id_, variable, reinterpret_cast<signed char*>(result.data()));
        }
        check(status, name);
        return result;
    }

    // Gives 0 when nothing could be read, so the result means something only while error() is
    // empty.
    std::int64_t scalar(const char* name) {
        const auto value = values<std::int32_t>(name);
        // An earlier failure also leaves the vector empty; testing error_ keeps that first message
        // from being replaced.
        if (value.size() != 1 && error_.empty())
            error_ = path_ + ": " + name + " is not one number";
        return value.empty() ? 0 : value.front();
    }

  private:
    bool check(int status, const std::string& what) {
        if (status == NC_NOERR) return true;
        if (error_.empty()) error_ = path_ + ": " + what + ": " + nc_strerror(status);
        return false;
    }

    std::string path_;
    std::string error_;
    int id_ = -1;
    bool open_ = false;
};

BinGrid gridOf(NetCdf& file) {
    BinGrid grid;
    grid.binMinutes = file.scalar("Bin_size_in_minutes");
    grid.columns = file.scalar("N_bins_in_360_longitude_range");
    grid.rows = file.scalar("N_bins_in_180_degree_latitude_range");
    return grid;
}

// A point of bin `bin` from its offsets to the bin's south-west corner, which
// the files store as unsigned 16-bit numbers.
GridPoint gridPoint(const BinGrid& grid, std::int32_t bin, std::int16_t dx, std::int16_t dy) {
    // The arrays are read as signed shorts, so the cast restores the upper half of the range: a
    // stored -1 becomes 65535 instead of a step back out of the bin. The row is turned round so
    // that latitude grows northwards: with 180 rows, row 0 gets base row 179 and row 179 gets 0.
    return {grid.column(bin) * grid.unitsPerBin + static_cast<std::uint16_t>(dx),
            (grid.rows - 1 - grid.row(bin)) * grid.unitsPerBin + static_cast<std::uint16_t>(dy)};
}

// True when index to index + count lies within an array of size entries. With size 10, index 8 and
// count 2 pass, index 9 and count 2 fail, and an empty range at index 10 passes. Taking 64-bit
// values keeps the sum of the callers' 32-bit numbers from overflowing.
bool indexInside(std::int64_t index, std::int64_t count, std::size_t size) {
    return index >= 0 && count >= 0 && static_cast<std::uint64_t>(index + count) <= size;
}

}  // namespace

Shorelines readShorelines(const std::string& path) {
    Shorelines result;
    NetCdf file(path);
    result.grid = gridOf(file);
    const auto firstSegment = file.values<std::int32_t>("Id_of_first_segment_in_a_bin");
    const auto segmentCount = file.values<std::int16_t>("N_segments_in_a_bin");
    const auto info = file.values<std::int32_t>("Embedded_npts_levels_exit_entry_for_a_segment");
    const auto firstPoint = file.values<std::int32_t>("Id_of_first_point_in_a_segment");
    const auto polygon = file.values<std::int32_t>("Id_of_GSHHS_ID");
    const auto dx = file.values<std::int16_t>("Relative_longitude_from_SW_corner_of_bin");
    const auto dy = file.values<std::int16_t>("Relative_latitude_from_SW_corner_of_bin");
    // One test covers all the reads above, because after a failure the wrapper skips the rest and
    // keeps the first message.
    if (!file.error().empty()) {
        result.error = file.error();
        return result;
    }
    const BinGrid& grid = result.grid;
    // The signs are tested before the product is cast to an unsigned size. The equal lengths let
    // the loops below use one index for all arrays of segments, and one for dx and dy.
    if (grid.columns <= 0 || grid.rows <= 0 || grid.binMinutes <= 0 ||
        firstSegment.size() != static_cast<std::size_t>(grid.columns * grid.rows) ||
        segmentCount.size() != firstSegment.size() || firstPoint.size() != info.size() ||
        polygon.size() != info.size() || dy.size() != dx.size()) {
        result.error = path + ": the bins do not fit together";
        return result;
    }
    for (std::int32_t bin = 0; bin < static_cast<std::int32_t>(firstSegment.size()); ++bin) {
        if (!indexInside(firstSegment[bin], segmentCount[bin], info.size())) {
            result.error = path + ": bin " + std::to_string(bin) + " has segments beyond the file";
            return result;
        }
        for (std::int32_t s = firstSegment[bin]; s < firstSegment[bin] + segmentCount[bin]; ++s) {
            // Four numbers share these 32 bits: exit in bits 0 to 2, entry in 3 to 5, level in 6
            // to 8 and the point count above. For example 2658 is 5 points, level 1, entry 4, exit
            // 2. Unsigned shifts keep a set top bit from turning the count negative.
            const auto bits = static_cast<std::uint32_t>(info[s]);
            const std::int64_t points = bits >> 9;
            const int level = (bits >> 6) & 7;
            if (!indexInside(firstPoint[s], points, dx.size())) {
                result.error =
                    path + ": segment " + std::to_string(s) + " has points beyond the file";
                return result;
            }
            std::vector<Piece>* layer = nullptr;
            if (level == 1 || level == 3) {
                layer = &result.land;
            } else if (level == 2 || level == 4) {
                layer = &result.lakes;
            } else if (level == 6) {
                // Skipped without an error, unlike levels 0, 5 and 7, which end the read.
                continue;
            } else {
                result.error =
                    path + ": segment " + std::to_string(s) + " has level " + std::to_string(level);
                return result;
            }
            Piece piece;
            piece.bin = bin;
            piece.polygon = polygon[s];
            piece.entry = (bits >> 3) & 7;
            piece.exit = bits & 7;
            piece.points.reserve(static_cast<std::size_t>(points));
            for (std::int64_t p = firstPoint[s]; p < firstPoint[s] + points; ++p) {
                piece.points.push_back(gridPoint(grid, bin, dx[p], dy[p]));
            }
            layer->push_back(std::move(piece));
        }
    }
    return result;
}

// Follows the same steps as readShorelines, but point count and level have arrays of their own
// here instead of packed bits.
Rivers readRivers(const std::string& path) {
    Rivers result;
    NetCdf file(path);
    result.grid = gridOf(file);
    const auto firstSegment = file.values<std::int32_t>("Id_of_first_segment_in_a_bin");
    const auto segmentCount = file.values<std::int16_t>("N_segments_in_a_bin");
    const auto pointCount = file.values<std::int16_t>("N_points_for_a_segment");
    const auto level = file.values<std::int16_t>("Hierarchial_level_of_a_segment");
    const auto firstPoint = file.values<std::int32_t>("Id_of_first_point_in_a_segment");
    const auto dx = file.values<std::int16_t>("Relative_longitude_from_SW_corner_of_bin");
    const auto dy = file.values<std::int16_t>("Relative_latitude_from_SW_corner_of_bin");
    if (!file.error().empty()) {
        result.error = file.error();
        return result;
    }
    const BinGrid& grid = result.grid;
    if (grid.columns <= 0 || grid.rows <= 0 || grid.binMinutes <= 0 ||
        firstSegment.size() != static_cast<std::size_t>(grid.columns * grid.rows) ||
        segmentCount.size() != firstSegment.size() || pointCount.size() != level.size() ||
        firstPoint.size() != level.size() || dy.size() != dx.size()) {
        result.error = path + ": the bins do not fit together";
        return result;
    }
    for (std::int32_t bin = 0; bin < static_cast<std::int32_t>(firstSegment.size()); ++bin) {
        if (!indexInside(firstSegment[bin], segmentCount[bin], level.size())) {
            result.error = path + ": bin " + std::to_string(bin) + " has segments beyond the file";
            return result;
        }
        for (std::int32_t s = firstSegment[bin]; s < firstSegment[bin] + segmentCount[bin]; ++s) {
            // Classes 1 and 2 are the major rivers; 0 outlines river lakes.
            if (level[s] != 1 && level[s] != 2) continue;
            // Tested after the class filter, so a skipped segment cannot fail the read; a negative
            // point count is refused here too.
            if (!indexInside(firstPoint[s], pointCount[s], dx.size())) {
                result.error =
                    path + ": segment " + std::to_string(s) + " has points beyond the file";
                return result;
            }
            std::vector<GridPoint> segment;
            for (std::int64_t p = firstPoint[s]; p < firstPoint[s] + pointCount[s]; ++p) {
                segment.push_back(gridPoint(grid, bin, dx[p], dy[p]));
            }
            // A river crossing several bins stays in separate segments, since nothing joins them
            // here.
            result.segments.push_back(std::move(segment));
        }
    }
    return result;
}

}  // namespace palomir::world_map
