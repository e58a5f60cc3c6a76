#pragma once

// "curves": the tone curve (per channel or on luminance) and the red, green
// and blue curves, each acting on a logarithmic axis of 16 stops from 10
// stops below to 6 stops above middle grey. Shared by the kernel and by the
// curves node's CPU twin, so both compute the same bits. The logarithm and
// exponential come from fastmath: a mapped value is within 4e-6 (relative)
// of the mapping through the same curve table with exact logarithms.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/fastmath.hpp"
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

// evaluate() at eight axis positions, with the same arithmetic lane by lane.
inline fastmath::Lanes evaluate(const shared::CurveTable& curve, fastmath::Lanes t) {
    using fastmath::Lanes;
    if (curve.count < 2 || curve.count > k_max_curve_points) return t;
    const std::uint32_t last = curve.count - 1;
    // Each lane's segment: the number of inner points it is not below.
    fastmath::IntLanes segment = {};
    for (std::uint32_t j = 1; j < last; ++j) segment -= ~(t < curve.x[j]);
    Lanes x0;
    Lanes x1;
    Lanes y0;
    Lanes y1;
    Lanes slope0;
    Lanes slope1;
    for (int lane = 0; lane < fastmath::k_lanes; ++lane) {
        const auto i = static_cast<std::uint32_t>(segment[lane]);
        x0[lane] = curve.x[i];
        x1[lane] = curve.x[i + 1];
        y0[lane] = curve.y[i];
        y1[lane] = curve.y[i + 1];
        slope0[lane] = curve.slope[i];
        slope1[lane] = curve.slope[i + 1];
    }
    const Lanes h = x1 - x0;
    const Lanes s = (t - x0) / h;
    const Lanes s2 = s * s;
    const Lanes s3 = s2 * s;
    const Lanes inside = y0 * (2.0f * s3 - 3.0f * s2 + 1.0f) + h * slope0 * (s3 - 2.0f * s2 + s) +
                         y1 * (3.0f * s2 - 2.0f * s3) + h * slope1 * (s3 - s2);
    return fastmath::select(t <= curve.x[0], t - curve.x[0] + curve.y[0],
                            fastmath::select(t >= curve.x[last], t - curve.x[last] + curve.y[last],
                                             inside));
}

// Linear values v > 0 through the curve on the logarithmic axis (other lanes
// give what they give; callers keep their own values there).
inline fastmath::Lanes map(const shared::CurveTable& curve, fastmath::Lanes v) {
    const fastmath::Lanes t = (fastmath::log2(v / k_middle_grey) + 10.0f) * 0.0625f;
    return k_middle_grey * fastmath::exp2(16.0f * evaluate(curve, t) - 10.0f);
}

inline float map(const shared::CurveTable& curve, float v) {
    return map(curve, fastmath::splat(v))[0];
}

// Channels above 0 through the curve; the others stay.
inline fastmath::Lanes map_positive(const shared::CurveTable& curve, fastmath::Lanes v) {
    return fastmath::select(v > 0.0f, map(curve, v), v);
}

// True when the curve is the diagonal: every point on it with slope 1, so
// that it maps every value to itself and can be skipped.
inline bool is_identity(const shared::CurveTable& curve) {
    if (curve.count < 2 || curve.count > k_max_curve_points) return false;
    for (std::uint32_t i = 0; i < curve.count; ++i) {
        if (curve.x[i] != curve.y[i] || curve.slope[i] != 1.0f) return false;
    }
    return true;
}

}  // namespace curves

// `count` RGBA pixels; alpha copied. `in` and `out` may be the same pixels.
// Eight pixels at a time; a colour curve on the diagonal is skipped.
inline void curves_row(const shared::CurvesParameters& p, const float* in, float* out,
                       std::size_t count) {
    using fastmath::Lanes;
    const bool tone = p.tone != 0;
    const bool luminance = p.luminance != 0;
    const bool red = p.color != 0 && !curves::is_identity(p.red);
    const bool green = p.color != 0 && !curves::is_identity(p.green);
    const bool blue = p.color != 0 && !curves::is_identity(p.blue);
    for (std::size_t i = 0; i < count; i += fastmath::k_lanes) {
        const std::size_t n = std::min<std::size_t>(fastmath::k_lanes, count - i);
        fastmath::Quad q = fastmath::load_quad(in + 4 * i, n);
        if (tone && luminance) {
            const Lanes y =
                p.luminance_row[0] * q.r + p.luminance_row[1] * q.g + p.luminance_row[2] * q.b;
            const Lanes k = curves::map(p.tone_curve, y) / y;
            const fastmath::Mask lit = y > 0.0f;
            q.r = fastmath::select(lit, q.r * k, q.r);
            q.g = fastmath::select(lit, q.g * k, q.g);
            q.b = fastmath::select(lit, q.b * k, q.b);
        } else if (tone) {
            q.r = curves::map_positive(p.tone_curve, q.r);
            q.g = curves::map_positive(p.tone_curve, q.g);
            q.b = curves::map_positive(p.tone_curve, q.b);
        }
        if (red) q.r = curves::map_positive(p.red, q.r);
        if (green) q.g = curves::map_positive(p.green, q.g);
        if (blue) q.b = curves::map_positive(p.blue, q.b);
        fastmath::store_quad(q, out + 4 * i, n);
    }
}

}  // namespace palomir::kernels
