#pragma once

// "hsl": hue shifts and saturation and brightness factors chosen by a colour's
// hue through eight reference hues, worked in the perceptual space. Shared by
// the kernel and by the HSL node's CPU twin, so both compute the same bits.
// Eight pixels at a time in the perceptual space's lane functions; the
// splines are evaluated as spline_at() gives them.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/interleaved.hpp"
#include "palomir/kernels/perceptual.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

inline constexpr std::size_t k_hsl_nodes = 8;

// The tables at buffer index 1: the eight reference hues, then the hue shift
// (radians), saturation factor and brightness factor splines, each eight rows
// of (value, slope, quadratic, cubic) for the segment that starts at a
// reference hue.
inline constexpr std::size_t k_hsl_table_floats = k_hsl_nodes + 3 * 4 * k_hsl_nodes;
static_assert(k_hsl_table_floats == 104);

namespace shared {

// The kernel's block at buffer index 0: 100 bytes.
struct HslParameters {
    TileGeometry geometry;
    float rgb_to_xyz[9];  // row-major
    float xyz_to_rgb[9];  // row-major
    float white_lightness;
};
static_assert(sizeof(HslParameters) == 100);

}  // namespace shared

namespace hsl {

// Spline `table` (0 hue, 1 saturation, 2 brightness) at angle `a` of segment
// `k`.
inline float spline_at(const float* tables, std::size_t table, std::size_t k, float a) {
    const float* row = tables + k_hsl_nodes + table * 4 * k_hsl_nodes + 4 * k;
    const float t = a - tables[k];
    return row[0] + t * (row[1] + t * (row[2] + t * row[3]));
}

// Hue shift, saturation factor and brightness factor at eight hues.
template <typename V = fastmath::Lanes>
struct Factors {
    V shift;
    V saturation;
    V brightness;
};

// The tables rearranged for the lanes, once per row: the reference hues, and
// each spline's coefficients as columns of eight (one per segment).
struct SplineColumns {
    float hues[k_hsl_nodes];
    float coefficients[3][4][k_hsl_nodes];
};

inline SplineColumns spline_columns(const float* tables) {
    SplineColumns columns;
    for (std::size_t k = 0; k < k_hsl_nodes; ++k) {
        columns.hues[k] = tables[k];
        for (std::size_t table = 0; table < 3; ++table) {
            const float* row = tables + k_hsl_nodes + table * 4 * k_hsl_nodes + 4 * k;
            for (std::size_t c = 0; c < 4; ++c) columns.coefficients[table][c][k] = row[c];
        }
    }
    return columns;
}

// The splines at eight or sixteen hues (Lanes or WideLanes), with
// spline_at()'s arithmetic lane by lane; each lane's segment row is picked by
// whole-register permutations (eight segments).
template <typename Lanes>
inline Factors<Lanes> factors_at(const SplineColumns& columns, Lanes hue) {
    constexpr float k_turn = 6.28318531f;
    const float* hues = columns.hues;
    // One turn either way brings an atan2 hue to [hues[0], hues[0] + 2 pi)
    // when hues[0], the first reference hue, lies within [-pi, pi].
    Lanes a = fastmath::select(hue < hues[0], hue + k_turn, hue);
    a = fastmath::select(a >= hues[0] + k_turn, a - k_turn, a);
    // The segment: the last reference hue not above a.
    fastmath::IntOf<Lanes> segment = {};
    for (std::size_t k = 1; k < k_hsl_nodes; ++k) segment -= hues[k] <= a;
    const Lanes t = a - fastmath::lookup<Lanes>(hues, segment, 1);
    const auto spline = [&](std::size_t table) {
        const auto& c = columns.coefficients[table];
        const Lanes c0 = fastmath::lookup<Lanes>(c[0], segment, 1);
        const Lanes c1 = fastmath::lookup<Lanes>(c[1], segment, 1);
        const Lanes c2 = fastmath::lookup<Lanes>(c[2], segment, 1);
        const Lanes c3 = fastmath::lookup<Lanes>(c[3], segment, 1);
        return c0 + t * (c1 + t * (c2 + t * c3));
    };
    Factors<Lanes> f;
    f.shift = spline(0);
    f.saturation = fastmath::max(spline(1), fastmath::splat<Lanes>(0.0f));
    f.brightness = fastmath::max(spline(2), fastmath::splat<Lanes>(0.0f));
    return f;
}

// The splines at each group's hues.
template <int N, typename P>
inline Factors<fastmath::Interleaved<N, P>> factors_at(const SplineColumns& columns,
                                                       const fastmath::Interleaved<N, P>& hue) {
    Factors<fastmath::Interleaved<N, P>> f;
    for (int k = 0; k < N; ++k) {
        const Factors<P> group = factors_at(columns, hue.part[k]);
        f.shift.part[k] = group.shift;
        f.saturation.part[k] = group.saturation;
        f.brightness.part[k] = group.brightness;
    }
    return f;
}

// Eight colours (a Quad) or several groups of eight (an InterleavedQuad);
// those with X < 0, Y <= 0 or Z < 0 pass unchanged.
template <typename Q>
inline void apply(const shared::HslParameters& p, const SplineColumns& tables, float log2_white,
                  Q& q) {
    using Lanes = decltype(q.r);
    const float* m = p.rgb_to_xyz;
    const Lanes x_tri = m[0] * q.r + m[1] * q.g + m[2] * q.b;
    const Lanes y = m[3] * q.r + m[4] * q.g + m[5] * q.b;
    const Lanes z_tri = m[6] * q.r + m[7] * q.g + m[8] * q.b;
    const auto pass = (x_tri < 0.0f) | (y <= 0.0f) | (z_tri < 0.0f);
    const float lw = p.white_lightness;
    const perceptual::Perceived<Lanes> colour =
        perceptual::perceive(x_tri, y, z_tri, lw, log2_white);
    const Factors<Lanes> f = factors_at(tables, colour.hue);
    // Colours near grey (saturation below 0.03) get less of the brightness
    // change.
    Lanes w = fastmath::clamp(colour.saturation * (1.0f / 0.03f), 0.0f, 1.0f);
    w = w * w * (3.0f - 2.0f * w);
    Lanes sin_shift;
    Lanes cos_shift;
    fastmath::sincos(f.shift, sin_shift, cos_shift);
    const perceptual::XyzLanes<Lanes> xyz = perceptual::xyz_of(
        colour.brightness * (w * (f.brightness - 1.0f) + 1.0f), colour.saturation * f.saturation,
        colour, cos_shift, sin_shift, lw, log2_white);
    const float* inv = p.xyz_to_rgb;
    q.r = fastmath::select(pass, q.r, inv[0] * xyz.x + inv[1] * xyz.y + inv[2] * xyz.z);
    q.g = fastmath::select(pass, q.g, inv[3] * xyz.x + inv[4] * xyz.y + inv[5] * xyz.z);
    q.b = fastmath::select(pass, q.b, inv[6] * xyz.x + inv[7] * xyz.y + inv[8] * xyz.z);
}

}  // namespace hsl

// `count` RGBA pixels; alpha copied. `in` and `out` may be the same pixels.
// Four interleaved groups of eight pixels at a time, or of sixteen with
// Group = WideLanes (for code built for AVX-512; the same bits).
template <typename Group = fastmath::Lanes>
inline void hsl_row(const shared::HslParameters& p, const float* tables, const float* in,
                    float* out, std::size_t count) {
    const float log2_white = std::log2(p.white_lightness);
    const hsl::SplineColumns columns = hsl::spline_columns(tables);
    fastmath::interleaved_row<4, Group>(in, out, count,
                                        [&](auto& q) { hsl::apply(p, columns, log2_white, q); });
}

}  // namespace palomir::kernels
