#pragma once

// The seven stages of the X-Trans interpolation, per output pixel, shared by
// the kernels ("demosaic_xtrans_green", "demosaic_xtrans_solitary",
// "demosaic_xtrans_red_blue", "demosaic_xtrans_green_blocks",
// "demosaic_xtrans_derivatives", "demosaic_xtrans_homogeneity",
// "demosaic_xtrans_combine") and by the nodes' CPU twins, so both compute the
// same bits; the kernels run some of them on whole runs of a row through
// demosaic_xtrans_lanes.hpp, with the same bits again.
//
// Green is estimated in four directions (0 horizontal, 1 vertical, 2 down-right,
// 3 down-left), red and blue are completed per direction, and each pixel
// averages the directions whose result is locally the most homogeneous. The
// stages work in the mosaic's own units; reads go through windows
// (demosaic_window.hpp) mirrored about the pattern's symmetry axes near each
// edge, which keeps every site's colour.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "palomir/kernels/demosaic_lanes.hpp"
#include "palomir/kernels/demosaic_window.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

// Pixels the stages reach beyond the output pixel, at most.
inline constexpr std::int32_t k_xtrans_reach = 3;
inline constexpr std::uint32_t k_xtrans_directions = 4;

namespace shared {

// The layout of a 6 x 6 pattern: 720 bytes at buffer index 1 of the kernels
// that look at sites. `colors` holds the 36 site colours row by row (0 red,
// 1 green, 2 blue); `offsets` the eight offsets e0 to e7 (x, y) of each
// position 3 * (y mod 3) + (x mod 3) of the green period.
struct XTransLayoutTable {
    std::uint32_t colors[36];
    std::int32_t offsets[9][8][2];
};
static_assert(sizeof(XTransLayoutTable) == 720);

// The block every X-Trans kernel reads at buffer index 0: 124 bytes.
struct XTransParameters {
    TileGeometry geometry;
    InputOrigins origins;
    std::uint32_t width;  // of the mosaic
    std::uint32_t height;
    std::uint32_t left;  // mirror columns near the left and the right edge
    std::uint32_t right;
    std::uint32_t top;  // mirror rows near the top and the bottom edge
    std::uint32_t bottom;
    std::uint32_t solitary_column;  // of the solitary green in the 3 x 3 period
    std::uint32_t solitary_row;
    std::uint32_t direction;
};
static_assert(sizeof(XTransParameters) == 124);

}  // namespace shared

namespace xtrans {

inline MirrorAxes mirror_axes(const shared::XTransParameters& p) {
    return {p.width, p.height, p.left, p.right, p.top, p.bottom};
}

// The colour of pixel (x, y); x and y may lie a little outside the image
// (mirroring keeps every site's colour).
inline std::uint32_t color_at(const shared::XTransLayoutTable& t, std::int64_t x, std::int64_t y) {
    const std::int64_t cx = ((x % 6) + 6) % 6;
    const std::int64_t cy = ((y % 6) + 6) % 6;
    return t.colors[6 * cy + cx];
}

inline const std::int32_t (*offsets_at(const shared::XTransLayoutTable& t, std::int64_t x,
                                       std::int64_t y))[2] {
    return t.offsets[3 * (y % 3) + (x % 3)];
}

inline bool on_solitary_row(const shared::XTransParameters& p, std::int64_t y) {
    return static_cast<std::uint32_t>(y % 3) == p.solitary_row;
}

inline bool is_solitary(const shared::XTransParameters& p, std::int64_t x, std::int64_t y) {
    return static_cast<std::uint32_t>(x % 3) == p.solitary_column && on_solitary_row(p, y);
}

template <typename Window>
inline float mosaic(const Window& m, std::int32_t dx, std::int32_t dy) {
    return std::max(m(dx, dy), 0.0f);
}

// Stage 0: the green of each direction into out[0..3].
template <typename Mosaic>
inline void green(const shared::XTransParameters& p, const shared::XTransLayoutTable& t,
                  std::int64_t x, std::int64_t y, const Mosaic& mw, float* out) {
    const auto m = [&](std::int32_t dx, std::int32_t dy) { return mosaic(mw, dx, dy); };
    const float c = m(0, 0);
    if (color_at(t, x, y) == 1) {
        out[0] = out[1] = out[2] = out[3] = c;
        return;
    }
    const std::int32_t(*e)[2] = offsets_at(t, x, y);
    const auto at = [&](std::int32_t k, std::int32_t factor) {
        return m(factor * e[k][0], factor * e[k][1]);
    };
    const float s1 = at(0, 1);
    const float s2 = at(1, 1);
    const float s3 = at(0, 2);
    const float s4 = at(1, 2);
    const float s5 = at(2, 1);
    const float s6 = at(3, 1);
    const float s7 = at(2, -1);
    const float s8 = at(4, 1);
    const float s9 = at(5, 1);
    const float s10 = at(4, -2);
    const float s11 = at(5, -2);
    const float s12 = at(4, 3);
    const float s13 = at(4, -3);
    const float s14 = at(5, 3);
    const float s15 = at(5, -3);
    const float lo = std::min(std::min(std::min(s1, s2), std::min(s5, s6)), std::min(s8, s9));
    const float hi = std::max(std::max(std::max(s1, s2), std::max(s5, s6)), std::max(s8, s9));
    float a[4] = {
        (174.0f * (s1 + s2) - 46.0f * (s3 + s4)) / 256.0f,
        (223.0f * s6 + 33.0f * s5 + 92.0f * (c - s7)) / 256.0f,
        (164.0f * s8 + 92.0f * s10 + 33.0f * (2.0f * c - s12 - s13)) / 256.0f,
        (164.0f * s9 + 92.0f * s11 + 33.0f * (2.0f * c - s14 - s15)) / 256.0f,
    };
    for (float& v : a) v = std::min(std::max(v, lo), hi);
    if (on_solitary_row(p, y)) {
        out[0] = a[1];
        out[1] = a[0];
        out[2] = a[3];
        out[3] = a[2];
    } else {
        out[0] = a[0];
        out[1] = a[1];
        out[2] = a[2];
        out[3] = a[3];
    }
}

// Stage 1: red and blue at the solitary greens for the node's direction; the
// other sites carry their own colour, and every site the direction's green.
// At a solitary green with green g0, `m(dx, dy)` the mosaic and `g(dx, dy)`
// the direction's greens around it: the estimate of the colour of the sites
// at (dx, dy) and (-dx, -dy) from their values and greens.
template <typename M, typename G>
inline float solitary_estimate(std::int32_t dx, std::int32_t dy, float g0, const M& m, const G& g) {
    return (m(dx, dy) + m(-dx, -dy) + 2.0f * g0 - g(dx, dy) - g(-dx, -dy)) / 2.0f;
}

// Whether a solitary green estimates red and blue along the horizontal axis
// for direction d (0 and 1 fix the axis; the diagonal directions take the
// axis whose greens and mosaic change less), m and g as for
// solitary_estimate.
template <typename M, typename G>
inline bool solitary_takes_horizontal(std::int32_t d, float g0, const M& m, const G& g) {
    if (d < 2) return d == 0;
    const auto change = [&](std::int32_t sx, std::int32_t sy) {
        float sum = 0.0f;
        for (std::int32_t k = 1; k <= 2; ++k) {
            const float curvature = 2.0f * g0 - g(-k * sx, -k * sy) - g(k * sx, k * sy);
            const float slope =
                g(k * sx, k * sy) - g(-k * sx, -k * sy) - m(k * sx, k * sy) + m(-k * sx, -k * sy);
            sum += curvature * curvature + slope * slope;
        }
        return sum;
    };
    return change(1, 0) < change(0, 1);
}

struct SolitaryRedBlue {
    float red;
    float blue;
};

// The red and blue a solitary green with green g0 estimates for direction d,
// h the colour of its horizontal neighbours at +-1; m and g as for
// solitary_estimate. Both axes' estimates are made and one is taken, so the
// diagonal directions' choice costs no jump.
template <typename M, typename G>
inline SolitaryRedBlue solitary_red_blue(std::int32_t d, std::uint32_t h, float g0, const M& m,
                                         const G& g) {
    const auto est = [&](std::int32_t dx, std::int32_t dy) {
        return solitary_estimate(dx, dy, g0, m, g);
    };
    const float horizontal_h = est(1, 0);
    const float horizontal_other = est(2, 0);
    const float vertical_h = est(0, 2);
    const float vertical_other = est(0, 1);
    const bool horizontal = solitary_takes_horizontal(d, g0, m, g);
    const float own = horizontal ? horizontal_h : vertical_h;
    const float other = horizontal ? horizontal_other : vertical_other;
    return {h == 0 ? own : other, h == 2 ? own : other};
}

template <typename Mosaic, typename Greens>
inline void solitary(const shared::XTransParameters& p, const shared::XTransLayoutTable& t,
                     std::int64_t x, std::int64_t y, const Mosaic& mw, const Greens& greens,
                     float* out) {
    const auto d = static_cast<std::int32_t>(p.direction);
    const auto m = [&](std::int32_t dx, std::int32_t dy) { return mosaic(mw, dx, dy); };
    const auto g = [&](std::int32_t dx, std::int32_t dy) { return greens(dx, dy, d); };
    const std::uint32_t color = color_at(t, x, y);
    const float g0 = g(0, 0);
    out[1] = g0;
    out[3] = 0.0f;
    if (color != 1) {
        const float c = m(0, 0);
        out[0] = color == 0 ? c : 0.0f;
        out[2] = color == 2 ? c : 0.0f;
        return;
    }
    if (!is_solitary(p, x, y)) {
        out[0] = 0.0f;
        out[2] = 0.0f;
        return;
    }
    const SolitaryRedBlue estimated = solitary_red_blue(d, color_at(t, x + 1, y), g0, m, g);
    out[0] = estimated.red;
    out[2] = estimated.blue;
}

// Stage 2: at red and blue sites the other of red and blue, along the pair or
// across it.
template <typename Image>
inline void red_blue(const shared::XTransParameters& p, const shared::XTransLayoutTable& t,
                     std::int64_t x, std::int64_t y, const Image& image, float* out) {
    for (std::int32_t ch = 0; ch < 3; ++ch) out[ch] = image(0, 0, ch);
    out[3] = 0.0f;
    const std::uint32_t color = color_at(t, x, y);
    if (color == 1) return;
    const bool horizontal = on_solitary_row(p, y);
    const std::int32_t cx = horizontal ? 1 : 0;
    const std::int32_t cy = horizontal ? 0 : 1;
    const std::int32_t hx = horizontal ? 0 : 3;
    const std::int32_t hy = horizontal ? 3 : 0;
    const float g0 = image(0, 0, 1);
    const auto g = [&](std::int32_t dx, std::int32_t dy) { return image(dx, dy, 1); };
    const float grad_c = std::fabs(g0 - g(cx, cy)) + std::fabs(g0 - g(-cx, -cy));
    const float grad_h = std::fabs(g0 - g(hx, hy)) + std::fabs(g0 - g(-hx, -hy));
    const std::uint32_t own_direction = horizontal ? 0 : 1;
    const bool along = p.direction >= 2 || p.direction == own_direction || grad_c < 2.0f * grad_h;
    const std::int32_t ix = along ? cx : hx;
    const std::int32_t iy = along ? cy : hy;
    const std::int32_t f = color == 0 ? 2 : 0;
    out[f] = (image(ix, iy, f) + image(-ix, -iy, f) + 2.0f * g0 - g(ix, iy) - g(-ix, -iy)) / 2.0f;
}

// Stage 3: red and blue at the greens of the 2 x 2 blocks from the offsets of
// the node's direction.
template <typename Image>
inline void green_blocks(const shared::XTransParameters& p, const shared::XTransLayoutTable& t,
                         std::int64_t x, std::int64_t y, const Image& image, float* out) {
    for (std::int32_t ch = 0; ch < 3; ++ch) out[ch] = image(0, 0, ch);
    out[3] = 0.0f;
    if (color_at(t, x, y) != 1 || static_cast<std::uint32_t>(x % 3) == p.solitary_column ||
        on_solitary_row(p, y)) {
        return;
    }
    const std::int32_t(*e)[2] = offsets_at(t, x, y);
    const std::int32_t* a = e[2 * p.direction];
    const std::int32_t* b = e[2 * p.direction + 1];
    const float g0 = out[1];
    const auto c = [&](const std::int32_t* o, std::int32_t ch) { return image(o[0], o[1], ch); };
    if (a[0] + b[0] != 0 || a[1] + b[1] != 0) {
        const float g = 3.0f * g0 - 2.0f * c(a, 1) - c(b, 1);
        out[0] = (2.0f * c(a, 0) + c(b, 0) + g) / 3.0f;
        out[2] = (2.0f * c(a, 2) + c(b, 2) + g) / 3.0f;
    } else {
        const float g = 2.0f * g0 - c(a, 1) - c(b, 1);
        out[0] = (c(a, 0) + c(b, 0) + g) / 2.0f;
        out[2] = (c(a, 2) + c(b, 2) + g) / 2.0f;
    }
}

// How far stage 3 of the block's direction reads: the largest offsets of the
// direction's pair over the greens of the 2 x 2 blocks, the only sites it
// estimates at. The horizontal and vertical pairs lie along one axis, so
// those directions read nothing above and below, or left and right.
inline WindowReach green_block_reach(const shared::XTransParameters& p,
                                     const shared::XTransLayoutTable& t) {
    WindowReach reach{0, 0};
    for (std::int64_t y = 0; y < 6; ++y) {
        for (std::int64_t x = 0; x < 6; ++x) {
            if (color_at(t, x, y) != 1 || static_cast<std::uint32_t>(x % 3) == p.solitary_column ||
                on_solitary_row(p, y)) {
                continue;
            }
            const std::int32_t(*e)[2] = offsets_at(t, x, y);
            for (const std::uint32_t k : {2 * p.direction, 2 * p.direction + 1}) {
                reach.x = std::max(reach.x, std::abs(e[k][0]));
                reach.y = std::max(reach.y, std::abs(e[k][1]));
            }
        }
    }
    return reach;
}

// The first and last positions, along one axis, that a run of positions
// [x0, x1] reads with `halo`: its in-image part and the mirrored positions of
// the part outside, about the axes `first_axis` and `last_axis` of an image
// `size` long.
inline std::pair<std::int64_t, std::int64_t> read_span(std::int64_t x0, std::int64_t x1,
                                                       std::int64_t halo, std::int64_t size,
                                                       std::int64_t first_axis,
                                                       std::int64_t last_axis) {
    const std::int64_t lo = x0 - halo;
    const std::int64_t hi = x1 + halo;
    std::int64_t start = std::max<std::int64_t>(lo, 0);
    if (hi >= size) start = std::min(start, 2 * last_axis - hi);
    std::int64_t end = std::min(hi, size - 1);
    if (lo < 0) end = std::max(end, 2 * first_axis - lo);
    return {start, end};
}

// A rectangle of image pixels, its first and last column and row.
struct PixelSpan {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = -1;
    std::int64_t y1 = -1;

    std::int64_t width() const { return x1 - x0 + 1; }
    std::int64_t height() const { return y1 - y0 + 1; }
};

// The pixels a stage reading `halo` around each of `out` reads.
inline PixelSpan read_rectangle(const shared::XTransParameters& p, const PixelSpan& out,
                                WindowReach halo) {
    const auto [x0, x1] = read_span(out.x0, out.x1, halo.x, p.width, p.left, p.right);
    const auto [y0, y1] = read_span(out.y0, out.y1, halo.y, p.height, p.top, p.bottom);
    return {x0, y0, x1, y1};
}

// How far stages 1 to 3 read their one input: stage 1 the mosaic and the
// greens, stage 2 the image of stage 1; stage 3 reads the image of stage 2
// as far as green_block_reach says.
inline constexpr WindowReach k_solitary_reach{2};
inline constexpr WindowReach k_red_blue_reach{3};

// Stages 1 to 3 of one direction run together block by block: what a block's
// later stages read of the earlier ones (with the margins they read) then
// stays in a core's cache instead of going through memory, a plane of red
// and blue in the block's middle (DirectionChainRows), the images of stages
// 1 and 2 near the edges. A block is this many pixels wide and high; its
// margins add a few pixels, computed again by the blocks above and below, so
// tall blocks cost less than flat ones that fit a smaller cache.
inline constexpr std::uint32_t k_direction_block_width = 256;
inline constexpr std::uint32_t k_direction_block_rows = 128;

// The pixels of the images of stages 1 and 2 that stage 3 over `out` needs.
struct DirectionSpans {
    PixelSpan solitary;
    PixelSpan red_blue;
};
inline DirectionSpans direction_spans(const shared::XTransParameters& p,
                                      const shared::XTransLayoutTable& t, const PixelSpan& out) {
    const PixelSpan red_blue = read_rectangle(p, out, green_block_reach(p, t));
    return {read_rectangle(p, red_blue, k_red_blue_reach), red_blue};
}

// The type of one sample read through a window: float, or a vector of
// neighbouring pixels.
template <typename Window>
using Sample = decltype(std::declval<const Window&>()(0, 0, 0));

// How far stage 4 reads each direction image: along the image's own
// direction only.
inline constexpr WindowReach k_derivative_reach[4] = {{1, 0}, {0, 1}, {1, 1}, {1, 1}};

// How far stage 5 reads the derivatives.
inline constexpr WindowReach k_homogeneity_reach{1};

// How far stage 6 reads the homogeneity; it reads the direction images at
// its own pixel alone.
inline constexpr WindowReach k_combine_reach{2};

// Stages 4 to 6 run together block by block: the derivatives of a block
// (with the margins the homogeneity and the combine read) and its
// homogeneity stay in a core's cache instead of going through memory, and
// the combine reads the rows of the direction images the derivatives have
// just read, while a cache still holds them. A block takes whole rows of a
// tile, as wide as tiles go: the derivatives compute the few pixels at each
// row's end pixel by pixel, which narrow blocks would pay at every block; a
// few rows keep the block's rows within a cache, and the margins, computed
// again by the blocks above and below, small beside them.
inline constexpr std::uint32_t k_combine_block_width = 2048;
inline constexpr std::uint32_t k_combine_block_rows = 32;

// All six stages after the greens run together block by block too: the four
// direction images of a block (with the margins stages 4 to 6 read) go to a
// call's scratch (a core's cache) instead of through memory, at the cost of
// those margins, computed again by the neighbouring blocks. Blocks of 128
// rows run as fast, but hold twice the memory in every thread.
inline constexpr std::uint32_t k_interpolation_block_width = 256;
inline constexpr std::uint32_t k_interpolation_block_rows = 64;

// The pixels of the direction images that stages 4 to 6 over `out` read:
// those the derivatives read for the homogeneity the combine reads, the
// derivatives of every direction image reaching one pixel in x and y at
// most.
inline PixelSpan interpolation_directions(const shared::XTransParameters& p, const PixelSpan& out) {
    const PixelSpan counted = read_rectangle(p, out, k_combine_reach);
    const PixelSpan differentiated = read_rectangle(p, counted, k_homogeneity_reach);
    return read_rectangle(p, differentiated, WindowReach{1});
}

// The luma and the two colour differences of a pixel (BT.2020), which stage
// 4 differentiates.
template <typename V>
struct LumaDifferences {
    V y;
    V pb;
    V pr;
};

template <typename V>
inline LumaDifferences<V> luma_differences(V r, V g, V b) {
    const V y = 0.2627f * r + 0.678f * g + 0.0593f * b;
    return {y, (b - y) / 1.8814f, (r - y) / 1.4746f};
}

// The squared second differences of a pixel's luma and colour differences
// `c` against those of its neighbours one step ahead (`ahead`) and behind.
template <typename V>
inline V second_difference(const LumaDifferences<V>& c, const LumaDifferences<V>& ahead,
                           const LumaDifferences<V>& behind) {
    const V dy = 2.0f * c.y - ahead.y - behind.y;
    const V db = 2.0f * c.pb - ahead.pb - behind.pb;
    const V dr = 2.0f * c.pr - ahead.pr - behind.pr;
    return dy * dy + db * db + dr * dr;
}

// Stage 4: the second derivative of each direction image along its own
// direction, in luma and colour differences.
template <typename Image>
inline Sample<Image> derivative(const Image& image, std::int32_t sx, std::int32_t sy) {
    using V = Sample<Image>;
    const auto at = [&](std::int32_t dx, std::int32_t dy) {
        return luma_differences(image(dx, dy, 0), image(dx, dy, 1), image(dx, dy, 2));
    };
    const LumaDifferences<V> c = at(0, 0);
    const LumaDifferences<V> ahead = at(sx, sy);
    const LumaDifferences<V> behind = at(-sx, -sy);
    return second_difference(c, ahead, behind);
}

template <typename I0, typename I1, typename I2, typename I3>
inline void derivatives(const I0& i0, const I1& i1, const I2& i2, const I3& i3, Sample<I0>* out) {
    out[0] = derivative(i0, 1, 0);
    out[1] = derivative(i1, 0, 1);
    out[2] = derivative(i2, 1, 1);
    out[3] = derivative(i3, -1, 1);
}

// Stage 5: per direction, how many pixels of the 3 x 3 neighbourhood have a
// derivative at most 8 times the centre's smallest.
template <typename Derivatives>
inline void homogeneity(const Derivatives& d, Sample<Derivatives>* out) {
    using V = Sample<Derivatives>;
    const V t = 8.0f * lane_min(lane_min(d(0, 0, 0), d(0, 0, 1)), lane_min(d(0, 0, 2), d(0, 0, 3)));
    const V one = splat<V>(1.0f);
    const V zero = splat<V>(0.0f);
    for (std::int32_t ch = 0; ch < 4; ++ch) {
        V count = zero;
        for (std::int32_t dy = -1; dy <= 1; ++dy) {
            for (std::int32_t dx = -1; dx <= 1; ++dx)
                count += lane_select(d(dx, dy, ch) <= t, one, zero);
        }
        out[ch] = count;
    }
}

// M - floor(M / 8) of the whole part M of a non-negative count.
inline float within_an_eighth(float best) {
    const auto most = static_cast<std::int32_t>(best);
    const std::int32_t kept = most - most / 8;
    return static_cast<float>(kept);
}
template <typename V>
inline V within_an_eighth(V best) {
    const LaneInts<V> most = __builtin_convertvector(best, LaneInts<V>);
    return __builtin_convertvector(most - most / 8, V);
}

// Stage 6: the average of the directions whose 5 x 5 homogeneity is within
// an eighth of the best, in camera RGB.
template <typename Homogeneity, typename I0, typename I1, typename I2, typename I3>
inline void combine(const Homogeneity& h, const I0& i0, const I1& i1, const I2& i2, const I3& i3,
                    Sample<I0>* out) {
    using V = Sample<I0>;
    const V zero = splat<V>(0.0f);
    V sums[4] = {zero, zero, zero, zero};
    for (std::int32_t dy = -2; dy <= 2; ++dy) {
        for (std::int32_t dx = -2; dx <= 2; ++dx) {
            for (std::int32_t ch = 0; ch < 4; ++ch) sums[ch] += h(dx, dy, ch);
        }
    }
    const V best = lane_max(lane_max(sums[0], sums[1]), lane_max(sums[2], sums[3]));
    const V threshold = within_an_eighth(best);
    V rgb[3] = {zero, zero, zero};
    V count = zero;
    // Directions that do not qualify add zeros, which changes no sum.
    const auto add = [&](const auto& image, std::int32_t d) {
        const auto qualifies = sums[d] >= threshold;
        for (std::int32_t ch = 0; ch < 3; ++ch)
            rgb[ch] += lane_select(qualifies, image(0, 0, ch), zero);
        count += lane_select(qualifies, splat<V>(1.0f), zero);
    };
    add(i0, 0);
    add(i1, 1);
    add(i2, 2);
    add(i3, 3);
    for (std::int32_t ch = 0; ch < 3; ++ch) out[ch] = lane_max(rgb[ch] / count, zero);
    out[3] = splat<V>(1.0f);
}

}  // namespace xtrans

}  // namespace palomir::kernels
