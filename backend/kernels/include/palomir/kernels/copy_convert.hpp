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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The three-float cells of `count` four-float pixels and back, alpha 1 on the
// way back. These are copies, so every form gives the same bits: the portable
// loops are the reference; the vector forms move one pixel (four floats) or
// two (eight) per register, and are chosen at run time where the processor
// runs them. No form reads or writes a float outside the `count` pixels of
// either side: the vector loops stop early enough that their last wide load
// or store ends inside the span, and their tails go pixel by pixel.
namespace detail {

inline void pack_rgb_pixels_portable(const float* in, float* out, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        out[3 * i] = in[4 * i];
        out[3 * i + 1] = in[4 * i + 1];
        out[3 * i + 2] = in[4 * i + 2];
    }
}

inline void unpack_rgb_pixels_portable(const float* in, float* out, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        out[4 * i] = in[3 * i];
        out[4 * i + 1] = in[3 * i + 1];
        out[4 * i + 2] = in[3 * i + 2];
        out[4 * i + 3] = 1.0f;
    }
}

#if defined(__x86_64__)
// One pixel a register (SSE2, which every x86-64 processor runs). Packing
// stores all four floats of pixel i at cell 3i; its alpha lands on the red
// of pixel i + 1, which the next store writes, so the last pixel goes alone.
inline void pack_rgb_pixels_sse2(const float* in, float* out, std::uint64_t count) {
    std::uint64_t i = 0;
    for (; i + 1 < count; ++i) _mm_storeu_ps(out + 3 * i, _mm_loadu_ps(in + 4 * i));
    pack_rgb_pixels_portable(in + 4 * i, out + 3 * i, count - i);
}

// Unpacking loads four floats from cell 3i (the fourth is the next pixel's
// red, so the last pixel goes alone) and replaces the fourth by 1 with bit
// masks.
inline void unpack_rgb_pixels_sse2(const float* in, float* out, std::uint64_t count) {
    const __m128 colour = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 alpha = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    std::uint64_t i = 0;
    for (; i + 1 < count; ++i) {
        _mm_storeu_ps(out + 4 * i, _mm_or_ps(_mm_and_ps(_mm_loadu_ps(in + 3 * i), colour), alpha));
    }
    unpack_rgb_pixels_portable(in + 3 * i, out + 4 * i, count - i);
}

// Two pixels a register (AVX2), eight pixels an iteration. Packing moves the
// colours of each register's two pixels to its first six floats and stores
// all eight at cell 3i, the last two landing where the next store writes;
// the last store of an iteration ends two floats past its eight pixels, so
// the loop leaves at least one pixel to the tail.
__attribute__((target("avx2"))) inline void pack_rgb_pixels_avx2(const float* in, float* out,
                                                                 std::uint64_t count) {
    const __m256i colours = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    std::uint64_t i = 0;
    for (; i + 9 <= count; i += 8) {
        for (int pair = 0; pair < 4; ++pair) {
            const __m256 two = _mm256_loadu_ps(in + 4 * i + 8 * pair);
            _mm256_storeu_ps(out + 3 * i + 6 * pair, _mm256_permutevar8x32_ps(two, colours));
        }
    }
    pack_rgb_pixels_sse2(in + 4 * i, out + 3 * i, count - i);
}

// Unpacking loads eight floats from cell 3i (pixels i and i + 1 and two
// floats beyond), moves each pixel's colours to its half and blends in alpha
// 1; the last load of an iteration ends two floats past its eight pixels.
__attribute__((target("avx2"))) inline void unpack_rgb_pixels_avx2(const float* in, float* out,
                                                                   std::uint64_t count) {
    const __m256i pixels = _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5);
    const __m256 ones = _mm256_set1_ps(1.0f);
    std::uint64_t i = 0;
    for (; i + 9 <= count; i += 8) {
        for (int pair = 0; pair < 4; ++pair) {
            const __m256 two =
                _mm256_permutevar8x32_ps(_mm256_loadu_ps(in + 3 * i + 6 * pair), pixels);
            _mm256_storeu_ps(out + 4 * i + 8 * pair, _mm256_blend_ps(two, ones, 0x88));
        }
    }
    unpack_rgb_pixels_sse2(in + 3 * i, out + 4 * i, count - i);
}

inline bool cpu_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#endif

}  // namespace detail

// `count` pixels of four floats (`in`) into three-float cells (`out`); the
// two do not overlap.
inline void pack_rgb_pixels(const float* in, float* out, std::uint64_t count) {
#if defined(__x86_64__)
    if (detail::cpu_has_avx2()) return detail::pack_rgb_pixels_avx2(in, out, count);
    return detail::pack_rgb_pixels_sse2(in, out, count);
#else
    detail::pack_rgb_pixels_portable(in, out, count);
#endif
}

// `count` three-float cells (`in`) into pixels of four floats with alpha 1
// (`out`); the two do not overlap.
inline void unpack_rgb_pixels(const float* in, float* out, std::uint64_t count) {
#if defined(__x86_64__)
    if (detail::cpu_has_avx2()) return detail::unpack_rgb_pixels_avx2(in, out, count);
    return detail::unpack_rgb_pixels_sse2(in, out, count);
#else
    detail::unpack_rgb_pixels_portable(in, out, count);
#endif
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
    if (source.format == PixelFormat::rgba32_float) {
        pack_rgb_pixels(reinterpret_cast<const float*>(pixel_address(source, sx, sy)), out, count);
        return true;
    }
    constexpr std::uint64_t k_block = 64;
    float rgba[4 * k_block];
    for (std::uint64_t done = 0; done < count; done += k_block) {
        const std::uint64_t n = count - done < k_block ? count - done : k_block;
        load_rgba(source, sx + done, sy, n, rgba);
        pack_rgb_pixels(rgba, out + 3 * done, n);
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
        unpack_rgb_pixels(in, reinterpret_cast<float*>(pixel_address(destination, dx, dy)), count);
        return true;
    }
    constexpr std::uint64_t k_block = 64;
    float rgba[4 * k_block];
    for (std::uint64_t done = 0; done < count; done += k_block) {
        const std::uint64_t n = count - done < k_block ? count - done : k_block;
        unpack_rgb_pixels(in + 3 * done, rgba, n);
        store_rgba(destination, dx + done, dy, n, rgba);
    }
    return true;
}

}  // namespace palomir::kernels
