#pragma once

// Arithmetic that the demosaicing stages write once for one pixel (float) and
// for neighbouring pixels of a row at once (Float4, Float8 or Float16, the
// compiler's vectors of four, eight or sixteen lanes), so that the kernels
// compute runs of a row several pixels at a time and the CPU twins one at a
// time with the same operations, lane by lane, and so the same bits: IEEE
// addition, multiplication and division, minimum and maximum as std::min and
// std::max choose, the absolute value by clearing the sign, and selection.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace palomir::kernels {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
// Eight and sixteen pixels, for code built for AVX2 and AVX-512: each lane
// computes what it computes in Float4.
using Float8 = float __attribute__((vector_size(32)));
using Float16 = float __attribute__((vector_size(64)));

// The pixels a value holds (1 for a float), and its lanes' integers.
template <typename V>
inline constexpr std::uint32_t pixels_of = sizeof(V) / sizeof(float);
template <typename V>
using LaneInts = decltype(V{} < V{});

// v in every lane (v - 0 is v for every float, so this is a plain broadcast).
template <typename V>
inline V splat(float v) {
    if constexpr (sizeof(V) == sizeof(float)) {
        return v;
    } else {
        return v - V{};
    }
}

inline float lane_max(float a, float b) { return std::max(a, b); }
template <typename V>
inline V lane_max(V a, V b) {
    return a < b ? b : a;
}
inline float lane_min(float a, float b) { return std::min(a, b); }
template <typename V>
inline V lane_min(V a, V b) {
    return b < a ? b : a;
}
inline float lane_abs(float a) { return std::fabs(a); }
template <typename V>
inline V lane_abs(V a) {
    LaneInts<V> bits;
    std::memcpy(&bits, &a, sizeof bits);
    bits &= 0x7fffffff;
    std::memcpy(&a, &bits, sizeof a);
    return a;
}

// `a` where `mask` holds (true, or all bits set in a lane), else `b`.
inline float lane_select(bool mask, float a, float b) { return mask ? a : b; }
template <typename V>
inline V lane_select(LaneInts<V> mask, V a, V b) {
    return mask ? a : b;
}

namespace lanes {

// Channel C of the pixels of V from the four Vs q0 to q3 that hold them whole (four
// floats a pixel): two shuffles pick it out of each half, a third joins them.
template <typename V, int C, std::size_t... Half, std::size_t... All>
inline V channel_of(V q0, V q1, V q2, V q3, std::index_sequence<Half...>,
                    std::index_sequence<All...>) {
    const auto low = __builtin_shufflevector(q0, q1, (4 * static_cast<int>(Half) + C)...);
    const auto high = __builtin_shufflevector(q2, q3, (4 * static_cast<int>(Half) + C)...);
    return __builtin_shufflevector(low, high, static_cast<int>(All)...);
}

// Channel `channel` of the pixels of V from `pixels` (four floats a pixel).
template <typename V>
inline V channel_of(const float* pixels, std::int32_t channel) {
    // Four loads into registers (one copy into an array of four would be a
    // string move through the stack).
    const auto load = [&](std::size_t k) {
        V v;
        std::memcpy(&v, pixels + k * pixels_of<V>, sizeof v);
        return v;
    };
    const V q0 = load(0);
    const V q1 = load(1);
    const V q2 = load(2);
    const V q3 = load(3);
    const auto half = std::make_index_sequence<pixels_of<V> / 2>{};
    const auto all = std::make_index_sequence<pixels_of<V>>{};
    switch (channel) {
        case 0:
            return channel_of<V, 0>(q0, q1, q2, q3, half, all);
        case 1:
            return channel_of<V, 1>(q0, q1, q2, q3, half, all);
        case 2:
            return channel_of<V, 2>(q0, q1, q2, q3, half, all);
        default:
            return channel_of<V, 3>(q0, q1, q2, q3, half, all);
    }
}

// Within each group of four lanes: a's and b's first two lanes taken in
// turn (Half 0) or their last two (Half 1).
template <int Half, typename V, std::size_t... E>
inline V unpacked(V a, V b, std::index_sequence<E...>) {
    constexpr int n = static_cast<int>(pixels_of<V>);
    return __builtin_shufflevector(
        a, b,
        (static_cast<int>(E) / 4 * 4 + 2 * Half + static_cast<int>(E) % 4 / 2 +
         (static_cast<int>(E) % 2 == 1 ? n : 0))...);
}

// Within each group of four lanes: lanes Half * 2 and Half * 2 + 1 of a,
// then the same of b.
template <int Half, typename V, std::size_t... E>
inline V paired(V a, V b, std::index_sequence<E...>) {
    constexpr int n = static_cast<int>(pixels_of<V>);
    return __builtin_shufflevector(
        a, b,
        (static_cast<int>(E) / 4 * 4 + 2 * Half + static_cast<int>(E) % 2 +
         (static_cast<int>(E) % 4 >= 2 ? n : 0))...);
}

template <std::size_t G, typename V>
inline void store_group(const V (&b)[4], float* out) {
    constexpr int at = static_cast<int>(4 * G);
    for (std::size_t k = 0; k < 4; ++k) {
        const Float4 pixel = __builtin_shufflevector(b[k], b[k], at, at + 1, at + 2, at + 3);
        std::memcpy(out + 4 * k, &pixel, sizeof pixel);
    }
}

template <typename V, std::size_t... G>
inline void store_groups(const V (&b)[4], float* out, std::index_sequence<G...>) {
    (..., (store_group<G>(b, out + 16 * G)));
}

// The pixels of V of four channels, one V each (v[0] to v[3]), as four
// floats a pixel: each group of four lanes transposed in registers, then
// stored a pixel at a time (sixteen single stores a group cost more).
template <typename V>
inline void store_four_channels(const V* v, float* out) {
    const auto lanes = std::make_index_sequence<pixels_of<V>>{};
    const V a0 = unpacked<0>(v[0], v[1], lanes);
    const V a1 = unpacked<1>(v[0], v[1], lanes);
    const V a2 = unpacked<0>(v[2], v[3], lanes);
    const V a3 = unpacked<1>(v[2], v[3], lanes);
    // Pixel 4 * g + k of group g in b[k].
    const V b[4] = {paired<0>(a0, a2, lanes), paired<1>(a0, a2, lanes), paired<0>(a1, a3, lanes),
                    paired<1>(a1, a3, lanes)};
    store_groups(b, out, std::make_index_sequence<pixels_of<V> / 4>{});
}

}  // namespace lanes

// The windows of neighbouring pixels of a row, as many as V has lanes: lane k
// reads the sample of pixel k at the offset, from memory that holds the whole
// neighbourhood (and reads no more than the pixels of the lanes).
template <typename V>
struct DirectLanes {
    const float* centre;
    std::ptrdiff_t row;
    std::ptrdiff_t pixel;

    V operator()(std::int32_t dx, std::int32_t dy, std::int32_t channel = 0) const {
        const float* at = centre + dy * row + dx * pixel;
        V v;
        if (pixel == 1) {
            std::memcpy(&v, at + channel, sizeof v);
        } else if (pixels_of<V> == 16 && pixel == 4) {
            // Sixteen single loads cost more than four whole loads and three
            // shuffles; for fewer lanes the single loads cost less.
            v = lanes::channel_of<V>(at, channel);
        } else {
            for (std::uint32_t k = 0; k < pixels_of<V>; ++k) v[k] = at[k * pixel + channel];
        }
        return v;
    }
};

using DirectWindow4 = DirectLanes<Float4>;

}  // namespace palomir::kernels
