#pragma once

// "warp" and "warp_lens": each canvas pixel is traced back through the inverse
// of the placed projective transform to the corrected photo, optionally on to
// the recorded photo through the radial lens factors of each colour channel,
// and the input is sampled there with a separable bicubic (Keys, a = -0.5).
// Points behind the horizon or outside the photo give transparent black.
// Shared by the kernels, by the warp node's CPU twin and by the nodes that
// evaluate masks in warped coordinates, so all of them compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// Factors per colour channel at the zoomed radii extent * k / 64, k = 0 ... 64;
// the block holds the red, green and blue tables one after the other.
inline constexpr std::uint32_t k_lens_factor_count = 65;
inline constexpr std::uint32_t k_lens_factor_floats = 3 * k_lens_factor_count;

// The kernels' block at buffer index 0: 88 bytes.
struct WarpParameters {
    TileGeometry geometry;
    std::uint32_t input_width;
    std::uint32_t input_height;
    // Canvas point (relative to the canvas centre) to corrected photo point
    // (relative to the photo centre), homogeneous, row by row.
    float inverse[9];
    float half_canvas_x;
    float half_canvas_y;
    float half_input_x;
    float half_input_y;
    std::uint32_t clamped;  // 1: clamped sampling (a warp onto a given canvas)
};
static_assert(sizeof(WarpParameters) == 88);

// The lens block of "warp_lens" at buffer index 1: 20 bytes. The factors
// (k_lens_factor_floats floats) are the bytes of index 2.
struct WarpLensParameters {
    float centre_x;  // optical centre in pixels of the photo
    float centre_y;
    float radius;  // pixels from the centre to the farthest corner
    float zoom;
    float extent;  // zoomed normalised radius of the last factor
};
static_assert(sizeof(WarpLensParameters) == 20);

}  // namespace shared

// A point in pixels, (0, 0) at the top-left corner of the first pixel.
struct WarpPoint {
    double x;
    double y;
};

// Position in a factor table (0 ... 64) of the zoomed offset (dx, dy) from the
// optical centre. NaN counts as the centre so the index stays in the table.
inline double lens_table_position(double dx, double dy, double radius, double extent) {
    double t = std::sqrt(dx * dx + dy * dy) / radius / extent;
    if (!(t > 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    return t * 64.0;
}

// The factor of one channel's table (65 floats) at a position from
// lens_table_position, interpolated linearly between neighbouring entries.
inline double lens_table_factor(const float* table, double position) {
    const auto i = std::min(static_cast<std::uint32_t>(position), std::uint32_t{63});
    return static_cast<double>(table[i]) +
           (position - i) * (static_cast<double>(table[i + 1]) - static_cast<double>(table[i]));
}

// The canvas pixel (x, y) (image coordinates of the output) traced back to the
// corrected photo. False when it lies behind the horizon or outside the photo
// (its edges included); then the pixel is transparent black.
inline bool warp_pixel(const shared::WarpParameters& p, std::uint32_t x, std::uint32_t y,
                       WarpPoint& point) {
    const float* m = p.inverse;
    const double u = static_cast<double>(x) + 0.5 - p.half_canvas_x;
    const double v = static_cast<double>(y) + 0.5 - p.half_canvas_y;
    const double w = double{m[6]} * u + double{m[7]} * v + double{m[8]};
    if (!(w > 0.0)) return false;
    const double sx = p.half_input_x + (double{m[0]} * u + double{m[1]} * v + double{m[2]}) / w;
    const double sy = p.half_input_y + (double{m[3]} * u + double{m[4]} * v + double{m[5]}) / w;
    if (!(sx >= 0.0 && sx <= p.input_width && sy >= 0.0 && sy <= p.input_height)) return false;
    point = {sx, sy};
    return true;
}

// The points of the recorded photo that red, green and blue (0, 1, 2) read for
// the corrected photo point `s`. `factors` holds k_lens_factor_floats floats.
inline void warp_lens_points(const shared::WarpLensParameters& lens, const float* factors,
                             WarpPoint s, WarpPoint out[3]) {
    const double cx = lens.centre_x;
    const double cy = lens.centre_y;
    const double dx = (s.x - cx) * lens.zoom;
    const double dy = (s.y - cy) * lens.zoom;
    const double position = lens_table_position(dx, dy, lens.radius, lens.extent);
    for (std::uint32_t c = 0; c < 3; ++c) {
        const double f = lens_table_factor(factors + c * shared::k_lens_factor_count, position);
        out[c] = {cx + dx * f, cy + dy * f};
    }
}

// One channel's point only (channels above 2 use blue), for mask evaluation.
inline WarpPoint warp_lens_point(const shared::WarpLensParameters& lens, const float* factors,
                                 std::uint32_t channel, WarpPoint s) {
    const double cx = lens.centre_x;
    const double cy = lens.centre_y;
    const double dx = (s.x - cx) * lens.zoom;
    const double dy = (s.y - cy) * lens.zoom;
    const double position = lens_table_position(dx, dy, lens.radius, lens.extent);
    const std::uint32_t c = std::min(channel, std::uint32_t{2});
    const double f = lens_table_factor(factors + c * shared::k_lens_factor_count, position);
    return {cx + dx * f, cy + dy * f};
}

// The Keys cubic (a = -0.5) at distance t >= 0.
inline float bicubic_weight(float t) {
    if (t <= 1.0f) return (1.5f * t - 2.5f) * t * t + 1.0f;
    if (t < 2.0f) return ((-0.5f * t + 2.5f) * t - 4.0f) * t + 2.0f;
    return 0.0f;
}

// The pixels a sampler may read, in image coordinates, half-open: the part of
// the image held by the input texture (never empty).
struct SampleWindow {
    std::int64_t left;
    std::int64_t top;
    std::int64_t right;
    std::int64_t bottom;
};

namespace detail {

// The cubic within one pixel (distance d in [0, 1]) and between one and two
// pixels (d in [1, 2]); both are 0 at d = 1, the far one also at d = 2, so
// the four taps' distances 1 + t, t, 1 - t and 2 - t (t in [0, 1)) each take
// their branch of bicubic_weight without a test.
inline float cubic_near(float d) { return (1.5f * d - 2.5f) * d * d + 1.0f; }
inline float cubic_far(float d) { return ((-0.5f * d + 2.5f) * d - 4.0f) * d + 2.0f; }

template <std::uint32_t Count, typename Texel>
inline void bicubic_sample_channels(Texel&& texel, const SampleWindow& window, bool clamped,
                                    double x, double y, std::uint32_t first, float* out) {
    if (std::isnan(x) || std::isnan(y)) {
        for (std::uint32_t c = 0; c < Count; ++c) out[c] = 0.0f;
        return;
    }
    // Beyond two pixels outside the window every tap reads the edge, so
    // bounding the position changes nothing and keeps the indices small.
    x = std::clamp(x, static_cast<double>(window.left) - 3.0,
                   static_cast<double>(window.right) + 2.0);
    y = std::clamp(y, static_cast<double>(window.top) - 3.0,
                   static_cast<double>(window.bottom) + 2.0);
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto i = static_cast<std::int64_t>(fx);
    const auto j = static_cast<std::int64_t>(fy);
    const auto tx = static_cast<float>(x - fx);
    const auto ty = static_cast<float>(y - fy);
    const float wx[4] = {cubic_far(1.0f + tx), cubic_near(tx), cubic_near(1.0f - tx),
                         cubic_far(2.0f - tx)};
    const float wy[4] = {cubic_far(1.0f + ty), cubic_near(ty), cubic_near(1.0f - ty),
                         cubic_far(2.0f - ty)};
    const float sum_x = wx[0] + wx[1] + wx[2] + wx[3];
    const float sum_y = wy[0] + wy[1] + wy[2] + wy[3];
    std::int64_t cols[4];
    std::int64_t rows[4];
    for (int k = 0; k < 4; ++k) {
        cols[k] = std::clamp(i - 1 + k, window.left, window.right - 1);
        rows[k] = std::clamp(j - 1 + k, window.top, window.bottom - 1);
    }
    // Per channel: the four row results, then the column's.
    float row_value[4][Count];
    for (int r = 0; r < 4; ++r) {
        const float* v0 = texel(cols[0], rows[r]) + first;
        const float* v1 = texel(cols[1], rows[r]) + first;
        const float* v2 = texel(cols[2], rows[r]) + first;
        const float* v3 = texel(cols[3], rows[r]) + first;
        for (std::uint32_t c = 0; c < Count; ++c) {
            float value = wx[0] * v0[c];
            value += wx[1] * v1[c];
            value += wx[2] * v2[c];
            value += wx[3] * v3[c];
            value /= sum_x;
            if (clamped) {
                value = std::clamp(value, std::min(v1[c], v2[c]), std::max(v1[c], v2[c]));
            }
            row_value[r][c] = value;
        }
    }
    for (std::uint32_t c = 0; c < Count; ++c) {
        float value = wy[0] * row_value[0][c];
        value += wy[1] * row_value[1][c];
        value += wy[2] * row_value[2][c];
        value += wy[3] * row_value[3][c];
        value /= sum_y;
        if (clamped) {
            value = std::clamp(value, std::min(row_value[1][c], row_value[2][c]),
                               std::max(row_value[1][c], row_value[2][c]));
        }
        out[c] = value;
    }
}

using Channels = float __attribute__((vector_size(16)));

// bicubic_sample_channels of all four channels at once, one lane each: the
// same taps, weights and operations in the same order per lane, so the same
// bits as one channel at a time, in about the time of one.
template <typename Texel>
inline Channels bicubic_sample_four(Texel&& texel, const SampleWindow& window, bool clamped,
                                    double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return Channels{};
    x = std::clamp(x, static_cast<double>(window.left) - 3.0,
                   static_cast<double>(window.right) + 2.0);
    y = std::clamp(y, static_cast<double>(window.top) - 3.0,
                   static_cast<double>(window.bottom) + 2.0);
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto i = static_cast<std::int64_t>(fx);
    const auto j = static_cast<std::int64_t>(fy);
    const auto tx = static_cast<float>(x - fx);
    const auto ty = static_cast<float>(y - fy);
    const float wx[4] = {cubic_far(1.0f + tx), cubic_near(tx), cubic_near(1.0f - tx),
                         cubic_far(2.0f - tx)};
    const float wy[4] = {cubic_far(1.0f + ty), cubic_near(ty), cubic_near(1.0f - ty),
                         cubic_far(2.0f - ty)};
    const float sum_x = wx[0] + wx[1] + wx[2] + wx[3];
    const float sum_y = wy[0] + wy[1] + wy[2] + wy[3];
    std::int64_t cols[4];
    std::int64_t rows[4];
    for (int k = 0; k < 4; ++k) {
        cols[k] = std::clamp(i - 1 + k, window.left, window.right - 1);
        rows[k] = std::clamp(j - 1 + k, window.top, window.bottom - 1);
    }
    const auto at = [&](std::int64_t col, std::int64_t row) {
        Channels v;
        std::memcpy(&v, texel(col, row), sizeof v);
        return v;
    };
    // std::clamp(v, std::min(a, b), std::max(a, b)) lane by lane.
    const auto between = [](Channels v, Channels a, Channels b) {
        const Channels low = b < a ? b : a;
        const Channels high = a < b ? b : a;
        return v < low ? low : (high < v ? high : v);
    };
    Channels row_value[4];
    for (int r = 0; r < 4; ++r) {
        const Channels v0 = at(cols[0], rows[r]);
        const Channels v1 = at(cols[1], rows[r]);
        const Channels v2 = at(cols[2], rows[r]);
        const Channels v3 = at(cols[3], rows[r]);
        Channels value = wx[0] * v0;
        value += wx[1] * v1;
        value += wx[2] * v2;
        value += wx[3] * v3;
        value /= sum_x;
        row_value[r] = clamped ? between(value, v1, v2) : value;
    }
    Channels value = wy[0] * row_value[0];
    value += wy[1] * row_value[1];
    value += wy[2] * row_value[2];
    value += wy[3] * row_value[3];
    value /= sum_y;
    return clamped ? between(value, row_value[1], row_value[2]) : value;
}

}  // namespace detail

// Samples channels [first, first + count) (count at most 4) at (x, y) in
// pixel-centre coordinates (pixel i's centre at i). `texel(col, row)` returns
// the four floats of an image pixel inside the window. The taps, columns
// i - 1 ... i + 2 and rows j - 1 ... j + 2 around (floor x, floor y), are
// clamped into the window, which is the image or the part of it that the
// input region holds; each weighs the cubic of its distance (bicubic_weight).
// Unclamped: the 16 taps weighted and divided by the sum of weights. Clamped:
// each row's result is kept within its two middle samples and the column's
// result within its two middle rows, so the cubic never overshoots at edges.
// A position that is not a number gives 0.
template <typename Texel>
inline void bicubic_sample(Texel&& texel, const SampleWindow& window, bool clamped, double x,
                           double y, std::uint32_t first, std::uint32_t count, float* out) {
    first = std::min(first, 4u);
    if (first == 0 && count >= 4) {
        const detail::Channels v = detail::bicubic_sample_four(texel, window, clamped, x, y);
        std::memcpy(out, &v, sizeof v);
        return;
    }
    switch (std::min(count, 4u - first)) {
        case 1:
            detail::bicubic_sample_channels<1>(texel, window, clamped, x, y, first, out);
            return;
        case 2:
            detail::bicubic_sample_channels<2>(texel, window, clamped, x, y, first, out);
            return;
        case 3:
            detail::bicubic_sample_channels<3>(texel, window, clamped, x, y, first, out);
            return;
        case 4:
            detail::bicubic_sample_channels<4>(texel, window, clamped, x, y, first, out);
            return;
        default:
            return;
    }
}

// One output pixel of "warp" or "warp_lens" (lens null for "warp"): the four
// channels of canvas pixel (x, y).
template <typename Texel>
inline void warp_output_pixel(const shared::WarpParameters& p,
                              const shared::WarpLensParameters* lens, const float* factors,
                              Texel&& texel, const SampleWindow& window, std::uint32_t x,
                              std::uint32_t y, float* out) {
    WarpPoint s;
    if (!warp_pixel(p, x, y, s)) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const bool clamped = p.clamped != 0;
    if (lens == nullptr) {
        bicubic_sample(texel, window, clamped, s.x - 0.5, s.y - 0.5, 0, 4, out);
        return;
    }
    WarpPoint points[3];
    warp_lens_points(*lens, factors, s, points);
    // Each channel's position sampled for all four channels at once (as
    // fast as one), keeping the channel that reads there; green and alpha
    // share a position.
    const auto four_at = [&](const WarpPoint& point) {
        return detail::bicubic_sample_four(texel, window, clamped, point.x - 0.5, point.y - 0.5);
    };
    const detail::Channels red = four_at(points[0]);
    const detail::Channels green = four_at(points[1]);
    const detail::Channels blue = four_at(points[2]);
    out[0] = red[0];
    out[1] = green[1];
    out[2] = blue[2];
    out[3] = green[3];
}

}  // namespace palomir::kernels
