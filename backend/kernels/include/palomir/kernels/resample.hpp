#pragma once

// "resample": one pass of a separable resampling along one axis. Every output
// pixel is the weighted sum of its taps along the axis, the other coordinate
// unchanged; taps before the first input pixel read the first one and taps
// past the last read the last (the edge repeats). All four channels are
// filtered alike, summed in float in tap order, and each sum is then held
// within the lowest and highest value of that channel among the taps of the
// filter's main lobe (resample_lobe). Shared by the kernel and by the
// resample node's CPU twin, so both compute the same bits.
//
// Why the hold: the filter's negative lobes ring beside a point far brighter
// than its surroundings (a specular highlight in scene light is easily fifty
// times the sky), and a reduction of a fifth gives its neighbours values far
// below zero, which no later step can turn back into light: the reduced
// pictures showed black and coloured single pixels beside every glint. Held
// to the main lobe's range, a flat or smooth picture is unchanged and an
// edge keeps its sharpness, but nothing rings past its own neighbours.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 36 bytes. Buffer 1 holds one
// ResampleTap per output position of the tile's run along the axis, buffer 2
// the weights of those positions, max_taps floats each, and buffer 3 their
// main lobes (resample_lobe of each position's weights), one ResampleLobe
// each, so that the kernel's threads do not each find them again.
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

// The main lobe of a position's taps, as offsets into its `count` weights:
// the run of positive weights around the largest (the filter is positive
// exactly inside its main lobe and zero at its ends, so the run never
// reaches an outer lobe).
struct ResampleLobe {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

static_assert(sizeof(ResampleLobe) == 8);

inline ResampleLobe resample_lobe(const float* weights, std::uint32_t count) {
    if (count == 0) return {};
    std::uint32_t peak = 0;
    for (std::uint32_t k = 1; k < count; ++k) {
        if (weights[k] > weights[peak]) peak = k;
    }
    std::uint32_t first = peak;
    while (first > 0 && weights[first - 1] > 0.0f) --first;
    std::uint32_t last = peak;
    while (last + 1 < count && weights[last + 1] > 0.0f) ++last;
    return {first, last - first + 1};
}

// Holds the four sums `out` within the range of each channel among the
// lobe's texels: texel(k) gives the four floats of the position's tap k.
template <typename Texel>
inline void hold_to_lobe(const ResampleLobe& lobe, Texel&& texel, float* out) {
    if (lobe.count == 0) return;
    const float* v = texel(lobe.first);
    float low[4] = {v[0], v[1], v[2], v[3]};
    float high[4] = {v[0], v[1], v[2], v[3]};
    for (std::uint32_t k = lobe.first + 1; k < lobe.first + lobe.count; ++k) {
        v = texel(k);
        for (int c = 0; c < 4; ++c) {
            low[c] = std::min(low[c], v[c]);
            high[c] = std::max(high[c], v[c]);
        }
    }
    for (int c = 0; c < 4; ++c) out[c] = std::clamp(out[c], low[c], high[c]);
}

// One output pixel whose weights' main lobe is `lobe`: texel(i) gives the
// four floats of input index i (already clamped to the input).
template <typename Texel>
inline void resample_pixel(const shared::ResampleTap& tap, const float* weights,
                           const ResampleLobe& lobe, std::uint32_t input_length, Texel&& texel,
                           float* out) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::uint32_t k = 0; k < tap.count; ++k) {
        const float* v = texel(resample_source(std::int64_t{tap.first} + k, input_length));
        const float w = weights[k];
        for (int c = 0; c < 4; ++c) sum[c] += w * v[c];
    }
    for (int c = 0; c < 4; ++c) out[c] = sum[c];
    hold_to_lobe(
        lobe,
        [&](std::uint32_t k) {
            return texel(resample_source(std::int64_t{tap.first} + k, input_length));
        },
        out);
}

template <typename Texel>
inline void resample_pixel(const shared::ResampleTap& tap, const float* weights,
                           std::uint32_t input_length, Texel&& texel, float* out) {
    resample_pixel(tap, weights, resample_lobe(weights, tap.count), input_length,
                   std::forward<Texel>(texel), out);
}

}  // namespace palomir::kernels
