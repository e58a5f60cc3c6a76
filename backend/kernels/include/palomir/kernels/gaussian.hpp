#pragma once

// "filters_gaussian": one pass of a separable Gaussian blur, a one-dimensional
// convolution along rows (horizontal) or columns (vertical) with 2r + 1
// normalised weights. Pixels past the image's edge repeat the edge pixel.
// Shared by the kernel and by the CPU twin of the Gaussian node, so both
// compute the same bits: every output value is the float sum of w_k * in(p_k)
// for k = 0 ... 2r, added in order of k onto 0.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 36 bytes. The weights follow at
// buffer index 1, 2 * radius + 1 floats.
struct GaussianParameters {
    TileGeometry geometry;
    std::uint32_t radius;
    std::uint32_t extent;      // the input image's width (horizontal) or height (vertical)
    std::uint32_t horizontal;  // 1 horizontal, 0 vertical
};
static_assert(sizeof(GaussianParameters) == 36);

}  // namespace shared

// Pixels accumulated at once: the sums of one piece stay in the first-level
// cache.
inline constexpr std::size_t k_gaussian_piece = 256;

inline std::int64_t gaussian_tap(std::int64_t position, std::uint32_t extent) {
    return std::clamp<std::int64_t>(position, 0, std::int64_t{extent} - 1);
}

// Horizontal pass over output pixels [x, x + count) of one row. `in` points at
// the input row's pixel at image column `first`, `channels` floats per pixel;
// every clamped tap column lies at or after `first` and within what `in` holds.
inline void gaussian_horizontal_span(const float* in, std::int64_t first, std::uint32_t extent,
                                     const float* weights, std::uint32_t radius,
                                     std::uint32_t channels, std::int64_t x, std::size_t count,
                                     float* out) {
    const std::int64_t r = radius;
    const std::int64_t taps = 2 * r + 1;
    float sums[4 * k_gaussian_piece];
    for (std::size_t done = 0; done < count; done += k_gaussian_piece) {
        const std::size_t n = std::min(k_gaussian_piece, count - done);
        const std::int64_t x0 = x + static_cast<std::int64_t>(done);
        const std::int64_t x1 = x0 + static_cast<std::int64_t>(n);
        // Pixels [a, b) read no tap past the image's edges.
        const std::int64_t a = std::clamp<std::int64_t>(r, x0, x1);
        const std::int64_t b = std::clamp<std::int64_t>(std::int64_t{extent} - r, a, x1);
        std::fill(sums, sums + channels * n, 0.0f);
        for (std::int64_t k = 0; k < taps; ++k) {
            const float w = weights[k];
            for (std::int64_t p = x0; p < a; ++p) {
                const float* v = in + channels * (gaussian_tap(p - r + k, extent) - first);
                float* s = sums + channels * (p - x0);
                for (std::uint32_t c = 0; c < channels; ++c) s[c] += w * v[c];
            }
            if (a < b) {
                const float* v = in + channels * (a - r + k - first);
                float* s = sums + channels * (a - x0);
                const std::size_t values = channels * static_cast<std::size_t>(b - a);
                for (std::size_t j = 0; j < values; ++j) s[j] += w * v[j];
            }
            for (std::int64_t p = b; p < x1; ++p) {
                const float* v = in + channels * (gaussian_tap(p - r + k, extent) - first);
                float* s = sums + channels * (p - x0);
                for (std::uint32_t c = 0; c < channels; ++c) s[c] += w * v[c];
            }
        }
        std::copy(sums, sums + channels * n, out + channels * done);
    }
}

// Vertical pass over `count` output pixels of row y. `row(yy)` returns input
// row yy (clamped to the image) as a pointer to the pixel under the first
// output pixel, `channels` floats per pixel.
template <typename Row>
void gaussian_vertical_span(Row&& row, std::int64_t y, std::uint32_t extent, const float* weights,
                            std::uint32_t radius, std::uint32_t channels, std::size_t count,
                            float* out) {
    const std::int64_t r = radius;
    const std::int64_t taps = 2 * r + 1;
    const std::size_t values = channels * count;
    float sums[4 * k_gaussian_piece];
    for (std::size_t done = 0; done < values; done += 4 * k_gaussian_piece) {
        const std::size_t n = std::min(4 * k_gaussian_piece, values - done);
        std::fill(sums, sums + n, 0.0f);
        for (std::int64_t k = 0; k < taps; ++k) {
            const float w = weights[k];
            const float* v = row(gaussian_tap(y - r + k, extent)) + done;
            for (std::size_t j = 0; j < n; ++j) sums[j] += w * v[j];
        }
        std::copy(sums, sums + n, out + done);
    }
}

}  // namespace palomir::kernels
