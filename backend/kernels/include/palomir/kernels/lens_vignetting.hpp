#pragma once

// "lens_vignetting": every pixel's colour multiplied by a gain that depends on
// its distance from the optical centre, interpolated linearly in a table of 65
// gains from the centre (radius 0) to the farthest image corner (radius 1);
// alpha kept. Shared by the kernel and by the node's CPU twin, so both compute
// the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

// Gains at the radii i / 64, i = 0 ... 64.
inline constexpr std::size_t k_vignetting_gain_count = 65;

namespace shared {

// The kernel's block at buffer index 0: 36 bytes. The 65 gains follow as the
// constant bytes of index 1.
struct LensVignettingParameters {
    TileGeometry geometry;
    float centre_x;  // the optical centre in pixels of the whole image
    float centre_y;
    float max_radius;  // pixels from the centre to the farthest image corner
};
static_assert(sizeof(LensVignettingParameters) == 36);

}  // namespace shared

// `count` RGBA pixels of image row `y` starting at column `x`. Each pixel's
// centre (x + 0.5, y + 0.5) lies at r = distance / max_radius; t = min(r, 1)
// * 64 falls between gains i and i + 1 (i at most 63), and the colour is
// multiplied by their linear interpolation. `in` and `out` may be the same
// pixels.
inline void lens_vignetting_row(const shared::LensVignettingParameters& p, const float* gains,
                                std::uint32_t x, std::uint32_t y, const float* in, float* out,
                                std::size_t count) {
    const float dy = static_cast<float>(y) + 0.5f - p.centre_y;
    const float dy2 = dy * dy;
    for (std::size_t k = 0; k < count; ++k) {
        const float dx = static_cast<float>(x + k) + 0.5f - p.centre_x;
        const float r = std::sqrt(dx * dx + dy2) / p.max_radius;
        const float t = r < 0.0f ? 0.0f : std::min(r, 1.0f) * 64.0f;
        const auto i = std::min(static_cast<std::uint32_t>(t), std::uint32_t{63});
        const float gain = gains[i] + (t - static_cast<float>(i)) * (gains[i + 1] - gains[i]);
        const float* pixel = in + 4 * k;
        float* target = out + 4 * k;
        const float alpha = pixel[3];
        target[0] = gain * pixel[0];
        target[1] = gain * pixel[1];
        target[2] = gain * pixel[2];
        target[3] = alpha;
    }
}

}  // namespace palomir::kernels
