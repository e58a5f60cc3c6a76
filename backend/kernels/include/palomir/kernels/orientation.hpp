#pragma once

// "orientation": the stored pixels turned upright. Each output pixel copies
// the stored pixel that its orientation's axis swap and flips name. Shared by
// the kernel and by the node's CPU twin.
//
// Pure functions; any thread.

#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 44 bytes.
struct OrientationParameters {
    TileGeometry geometry;
    std::uint32_t swap_axes;  // 0 or 1 each
    std::uint32_t flip_x;
    std::uint32_t flip_y;
    std::uint32_t input_width;  // the stored image
    std::uint32_t input_height;
};
static_assert(sizeof(OrientationParameters) == 44);

}  // namespace shared

// The stored pixel that output pixel (x, y) shows, both in image coordinates:
// the coordinates exchanged first when the axes swap, then mirrored within
// the stored image.
inline void oriented_source(const shared::OrientationParameters& p, std::uint32_t x,
                            std::uint32_t y, std::uint32_t& source_x, std::uint32_t& source_y) {
    std::uint32_t sx = p.swap_axes != 0 ? y : x;
    std::uint32_t sy = p.swap_axes != 0 ? x : y;
    if (p.flip_x != 0) sx = p.input_width - 1 - sx;
    if (p.flip_y != 0) sy = p.input_height - 1 - sy;
    source_x = sx;
    source_y = sy;
}

}  // namespace palomir::kernels
