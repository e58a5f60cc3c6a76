#pragma once

// "curves": the tone curve (per channel or on luminance) and the red, green
// and blue curves, each acting on a logarithmic axis of 16 stops from 10
// stops below to 6 stops above middle grey. Shared by the kernel and by the
// curves node's CPU twin, so both compute the same bits.
//
// Pure functions; any thread.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

inline constexpr std::size_t k_max_curve_points = 20;

namespace shared {

// One curve: its points and the curve's derivative at each; entries past
// `count` are 0. 244 bytes.
struct CurveTable {
    float x[k_max_curve_points];
    float y[k_max_curve_points];
    float slope[k_max_curve_points];
    std::uint32_t count;
};
static_assert(sizeof(CurveTable) == 244);

// The kernel's block at buffer index 0: 1024 bytes.
struct CurvesParameters {
    TileGeometry geometry;
    std::uint32_t tone;       // 1 when the tone curve is not an identity
    std::uint32_t color;      // 1 when a colour curve is not an identity
    std::uint32_t luminance;  // tone curve mode: 0 per channel, 1 luminance
    float luminance_row[3];
    CurveTable tone_curve;
    CurveTable red;
    CurveTable green;
    CurveTable blue;
};
static_assert(sizeof(CurvesParameters) == 1024);

}  // namespace shared

namespace curves {

inline constexpr float k_middle_grey = 0.1845f;

// The curve at axis position t: the cubic Hermite segment that holds t, and
// slope 1 beyond the end points. A table of fewer than two points (which
// validated data never make) maps t to itself.
inline float evaluate(const shared::CurveTable& curve, float t) {
    if (curve.count < 2 || curve.count > k_max_curve_points) return t;
    const std::uint32_t last = curve.count - 1;
    if (t <= curve.x[0]) return t - curve.x[0] + curve.y[0];
    if (t >= curve.x[last]) return t - curve.x[last] + curve.y[last];
    std::uint32_t i = 0;
    while (i + 1 < last && !(t < curve.x[i + 1])) ++i;
    const float h = curve.x[i + 1] - curve.x[i];
    const float s = (t - curve.x[i]) / h;
    const float s2 = s * s;
    const float s3 = s2 * s;
    return curve.y[i] * (2.0f * s3 - 3.0f * s2 + 1.0f) +
           h * curve.slope[i] * (s3 - 2.0f * s2 + s) +
           curve.y[i + 1] * (3.0f * s2 - 2.0f * s3) + h * curve.slope[i + 1] * (s3 - s2);
}

// A linear value v > 0 through the curve on the logarithmic axis.
inline float map(const shared::CurveTable& curve, float v) {
    const float t = (std::log2(v / k_middle_grey) + 10.0f) * 0.0625f;
    return k_middle_grey * std::exp2(16.0f * evaluate(curve, t) - 10.0f);
}

inline float map_positive(const shared::CurveTable& curve, float v) {
    return v > 0.0f ? map(curve, v) : v;
}

}  // namespace curves

// `count` RGBA pixels; alpha copied. `in` and `out` may be the same pixels.
inline void curves_row(const shared::CurvesParameters& p, const float* in, float* out,
                       std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        float r = in[4 * i];
        float g = in[4 * i + 1];
        float b = in[4 * i + 2];
        const float a = in[4 * i + 3];
        if (p.tone != 0) {
            if (p.luminance != 0) {
                const float y =
                    p.luminance_row[0] * r + p.luminance_row[1] * g + p.luminance_row[2] * b;
                if (y > 0.0f) {
                    const float k = curves::map(p.tone_curve, y) / y;
                    r *= k;
                    g *= k;
                    b *= k;
                }
            } else {
                r = curves::map_positive(p.tone_curve, r);
                g = curves::map_positive(p.tone_curve, g);
                b = curves::map_positive(p.tone_curve, b);
            }
        }
        if (p.color != 0) {
            r = curves::map_positive(p.red, r);
            g = curves::map_positive(p.green, g);
            b = curves::map_positive(p.blue, b);
        }
        out[4 * i] = r;
        out[4 * i + 1] = g;
        out[4 * i + 2] = b;
        out[4 * i + 3] = a;
    }
}

}  // namespace palomir::kernels
