#pragma once

// "output_transform": linear Rec.2020 into the output's primaries, colours
// outside the output gamut drawn back inside by a per-channel compression of
// their distance below the largest channel, display-referred values limited
// to the peak with their hue kept, then the output's transfer curve. Shared by
// the kernel and by the output transform node's CPU twin, so both compute the
// same bits; many pixels at a time through fastmath (its powers' errors
// apply to the compression and to the sRGB and Adobe RGB curves).
//
// Pure functions; any thread.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/interleaved.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// One output channel's distance compression. Disabled channels are only
// clamped to the range from 0 to the largest channel.
struct ChannelCompression {
    std::uint32_t enabled;  // 1 or 0
    float threshold;
    float scale;
    float power;
};
static_assert(sizeof(ChannelCompression) == 16);

// Transfer curve numbers.
inline constexpr std::uint32_t k_output_transfer_linear = 0;
inline constexpr std::uint32_t k_output_transfer_srgb = 1;
inline constexpr std::uint32_t k_output_transfer_adobe_rgb = 2;

// Everything of the block after its tile geometry.
struct OutputTransformSettings {
    float rec2020_to_target[9];  // row-major
    ChannelCompression channels[3];
    std::uint32_t transfer;
    // The largest output value of display-referred input; 0 for no limit.
    float peak;
};
static_assert(sizeof(OutputTransformSettings) == 92);

// The kernel's block at buffer index 0: 116 bytes.
struct OutputTransformParameters {
    TileGeometry geometry;
    OutputTransformSettings settings;
};
static_assert(sizeof(OutputTransformParameters) == 116);

}  // namespace shared

namespace output_transform {

using fastmath::select;
using fastmath::splat;

// Channel value c of a pixel whose largest channel is m (> 0). V is Lanes,
// or several groups of lanes (interleaved.hpp).
template <typename V>
inline V compress(const shared::ChannelCompression& k, V c, V m) {
    const V d = (m - c) / m;
    V compressed = d;
    // Most pixels lie inside the gamut: their lanes skip the powers.
    if (k.enabled != 0 && fastmath::any(d > k.threshold)) {
        const V over = d - k.threshold;
        // Lanes at or below the threshold compute a NaN here and are not kept.
        const V ratio = fastmath::pow(over / k.scale, k.power);
        const V root = fastmath::pow(1.0f + ratio, 1.0f / k.power);
        compressed = select(d > k.threshold, k.threshold + over / root, d);
    }
    const V e = fastmath::min(compressed, splat<V>(1.0f));
    return select(e == d, c, m - m * e);
}

// compress() for the lanes whose distance is not beyond the threshold of an
// enabled channel, without the powers; the lanes whose distance is are added
// to `beyond`, and what this gives them is not kept.
template <typename V, typename M>
inline V compress_within(const shared::ChannelCompression& k, V c, V m, M& beyond) {
    const V d = (m - c) / m;
    if (k.enabled != 0) beyond = beyond | (d > k.threshold);
    const V e = fastmath::min(d, splat<V>(1.0f));
    return select(e == d, c, m - m * e);
}

template <typename V>
inline V transfer(std::uint32_t curve, V v) {
    switch (curve) {
        case shared::k_output_transfer_srgb: {
            const V encoded = 1.055f * fastmath::pow(v, 1.0f / 2.4f) - 0.055f;
            return select(v > 0.0031308f, encoded, 12.92f * v);
        }
        case shared::k_output_transfer_adobe_rgb:
            return fastmath::pow(v, 256.0f / 563.0f);
        default:
            return v;
    }
}

// The pixels of `q` (a Quad, or an InterleavedQuad) transformed in place.
// With Compressing false the compression's powers are left out: the lanes
// that need them are returned (all bits set), and only the others keep
// apply()'s bits; black lanes never need them.
template <bool Compressing = true, typename Q>
inline auto transform(const shared::OutputTransformSettings& s, Q& q) {
    using V = decltype(q.r);
    const float* m = s.rec2020_to_target;
    V r = m[0] * q.r + m[1] * q.g + m[2] * q.b;
    V g = m[3] * q.r + m[4] * q.g + m[5] * q.b;
    V b = m[6] * q.r + m[7] * q.g + m[8] * q.b;

    const auto nan = (r != r) | (g != g) | (b != b);
    const V largest = fastmath::max(fastmath::max(r, g), b);
    const auto black = nan | ~(largest > 0.0f);
    // Black lanes divide by a safe 1 and are replaced by 0 below.
    const V safe = select(black, splat<V>(1.0f), largest);
    auto beyond = black ^ black;
    if constexpr (Compressing) {
        r = compress(s.channels[0], select(black, splat<V>(0.0f), r), safe);
        g = compress(s.channels[1], select(black, splat<V>(0.0f), g), safe);
        b = compress(s.channels[2], select(black, splat<V>(0.0f), b), safe);
    } else {
        r = compress_within(s.channels[0], select(black, splat<V>(0.0f), r), safe, beyond);
        g = compress_within(s.channels[1], select(black, splat<V>(0.0f), g), safe, beyond);
        b = compress_within(s.channels[2], select(black, splat<V>(0.0f), b), safe, beyond);
        beyond = beyond & ~black;
    }
    r = select(black, splat<V>(0.0f), r);
    g = select(black, splat<V>(0.0f), g);
    b = select(black, splat<V>(0.0f), b);

    if (s.peak > 0.0f) {
        const V top = fastmath::max(fastmath::max(r, g), b);
        const auto over = top > s.peak;
        const V factor = select(over, s.peak / select(over, top, splat<V>(1.0f)), splat<V>(1.0f));
        r = select(over, r * factor, r);
        g = select(over, g * factor, g);
        b = select(over, b * factor, b);
    }

    q.r = transfer(s.transfer, r);
    q.g = transfer(s.transfer, g);
    q.b = transfer(s.transfer, b);
    return beyond;
}

template <typename Q>
inline void apply(const shared::OutputTransformSettings& s, Q& q) {
    transform(s, q);
}

// The lanes of an interleaved mask as bits, group after group.
template <typename M>
inline std::uint64_t lane_bits(const M& m) {
    std::uint64_t bits = 0;
    int at = 0;
    for (int k = 0; k < M::parts; ++k) {
        for (int lane = 0; lane < fastmath::lanes_of<typename M::Part>; ++lane, ++at) {
            bits |= static_cast<std::uint64_t>(m.part[k][lane] & 1) << at;
        }
    }
    return bits;
}

#if defined(__x86_64__)
// The same bits of groups of sixteen lanes, one mask move a group: the lane
// loop above compiles to an extraction, a shift and an or a lane.
template <int N>
__attribute__((target("avx512f,avx512dq"))) inline std::uint64_t lane_bits(
    const fastmath::InterleavedMask<N, fastmath::IntOf<fastmath::WideLanes>>& m) {
    std::uint64_t bits = 0;
    for (int k = 0; k < N; ++k) {
        bits |= std::uint64_t{_mm512_movepi32_mask(std::bit_cast<__m512i>(m.part[k]))} << (16 * k);
    }
    return bits;
}
#endif

// The pixels a row put aside for the compression's powers: their inputs in
// the order they were met and the row positions their outputs go to.
template <std::size_t Run>
struct AsidePixels {
    float pixels[4 * 2 * Run];
    std::uint32_t positions[2 * Run];
    std::size_t count = 0;
};

// The first `n` (at most Run) pixels set aside transformed with the powers,
// as one run of Groups groups filled up with zeros, written to their places
// in `out`, and dropped from `aside`.
template <int Groups, typename Group, std::size_t Run>
inline void transform_aside(const shared::OutputTransformSettings& s, AsidePixels<Run>& aside,
                            std::size_t n, float* out) {
    float pixels[4 * Run];
    std::memset(pixels, 0, sizeof pixels);
    std::memcpy(pixels, aside.pixels, n * 4 * sizeof(float));
    fastmath::InterleavedQuad<Groups, Group> q = fastmath::load_quads<Groups, Group>(pixels);
    apply(s, q);
    fastmath::store_quads(q, pixels);
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(out + 4 * std::size_t{aside.positions[i]}, pixels + 4 * i, 4 * sizeof(float));
    }
    aside.count -= n;
    std::memmove(aside.pixels, aside.pixels + 4 * n, aside.count * 4 * sizeof(float));
    std::memmove(aside.positions, aside.positions + n, aside.count * sizeof(std::uint32_t));
}

}  // namespace output_transform

// `count` RGBA pixels; alpha copied. `in` and `out` may be the same pixels.
// Thirty-two pixels at a time, as four interleaved groups of eight, the row's
// last few pixels as one such run filled up with zeros.
inline void output_transform_row(const shared::OutputTransformSettings& s, const float* in,
                                 float* out, std::size_t count) {
    fastmath::interleaved_row<4>(in, out, count, [&](auto& q) { output_transform::apply(s, q); });
}

// output_transform_row's bits, faster where few pixels lie beyond a
// channel's threshold (the compression's powers cost more than the rest of
// the transform): every run of Groups groups is transformed without the
// powers, and the few pixels that need them are set aside, before their run
// is written, and transformed together once a run's worth has gathered (and
// at the row's end), over the outputs their run wrote. Lanes never mix, so
// each pixel gets the bits apply() gives it in any run. For the wide rows of
// processors with AVX-512, whose runs hold up to 64 pixels: the fewer
// powers repay the gathering there, and a run with a single pixel beyond the
// threshold no longer takes the powers for all of its lanes.
template <typename Group, int Groups>
inline void output_transform_row_aside(const shared::OutputTransformSettings& s, const float* in,
                                       float* out, std::size_t count) {
    constexpr std::size_t run = static_cast<std::size_t>(Groups) * fastmath::lanes_of<Group>;
    static_assert(run <= 64, "a run's lanes fit the bits of a word");
    output_transform::AsidePixels<run> aside;
    for (std::size_t i = 0; i < count; i += run) {
        fastmath::RowRun<run> r(in, out, i, count);
        const float* from = r.from();
        fastmath::InterleavedQuad<Groups, Group> q = fastmath::load_quads<Groups, Group>(from);
        // Zeros are black, so the filled-up lanes never need the powers.
        std::uint64_t beyond =
            output_transform::lane_bits(output_transform::transform<false>(s, q));
        // Read before the run's outputs are written: `in` may be `out`.
        for (; beyond != 0; beyond &= beyond - 1) {
            const auto lane = static_cast<std::size_t>(std::countr_zero(beyond));
            std::memcpy(aside.pixels + 4 * aside.count, from + 4 * lane, 4 * sizeof(float));
            aside.positions[aside.count++] = static_cast<std::uint32_t>(i + lane);
        }
        fastmath::store_quads(q, r.to());
        r.finish();
        if (aside.count >= run)
            output_transform::transform_aside<Groups, Group>(s, aside, run, out);
    }
    if (aside.count > 0) {
        output_transform::transform_aside<Groups, Group>(s, aside, aside.count, out);
    }
}

}  // namespace palomir::kernels
