#pragma once

// X-Trans stages for neighbouring pixels of a row at once, V (Float4, Float8
// or Float16) at a time, from DirectLanes (demosaic_lanes.hpp): each lane
// takes the operations of the per-pixel functions of demosaic_xtrans.hpp in
// their order, so the bits are theirs. The per-pixel functions stay the
// reference, and compute the tails of a row and the pixels near the border.
//
// The green stage runs a lane a pixel: its per-pixel function chooses
// offsets by the pixel's column in the 3 x 3 green period and branches on
// its colour, so here every estimate a row can need is computed for all
// lanes with the offsets of one column of the period (at most three), and
// each lane selects the one of its own column and colour.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "palomir/kernels/demosaic_lanes.hpp"
#include "palomir/kernels/demosaic_xtrans.hpp"

namespace palomir::kernels::xtrans {

// What the green stage's lanes read of the layout in one row, computed once
// a row: tables a run of lanes loads from at offset x mod 6.
struct RowSites {
    std::int64_t y = -1;
    // colors[k]: the site colour of column k mod 6; periods[k]: k mod 3.
    std::int32_t colors[6 + 16];
    std::int32_t periods[6 + 16];
    // Whether column j of the 3 x 3 period holds a red or blue site (at j or
    // j + 3 of the 6 x 6 pattern).
    bool colored[3];
    bool solitary_row;
    // The offsets of column j of the period in this row.
    const std::int32_t (*offsets[3])[2];
};

inline RowSites row_sites(const shared::XTransParameters& p, const shared::XTransLayoutTable& t,
                          std::int64_t y) {
    RowSites r;
    r.y = y;
    const std::uint32_t* row = t.colors + 6 * (((y % 6) + 6) % 6);
    for (std::int32_t k = 0; k < 6 + 16; ++k) {
        r.colors[k] = static_cast<std::int32_t>(row[k % 6]);
        r.periods[k] = k % 3;
    }
    for (std::int32_t j = 0; j < 3; ++j) {
        r.colored[j] = row[j] != 1 || row[j + 3] != 1;
        r.offsets[j] = offsets_at(t, j, y);
    }
    r.solitary_row = on_solitary_row(p, y);
    return r;
}

// The row's sites for the lane functions of one row loop, made again when
// the row changes.
class RowSitesOf {
  public:
    RowSitesOf(const shared::XTransParameters& p, const shared::XTransLayoutTable& t)
        : p_(p), t_(t) {}

    const RowSites& at(std::int64_t y) {
        // A fresh cache holds row -1 and nothing of it.
        if (sites_.y != y || y < 0) sites_ = row_sites(p_, t_, y);
        return sites_;
    }

  private:
    const shared::XTransParameters& p_;
    const shared::XTransLayoutTable& t_;
    RowSites sites_;
};

// The lanes of a table of RowSites for the pixels from x on.
template <typename V>
inline LaneInts<V> lanes_of(const std::int32_t* table, std::int64_t x) {
    LaneInts<V> v;
    std::memcpy(&v, table + ((x % 6) + 6) % 6, sizeof v);
    return v;
}

// Stage 0, as green() computes it for each lane's pixel.
template <typename Mosaic>
inline void green_lanes(const RowSites& r, std::int64_t x, const Mosaic& mw, Sample<Mosaic>* out) {
    using V = Sample<Mosaic>;
    const V zero = splat<V>(0.0f);
    const auto m = [&](std::int32_t dx, std::int32_t dy) { return lane_max(mw(dx, dy), zero); };
    const V c = m(0, 0);
    for (std::int32_t k = 0; k < 4; ++k) out[k] = c;
    const LaneInts<V> colored = lanes_of<V>(r.colors, x) != 1;
    const LaneInts<V> periods = lanes_of<V>(r.periods, x);
    for (std::int32_t j = 0; j < 3; ++j) {
        if (!r.colored[j]) continue;
        const std::int32_t(*e)[2] = r.offsets[j];
        const auto at = [&](std::int32_t k, std::int32_t factor) {
            return m(factor * e[k][0], factor * e[k][1]);
        };
        const V s1 = at(0, 1);
        const V s2 = at(1, 1);
        const V s3 = at(0, 2);
        const V s4 = at(1, 2);
        const V s5 = at(2, 1);
        const V s6 = at(3, 1);
        const V s7 = at(2, -1);
        const V s8 = at(4, 1);
        const V s9 = at(5, 1);
        const V s10 = at(4, -2);
        const V s11 = at(5, -2);
        const V s12 = at(4, 3);
        const V s13 = at(4, -3);
        const V s14 = at(5, 3);
        const V s15 = at(5, -3);
        const V lo = lane_min(lane_min(lane_min(s1, s2), lane_min(s5, s6)), lane_min(s8, s9));
        const V hi = lane_max(lane_max(lane_max(s1, s2), lane_max(s5, s6)), lane_max(s8, s9));
        V a[4] = {
            (174.0f * (s1 + s2) - 46.0f * (s3 + s4)) / 256.0f,
            (223.0f * s6 + 33.0f * s5 + 92.0f * (c - s7)) / 256.0f,
            (164.0f * s8 + 92.0f * s10 + 33.0f * (2.0f * c - s12 - s13)) / 256.0f,
            (164.0f * s9 + 92.0f * s11 + 33.0f * (2.0f * c - s14 - s15)) / 256.0f,
        };
        for (V& v : a) v = lane_min(lane_max(v, lo), hi);
        const LaneInts<V> here = colored & (periods == j);
        // On the solitary row the horizontal and vertical estimates, and the
        // two diagonal ones, trade places.
        const std::int32_t order[2][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}};
        for (std::int32_t k = 0; k < 4; ++k)
            out[k] = lane_select(here, a[order[r.solitary_row ? 1 : 0][k]], out[k]);
    }
}

// The homogeneity and combine stages read four-channel pixels through 3 x 3
// and 5 x 5 windows and treat the channels alike: they work on whole pixels,
// V holding pixels_of<V> / 4 of them side by side, lane 4 * i + c channel c
// of pixel i, so that every read is one load and every write one store
// where a lane a pixel would cost a load each.
namespace pixel_lanes {

template <int C, typename V, std::size_t... L>
inline V channel_everywhere(V v, std::index_sequence<L...>) {
    return __builtin_shufflevector(v, v, (static_cast<int>(L) / 4 * 4 + C)...);
}

// Channel C of each pixel in all four of its lanes.
template <int C, typename V>
inline V channel_everywhere(V v) {
    return channel_everywhere<C>(v, std::make_index_sequence<pixels_of<V>>{});
}

// The pixels of V at an offset from the first one's centre.
template <typename V>
struct Pixels {
    const float* centre;
    std::ptrdiff_t row;

    V operator()(std::int32_t dx, std::int32_t dy) const {
        V v;
        std::memcpy(&v, centre + dy * row + 4 * dx, sizeof v);
        return v;
    }
};

// Lane 4 * i + c: c.
template <typename V>
inline LaneInts<V> channels_of() {
    static constexpr std::int32_t k_channels[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    LaneInts<V> v;
    std::memcpy(&v, k_channels, sizeof v);
    return v;
}

template <typename V>
inline void store(float* out, V v) {
    std::memcpy(out, &v, sizeof v);
}

// homogeneity() for the pixels of V.
template <typename V>
inline void homogeneity(const Pixels<V>& d, float* out) {
    const V one = splat<V>(1.0f);
    const V zero = splat<V>(0.0f);
    const V c = d(0, 0);
    const V t = 8.0f * lane_min(lane_min(channel_everywhere<0>(c), channel_everywhere<1>(c)),
                                lane_min(channel_everywhere<2>(c), channel_everywhere<3>(c)));
    V count = zero;
    for (std::int32_t dy = -1; dy <= 1; ++dy) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) count += lane_select(d(dx, dy) <= t, one, zero);
    }
    store(out, count);
}

// combine() for the pixels of V, the direction images in `images`.
template <typename V>
inline void combine(const Pixels<V>& h, const Pixels<V> (&images)[4], float* out) {
    const V one = splat<V>(1.0f);
    const V zero = splat<V>(0.0f);
    V sums = zero;
    for (std::int32_t dy = -2; dy <= 2; ++dy) {
        for (std::int32_t dx = -2; dx <= 2; ++dx) sums += h(dx, dy);
    }
    const V sum[4] = {channel_everywhere<0>(sums), channel_everywhere<1>(sums),
                      channel_everywhere<2>(sums), channel_everywhere<3>(sums)};
    const V best = lane_max(lane_max(sum[0], sum[1]), lane_max(sum[2], sum[3]));
    const V threshold = within_an_eighth(best);
    V rgb = zero;
    V count = zero;
    for (std::int32_t d = 0; d < 4; ++d) {
        const auto qualifies = sum[d] >= threshold;
        rgb += lane_select(qualifies, images[d](0, 0), zero);
        count += lane_select(qualifies, one, zero);
    }
    const LaneInts<V> alpha = channels_of<V>() == 3;
    store(out, lane_select(alpha, one, lane_max(rgb / count, zero)));
}

}  // namespace pixel_lanes

// Stage 5, as homogeneity() computes it for each of the pixels of V from
// the centre of `derivatives` on, into their four floats each.
template <typename V>
inline void homogeneity_lanes(const DirectLanes<V>& derivatives, float* out) {
    constexpr std::uint32_t per_vector = pixels_of<V> / 4;
    for (std::uint32_t q = 0; q < 4; ++q) {
        const std::ptrdiff_t step = 4 * q * per_vector;
        pixel_lanes::homogeneity(pixel_lanes::Pixels<V>{derivatives.centre + step, derivatives.row},
                                 out + step);
    }
}

// Stage 6, as combine() computes it for each of the pixels of V from the
// centre of the windows on, into their four floats each.
template <typename V>
inline void combine_lanes(const DirectLanes<V>& h, const DirectLanes<V>& i0,
                          const DirectLanes<V>& i1, const DirectLanes<V>& i2,
                          const DirectLanes<V>& i3, float* out) {
    constexpr std::uint32_t per_vector = pixels_of<V> / 4;
    for (std::uint32_t q = 0; q < 4; ++q) {
        const std::ptrdiff_t step = 4 * q * per_vector;
        const pixel_lanes::Pixels<V> images[4] = {{i0.centre + step, i0.row},
                                                  {i1.centre + step, i1.row},
                                                  {i2.centre + step, i2.row},
                                                  {i3.centre + step, i3.row}};
        pixel_lanes::combine(pixel_lanes::Pixels<V>{h.centre + step, h.row}, images, out + step);
    }
}

}  // namespace palomir::kernels::xtrans
