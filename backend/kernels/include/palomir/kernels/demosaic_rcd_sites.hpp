#pragma once

// The ratio-corrected stages over a run of a row, one colour of site at a
// time. A Bayer row alternates a green site with a red (or blue) one, and
// four of the five stages compute a real estimate at one of the two only
// (green, the diagonal directions and red-blue at red and blue sites, red-blue
// at green at green sites); at the other they copy or write a constant. Run
// over neighbouring pixels, every lane computes both and keeps one, so half
// the arithmetic is thrown away. Here a block of twice as many pixels as V
// has lanes goes as two vectors: the even pixels and the odd ones, each of one
// colour, which the stage is called with as a constant, so that the compiler
// keeps only what that colour selects. Each lane still computes what the
// per-pixel function computes for its pixel, so the bits are the same.
//
// Pure functions over caller memory; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "palomir/kernels/demosaic_lanes.hpp"
#include "palomir/kernels/demosaic_rcd.hpp"

namespace palomir::kernels::rcd {

// Lane k holds pixel 2k + Phase of a block of twice as many pixels as V has
// lanes, whose first pixel is at `block`; it reads no pixel outside the block's
// neighbourhood.
template <typename V, int Phase>
struct SiteLanes {
    const float* block;
    std::ptrdiff_t row;
    std::ptrdiff_t pixel;

    template <std::size_t... K>
    static V every_other(V low, V high, std::index_sequence<K...>) {
        return __builtin_shufflevector(low, high, (2 * static_cast<int>(K) + Phase)...);
    }

    V operator()(std::int32_t dx, std::int32_t dy, std::int32_t channel = 0) const {
        const float* at = block + dy * row + dx * pixel;
        V v;
        if (pixel == 1) {
            V low;
            V high;
            std::memcpy(&low, at, sizeof low);
            std::memcpy(&high, at + pixels_of<V>, sizeof high);
            return every_other(low, high, std::make_index_sequence<pixels_of<V>>{});
        }
        for (std::uint32_t k = 0; k < pixels_of<V>; ++k) {
            v[k] = at[(2 * static_cast<std::ptrdiff_t>(k) + Phase) * pixel + channel];
        }
        return v;
    }
};

// The colours of pixels x to x + lanes - 1 of row y.
template <typename V>
LaneInts<V> site_colors(const shared::DemosaicParameters& p, std::int64_t x, std::int64_t y) {
    const auto a = static_cast<std::int32_t>(site_color(p, x, y));
    const auto b = static_cast<std::int32_t>(site_color(p, x + 1, y));
    LaneInts<V> colors;
    for (std::uint32_t k = 0; k < pixels_of<V>; ++k) colors[k] = k % 2 == 0 ? a : b;
    return colors;
}

namespace sites_detail {

// Pixels 2k (from `even`) and 2k + 1 (from `odd`) of a block, `Out` floats a
// pixel.
template <typename V, std::uint32_t Out, std::size_t... K>
inline void store_interleaved(float* out, const V* even, const V* odd,
                              std::index_sequence<K...>) {
    constexpr int L = static_cast<int>(pixels_of<V>);
    if constexpr (Out == 1) {
        const V low = __builtin_shufflevector(
            even[0], odd[0], ((K % 2 == 0 ? 0 : L) + static_cast<int>(K) / 2)...);
        const V high = __builtin_shufflevector(
            even[0], odd[0], ((K % 2 == 0 ? 0 : L) + L / 2 + static_cast<int>(K) / 2)...);
        std::memcpy(out, &low, sizeof low);
        std::memcpy(out + L, &high, sizeof high);
    } else {
        for (int k = 0; k < L; ++k) {
            for (std::uint32_t c = 0; c < Out; ++c) {
                out[Out * (2 * k) + c] = even[c][k];
                out[Out * (2 * k + 1) + c] = odd[c][k];
            }
        }
    }
}

template <typename V, std::uint32_t Out, int EvenColor, int OddColor, std::size_t N,
          typename Compute>
inline std::int64_t blocks(const std::array<DirectLanes<V>, N>& windows, std::int64_t count,
                           float* out, Compute& compute) {
    constexpr std::int64_t k_block = 2 * std::int64_t{pixels_of<V>};
    const LaneInts<V> even_colors = LaneInts<V>{} + EvenColor;
    const LaneInts<V> odd_colors = LaneInts<V>{} + OddColor;
    std::int64_t done = 0;
    for (; done + k_block <= count; done += k_block) {
        std::array<SiteLanes<V, 0>, N> even;
        std::array<SiteLanes<V, 1>, N> odd;
        for (std::size_t i = 0; i < N; ++i) {
            const float* block = windows[i].centre + done * windows[i].pixel;
            even[i] = {block, windows[i].row, windows[i].pixel};
            odd[i] = {block, windows[i].row, windows[i].pixel};
        }
        V e[Out];
        V o[Out];
        compute(even_colors, even, e);
        compute(odd_colors, odd, o);
        store_interleaved<V, Out>(out + Out * done, e, o,
                                  std::make_index_sequence<pixels_of<V>>{});
    }
    return done;
}

}  // namespace sites_detail

// Pixels x to x + count - 1 of row y (count a whole number of V's lanes), from
// `windows` centred on pixel x, into out (`Out` floats a pixel):
// compute(colors, windows, values) gives the V's of `Out` values of the pixels
// whose colours are `colors`, read through `windows`.
template <typename V, std::uint32_t Out, std::size_t N, typename Compute>
inline void by_site_color(const shared::DemosaicParameters& p, std::int64_t x, std::int64_t y,
                          const std::array<DirectLanes<V>, N>& windows, std::int64_t count,
                          float* out, Compute&& compute) {
    const std::uint32_t even = site_color(p, x, y);
    const std::uint32_t odd = site_color(p, x + 1, y);
    std::int64_t done = 0;
    using sites_detail::blocks;
    if (even == 1) {
        done = odd == 0 ? blocks<V, Out, 1, 0>(windows, count, out, compute)
                        : blocks<V, Out, 1, 2>(windows, count, out, compute);
    } else if (odd == 1) {
        done = even == 0 ? blocks<V, Out, 0, 1>(windows, count, out, compute)
                         : blocks<V, Out, 2, 1>(windows, count, out, compute);
    }
    // What is left, fewer pixels than a block, as neighbouring pixels.
    for (; done + pixels_of<V> <= count; done += pixels_of<V>) {
        std::array<DirectLanes<V>, N> shifted;
        for (std::size_t i = 0; i < N; ++i) {
            shifted[i] = {windows[i].centre + done * windows[i].pixel, windows[i].row,
                          windows[i].pixel};
        }
        V v[Out];
        compute(site_colors<V>(p, x + done, y), shifted, v);
        for (std::uint32_t k = 0; k < pixels_of<V>; ++k) {
            for (std::uint32_t c = 0; c < Out; ++c) out[Out * (done + k) + c] = v[c][k];
        }
    }
}

}  // namespace palomir::kernels::rcd
