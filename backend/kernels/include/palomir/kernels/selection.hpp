#pragma once

// The weights of selection parts: their parameter blocks, the perceptual
// lightness and chromaticity they measure colours with, the source point of a
// canvas pixel, and the weight of each kind at one pixel. Shared by the
// kernels and by the nodes' CPU twins, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/interleaved.hpp"
#include "palomir/kernels/shared/geometry.hpp"
#include "palomir/kernels/warp.hpp"

namespace palomir::kernels {

namespace shared {

// What the linear, radial, brush and raster blocks begin with: 152 bytes. The
// warp's own block and its lens parameters are copied in as they are (zeros
// without a warp, or without lens correction).
struct SelectionHeader {
    TileGeometry geometry;
    std::uint32_t warp;  // 1 when the mapping has a warp
    std::uint32_t lens;  // 1 when the warp also corrects the lens
    WarpParameters warp_block;
    WarpLensParameters lens_parameters;
    float inverse_long_side;  // 1 / max(source width, source height)
    std::uint32_t invert;
    float amount;
};
static_assert(sizeof(SelectionHeader) == 152);

// The radial tables of the warp's lens correction: red, green and blue.
inline constexpr std::size_t k_selection_lens_floats = k_lens_factor_floats;

// "selection_linear", 168 bytes.
struct LinearSelectionParameters {
    SelectionHeader header;
    float start[2];      // long-side units
    float direction[2];  // (end - start) / |end - start|^2
};
static_assert(sizeof(LinearSelectionParameters) == 168);

// "selection_radial", 180 bytes.
struct RadialSelectionParameters {
    SelectionHeader header;
    float centre[2];          // long-side units
    float rotation[2];        // cos, sin
    float inverse_radius[2];  // 1 / radius x, 1 / radius y
    float hardness;           // 1 - feather
};
static_assert(sizeof(RadialSelectionParameters) == 180);

// "selection_raster", 192 bytes. The raster pixel of a source point X (long-
// side units) is (a X + b Y + e, c X + d Y + f).
struct RasterSelectionParameters {
    SelectionHeader header;
    std::uint32_t raster_width;
    std::uint32_t raster_height;
    std::uint32_t instance_count;
    float map[6];  // a, b, c, d, e, f
    std::uint32_t placed;
};
static_assert(sizeof(RasterSelectionParameters) == 192);

// "selection_lightness", 60 bytes: the perceptual lightness of each pixel,
// which every luminance range of the picture reads.
struct LightnessParameters {
    TileGeometry geometry;
    float to_xyz[9];  // Rec.2020 to XYZ, row-major
};
static_assert(sizeof(LightnessParameters) == 60);

// "selection_luminance", 52 bytes; its input is the lightness image.
struct LuminanceSelectionParameters {
    TileGeometry geometry;
    std::uint32_t invert;
    float amount;
    float low;
    float high;
    float falloff;
    std::uint32_t open_below;
    std::uint32_t open_above;
};
static_assert(sizeof(LuminanceSelectionParameters) == 52);

// "selection_color", 76 bytes; the samples' chromaticities follow at buffer 1.
struct ColorSelectionParameters {
    TileGeometry geometry;
    std::uint32_t invert;
    float amount;
    float to_xyz[9];
    std::uint32_t sample_count;
    float reach;
};
static_assert(sizeof(ColorSelectionParameters) == 76);

// "selection_whole", 32 bytes.
struct WholeSelectionParameters {
    TileGeometry geometry;
    std::uint32_t invert;
    float amount;
};
static_assert(sizeof(WholeSelectionParameters) == 32);

}  // namespace shared

namespace selection {

inline constexpr std::uint32_t k_max_color_samples = 16;

// s(t) = t^2 (3 - 2t) with t clamped to [0, 1]; NaN counts as 0.
inline float smooth_step(float t) {
    const float c = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    return c * c * (3.0f - 2.0f * c);
}

// What the node writes for a weight w.
inline float finish(float w, std::uint32_t invert, float amount) {
    return (invert != 0 ? 1.0f - w : w) * amount;
}

// 1 - s((q - h) / (1 - h)) between a hard core of ratio h and the edge at 1.
inline float soft_edge(float q, float hardness) {
    if (q >= 1.0f) return 0.0f;
    if (q <= hardness) return 1.0f;
    return 1.0f - smooth_step((q - hardness) / (1.0f - hardness));
}

inline float luminance(const float* m, float r, float g, float b) {
    return m[3] * r + m[4] * g + m[5] * b;
}

// Perceptual lightness J of a luminance: 1 for Y = 1, 0 for Y <= 0.
inline float lightness_of(float y) {
    if (!(y > 0.0f)) return 0.0f;
    const float a = std::pow(y, 0.63165134f);
    return a * 2.0988839f / (a + 1.1242677f) / 0.98805058f;
}

inline float lightness(const float* m, float r, float g, float b) {
    return lightness_of(luminance(m, r, g, b));
}

struct Chromaticity {
    float u;
    float v;
};

inline float guarded_divide(float numerator, float denominator) {
    if (std::fabs(denominator) < FLT_MIN) {
        return numerator * std::copysign(0x1p126f, denominator);
    }
    return numerator / denominator;
}

// Perceptual chromaticity of a linear Rec.2020 colour: (0, 0) for neutral and
// for colours without positive luminance; the distance from neutral is the
// square root of the rotated chroma's length.
inline Chromaticity chromaticity(const float* m, float r, float g, float b) {
    const float big_x = m[0] * r + m[1] * g + m[2] * b;
    const float big_y = m[3] * r + m[4] * g + m[5] * b;
    const float big_z = m[6] * r + m[7] * g + m[8] * b;
    if (!(big_y > 0.0f)) return {0.0f, 0.0f};
    const float xp = std::max(big_x, 0.0f);
    const float sum = std::max(big_z, 0.0f) + big_y + xp;
    float x = 0.3127f;
    float y = 0.329f;
    if (sum > 0.0f) {
        x = xp / sum;
        y = big_y / sum;
    }
    const float d = 0.31870729f * x + 2.1674368f * y + 0.29132056f;
    float u = guarded_divide(-0.78394103f * x + 0.277513f * y + 0.15383658f, d);
    float v = guarded_divide(0.74527353f * x - 0.20537587f * y - 0.16547838f, d);
    u = 1.3965622f * u / (std::fabs(u) + 1.4921736f);
    v = 1.4513954f * v / (std::fabs(v) + 1.5248864f);
    const float p = -1.1249839f * u - 0.98048371f * v;
    const float q = 1.8632332f * u + 1.9718531f * v;
    const float length = p * p + q * q;
    if (!(length > 0.0f)) return {0.0f, 0.0f};
    const float scale = std::sqrt(std::sqrt(length));
    return {p / scale, q / scale};
}

// The weight of a lightness j.
inline float luminance_weight(const shared::LuminanceSelectionParameters& p, float j) {
    if (p.open_below == 0 && j < p.low) {
        return p.falloff > 0.0f ? 1.0f - smooth_step((p.low - j) / p.falloff) : 0.0f;
    }
    if (p.open_above != 0 || j <= p.high) return 1.0f;
    return p.falloff > 0.0f ? 1.0f - smooth_step((j - p.high) / p.falloff) : 0.0f;
}

// `samples` holds sample_count (u, v) pairs.
inline float color_weight(const shared::ColorSelectionParameters& p, const float* samples, float r,
                          float g, float b) {
    const Chromaticity c = chromaticity(p.to_xyz, r, g, b);
    float nearest = INFINITY;
    for (std::uint32_t i = 0; i < p.sample_count; ++i) {
        const float du = c.u - samples[2 * i];
        const float dv = c.v - samples[2 * i + 1];
        nearest = std::min(nearest, std::sqrt(du * du + dv * dv));
    }
    return 1.0f - smooth_step(nearest / p.reach);
}

// `count` RGBA pixels to their lightness: lightness() of each, the power
// taken one lane at a time and everything around it on eight lanes at once.
inline void lightness_row(const shared::LightnessParameters& p, const float* in, float* out,
                          std::size_t count) {
    using fastmath::Lanes;
    using fastmath::select;
    using fastmath::splat;
    constexpr std::size_t lanes = fastmath::k_lanes;
    const float* m = p.to_xyz;
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        Lanes y;
        for (std::size_t k = 0; k < lanes; ++k) {
            const float* c = in + 4 * (i + k);
            y[k] = luminance(m, c[0], c[1], c[2]);
        }
        const fastmath::IntOf<Lanes> positive = y > 0.0f;
        Lanes a;
        for (std::size_t k = 0; k < lanes; ++k)
            a[k] = positive[k] ? std::pow(y[k], 0.63165134f) : 0.0f;
        const Lanes j =
            select(positive, a * 2.0988839f / (a + 1.1242677f) / 0.98805058f, splat<Lanes>(0.0f));
        std::memcpy(out + i, &j, sizeof j);
    }
    for (; i < count; ++i) {
        const float* c = in + 4 * i;
        out[i] = lightness(m, c[0], c[1], c[2]);
    }
}

// smooth_step on every lane, with the same arithmetic.
template <typename V>
inline V smooth_steps(V t) {
    using fastmath::select;
    using fastmath::splat;
    const V c = select(t > 0.0f, select(t < 1.0f, t, splat<V>(1.0f)), splat<V>(0.0f));
    return c * c * (3.0f - 2.0f * c);
}

// What finish and luminance_weight give on every lane, computed alike: the
// edge below and the edge above share one division, since a lane takes at
// most one of them. A lane takes the edge below its range, else 1 inside
// it, else the edge. At sixteen lanes that is one selection by the joined
// masks, which GCC keeps in vector registers (two nested selections it folds
// into a join it then makes lane by lane); narrower lanes keep the nested
// selections, which the baseline's halved registers take faster.
template <typename V>
inline V luminance_weights(const shared::LuminanceSelectionParameters& p, V j) {
    using fastmath::select;
    using fastmath::splat;
    using fastmath::detail::held;
    using Mask = fastmath::IntOf<V>;
    const Mask below = p.open_below == 0 ? Mask(j < p.low) : Mask{};
    const Mask inside = p.open_above != 0 ? ~Mask{} : Mask(j <= p.high);
    V edge = splat<V>(0.0f);
    if (p.falloff > 0.0f) {
        edge = 1.0f - smooth_steps(select(below, p.low - j, j - p.high) / p.falloff);
    }
    V w;
    if constexpr (sizeof(V) == 64) {
        w = select(held(below) | ~held(inside), edge, splat<V>(1.0f));
    } else {
        w = select(below, edge, select(inside, splat<V>(1.0f), edge));
    }
    return (p.invert != 0 ? 1.0f - w : w) * p.amount;
}

// Pixels of the luminance kind: `count` lightness values to one weight each,
// as many lanes of V at a time as the row holds.
template <typename V = fastmath::Lanes>
inline void luminance_row(const shared::LuminanceSelectionParameters& p, const float* in,
                          float* out, std::size_t count) {
    constexpr std::size_t lanes = fastmath::lanes_of<V>;
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        V j;
        std::memcpy(&j, in + i, sizeof j);
        const V w = luminance_weights(p, j);
        std::memcpy(out + i, &w, sizeof w);
    }
    for (; i < count; ++i) {
        out[i] = finish(luminance_weight(p, in[i]), p.invert, p.amount);
    }
}

// Pixels of the colour and whole kinds: `count` RGBA inputs to one weight each.

inline void color_row(const shared::ColorSelectionParameters& p, const float* samples,
                      const float* in, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float* c = in + 4 * i;
        out[i] = finish(color_weight(p, samples, c[0], c[1], c[2]), p.invert, p.amount);
    }
}

inline void whole_row(const shared::WholeSelectionParameters& p, float* out, std::size_t count) {
    const float value = finish(1.0f, p.invert, p.amount);
    for (std::size_t i = 0; i < count; ++i) out[i] = value;
}

struct SourcePoint {
    float x;
    float y;
    // 0 where the warp shows nothing of the source, else 1 (a whole word, so
    // copies of the point move as one).
    std::uint32_t visible;
};

// The point of the source photo, in long-side units, that canvas pixel (x, y)
// shows, in single precision. Without a warp the canvas is the source grid;
// with one, the pixel is traced back through the warp's projective matrix
// (nothing is shown behind the horizon) and, when the warp corrects the
// lens, moved by the green channel's distortion. `lens_tables` holds
// k_selection_lens_floats floats.
inline SourcePoint source_point(const shared::SelectionHeader& h, const float* lens_tables,
                                std::uint32_t x, std::uint32_t y) {
    float px = static_cast<float>(x) + 0.5f;
    float py = static_cast<float>(y) + 0.5f;
    if (h.warp != 0) {
        const shared::WarpParameters& w = h.warp_block;
        const float* m = w.inverse;
        const float a = px - w.half_canvas_x;
        const float b = py - w.half_canvas_y;
        const float d = m[6] * a + m[7] * b + m[8];
        if (!(d > 0.0f)) return {0.0f, 0.0f, 0};
        px = w.half_input_x + (m[0] * a + m[1] * b + m[2]) / d;
        py = w.half_input_y + (m[3] * a + m[4] * b + m[5]) / d;
        if (h.lens != 0) {
            const shared::WarpLensParameters& c = h.lens_parameters;
            const float* table = lens_tables + shared::k_lens_factor_count;  // green
            const float ox = (px - c.centre_x) * c.zoom;
            const float oy = (py - c.centre_y) * c.zoom;
            const float r = std::sqrt(ox * ox + oy * oy) / c.radius / c.extent;
            const float s = (r > 0.0f ? (r < 1.0f ? r : 1.0f) : 0.0f) * 64.0f;
            const std::uint32_t i = std::min(static_cast<std::uint32_t>(s), std::uint32_t{63});
            const float f = table[i] + (s - static_cast<float>(i)) * (table[i + 1] - table[i]);
            px = c.centre_x + ox * f;
            py = c.centre_y + oy * f;
        }
    }
    return {px * h.inverse_long_side, py * h.inverse_long_side, 1};
}

inline float linear_weight(const shared::LinearSelectionParameters& p, SourcePoint s) {
    const float t = (s.x - p.start[0]) * p.direction[0] + (s.y - p.start[1]) * p.direction[1];
    return 1.0f - smooth_step(t);
}

inline float radial_weight(const shared::RadialSelectionParameters& p, SourcePoint s) {
    const float dx = s.x - p.centre[0];
    const float dy = s.y - p.centre[1];
    const float u = dx * p.rotation[0] + dy * p.rotation[1];
    const float v = dy * p.rotation[0] - dx * p.rotation[1];
    const float a = u * p.inverse_radius[0];
    const float b = v * p.inverse_radius[1];
    return soft_edge(std::sqrt(a * a + b * b), p.hardness);
}

// The largest interpolated value of the instance planes; `samples` holds the
// raster's planes, plane after plane.
inline float raster_weight(const shared::RasterSelectionParameters& p, const std::uint8_t* samples,
                           const std::uint32_t* instances, SourcePoint s) {
    const float* m = p.map;
    const float rx = m[0] * s.x + m[1] * s.y + m[4];
    const float ry = m[2] * s.x + m[3] * s.y + m[5];
    const auto width = static_cast<float>(p.raster_width);
    const auto height = static_cast<float>(p.raster_height);
    if (p.placed != 0 && (rx > width || ry > height || rx < 0.0f || ry < 0.0f)) return 0.0f;
    const float cx = std::min(rx - 0.5f > 0.0f ? rx - 0.5f : 0.0f, width - 1.0f);
    const float cy = std::min(ry - 0.5f > 0.0f ? ry - 0.5f : 0.0f, height - 1.0f);
    const auto i = static_cast<std::uint32_t>(cx);
    const auto j = static_cast<std::uint32_t>(cy);
    const float fx = cx - static_cast<float>(i);
    const float fy = cy - static_cast<float>(j);
    const std::uint32_t i1 = i + 1 < p.raster_width ? i + 1 : i;
    const std::uint32_t j1 = j + 1 < p.raster_height ? j + 1 : j;
    const std::uint64_t plane_size = std::uint64_t{p.raster_width} * p.raster_height;
    const std::uint64_t row0 = std::uint64_t{j} * p.raster_width;
    const std::uint64_t row1 = std::uint64_t{j1} * p.raster_width;
    float best = 0.0f;
    for (std::uint32_t n = 0; n < p.instance_count; ++n) {
        const std::uint8_t* plane = samples + instances[n] * plane_size;
        const float a = plane[row0 + i];
        const float b = plane[row0 + i1];
        const float c = plane[row1 + i];
        const float d = plane[row1 + i1];
        const float top = a + fx * (b - a);
        const float bottom = c + fx * (d - c);
        best = std::max(best, (top + fy * (bottom - top)) / 255.0f);
    }
    return best;
}

// One row of a geometric kind: `weight(point)` for every visible pixel.
template <typename Weight>
void geometric_row(const shared::SelectionHeader& h, const float* lens_tables, std::uint32_t x,
                   std::uint32_t y, float* out, std::size_t count, Weight&& weight) {
    for (std::size_t i = 0; i < count; ++i) {
        const SourcePoint s = source_point(h, lens_tables, x + static_cast<std::uint32_t>(i), y);
        out[i] = finish(s.visible ? weight(s) : 0.0f, h.invert, h.amount);
    }
}

}  // namespace selection

}  // namespace palomir::kernels
