#pragma once

// The kernels of local tone: "local_tone_mask_partials" sums the luminance
// over pieces of at most 16 x 16 pixels of each block; "local_tone_mask"
// folds them into each block's mean luminance and its square;
// "local_tone_apply_areas" and "local_tone_apply" scale each pixel's colour by
// a global tone curve in stops read at its own luminance and, with the
// blurred mask, a local curve read at an edge-aware local luminance. Shared
// by the kernels and the nodes' CPU twins, so both compute the same bits.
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

// A tone curve in stops: its value and tangent at the nine knots one stop
// apart, from 4 stops below to 4 above the reference grey; `active` is 1 when
// any value is not 0. 76 bytes.
struct StopCurve {
    float values[9];
    float tangents[9];
    std::uint32_t active;
};
static_assert(sizeof(StopCurve) == 76);

// "local_tone_mask_partials" (factor 0) and "local_tone_mask" (extent 0,
// weights 0), buffer index 0: 52 bytes; width and height are input 0's image
// size.
struct LocalToneMaskParameters {
    TileGeometry geometry;
    std::uint32_t extent;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t factor;
    float luminance[3];
};
static_assert(sizeof(LocalToneMaskParameters) == 52);

// "local_tone_apply_areas" (inputs: image, blurred mask) and
// "local_tone_apply" (the image alone), buffer index 0: 212 bytes.
struct LocalToneParameters {
    TileGeometry geometry;
    std::uint32_t mask_x;  // the mask texture's origin; 0, 0 without mask
    std::uint32_t mask_y;
    std::uint32_t mask_width;  // 1, 1 without mask
    std::uint32_t mask_height;
    std::uint32_t extent;
    float luminance[3];
    float inverse_refinement;  // 1 / edge_refinement
    StopCurve global;
    StopCurve local;
};
static_assert(sizeof(LocalToneParameters) == 212);

}  // namespace shared

// The floor of luminance (reference grey is 1).
inline constexpr float k_local_tone_floor = 1.0f / 65536.0f;

// Partials per block side for blocks of `extent` pixels.
inline std::uint32_t local_tone_partials(std::uint32_t extent) { return (extent + 15) / 16; }

inline float local_tone_luminance(const float* weights, const float* rgb) {
    return std::max(weights[0] * rgb[0] + weights[1] * rgb[1] + weights[2] * rgb[2], k_local_tone_floor);
}

// The curve's value in stops at base-2 log luminance `stops`.
inline float stop_curve_at(const shared::StopCurve& curve, float stops) {
    // NaN reads the first knot, like the darkest luminance.
    const float u = (stops > -4.0f ? std::min(stops, 4.0f) : -4.0f) + 4.0f;
    const auto k = std::min(static_cast<std::uint32_t>(std::floor(u)), 7u);
    const float s = u - static_cast<float>(k);
    const float s2 = s * s;
    const float s3 = s2 * s;
    return (2.0f * s3 - 3.0f * s2 + 1.0f) * curve.values[k] + (s3 - 2.0f * s2 + s) * curve.tangents[k] +
           (3.0f * s2 - 2.0f * s3) * curve.values[k + 1] + (s3 - s2) * curve.tangents[k + 1];
}

// Partial (i, j) of the image `read(x, y)` (four floats) of width x height:
// (sum of luminance, 0, 0, pixel count) over the pixels it covers.
template <typename Read>
void local_tone_mask_partial(const shared::LocalToneMaskParameters& p, std::uint32_t i, std::uint32_t j,
                             const Read& read, float* out) {
    const std::uint32_t per_block = local_tone_partials(p.extent);
    const PartialSpan xs = partial_span(i, p.extent, per_block, p.width);
    const PartialSpan ys = partial_span(j, p.extent, per_block, p.height);
    float sum = 0.0f;
    for (std::uint32_t y = ys.begin; y < ys.end; ++y) {
        for (std::uint32_t x = xs.begin; x < xs.end; ++x) sum += local_tone_luminance(p.luminance, read(x, y));
    }
    out[0] = sum;
    out[1] = 0.0f;
    out[2] = 0.0f;
    out[3] = static_cast<float>((xs.end - xs.begin) * (ys.end - ys.begin));
}

// Block (i, j) from the `factor` x `factor` partial sums `read(x, y)`: the
// mean m as (m, m^2, 0, 1).
template <typename Read>
void local_tone_mask(std::uint32_t factor, std::uint32_t i, std::uint32_t j, const Read& read, float* out) {
    float sum = 0.0f;
    float count = 0.0f;
    for (std::uint32_t y = j * factor; y < (j + 1) * factor; ++y) {
        for (std::uint32_t x = i * factor; x < (i + 1) * factor; ++x) {
            const float* p = read(x, y);
            sum += p[0];
            count += p[3];
        }
    }
    const float m = sum / count;
    out[0] = m;
    out[1] = m * m;
    out[2] = 0.0f;
    out[3] = 1.0f;
}

// `count` RGBA pixels of row y from image column x on; with the mask,
// `mask(x, y)` reads the blurred mask (four floats) at mask coordinates.
// Alpha copied.
template <typename Mask>
void local_tone_apply_row(const shared::LocalToneParameters& p, bool with_mask, const float* in,
                          float* out, std::size_t count, std::uint32_t x, std::uint32_t y,
                          const Mask& mask) {
    GridPosition v{};
    if (with_mask) v = grid_position(y, p.extent, p.mask_height);
    for (std::size_t k = 0; k < count; ++k) {
        const float* pixel = in + 4 * k;
        const float L = local_tone_luminance(p.luminance, pixel);
        float local = L;
        if (with_mask) {
            const GridPosition u = grid_position(x + static_cast<std::uint32_t>(k), p.extent, p.mask_width);
            float m[4];
            grid_sample(mask, u, v, m);
            const float O = m[0];
            const float Q = m[1];
            const float variance = (Q - O * O) / std::max(L * O, 1e-6f);
            const float a = variance / (variance + p.inverse_refinement);
            local = std::max(a * L + (1.0f - a) * O, k_local_tone_floor);
        }
        float t = 1.0f;
        if (p.global.active != 0) t = std::exp2(stop_curve_at(p.global, std::log2(L)));
        if (p.local.active != 0) t = t * std::exp2(stop_curve_at(p.local, std::log2(local)));
        float* target = out + 4 * k;
        target[0] = pixel[0] * t;
        target[1] = pixel[1] * t;
        target[2] = pixel[2] * t;
        target[3] = pixel[3];
    }
}

}  // namespace palomir::kernels
