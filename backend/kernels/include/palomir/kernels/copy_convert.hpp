#pragma once

// "pipeline_copy_convert": copies a rectangle between two textures of any
// pixel formats, converting each pixel. Shared by the kernel and by CPU
// reference paths, so both compute the same bits.
//
// Pure functions; any thread.

#include <cstdint>

#include "palomir/kernels/texture_rows.hpp"

namespace palomir::kernels {

// The kernel's constants at buffer index 0: 24 bytes, six u32 in this order.
struct CopyConvertRegion {
    std::uint32_t source_x;
    std::uint32_t source_y;
    std::uint32_t destination_x;
    std::uint32_t destination_y;
    std::uint32_t width;
    std::uint32_t height;
};
static_assert(sizeof(CopyConvertRegion) == 24);

// Columns [u_begin, u_end) of region row v: destination texel (destination_x
// + u, destination_y + v) from source texel (source_x + u, source_y + v).
// False, with nothing written, when the span leaves either texture.
inline bool copy_convert_row(const TextureArgument& source, const TextureArgument& destination,
                             const CopyConvertRegion& region, std::uint64_t u_begin,
                             std::uint64_t u_end, std::uint64_t v) {
    const std::uint64_t count = u_end - u_begin;
    const std::uint64_t sx = region.source_x + u_begin;
    const std::uint64_t sy = std::uint64_t{region.source_y} + v;
    const std::uint64_t dx = region.destination_x + u_begin;
    const std::uint64_t dy = std::uint64_t{region.destination_y} + v;
    if (!span_inside(source, sx, sy, count) || !span_inside(destination, dx, dy, count)) {
        return false;
    }
    if (source.format == destination.format) {
        std::memmove(pixel_address(destination, dx, dy), pixel_address(source, sx, sy),
                     count * bytes_per_pixel(source.format));
        return true;
    }
    constexpr std::uint64_t k_block = 64;
    float rgba[4 * k_block];
    for (std::uint64_t done = 0; done < count; done += k_block) {
        const std::uint64_t n = count - done < k_block ? count - done : k_block;
        load_rgba(source, sx + done, sy, n, rgba);
        store_rgba(destination, dx + done, dy, n, rgba);
    }
    return true;
}

}  // namespace palomir::kernels
