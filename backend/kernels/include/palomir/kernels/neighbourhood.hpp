#pragma once

// Arithmetic that the neighbourhood adjustments' kernels share (dehaze, local
// tone, local contrast): the pixels a partial of a block covers, and bilinear
// sampling of a block grid between block centres.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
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
struct BlockPosition {
    std::uint32_t low;
    std::uint32_t high;
    float fraction;
};

inline BlockPosition block_position(std::uint32_t pixel, std::uint32_t block, std::uint32_t cells) {
    const float last = static_cast<float>(cells - 1);
    float p = (static_cast<float>(pixel) + 0.5f) / static_cast<float>(block) - 0.5f;
    p = std::min(std::max(p, 0.0f), last);
    const float low = std::floor(p);
    const auto index = static_cast<std::uint32_t>(low);
    return {index, std::min(index + 1, cells - 1), p - low};
}

// The two rows of a four-channel block grid that the pixels of one image row
// sample: `top` and `bottom` point at grid column `first` of rows v.low and
// v.high (the same row at the grid's edge).
struct GridRows {
    const float* top;
    const float* bottom;
    std::uint32_t first;
    BlockPosition v;
};

// The grid columns [first, last] that pixels [x, x + count) of a row sample
// (count at least 1).
inline void grid_columns(std::uint32_t x, std::uint64_t count, std::uint32_t block,
                         std::uint32_t cells, std::uint32_t& first, std::uint32_t& last) {
    first = block_position(x, block, cells).low;
    last = block_position(static_cast<std::uint32_t>(x + count - 1), block, cells).high;
}

// The four channels of the grid at column position `u` between the rows,
// interpolated first along x, then along y.
inline void grid_sample(const GridRows& rows, const BlockPosition& u, float* out) {
    const float* a = rows.top + 4 * std::size_t{u.low - rows.first};
    const float* b = rows.top + 4 * std::size_t{u.high - rows.first};
    const float* c = rows.bottom + 4 * std::size_t{u.low - rows.first};
    const float* d = rows.bottom + 4 * std::size_t{u.high - rows.first};
    for (int k = 0; k < 4; ++k) {
        const float top = a[k] + u.fraction * (b[k] - a[k]);
        const float bottom = c[k] + u.fraction * (d[k] - c[k]);
        out[k] = top + rows.v.fraction * (bottom - top);
    }
}

// Channels 0 and 1 of the grid sampled for eight pixels from image column x
// on (lanes past `count` repeat the last pixel), as two arrays of eight.
inline void grid_sample_lanes(const GridRows& rows, std::uint32_t x, std::size_t count,
                              std::uint32_t block, std::uint32_t cells, float* first,
                              float* second) {
    for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t pixel = k < count ? k : count - 1;
        float m[4];
        grid_sample(rows, block_position(x + static_cast<std::uint32_t>(pixel), block, cells), m);
        first[k] = m[0];
        second[k] = m[1];
    }
}

}  // namespace palomir::kernels
