#pragma once

// How a render is cut into tiles. The tile grid is anchored at the image origin,
// not at the rendered region, so every region of one image is cut along the same
// lines and a tile of one render is a tile of every other render with the same
// tile size.
//
// Pure functions: any thread.

#include <cstdint>
#include <vector>

#include "palomir/pipeline/region.hpp"

namespace palomir::pipeline {

// The cells of the grid of `tile_size` square tiles that meet `region`, each cut
// to the region, in row-major order. The tiles are never empty and cover the
// region exactly once; only those on the region's border are smaller than
// tile_size x tile_size. An empty region has no tiles. `tile_size` must be
// positive.
std::vector<PixelRegion> tile_grid(const PixelRegion& region, std::uint32_t tile_size);

// The grid cell of `tile_size` that holds pixel (x, y) of an image of `size`,
// cut to the image: the very tile of tile_grid(bounds(size), tile_size) that holds
// the pixel, so the cells of one image never overlap. `tile_size` must be
// positive and the pixel must lie within the image.
PixelRegion tile_cell(ImageSize size, std::uint32_t tile_size, std::uint32_t x, std::uint32_t y);

// The tile size, from `tile_size` up to tiles of a quarter more area, whose
// grid cuts an image of `size` into the fewest tiles; the smallest of those.
// An image a little wider or taller than a whole number of tiles would
// otherwise end in a column or row of slivers, each of which computes the
// margins that neighbourhood nodes read around it for few pixels of its own.
// An empty image keeps `tile_size`, which must be positive.
std::uint32_t fitted_tile_size(ImageSize size, std::uint32_t tile_size);

}  // namespace palomir::pipeline
