#pragma once

// Turning stored pixels upright by their EXIF orientation (1 to 8; any other
// value counts as 1): 2 mirrors left to right, 3 turns a half turn, 4 mirrors
// top to bottom, 5 transposes, 6 turns a quarter clockwise, 7 transposes
// across the other diagonal, 8 turns a quarter anticlockwise. Internal to the
// io module; pure functions, any thread.

#include <cstddef>
#include <cstdint>

namespace palomir::io::detail {

struct OrientedSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The upright size: orientations 5 to 8 swap width and height.
OrientedSize oriented_size(std::uint32_t orientation, std::uint32_t width, std::uint32_t height);

// The stored pixel (row, column) that lands at upright (r, c).
struct StoredPosition {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};
StoredPosition stored_position(std::uint32_t orientation, std::uint32_t width, std::uint32_t height,
                               std::uint32_t r, std::uint32_t c);

// Writes the stored pixels (width × height, `pixel_bytes` each, rows without
// padding) upright into `upright`, which holds as many bytes.
void orient(std::uint32_t orientation, const std::uint8_t* stored, std::uint32_t width,
            std::uint32_t height, std::size_t pixel_bytes, std::uint8_t* upright);

}  // namespace palomir::io::detail
