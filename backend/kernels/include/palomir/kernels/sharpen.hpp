#pragma once

// The two kernels of sharpening, an unsharp mask on lightness:
// "sharpen_lightness" takes each pixel's lightness (the cube root of its
// luminance, 0 where that is not positive) into a one-channel image;
// "sharpen" adds the lightness's difference from its blurred self, cored by
// the threshold and scaled by the amount, and scales the colour so that its
// luminance follows the new lightness. Shared by the kernels and by the
// nodes' CPU twins, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "palomir/kernels/cube_root.hpp"
#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// "sharpen_lightness", buffer index 0: 36 bytes.
struct SharpenLightnessParameters {
    TileGeometry geometry;
    float luminance[3];
};
static_assert(sizeof(SharpenLightnessParameters) == 36);

// "sharpen", buffer index 0: 96 bytes. Inputs: the colour (four channels),
// the lightness and the blurred lightness (one channel each).
struct SharpenParameters {
    TileGeometry geometry;
    InputOrigins origins;
    float amount;
    float threshold;
};
static_assert(sizeof(SharpenParameters) == 96);

}  // namespace shared

// `count` RGBA pixels in, `count` lightness values out, eight at a time:
// the roots are cbrtf's (cube_root.hpp).
inline void sharpen_lightness_row(const float* luminance, const float* in, float* out,
                                  std::size_t count) {
    for (std::size_t i = 0; i < count; i += fastmath::k_lanes) {
        const std::size_t lanes = std::min<std::size_t>(fastmath::k_lanes, count - i);
        fastmath::Lanes y{};
        for (std::size_t k = 0; k < lanes; ++k) {
            const float* p = in + 4 * (i + k);
            y[k] = luminance[0] * p[0] + luminance[1] * p[1] + luminance[2] * p[2];
        }
        const fastmath::Lanes root = y > fastmath::Lanes{} ? cube_root_lanes(y) : fastmath::Lanes{};
        for (std::size_t k = 0; k < lanes; ++k) out[i + k] = root[k];
    }
}

// `count` RGBA pixels of `colour` with their lightness and blurred lightness
// (one float each) into `out`; alpha copied.
inline void sharpen_row(float amount, float threshold, const float* colour, const float* lightness,
                        const float* blurred, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = colour + 4 * i;
        float* target = out + 4 * i;
        const float m = lightness[i];
        const float d = m - blurred[i];
        const float cored = std::copysign(std::max(std::fabs(d) - threshold, 0.0f), d);
        const float n = std::max(m + amount * cored, 0.0f);
        float factor = 1.0f;
        if (m > 0.0f) {
            const float ratio = n / m;
            factor = ratio * ratio * ratio;
        }
        for (int c = 0; c < 3; ++c) target[c] = m > 0.0f ? p[c] * factor : p[c];
        target[3] = p[3];
    }
}

}  // namespace palomir::kernels
