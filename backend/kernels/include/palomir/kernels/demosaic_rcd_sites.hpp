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
// Picking every other pixel out of a row costs two loads and shuffles a
// sample. For a stage that reads many samples of inputs of one float a pixel
// that costs about what the halved arithmetic saves; so their rows can be
// copied apart into their even and their odd pixels once, kept while the rows
// of a dispatch go down the same run (SiteRows), and read with one plain load
// a sample. Which form a stage takes (picked, copied, or neighbouring pixels
// as before) is measured on whole exports, not on rows that sit in the cache.
//
// Pure functions over caller memory and, for SiteRows, buffers borrowed from
// a scratch pool for its life; any thread.

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "palomir/kernels/demosaic_lanes.hpp"
#include "palomir/kernels/demosaic_rcd.hpp"
#include "palomir/kernels/scratch_pool.hpp"

namespace palomir::kernels::rcd {

// How far the stages read, at most.
inline constexpr std::int32_t k_site_reach = k_rcd_reach;

// Lane k holds pixel 2k + Phase of a block of twice as many pixels as V has
// lanes. An input of one float a pixel is read from its rows copied apart
// (Copied: one plain load a sample) or picked out of the image (two loads
// and shuffles); one of more floats a pixel from the image, a float a lane.
// None reads a pixel outside the block's neighbourhood.
template <typename V, int Phase, bool Copied>
struct SiteLanes {
    // The block's first pixel of the centre row in the image.
    const float* block;
    std::ptrdiff_t row;
    std::ptrdiff_t pixel;
    // Copied, for one float a pixel: the centre row's copied even pixels from
    // the block's first pixel less k_site_reach on, its odd pixels, and the
    // floats from one copied row to the next.
    const float* even;
    const float* odd;
    std::ptrdiff_t copied_row;

    template <std::size_t... K>
    static V every_other(V low, V high, std::index_sequence<K...>) {
        return __builtin_shufflevector(low, high, (2 * static_cast<int>(K) + Phase)...);
    }

    V operator()(std::int32_t dx, std::int32_t dy, std::int32_t channel = 0) const {
        V v;
        if (pixel == 1) {
            if constexpr (Copied) {
                const std::int32_t j = k_site_reach + Phase + dx;
                const float* at = ((j & 1) != 0 ? odd : even) + dy * copied_row + (j >> 1);
                std::memcpy(&v, at, sizeof v);
                return v;
            } else {
                // From the block's first pixel on, so as to read no further
                // than its last.
                const float* at = block + dy * row + dx;
                V low;
                V high;
                std::memcpy(&low, at, sizeof low);
                std::memcpy(&high, at + pixels_of<V>, sizeof high);
                return every_other(low, high, std::make_index_sequence<pixels_of<V>>{});
            }
        }
        const float* at = block + dy * row + dx * pixel;
        for (std::uint32_t k = 0; k < pixels_of<V>; ++k) {
            v[k] = at[(2 * static_cast<std::ptrdiff_t>(k) + Phase) * pixel + channel];
        }
        return v;
    }
};

// Pixels j of [begin, end) of a row of one float a pixel, read at
// from[j - k_site_reach], copied apart into even[j / 2] and odd[j / 2].
template <typename V, std::size_t... K>
inline void split_row(const float* from, std::int64_t begin, std::int64_t end, float* even,
                      float* odd, std::index_sequence<K...>) {
    constexpr std::int64_t L = pixels_of<V>;
    std::int64_t j = begin;
    if ((j & 1) != 0 && j < end) {
        odd[j >> 1] = from[j - k_site_reach];
        ++j;
    }
    for (; j + 2 * L <= end; j += 2 * L) {
        V low;
        V high;
        std::memcpy(&low, from + (j - k_site_reach), sizeof low);
        std::memcpy(&high, from + (j - k_site_reach + L), sizeof high);
        const V e = __builtin_shufflevector(low, high, (2 * static_cast<int>(K))...);
        const V o = __builtin_shufflevector(low, high, (2 * static_cast<int>(K) + 1)...);
        std::memcpy(even + (j >> 1), &e, sizeof e);
        std::memcpy(odd + (j >> 1), &o, sizeof o);
    }
    // From an even pixel on, a pair at a time, each half to its own row.
    // Subscripting a choice of the two rows (`(odd or even)[j >> 1]`) would
    // be shorter and is sound C++, but GCC 12 with -fsanitize=shift or
    // signed-integer-overflow (both part of undefined), at any -O level,
    // computes such an index in one branch of the choice only: the other
    // stores at an index left from an earlier pixel, or at a wild one.
    for (; j + 1 < end; j += 2) {
        even[j >> 1] = from[j - k_site_reach];
        odd[j >> 1] = from[j + 1 - k_site_reach];
    }
    if (j < end) even[j >> 1] = from[j - k_site_reach];
}

// The rows of up to three inputs of one float a pixel about a run, copied
// apart into their even and odd pixels and kept while the rows of one
// dispatch go down the same run, so that each is copied once and not once for
// every output row that reads it. The memory is borrowed from a pool for the
// object's life (a kernel call's) and reused by the calls after it, until the
// stages have gone unused for a while (ScratchPool); an object serves one
// dispatch's rows, in any order (a row that is not held is copied again).
class SiteRows {
  public:
    static constexpr std::size_t k_inputs = 3;
    // Enough for sixteen output rows (what the processor device hands a
    // thread at a time) and the reach above and below them.
    static constexpr std::int64_t k_rows = 24;

    // Rows y - reach to y + reach of input i, `centre` its pixel x of row y in
    // the image and `row` the floats from one of its rows to the next, over
    // pixels x - reach to x + count + reach - 1: the even pixels of row y from
    // x - k_site_reach on; the odd pixels are odd() floats further on, the next
    // row stride() floats.
    template <typename V>
    const float* rows(std::size_t i, const float* centre, std::ptrdiff_t row, std::int64_t x,
                      std::int64_t y, std::int64_t count, std::int32_t reach) {
        Input& in = inputs_[i];
        if (in.x != x || in.count != count || in.reach != reach || y - reach < in.first ||
            in.values == nullptr) {
            in.x = x;
            in.count = count;
            in.reach = reach;
            in.first = y - reach;
            const std::int64_t half = (count + 2 * k_site_reach) / 2 + 1;
            in.half = (half + 15) / 16 * 16;
            ScratchVector<float>& storage = (*storage_)[i];
            if (storage.size() < static_cast<std::size_t>(k_rows * 2 * in.half))
                storage.resize(static_cast<std::size_t>(k_rows * 2 * in.half));
            in.values = storage.data();
            in.held.fill(k_none);
        }
        const std::int64_t stride = 2 * in.half;
        if (y + reach >= in.first + k_rows) {
            // Keep the rows still to be read at the front.
            const std::int64_t first = y - reach;
            const std::int64_t shift = first - in.first;
            for (std::int64_t k = 0; k < k_rows; ++k) {
                const std::int64_t from = k + shift;
                if (from < k_rows && in.held[from] != k_none) {
                    std::memcpy(in.values + k * stride, in.values + from * stride,
                                sizeof(float) * static_cast<std::size_t>(stride));
                    in.held[k] = in.held[from];
                } else {
                    in.held[k] = k_none;
                }
            }
            in.first = first;
        }
        for (std::int32_t dy = -reach; dy <= reach; ++dy) {
            const std::int64_t k = y + dy - in.first;
            if (in.held[k] == y + dy) continue;
            float* even = in.values + k * stride;
            split_row<V>(centre + dy * row, k_site_reach - reach, k_site_reach + count + reach,
                         even, even + in.half, std::make_index_sequence<pixels_of<V>>{});
            in.held[k] = y + dy;
        }
        return in.values + (y - in.first) * stride;
    }

    std::ptrdiff_t odd(std::size_t i) const { return inputs_[i].half; }
    std::ptrdiff_t stride(std::size_t i) const { return 2 * inputs_[i].half; }

  private:
    static constexpr std::int64_t k_none = INT64_MIN;

    struct Input {
        std::int64_t x = 0;
        std::int64_t count = -1;
        std::int32_t reach = -1;
        std::int64_t first = 0;
        std::int64_t half = 0;
        float* values = nullptr;
        std::array<std::int64_t, k_rows> held{};
    };

    using Storage = std::array<ScratchVector<float>, k_inputs>;
    static ScratchPool<Storage>& pool() {
        static auto* const made = new ScratchPool<Storage>();
        return *made;
    }

    std::array<Input, k_inputs> inputs_;
    ScratchPool<Storage>::Lease storage_ = pool().borrow();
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
inline void store_interleaved(float* out, const V* even, const V* odd, std::index_sequence<K...>) {
    constexpr int L = static_cast<int>(pixels_of<V>);
    if constexpr (Out == 1) {
        const V low = __builtin_shufflevector(even[0], odd[0],
                                              ((K % 2 == 0 ? 0 : L) + static_cast<int>(K) / 2)...);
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

template <typename V, std::uint32_t Out, int EvenColor, int OddColor, bool Copied, std::size_t N,
          typename Compute>
inline std::int64_t blocks(std::int64_t x, std::int64_t y,
                           const std::array<DirectLanes<V>, N>& windows,
                           const std::array<std::int32_t, N>& reaches, std::int64_t count,
                           float* out, SiteRows* copies, Compute& compute) {
    constexpr std::int64_t k_block = 2 * std::int64_t{pixels_of<V>};
    const LaneInts<V> even_colors = LaneInts<V>{} + EvenColor;
    const LaneInts<V> odd_colors = LaneInts<V>{} + OddColor;
    std::array<const float*, N> copied{};
    std::array<std::ptrdiff_t, N> odd_at{};
    std::array<std::ptrdiff_t, N> copied_row{};
    for (std::size_t i = 0; Copied && i < N; ++i) {
        if (windows[i].pixel != 1) continue;
        copied[i] =
            copies->template rows<V>(i, windows[i].centre, windows[i].row, x, y, count, reaches[i]);
        odd_at[i] = copies->odd(i);
        copied_row[i] = copies->stride(i);
    }
    const std::int64_t whole = count / k_block * k_block;
    for (std::int64_t b = 0; b < whole; b += k_block) {
        std::array<SiteLanes<V, 0, Copied>, N> even;
        std::array<SiteLanes<V, 1, Copied>, N> odd;
        for (std::size_t i = 0; i < N; ++i) {
            const DirectLanes<V>& w = windows[i];
            const float* block = w.centre + b * w.pixel;
            const float* e = Copied ? copied[i] + b / 2 : nullptr;
            const float* o = Copied ? copied[i] + odd_at[i] + b / 2 : nullptr;
            even[i] = {block, w.row, w.pixel, e, o, copied_row[i]};
            odd[i] = {block, w.row, w.pixel, e, o, copied_row[i]};
        }
        V e[Out];
        V o[Out];
        compute(even_colors, even, e);
        compute(odd_colors, odd, o);
        store_interleaved<V, Out>(out + Out * b, e, o, std::make_index_sequence<pixels_of<V>>{});
    }
    return whole;
}

template <typename V, std::uint32_t Out, bool Copied, std::size_t N, typename Compute>
inline void by_site_color_run(const shared::DemosaicParameters& p, std::int64_t x, std::int64_t y,
                              const std::array<DirectLanes<V>, N>& windows,
                              const std::array<std::int32_t, N>& reaches, std::int64_t count,
                              float* out, SiteRows* copies, Compute& compute) {
    static_assert(N <= SiteRows::k_inputs);
    const std::uint32_t even = site_color(p, x, y);
    const std::uint32_t odd = site_color(p, x + 1, y);
    std::int64_t done = 0;
    if (even == 1) {
        done =
            odd == 0
                ? blocks<V, Out, 1, 0, Copied>(x, y, windows, reaches, count, out, copies, compute)
                : blocks<V, Out, 1, 2, Copied>(x, y, windows, reaches, count, out, copies, compute);
    } else if (odd == 1) {
        done =
            even == 0
                ? blocks<V, Out, 0, 1, Copied>(x, y, windows, reaches, count, out, copies, compute)
                : blocks<V, Out, 2, 1, Copied>(x, y, windows, reaches, count, out, copies, compute);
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

}  // namespace sites_detail

// Pixels x to x + count - 1 of row y (count a whole number of V's lanes), from
// `windows` centred on pixel x that each hold `reaches` pixels about every
// pixel of the run (at most k_site_reach), into out (`Out` floats a pixel),
// with `copies` the copied rows of this dispatch on this thread:
// compute(colors, windows, values) gives the V's of `Out` values of the pixels
// whose colours are `colors`, read through `windows`.
template <typename V, std::uint32_t Out, std::size_t N, typename Compute>
inline void by_site_color(const shared::DemosaicParameters& p, std::int64_t x, std::int64_t y,
                          const std::array<DirectLanes<V>, N>& windows,
                          const std::array<std::int32_t, N>& reaches, std::int64_t count,
                          float* out, SiteRows& copies, Compute&& compute) {
    sites_detail::by_site_color_run<V, Out, true>(p, x, y, windows, reaches, count, out, &copies,
                                                  compute);
}

// The same, with every input picked out of the image: for a stage whose rows
// are read by few samples, where copying them costs more than it saves.
template <typename V, std::uint32_t Out, std::size_t N, typename Compute>
inline void by_site_color(const shared::DemosaicParameters& p, std::int64_t x, std::int64_t y,
                          const std::array<DirectLanes<V>, N>& windows, std::int64_t count,
                          float* out, Compute&& compute) {
    sites_detail::by_site_color_run<V, Out, false>(p, x, y, windows, {}, count, out, nullptr,
                                                   compute);
}

}  // namespace palomir::kernels::rcd
