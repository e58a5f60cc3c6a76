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
#include <cstddef>
#include <cstdint>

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
template <typename Q>
inline void apply(const shared::OutputTransformSettings& s, Q& q) {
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
    r = compress(s.channels[0], select(black, splat<V>(0.0f), r), safe);
    g = compress(s.channels[1], select(black, splat<V>(0.0f), g), safe);
    b = compress(s.channels[2], select(black, splat<V>(0.0f), b), safe);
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
}

}  // namespace output_transform

// `count` RGBA pixels; alpha copied. `in` and `out` may be the same pixels.
// Thirty-two pixels at a time, as four interleaved groups of eight, the row's
// last few pixels as one such run filled up with zeros.
inline void output_transform_row(const shared::OutputTransformSettings& s, const float* in,
                                 float* out, std::size_t count) {
    fastmath::interleaved_row<4>(in, out, count, [&](auto& q) { output_transform::apply(s, q); });
}

}  // namespace palomir::kernels
