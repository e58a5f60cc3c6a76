#pragma once

// How a picture is cut into square tiles for a model that accepts only a few
// input sizes. In input pixels.

#include <cstdint>

namespace palomir::ai {

struct TileOptions {
    // The edge of a square tile; one of the model's tile sizes.
    std::uint32_t tile_size = 0;
    // The margin on each side of a seam; 2 * overlap is smaller than the tile.
    std::uint32_t overlap = 0;

    friend bool operator==(const TileOptions&, const TileOptions&) = default;
};

}  // namespace palomir::ai
