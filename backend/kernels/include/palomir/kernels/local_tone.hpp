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
#include <cstring>

#include "palomir/kernels/fastmath.hpp"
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
    return std::max(weights[0] * rgb[0] + weights[1] * rgb[1] + weights[2] * rgb[2],
                    k_local_tone_floor);
}

// The curve's value in stops at base-2 log luminance `stops`.
inline float stop_curve_at(const shared::StopCurve& curve, float stops) {
    // NaN reads the first knot, like the darkest luminance.
    const float u = (stops > -4.0f ? std::min(stops, 4.0f) : -4.0f) + 4.0f;
    const auto k = std::min(static_cast<std::uint32_t>(std::floor(u)), 7u);
    const float s = u - static_cast<float>(k);
    const float s2 = s * s;
    const float s3 = s2 * s;
    return (2.0f * s3 - 3.0f * s2 + 1.0f) * curve.values[k] +
           (s3 - 2.0f * s2 + s) * curve.tangents[k] +
           (3.0f * s2 - 2.0f * s3) * curve.values[k + 1] + (s3 - s2) * curve.tangents[k + 1];
}

// Partial (i, j) of the image `read(x, y, count)` (four floats per pixel, a
// row of up to 16 at a time) of width x height:
// (sum of luminance, 0, 0, pixel count) over the pixels it covers.
template <typename Read>
void local_tone_mask_partial(const shared::LocalToneMaskParameters& p, std::uint32_t i,
                             std::uint32_t j, const Read& read, float* out) {
    const std::uint32_t per_block = local_tone_partials(p.extent);
    const PartialSpan xs = partial_span(i, p.extent, per_block, p.width);
    const PartialSpan ys = partial_span(j, p.extent, per_block, p.height);
    float sum = 0.0f;
    if (xs.begin < xs.end) {
        for (std::uint32_t y = ys.begin; y < ys.end; ++y) {
            const float* row = read(xs.begin, y, xs.end - xs.begin);
            for (std::uint32_t k = 0; k < xs.end - xs.begin; ++k)
                sum += local_tone_luminance(p.luminance, row + 4 * k);
        }
    }
    out[0] = sum;
    out[1] = 0.0f;
    out[2] = 0.0f;
    out[3] = static_cast<float>((xs.end - xs.begin) * (ys.end - ys.begin));
}

// Block (i, j) from the `factor` x `factor` partial sums `read(x, y)`: the
// mean m as (m, m^2, 0, 1).
template <typename Read>
void local_tone_mask(std::uint32_t factor, std::uint32_t i, std::uint32_t j, const Read& read,
                     float* out) {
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

// The curve at luminances L on eight lanes: stop_curve_at(curve, log2 L)
// with the lanes' logarithm.
inline fastmath::Lanes stop_curve_lanes(const shared::StopCurve& curve, fastmath::Lanes luminance) {
    using fastmath::Lanes;
    const Lanes stops = fastmath::log2(luminance);
    // NaN reads the first knot, like the darkest luminance.
    const Lanes u = fastmath::select(stops > -4.0f, fastmath::min(stops, fastmath::splat(4.0f)),
                                     fastmath::splat(-4.0f)) +
                    4.0f;
    const fastmath::IntLanes k =
        fastmath::min(__builtin_convertvector(u, fastmath::IntLanes), fastmath::IntLanes{} + 7);
    const Lanes s = u - __builtin_convertvector(k, Lanes);
    Lanes y0{}, m0{}, y1{}, m1{};
    for (int lane = 0; lane < fastmath::k_lanes; ++lane) {
        const auto knot = static_cast<std::size_t>(k[lane]);
        y0[lane] = curve.values[knot];
        m0[lane] = curve.tangents[knot];
        y1[lane] = curve.values[knot + 1];
        m1[lane] = curve.tangents[knot + 1];
    }
    const Lanes s2 = s * s;
    const Lanes s3 = s2 * s;
    return (2.0f * s3 - 3.0f * s2 + 1.0f) * y0 + (s3 - 2.0f * s2 + s) * m0 +
           (3.0f * s2 - 2.0f * s3) * y1 + (s3 - s2) * m1;
}

// `count` RGBA pixels of row y from image column x on; with the mask, `mask`
// holds the blurred mask's rows that the row samples. Eight pixels at a time
// on fastmath lanes; the gain is 2 to the sum of both curves' stops. Alpha
// copied.
inline void local_tone_apply_row(const shared::LocalToneParameters& p, bool with_mask,
                                 const float* in, float* out, std::size_t count, std::uint32_t x,
                                 const GridRows& mask) {
    using fastmath::Lanes;
    const Lanes floor = fastmath::splat(k_local_tone_floor);
    for (std::size_t i = 0; i < count; i += fastmath::k_lanes) {
        const std::size_t n = std::min<std::size_t>(fastmath::k_lanes, count - i);
        fastmath::Quad q = fastmath::load_quad(in + 4 * i, n);
        const Lanes L = fastmath::max(
            p.luminance[0] * q.r + p.luminance[1] * q.g + p.luminance[2] * q.b, floor);
        Lanes local = L;
        if (with_mask) {
            Lanes O, Q;
            float o[8], sq[8];
            grid_sample_lanes(mask, x + static_cast<std::uint32_t>(i), n, p.extent, p.mask_width, o,
                              sq);
            std::memcpy(&O, o, sizeof O);
            std::memcpy(&Q, sq, sizeof Q);
            const Lanes variance = (Q - O * O) / fastmath::max(L * O, fastmath::splat(1e-6f));
            const Lanes a = variance / (variance + p.inverse_refinement);
            local = fastmath::max(a * L + (1.0f - a) * O, floor);
        }
        Lanes stops = fastmath::splat(0.0f);
        if (p.global.active != 0) stops = stops + stop_curve_lanes(p.global, L);
        if (p.local.active != 0) stops = stops + stop_curve_lanes(p.local, local);
        const Lanes t =
            fastmath::select(stops == 0.0f, fastmath::splat(1.0f), fastmath::exp2(stops));
        q.r = q.r * t;
        q.g = q.g * t;
        q.b = q.b * t;
        fastmath::store_quad(q, out + 4 * i, n);
    }
}

}  // namespace palomir::kernels
