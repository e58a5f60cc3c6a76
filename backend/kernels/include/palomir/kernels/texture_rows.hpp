#pragma once

// Row access to bound textures for kernels and their reference paths. A row
// span is loaded into, or stored from, four floats per pixel; the pixel format
// is looked at once per span, never per pixel, and every texture's own bytes
// per row is honoured. Single-channel textures load as (r, 0, 0, 1) and store
// their first channel.
//
// Pure functions over caller memory; any thread, many at once on different
// rows.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "palomir/kernels/half.hpp"
#include "palomir/kernels/kernel_table.hpp"

namespace palomir::kernels {

inline std::size_t bytes_per_pixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::rgba32_float:
            return 16;
        case PixelFormat::rgba16_float:
            return 8;
        case PixelFormat::r32_float:
            return 4;
    }
    return 0;
}

inline std::byte* pixel_address(const TextureArgument& texture, std::uint64_t x, std::uint64_t y) {
    return texture.base + y * texture.bytes_per_row + x * bytes_per_pixel(texture.format);
}

// Whether [x, x + count) of row y lies inside the texture.
inline bool span_inside(const TextureArgument& texture, std::uint64_t x, std::uint64_t y,
                        std::uint64_t count) {
    return texture.base != nullptr && y < texture.height && x <= texture.width &&
           count <= texture.width - x;
}

// Pixels [x, x + count) of row y into `rgba` (4 * count floats).
inline void load_rgba(const TextureArgument& texture, std::uint64_t x, std::uint64_t y,
                      std::size_t count, float* rgba) {
    const std::byte* row = pixel_address(texture, x, y);
    switch (texture.format) {
        case PixelFormat::rgba32_float:
            std::memcpy(rgba, row, count * 16);
            break;
        case PixelFormat::rgba16_float: {
            std::uint16_t halves[256];
            for (std::size_t done = 0; done < count * 4; done += 256) {
                const std::size_t n = count * 4 - done < 256 ? count * 4 - done : 256;
                std::memcpy(halves, row + done * 2, n * 2);
                halves_to_floats(halves, rgba + done, n);
            }
            break;
        }
        case PixelFormat::r32_float: {
            const float* red = reinterpret_cast<const float*>(row);
            for (std::size_t i = 0; i < count; ++i) {
                rgba[4 * i] = red[i];
                rgba[4 * i + 1] = 0.0f;
                rgba[4 * i + 2] = 0.0f;
                rgba[4 * i + 3] = 1.0f;
            }
            break;
        }
    }
}

// `rgba` (4 * count floats) into pixels [x, x + count) of row y.
inline void store_rgba(const TextureArgument& texture, std::uint64_t x, std::uint64_t y,
                       std::size_t count, const float* rgba) {
    std::byte* row = pixel_address(texture, x, y);
    switch (texture.format) {
        case PixelFormat::rgba32_float:
            std::memcpy(row, rgba, count * 16);
            break;
        case PixelFormat::rgba16_float: {
            std::uint16_t halves[256];
            for (std::size_t done = 0; done < count * 4; done += 256) {
                const std::size_t n = count * 4 - done < 256 ? count * 4 - done : 256;
                floats_to_halves(rgba + done, halves, n);
                std::memcpy(row + done * 2, halves, n * 2);
            }
            break;
        }
        case PixelFormat::r32_float: {
            float* red = reinterpret_cast<float*>(row);
            for (std::size_t i = 0; i < count; ++i) red[i] = rgba[4 * i];
            break;
        }
    }
}

}  // namespace palomir::kernels
