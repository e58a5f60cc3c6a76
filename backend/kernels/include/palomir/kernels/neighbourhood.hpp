#pragma once

// Arithmetic that the neighbourhood adjustments' kernels share (dehaze, local
// tone, local contrast): the pixels a partial of a block covers, and bilinear
// sampling of a block grid between block centres.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace palomir::kernels {

// The pixels [begin, end) of one axis that partial `index` covers, when
// blocks of `block` pixels are cut into `per_block` partials of at most 16
// pixels each along the axis and the image has `extent` pixels; empty
// (begin >= end) for a partial past the image's edge.
struct PartialSpan {
    std::uint32_t begin;
    std::uint32_t end;
};

inline PartialSpan partial_span(std::uint32_t index, std::uint32_t block, std::uint32_t per_block,
                                std::uint32_t extent) {
    const std::uint32_t b = index / per_block;
    const std::uint32_t sub = index - b * per_block;
    const std::uint64_t begin = std::uint64_t{b} * block + 16u * std::uint64_t{sub};
    const std::uint64_t end = std::min<std::uint64_t>(
        {begin + 16u, (std::uint64_t{b} + 1) * block, std::uint64_t{extent}});
    const auto clipped = static_cast<std::uint32_t>(std::min<std::uint64_t>(begin, extent));
    return {clipped, static_cast<std::uint32_t>(std::max<std::uint64_t>(end, clipped))};
}

// Where a pixel centre falls on a grid of `cells` block centres, `block`
// pixels apart: the two neighbouring cells and the weight of the second.
struct GridPosition {
    std::uint32_t low;
    std::uint32_t high;
    float fraction;
};

inline GridPosition grid_position(std::uint32_t pixel, std::uint32_t block, std::uint32_t cells) {
    const float last = static_cast<float>(cells - 1);
    float p = (static_cast<float>(pixel) + 0.5f) / static_cast<float>(block) - 0.5f;
    p = std::min(std::max(p, 0.0f), last);
    const float low = std::floor(p);
    const auto index = static_cast<std::uint32_t>(low);
    return {index, std::min(index + 1, cells - 1), p - low};
}

// The four channels of a four-channel grid read through `read(x, y)` (a
// pointer to the pixel's floats), interpolated first along x, then along y.
template <typename Read>
void grid_sample(const Read& read, const GridPosition& u, const GridPosition& v, float* out) {
    const float* a = read(u.low, v.low);
    const float* b = read(u.high, v.low);
    const float* c = read(u.low, v.high);
    const float* d = read(u.high, v.high);
    for (int k = 0; k < 4; ++k) {
        const float top = a[k] + u.fraction * (b[k] - a[k]);
        const float bottom = c[k] + u.fraction * (d[k] - c[k]);
        out[k] = top + v.fraction * (bottom - top);
    }
}

}  // namespace palomir::kernels
