#pragma once

// "dither": triangular noise of one quantisation step added to the colour
// channels of output-encoded pixels before they are quantised. The noise is a
// hash of the pixel's absolute position and the channel only, so every tile,
// render and processor gives each pixel the same noise. Shared by the kernel
// and by the dither node's CPU twin, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/interleaved.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 28 bytes.
struct DitherParameters {
    TileGeometry geometry;
    float step;  // one quantisation step, 1 / (2^bits - 1)
};
static_assert(sizeof(DitherParameters) == 28);

}  // namespace shared

namespace dither {

// One 32-bit word, or a vector of them (the same operations lane by lane).
template <typename W>
inline constexpr W hash(W v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

// Two seeds per colour channel: red, green, blue.
inline constexpr std::uint32_t k_seeds[3][2] = {
    {0x00000000u, 0x688990c0u},
    {0xd1132181u, 0x53f1e9ddu},
    {0xd97e5ed1u, 0x5c45d53eu},
};

// The hashes of row y that the column hashes start from: channel c's seed k
// at [2 c + k].
struct RowSeeds {
    std::uint32_t values[6];
};

inline RowSeeds row_seeds(std::uint32_t y) {
    RowSeeds seeds{};
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 2; ++k) seeds.values[2 * c + k] = hash(y ^ k_seeds[c][k]);
    }
    return seeds;
}

// A uniform value in [0, 1) with 24 bits.
inline float uniform(std::uint32_t x, std::uint32_t row_hash) {
    return static_cast<float>(hash(x ^ row_hash) >> 8) * 0x1p-24f;
}

// The noise of channel c at column x: triangular on [-step, step).
inline float noise(const RowSeeds& seeds, int c, std::uint32_t x, float step) {
    return (uniform(x, seeds.values[2 * c]) + uniform(x, seeds.values[2 * c + 1]) - 1.0f) * step;
}

using Words = std::uint32_t __attribute__((vector_size(32)));
using WideWords = std::uint32_t __attribute__((vector_size(64)));

// noise() of eight columns at once, one a lane (or of sixteen, with
// WideWords and fastmath::WideLanes). The hashes' top 24 bits fit a signed
// word, so their conversion is exact either way.
template <typename W = Words, typename V = fastmath::Lanes>
inline V noise_lanes(const RowSeeds& seeds, int c, W x, float step) {
    const auto uniform_lanes = [&](std::uint32_t row_hash) {
        const W h = hash(x ^ row_hash) >> 8;
        return __builtin_convertvector(std::bit_cast<fastmath::IntOf<V>>(h), V) * 0x1p-24f;
    };
    return (uniform_lanes(seeds.values[2 * c]) + uniform_lanes(seeds.values[2 * c + 1]) - 1.0f) *
           step;
}

}  // namespace dither

// `count` RGBA pixels of image row y from image column x0 on: the noise added
// to red, green and blue, alpha copied. `in` and `out` may be the same pixels.
// Eight pixels at a time with one lane per channel, so that the hashes run as
// vector code and each channel's sums are those of noise() pixel by pixel.
inline void dither_row(float step, std::uint32_t x0, std::uint32_t y, const float* in, float* out,
                       std::size_t count) {
    const dither::RowSeeds seeds = dither::row_seeds(y);
    constexpr dither::Words lane{0, 1, 2, 3, 4, 5, 6, 7};
    for (std::size_t i = 0; i < count; i += fastmath::k_lanes) {
        const std::size_t n = std::min<std::size_t>(fastmath::k_lanes, count - i);
        fastmath::Quad q = fastmath::load_quad(in + 4 * i, n);
        const dither::Words x = static_cast<std::uint32_t>(x0 + i) + lane;
        q.r = q.r + dither::noise_lanes(seeds, 0, x, step);
        q.g = q.g + dither::noise_lanes(seeds, 1, x, step);
        q.b = q.b + dither::noise_lanes(seeds, 2, x, step);
        fastmath::store_quad(q, out + 4 * i, n);
    }
}

// dither_row's bits sixteen pixels at a time, one lane per channel, for code
// built for AVX-512; the row's last few pixels as one such run filled up
// with zeros.
inline void dither_row_wide(float step, std::uint32_t x0, std::uint32_t y, const float* in,
                            float* out, std::size_t count) {
    using fastmath::WideLanes;
    const dither::RowSeeds seeds = dither::row_seeds(y);
    constexpr std::size_t run = 16;
    constexpr dither::WideWords lane{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < count; i += run) {
        fastmath::RowRun<run> r(in, out, i, count);
        fastmath::InterleavedQuad<1, WideLanes> q = fastmath::load_quads<1, WideLanes>(r.from());
        const dither::WideWords x = static_cast<std::uint32_t>(x0 + i) + lane;
        q.r.part[0] =
            q.r.part[0] + dither::noise_lanes<dither::WideWords, WideLanes>(seeds, 0, x, step);
        q.g.part[0] =
            q.g.part[0] + dither::noise_lanes<dither::WideWords, WideLanes>(seeds, 1, x, step);
        q.b.part[0] =
            q.b.part[0] + dither::noise_lanes<dither::WideWords, WideLanes>(seeds, 2, x, step);
        fastmath::store_quads(q, r.to());
        r.finish();
    }
}

}  // namespace palomir::kernels
