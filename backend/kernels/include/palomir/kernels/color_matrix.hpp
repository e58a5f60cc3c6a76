#pragma once

// "color_matrix": a 3 x 3 matrix applied to the colour of every pixel, alpha
// kept. Shared by the kernel and by the CPU twin of the nodes that encode it,
// so both compute the same bits.
//
// Pure functions; any thread.

#include <cstddef>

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
// `out` may be the same pixels.
inline void color_matrix_row(const float* matrix, const float* in, float* out, std::size_t count) {
    const float m0 = matrix[0], m1 = matrix[1], m2 = matrix[2];
    const float m3 = matrix[3], m4 = matrix[4], m5 = matrix[5];
    const float m6 = matrix[6], m7 = matrix[7], m8 = matrix[8];
    for (std::size_t i = 0; i < count; ++i) {
        const float r = in[4 * i];
        const float g = in[4 * i + 1];
        const float b = in[4 * i + 2];
        const float a = in[4 * i + 3];
        out[4 * i] = m0 * r + m1 * g + m2 * b;
        out[4 * i + 1] = m3 * r + m4 * g + m5 * b;
        out[4 * i + 2] = m6 * r + m7 * g + m8 * b;
        out[4 * i + 3] = a;
    }
}

}  // namespace palomir::kernels
