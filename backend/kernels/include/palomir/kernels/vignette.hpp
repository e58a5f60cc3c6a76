#pragma once

// "vignette": the creative vignette. A weight that rises from 0 to 1 across a
// soft transition of the distance from the frame's centre (an ellipse, a
// circle or a rounded rectangle by the block's exponent and stretch) darkens
// the colour by up to `strength` stops, sparing bright pixels by the
// highlights setting, or pulls it toward 1 when the strength is positive.
// Shared by the kernel and by the vignette node's CPU twin, so both compute
// the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 68 bytes. Coordinates are in pixels
// of the whole image.
struct VignetteParameters {
    TileGeometry geometry;
    float centre_x;
    float centre_y;
    float half_width;
    float half_height;
    float stretch_over_norm;  // s / n
    float inverse_norm;       // 1 / n
    float exponent;           // p
    float inner;              // c - w, where the transition starts
    float outer;              // c + w, where it ends
    float strength;           // stops: 3 x amount
    float highlights;
};
static_assert(sizeof(VignetteParameters) == 68);

}  // namespace shared

namespace vignette {

inline float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// The weight of the pixel whose centre lies at (px, py).
inline float weight(const shared::VignetteParameters& p, float px, float py) {
    const float u = std::fabs((px - p.centre_x) / p.half_width * p.stretch_over_norm);
    const float v = std::fabs((py - p.centre_y) / p.half_height * p.inverse_norm);
    const float d = p.exponent == 2.0f ? std::sqrt(u * u + v * v)
                                       : std::pow(std::pow(u, p.exponent) + std::pow(v, p.exponent),
                                                  1.0f / p.exponent);
    return smooth(std::clamp((d - p.inner) / (p.outer - p.inner), 0.0f, 1.0f));
}

}  // namespace vignette

// `count` RGBA pixels of one row starting at image pixel (x, y); alpha
// copied. `in` and `out` may be the same pixels.
inline void vignette_row(const shared::VignetteParameters& p, const float* in, float* out,
                         std::size_t count, std::uint32_t x, std::uint32_t y) {
    const float py = static_cast<float>(y) + 0.5f;
    for (std::size_t i = 0; i < count; ++i) {
        const float* pixel = in + 4 * i;
        float* target = out + 4 * i;
        const float t = vignette::weight(p, static_cast<float>(x + i) + 0.5f, py);
        if (p.strength < 0.0f) {
            const float m = std::max(std::max(pixel[0], pixel[1]), pixel[2]);
            const float h = vignette::smooth(std::clamp(2.0f * (m - 0.5f), 0.0f, 1.0f));
            const float factor = std::exp2(t * p.strength * (1.0f - h * p.highlights));
            for (int c = 0; c < 3; ++c) target[c] = pixel[c] * factor;
        } else {
            const float f = 1.0f - std::exp2(-t * p.strength);
            for (int c = 0; c < 3; ++c) {
                target[c] = pixel[c] + f * std::max(1.0f - pixel[c], 0.0f);
            }
        }
        target[3] = pixel[3];
    }
}

}  // namespace palomir::kernels
