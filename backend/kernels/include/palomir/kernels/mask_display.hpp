#pragma once

// "mask_display": a selection's weight shown over the picture, either as a
// tinted overlay or as the weight alone in grey (decoded from sRGB so that
// the display's encoding shows the weight itself). Shared by the kernel and
// by the node's CPU twin, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 60 bytes. The picture is input 0
// (four channels), the weight input 1 (one channel); the picture's pixel
// (i, j) takes its weight at (i + window_x, j + window_y).
struct MaskDisplayParameters {
    TileGeometry geometry;
    std::uint32_t weight_x;  // the weight input's origin
    std::uint32_t weight_y;
    std::uint32_t window_x;
    std::uint32_t window_y;
    std::uint32_t mask;  // 1: the weight in grey; 0: the overlay
    float color[3];      // linear Rec.2020
    float opacity;
};
static_assert(sizeof(MaskDisplayParameters) == 60);

}  // namespace shared

// The sRGB decoding of a value from 0 to 1.
inline float mask_display_linear(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// `count` RGBA pixels of the picture with their weights (one float each).
inline void mask_display_row(const shared::MaskDisplayParameters& p, const float* in,
                             const float* weights, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float* pixel = in + 4 * i;
        float* target = out + 4 * i;
        const float w = std::clamp(weights[i], 0.0f, 1.0f);
        if (p.mask != 0) {
            const float grey = mask_display_linear(w);
            for (int c = 0; c < 3; ++c) target[c] = grey;
        } else {
            for (int c = 0; c < 3; ++c) {
                target[c] = pixel[c] + p.opacity * w * (p.color[c] - pixel[c]);
            }
        }
        target[3] = pixel[3];
    }
}

}  // namespace palomir::kernels
