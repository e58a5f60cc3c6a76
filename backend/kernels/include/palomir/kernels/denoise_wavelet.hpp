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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace palomir::kernels {

// The à trous B3-spline weights w(-2) ... w(2).
inline constexpr float k_b3_weights[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

// The registers of the denoise rows: eight floats (two pixels of a level's
// sums), or sixteen in code built for AVX-512.
using DenoiseLanes = float __attribute__((vector_size(32)));
using WideDenoiseLanes = float __attribute__((vector_size(64)));

namespace wavelet {

#if defined(__x86_64__)
// Eight sixteen-float registers written at `out` (64-byte aligned) past the
// caches.
__attribute__((target("avx512f"))) inline void stream_run(float* out,
                                                          const WideDenoiseLanes* sums) {
    for (int k = 0; k < 8; ++k) {
        __m512 v;
        std::memcpy(&v, &sums[k], sizeof v);
        _mm512_stream_ps(out + 16 * k, v);
    }
}
#endif

// Writes a run's eight registers at `out`. Sixteen-float registers at a
// 64-byte boundary are written past the caches: a level is read back only by
// later steps, after far more than the caches hold has been written, so
// reading each line in first (as a plain store does) and keeping it would
// only cost memory traffic and push out the previous level's rows. The
// caller fences such stores before its results are read
// (wavelet::fence_streams).
//
// `by_register` writes the registers one by one from where they are; otherwise
// the run is copied as one block, which the compiler does through the stack
// with the load and store units, leaving the arithmetic units to the sums.
// The runs of tap spacings up to 4 are held back by those units, and the
// wider ones by the copy (measured: each way is about a tenth faster where
// it is used).
template <typename Lanes, bool by_register = false>
inline void store_run(float* out, const Lanes* sums) {
#if defined(__x86_64__)
    if constexpr (sizeof(Lanes) == sizeof(WideDenoiseLanes)) {
        if ((reinterpret_cast<std::uintptr_t>(out) & 63) == 0) {
            stream_run(out, sums);
            return;
        }
    }
#endif
    if constexpr (by_register) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            std::memcpy(out + k * (sizeof(Lanes) / sizeof(float)), &sums[k], sizeof(Lanes));
        }
    } else {
        std::memcpy(out, sums, 8 * sizeof(Lanes));
    }
}

// Orders the streamed stores of this thread before its later stores (the
// dispatch's end, which other threads wait for).
inline void fence_streams() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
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

// The sums of the runs of 16 (Lanes of two pixels) or 32 pixels (four) from
// column `start` on while a whole run fits before `end`, written from `out`
// on; returns the first column left. `rows[a]` points at the column `start`
// - 2 t of row a's pixels and `t` is the tap spacing, T when it is known at
// compile time (then the taps of neighbouring sums that read the same pixels
// are read once, and every tap is a fixed offset from its row's pointer).
// Each run gathers its 25 terms in eight registers (channel 3 too, to keep one
// run of floats), each lane adding its terms in the order of edge_pixel
// below: over the rows, then within each row over the columns. The registers
// are eight named variables and each row's five taps are written out with the
// row's three weights, so the compiler keeps the sums and weights in
// registers. `native` says the code is built for registers as wide as Lanes
// (AVX or AVX-512): channel 3 is then blended in, and the runs of tap
// spacings 8 and 16 store register by register (store_run).
template <typename Lanes, std::int64_t T, bool native = false>
std::int64_t runs(const float* const* rows, std::int64_t runtime_t, std::int64_t start,
                  std::int64_t end, float* out) {
    constexpr std::int64_t k_floats = sizeof(Lanes) / sizeof(float);
    constexpr std::int64_t k_run = 2 * k_floats;  // pixels: eight registers of four floats a pixel
    const std::int64_t t = T != 0 ? T : runtime_t;
    const std::int64_t step = 4 * t;  // floats between neighbouring taps
    const auto load = [](const float* q) {
        Lanes v;
        std::memcpy(&v, q, sizeof v);
        return v;
    };
    // Row a's weights: of its outer taps (b = -2, 2), its inner ones (-1, 1)
    // and its centre.
    Lanes weights[5][3];
    for (int a = 0; a < 5; ++a) {
        for (int b = 0; b < 3; ++b) weights[a][b] = k_b3_weights[a] * k_b3_weights[b] - Lanes{};
    }
    std::int64_t done = 0;
    for (; start + done + k_run <= end; done += k_run) {
        Lanes s0{}, s1{}, s2{}, s3{}, s4{}, s5{}, s6{}, s7{};
        const auto tap = [&](const float* q, Lanes w) {
            s0 += w * load(q);
            s1 += w * load(q + k_floats);
            s2 += w * load(q + 2 * k_floats);
            s3 += w * load(q + 3 * k_floats);
            s4 += w * load(q + 4 * k_floats);
            s5 += w * load(q + 5 * k_floats);
            s6 += w * load(q + 6 * k_floats);
            s7 += w * load(q + 7 * k_floats);
        };
#pragma GCC unroll 5
        for (int a = 0; a < 5; ++a) {
            // Taps b = -2 ... 2 of row a read from column start + b t on.
            const float* row_a = rows[a] + 4 * done;
            tap(row_a, weights[a][0]);
            tap(row_a + step, weights[a][1]);
            tap(row_a + 2 * step, weights[a][2]);
            tap(row_a + 3 * step, weights[a][1]);
            tap(row_a + 4 * step, weights[a][0]);
        }
        // Channel 3 is 1 (alpha), set before the store: blended in register by
        // register in native code, lane by lane in baseline code, which has no
        // blend instruction.
        if constexpr (native) {
            const Lanes sums[8] = {unit_alpha(s0), unit_alpha(s1), unit_alpha(s2), unit_alpha(s3),
                                   unit_alpha(s4), unit_alpha(s5), unit_alpha(s6), unit_alpha(s7)};
            store_run<Lanes, T >= 8>(out + 4 * done, sums);
        } else {
            Lanes sums[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
            for (Lanes& v : sums) {
                for (int k = 3; k < k_floats; k += 4) v[k] = 1.0f;
            }
            store_run(out + 4 * done, sums);
        }
    }
    return start + done;
}

// Pixel x of a level row with tap spacing t of an image whose last column is
// last_x, written at `o`: the reference that the runs add up like. rows[a] is
// as in level_row; taps outside the image are clamped to its edge; the terms
// go over the rows, then within each row over the columns; channel 3 is 1.
inline void edge_pixel(std::int64_t t, std::int64_t last_x, std::int64_t x, std::uint32_t first,
                       const float* const* rows, float* o) {
    o[0] = o[1] = o[2] = o[3] = 0.0f;
    for (int a = 0; a < 5; ++a) {
        for (int b = -2; b <= 2; ++b) {
            const float w = k_b3_weights[a] * k_b3_weights[b + 2];
            const std::int64_t xx = std::clamp<std::int64_t>(x + b * t, 0, last_x);
            const float* q = rows[a] + 4 * (xx - first);
            for (int k = 0; k < 4; ++k) o[k] += w * q[k];
        }
    }
    o[3] = 1.0f;
}

// Pixels [x0, x1) of row y of a level with tap spacing t (T as in runs) of a
// W x H image; rows[a] is row y + (a - 2) t (clamped) of the previous level
// from absolute column `first`; `native` as in runs.
template <typename Lanes, std::int64_t T, bool native = false>
void level_row(std::int64_t runtime_t, std::int64_t W, std::uint32_t x0, std::uint32_t x1,
               std::uint32_t first, const float* const* rows, float* out) {
    const std::int64_t t = T != 0 ? T : runtime_t;
    const std::int64_t last_x = W - 1;
    // Columns whose five taps all lie inside the image.
    const std::int64_t inner_begin = std::clamp<std::int64_t>(2 * t, x0, x1);
    const std::int64_t inner_end = std::clamp<std::int64_t>(last_x - 2 * t + 1, inner_begin, x1);
    const auto edge_pixel = [&](std::int64_t x) {
        wavelet::edge_pixel(t, last_x, x, first, rows, out + 4 * (x - x0));
    };
    for (std::int64_t x = x0; x < inner_begin; ++x) edge_pixel(x);
    // Fewer pixels than a narrow run, [begin, begin + count), adding their
    // terms in the same order.
    const auto partial = [&](std::int64_t begin, std::int64_t count) {
        constexpr std::int64_t k_most = 16;
        float sums[4 * k_most] = {};
        for (int a = 0; a < 5; ++a) {
            for (int b = -2; b <= 2; ++b) {
                const float w = k_b3_weights[a] * k_b3_weights[b + 2];
                const float* q = rows[a] + 4 * (begin + b * t - first);
                for (std::int64_t k = 0; k < 4 * count; ++k) sums[k] += w * q[k];
            }
        }
        for (std::int64_t k = 0; k < count; ++k) sums[4 * k + 3] = 1.0f;
        std::copy(sums, sums + 4 * count, out + 4 * (begin - x0));
    };
    const auto from = [&](std::int64_t column, const float** at) {
        for (int a = 0; a < 5; ++a) at[a] = rows[a] + 4 * (column - 2 * t - std::int64_t{first});
    };
    const float* at[5];
    std::int64_t start = inner_begin;
    if constexpr (sizeof(Lanes) > sizeof(DenoiseLanes)) {
        // The wide runs start where the output reaches a 64-byte boundary
        // (pixels are 16 bytes), so that they are written past the caches.
        const auto address = reinterpret_cast<std::uintptr_t>(out + 4 * (start - x0));
        const auto ahead = std::min<std::int64_t>(
            static_cast<std::int64_t>((64 - address % 64) % 64 / 16), inner_end - start);
        if (ahead > 0) partial(start, ahead);
        start += ahead;
        from(start, at);
        start = runs<Lanes, T, native>(at, t, start, inner_end, out + 4 * (start - x0));
    }
    // The narrow runs, then what is left.
    from(start, at);
    start = runs<DenoiseLanes, T, native>(at, t, start, inner_end, out + 4 * (start - x0));
    if (start < inner_end) partial(start, inner_end - start);
    for (std::int64_t x = inner_end; x < x1; ++x) edge_pixel(x);
}

}  // namespace wavelet

// Pixels [x0, x1) of row y of level j (1 to 5, tap spacing 2^(j-1)) of a
// W x H image from the previous level. `row(y)` returns the previous level's
// row y as four floats per pixel from absolute column `first` (valid over
// every column the taps read). Lanes is DenoiseLanes, or WideDenoiseLanes in
// code built for AVX-512; `native` is as in wavelet::runs; the bits are the
// same.
template <typename Lanes = DenoiseLanes, bool native = false, typename Row>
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
            return wavelet::level_row<Lanes, 1, native>(t, W, x0, x1, first, rows, out);
        case 2:
            return wavelet::level_row<Lanes, 2, native>(t, W, x0, x1, first, rows, out);
        case 3:
            return wavelet::level_row<Lanes, 4, native>(t, W, x0, x1, first, rows, out);
        case 4:
            return wavelet::level_row<Lanes, 8, native>(t, W, x0, x1, first, rows, out);
        case 5:
            return wavelet::level_row<Lanes, 16, native>(t, W, x0, x1, first, rows, out);
        default:
            return wavelet::level_row<Lanes, 0, native>(t, W, x0, x1, first, rows, out);
    }
}

}  // namespace palomir::kernels
