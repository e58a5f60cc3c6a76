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
#include <cstring>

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

inline std::int64_t gaussian_tap(std::int64_t position, std::uint32_t extent) {
    return std::clamp<std::int64_t>(position, 0, std::int64_t{extent} - 1);
}

namespace detail {

using GaussianLanes = float __attribute__((vector_size(16)));

// Floats summed together, held in four vector registers over all taps.
inline constexpr std::size_t k_gaussian_block = 16;

inline GaussianLanes load_lanes(const float* values) {
    GaussianLanes lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

inline void store_lanes(float* values, GaussianLanes lanes) {
    std::memcpy(values, &lanes, sizeof lanes);
}

// out[j] = the sum over k of weights[k] * row(k)[j], for j in [0, n), each
// added onto 0 in order of k. `row(k)` returns the values tap k reads.
template <typename Row>
void weighted_sums(Row&& row, const float* weights, std::int64_t taps, std::size_t n, float* out) {
    std::size_t j = 0;
    for (; j + k_gaussian_block <= n; j += k_gaussian_block) {
        GaussianLanes a0 = {}, a1 = {}, a2 = {}, a3 = {};
        for (std::int64_t k = 0; k < taps; ++k) {
            const float w = weights[k];
            const float* v = row(k) + j;
            a0 = a0 + w * load_lanes(v);
            a1 = a1 + w * load_lanes(v + 4);
            a2 = a2 + w * load_lanes(v + 8);
            a3 = a3 + w * load_lanes(v + 12);
        }
        store_lanes(out + j, a0);
        store_lanes(out + j + 4, a1);
        store_lanes(out + j + 8, a2);
        store_lanes(out + j + 12, a3);
    }
    for (; j < n; ++j) {
        float a = 0.0f;
        for (std::int64_t k = 0; k < taps; ++k) a = a + weights[k] * row(k)[j];
        out[j] = a;
    }
}

}  // namespace detail

// Horizontal pass over output pixels [x, x + count) of one row. `in` points at
// the input row's pixel at image column `first`, `channels` floats per pixel;
// every clamped tap column lies at or after `first` and within what `in` holds.
inline void gaussian_horizontal_span(const float* in, std::int64_t first, std::uint32_t extent,
                                     const float* weights, std::uint32_t radius,
                                     std::uint32_t channels, std::int64_t x, std::size_t count,
                                     float* out) {
    const std::int64_t r = radius;
    const std::int64_t taps = 2 * r + 1;
    const std::int64_t end = x + static_cast<std::int64_t>(count);
    // Pixels [a, b) read no tap past the image's edges; the others repeat the
    // edge pixels.
    const std::int64_t a = std::clamp<std::int64_t>(r, x, end);
    const std::int64_t b = std::clamp<std::int64_t>(std::int64_t{extent} - r, a, end);
    const auto edge = [&](std::int64_t p) {
        float* target = out + channels * (p - x);
        for (std::uint32_t c = 0; c < channels; ++c) {
            float sum = 0.0f;
            for (std::int64_t k = 0; k < taps; ++k) {
                sum =
                    sum + weights[k] * in[channels * (gaussian_tap(p - r + k, extent) - first) + c];
            }
            target[c] = sum;
        }
    };
    for (std::int64_t p = x; p < a; ++p) edge(p);
    if (a < b) {
        const float* start = in + channels * (a - r - first);
        detail::weighted_sums([&](std::int64_t k) { return start + channels * k; }, weights, taps,
                              channels * static_cast<std::size_t>(b - a), out + channels * (a - x));
    }
    for (std::int64_t p = b; p < end; ++p) edge(p);
}

// Vertical pass over `count` output pixels of row y. `row(yy)` returns input
// row yy (clamped to the image) as a pointer to the pixel under the first
// output pixel, `channels` floats per pixel. Taps are the outer loop: each
// input row is read as one run while the sums of a piece stay in the
// first-level cache (rows of power-of-two pitch, read a few values at a time,
// would evict one another from it).
template <typename Row>
void gaussian_vertical_span(Row&& row, std::int64_t y, std::uint32_t extent, const float* weights,
                            std::uint32_t radius, std::uint32_t channels, std::size_t count,
                            float* out) {
    constexpr std::size_t k_piece = 256;
    const std::int64_t r = radius;
    const std::int64_t taps = 2 * r + 1;
    const std::size_t values = channels * count;
    float sums[k_piece];
    for (std::size_t done = 0; done < values; done += k_piece) {
        const std::size_t n = std::min(k_piece, values - done);
        std::fill(sums, sums + n, 0.0f);
        for (std::int64_t k = 0; k < taps; ++k) {
            const float w = weights[k];
            const float* v = row(gaussian_tap(y - r + k, extent)) + done;
            for (std::size_t j = 0; j < n; ++j) sums[j] = sums[j] + w * v[j];
        }
        std::copy(sums, sums + n, out + done);
    }
}

}  // namespace palomir::kernels
