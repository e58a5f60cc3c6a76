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
// every estimate and then selects by the site's colour, which keeps a row's
// loop free of branches.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// The normalised mosaic at an offset.
template <typename Window>
inline float normalised(const shared::DemosaicParameters& p, const Window& m, std::int32_t dx,
                        std::int32_t dy) {
    return std::max(m(dx, dy), 0.0f) * p.inverse_scale;
}

// The high-pass filter of s[0..8] (offsets -4 to 4) at offset k of -1, 0, 1.
inline float high_pass(const float* s, std::int32_t k) {
    const float* c = s + 4 + k;
    return c[-3] - c[-1] - c[1] + c[3] - 3.0f * (c[-2] + c[2]) + 6.0f * c[0];
}

inline float high_pass_energy(const float* s) {
    const float a = high_pass(s, -1);
    const float b = high_pass(s, 0);
    const float c = high_pass(s, 1);
    return std::max(k_tiny, a * a + b * b + c * c);
}

// The normalised mosaic along the line through the centre with step (sx, sy).
template <typename Window>
inline float line_energy(const shared::DemosaicParameters& p, const Window& m, std::int32_t sx,
                         std::int32_t sy) {
    float s[9];
    for (std::int32_t i = 0; i < 9; ++i) s[i] = normalised(p, m, sx * (i - 4), sy * (i - 4));
    return high_pass_energy(s);
}

// The refined discrimination of a directions map at the centre.
template <typename Window>
inline float refined(const Window& d) {
    const float c = d(0, 0);
    const float q = (d(-1, -1) + d(1, -1) + d(-1, 1) + d(1, 1)) / 4.0f;
    const float chosen = std::fabs(0.5f - c) < std::fabs(0.5f - q) ? q : c;
    return std::min(std::max(chosen, 0.0f), 1.0f);
}

// Each estimate weighted by the other side's gradient.
inline float pair(float e1, float g1, float e2, float g2) { return (g2 * e1 + g1 * e2) / (g1 + g2); }

// Stage 0: the share of vertical change at the centre (near 1: interpolate
// horizontally).
template <typename Window>
inline float directions(const shared::DemosaicParameters& p, const Window& m) {
    const float sv = line_energy(p, m, 0, 1);
    const float sh = line_energy(p, m, 1, 0);
    return sv / (sv + sh);
}

// Stage 1: green at every site; `color` is the centre's.
template <typename Mosaic, typename Directions>
inline float green(const shared::DemosaicParameters& p, std::uint32_t color, const Mosaic& mosaic,
                   const Directions& d) {
    const auto m = [&](std::int32_t dx, std::int32_t dy) { return normalised(p, mosaic, dx, dy); };
    const auto low_pass = [&](std::int32_t x, std::int32_t y) {
        return m(x, y) + 0.5f * (m(x, y - 1) + m(x - 1, y) + m(x + 1, y) + m(x, y + 1)) +
               0.25f * (m(x - 1, y - 1) + m(x + 1, y - 1) + m(x - 1, y + 1) + m(x + 1, y + 1));
    };
    const float l0 = low_pass(0, 0);
    const float ln = low_pass(0, -2);
    const float ls = low_pass(0, 2);
    const float lw = low_pass(-2, 0);
    const float le = low_pass(2, 0);
    const float c = m(0, 0);
    const float vertical_step = std::fabs(m(0, -1) - m(0, 1));
    const float horizontal_step = std::fabs(m(-1, 0) - m(1, 0));
    const float n = k_epsilon + vertical_step + std::fabs(c - m(0, -2)) +
                    std::fabs(m(0, -1) - m(0, -3)) + std::fabs(m(0, -2) - m(0, -4));
    const float s = k_epsilon + vertical_step + std::fabs(c - m(0, 2)) +
                    std::fabs(m(0, 1) - m(0, 3)) + std::fabs(m(0, 2) - m(0, 4));
    const float w = k_epsilon + horizontal_step + std::fabs(c - m(-2, 0)) +
                    std::fabs(m(-1, 0) - m(-3, 0)) + std::fabs(m(-2, 0) - m(-4, 0));
    const float e = k_epsilon + horizontal_step + std::fabs(c - m(2, 0)) +
                    std::fabs(m(1, 0) - m(3, 0)) + std::fabs(m(2, 0) - m(4, 0));
    const float est_n = m(0, -1) * 2.0f * l0 / (k_epsilon + l0 + ln);
    const float est_s = m(0, 1) * 2.0f * l0 / (k_epsilon + l0 + ls);
    const float est_w = m(-1, 0) * 2.0f * l0 / (k_epsilon + l0 + lw);
    const float est_e = m(1, 0) * 2.0f * l0 / (k_epsilon + l0 + le);
    const float v = pair(est_n, n, est_s, s);
    const float h = pair(est_w, w, est_e, e);
    const float estimate = v + (h - v) * refined(d);
    return color == 1 ? c : estimate;
}

// Stage 2: the share of change along the diagonal at red and blue sites, 0 at
// green ones.
template <typename Window>
inline float diagonal_directions(const shared::DemosaicParameters& p, std::uint32_t color,
                                 const Window& m) {
    const float diagonal = line_energy(p, m, 1, 1);
    const float anti = line_energy(p, m, 1, -1);
    const float share = diagonal / (diagonal + anti);
    return color == 1 ? 0.0f : share;
}

// Stage 3: red, green and blue at red and blue sites (green at every site,
// red and blue 0 at green sites) into out[0..3].
template <typename Mosaic, typename Green, typename Diagonal>
inline void red_blue(const shared::DemosaicParameters& p, std::uint32_t color,
                     const Mosaic& mosaic, const Green& g, const Diagonal& diagonal, float* out) {
    const auto m = [&](std::int32_t dx, std::int32_t dy) { return normalised(p, mosaic, dx, dy); };
    const float g0 = g(0, 0);
    const float nw_se = std::fabs(m(-1, -1) - m(1, 1));
    const float ne_sw = std::fabs(m(1, -1) - m(-1, 1));
    const float nw = k_epsilon + nw_se + std::fabs(m(-1, -1) - m(-3, -3)) + std::fabs(g0 - g(-2, -2));
    const float se = k_epsilon + nw_se + std::fabs(m(1, 1) - m(3, 3)) + std::fabs(g0 - g(2, 2));
    const float ne = k_epsilon + ne_sw + std::fabs(m(1, -1) - m(3, -3)) + std::fabs(g0 - g(2, -2));
    const float sw = k_epsilon + ne_sw + std::fabs(m(-1, 1) - m(-3, 3)) + std::fabs(g0 - g(-2, 2));
    const float d_nw = m(-1, -1) - g(-1, -1);
    const float d_se = m(1, 1) - g(1, 1);
    const float d_ne = m(1, -1) - g(1, -1);
    const float d_sw = m(-1, 1) - g(-1, 1);
    const float pp = pair(d_nw, nw, d_se, se);
    const float q = pair(d_ne, ne, d_sw, sw);
    const float opposite = g0 + pp + (q - pp) * refined(diagonal);
    const float own = m(0, 0);
    const bool red = color == 0;
    const float r = red ? own : opposite;
    const float b = red ? opposite : own;
    const bool green = color == 1;
    out[0] = green ? 0.0f : r;
    out[1] = g0;
    out[2] = green ? 0.0f : b;
    out[3] = 0.0f;
}

// Stage 4: red and blue at green sites from the red-blue image, then every
// channel scaled back: out[0..3] = red, green, blue (none below 0) and 1.
template <typename RedBlue, typename Directions>
inline void red_blue_at_green(const shared::DemosaicParameters& p, std::uint32_t color,
                              const RedBlue& rb, const Directions& d, float* out) {
    const float g0 = rb(0, 0, 1);
    const float n1 = k_epsilon + std::fabs(g0 - rb(0, -2, 1));
    const float s1 = k_epsilon + std::fabs(g0 - rb(0, 2, 1));
    const float w1 = k_epsilon + std::fabs(g0 - rb(-2, 0, 1));
    const float e1 = k_epsilon + std::fabs(g0 - rb(2, 0, 1));
    const float discrimination = refined(d);
    float values[2];
    for (std::int32_t k = 0; k < 2; ++k) {
        const std::int32_t ch = 2 * k;
        const auto c = [&](std::int32_t dx, std::int32_t dy) { return rb(dx, dy, ch); };
        const float vertical_step = std::fabs(c(0, -1) - c(0, 1));
        const float horizontal_step = std::fabs(c(-1, 0) - c(1, 0));
        const float n = n1 + vertical_step + std::fabs(c(0, -1) - c(0, -3));
        const float s = s1 + vertical_step + std::fabs(c(0, 1) - c(0, 3));
        const float w = w1 + horizontal_step + std::fabs(c(-1, 0) - c(-3, 0));
        const float e = e1 + horizontal_step + std::fabs(c(1, 0) - c(3, 0));
        const float dn = c(0, -1) - rb(0, -1, 1);
        const float ds = c(0, 1) - rb(0, 1, 1);
        const float dw = c(-1, 0) - rb(-1, 0, 1);
        const float de = c(1, 0) - rb(1, 0, 1);
        const float v = pair(dn, n, ds, s);
        const float h = pair(dw, w, de, e);
        const float estimate = g0 + v + (h - v) * discrimination;
        values[k] = color == 1 ? estimate : c(0, 0);
    }
    out[0] = p.scale * std::max(values[0], 0.0f);
    out[1] = p.scale * std::max(g0, 0.0f);
    out[2] = p.scale * std::max(values[1], 0.0f);
    out[3] = 1.0f;
}

}  // namespace rcd

}  // namespace palomir::kernels
