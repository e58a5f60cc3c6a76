/*
 * Cuts images into square tiles on a grid anchored at the image origin, so different regions of
 * one image share the same tile borders. tile_grid lists the tiles a region touches, tile_cell
 * finds the tile around one pixel, and fitted_tile_size may enlarge the side beforehand so that
 * fewer tiles cover the image.
 */
#include "palomir/pipeline/tile_plan.hpp"

#include <algorithm>

#include "palomir/foundation/check.hpp"

namespace palomir::pipeline {

// Returns the tiles row by row, each clipped to the region, so together they cover it exactly
// once. From x 100 and width 200 with tiles of 64, columns 1 to 4 are touched and the widths are
// 28, 64, 64 and 44.
std::vector<PixelRegion> tile_grid(const PixelRegion& region, std::uint32_t tile_size) {
    PALOMIR_CHECK(tile_size > 0, "the tile size is positive");
    if (region.empty()) {
        return {};
    }
    // Column and row indices of the grid anchored at the image origin.
    const std::uint64_t size = tile_size;
    const std::uint64_t first_column = region.x / size;
    // The sum is made in 64 bits so that it can't wrap, and the 1 taken off gives the last pixel
    // inside: a region ending right on a border doesn't touch the next column.
    const std::uint64_t last_column = (std::uint64_t{region.x} + region.width - 1) / size;
    const std::uint64_t first_row = region.y / size;
    const std::uint64_t last_row = (std::uint64_t{region.y} + region.height - 1) / size;

    std::vector<PixelRegion> tiles;
    tiles.reserve((last_column - first_column + 1) * (last_row - first_row + 1));
    for (std::uint64_t row = first_row; row <= last_row; ++row) {
        for (std::uint64_t column = first_column; column <= last_column; ++column) {
            const std::uint64_t cell_x = column * size;
            const std::uint64_t cell_y = row * size;
            PALOMIR_CHECK(cell_x <= k_limit && cell_y <= k_limit,
                          "a pixel region fits into 32-bit coordinates");
            const PixelRegion cell{.x = static_cast<std::uint32_t>(cell_x),
                                   .y = static_cast<std::uint32_t>(cell_y),
                                   .width = tile_size,
                                   .height = tile_size};
            tiles.push_back(intersect(cell, region));
        }
    }
    return tiles;
}

// Division rounds the corner down to the grid, and the cell is clipped at the image's edge: with
// tiles of 128 in an image 350 wide, x 300 gives a cell from 256 that is 94 wide.
PixelRegion tile_cell(ImageSize size, std::uint32_t tile_size, std::uint32_t x, std::uint32_t y) {
    PALOMIR_CHECK(tile_size > 0, "the tile size is positive");
    PALOMIR_CHECK(x < size.width && y < size.height, "the pixel lies within the image");
    const PixelRegion cell{.x = x / tile_size * tile_size,
                           .y = y / tile_size * tile_size,
                           .width = tile_size,
                           .height = tile_size};
    return intersect(cell, bounds(size));
}

// Tries the larger sides one by one and takes the one needing the fewest tiles. An image of 1100
// by 1100 needs 9 tiles of 512 but only 4 of 550, and 550 squared is within 5/4 of 512 squared, so
// 550 is returned.
std::uint32_t fitted_tile_size(ImageSize size, std::uint32_t tile_size) {
    PALOMIR_CHECK(tile_size > 0, "the tile size is positive");
    if (size.width == 0 || size.height == 0) return tile_size;
    const auto tiles_at = [size](std::uint64_t side) {
        return ((size.width + side - 1) / side) * ((size.height + side - 1) / side);
    };
    // Sides whose square is at most 5/4 of the given one's, none past the
    // image's longer side (one tile already) nor so large that the squares
    // could overflow.
    const std::uint64_t given = tile_size;
    const std::uint64_t limit =
        std::min<std::uint64_t>(std::max(size.width, size.height), std::uint64_t{1} << 24);
    std::uint64_t best = given;
    std::uint64_t fewest = tiles_at(given);
    for (std::uint64_t side = given + 1; side <= limit && 4 * side * side <= 5 * given * given;
         ++side) {
        const std::uint64_t tiles = tiles_at(side);
        // Only a strictly lower count replaces the best, so the smallest side among equals wins
        // and the given size stays when nothing improves on it.
        if (tiles < fewest) {
            best = side;
            fewest = tiles;
        }
    }
    return static_cast<std::uint32_t>(best);
}

}  // namespace palomir::pipeline
