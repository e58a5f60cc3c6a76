#pragma once

// "pipeline_copy_convert": copies a rectangle between two textures of any
// pixel formats, converting each pixel. "pipeline_pack_rgb" and
// "pipeline_unpack_rgb": the same rectangle copies into and out of a packed
// image, a single-channel texture three times as wide whose columns 3x,
// 3x + 1 and 3x + 2 hold the red, green and blue of pixel x, for images
// whose alpha is 1 everywhere. Shared by the kernels and by CPU reference
// paths, so both compute the same bits.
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

// The pixels of columns [u_begin, u_end) of region row v: how many, and the
// first one's source and destination texels.
struct RegionSpan {
    std::uint64_t count;
    std::uint64_t source_x;
    std::uint64_t source_y;
    std::uint64_t destination_x;
    std::uint64_t destination_y;
};

inline RegionSpan region_span(const CopyConvertRegion& region, std::uint64_t u_begin,
                              std::uint64_t u_end, std::uint64_t v) {
    return {u_end - u_begin, region.source_x + u_begin, std::uint64_t{region.source_y} + v,
            region.destination_x + u_begin, std::uint64_t{region.destination_y} + v};
}

// Columns [u_begin, u_end) of region row v: destination texel (destination_x
// + u, destination_y + v) from source texel (source_x + u, source_y + v).
// False, with nothing written, when the span leaves either texture.
inline bool copy_convert_row(const TextureArgument& source, const TextureArgument& destination,
                             const CopyConvertRegion& region, std::uint64_t u_begin,
                             std::uint64_t u_end, std::uint64_t v) {
    const auto [count, sx, sy, dx, dy] = region_span(region, u_begin, u_end, v);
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

// The packed columns of a run of `count` pixels from pixel x on.
inline bool packed_span_inside(const TextureArgument& packed, std::uint64_t x, std::uint64_t y,
                               std::uint64_t count) {
    return packed.format == PixelFormat::r32_float && span_inside(packed, 3 * x, y, 3 * count);
}

// Columns [u_begin, u_end) of region row v: red, green and blue of source
// texel (source_x + u, source_y + v) into packed pixel (destination_x + u,
// destination_y + v); alpha is dropped. False, with nothing written, when the
// span leaves either texture or the destination is not single-channel.
inline bool pack_rgb_row(const TextureArgument& source, const TextureArgument& destination,
                         const CopyConvertRegion& region, std::uint64_t u_begin,
                         std::uint64_t u_end, std::uint64_t v) {
    const auto [count, sx, sy, dx, dy] = region_span(region, u_begin, u_end, v);
    if (!span_inside(source, sx, sy, count) || !packed_span_inside(destination, dx, dy, count)) {
        return false;
    }
    float* out = reinterpret_cast<float*>(pixel_address(destination, 3 * dx, dy));
    constexpr std::uint64_t k_block = 64;
    float rgba[4 * k_block];
    for (std::uint64_t done = 0; done < count; done += k_block) {
        const std::uint64_t n = count - done < k_block ? count - done : k_block;
        load_rgba(source, sx + done, sy, n, rgba);
        for (std::uint64_t i = 0; i < n; ++i) {
            out[3 * (done + i)] = rgba[4 * i];
            out[3 * (done + i) + 1] = rgba[4 * i + 1];
            out[3 * (done + i) + 2] = rgba[4 * i + 2];
        }
    }
    return true;
}

// Columns [u_begin, u_end) of region row v: packed pixel (source_x + u,
// source_y + v) into destination texel (destination_x + u, destination_y + v)
// of any format, with alpha 1. False, with nothing written, when the span
// leaves either texture or the source is not single-channel.
inline bool unpack_rgb_row(const TextureArgument& source, const TextureArgument& destination,
                           const CopyConvertRegion& region, std::uint64_t u_begin,
                           std::uint64_t u_end, std::uint64_t v) {
    const auto [count, sx, sy, dx, dy] = region_span(region, u_begin, u_end, v);
    if (!packed_span_inside(source, sx, sy, count) || !span_inside(destination, dx, dy, count)) {
        return false;
    }
    const float* in = reinterpret_cast<const float*>(pixel_address(source, 3 * sx, sy));
    if (destination.format == PixelFormat::rgba32_float) {
        float* out = reinterpret_cast<float*>(pixel_address(destination, dx, dy));
        for (std::uint64_t i = 0; i < count; ++i) {
            out[4 * i] = in[3 * i];
            out[4 * i + 1] = in[3 * i + 1];
            out[4 * i + 2] = in[3 * i + 2];
            out[4 * i + 3] = 1.0f;
        }
        return true;
    }
    constexpr std::uint64_t k_block = 64;
    float rgba[4 * k_block];
    for (std::uint64_t done = 0; done < count; done += k_block) {
        const std::uint64_t n = count - done < k_block ? count - done : k_block;
        for (std::uint64_t i = 0; i < n; ++i) {
            rgba[4 * i] = in[3 * (done + i)];
            rgba[4 * i + 1] = in[3 * (done + i) + 1];
            rgba[4 * i + 2] = in[3 * (done + i) + 2];
            rgba[4 * i + 3] = 1.0f;
        }
        store_rgba(destination, dx + done, dy, n, rgba);
    }
    return true;
}

}  // namespace palomir::kernels
