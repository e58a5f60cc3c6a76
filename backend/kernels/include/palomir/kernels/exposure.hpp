#pragma once

// "exposure": the colour channels of every pixel times one factor, alpha
// kept. Shared by the kernel and by the exposure node's CPU twin, so both
// compute the same bits.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 28 bytes.
struct ExposureParameters {
    TileGeometry geometry;
    float scale;
};
static_assert(sizeof(ExposureParameters) == 28);

}  // namespace shared

// `count` RGBA pixels: red, green and blue times `scale` in float, alpha
// copied. `in` and `out` may be the same pixels.
// Two pixels a register of eight lanes, then the last one alone.
inline void exposure_row(float scale, const float* in, float* out, std::size_t count) {
    using Pair = float __attribute__((vector_size(32)));
    using PairMask = std::int32_t __attribute__((vector_size(32)));
    const PairMask alpha = {0, 0, 0, -1, 0, 0, 0, -1};
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        Pair pixels;
        std::memcpy(&pixels, in + 4 * i, sizeof pixels);
        const Pair result = alpha ? pixels : pixels * scale;
        std::memcpy(out + 4 * i, &result, sizeof result);
    }
    using Lanes = float __attribute__((vector_size(16)));
    const Lanes factors = {scale, scale, scale, 1.0f};
    for (; i < count; ++i) {
        Lanes pixel;
        std::memcpy(&pixel, in + 4 * i, sizeof pixel);
        Lanes result = pixel * factors;
        result[3] = pixel[3];
        std::memcpy(out + 4 * i, &result, sizeof result);
    }
}

}  // namespace palomir::kernels
