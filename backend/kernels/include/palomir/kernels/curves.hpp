#pragma once

// "curves": the tone curve (per channel or on luminance) and the red, green
// and blue curves, each acting on a logarithmic axis of 16 stops from 10
// stops below to 6 stops above middle grey. Shared by the kernel and by the
// curves node's CPU twin, so both compute the same bits. evaluate() is the
// curve as defined; the kernels map through the curves made ready once per
// dispatch (PreparedCurve), with fastmath's logarithm and exponential.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/interleaved.hpp"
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
    return curve.y[i] * (2.0f * s3 - 3.0f * s2 + 1.0f) + h * curve.slope[i] * (s3 - 2.0f * s2 + s) +
           curve.y[i + 1] * (3.0f * s2 - 2.0f * s3) + h * curve.slope[i + 1] * (s3 - s2);
}

inline constexpr std::size_t k_prepared_entries = 24;

// A curve made ready for the kernels, once per dispatch: on the axis counted
// in stops from 10 below middle grey (u = 16 t), the curve's change of a
// value in stops, 16 (f(t) - t), as one cubic polynomial per segment in
// s = (u - start) / length. Beyond the end points that change is constant
// (slope 1), so the last "segment" holds a constant and u is clamped to the
// end points first. A mapped value is the value times 2 to that change:
// within 4e-6 (relative) of the mapping through the same table with exact
// logarithms, and middle grey exactly itself on a curve through (0.625,
// 0.625). Each array is padded to whole rows of eight floats, the rows
// fastmath::lookup picks a lane's segment from.
struct PreparedCurve {
    std::uint32_t segments;  // the table's points; 0 for an unusable table
    float start[k_prepared_entries];
    float inverse_length[k_prepared_entries];
    float c0[k_prepared_entries];
    float c1[k_prepared_entries];
    float c2[k_prepared_entries];
    float c3[k_prepared_entries];
};

inline PreparedCurve prepare(const shared::CurveTable& curve) {
    PreparedCurve prepared{};
    if (curve.count < 2 || curve.count > k_max_curve_points) return prepared;
    const std::uint32_t last = curve.count - 1;
    prepared.segments = curve.count;
    for (std::uint32_t i = 0; i < last; ++i) {
        // The Hermite segment's polynomial in s, in double precision from the
        // table's floats, minus the diagonal t = x0 + s h.
        const double x0 = curve.x[i];
        const double h = static_cast<double>(curve.x[i + 1] - curve.x[i]);
        const double y0 = curve.y[i];
        const double y1 = curve.y[i + 1];
        const double m0 = h * curve.slope[i];
        const double m1 = h * curve.slope[i + 1];
        prepared.start[i] = 16.0f * curve.x[i];
        prepared.inverse_length[i] = static_cast<float>(1.0 / (16.0 * h));
        prepared.c0[i] = static_cast<float>(16.0 * (y0 - x0));
        prepared.c1[i] = static_cast<float>(16.0 * (m0 - h));
        prepared.c2[i] = static_cast<float>(16.0 * (3.0 * (y1 - y0) - 2.0 * m0 - m1));
        prepared.c3[i] = static_cast<float>(16.0 * (2.0 * (y0 - y1) + m0 + m1));
    }
    prepared.start[last] = 16.0f * curve.x[last];
    prepared.c0[last] =
        static_cast<float>(16.0 * (static_cast<double>(curve.y[last]) - curve.x[last]));
    return prepared;
}

// The change in stops at axis positions u in [0, 16] (any other u, NaN
// apart, counts as the nearer end point), for Lanes, WideLanes or groups of
// them (interleaved.hpp).
template <typename Lanes>
inline Lanes stops_at(const PreparedCurve& curve, Lanes u) {
    using fastmath::splat;
    if constexpr (fastmath::Parted<Lanes>) {
        Lanes r;
        for (int k = 0; k < Lanes::parts; ++k) r.part[k] = stops_at(curve, u.part[k]);
        return r;
    } else {
        if (curve.segments == 0) return splat<Lanes>(0.0f);
        const std::uint32_t last = curve.segments - 1;
        u = fastmath::max(fastmath::min(u, splat<Lanes>(curve.start[last])),
                          splat<Lanes>(curve.start[0]));
        // Each lane's segment, the last one whose start is not above u, as
        // the count of later starts that u reaches (the starts rise); its
        // coefficients picked by permuting the registers that hold them.
        fastmath::IntOf<Lanes> segment = {};
        for (std::uint32_t j = 1; j <= last; ++j) segment -= u >= curve.start[j];
        const int rows = static_cast<int>((curve.segments + 7) / 8);
        const auto pick = [&](const float* table) {
            return fastmath::lookup<Lanes>(table, segment, rows);
        };
        const Lanes s = (u - pick(curve.start)) * pick(curve.inverse_length);
        return pick(curve.c0) + s * (pick(curve.c1) + s * (pick(curve.c2) + s * pick(curve.c3)));
    }
}

// log2 of middle grey as fastmath gives it, so that middle grey lands exactly
// on axis position 10 stops.
inline float log2_middle_grey() {
    return fastmath::log2_nonnegative(fastmath::splat(k_middle_grey))[0];
}

// The factor that takes linear values v > 0 through the curve (other lanes
// give what they give; callers keep their own values there).
template <typename Lanes>
inline Lanes gain(const PreparedCurve& curve, Lanes v, float log2_grey) {
    return fastmath::exp2_up_to_127(
        stops_at(curve, (fastmath::log2_nonnegative(v) - log2_grey) + 10.0f));
}

// Linear values v > 0 through the curve.
template <typename Lanes>
inline Lanes map(const PreparedCurve& curve, Lanes v, float log2_grey) {
    return v * gain(curve, v, log2_grey);
}

inline float map(const shared::CurveTable& curve, float v) {
    return map(prepare(curve), fastmath::splat(v), log2_middle_grey())[0];
}

// Channels above 0 through the curve; the others stay.
template <typename Lanes>
inline Lanes map_positive(const PreparedCurve& curve, Lanes v, float log2_grey) {
    return fastmath::select(v > 0.0f, map(curve, v, log2_grey), v);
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

// The curves of a parameter block made ready, once per dispatch; a colour
// curve on the diagonal is skipped.
struct PreparedCurves {
    bool tone;
    bool luminance;
    bool red;
    bool green;
    bool blue;
    float luminance_row[3];
    float log2_grey;
    curves::PreparedCurve tone_curve;
    curves::PreparedCurve red_curve;
    curves::PreparedCurve green_curve;
    curves::PreparedCurve blue_curve;
};

inline PreparedCurves prepare_curves(const shared::CurvesParameters& p) {
    PreparedCurves c{};
    c.tone = p.tone != 0;
    c.luminance = p.luminance != 0;
    c.red = p.color != 0 && !curves::is_identity(p.red);
    c.green = p.color != 0 && !curves::is_identity(p.green);
    c.blue = p.color != 0 && !curves::is_identity(p.blue);
    std::copy(std::begin(p.luminance_row), std::end(p.luminance_row), c.luminance_row);
    c.log2_grey = curves::log2_middle_grey();
    if (c.tone) c.tone_curve = curves::prepare(p.tone_curve);
    if (c.red) c.red_curve = curves::prepare(p.red);
    if (c.green) c.green_curve = curves::prepare(p.green);
    if (c.blue) c.blue_curve = curves::prepare(p.blue);
    return c;
}

namespace curves {

// The curves on eight pixels (a Quad) or several groups (an InterleavedQuad:
// each step of a value's chain of dependent operations, logarithm,
// polynomial, power, runs over every group before the next begins, which is
// what lets the groups' work overlap).
template <typename Q>
inline void apply(const PreparedCurves& c, Q& q) {
    using Lanes = decltype(q.r);
    const float grey = c.log2_grey;
    if (c.tone && c.luminance) {
        const Lanes y =
            c.luminance_row[0] * q.r + c.luminance_row[1] * q.g + c.luminance_row[2] * q.b;
        const Lanes k = gain(c.tone_curve, y, grey);
        const auto lit = y > 0.0f;
        q.r = fastmath::select(lit, q.r * k, q.r);
        q.g = fastmath::select(lit, q.g * k, q.g);
        q.b = fastmath::select(lit, q.b * k, q.b);
    } else if (c.tone) {
        q.r = map_positive(c.tone_curve, q.r, grey);
        q.g = map_positive(c.tone_curve, q.g, grey);
        q.b = map_positive(c.tone_curve, q.b, grey);
    }
    if (c.red) q.r = map_positive(c.red_curve, q.r, grey);
    if (c.green) q.g = map_positive(c.green_curve, q.g, grey);
    if (c.blue) q.b = map_positive(c.blue_curve, q.b, grey);
}

}  // namespace curves

// `count` RGBA pixels; alpha copied. `in` and `out` may be the same pixels.
// Four interleaved groups of eight pixels at a time, or of sixteen with
// Group = WideLanes (for code built for AVX-512; the same bits).
template <typename Group = fastmath::Lanes>
inline void curves_row(const PreparedCurves& c, const float* in, float* out, std::size_t count) {
    fastmath::interleaved_row<4, Group>(in, out, count, [&](auto& q) { curves::apply(c, q); });
}

}  // namespace palomir::kernels
