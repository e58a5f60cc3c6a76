#pragma once

// "hsl": hue shifts and saturation and brightness factors chosen by a colour's
// hue through eight reference hues, worked in the perceptual space. Shared by
// the kernel and by the HSL node's CPU twin, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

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

inline void apply(const shared::HslParameters& p, const float* tables, float& r, float& g,
                  float& b) {
    const float* m = p.rgb_to_xyz;
    const float x_tri = m[0] * r + m[1] * g + m[2] * b;
    const float y = m[3] * r + m[4] * g + m[5] * b;
    const float z_tri = m[6] * r + m[7] * g + m[8] * b;
    if (x_tri < 0.0f || y <= 0.0f || z_tri < 0.0f) return;
    const float sum = x_tri + y + z_tri;
    const float lw = p.white_lightness;
    const perceptual::HueColorfulness hm = perceptual::hue_colorfulness(x_tri / sum, y / sum);
    const float l = perceptual::lightness(y);
    const float c = perceptual::chroma(l, hm.colorfulness_sq, lw);
    const float bright = perceptual::brightness(l / lw, c);
    const float s = perceptual::saturation(c, bright);

    constexpr float k_turn = 6.28318531f;
    float a = hm.hue;
    while (a < tables[0]) a += k_turn;
    while (a >= tables[0] + k_turn) a -= k_turn;
    std::size_t k = 0;
    while (k + 1 < k_hsl_nodes && tables[k + 1] <= a) ++k;

    const float shift = spline_at(tables, 0, k, a);
    const float fs = std::max(spline_at(tables, 1, k, a), 0.0f);
    const float fb = std::max(spline_at(tables, 2, k, a), 0.0f);
    // Colours near grey get less of the brightness change.
    float w = std::clamp(s / 0.03f, 0.0f, 1.0f);
    w = w * w * (3.0f - 2.0f * w);

    const perceptual::Xyz xyz =
        perceptual::xyz_of(bright * (w * (fb - 1.0f) + 1.0f), s * fs, hm.hue + shift, lw);
    const float* inv = p.xyz_to_rgb;
    r = inv[0] * xyz.x + inv[1] * xyz.y + inv[2] * xyz.z;
    g = inv[3] * xyz.x + inv[4] * xyz.y + inv[5] * xyz.z;
    b = inv[6] * xyz.x + inv[7] * xyz.y + inv[8] * xyz.z;
}

}  // namespace hsl

// `count` RGBA pixels; alpha copied. `in` and `out` may be the same pixels.
inline void hsl_row(const shared::HslParameters& p, const float* tables, const float* in,
                    float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        float r = in[4 * i];
        float g = in[4 * i + 1];
        float b = in[4 * i + 2];
        const float a = in[4 * i + 3];
        hsl::apply(p, tables, r, g, b);
        out[4 * i] = r;
        out[4 * i + 1] = g;
        out[4 * i + 2] = b;
        out[4 * i + 3] = a;
    }
}

}  // namespace palomir::kernels
