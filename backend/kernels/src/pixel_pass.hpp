#pragma once

// The frame of the per-pixel kernels of the global adjustments: one
// four-channel input at texture 0, the output at texture 1, a parameter block
// that begins with shared::TileGeometry at buffer 0 and, for some, a table of
// floats at buffer 1. Each row span of the dispatch is checked against both
// textures and handed to the kernel's row function with the image coordinates
// of its first pixel.

#include <cstdint>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"

namespace palomir::kernels {

// Whether this processor runs AVX: the lane functions then fill 256-bit
// registers, so the heavy row functions are also compiled for it (with the
// same arithmetic, so the same bits) and chosen at run time. Without it the
// compiler splits each vector into halves, at about a third of the speed.
inline bool has_avx() {
    static const bool supported = __builtin_cpu_supports("avx") != 0;
    return supported;
}

// Whether this processor runs AVX2: the integer halves of the lane functions
// (exponent fields of logarithms and powers of two) then fill 256-bit
// registers too, instead of being split in two.
inline bool has_avx2() {
    static const bool supported = __builtin_cpu_supports("avx2") != 0;
    return supported;
}

// Whether this processor runs the AVX-512 subsets the wide rows are built
// for: the lane functions then work sixteen lanes per register (WideLanes)
// with the same arithmetic, so the same bits.
inline bool has_avx512() {
    static const bool supported =
        __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
        __builtin_cpu_supports("avx512dq") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    return supported;
}

// The floats bound at buffer `index`, or null when fewer than `count` are.
inline const float* float_table(const DispatchRecord& dispatch, std::uint32_t index,
                                std::uint64_t count) {
    const BufferArgument& buffer = dispatch.buffers[index];
    if (buffer.address == nullptr || buffer.size < count * sizeof(float)) return nullptr;
    return reinterpret_cast<const float*>(buffer.address);
}

// Calls row(in, out, count, image_x, image_y) for every row span; returns
// k_bad_arguments when a span leaves a texture, the input is not float with
// `in_channels` channels or the output not float with `out_channels`.
template <typename Block, typename Row>
int run_pixel_pass(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                   const Block& p, Row&& row, std::uint32_t out_channels = 4,
                   std::uint32_t in_channels = 4) {
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != in_channels || float_channels(out) != out_channels) {
        return k_bad_arguments;
    }
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.geometry.input_y;
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const std::int64_t ix = dx + static_cast<std::int64_t>(x0);
            const std::int64_t iy = dy + static_cast<std::int64_t>(y);
            const auto ox = static_cast<std::int64_t>(x0);
            const auto oy = static_cast<std::int64_t>(y);
            if (!texels_inside(in, ix, iy, x1 - x0) || !texels_inside(out, ox, oy, x1 - x0)) {
                status = k_bad_arguments;
                return;
            }
            row(float_texel(in, ix, iy), writable_texel(out, ox, oy), x1 - x0,
                static_cast<std::uint32_t>(p.geometry.x + x0),
                static_cast<std::uint32_t>(p.geometry.y + y));
        });
    return status;
}

}  // namespace palomir::kernels
