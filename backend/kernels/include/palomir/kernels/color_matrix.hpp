#pragma once

// "color_matrix": a 3 x 3 matrix applied to the colour of every pixel, alpha
// kept. Shared by the kernel and by the CPU twin of the nodes that encode it,
// so both compute the same bits.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstring>
#include <type_traits>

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

namespace detail {

using EightFloats = float __attribute__((vector_size(32)));
using SixteenFloats = float __attribute__((vector_size(64)));

// `count` pixels of a row, W / 4 at a time in a vector of W floats, the rest
// one at a time: each vector holds whole pixels, every lane of a pixel its
// own channel's row of the matrix times the pixel's red, green and blue
// spread over the pixel's lanes. Lane for lane the operations of the formula,
// in its order, whatever W.
template <int W>
inline void color_matrix_pixels(const float* matrix, const float* in, float* out,
                                std::size_t count) {
    static_assert(W == 8 || W == 16, "two or four pixels a vector");
    using Wide = std::conditional_t<W == 8, EightFloats, SixteenFloats>;
    using Pixel = float __attribute__((vector_size(16)));
    constexpr std::size_t per_vector = W / 4;
    Wide red;
    Wide green;
    Wide blue;
    for (int i = 0; i < W; ++i) {
        const int k = i % 4;
        red[i] = k == 3 ? 0.0f : matrix[3 * k];
        green[i] = k == 3 ? 0.0f : matrix[3 * k + 1];
        blue[i] = k == 3 ? 0.0f : matrix[3 * k + 2];
    }
    std::size_t i = 0;
    for (; i + per_vector <= count; i += per_vector) {
        Wide pixels;
        std::memcpy(&pixels, in + 4 * i, sizeof pixels);
        Wide r;
        Wide g;
        Wide b;
        Wide result;
        if constexpr (W == 8) {
            r = __builtin_shufflevector(pixels, pixels, 0, 0, 0, 0, 4, 4, 4, 4);
            g = __builtin_shufflevector(pixels, pixels, 1, 1, 1, 1, 5, 5, 5, 5);
            b = __builtin_shufflevector(pixels, pixels, 2, 2, 2, 2, 6, 6, 6, 6);
            result = red * r + green * g;
            result = result + blue * b;
            result = __builtin_shufflevector(result, pixels, 0, 1, 2, 11, 4, 5, 6, 15);
        } else {
            r = __builtin_shufflevector(pixels, pixels, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12,
                                        12, 12);
            g = __builtin_shufflevector(pixels, pixels, 1, 1, 1, 1, 5, 5, 5, 5, 9, 9, 9, 9, 13, 13,
                                        13, 13);
            b = __builtin_shufflevector(pixels, pixels, 2, 2, 2, 2, 6, 6, 6, 6, 10, 10, 10, 10, 14,
                                        14, 14, 14);
            result = red * r + green * g;
            result = result + blue * b;
            result = __builtin_shufflevector(result, pixels, 0, 1, 2, 19, 4, 5, 6, 23, 8, 9, 10, 27,
                                             12, 13, 14, 31);
        }
        std::memcpy(out + 4 * i, &result, sizeof result);
    }
    const Pixel red1 = {matrix[0], matrix[3], matrix[6], 0.0f};
    const Pixel green1 = {matrix[1], matrix[4], matrix[7], 0.0f};
    const Pixel blue1 = {matrix[2], matrix[5], matrix[8], 0.0f};
    for (; i < count; ++i) {
        Pixel pixel;
        std::memcpy(&pixel, in + 4 * i, sizeof pixel);
        Pixel result = red1 * pixel[0] + green1 * pixel[1];
        result = result + blue1 * pixel[2];
        result[3] = pixel[3];
        std::memcpy(out + 4 * i, &result, sizeof result);
    }
}

}  // namespace detail

// `count` RGBA pixels: out_k = m[k][0] * r + m[k][1] * g + m[k][2] * b for
// k = 0, 1, 2, computed in float from left to right; alpha copied. `in` and
// `out` may be the same pixels. Two pixels a 256-bit vector (whose halves
// the compiler runs one after the other without AVX); the kernel's row built
// for AVX-512 takes four a vector (color_matrix_row_wide). The three rows of
// the matrix run side by side in a pixel's lanes, each lane with the same
// operations in the same order as the formula, so the result does not depend
// on the vector width.
inline void color_matrix_row(const float* matrix, const float* in, float* out, std::size_t count) {
    detail::color_matrix_pixels<8>(matrix, in, out, count);
}

inline void color_matrix_row_wide(const float* matrix, const float* in, float* out,
                                  std::size_t count) {
    detail::color_matrix_pixels<16>(matrix, in, out, count);
}

}  // namespace palomir::kernels
