#pragma once

// The kernels of local contrast (clarity and texture): "local_contrast_stops"
// takes each pixel's luminance in stops; "local_contrast_moment_partials"
// sums the stops and their squares over pieces of at most 16 x 16 pixels of
// each block; "local_contrast_moments" folds them into each block's mean and
// mean square; "local_contrast_apply" and "local_contrast_apply_texture"
// scale each pixel's colour by the gain of its texture and clarity terms.
// Shared by the kernels and the nodes' CPU twins, so both compute the same
// bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/neighbourhood.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// "local_contrast_stops", buffer index 0: 36 bytes.
struct LocalContrastStopsParameters {
    TileGeometry geometry;
    float luminance[3];
};
static_assert(sizeof(LocalContrastStopsParameters) == 36);

// "local_contrast_moment_partials" (block B, factor 0) and
// "local_contrast_moments" (block 0, factor E), buffer index 0: 40 bytes;
// width and height are input 0's image size.
struct LocalContrastBlockParameters {
    TileGeometry geometry;
    std::uint32_t block;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t factor;
};
static_assert(sizeof(LocalContrastBlockParameters) == 40);

// "local_contrast_apply" (inputs: colour, stops, texture base, blurred
// moments) and "local_contrast_apply_texture" (the first three), buffer index
// 0: 112 bytes.
struct LocalContrastParameters {
    TileGeometry geometry;
    InputOrigins origins;
    std::uint32_t grid_width;
    std::uint32_t grid_height;
    std::uint32_t block;
    float clarity;
    float texture;
    float grey_stops;  // -log2 of middle grey
};
static_assert(sizeof(LocalContrastParameters) == 112);

}  // namespace shared

// log2 of middle grey (0.1845) negated: the stops of a base relative to grey.
inline constexpr float k_local_contrast_grey_stops = 2.4383073f;
// 16 stops below middle grey: the floor of the luminance.
inline constexpr float k_local_contrast_floor = 2.8152465e-6f;

// Partials per block side for blocks of `block` pixels.
inline std::uint32_t local_contrast_partials(std::uint32_t block) { return (block + 15) / 16; }

// `count` RGBA pixels in, `count` stops out.
inline void local_contrast_stops_row(const float* luminance, const float* in, float* out,
                                     std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = in + 4 * i;
        const float y = luminance[0] * p[0] + luminance[1] * p[1] + luminance[2] * p[2];
        out[i] = std::log2(std::max(y, k_local_contrast_floor));
    }
}

// Partial (i, j) of stops `read(x, y)` (one float) of a width x height image:
// (sum of S, sum of S^2, 0, pixel count) over the pixels it covers.
template <typename Read>
void local_contrast_moment_partial(std::uint32_t block, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t i, std::uint32_t j, const Read& read, float* out) {
    const std::uint32_t per_block = local_contrast_partials(block);
    const PartialSpan xs = partial_span(i, block, per_block, width);
    const PartialSpan ys = partial_span(j, block, per_block, height);
    float sum = 0.0f;
    float squares = 0.0f;
    for (std::uint32_t y = ys.begin; y < ys.end; ++y) {
        for (std::uint32_t x = xs.begin; x < xs.end; ++x) {
            const float s = *read(x, y);
            sum += s;
            squares += s * s;
        }
    }
    out[0] = sum;
    out[1] = squares;
    out[2] = 0.0f;
    out[3] = static_cast<float>((xs.end - xs.begin) * (ys.end - ys.begin));
}

// Block (d, e) from the `factor` x `factor` partial sums `read(x, y)` (four
// floats) from (d * factor, e * factor): (mean S, mean S^2, 0, 1).
template <typename Read>
void local_contrast_moments(std::uint32_t factor, std::uint32_t d, std::uint32_t e, const Read& read,
                            float* out) {
    float sum = 0.0f;
    float squares = 0.0f;
    float count = 0.0f;
    for (std::uint32_t y = e * factor; y < (e + 1) * factor; ++y) {
        for (std::uint32_t x = d * factor; x < (d + 1) * factor; ++x) {
            const float* p = read(x, y);
            sum += p[0];
            squares += p[1];
            count += p[3];
        }
    }
    out[0] = sum / count;
    out[1] = squares / count;
    out[2] = 0.0f;
    out[3] = 1.0f;
}

inline float local_contrast_smooth(float u) {
    u = std::min(std::max(u, 0.0f), 1.0f);
    return u * u * (3.0f - 2.0f * u);
}

// `count` RGBA pixels of row y from image column x on, with their stops and
// texture base (one float each); with clarity, `moments(x, y)` reads the
// blurred moment grid (four floats). Alpha copied.
template <typename Moments>
void local_contrast_apply_row(const shared::LocalContrastParameters& p, bool with_clarity,
                              const float* colour, const float* stops, const float* base,
                              float* out, std::size_t count, std::uint32_t x, std::uint32_t y,
                              const Moments& moments) {
    GridPosition v{};
    if (with_clarity) v = grid_position(y, p.block, p.grid_height);
    for (std::size_t k = 0; k < count; ++k) {
        const float l = stops[k];
        float h = l;
        if (with_clarity) {
            const GridPosition u = grid_position(x + static_cast<std::uint32_t>(k), p.block, p.grid_width);
            float m[4];
            grid_sample(moments, u, v, m);
            const float variance = std::max(m[1] - m[0] * m[0], 0.0f);
            const float weight = variance / (variance + 0.1f);
            h = weight * l + (1.0f - weight) * m[0];
        }
        const float delta = l - base[k];
        const float d2 = delta * delta;
        const float tau = delta * (d2 / (d2 + 0.0004f)) * p.texture;
        const float o = h + p.grey_stops;
        const float lo = local_contrast_smooth((o + 6.0f) / 3.0f);
        const float hi = local_contrast_smooth((o - 2.0f) / 2.0f);
        const float kappa = (l - h) * p.clarity * (1.0f - hi) * lo;
        const float g = std::exp2(tau + kappa);
        const float* pixel = colour + 4 * k;
        float* target = out + 4 * k;
        target[0] = pixel[0] * g;
        target[1] = pixel[1] * g;
        target[2] = pixel[2] * g;
        target[3] = pixel[3];
    }
}

}  // namespace palomir::kernels
