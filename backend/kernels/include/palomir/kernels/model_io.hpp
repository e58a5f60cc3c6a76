#pragma once

// The kernels that carry pictures to machine-learning models and their
// results back: "model_input" (the picture in the models' primaries),
// "model_change" and "model_change_resampled" (a stored change's half-float
// planes as an image, the latter resampled across to the picture's width) and
// "model_add_change" (the change added to the picture at an amount). Shared by
// the kernels and by the nodes' CPU twins, so both compute the same bits.
// Channel 3 of the model input and of a change is 0: the models have no alpha.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/half.hpp"
#include "palomir/kernels/resample.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// "model_input"'s block at buffer index 0: 60 bytes.
struct ModelInputParameters {
    TileGeometry geometry;
    float matrix[9];  // linear Rec.2020 to sRGB primaries, row-major
};
static_assert(sizeof(ModelInputParameters) == 60);

// The block of "model_change" and "model_change_resampled" at buffer index 0:
// 36 bytes. The change's planes are the buffer at index 1; the resampled
// kernel takes one ResampleTap per output column of the region at index 2
// and max_taps weights per column at index 3.
struct ModelChangeParameters {
    TileGeometry geometry;
    std::uint32_t change_width;
    std::uint32_t change_height;
    std::uint32_t max_taps;  // 0 for "model_change"
};
static_assert(sizeof(ModelChangeParameters) == 36);

// "model_add_change"'s block at buffer index 0: 36 bytes. The picture is
// input 0, the change input 1.
struct ModelAddChangeParameters {
    TileGeometry geometry;
    std::uint32_t change_x;  // the change input's origin
    std::uint32_t change_y;
    float amount;
};
static_assert(sizeof(ModelAddChangeParameters) == 36);

}  // namespace shared

// `count` RGBA pixels into the models' primaries: out_k = m[k][0]·r +
// m[k][1]·g + m[k][2]·b, left to right in float; channel 3 is 0.
inline void model_input_row(const float* matrix, const float* in, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float r = in[4 * i];
        const float g = in[4 * i + 1];
        const float b = in[4 * i + 2];
        for (std::size_t k = 0; k < 3; ++k) {
            out[4 * i + k] = (matrix[3 * k] * r + matrix[3 * k + 1] * g) + matrix[3 * k + 2] * b;
        }
        out[4 * i + 3] = 0.0f;
    }
}

// Pixels [x, x + count) of row y of a change of `width` x `height` samples per
// plane (x + count at most width, y below height).
inline void model_change_row(const std::uint16_t* planes, std::uint32_t width, std::uint32_t height,
                             std::uint32_t x, std::uint32_t y, std::size_t count, float* out) {
    const std::size_t plane = std::size_t{width} * height;
    const std::size_t first = std::size_t{y} * width + x;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            out[4 * i + c] = half_to_float(planes[c * plane + first + i]);
        }
        out[4 * i + 3] = 0.0f;
    }
}

// One pixel of row y resampled across: Σ weights[k] · plane(clamp(first + k)),
// in float in tap order.
inline void model_change_resampled_pixel(const std::uint16_t* planes, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t y,
                                         const shared::ResampleTap& tap, const float* weights,
                                         float* out) {
    const std::size_t plane = std::size_t{width} * height;
    const std::uint16_t* row = planes + std::size_t{y} * width;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (std::uint32_t k = 0; k < tap.count; ++k) {
        const auto column =
            static_cast<std::size_t>(resample_source(std::int64_t{tap.first} + k, width));
        for (std::size_t c = 0; c < 3; ++c)
            sum[c] += weights[k] * half_to_float(row[c * plane + column]);
    }
    for (std::size_t c = 0; c < 3; ++c) out[c] = sum[c];
    out[3] = 0.0f;
}

// `count` pixels: picture + change · amount on colour, the picture's channel 3.
inline void model_add_change_row(const float* picture, const float* change, float amount,
                                 float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            out[4 * i + c] = picture[4 * i + c] + change[4 * i + c] * amount;
        }
        out[4 * i + 3] = picture[4 * i + 3];
    }
}

}  // namespace palomir::kernels
