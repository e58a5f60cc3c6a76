#pragma once

// The five stages of the ratio-corrected demosaicing of a Bayer mosaic, per
// output pixel, shared by the kernels ("demosaic_rcd_directions",
// "demosaic_rcd_green", "demosaic_rcd_diagonal_directions",
// "demosaic_rcd_red_blue", "demosaic_rcd_red_blue_at_green") and by the
// nodes' CPU twins, so both compute the same bits.
//
// Every stage reads its inputs through windows (demosaic_window.hpp) centred
// on the output pixel and recomputes what it needs from the neighbourhood, so
// tiles are independent. The mosaic is read normalised: max(v, 0) times the
// inverse scale; only the last stage scales back. Each function computes its
// every estimate and then selects by the site's colour, so that it runs on one
// pixel or, through DirectLanes and a vector of site colours, on several
// neighbouring pixels at once with the same bits (demosaic_lanes.hpp).
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "palomir/kernels/demosaic_lanes.hpp"
#include "palomir/kernels/demosaic_window.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

// Pixels the stages reach beyond the output pixel, at most.
inline constexpr std::int32_t k_rcd_reach = 4;

namespace shared {

// The block every RCD kernel reads at buffer index 0: 120 bytes.
struct DemosaicParameters {
    TileGeometry geometry;
    InputOrigins origins;
    std::uint32_t width;  // of the mosaic
    std::uint32_t height;
    // The colours of the 2 x 2 pattern (0 red, 1 green, 2 blue) at (0, 0),
    // (1, 0), (0, 1) and (1, 1).
    std::uint32_t colors[4];
    float scale;  // max(peak, 1)
    float inverse_scale;
};
static_assert(sizeof(DemosaicParameters) == 120);

}  // namespace shared

namespace rcd {

inline constexpr float k_epsilon = 1e-5f;
inline constexpr float k_tiny = 1e-10f;

inline std::uint32_t site_color(const shared::DemosaicParameters& p, std::int64_t x,
                                std::int64_t y) {
    return p.colors[2 * (y & 1) + (x & 1)];
}

// The type of one sample read through a window: float, or a vector of
// neighbouring pixels.
template <typename Window>
using Sample = decltype(std::declval<const Window&>()(0, 0, 0));

// The normalised mosaic at an offset.
template <typename Window>
inline Sample<Window> normalised(const shared::DemosaicParameters& p, const Window& m,
                                 std::int32_t dx, std::int32_t dy) {
    using V = Sample<Window>;
    return lane_max(m(dx, dy), splat<V>(0.0f)) * p.inverse_scale;
}

// The high-pass filter of s[0..8] (offsets -4 to 4) at offset k of -1, 0, 1.
template <typename V>
inline V high_pass(const V* s, std::int32_t k) {
    const V* c = s + 4 + k;
    return c[-3] - c[-1] - c[1] + c[3] - 3.0f * (c[-2] + c[2]) + 6.0f * c[0];
}

template <typename V>
inline V high_pass_energy(const V* s) {
    const V a = high_pass(s, -1);
    const V b = high_pass(s, 0);
    const V c = high_pass(s, 1);
    return lane_max(splat<V>(k_tiny), a * a + b * b + c * c);
}

// The normalised mosaic along the line through the centre with step (sx, sy).
template <typename Window>
inline Sample<Window> line_energy(const shared::DemosaicParameters& p, const Window& m,
                                  std::int32_t sx, std::int32_t sy) {
    Sample<Window> s[9];
    for (std::int32_t i = 0; i < 9; ++i) s[i] = normalised(p, m, sx * (i - 4), sy * (i - 4));
    return high_pass_energy(s);
}

// The refined discrimination of a directions map at the centre.
template <typename Window>
inline Sample<Window> refined(const Window& d) {
    using V = Sample<Window>;
    const V c = d(0, 0);
    const V q = (d(-1, -1) + d(1, -1) + d(-1, 1) + d(1, 1)) / 4.0f;
    const V chosen = lane_select(lane_abs(0.5f - c) < lane_abs(0.5f - q), q, c);
    return lane_min(lane_max(chosen, splat<V>(0.0f)), splat<V>(1.0f));
}

// Each estimate weighted by the other side's gradient.
template <typename V>
inline V pair(V e1, V g1, V e2, V g2) {
    return (g2 * e1 + g1 * e2) / (g1 + g2);
}

// Stage 0: the share of vertical change at the centre (near 1: interpolate
// horizontally).
template <typename Window>
inline Sample<Window> directions(const shared::DemosaicParameters& p, const Window& m) {
    const auto sv = line_energy(p, m, 0, 1);
    const auto sh = line_energy(p, m, 1, 0);
    return sv / (sv + sh);
}

// Stage 1: green at every site; `color` is the centre's (one number, or a
// vector of one per pixel).
template <typename Color, typename Mosaic, typename Directions>
inline Sample<Mosaic> green(const shared::DemosaicParameters& p, Color color, const Mosaic& mosaic,
                            const Directions& d) {
    using V = Sample<Mosaic>;
    const auto m = [&](std::int32_t dx, std::int32_t dy) { return normalised(p, mosaic, dx, dy); };
    const auto low_pass = [&](std::int32_t x, std::int32_t y) {
        return m(x, y) + 0.5f * (m(x, y - 1) + m(x - 1, y) + m(x + 1, y) + m(x, y + 1)) +
               0.25f * (m(x - 1, y - 1) + m(x + 1, y - 1) + m(x - 1, y + 1) + m(x + 1, y + 1));
    };
    const V l0 = low_pass(0, 0);
    const V ln = low_pass(0, -2);
    const V ls = low_pass(0, 2);
    const V lw = low_pass(-2, 0);
    const V le = low_pass(2, 0);
    const V c = m(0, 0);
    const V vertical_step = lane_abs(m(0, -1) - m(0, 1));
    const V horizontal_step = lane_abs(m(-1, 0) - m(1, 0));
    const V n = k_epsilon + vertical_step + lane_abs(c - m(0, -2)) + lane_abs(m(0, -1) - m(0, -3)) +
                lane_abs(m(0, -2) - m(0, -4));
    const V s = k_epsilon + vertical_step + lane_abs(c - m(0, 2)) + lane_abs(m(0, 1) - m(0, 3)) +
                lane_abs(m(0, 2) - m(0, 4));
    const V w = k_epsilon + horizontal_step + lane_abs(c - m(-2, 0)) +
                lane_abs(m(-1, 0) - m(-3, 0)) + lane_abs(m(-2, 0) - m(-4, 0));
    const V e = k_epsilon + horizontal_step + lane_abs(c - m(2, 0)) + lane_abs(m(1, 0) - m(3, 0)) +
                lane_abs(m(2, 0) - m(4, 0));
    const V est_n = m(0, -1) * 2.0f * l0 / (k_epsilon + l0 + ln);
    const V est_s = m(0, 1) * 2.0f * l0 / (k_epsilon + l0 + ls);
    const V est_w = m(-1, 0) * 2.0f * l0 / (k_epsilon + l0 + lw);
    const V est_e = m(1, 0) * 2.0f * l0 / (k_epsilon + l0 + le);
    const V v = pair(est_n, n, est_s, s);
    const V h = pair(est_w, w, est_e, e);
    const V estimate = v + (h - v) * refined(d);
    return lane_select(color == 1, c, estimate);
}

// Stage 2: the share of change along the diagonal at red and blue sites, 0 at
// green ones.
template <typename Color, typename Window>
inline Sample<Window> diagonal_directions(const shared::DemosaicParameters& p, Color color,
                                          const Window& m) {
    using V = Sample<Window>;
    const V diagonal = line_energy(p, m, 1, 1);
    const V anti = line_energy(p, m, 1, -1);
    const V share = diagonal / (diagonal + anti);
    return lane_select(color == 1, splat<V>(0.0f), share);
}

// Stage 3: red, green and blue at red and blue sites (green at every site,
// red and blue 0 at green sites) into out[0..3].
template <typename Color, typename Mosaic, typename Green, typename Diagonal>
inline void red_blue(const shared::DemosaicParameters& p, Color color, const Mosaic& mosaic,
                     const Green& g, const Diagonal& diagonal, Sample<Mosaic>* out) {
    using V = Sample<Mosaic>;
    const auto m = [&](std::int32_t dx, std::int32_t dy) { return normalised(p, mosaic, dx, dy); };
    const V g0 = g(0, 0);
    const V nw_se = lane_abs(m(-1, -1) - m(1, 1));
    const V ne_sw = lane_abs(m(1, -1) - m(-1, 1));
    const V nw = k_epsilon + nw_se + lane_abs(m(-1, -1) - m(-3, -3)) + lane_abs(g0 - g(-2, -2));
    const V se = k_epsilon + nw_se + lane_abs(m(1, 1) - m(3, 3)) + lane_abs(g0 - g(2, 2));
    const V ne = k_epsilon + ne_sw + lane_abs(m(1, -1) - m(3, -3)) + lane_abs(g0 - g(2, -2));
    const V sw = k_epsilon + ne_sw + lane_abs(m(-1, 1) - m(-3, 3)) + lane_abs(g0 - g(-2, 2));
    const V d_nw = m(-1, -1) - g(-1, -1);
    const V d_se = m(1, 1) - g(1, 1);
    const V d_ne = m(1, -1) - g(1, -1);
    const V d_sw = m(-1, 1) - g(-1, 1);
    const V pp = pair(d_nw, nw, d_se, se);
    const V q = pair(d_ne, ne, d_sw, sw);
    const V opposite = g0 + pp + (q - pp) * refined(diagonal);
    const V own = m(0, 0);
    const auto red = color == 0;
    const auto green = color == 1;
    const V zero = splat<V>(0.0f);
    out[0] = lane_select(green, zero, lane_select(red, own, opposite));
    out[1] = g0;
    out[2] = lane_select(green, zero, lane_select(red, opposite, own));
    out[3] = zero;
}

// Stage 4: red and blue at green sites from the red-blue image, then every
// channel scaled back: out[0..3] = red, green, blue (none below 0) and 1.
template <typename Color, typename RedBlue, typename Directions>
inline void red_blue_at_green(const shared::DemosaicParameters& p, Color color, const RedBlue& rb,
                              const Directions& d, Sample<RedBlue>* out) {
    using V = Sample<RedBlue>;
    const V g0 = rb(0, 0, 1);
    const V n1 = k_epsilon + lane_abs(g0 - rb(0, -2, 1));
    const V s1 = k_epsilon + lane_abs(g0 - rb(0, 2, 1));
    const V w1 = k_epsilon + lane_abs(g0 - rb(-2, 0, 1));
    const V e1 = k_epsilon + lane_abs(g0 - rb(2, 0, 1));
    const V discrimination = refined(d);
    const auto green = color == 1;
    V values[2];
    for (std::int32_t k = 0; k < 2; ++k) {
        const std::int32_t ch = 2 * k;
        const auto c = [&](std::int32_t dx, std::int32_t dy) { return rb(dx, dy, ch); };
        const V vertical_step = lane_abs(c(0, -1) - c(0, 1));
        const V horizontal_step = lane_abs(c(-1, 0) - c(1, 0));
        const V n = n1 + vertical_step + lane_abs(c(0, -1) - c(0, -3));
        const V s = s1 + vertical_step + lane_abs(c(0, 1) - c(0, 3));
        const V w = w1 + horizontal_step + lane_abs(c(-1, 0) - c(-3, 0));
        const V e = e1 + horizontal_step + lane_abs(c(1, 0) - c(3, 0));
        const V dn = c(0, -1) - rb(0, -1, 1);
        const V ds = c(0, 1) - rb(0, 1, 1);
        const V dw = c(-1, 0) - rb(-1, 0, 1);
        const V de = c(1, 0) - rb(1, 0, 1);
        const V v = pair(dn, n, ds, s);
        const V h = pair(dw, w, de, e);
        const V estimate = g0 + v + (h - v) * discrimination;
        values[k] = lane_select(green, estimate, c(0, 0));
    }
    const V zero = splat<V>(0.0f);
    out[0] = p.scale * lane_max(values[0], zero);
    out[1] = p.scale * lane_max(g0, zero);
    out[2] = p.scale * lane_max(values[1], zero);
    out[3] = splat<V>(1.0f);
}

}  // namespace rcd

}  // namespace palomir::kernels
