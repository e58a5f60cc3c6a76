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
#include <cstring>

#include "palomir/kernels/fastmath.hpp"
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

// Partial (i, j) of stops `read(x, y, count)` (one float per pixel, a row of
// up to 16 at a time) of a width x height image:
// (sum of S, sum of S^2, 0, pixel count) over the pixels it covers.
template <typename Read>
void local_contrast_moment_partial(std::uint32_t block, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t i, std::uint32_t j, const Read& read, float* out) {
    const std::uint32_t per_block = local_contrast_partials(block);
    const PartialSpan xs = partial_span(i, block, per_block, width);
    const PartialSpan ys = partial_span(j, block, per_block, height);
    float sum = 0.0f;
    float squares = 0.0f;
    if (xs.begin < xs.end) {
        for (std::uint32_t y = ys.begin; y < ys.end; ++y) {
            const float* row = read(xs.begin, y, xs.end - xs.begin);
            for (std::uint32_t k = 0; k < xs.end - xs.begin; ++k) {
                const float s = row[k];
                sum += s;
                squares += s * s;
            }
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
void local_contrast_moments(std::uint32_t factor, std::uint32_t d, std::uint32_t e,
                            const Read& read, float* out) {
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

inline fastmath::Lanes local_contrast_smooth(fastmath::Lanes u) {
    u = fastmath::clamp(u, 0.0f, 1.0f);
    return u * u * (3.0f - 2.0f * u);
}

// `count` RGBA pixels of row y from image column x on, with their stops and
// texture base (one float each); with clarity, `moments` holds the rows of
// the blurred moment grid that the row samples. Eight pixels at a time on
// fastmath lanes. Alpha copied.
inline void local_contrast_apply_row(const shared::LocalContrastParameters& p, bool with_clarity,
                                     const float* colour, const float* stops, const float* base,
                                     float* out, std::size_t count, std::uint32_t x,
                                     const GridRows& moments) {
    using fastmath::Lanes;
    for (std::size_t i = 0; i < count; i += fastmath::k_lanes) {
        const std::size_t n = std::min<std::size_t>(fastmath::k_lanes, count - i);
        fastmath::Quad q = fastmath::load_quad(colour + 4 * i, n);
        float l_values[8] = {};
        float t_values[8] = {};
        std::memcpy(l_values, stops + i, n * sizeof(float));
        std::memcpy(t_values, base + i, n * sizeof(float));
        Lanes l, T;
        std::memcpy(&l, l_values, sizeof l);
        std::memcpy(&T, t_values, sizeof T);
        Lanes h = l;
        if (with_clarity) {
            float means[8], squares[8];
            grid_sample_lanes(moments, x + static_cast<std::uint32_t>(i), n, p.block, p.grid_width,
                              means, squares);
            Lanes mu, mu2;
            std::memcpy(&mu, means, sizeof mu);
            std::memcpy(&mu2, squares, sizeof mu2);
            const Lanes variance = fastmath::max(mu2 - mu * mu, fastmath::splat(0.0f));
            const Lanes weight = variance / (variance + 0.1f);
            h = weight * l + (1.0f - weight) * mu;
        }
        const Lanes delta = l - T;
        const Lanes d2 = delta * delta;
        const Lanes tau = delta * (d2 / (d2 + 0.0004f)) * p.texture;
        const Lanes o = h + p.grey_stops;
        const Lanes lo = local_contrast_smooth((o + 6.0f) / 3.0f);
        const Lanes hi = local_contrast_smooth((o - 2.0f) / 2.0f);
        const Lanes kappa = (l - h) * p.clarity * (1.0f - hi) * lo;
        const Lanes e = tau + kappa;
        const Lanes g = fastmath::select(e == 0.0f, fastmath::splat(1.0f), fastmath::exp2(e));
        q.r = q.r * g;
        q.g = q.g * g;
        q.b = q.b * g;
        fastmath::store_quad(q, out + 4 * i, n);
    }
}

}  // namespace palomir::kernels
