#pragma once

// The X-Trans stages for neighbouring pixels of a row at once: V (Float4, Float8 or Float16) lanes,
// lane k at pixel x + k, read through DirectLanes (demosaic_lanes.hpp).
//
// The per-pixel functions of demosaic_xtrans.hpp choose offsets by the
// pixel's position in the 3 x 3 green period and branch on its colour; here
// each lane of a row takes the same operations in the same order as that
// pixel does there, so the bits are the same: every estimate a row can need
// is computed for all lanes with the offsets of one column of the period
// (at most three), and each lane then selects the one of its own column and
// colour. The per-pixel functions stay the reference, and compute the tails
// of a row and the pixels near the image's border.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "palomir/kernels/demosaic_lanes.hpp"
#include "palomir/kernels/demosaic_xtrans.hpp"

namespace palomir::kernels::xtrans {

// What the lane functions read of the layout in one row, computed once a
// row: tables a run of lanes loads from at offset x mod 6 (a value a pixel)
// or 4 * (x mod 6) (a value a lane of whole pixels, see pixel_lanes below).
struct RowSites {
    std::int64_t y = -1;
    // colors[k]: the site colour of column k mod 6; periods[k]: k mod 3.
    std::int32_t colors[6 + 16];
    std::int32_t periods[6 + 16];
    // The same of column k / 4 mod 6, and channels[k] = k mod 4.
    std::int32_t pixel_colors[4 * (6 + 4)];
    std::int32_t pixel_periods[4 * (6 + 4)];
    std::int32_t channels[4 * (6 + 4)];
    // Whether column j of the 3 x 3 period holds a red or blue site (at j or
    // j + 3 of the 6 x 6 pattern), and whether any does.
    bool colored[3];
    bool any_colored;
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
    for (std::int32_t k = 0; k < 4 * (6 + 4); ++k) {
        r.pixel_colors[k] = static_cast<std::int32_t>(row[(k / 4) % 6]);
        r.pixel_periods[k] = (k / 4) % 3;
        r.channels[k] = k % 4;
    }
    r.any_colored = false;
    for (std::int32_t j = 0; j < 3; ++j) {
        r.colored[j] = row[j] != 1 || row[j + 3] != 1;
        r.any_colored = r.any_colored || r.colored[j];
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
template <typename V>
inline LaneInts<V> pixel_lanes_of(const std::int32_t* table, std::int64_t x) {
    LaneInts<V> v;
    std::memcpy(&v, table + 4 * (((x % 6) + 6) % 6), sizeof v);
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

// Stage 1, as solitary() computes it for each lane's pixel.
template <typename Mosaic, typename Greens>
inline void solitary_lanes(const shared::XTransParameters& p, const RowSites& r, std::int64_t x,
                           const Mosaic& mw, const Greens& greens, Sample<Mosaic>* out) {
    using V = Sample<Mosaic>;
    using I = LaneInts<V>;
    const auto d = static_cast<std::int32_t>(p.direction);
    const V zero = splat<V>(0.0f);
    const auto m = [&](std::int32_t dx, std::int32_t dy) { return lane_max(mw(dx, dy), zero); };
    const auto g = [&](std::int32_t dx, std::int32_t dy) { return greens(dx, dy, d); };
    const I colors = lanes_of<V>(r.colors, x);
    const V g0 = g(0, 0);
    const V c = m(0, 0);
    out[0] = lane_select(colors == 0, c, zero);
    out[1] = g0;
    out[2] = lane_select(colors == 2, c, zero);
    out[3] = zero;
    if (!r.solitary_row) return;
    const I solitary =
        (colors == 1) & (lanes_of<V>(r.periods, x) == static_cast<std::int32_t>(p.solitary_column));
    const auto est = [&](std::int32_t dx, std::int32_t dy) {
        return (m(dx, dy) + m(-dx, -dy) + 2.0f * g0 - g(dx, dy) - g(-dx, -dy)) / 2.0f;
    };
    // The colour of the horizontal neighbours at +-1 (h) and the other one.
    const I h = lanes_of<V>(r.colors, x + 1);
    const V horizontal_h = est(1, 0);
    const V horizontal_other = est(2, 0);
    const V vertical_h = est(0, 2);
    const V vertical_other = est(0, 1);
    I horizontal = I{} + (d == 0 ? -1 : 0);
    if (d >= 2) {
        const auto change = [&](std::int32_t sx, std::int32_t sy) {
            V sum = zero;
            for (std::int32_t k = 1; k <= 2; ++k) {
                const V curvature = 2.0f * g0 - g(-k * sx, -k * sy) - g(k * sx, k * sy);
                const V slope = g(k * sx, k * sy) - g(-k * sx, -k * sy) - m(k * sx, k * sy) +
                                m(-k * sx, -k * sy);
                sum += curvature * curvature + slope * slope;
            }
            return sum;
        };
        horizontal = change(1, 0) < change(0, 1);
    }
    const V own = lane_select(horizontal, horizontal_h, vertical_h);
    const V other = lane_select(horizontal, horizontal_other, vertical_other);
    out[0] = lane_select(solitary, lane_select(h == 0, own, other), out[0]);
    out[2] = lane_select(solitary, lane_select(h == 2, own, other), out[2]);
}

// Stages 2 and 3 read and write four-channel pixels and change at most red
// and blue: they work on whole pixels, V holding pixels_of<V> / 4 of them
// side by side, lane 4 * i + c channel c of pixel x + i, so that every read
// is one load and every write one store. Lanes of channels a pixel keeps
// compute values that are thrown away.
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

// red_blue() for the pixels of V from x on.
template <typename V>
inline void red_blue(const shared::XTransParameters& p, const RowSites& r, std::int64_t x,
                     const Pixels<V>& image, float* out) {
    using I = LaneInts<V>;
    const I channel = pixel_lanes_of<V>(r.channels, x);
    const V centre = image(0, 0);
    const V kept = lane_select(channel == 3, splat<V>(0.0f), centre);
    if (!r.any_colored) {
        store(out, kept);
        return;
    }
    const bool horizontal = r.solitary_row;
    const std::int32_t cx = horizontal ? 1 : 0;
    const std::int32_t cy = horizontal ? 0 : 1;
    const std::int32_t hx = horizontal ? 0 : 3;
    const std::int32_t hy = horizontal ? 3 : 0;
    const std::uint32_t own_direction = horizontal ? 0 : 1;
    const I colors = pixel_lanes_of<V>(r.pixel_colors, x);
    const V g0 = channel_everywhere<1>(centre);
    const V along_plus = image(cx, cy);
    const V along_minus = image(-cx, -cy);
    const V g_along_plus = channel_everywhere<1>(along_plus);
    const V g_along_minus = channel_everywhere<1>(along_minus);
    V plus = along_plus;
    V minus = along_minus;
    V g_plus = g_along_plus;
    V g_minus = g_along_minus;
    if (p.direction < 2 && p.direction != own_direction) {
        const V across_plus = image(hx, hy);
        const V across_minus = image(-hx, -hy);
        const V g_up = channel_everywhere<1>(across_plus);
        const V g_down = channel_everywhere<1>(across_minus);
        const V grad_c = lane_abs(g0 - g_along_plus) + lane_abs(g0 - g_along_minus);
        const V grad_h = lane_abs(g0 - g_up) + lane_abs(g0 - g_down);
        // Across the pair where the change along it is not the smaller one.
        const I across = ~(grad_c < 2.0f * grad_h);
        plus = lane_select(across, across_plus, along_plus);
        minus = lane_select(across, across_minus, along_minus);
        g_plus = lane_select(across, g_up, g_along_plus);
        g_minus = lane_select(across, g_down, g_along_minus);
    }
    // In the lanes of the other of red and blue, the estimate red_blue() makes.
    const V estimate = (plus + minus + 2.0f * g0 - g_plus - g_minus) / 2.0f;
    const I other = ((colors == 0) & (channel == 2)) | ((colors == 2) & (channel == 0));
    store(out, lane_select(other, estimate, kept));
}

// green_blocks() for the pixels of V from x on.
template <typename V>
inline void green_blocks(const shared::XTransParameters& p, const RowSites& r, std::int64_t x,
                         const Pixels<V>& image, float* out) {
    using I = LaneInts<V>;
    const I channel = pixel_lanes_of<V>(r.channels, x);
    const V centre = image(0, 0);
    V result = lane_select(channel == 3, splat<V>(0.0f), centre);
    if (r.solitary_row) {
        store(out, result);
        return;
    }
    const I red_blue_of_greens =
        (pixel_lanes_of<V>(r.pixel_colors, x) == 1) & ((channel == 0) | (channel == 2));
    const I periods = pixel_lanes_of<V>(r.pixel_periods, x);
    const V g0 = channel_everywhere<1>(centre);
    for (std::int32_t j = 0; j < 3; ++j) {
        if (static_cast<std::uint32_t>(j) == p.solitary_column) continue;
        const std::int32_t(*e)[2] = r.offsets[j];
        const std::int32_t* a = e[2 * p.direction];
        const std::int32_t* b = e[2 * p.direction + 1];
        const V at_a = image(a[0], a[1]);
        const V at_b = image(b[0], b[1]);
        const V green_a = channel_everywhere<1>(at_a);
        const V green_b = channel_everywhere<1>(at_b);
        V estimate;
        if (a[0] + b[0] != 0 || a[1] + b[1] != 0) {
            const V g = 3.0f * g0 - 2.0f * green_a - green_b;
            estimate = (2.0f * at_a + at_b + g) / 3.0f;
        } else {
            const V g = 2.0f * g0 - green_a - green_b;
            estimate = (at_a + at_b + g) / 2.0f;
        }
        result = lane_select(red_blue_of_greens & (periods == j), estimate, result);
    }
    store(out, result);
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

// Stage `Stage` for the pixels_of<V> pixels from x on, a V of whole pixels
// at a time, from DirectLanes over a four-channel image.
template <typename V, typename Stage>
inline void four_at_a_time(std::int64_t x, const DirectLanes<V>& image, float* out, Stage stage) {
    constexpr std::uint32_t per_vector = pixels_of<V> / 4;
    for (std::uint32_t q = 0; q < 4; ++q) {
        const Pixels<V> pixels{image.centre + 4 * q * per_vector, image.row};
        stage(x + q * per_vector, pixels, out + 4 * q * per_vector);
    }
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

// Stage 2, as red_blue() computes it for each of the pixels of V from x on,
// into their four floats each; `image` holds four channels a pixel.
template <typename V>
inline void red_blue_lanes(const shared::XTransParameters& p, const RowSites& r, std::int64_t x,
                           const DirectLanes<V>& image, float* out) {
    pixel_lanes::four_at_a_time(
        x, image, out, [&](std::int64_t at, const pixel_lanes::Pixels<V>& pixels, float* to) {
            pixel_lanes::red_blue(p, r, at, pixels, to);
        });
}

// Stage 3, as green_blocks() computes it for each of the pixels of V from x
// on, into their four floats each; `image` holds four channels a pixel.
template <typename V>
inline void green_blocks_lanes(const shared::XTransParameters& p, const RowSites& r, std::int64_t x,
                               const DirectLanes<V>& image, float* out) {
    pixel_lanes::four_at_a_time(
        x, image, out, [&](std::int64_t at, const pixel_lanes::Pixels<V>& pixels, float* to) {
            pixel_lanes::green_blocks(p, r, at, pixels, to);
        });
}

}  // namespace palomir::kernels::xtrans
