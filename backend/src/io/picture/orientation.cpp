/*
 * Fills the upright raster by walking its pixels in reading order and fetching each one from its
 * stored place, so every output pixel is written exactly once. orient sizes the walk with
 * oriented_size and finds each source with stored_position, which must agree on which orientations
 * swap the axes.
 */
#include "picture/orientation.hpp"

#include <cstring>

namespace palomir::io::detail {

OrientedSize oriented_size(std::uint32_t orientation, std::uint32_t width, std::uint32_t height) {
    if (orientation >= 5 && orientation <= 8) return {height, width};
    return {width, height};
}

StoredPosition stored_position(std::uint32_t orientation, std::uint32_t width, std::uint32_t height,
                               std::uint32_t r, std::uint32_t c) {
    switch (orientation) {
        case 2:
            return {r, width - 1 - c};
        case 3:
            return {height - 1 - r, width - 1 - c};
        case 4:
            return {height - 1 - r, c};
        case 5:
            return {c, r};
        case 6:
            // With 3 x 2 stored pixels, upright (0, 0) comes from stored (1, 0), the bottom left
            // corner.
            return {height - 1 - c, r};
        case 7:
            return {height - 1 - c, width - 1 - r};
        case 8:
            return {c, width - 1 - r};
        default:
            return {r, c};
    }
}

void orient(std::uint32_t orientation, const std::uint8_t* stored, std::uint32_t width,
            std::uint32_t height, std::size_t pixel_bytes, std::uint8_t* upright) {
    const OrientedSize size = oriented_size(orientation, width, height);
    // Nothing moves here, so one copy serves; memcpy needs buffers that do not overlap.
    if (orientation < 2 || orientation > 8) {
        std::memcpy(upright, stored, std::size_t{width} * height * pixel_bytes);
        return;
    }
    for (std::uint32_t r = 0; r < size.height; ++r) {
        // Widening r first keeps large offsets out of 32-bit arithmetic.
        std::uint8_t* out = upright + std::size_t{r} * size.width * pixel_bytes;
        for (std::uint32_t c = 0; c < size.width; ++c) {
            const StoredPosition from = stored_position(orientation, width, height, r, c);
            std::memcpy(out + std::size_t{c} * pixel_bytes,
                        stored + (std::size_t{from.row} * width + from.column) * pixel_bytes,
                        pixel_bytes);
        }
    }
}

}  // namespace palomir::io::detail
