#pragma once

// The à trous levels of classical denoising ("denoise_wavelet_level"): one
// row of a level from the previous one, shared by the kernel and by the
// node's CPU twin, so both compute the same bits whatever register width
// they are built for.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "palomir/kernels/streamed_stores.hpp"

namespace palomir::kernels {

// The à trous B3-spline weights w(-2) ... w(2).
inline constexpr float k_b3_weights[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

// The registers of the denoise rows: eight floats (two pixels of a level's
// sums), or sixteen in code built for AVX-512.
using DenoiseLanes = float __attribute__((vector_size(32)));
using WideDenoiseLanes = float __attribute__((vector_size(64)));

namespace wavelet {

// Whether a row's registers are written past the caches by default: in code
// built for AVX-512, where the rows are only those of whole levels.
template <typename Lanes>
inline constexpr bool k_streams_by_default = sizeof(Lanes) == sizeof(WideDenoiseLanes);

// Writes one register at `out`; with `stream`, past the caches where it
// starts on a boundary of its own size (streamed::store): a whole level is
// read back only by later steps. The caller fences such stores before its
// results are read (streamed::fence).
template <typename Lanes, bool stream = k_streams_by_default<Lanes>>
inline void store_register(float* out, const Lanes& v) {
    if constexpr (stream) {
        streamed::store(out, v);
    } else {
        std::memcpy(out, &v, sizeof v);
    }
}

// The pixels of `v` (four floats each) with channel 3 set to 1.
template <typename Lanes>
inline Lanes unit_alpha(Lanes v) {
    constexpr Lanes ones = Lanes{} + 1.0f;
    if constexpr (sizeof(Lanes) == sizeof(WideDenoiseLanes)) {
        return __builtin_shufflevector(v, ones, 0, 1, 2, 19, 4, 5, 6, 23, 8, 9, 10, 27, 12, 13, 14,
                                       31);
    } else {
        return __builtin_shufflevector(v, ones, 0, 1, 2, 11, 4, 5, 6, 15);
    }
}

template <typename Lanes>
inline Lanes load_lanes(const float* q) {
    Lanes v;
    std::memcpy(&v, q, sizeof v);
    return v;
}

// The five weights of the B3 spline in every lane, and one pass of five taps
// added in the one order every width keeps (see below).
template <typename Lanes>
struct B3Taps {
    Lanes w0 = k_b3_weights[0] - Lanes{};
    Lanes w1 = k_b3_weights[1] - Lanes{};
    Lanes w2 = k_b3_weights[2] - Lanes{};
    Lanes w3 = k_b3_weights[3] - Lanes{};
    Lanes w4 = k_b3_weights[4] - Lanes{};

    // w0 r0[offset] + w1 r1[offset] + ... + w4 r4[offset], each tap Lanes
    // wide.
    Lanes sum(const float* r0, const float* r1, const float* r2, const float* r3, const float* r4,
              std::int64_t offset) const {
        Lanes s = w0 * load_lanes<Lanes>(r0 + offset);
        s += w1 * load_lanes<Lanes>(r1 + offset);
        s += w2 * load_lanes<Lanes>(r2 + offset);
        s += w3 * load_lanes<Lanes>(r3 + offset);
        s += w4 * load_lanes<Lanes>(r4 + offset);
        return s;
    }
    // The same down rows[0..4], the taps at `offset` of each.
    Lanes sum(const float* const* rows, std::int64_t offset) const {
        return sum(rows[0], rows[1], rows[2], rows[3], rows[4], offset);
    }
    // The same along one row: taps `step` floats apart from q.
    Lanes sum(const float* q, std::int64_t step) const {
        return sum(q, q + step, q + 2 * step, q + 3 * step, q + 4 * step, 0);
    }
};

// One float of the vertical sums down rows[0..4], at `offset` of each, in the
// order of B3Taps.
inline float b3_rows_float(const float* const* rows, std::int64_t offset) {
    float s = k_b3_weights[0] * rows[0][offset];
    s += k_b3_weights[1] * rows[1][offset];
    s += k_b3_weights[2] * rows[2][offset];
    s += k_b3_weights[3] * rows[3][offset];
    s += k_b3_weights[4] * rows[4][offset];
    return s;
}

// The B3 spline is separable, so a level adds its 25 taps in two passes of
// five: first down the columns, v = w(-2) r(-2) + ... + w(2) r(2) over the
// five rows, then along the row, w(-2) v(x - 2t) + ... + w(2) v(x + 2t). Ten
// products a pixel instead of 25 (plus the vertical sums of the 2t columns
// either side of a chunk). Every width and the per-pixel edge_pixel add the
// terms of each pass in this order, each starting from its first product, so
// they give the same bits. The rounding differs from adding all 25 products
// in one sum by at most (gamma(10) + gamma(25)) times the sum of the
// products' magnitudes, gamma(n) = n u / (1 - n u), u = 2^-24 (both orders
// are within their gamma of the exact sum), plus half the subnormals'
// spacing for each product that underflows.

// Floats [0, n) of the vertical sums of rows[0..4] (each from the same
// column) written at `v`.
template <typename Lanes>
inline void vertical_sums(const float* const* rows, std::int64_t n, float* v) {
    constexpr std::int64_t k_floats = sizeof(Lanes) / sizeof(float);
    const B3Taps<Lanes> taps;
    std::int64_t i = 0;
#pragma GCC unroll 4
    for (; i + k_floats <= n; i += k_floats) {
        const Lanes s = taps.sum(rows, i);
        std::memcpy(v + i, &s, sizeof s);
    }
    for (; i < n; ++i) v[i] = b3_rows_float(rows, i);
}

// One output pixel's horizontal sum, written at `o`: `v` holds the vertical
// sums of the column 2t left of it, and `step` floats on those of each next
// tap; channel 3 is 1.
inline void horizontal_pixel(const float* v, std::int64_t step, float* o) {
    for (int k = 0; k < 4; ++k) {
        float s = k_b3_weights[0] * v[k];
        s += k_b3_weights[1] * v[k + step];
        s += k_b3_weights[2] * v[k + 2 * step];
        s += k_b3_weights[3] * v[k + 3 * step];
        s += k_b3_weights[4] * v[k + 4 * step];
        o[k] = s;
    }
    o[3] = 1.0f;
}

// Pixels [0, n) of the horizontal sums of `v` (as in horizontal_pixel) with
// tap spacing t (T when known at compile time, then every tap is a fixed
// offset), channel 3 set to 1, written at `out`. `native` says the code is
// built for registers as wide as Lanes (AVX or AVX-512): channel 3 is then
// blended in; baseline code, which has no blend instruction, sets it lane by
// lane. With `stream` (as in store_register), registers start at the first
// boundary of their size in `out` so that they are written past the caches.
template <typename Lanes, std::int64_t T, bool native, bool stream = k_streams_by_default<Lanes>>
inline void horizontal_sums(const float* v, std::int64_t runtime_t, std::int64_t n, float* out) {
    constexpr std::int64_t k_floats = sizeof(Lanes) / sizeof(float);
    const std::int64_t step = 4 * (T != 0 ? T : runtime_t);
    std::int64_t j = 0;
    if constexpr (stream) {
        constexpr std::uintptr_t k_bytes = sizeof(Lanes);
        const auto address = reinterpret_cast<std::uintptr_t>(out);
        const auto ahead = std::min<std::int64_t>(
            static_cast<std::int64_t>((k_bytes - address % k_bytes) % k_bytes / 16), n);
        for (; j < ahead; ++j) horizontal_pixel(v + 4 * j, step, out + 4 * j);
    }
    const B3Taps<Lanes> taps;
    const std::int64_t n_floats = 4 * n;
    std::int64_t i = 4 * j;
#pragma GCC unroll 4
    for (; i + k_floats <= n_floats; i += k_floats) {
        Lanes s = taps.sum(v + i, step);
        if constexpr (native) {
            s = unit_alpha(s);
        } else {
            for (int k = 3; k < k_floats; k += 4) s[k] = 1.0f;
        }
        store_register<Lanes, stream>(out + i, s);
    }
    for (j = i / 4; j < n; ++j) horizontal_pixel(v + 4 * j, step, out + 4 * j);
}

// Pixel x of a level row with tap spacing t of an image whose last column is
// last_x, written at `o`: the per-pixel reference the rows add up like.
// rows[a] is as in level_row; taps outside the image are clamped to its
// edge; the vertical sums of the five columns, then their horizontal sum;
// channel 3 is 1.
inline void edge_pixel(std::int64_t t, std::int64_t last_x, std::int64_t x, std::uint32_t first,
                       const float* const* rows, float* o) {
    float v[5][4];
    for (int b = 0; b < 5; ++b) {
        const std::int64_t xx = std::clamp<std::int64_t>(x + (b - 2) * t, 0, last_x);
        const float* at[5];
        for (int a = 0; a < 5; ++a) at[a] = rows[a] + 4 * (xx - first);
        for (int k = 0; k < 4; ++k) {
            float s = k_b3_weights[0] * at[0][k];
            s += k_b3_weights[1] * at[1][k];
            s += k_b3_weights[2] * at[2][k];
            s += k_b3_weights[3] * at[3][k];
            s += k_b3_weights[4] * at[4][k];
            v[b][k] = s;
        }
    }
    horizontal_pixel(&v[0][0], 4, o);
}

// Output pixels a chunk covers at most, and the widest tap spacing whose
// chunks have room for their margins: the vertical sums of a chunk (5 KB)
// stay in the first-level cache for the horizontal pass.
inline constexpr std::int64_t k_chunk_pixels = 256;
inline constexpr std::int64_t k_widest_chunked_t = 16;

// Pixels [x0, x1) of row y of a level with tap spacing t (T as in
// horizontal_sums) of a W x H image; rows[a] is row y + (a - 2) t (clamped)
// of the previous level from absolute column `first`; `native` as in
// horizontal_sums, and `stream` as in store_register.
template <typename Lanes, std::int64_t T, bool native = false,
          bool stream = k_streams_by_default<Lanes>>
void level_row(std::int64_t runtime_t, std::int64_t W, std::uint32_t x0, std::uint32_t x1,
               std::uint32_t first, const float* const* rows, float* out) {
    const std::int64_t t = T != 0 ? T : runtime_t;
    const std::int64_t last_x = W - 1;
    if (t > k_widest_chunked_t) {
        for (std::int64_t x = x0; x < x1; ++x) {
            edge_pixel(t, last_x, x, first, rows, out + 4 * (x - x0));
        }
        return;
    }
    const std::int64_t reach = 2 * t;
    alignas(64) float v[4 * (k_chunk_pixels + 2 * 2 * k_widest_chunked_t)];
    for (std::int64_t c0 = x0; c0 < x1; c0 += k_chunk_pixels) {
        const std::int64_t n = std::min<std::int64_t>(k_chunk_pixels, x1 - c0);
        // The vertical sums of columns [lo, hi), those outside the image
        // being its edge columns' (the taps are clamped to the image).
        const std::int64_t lo = c0 - reach;
        const std::int64_t hi = c0 + n + reach;
        const std::int64_t inside_lo = std::max<std::int64_t>(lo, 0);
        const std::int64_t inside_hi = std::min<std::int64_t>(hi, W);
        const float* at[5];
        for (int a = 0; a < 5; ++a) at[a] = rows[a] + 4 * (inside_lo - std::int64_t{first});
        vertical_sums<Lanes>(at, 4 * (inside_hi - inside_lo), v + 4 * (inside_lo - lo));
        for (std::int64_t c = lo; c < inside_lo; ++c) {
            std::memcpy(v + 4 * (c - lo), v + 4 * (inside_lo - lo), 4 * sizeof(float));
        }
        for (std::int64_t c = inside_hi; c < hi; ++c) {
            std::memcpy(v + 4 * (c - lo), v + 4 * (inside_hi - 1 - lo), 4 * sizeof(float));
        }
        horizontal_sums<Lanes, T, native, stream>(v, t, n, out + 4 * (c0 - x0));
    }
}

// The same rows with three floats a pixel: a level's fourth channel carries
// nothing (it is 1 everywhere), so the rows the denoise's own steps read
// hold only the three that do, packed one pixel after another. Each channel
// is added exactly as in the rows of four floats (the same products in the
// same order), so the bits of channels 0 to 2 are the same; a quarter fewer
// sums and a quarter fewer bytes read and written.

// The vertical sums of pixels [0, n) of rows[0..4], each row In floats a
// pixel (4: the stabilised picture; 3: a packed level), written packed at `v`
// (3 floats a pixel; with In = 4, one float past them is written too).
template <typename Lanes, int In>
inline void packed_vertical_sums(const float* const* rows, std::int64_t n, float* v) {
    if constexpr (In == 3) {
        vertical_sums<Lanes>(rows, 3 * n, v);
    } else {
        using Pair = DenoiseLanes;
        using Texel = float __attribute__((vector_size(16)));
        const B3Taps<Pair> taps;
        std::int64_t i = 0;
        // Two pixels a register; each pixel's four sums are stored three
        // floats after the previous pixel's, so the next store replaces the
        // fourth.
#pragma GCC unroll 4
        for (; i + 2 <= n; i += 2) {
            const Pair s = taps.sum(rows, 4 * i);
            const Texel low = __builtin_shufflevector(s, s, 0, 1, 2, 3);
            const Texel high = __builtin_shufflevector(s, s, 4, 5, 6, 7);
            std::memcpy(v + 3 * i, &low, sizeof low);
            std::memcpy(v + 3 * i + 3, &high, sizeof high);
        }
        for (; i < n; ++i) {
            for (int c = 0; c < 3; ++c) v[3 * i + c] = b3_rows_float(rows, 4 * i + c);
        }
    }
}

// One float of the horizontal sums of packed vertical sums `v`, `step`
// floats between taps.
inline float packed_horizontal_float(const float* v, std::int64_t step) {
    float s = k_b3_weights[0] * v[0];
    s += k_b3_weights[1] * v[step];
    s += k_b3_weights[2] * v[2 * step];
    s += k_b3_weights[3] * v[3 * step];
    s += k_b3_weights[4] * v[4 * step];
    return s;
}

// Pixels [0, n) of the horizontal sums of packed vertical sums `v` (v holds
// those of the column 2t left of each output pixel), written packed at
// `out`; T and `stream` as in horizontal_sums.
template <typename Lanes, std::int64_t T, bool stream = k_streams_by_default<Lanes>>
inline void packed_horizontal_sums(const float* v, std::int64_t runtime_t, std::int64_t n,
                                   float* out) {
    constexpr std::int64_t k_floats = sizeof(Lanes) / sizeof(float);
    const std::int64_t step = 3 * (T != 0 ? T : runtime_t);
    const std::int64_t n_floats = 3 * n;
    std::int64_t i = 0;
    if constexpr (stream) {
        constexpr std::uintptr_t k_bytes = sizeof(Lanes);
        const auto address = reinterpret_cast<std::uintptr_t>(out);
        const auto ahead = std::min<std::int64_t>(
            static_cast<std::int64_t>((k_bytes - address % k_bytes) % k_bytes / sizeof(float)),
            n_floats);
        for (; i < ahead; ++i) out[i] = packed_horizontal_float(v + i, step);
    }
    const B3Taps<Lanes> taps;
#pragma GCC unroll 4
    for (; i + k_floats <= n_floats; i += k_floats) {
        store_register<Lanes, stream>(out + i, taps.sum(v + i, step));
    }
    for (; i < n_floats; ++i) out[i] = packed_horizontal_float(v + i, step);
}

// Pixel x of a packed level row, as edge_pixel (rows In floats a pixel),
// its three channels written at `o`.
template <int In>
inline void packed_edge_pixel(std::int64_t t, std::int64_t last_x, std::int64_t x,
                              std::uint32_t first, const float* const* rows, float* o) {
    float v[5][3];
    for (int b = 0; b < 5; ++b) {
        const std::int64_t xx = std::clamp<std::int64_t>(x + (b - 2) * t, 0, last_x);
        for (int k = 0; k < 3; ++k) {
            const std::int64_t at = In * (xx - first) + k;
            float s = k_b3_weights[0] * rows[0][at];
            s += k_b3_weights[1] * rows[1][at];
            s += k_b3_weights[2] * rows[2][at];
            s += k_b3_weights[3] * rows[3][at];
            s += k_b3_weights[4] * rows[4][at];
            v[b][k] = s;
        }
    }
    for (int k = 0; k < 3; ++k) o[k] = packed_horizontal_float(&v[0][k], 3);
}

// level_row writing packed pixels from rows of In floats a pixel.
template <typename Lanes, std::int64_t T, int In, bool stream = k_streams_by_default<Lanes>>
void packed_level_row(std::int64_t runtime_t, std::int64_t W, std::uint32_t x0, std::uint32_t x1,
                      std::uint32_t first, const float* const* rows, float* out) {
    const std::int64_t t = T != 0 ? T : runtime_t;
    const std::int64_t last_x = W - 1;
    if (t > k_widest_chunked_t) {
        for (std::int64_t x = x0; x < x1; ++x) {
            packed_edge_pixel<In>(t, last_x, x, first, rows, out + 3 * (x - x0));
        }
        return;
    }
    const std::int64_t reach = 2 * t;
    alignas(64) float v[3 * (k_chunk_pixels + 2 * 2 * k_widest_chunked_t) + 1];
    for (std::int64_t c0 = x0; c0 < x1; c0 += k_chunk_pixels) {
        const std::int64_t n = std::min<std::int64_t>(k_chunk_pixels, x1 - c0);
        const std::int64_t lo = c0 - reach;
        const std::int64_t hi = c0 + n + reach;
        const std::int64_t inside_lo = std::max<std::int64_t>(lo, 0);
        const std::int64_t inside_hi = std::min<std::int64_t>(hi, W);
        const float* at[5];
        for (int a = 0; a < 5; ++a) at[a] = rows[a] + In * (inside_lo - std::int64_t{first});
        packed_vertical_sums<Lanes, In>(at, inside_hi - inside_lo, v + 3 * (inside_lo - lo));
        for (std::int64_t c = lo; c < inside_lo; ++c) {
            std::memcpy(v + 3 * (c - lo), v + 3 * (inside_lo - lo), 3 * sizeof(float));
        }
        for (std::int64_t c = inside_hi; c < hi; ++c) {
            std::memcpy(v + 3 * (c - lo), v + 3 * (inside_hi - 1 - lo), 3 * sizeof(float));
        }
        packed_horizontal_sums<Lanes, T, stream>(v, t, n, out + 3 * (c0 - x0));
    }
}

template <typename Lanes, int In, bool stream>
void packed_level_row_of(std::uint32_t level, std::int64_t t, std::int64_t W, std::uint32_t x0,
                         std::uint32_t x1, std::uint32_t first, const float* const* rows,
                         float* out) {
    switch (level) {
        case 1:
            return packed_level_row<Lanes, 1, In, stream>(t, W, x0, x1, first, rows, out);
        case 2:
            return packed_level_row<Lanes, 2, In, stream>(t, W, x0, x1, first, rows, out);
        case 3:
            return packed_level_row<Lanes, 4, In, stream>(t, W, x0, x1, first, rows, out);
        case 4:
            return packed_level_row<Lanes, 8, In, stream>(t, W, x0, x1, first, rows, out);
        case 5:
            return packed_level_row<Lanes, 16, In, stream>(t, W, x0, x1, first, rows, out);
        default:
            return packed_level_row<Lanes, 0, In, stream>(t, W, x0, x1, first, rows, out);
    }
}

}  // namespace wavelet

// Pixels [x0, x1) of row y of level j (1 to 5, tap spacing 2^(j-1)) of a
// W x H image from the previous level. `row(y)` returns the previous level's
// row y as four floats per pixel from absolute column `first` (valid over
// every column the taps read). Lanes is DenoiseLanes, or WideDenoiseLanes in
// code built for AVX-512; `native` is as in wavelet::horizontal_sums and
// `stream` as in wavelet::store_register; the bits are the same.
template <typename Lanes = DenoiseLanes, bool native = false,
          bool stream = wavelet::k_streams_by_default<Lanes>, typename Row>
void wavelet_row(std::uint32_t level, std::uint32_t W, std::uint32_t H, std::uint32_t x0,
                 std::uint32_t x1, std::uint32_t y, std::uint32_t first, Row&& row, float* out) {
    const std::int64_t t = std::int64_t{1} << (level - 1);
    const std::int64_t last_y = std::int64_t{H} - 1;
    const float* rows[5];
    for (int a = -2; a <= 2; ++a) {
        const std::int64_t yy = std::clamp<std::int64_t>(std::int64_t{y} + a * t, 0, last_y);
        rows[a + 2] = row(static_cast<std::uint32_t>(yy));
    }
    switch (level) {
        case 1:
            return wavelet::level_row<Lanes, 1, native, stream>(t, W, x0, x1, first, rows, out);
        case 2:
            return wavelet::level_row<Lanes, 2, native, stream>(t, W, x0, x1, first, rows, out);
        case 3:
            return wavelet::level_row<Lanes, 4, native, stream>(t, W, x0, x1, first, rows, out);
        case 4:
            return wavelet::level_row<Lanes, 8, native, stream>(t, W, x0, x1, first, rows, out);
        case 5:
            return wavelet::level_row<Lanes, 16, native, stream>(t, W, x0, x1, first, rows, out);
        default:
            return wavelet::level_row<Lanes, 0, native, stream>(t, W, x0, x1, first, rows, out);
    }
}

// wavelet_row with packed output: pixels [x0, x1) of row y of level j, three
// floats each, at `out`. `row(y)` returns the previous level's row y from
// absolute column `first`: four floats a pixel for level 1 (it reads the
// stabilised picture), three (packed) for the later levels. Channels 0 to 2
// have the bits wavelet_row gives them.
template <typename Lanes = DenoiseLanes, bool stream = wavelet::k_streams_by_default<Lanes>,
          typename Row>
void packed_wavelet_row(std::uint32_t level, std::uint32_t W, std::uint32_t H, std::uint32_t x0,
                        std::uint32_t x1, std::uint32_t y, std::uint32_t first, Row&& row,
                        float* out) {
    const std::int64_t t = std::int64_t{1} << (level - 1);
    const std::int64_t last_y = std::int64_t{H} - 1;
    const float* rows[5];
    for (int a = -2; a <= 2; ++a) {
        const std::int64_t yy = std::clamp<std::int64_t>(std::int64_t{y} + a * t, 0, last_y);
        rows[a + 2] = row(static_cast<std::uint32_t>(yy));
    }
    if (level == 1) {
        wavelet::packed_level_row_of<Lanes, 4, stream>(level, t, W, x0, x1, first, rows, out);
    } else {
        wavelet::packed_level_row_of<Lanes, 3, stream>(level, t, W, x0, x1, first, rows, out);
    }
}

}  // namespace palomir::kernels
