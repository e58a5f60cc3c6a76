#pragma once

// Heal and clone spots: the evaluated spot shape that every retouch kernel
// reads (a 52-byte header, then the brush's strokes and points), the soft
// weight of a pixel under it, bilinear reads of the picture, the boundary
// measures of a heal and the blend of the source into the destination.
// Shared by the kernels and by the nodes' CPU twins, so both compute the same
// bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

inline constexpr std::uint32_t k_spot_ellipse = 0;
inline constexpr std::uint32_t k_spot_brush = 1;

// The leading part of an evaluated spot, in picture pixels.
struct SpotShapeHeader {
    std::uint32_t kind;  // k_spot_ellipse or k_spot_brush
    float centre_x;      // ellipse only
    float centre_y;
    float cos;  // of the rotation; brush: 1 and 0
    float sin;
    float inverse_rx;  // ellipse: 1 / radius in pixels; brush: 0
    float inverse_ry;
    float hardness;  // 1 - feather
    std::uint32_t stroke_count;
    float x0;  // bounds of every pixel the spot may weigh
    float y0;
    float x1;
    float y1;
};
static_assert(sizeof(SpotShapeHeader) == 52);

struct SpotStroke {
    std::uint32_t first;  // of its points in the point list
    std::uint32_t count;
    std::uint32_t subtract;  // 1: the stroke takes weight away
    std::uint32_t reserved;
    float strength;
    float hardness;
    float x0;
    float y0;
    float x1;
    float y1;
};
static_assert(sizeof(SpotStroke) == 40);

struct SpotPoint {
    float x;
    float y;
    float radius;
};
static_assert(sizeof(SpotPoint) == 12);

struct BoundaryPoint {
    float x;
    float y;
};
static_assert(sizeof(BoundaryPoint) == 8);

// "retouch_boundary", 40 bytes; the boundary points follow at buffer 1.
struct RetouchBoundaryParameters {
    TileGeometry geometry;
    std::uint32_t width;  // of the picture
    std::uint32_t height;
    float offset_x;  // in pixels
    float offset_y;
};
static_assert(sizeof(RetouchBoundaryParameters) == 40);

// "retouch_heal" and "retouch_clone", 104 bytes; the strokes follow at
// buffer 1, the points at buffer 2 and, for a heal, the boundary points at
// buffer 3 with their measures as input 1.
struct RetouchSpotParameters {
    TileGeometry geometry;
    std::uint32_t width;  // of the picture
    std::uint32_t height;
    SpotShapeHeader shape;
    float offset_x;  // in pixels
    float offset_y;
    float opacity;
    std::uint32_t heal;
    std::uint32_t boundary_count;
};
static_assert(sizeof(RetouchSpotParameters) == 104);

}  // namespace shared

namespace retouch {

// 1 inside the hard core (r <= h), 0 from the edge (r >= 1) on, a smooth step
// between.
inline float spot_falloff(float r, float hardness) {
    if (r >= 1.0f) return 0.0f;
    if (r <= hardness) return 1.0f;
    const float s = std::clamp((r - hardness) / (1.0f - hardness), 0.0f, 1.0f);
    return 1.0f - s * s * (3.0f - 2.0f * s);
}

inline float stroke_weight(const shared::SpotStroke& stroke, const shared::SpotPoint* points,
                           float px, float py) {
    if (px < stroke.x0 || py < stroke.y0 || px > stroke.x1 || py > stroke.y1) return 0.0f;
    if (stroke.count == 0) return 0.0f;
    const shared::SpotPoint* p = points + stroke.first;
    float best = 0.0f;
    if (p[0].radius > 0.0f) {
        const float dx = px - p[0].x;
        const float dy = py - p[0].y;
        best = spot_falloff(std::sqrt(dx * dx + dy * dy) / p[0].radius, stroke.hardness);
    }
    for (std::uint32_t k = 0; k + 1 < stroke.count; ++k) {
        const shared::SpotPoint& a = p[k];
        const shared::SpotPoint& b = p[k + 1];
        // A segment whose reach, a pixel wider, misses the point adds
        // nothing: its falloff there is 0. Long strokes skip most segments so.
        const float reach = std::max(a.radius, b.radius) + 1.0f;
        if (px < std::min(a.x, b.x) - reach || px > std::max(a.x, b.x) + reach ||
            py < std::min(a.y, b.y) - reach || py > std::max(a.y, b.y) + reach) {
            continue;
        }
        const float sx = b.x - a.x;
        const float sy = b.y - a.y;
        const float length2 = sx * sx + sy * sy;
        float t = 0.0f;
        if (length2 > 0.0f)
            t = std::clamp(((px - a.x) * sx + (py - a.y) * sy) / length2, 0.0f, 1.0f);
        const float r = a.radius + (b.radius - a.radius) * t;
        if (!(r > 0.0f)) continue;
        const float dx = px - (a.x + t * sx);
        const float dy = py - (a.y + t * sy);
        best = std::max(best, spot_falloff(std::sqrt(dx * dx + dy * dy) / r, stroke.hardness));
    }
    return stroke.strength * best;
}

// The spot's weight, 0 to 1, at picture position (px, py).
inline float spot_weight(const shared::SpotShapeHeader& shape, const shared::SpotStroke* strokes,
                         const shared::SpotPoint* points, float px, float py) {
    if (px < shape.x0 || py < shape.y0 || px > shape.x1 || py > shape.y1) return 0.0f;
    if (shape.kind == shared::k_spot_ellipse) {
        const float dx = px - shape.centre_x;
        const float dy = py - shape.centre_y;
        const float ux = (dx * shape.cos + dy * shape.sin) * shape.inverse_rx;
        const float uy = (dy * shape.cos - dx * shape.sin) * shape.inverse_ry;
        return spot_falloff(std::sqrt(ux * ux + uy * uy), shape.hardness);
    }
    float w = 0.0f;
    for (std::uint32_t k = 0; k < shape.stroke_count; ++k) {
        const float s = stroke_weight(strokes[k], points, px, py);
        w = strokes[k].subtract != 0 ? w * (1.0f - s) : w + s - w * s;
    }
    return w;
}

// Channels 0 to 2 of the picture (width x height) read bilinearly at
// position (x, y): the pixel centres around it, indices clamped to the
// picture. pixel(i, j) gives the picture's pixel at image coordinates.
template <typename Pixel>
void bilinear(Pixel&& pixel, std::uint32_t width, std::uint32_t height, float x, float y,
              float* rgb) {
    const float sx = x - 0.5f;
    const float sy = y - 0.5f;
    const float fx0 = std::floor(sx);
    const float fy0 = std::floor(sy);
    const float fx = sx - fx0;
    const float fy = sy - fy0;
    const auto clamp_index = [](float v, std::uint32_t extent) {
        if (!(v > 0.0f)) return std::int64_t{0};
        const float last = static_cast<float>(extent - 1);
        return static_cast<std::int64_t>(v < last ? v : last);
    };
    const std::int64_t i0 = clamp_index(fx0, width);
    const std::int64_t i1 = clamp_index(fx0 + 1.0f, width);
    const std::int64_t j0 = clamp_index(fy0, height);
    const std::int64_t j1 = clamp_index(fy0 + 1.0f, height);
    const float* a = pixel(i0, j0);
    const float* b = pixel(i1, j0);
    const float* c = pixel(i0, j1);
    const float* d = pixel(i1, j1);
    for (int k = 0; k < 3; ++k) {
        const float top = a[k] + (b[k] - a[k]) * fx;
        const float bottom = c[k] + (d[k] - c[k]) * fx;
        rgb[k] = top + (bottom - top) * fy;
    }
}

// The measure of one boundary point: the mean difference between the picture
// around the point and around its source, over the point and its four
// neighbours one pixel away; channel 3 is 1.
template <typename Pixel>
void boundary_measure(const shared::RetouchBoundaryParameters& p, const shared::BoundaryPoint& b,
                      Pixel&& pixel, float* out) {
    constexpr float k_steps[5][2] = {
        {0.0f, 0.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {0.0f, 1.0f}};
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (const auto& step : k_steps) {
        const float x = b.x + step[0];
        const float y = b.y + step[1];
        float here[3];
        float there[3];
        bilinear(pixel, p.width, p.height, x, y, here);
        bilinear(pixel, p.width, p.height, x + p.offset_x, y + p.offset_y, there);
        for (int c = 0; c < 3; ++c) sum[c] += here[c] - there[c];
    }
    for (int c = 0; c < 3; ++c) out[c] = sum[c] / 5.0f;
    out[3] = 1.0f;
}

// Output pixel (i, j) of a heal or clone: `in` is the picture's own pixel,
// pixel(x, y) any picture pixel, measure(k) boundary point k's measure.
template <typename Pixel, typename Measure>
void spot_pixel(const shared::RetouchSpotParameters& p, const shared::SpotStroke* strokes,
                const shared::SpotPoint* points, const shared::BoundaryPoint* boundary,
                Pixel&& pixel, Measure&& measure, std::uint32_t i, std::uint32_t j, const float* in,
                float* out) {
    for (int c = 0; c < 4; ++c) out[c] = in[c];
    const float px = static_cast<float>(i) + 0.5f;
    const float py = static_cast<float>(j) + 0.5f;
    const float w = spot_weight(p.shape, strokes, points, px, py);
    if (w == 0.0f) return;
    float correction[3] = {0.0f, 0.0f, 0.0f};
    if (p.heal != 0) {
        float total = 0.0f;
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (std::uint32_t k = 0; k < p.boundary_count; ++k) {
            const float dx = px - boundary[k].x;
            const float dy = py - boundary[k].y;
            const float v = 1.0f / std::max(dx * dx + dy * dy, 1e-6f);
            const float* m = measure(k);
            for (int c = 0; c < 3; ++c) sum[c] += v * m[c];
            total += v;
        }
        if (total > 0.0f) {
            for (int c = 0; c < 3; ++c) correction[c] = sum[c] / total;
        }
    }
    float source[3];
    bilinear(pixel, p.width, p.height, px + p.offset_x, py + p.offset_y, source);
    const float amount = w * p.opacity;
    for (int c = 0; c < 3; ++c) out[c] = in[c] + (source[c] + correction[c] - in[c]) * amount;
}

}  // namespace retouch

}  // namespace palomir::kernels
