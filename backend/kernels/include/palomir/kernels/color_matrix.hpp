#pragma once

// "color_matrix": a 3 x 3 matrix applied to the colour of every pixel, alpha
// kept. Shared by the kernel and by the CPU twin of the nodes that encode it,
// so both compute the same bits.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstring>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 60 bytes.
struct ColorMatrixParameters {
    TileGeometry geometry;
    float matrix[9];  // row-major
};
static_assert(sizeof(ColorMatrixParameters) == 60);

}  // namespace shared

// `count` RGBA pixels: out_k = m[k][0] * r + m[k][1] * g + m[k][2] * b for
// k = 0, 1, 2, computed in float from left to right; alpha copied. `in` and
// `out` may be the same pixels. The three rows run side by side in the lanes
// of one vector, each lane with the same operations in the same order as the
// formula, so the result does not depend on the vector width.
inline void color_matrix_row(const float* matrix, const float* in, float* out, std::size_t count) {
    using Lanes = float __attribute__((vector_size(16)));
    const Lanes red = {matrix[0], matrix[3], matrix[6], 0.0f};
    const Lanes green = {matrix[1], matrix[4], matrix[7], 0.0f};
    const Lanes blue = {matrix[2], matrix[5], matrix[8], 0.0f};
    for (std::size_t i = 0; i < count; ++i) {
        Lanes pixel;
        std::memcpy(&pixel, in + 4 * i, sizeof pixel);
        Lanes result = red * pixel[0] + green * pixel[1];
        result = result + blue * pixel[2];
        result[3] = pixel[3];
        std::memcpy(out + 4 * i, &result, sizeof result);
    }
}

}  // namespace palomir::kernels
