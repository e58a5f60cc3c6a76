#pragma once

// "resample": one pass of a separable resampling along one axis. Every output
// pixel is the weighted sum of its taps along the axis, the other coordinate
// unchanged; taps before the first input pixel read the first one and taps
// past the last read the last (the edge repeats). All four channels are
// filtered alike, summed in float in tap order. Shared by the kernel and by
// the resample node's CPU twin, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 36 bytes. Buffer 1 holds one
// ResampleTap per output position of the tile's run along the axis, buffer 2
// the weights of those positions, max_taps floats each.
struct ResampleParameters {
    TileGeometry geometry;
    std::uint32_t axis;          // 0 horizontal, 1 vertical
    std::uint32_t input_length;  // along the axis
    std::uint32_t max_taps;
};
static_assert(sizeof(ResampleParameters) == 36);

struct ResampleTap {
    std::int32_t first;  // absolute input index; may lie outside the input
    std::uint32_t count;
};
static_assert(sizeof(ResampleTap) == 8);

}  // namespace shared

// The input index that tap `index` reads: clamped to [0, input_length - 1].
inline std::int64_t resample_source(std::int64_t index, std::uint32_t input_length) {
    return std::clamp<std::int64_t>(index, 0, std::int64_t{input_length} - 1);
}

// One output pixel: texel(i) gives the four floats of input index i (already
// clamped to the input).
template <typename Texel>
inline void resample_pixel(const shared::ResampleTap& tap, const float* weights,
                           std::uint32_t input_length, Texel&& texel, float* out) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t k = 0; k < tap.count; ++k) {
        const float* v = texel(resample_source(std::int64_t{tap.first} + k, input_length));
        const float w = weights[k];
        for (int c = 0; c < 4; ++c) sum[c] += w * v[c];
    }
    for (int c = 0; c < 4; ++c) out[c] = sum[c];
}

}  // namespace palomir::kernels
