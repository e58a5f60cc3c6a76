#pragma once

// The per-pixel arithmetic of the pipeline's test nodes, shared by their
// kernels (test kernel library) and their processor paths (run_cpu), so both
// compute the same bits. Pixels are four floats; rows are spans of pixels.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace palomir::testing {

// ---- "test_pattern": a source whose value depends only on the image pixel.
struct PatternParameters {
    std::uint32_t origin_x;  // image column of output texel 0
    std::uint32_t origin_y;  // image row of output texel 0
    std::uint32_t seed;
    std::uint32_t unused;
};

inline float pattern_value(std::uint32_t x, std::uint32_t y, std::uint32_t channel,
                           std::uint32_t seed) {
    std::uint32_t h =
        x * 0x9e3779b1u ^ (y + 0x7f4a7c15u) * 0x85ebca6bu ^ channel * 0xc2b2ae35u ^ seed;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return static_cast<float>(h & 0xffffu) / 65536.0f;
}

// Image pixels [x, x + count) of row y.
inline void pattern_row(std::uint32_t x, std::uint32_t y, std::size_t count, std::uint32_t seed,
                        float* out) {
    for (std::size_t i = 0; i < count; ++i) {
        for (std::uint32_t c = 0; c < 4; ++c) {
            out[4 * i + c] = pattern_value(x + static_cast<std::uint32_t>(i), y, c, seed);
        }
    }
}

// ---- "test_point": out = in * scale + offset per channel.
struct PointParameters {
    std::uint32_t input_x;  // input texel under output texel 0
    std::uint32_t input_y;
    std::uint32_t unused[2];
    float scale[4];
    float offset[4];
};

// The coefficients of "test_point_buffer", held in a buffer of the node's own.
struct PointCoefficients {
    float scale[4];
    float offset[4];
};

inline void point_row(const float* in, float* out, std::size_t count, const float* scale,
                      const float* offset) {
    // Local copies: the compiler cannot otherwise tell that writing `out` leaves
    // the coefficients alone, and reloads them for every value.
    const float s0 = scale[0], s1 = scale[1], s2 = scale[2], s3 = scale[3];
    const float o0 = offset[0], o1 = offset[1], o2 = offset[2], o3 = offset[3];
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = in + 4 * i;
        float* q = out + 4 * i;
        const float r = p[0] * s0 + o0;
        const float g = p[1] * s1 + o1;
        const float b = p[2] * s2 + o2;
        const float a = p[3] * s3 + o3;
        q[0] = r;
        q[1] = g;
        q[2] = b;
        q[3] = a;
    }
}

// ---- "test_add": out = a + b.
struct AddParameters {
    std::uint32_t a_x;  // texel of input a under output texel 0
    std::uint32_t a_y;
    std::uint32_t b_x;
    std::uint32_t b_y;
};

inline void add_row(const float* a, const float* b, float* out, std::size_t count) {
    for (std::size_t i = 0; i < 4 * count; ++i) out[i] = a[i] + b[i];
}

// ---- "test_blur": the mean of the (2r + 1)^2 pixels around each pixel, the
// image's edge pixels repeated beyond its border.
struct BlurParameters {
    std::uint32_t output_x;  // image column of output texel 0
    std::uint32_t output_y;
    std::uint32_t input_x;  // image column of input texel 0
    std::uint32_t input_y;
    std::uint32_t image_width;
    std::uint32_t image_height;
    std::uint32_t radius;
    std::uint32_t unused;
};

inline std::int64_t clamp_coordinate(std::int64_t value, std::uint32_t size) {
    return std::clamp<std::int64_t>(value, 0, std::int64_t{size} - 1);
}

// Adds the window contributions of one input row to `sums` for output image
// columns [x, x + count). `row` holds the input row's pixels from image column
// `row_x` on and must cover the clamped window.
inline void blur_accumulate(const float* row, std::int64_t row_x, std::int64_t x, std::size_t count,
                            const BlurParameters& p, float* sums) {
    const std::int64_t r = p.radius;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t column = x + static_cast<std::int64_t>(i);
        for (std::int64_t dx = -r; dx <= r; ++dx) {
            const float* pixel = row + 4 * (clamp_coordinate(column + dx, p.image_width) - row_x);
            for (std::size_t c = 0; c < 4; ++c) sums[4 * i + c] += pixel[c];
        }
    }
}

inline void blur_finish(const float* sums, std::size_t count, const BlurParameters& p, float* out) {
    const float side = static_cast<float>(2 * p.radius + 1);
    const float weight = 1.0f / (side * side);
    for (std::size_t i = 0; i < 4 * count; ++i) out[i] = sums[i] * weight;
}

// The image columns of input a blur needs for output columns [x, x + count).
inline std::int64_t blur_first_column(std::int64_t x, const BlurParameters& p) {
    return clamp_coordinate(x - std::int64_t{p.radius}, p.image_width);
}
inline std::int64_t blur_end_column(std::int64_t x, std::size_t count, const BlurParameters& p) {
    return clamp_coordinate(x + static_cast<std::int64_t>(count) - 1 + p.radius, p.image_width) + 1;
}

// Output image pixels [x, x + count) of row y, count at most `k_blur_span`.
// fetch(row, first, end) returns the input pixels of image row `row` from
// column `first` on, covering columns up to `end`.
inline constexpr std::size_t k_blur_span = 256;

template <typename Fetch>
void blur_span(Fetch&& fetch, std::int64_t x, std::int64_t y, std::size_t count,
               const BlurParameters& p, float* out) {
    float sums[4 * k_blur_span] = {};
    const std::int64_t first = blur_first_column(x, p);
    const std::int64_t end = blur_end_column(x, count, p);
    const std::int64_t r = p.radius;
    for (std::int64_t dy = -r; dy <= r; ++dy) {
        const float* row = fetch(clamp_coordinate(y + dy, p.image_height), first, end);
        blur_accumulate(row, first, x, count, p, sums);
    }
    blur_finish(sums, count, p, out);
}

}  // namespace palomir::testing
