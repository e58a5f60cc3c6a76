#pragma once

// The kernels of dehaze, one per step of the operator (dark-channel model on a
// grid of blocks of S pixels, each block covered by cells of at most 16 x 16
// pixels): the minima of R, G and B per cell and per block; the colour sums
// per cell and each block's mean colour with its darkness; the airlight from
// the darkest blocks' colours; each pixel's darkness relative to the airlight
// (the guide), summed per cell and averaged per block; the haze level and the
// guided filter's moments per block; and the pixels pushed away from (or
// towards) the airlight by the refined haze level. Shared by the kernels and
// the node's CPU twins, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/neighbourhood.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// Every dehaze step, buffer index 0: 116 bytes. W x H is the picture, F x G
// the block grid, S the block size and k the reduced cells per block side.
struct DehazeParameters {
    TileGeometry geometry;
    InputOrigins origins;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t blocks_x;
    std::uint32_t blocks_y;
    std::uint32_t block;
    std::uint32_t cells;
    float amount;
};
static_assert(sizeof(DehazeParameters) == 116);

}  // namespace shared

// Cells per block side before any reduction: ceil(S / 16).
inline std::uint32_t dehaze_cells(std::uint32_t block) { return (block + 15) / 16; }

// A pixel's darkness relative to the airlight `a`: the smallest of its
// non-negative channels over the airlight's, within [0, 1].
inline float dehaze_darkness(const float* rgb, const float* a) {
    float t = std::max(rgb[0], 0.0f) / a[0];
    t = std::min(t, std::max(rgb[1], 0.0f) / a[1]);
    t = std::min(t, std::max(rgb[2], 0.0f) / a[2]);
    return std::min(std::max(t, 0.0f), 1.0f);
}

// Runs `pixel(values)` over the picture pixels of cell (cx, cy), read a row
// at a time through `image(x, y, count)`.
template <typename Read, typename Pixel>
void dehaze_cell_pixels(const shared::DehazeParameters& p, std::uint32_t cx, std::uint32_t cy,
                        const Read& image, Pixel&& pixel) {
    const std::uint32_t c = dehaze_cells(p.block);
    const PartialSpan xs = partial_span(cx, p.block, c, p.width);
    const PartialSpan ys = partial_span(cy, p.block, c, p.height);
    if (xs.begin >= xs.end) return;
    const std::uint32_t count = xs.end - xs.begin;
    for (std::uint32_t y = ys.begin; y < ys.end; ++y) {
        const float* row = image(xs.begin, y, count);
        for (std::uint32_t k = 0; k < count; ++k) pixel(row + 4 * k);
    }
}

// Step 0, "dehaze_minima_partials": the minima of R, G and B over the cell,
// the largest finite float for an empty cell; alpha 1.
template <typename Read>
void dehaze_minima_partial(const shared::DehazeParameters& p, std::uint32_t cx, std::uint32_t cy,
                           const Read& image, float* out) {
    float m[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    dehaze_cell_pixels(p, cx, cy, image, [&](const float* v) {
        for (int c = 0; c < 3; ++c) m[c] = std::min(m[c], v[c]);
    });
    out[0] = m[0];
    out[1] = m[1];
    out[2] = m[2];
    out[3] = 1.0f;
}

// Step 1, "dehaze_minima": the minima over the block's k x k reduced cells.
template <typename Read>
void dehaze_minima(const shared::DehazeParameters& p, std::uint32_t bx, std::uint32_t by,
                   const Read& cells, float* out) {
    float m[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    for (std::uint32_t y = by * p.cells; y < (by + 1) * p.cells; ++y) {
        for (std::uint32_t x = bx * p.cells; x < (bx + 1) * p.cells; ++x) {
            const float* v = cells(x, y);
            for (int c = 0; c < 3; ++c) m[c] = std::min(m[c], v[c]);
        }
    }
    out[0] = m[0];
    out[1] = m[1];
    out[2] = m[2];
    out[3] = 1.0f;
}

// Step 2, "dehaze_color_partials": (sum R, sum G, sum B, count) over the cell.
template <typename Read>
void dehaze_color_partial(const shared::DehazeParameters& p, std::uint32_t cx, std::uint32_t cy,
                          const Read& image, float* out) {
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    dehaze_cell_pixels(p, cx, cy, image, [&](const float* v) {
        s[0] += v[0];
        s[1] += v[1];
        s[2] += v[2];
        s[3] += 1.0f;
    });
    for (int c = 0; c < 4; ++c) out[c] = s[c];
}

// Sums the four channels of the block's k x k reduced cells.
template <typename Read>
void dehaze_block_sums(const shared::DehazeParameters& p, std::uint32_t bx, std::uint32_t by,
                       const Read& cells, float* s) {
    for (int c = 0; c < 4; ++c) s[c] = 0.0f;
    for (std::uint32_t y = by * p.cells; y < (by + 1) * p.cells; ++y) {
        for (std::uint32_t x = bx * p.cells; x < (bx + 1) * p.cells; ++x) {
            const float* v = cells(x, y);
            for (int c = 0; c < 4; ++c) s[c] += v[c];
        }
    }
}

// Step 3, "dehaze_block_colors": the block's mean colour and, in alpha, its
// darkness max(0, smallest of its minima).
template <typename Sums, typename Minima>
void dehaze_block_color(const shared::DehazeParameters& p, std::uint32_t bx, std::uint32_t by,
                        const Sums& sums, const Minima& minima, float* out) {
    float s[4];
    dehaze_block_sums(p, bx, by, sums, s);
    const float* m = minima(bx, by);
    out[0] = s[0] / s[3];
    out[1] = s[1] / s[3];
    out[2] = s[2] / s[3];
    out[3] = std::max(0.0f, std::min(m[0], std::min(m[1], m[2])));
}

// Step 4, "dehaze_airlight": the mean colours of the darkest-weighted blocks,
// alpha 1; white with alpha 0 when none is usable.
template <typename Read>
void dehaze_airlight(std::uint32_t blocks_x, std::uint32_t blocks_y, const Read& colors,
                     float* out) {
    float largest = 0.0f;
    for (std::uint32_t y = 0; y < blocks_y; ++y) {
        for (std::uint32_t x = 0; x < blocks_x; ++x) largest = std::max(largest, colors(x, y)[3]);
    }
    out[0] = 1.0f;
    out[1] = 1.0f;
    out[2] = 1.0f;
    out[3] = 0.0f;
    if (!(largest > 0.0f)) return;
    float a[3] = {0.0f, 0.0f, 0.0f};
    float total = 0.0f;
    for (std::uint32_t y = 0; y < blocks_y; ++y) {
        for (std::uint32_t x = 0; x < blocks_x; ++x) {
            const float* v = colors(x, y);
            float w = v[3] / largest;
            for (int k = 0; k < 5; ++k) w = w * w;  // ^32
            a[0] += w * v[0];
            a[1] += w * v[1];
            a[2] += w * v[2];
            total += w;
        }
    }
    if (!(total > 0.0f)) return;
    for (int c = 0; c < 3; ++c) a[c] = a[c] / total;
    if (!(a[0] > 0.0f && a[1] > 0.0f && a[2] > 0.0f)) return;
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
    out[3] = 1.0f;
}

// Step 5, "dehaze_guide_partials": (sum t, sum t^2, 0, count) over the cell,
// t the pixels' darkness relative to the airlight `a`.
template <typename Read>
void dehaze_guide_partial(const shared::DehazeParameters& p, std::uint32_t cx, std::uint32_t cy,
                          const Read& image, const float* a, float* out) {
    float s[3] = {0.0f, 0.0f, 0.0f};
    dehaze_cell_pixels(p, cx, cy, image, [&](const float* v) {
        const float t = dehaze_darkness(v, a);
        s[0] += t;
        s[1] += t * t;
        s[2] += 1.0f;
    });
    out[0] = s[0];
    out[1] = s[1];
    out[2] = 0.0f;
    out[3] = s[2];
}

// Step 6, "dehaze_guide": (mean t, mean t^2, 0, 1) of the block.
template <typename Read>
void dehaze_guide(const shared::DehazeParameters& p, std::uint32_t bx, std::uint32_t by,
                  const Read& cells, float* out) {
    float s[4];
    dehaze_block_sums(p, bx, by, cells, s);
    out[0] = s[0] / s[3];
    out[1] = s[1] / s[3];
    out[2] = 0.0f;
    out[3] = 1.0f;
}

// Step 7, "dehaze_moments": the block's haze level p, the smallest relative
// darkness of the minima of the 3 x 3 blocks around it, with the guide's
// means: (mean t, mean t^2, p, p x mean t).
template <typename Minima, typename Guide>
void dehaze_moments(const shared::DehazeParameters& p, std::uint32_t bx, std::uint32_t by,
                    const Minima& minima, const Guide& guide, const float* a, float* out) {
    float level = 1.0f;
    for (int dy = -1; dy <= 1; ++dy) {
        const auto y = static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(std::int64_t{by} + dy, 0, std::int64_t{p.blocks_y} - 1));
        for (int dx = -1; dx <= 1; ++dx) {
            const auto x = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(std::int64_t{bx} + dx, 0, std::int64_t{p.blocks_x} - 1));
            level = std::min(level, dehaze_darkness(minima(x, y), a));
        }
    }
    const float* g = guide(bx, by);
    out[0] = g[0];
    out[1] = g[1];
    out[2] = level;
    out[3] = level * g[0];
}

// Step 8, "dehaze_apply": `count` RGBA pixels of row y from image column x
// on, with the airlight `a` (alpha: whether it was found) and the rows of the
// blurred moments that the row samples. Alpha copied.
inline void dehaze_apply_row(const shared::DehazeParameters& p, const float* a, const float* in,
                             float* out, std::size_t count, std::uint32_t x,
                             const GridRows& moments) {
    if (!(a[3] > 0.0f)) {
        for (std::size_t k = 0; k < 4 * count; ++k) out[k] = in[k];
        return;
    }
    const float t = p.amount;
    for (std::size_t k = 0; k < count; ++k) {
        const float* pixel = in + 4 * k;
        const BlockPosition u =
            block_position(x + static_cast<std::uint32_t>(k), p.block, p.blocks_x);
        float m[4];
        grid_sample(moments, u, m);
        const float g = dehaze_darkness(pixel, a);
        const float slope = (m[3] - m[0] * m[2]) / (std::max(m[1] - m[0] * m[0], 0.0f) + 0.001f);
        const float offset = m[2] - slope * m[0];
        const float q = std::min(std::max(slope * g + offset, 0.0f), 1.0f);
        const float s = t > 0.0f ? q : (q + 1.0f) * 0.5f;
        float keep = 1.0f - 0.95f * std::fabs(t) * s;
        if (t > 0.0f) keep = 1.0f / std::max(keep, 0.1f);
        float* target = out + 4 * k;
        for (int c = 0; c < 3; ++c) target[c] = pixel[c] * keep + a[c] * (1.0f - keep);
        target[3] = pixel[3];
    }
}

}  // namespace palomir::kernels
