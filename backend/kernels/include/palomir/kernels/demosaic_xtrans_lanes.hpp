#pragma once

// X-Trans stages for neighbouring pixels of a row at once, V (Float4, Float8
// or Float16) at a time, from DirectLanes (demosaic_lanes.hpp): each lane
// takes the operations of the per-pixel functions of demosaic_xtrans.hpp in
// their order, so the bits are theirs. The per-pixel functions stay the
// reference, and compute the tails of a row and the pixels near the border.
//
// The solitary, red-blue and green-block stages run on whole runs of a row a
// site class at a time.
//
// The green stage runs a lane a pixel: its per-pixel function chooses
// offsets by the pixel's column in the 3 x 3 green period and branches on
// its colour, so here every estimate a row can need is computed for all
// lanes with the offsets of one column of the period (at most three), and
// each lane selects the one of its own column and colour.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "palomir/kernels/demosaic_lanes.hpp"
#include "palomir/kernels/demosaic_xtrans.hpp"
#include "palomir/kernels/scratch_pool.hpp"
#include "palomir/kernels/streamed_stores.hpp"

namespace palomir::kernels::xtrans {

// What the green stage's lanes read of the layout in one row, computed once
// a row: tables a run of lanes loads from at offset x mod 6.
struct RowSites {
    std::int64_t y = -1;
    // estimated[j][k]: all bits set where column k mod 6 holds a red or blue
    // site in column j of the 3 x 3 period (k mod 3 = j), else zero. The
    // lanes load these masks whole: made of the lanes' own comparisons, a
    // sixteen-lane choice compiles to a test and a jump a lane.
    std::int32_t estimated[3][6 + 16];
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
    for (std::int32_t j = 0; j < 3; ++j) {
        for (std::int32_t k = 0; k < 6 + 16; ++k)
            r.estimated[j][k] = row[k % 6] != 1 && k % 3 == j ? -1 : 0;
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
        const LaneInts<V> here = lanes_of<V>(r.estimated[j], x);
        // On the solitary row the horizontal and vertical estimates, and the
        // two diagonal ones, trade places. Whole vectors are chosen by the
        // row: an estimate picked by an index the compiler cannot see would
        // be read back lane by lane.
        const bool swap = r.solitary_row;
        const V placed[4] = {swap ? a[1] : a[0], swap ? a[0] : a[1], swap ? a[3] : a[2],
                             swap ? a[2] : a[3]};
        for (std::int32_t k = 0; k < 4; ++k) out[k] = lane_select(here, placed[k], out[k]);
    }
}

// solitary() at a solitary green whose right neighbour has colour h, for
// direction d, the windows those of the site: solitary() estimates red and
// blue along both axes and keeps one axis's pair, this estimates the kept
// pair alone, each as solitary() does.
inline void solitary_green(std::int32_t d, std::uint32_t h, const DirectWindow& mw,
                           const DirectWindow& greens, float* out) {
    const auto m = [&](std::int32_t dx, std::int32_t dy) { return mosaic(mw, dx, dy); };
    const auto g = [&](std::int32_t dx, std::int32_t dy) { return greens(dx, dy, d); };
    const float g0 = g(0, 0);
    const bool horizontal = solitary_takes_horizontal(d, g0, m, g);
    const auto estimate = [&](std::int32_t dx, std::int32_t dy) {
        return solitary_estimate(dx, dy, g0, m, g);
    };
    // Along the horizontal axis the sites at +-1 have colour h and those at
    // +-2 the other; along the vertical axis those at +-2 and +-1.
    const std::int32_t sx = horizontal ? 1 : 0;
    const std::int32_t sy = horizontal ? 0 : 1;
    const std::int32_t own_distance = horizontal ? 1 : 2;
    const std::int32_t other_distance = horizontal ? 2 : 1;
    const float own = estimate(own_distance * sx, own_distance * sy);
    const float other = estimate(other_distance * sx, other_distance * sy);
    out[0] = h == 0 ? own : other;
    out[1] = g0;
    out[2] = h == 2 ? own : other;
    out[3] = 0.0f;
}

// Stage 1 for the pixels [first, last] of row y whose every read stays
// inside the image, `mosaic` and `greens` the windows of pixel `first`, into
// `out` from that pixel on, as solitary() computes each. Only the solitary
// greens, a ninth of the sites, compute; every other pixel takes its own
// colour and the direction's green, so those are written column by column of
// the 6 x 6 period without the per-pixel function's tests of the site.
inline void solitary_pixels(const shared::XTransParameters& p, const shared::XTransLayoutTable& t,
                            std::int64_t first, std::int64_t last, std::int64_t y,
                            const DirectWindow& mosaic, const DirectWindow& greens, float* out) {
    const std::int64_t count = last - first + 1;
    const std::ptrdiff_t d = p.direction;
    for (std::int64_t k = 0; k < 6 && k < count; ++k) {
        const std::int64_t x = first + k;
        if (is_solitary(p, x, y)) {
            const std::uint32_t h = color_at(t, x + 1, y);
            for (std::int64_t i = k; i < count; i += 6) {
                solitary_green(
                    static_cast<std::int32_t>(d), h,
                    DirectWindow{mosaic.centre + i * mosaic.pixel, mosaic.row, mosaic.pixel},
                    DirectWindow{greens.centre + i * greens.pixel, greens.row, greens.pixel},
                    out + 4 * i);
            }
            continue;
        }
        const std::uint32_t color = color_at(t, x, y);
        for (std::int64_t i = k; i < count; i += 6) {
            float* target = out + 4 * i;
            const float c = std::max(mosaic.centre[i * mosaic.pixel], 0.0f);
            target[0] = color == 0 ? c : 0.0f;
            target[1] = greens.centre[i * greens.pixel + d];
            target[2] = color == 2 ? c : 0.0f;
            target[3] = 0.0f;
        }
    }
}

// The red-blue and green-block stages keep a pixel's three colours and clear
// its fourth float wherever they compute nothing, and compute the same thing
// from the same offsets at every site of one column of the 6 x 6 period: a
// row is written a column of the period at a time, each column's work chosen
// once a row, whole pixels (four floats) loaded and stored at once.
namespace site_columns {

inline Float4 pixel_at(const float* at) {
    Float4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

inline void store_pixel(float* out, Float4 v) { std::memcpy(out, &v, sizeof v); }

// The three colours of a pixel and a zero (lane 4 is lane 0 of the zeros).
inline Float4 kept(Float4 v) { return __builtin_shufflevector(v, Float4{}, 0, 1, 2, 4); }

// Column k of the period of the `count` pixels from `centre` on (`pixel`
// floats apart), each kept into `out`.
inline void keep_column(const float* centre, std::ptrdiff_t pixel, std::int64_t k,
                        std::int64_t count, float* out) {
    for (std::int64_t i = k; i < count; i += 6)
        store_pixel(out + 4 * i, kept(pixel_at(centre + i * pixel)));
}

}  // namespace site_columns

// Stage 2 for the pixels [first, last] of row y whose every read stays
// inside the image, `image` the window of pixel `first` over four floats a
// pixel, into `out` from that pixel on, as red_blue() computes each: greens
// keep their pixel, red and blue sites add the other of the two. The pair's
// axis and the colour to estimate depend on the row and the column of the
// period alone, and so does the choice along the pair or across it, except
// for the direction across the row's pairs (horizontal where the pairs stand
// vertically, vertical on the solitary row): there each site compares its
// gradients.
inline void red_blue_pixels(const shared::XTransParameters& p, const shared::XTransLayoutTable& t,
                            std::int64_t first, std::int64_t last, std::int64_t y,
                            const DirectWindow& image, float* out) {
    const std::int64_t count = last - first + 1;
    const bool horizontal = on_solitary_row(p, y);
    // The offsets, in floats, of the pair's neighbours (cx, cy) and of the
    // sites across it (hx, hy).
    const std::ptrdiff_t pair = horizontal ? image.pixel : image.row;
    const std::ptrdiff_t across = horizontal ? 3 * image.row : 3 * image.pixel;
    const std::uint32_t own_direction = horizontal ? 0 : 1;
    const bool always_along = p.direction >= 2 || p.direction == own_direction;
    // Per column of the period the channel it estimates, or -1 at greens.
    std::int32_t estimated[6];
    for (std::int64_t k = 0; k < 6; ++k) {
        const std::uint32_t color = color_at(t, first + k, y);
        estimated[k] = color == 1 ? -1 : color == 0 ? 2 : 0;
    }
    for (std::int64_t k = 0; k < 6 && k < count; ++k) {
        const std::int32_t f = estimated[k];
        if (f < 0) {
            site_columns::keep_column(image.centre, image.pixel, k, count, out);
            continue;
        }
        for (std::int64_t i = k; i < count; i += 6) {
            const float* c = image.centre + i * image.pixel;
            const float g0 = c[1];
            std::ptrdiff_t step = pair;
            if (!always_along) {
                const float grad_c = std::fabs(g0 - c[pair + 1]) + std::fabs(g0 - c[1 - pair]);
                const float grad_h = std::fabs(g0 - c[across + 1]) + std::fabs(g0 - c[1 - across]);
                if (!(grad_c < 2.0f * grad_h)) step = across;
            }
            const float* ahead = c + step;
            const float* behind = c - step;
            float* target = out + 4 * i;
            site_columns::store_pixel(target, site_columns::kept(site_columns::pixel_at(c)));
            target[f] = (ahead[f] + behind[f] + 2.0f * g0 - ahead[1] - behind[1]) / 2.0f;
        }
    }
}

// Stage 3 for the pixels [first, last] of row y whose every read stays
// inside the image, as green_blocks() computes each (windows as for
// red_blue_pixels): the greens of the 2 x 2 blocks of a column of the period
// read the same two offsets and estimate red and blue together, whole pixels
// at once, the green lane computed too and replaced by the site's own.
inline void green_block_pixels(const shared::XTransParameters& p,
                               const shared::XTransLayoutTable& t, std::int64_t first,
                               std::int64_t last, std::int64_t y, const DirectWindow& image,
                               float* out) {
    const std::int64_t count = last - first + 1;
    struct Column {
        bool computes;
        bool opposite;  // the two offsets, on either side of the site
        std::ptrdiff_t to_a;
        std::ptrdiff_t to_b;
    };
    Column columns[6];
    for (std::int64_t k = 0; k < 6; ++k) {
        const std::int64_t x = first + k;
        Column& column = columns[k];
        column.computes = color_at(t, x, y) == 1 &&
                          static_cast<std::uint32_t>(x % 3) != p.solitary_column &&
                          !on_solitary_row(p, y);
        const std::int32_t(*e)[2] = offsets_at(t, x, y);
        const std::int32_t* a = e[2 * p.direction];
        const std::int32_t* b = e[2 * p.direction + 1];
        column.opposite = a[0] + b[0] == 0 && a[1] + b[1] == 0;
        column.to_a = a[1] * image.row + a[0] * image.pixel;
        column.to_b = b[1] * image.row + b[0] * image.pixel;
    }
    for (std::int64_t k = 0; k < 6 && k < count; ++k) {
        const Column& column = columns[k];
        if (!column.computes) {
            site_columns::keep_column(image.centre, image.pixel, k, count, out);
            continue;
        }
        for (std::int64_t i = k; i < count; i += 6) {
            const float* c = image.centre + i * image.pixel;
            const Float4 own = site_columns::kept(site_columns::pixel_at(c));
            const Float4 at_a = site_columns::pixel_at(c + column.to_a);
            const Float4 at_b = site_columns::pixel_at(c + column.to_b);
            const float g0 = c[1];
            Float4 estimate;
            if (!column.opposite) {
                const float g = 3.0f * g0 - 2.0f * at_a[1] - at_b[1];
                estimate =
                    (splat<Float4>(2.0f) * at_a + at_b + splat<Float4>(g)) / splat<Float4>(3.0f);
            } else {
                const float g = 2.0f * g0 - at_a[1] - at_b[1];
                estimate = (at_a + at_b + splat<Float4>(g)) / splat<Float4>(2.0f);
            }
            site_columns::store_pixel(out + 4 * i,
                                      __builtin_shufflevector(estimate, own, 0, 5, 2, 7));
        }
    }
}

// Stages 1 to 3 of one direction over a rectangle whose every read stays
// inside the image, each output pixel stored once, as the three stages
// compute it one after the other (red_blue_pixels() over solitary_pixels(),
// green_block_pixels() over those), with the same operations in the same
// order. Stage 1 leaves a site its own colour, or at a solitary green (a
// ninth of the sites) two estimates, and stage 2 adds one estimate at red and
// blue sites; every green is the direction's green. So a plane of two floats
// a pixel, red and blue, holds all that stages 2 and 3 read beside the
// mosaic and the greens: filled at the solitary greens over the rectangle and
// the reach of stages 2 and 3 around it, then at the red and blue sites over
// the reach of stage 3, then read by the output pass. The direction's greens
// are copied first into a plane of one float a pixel, which the stages read
// several times. A site's kind and offsets depend on its row and its column
// of the 6 x 6 period alone, so they are chosen once a row for each column of
// the period.
class DirectionChainRows {
  public:
    // The pixels of `rect` into `out` (four floats a pixel, `out_row` floats
    // from one row to the next), `mosaic` (one float a pixel) and `greens`
    // (four) the windows of the rectangle's first pixel; no read of the
    // rectangle's pixels, green_block_reach(p, t) + 5 pixels around them,
    // leaves the image. With V Float16 (code built for AVX-512) the stages
    // take sixteen sites or pixels of a row at once (solitary_lanes(),
    // red_blue_lanes(), output_lanes()), with float one at a time.
    template <typename V = float>
    void run(const shared::XTransParameters& p, const shared::XTransLayoutTable& t,
             const PixelSpan& rect, const DirectWindow& mosaic, const DirectWindow& greens,
             float* out, std::ptrdiff_t out_row) {
        const WindowReach reach = green_block_reach(p, t);
        const WindowReach red_blue{reach.x + k_red_blue_reach.x, reach.y + k_red_blue_reach.y};
        plane_x0_ = rect.x0 - red_blue.x;
        plane_y0_ = rect.y0 - red_blue.y;
        plane_row_ = 2 * (rect.width() + 2 * red_blue.x);
        const auto floats = static_cast<std::size_t>(plane_row_ * (rect.height() + 2 * red_blue.y));
        if (plane_.size() < floats) plane_.resize(floats);
        // The direction's greens over all the pass reads, one float a pixel.
        const WindowReach reads{red_blue.x + k_solitary_reach.x, red_blue.y + k_solitary_reach.y};
        const PixelSpan read{rect.x0 - reads.x, rect.y0 - reads.y, rect.x1 + reads.x,
                             rect.y1 + reads.y};
        const bool shared = shared_ && read.x0 >= shared_span_.x0 && read.y0 >= shared_span_.y0 &&
                            read.x1 <= shared_span_.x1 && read.y1 <= shared_span_.y1;
        const std::int64_t shared_row = shared_span_.width();
        const DirectWindow green = shared
                                       ? DirectWindow{shared_greens_[p.direction].data() +
                                                          (rect.y0 - shared_span_.y0) * shared_row +
                                                          (rect.x0 - shared_span_.x0),
                                                      shared_row, 1}
                                       : direction_greens<V>(p, rect, greens, reads);
        const Frame frame{p, t, rect, mosaic, green};
        solitary_sites<V>(frame, {rect.x0 - red_blue.x, rect.y0 - red_blue.y, rect.x1 + red_blue.x,
                                  rect.y1 + red_blue.y});
        red_blue_sites<V>(
            frame, {rect.x0 - reach.x, rect.y0 - reach.y, rect.x1 + reach.x, rect.y1 + reach.y});
        outputs<V>(frame, out, out_row);
    }

    // The four directions' greens of `span` (image pixels), `greens` the
    // window of its first pixel (four floats a pixel), copied into planes of
    // one float a pixel that run() reads, where they hold what it reads,
    // instead of copying its direction's greens itself, until
    // forget_greens(): the four directions of a block read the same greens.
    template <typename V = float>
    void share_greens(const PixelSpan& span, const DirectWindow& greens) {
        const std::int64_t width = span.width();
        const auto floats = static_cast<std::size_t>(width * span.height());
        for (ScratchVector<float>& plane : shared_greens_) {
            if (plane.size() < floats) plane.resize(floats);
        }
        for (std::int64_t r = 0; r < span.height(); ++r) {
            const float* from = greens.centre + r * greens.row;
            float* to[4];
            for (std::size_t d = 0; d < 4; ++d) to[d] = shared_greens_[d].data() + r * width;
            std::int64_t c = 0;
            if constexpr (pixels_of<V> != 1) {
                const auto half = std::make_index_sequence<pixels_of<V> / 2>{};
                const auto all = std::make_index_sequence<pixels_of<V>>{};
                for (; greens.pixel == 4 && c + pixels_of<V> <= width; c += pixels_of<V>) {
                    V q[4];
                    std::memcpy(q, from + 4 * c, sizeof q);
                    const V channels[4] = {
                        lanes::channel_of<V, 0>(q[0], q[1], q[2], q[3], half, all),
                        lanes::channel_of<V, 1>(q[0], q[1], q[2], q[3], half, all),
                        lanes::channel_of<V, 2>(q[0], q[1], q[2], q[3], half, all),
                        lanes::channel_of<V, 3>(q[0], q[1], q[2], q[3], half, all)};
                    for (std::size_t d = 0; d < 4; ++d)
                        std::memcpy(to[d] + c, &channels[d], sizeof channels[d]);
                }
            }
            for (; c < width; ++c) {
                for (std::size_t d = 0; d < 4; ++d) to[d][c] = from[c * greens.pixel + d];
            }
        }
        shared_span_ = span;
        shared_ = true;
    }

    void forget_greens() { shared_ = false; }

  private:
    enum class Kind : std::uint8_t { red_blue, solitary, green, block_green };

    struct Frame {
        const shared::XTransParameters& p;
        const shared::XTransLayoutTable& t;
        const PixelSpan& rect;
        const DirectWindow& mosaic;
        // The direction's greens, one float a pixel.
        const DirectWindow& greens;
    };

    // Channel p.direction of `greens` (four floats a pixel) over `rect` and
    // `reach` around it, copied into a plane of one float a pixel, and its
    // window at the rectangle's first pixel: the stages then load runs of
    // neighbouring greens whole.
    template <typename V>
    DirectWindow direction_greens(const shared::XTransParameters& p, const PixelSpan& rect,
                                  const DirectWindow& greens, WindowReach reach) {
        const std::int64_t width = rect.width() + 2 * reach.x;
        const std::int64_t height = rect.height() + 2 * reach.y;
        const auto floats = static_cast<std::size_t>(width * height);
        if (greens_.size() < floats) greens_.resize(floats);
        const auto d = static_cast<std::int32_t>(p.direction);
        for (std::int64_t r = 0; r < height; ++r) {
            const float* from = greens.centre + (r - reach.y) * greens.row - reach.x * greens.pixel;
            float* to = greens_.data() + r * width;
            std::int64_t c = 0;
            if constexpr (pixels_of<V> != 1) {
                for (; greens.pixel == 4 && c + pixels_of<V> <= width; c += pixels_of<V>) {
                    const V v = lanes::channel_of<V>(from + c * greens.pixel, d);
                    std::memcpy(to + c, &v, sizeof v);
                }
            }
            for (; c < width; ++c) to[c] = from[c * greens.pixel + d];
        }
        return {greens_.data() + reach.y * width + reach.x, width, 1};
    }

    // The pointers of a pixel: its mosaic sample, its green of the
    // direction, its red and blue in the plane.
    struct Site {
        const float* mosaic;
        const float* greens;
        float* plane;
    };

    // Where channel 0 or 2 of stage 1's image is at a site: the mosaic (its
    // own colour), the plane (a solitary green), or nowhere (a zero).
    enum class Source : std::uint8_t { mosaic, plane, zero };

    // A site at a fixed offset from a pixel: offsets in floats.
    struct Neighbour {
        Source source = Source::zero;
        std::ptrdiff_t mosaic = 0;
        std::ptrdiff_t greens = 0;
        std::ptrdiff_t plane = 0;
    };

    static Kind kind_of(const shared::XTransParameters& p, const shared::XTransLayoutTable& t,
                        std::int64_t x, std::int64_t y) {
        if (color_at(t, x, y) != 1) return Kind::red_blue;
        if (is_solitary(p, x, y)) return Kind::solitary;
        if (static_cast<std::uint32_t>(x % 3) != p.solitary_column && !on_solitary_row(p, y)) {
            return Kind::block_green;
        }
        return Kind::green;
    }

    Site site_at(const Frame& f, std::int64_t x, std::int64_t y) {
        const std::ptrdiff_t dx = x - f.rect.x0;
        const std::ptrdiff_t dy = y - f.rect.y0;
        return {f.mosaic.centre + dy * f.mosaic.row + dx, f.greens.centre + dy * f.greens.row + dx,
                plane_.data() + (y - plane_y0_) * plane_row_ + 2 * (x - plane_x0_)};
    }

    // The site (dx, dy) from (x, y) as stage 2 reads channel c of it.
    Neighbour neighbour(const Frame& f, std::int64_t x, std::int64_t y, std::int64_t dx,
                        std::int64_t dy, std::uint32_t c) const {
        Neighbour n;
        const Kind kind = kind_of(f.p, f.t, x + dx, y + dy);
        n.source = kind == Kind::solitary                                         ? Source::plane
                   : kind == Kind::red_blue && color_at(f.t, x + dx, y + dy) == c ? Source::mosaic
                                                                                  : Source::zero;
        n.mosaic = dy * f.mosaic.row + dx;
        n.greens = dy * f.greens.row + dx;
        n.plane = dy * plane_row_ + 2 * dx + (c == 0 ? 0 : 1);
        return n;
    }

    static float channel(const Neighbour& n, const Site& at) {
        switch (n.source) {
            case Source::mosaic:
                return std::max(at.mosaic[n.mosaic], 0.0f);
            case Source::plane:
                return at.plane[n.plane];
            case Source::zero:
                break;
        }
        return 0.0f;
    }

    static void store(float* out, Float4 v) { std::memcpy(out, &v, sizeof v); }

    // The red and blue of a pixel of the plane in lanes 0 and 1, zeros beside.
    // (One 8-byte load: a 16-byte read after an 8-byte write would wait.)
    static Float4 red_blue_at(const float* plane) {
        using Pair = double __attribute__((vector_size(16)));
        double bits;
        std::memcpy(&bits, plane, sizeof bits);
        return __builtin_bit_cast(Float4, Pair{bits, 0.0});
    }

    // A pixel of the direction's image from its red and blue (lanes 0 and 1)
    // and its green.
    static Float4 pixel_of(Float4 red_blue, float green) {
        return __builtin_shufflevector(red_blue, Float4{green, 0.0f, 0.0f, 0.0f}, 0, 4, 1, 5);
    }

    // Stage 1 at the solitary greens of `span`, into the plane: with V
    // Float16 sixteen of a row at a time where both columns of the 6 x 6
    // period that hold them are green, the rest one at a time.
    template <typename V>
    void solitary_sites(const Frame& f, const PixelSpan& span) {
        const auto d = static_cast<std::int32_t>(f.p.direction);
        const std::int64_t x0 =
            span.x0 + (static_cast<std::int64_t>(f.p.solitary_column) - span.x0 % 3 + 3) % 3;
        const std::int64_t y0 =
            span.y0 + (static_cast<std::int64_t>(f.p.solitary_row) - span.y0 % 3 + 3) % 3;
        for (std::int64_t y = y0; y <= span.y1; y += 3) {
            std::int64_t x = x0;
            if constexpr (pixels_of<V> == 16) {
                if (color_at(f.t, x0, y) == 1 && color_at(f.t, x0 + 3, y) == 1) {
                    // Sixteen sites 3 apart span 46 pixels; 48 keeps the
                    // lanes' columns of the period.
                    const std::uint32_t h[2] = {color_at(f.t, x0 + 1, y), color_at(f.t, x0 + 4, y)};
                    for (; x + 45 <= span.x1; x += 48) solitary_lanes(f, d, h, site_at(f, x, y));
                    // The sites left over go in a run that ends at the
                    // row's last site and computes some of the run before it
                    // again, to the same bits: one at a time they took about
                    // two fifths of the stage. From an odd site the lanes'
                    // neighbours take the other colour first.
                    const std::int64_t last = x0 + (span.x1 - x0) / 3 * 3;
                    if (x <= last && last - 45 >= x0) {
                        const std::int64_t from = last - 45;
                        const bool odd = (from - x0) / 3 % 2 == 1;
                        const std::uint32_t from_h[2] = {h[odd ? 1 : 0], h[odd ? 0 : 1]};
                        solitary_lanes(f, d, from_h, site_at(f, from, y));
                        x = last + 3;
                    }
                }
            }
            for (; x <= span.x1; x += 3) {
                if (color_at(f.t, x, y) != 1) continue;
                const Site at = site_at(f, x, y);
                solitary_pair(d, color_at(f.t, x + 1, y),
                              DirectWindow{at.mosaic, f.mosaic.row, f.mosaic.pixel},
                              DirectWindow{at.greens, f.greens.row, f.greens.pixel}, at.plane);
            }
        }
    }

    // solitary() at a solitary green whose right neighbour has colour h, its
    // red and blue into `out`: both axes' estimates computed, then the kept
    // axis's taken, so that the diagonal directions' choice of the axis
    // costs no jump.
    static void solitary_pair(std::int32_t d, std::uint32_t h, const DirectWindow& mw,
                              const DirectWindow& greens, float* out) {
        const auto m = [&](std::int32_t dx, std::int32_t dy) { return mosaic(mw, dx, dy); };
        const auto g = [&](std::int32_t dx, std::int32_t dy) { return greens(dx, dy); };
        const SolitaryRedBlue estimated = solitary_red_blue(d, h, g(0, 0), m, g);
        out[0] = estimated.red;
        out[1] = estimated.blue;
    }

    // Lanes S, S + 3, ..., S + 45 (S 0 to 4) of 50 floats in four vectors:
    // q[0] to q[2] floats 0 to 47, q[3] floats 34 to 49.
    template <int S, std::size_t... L>
    static Float16 thirds(const Float16 (&q)[4], std::index_sequence<L...>) {
        constexpr auto low_lane = [](int e) { return e < 32 ? e : 0; };
        constexpr auto high_lane = [](int e) { return e < 32 ? 0 : e < 48 ? e - 32 : e - 18; };
        const Float16 low =
            __builtin_shufflevector(q[0], q[1], low_lane(S + 3 * static_cast<int>(L))...);
        const Float16 high =
            __builtin_shufflevector(q[2], q[3], high_lane(S + 3 * static_cast<int>(L))...);
        return __builtin_shufflevector(
            low, high, (S + 3 * static_cast<int>(L) < 32 ? 0 : 16) + static_cast<int>(L)...);
    }
    template <int S>
    static Float16 thirds(const Float16 (&q)[4]) {
        return thirds<S>(q, std::make_index_sequence<16>{});
    }

    // The 50 floats from `from` on, as thirds() reads them.
    static void row_floats(const float* from, Float16 (&q)[4]) {
        constexpr std::ptrdiff_t starts[4] = {0, 16, 32, 34};
        for (std::size_t k = 0; k < 4; ++k) std::memcpy(&q[k], from + starts[k], sizeof q[k]);
    }

    // solitary_pair() at sixteen solitary greens of a row from `first` on,
    // 3 pixels apart, for direction D, each lane with the operations of its
    // site in their order: lane i's right neighbour has colour h[i % 2].
    // Every sample of a lane is lane i + 2, or i + 1 or i + 3 along the row,
    // of every third of 50 neighbouring pixels of its row, loaded whole (one
    // float a pixel in the mosaic, four in the greens); the axis's choice of
    // the diagonal directions is made lane by lane.
    template <std::int32_t D>
    void solitary_lanes(const Frame& f, const std::uint32_t (&h)[2], const Site& first) {
        using V = Float16;
        using Ints = LaneInts<V>;
        const V zero = splat<V>(0.0f);
        // Pixel x - 2 of the row in the mosaic and in the greens.
        const float* mosaic_row = first.mosaic - 2;
        const float* greens_row = first.greens - 2;
        V q[4];
        row_floats(mosaic_row, q);
        const auto m = [&](V v) { return lane_max(v, zero); };
        const V m_left2 = m(thirds<0>(q));
        const V m_left1 = m(thirds<1>(q));
        const V m_right1 = m(thirds<3>(q));
        const V m_right2 = m(thirds<4>(q));
        row_floats(greens_row, q);
        const V g_left2 = thirds<0>(q);
        const V g_left1 = thirds<1>(q);
        const V g0 = thirds<2>(q);
        const V g_right1 = thirds<3>(q);
        const V g_right2 = thirds<4>(q);
        // The samples k rows below (k < 0 above) in the site's column.
        const auto m_column = [&](std::ptrdiff_t k) {
            V column[4];
            row_floats(mosaic_row + k * f.mosaic.row, column);
            return m(thirds<2>(column));
        };
        const auto g_column = [&](std::ptrdiff_t k) {
            V column[4];
            row_floats(greens_row + k * f.greens.row, column);
            return thirds<2>(column);
        };
        // The samples along each axis at +1, -1, +2 and -2.
        const V m_axis[2][4] = {{m_right1, m_left1, m_right2, m_left2},
                                {m_column(1), m_column(-1), m_column(2), m_column(-2)}};
        const V g_axis[2][4] = {{g_right1, g_left1, g_right2, g_left2},
                                {g_column(1), g_column(-1), g_column(2), g_column(-2)}};
        // solitary_estimate() at distance k (1 or 2) along an axis.
        const auto estimate = [&](std::int32_t axis, std::int32_t k) {
            const std::int32_t ahead = 2 * (k - 1);
            return (m_axis[axis][ahead] + m_axis[axis][ahead + 1] + 2.0f * g0 -
                    g_axis[axis][ahead] - g_axis[axis][ahead + 1]) /
                   2.0f;
        };
        const V horizontal_h = estimate(0, 1);
        const V horizontal_other = estimate(0, 2);
        const V vertical_h = estimate(1, 2);
        const V vertical_other = estimate(1, 1);
        // solitary_takes_horizontal(), lane by lane.
        Ints horizontal = Ints{} + (D == 0 ? -1 : 0);
        if constexpr (D >= 2) {
            const auto change = [&](std::int32_t axis) {
                V sum = zero;
                for (std::int32_t k = 1; k <= 2; ++k) {
                    const std::int32_t ahead = 2 * (k - 1);
                    const V g_ahead = g_axis[axis][ahead];
                    const V g_behind = g_axis[axis][ahead + 1];
                    const V curvature = 2.0f * g0 - g_behind - g_ahead;
                    const V slope =
                        g_ahead - g_behind - m_axis[axis][ahead] + m_axis[axis][ahead + 1];
                    sum += curvature * curvature + slope * slope;
                }
                return sum;
            };
            horizontal = change(0) < change(1);
        }
        const V own = lane_select(horizontal, horizontal_h, vertical_h);
        const V other = lane_select(horizontal, horizontal_other, vertical_other);
        Ints own_red;
        Ints own_blue;
        for (std::int32_t i = 0; i < 16; ++i) {
            own_red[i] = h[i % 2] == 0 ? -1 : 0;
            own_blue[i] = h[i % 2] == 2 ? -1 : 0;
        }
        const V red = lane_select(own_red, own, other);
        const V blue = lane_select(own_blue, own, other);
        for (std::int32_t i = 0; i < 16; ++i) {
            float* out = first.plane + 6 * i;
            out[0] = red[i];
            out[1] = blue[i];
        }
    }

    // solitary_lanes() of direction d.
    void solitary_lanes(const Frame& f, std::int32_t d, const std::uint32_t (&h)[2],
                        const Site& first) {
        switch (d) {
            case 0:
                return solitary_lanes<0>(f, h, first);
            case 1:
                return solitary_lanes<1>(f, h, first);
            case 2:
                return solitary_lanes<2>(f, h, first);
            default:
                return solitary_lanes<3>(f, h, first);
        }
    }

    // Stage 2 at the red and blue sites of `span`, into the plane: red_blue_pixels()'s
    // estimate, its choice between the pair and the sites across it made
    // with the values of both at hand. With V Float16 rows of sixteen pixels
    // or more go through red_blue_lanes().
    template <typename V>
    void red_blue_sites(const Frame& f, const PixelSpan& span) {
        const std::int64_t count = span.width();
        RedBlueRow rows[6];
        if constexpr (pixels_of<V> == 16) {
            for (std::int64_t j = 0; j < 6 && count >= 16; ++j)
                rows[j] = red_blue_row(f, span.x0, span.y0 + j);
        }
        for (std::int64_t y = span.y0; y <= span.y1; ++y) {
            if constexpr (pixels_of<V> == 16) {
                if (count >= 16) {
                    red_blue_lanes(f, span, y, rows[(y - span.y0) % 6]);
                    continue;
                }
            }
            const bool horizontal = on_solitary_row(f.p, y);
            const std::uint32_t own_direction = horizontal ? 0 : 1;
            const bool compares = !(f.p.direction >= 2 || f.p.direction == own_direction);
            const std::int64_t px = horizontal ? 1 : 0;
            const std::int64_t py = horizontal ? 0 : 1;
            const std::int64_t ax = horizontal ? 0 : 3;
            const std::int64_t ay = horizontal ? 3 : 0;
            for (std::int64_t k = 0; k < 6 && k < count; ++k) {
                const std::int64_t x = span.x0 + k;
                if (kind_of(f.p, f.t, x, y) != Kind::red_blue) continue;
                const std::uint32_t own = color_at(f.t, x, y);
                const std::uint32_t c = own == 0 ? 2 : 0;
                const Neighbour pair[2] = {neighbour(f, x, y, px, py, c),
                                           neighbour(f, x, y, -px, -py, c)};
                const Neighbour across[2] = {neighbour(f, x, y, ax, ay, c),
                                             neighbour(f, x, y, -ax, -ay, c)};
                const std::size_t own_at = own == 0 ? 0 : 1;
                const Site first = site_at(f, x, y);
                for (std::int64_t i = 0; k + i < count; i += 6) {
                    const Site at{first.mosaic + i, first.greens + i, first.plane + 2 * i};
                    const float* g = at.greens;
                    const float g0 = g[0];
                    float ahead = channel(pair[0], at);
                    float behind = channel(pair[1], at);
                    float g_ahead = g[pair[0].greens];
                    float g_behind = g[pair[1].greens];
                    if (compares) {
                        const float across_ahead = channel(across[0], at);
                        const float across_behind = channel(across[1], at);
                        const float g_across_ahead = g[across[0].greens];
                        const float g_across_behind = g[across[1].greens];
                        const float grad_c = std::fabs(g0 - g_ahead) + std::fabs(g0 - g_behind);
                        const float grad_h =
                            std::fabs(g0 - g_across_ahead) + std::fabs(g0 - g_across_behind);
                        const bool along = grad_c < 2.0f * grad_h;
                        ahead = along ? ahead : across_ahead;
                        behind = along ? behind : across_behind;
                        g_ahead = along ? g_ahead : g_across_ahead;
                        g_behind = along ? g_behind : g_across_behind;
                    }
                    at.plane[own_at] = std::max(*at.mosaic, 0.0f);
                    at.plane[1 - own_at] = (ahead + behind + 2.0f * g0 - g_ahead - g_behind) / 2.0f;
                }
            }
        }
    }

    // What red_blue_lanes() reads of the layout in row y of a span from
    // column x0 on, the same in every sixth row: made once a pass.
    struct RedBlueRow {
        bool compares;
        // The neighbours along the pair, ahead and behind, then across it.
        std::int64_t steps[4][2];
        // Per column of the period from x0, repeated for a run's lanes:
        // whether it is a red or blue site, whether red is its colour, and
        // whether each neighbour's channel comes from the mosaic or the
        // plane; then per float of the plane whether its pixel is a site.
        static constexpr std::int64_t k_columns = 6 + 16;
        std::int32_t site[k_columns];
        std::int32_t own_red[k_columns];
        std::int32_t from_mosaic[4][k_columns];
        std::int32_t from_plane[4][k_columns];
        std::int32_t site_floats[2 * 6 + 16];
    };

    RedBlueRow red_blue_row(const Frame& f, std::int64_t x0, std::int64_t y) const {
        RedBlueRow r;
        const bool horizontal = on_solitary_row(f.p, y);
        const std::uint32_t own_direction = horizontal ? 0 : 1;
        r.compares = !(f.p.direction >= 2 || f.p.direction == own_direction);
        const std::int64_t px = horizontal ? 1 : 0;
        const std::int64_t py = horizontal ? 0 : 1;
        const std::int64_t ax = horizontal ? 0 : 3;
        const std::int64_t ay = horizontal ? 3 : 0;
        const std::int64_t steps[4][2] = {{px, py}, {-px, -py}, {ax, ay}, {-ax, -ay}};
        std::memcpy(r.steps, steps, sizeof steps);
        for (std::int64_t k = 0; k < RedBlueRow::k_columns; ++k) {
            if (k >= 6) {
                r.site[k] = r.site[k - 6];
                r.own_red[k] = r.own_red[k - 6];
                for (std::size_t n = 0; n < 4; ++n) {
                    r.from_mosaic[n][k] = r.from_mosaic[n][k - 6];
                    r.from_plane[n][k] = r.from_plane[n][k - 6];
                }
                continue;
            }
            const std::int64_t x = x0 + k;
            const std::uint32_t own = color_at(f.t, x, y);
            r.site[k] = kind_of(f.p, f.t, x, y) == Kind::red_blue ? -1 : 0;
            r.own_red[k] = own == 0 ? -1 : 0;
            for (std::size_t n = 0; n < 4; ++n) {
                const Source source =
                    neighbour(f, x, y, steps[n][0], steps[n][1], own == 0 ? 2 : 0).source;
                r.from_mosaic[n][k] = source == Source::mosaic ? -1 : 0;
                r.from_plane[n][k] = source == Source::plane ? -1 : 0;
            }
        }
        for (std::int64_t k = 0; k < 2 * 6 + 16; ++k) r.site_floats[k] = r.site[k / 2 % 6];
        return r;
    }

    // red_blue_sites() over row y of `span`, at least sixteen pixels wide,
    // sixteen neighbouring pixels at a time, a lane a pixel, `r` the row's
    // layout: every lane estimates as a red or blue site of its column of
    // the period would, from the neighbours that column reads, and the lanes
    // of the red and blue sites store their own colour and the estimate, the
    // others keep what the plane holds. Each lane takes the operations of
    // red_blue_sites() in their order. The sites read the plane at the
    // solitary greens alone, which this stage leaves as they are, so the
    // last sixteen pixels of a row may overlap the run before them and
    // compute its sites again to the same bits.
    void red_blue_lanes(const Frame& f, const PixelSpan& span, std::int64_t y,
                        const RedBlueRow& r) {
        using V = Float16;
        using Ints = LaneInts<V>;
        const auto& steps = r.steps;
        const bool compares = r.compares;
        const auto& own_red = r.own_red;
        const auto& from_mosaic = r.from_mosaic;
        const auto& from_plane = r.from_plane;
        const V zero = splat<V>(0.0f);
        const auto seq = std::make_index_sequence<16>{};
        // The row's estimates first, into a row of their own, then the
        // sites' into the plane: a load of the plane that overlaps a store
        // just made would wait for it.
        const std::int64_t count = span.width();
        if (row_.size() < static_cast<std::size_t>(2 * count)) {
            row_.resize(static_cast<std::size_t>(2 * count));
        }
        // The row's first pixel, and per neighbour the offsets in floats of
        // its sample, its green and its pixel of the plane: held in locals,
        // which stay in registers where the frame's windows and the members
        // would be read again after every store.
        const Site first = site_at(f, span.x0, y);
        float* const estimates = row_.data();
        std::ptrdiff_t to_mosaic[4];
        std::ptrdiff_t to_greens[4];
        std::ptrdiff_t to_plane[4];
        for (std::size_t n = 0; n < 4; ++n) {
            const std::ptrdiff_t dx = steps[n][0];
            const std::ptrdiff_t dy = steps[n][1];
            to_mosaic[n] = dy * f.mosaic.row + dx;
            to_greens[n] = dy * f.greens.row + dx;
            to_plane[n] = dy * plane_row_ + 2 * dx;
        }
        const auto run = [&](std::int64_t x) {
            const std::int64_t i = x - span.x0;
            const std::int64_t column = i % 6;
            const float* mosaic = first.mosaic + i;
            const float* greens = first.greens + i;
            const float* plane = first.plane + 2 * i;
            // The greens of neighbour n.
            const auto g = [&](std::size_t n) { return load16(greens + to_greens[n]); };
            const Ints reds = column_lanes(own_red, column);
            // channel() of neighbour n.
            const auto neighbour_channel = [&](std::size_t n) {
                const V sample = lane_max(load16(mosaic + to_mosaic[n]), zero);
                V red;
                V blue;
                plane_red_blue(plane + to_plane[n], red, blue);
                // A red site reads blue, a blue site red.
                const V planed = lane_select(reds, blue, red);
                return lane_select(column_lanes(from_mosaic[n], column), sample,
                                   lane_select(column_lanes(from_plane[n], column), planed, zero));
            };
            const V g0 = load16(greens);
            V ahead = neighbour_channel(0);
            V behind = neighbour_channel(1);
            V g_ahead = g(0);
            V g_behind = g(1);
            if (compares) {
                const V across_ahead = neighbour_channel(2);
                const V across_behind = neighbour_channel(3);
                const V g_across_ahead = g(2);
                const V g_across_behind = g(3);
                const V grad_c = lane_abs(g0 - g_ahead) + lane_abs(g0 - g_behind);
                const V grad_h = lane_abs(g0 - g_across_ahead) + lane_abs(g0 - g_across_behind);
                const Ints along = grad_c < 2.0f * grad_h;
                ahead = lane_select(along, ahead, across_ahead);
                behind = lane_select(along, behind, across_behind);
                g_ahead = lane_select(along, g_ahead, g_across_ahead);
                g_behind = lane_select(along, g_behind, g_across_behind);
            }
            const V own = lane_max(load16(mosaic), zero);
            const V estimate = (ahead + behind + 2.0f * g0 - g_ahead - g_behind) / 2.0f;
            const V red = lane_select(reds, own, estimate);
            const V blue = lane_select(reds, estimate, own);
            const V low = interleaved<0>(red, blue, seq);
            const V high = interleaved<8>(red, blue, seq);
            float* to = estimates + 2 * i;
            std::memcpy(to, &low, sizeof low);
            std::memcpy(to + 16, &high, sizeof high);
        };
        std::int64_t x = span.x0;
        for (; x + 15 <= span.x1; x += 16) run(x);
        if (x <= span.x1) run(span.x1 - 15);
        const auto& site_floats = r.site_floats;
        const auto merge = [&](std::int64_t x) {
            const std::int64_t i = x - span.x0;
            float* to = first.plane + 2 * i;
            Ints sites;
            std::memcpy(&sites, site_floats + 2 * (i % 6), sizeof sites);
            const V merged = lane_select(sites, load16(estimates + 2 * i), load16(to));
            std::memcpy(to, &merged, sizeof merged);
        };
        for (x = span.x0; x + 7 <= span.x1; x += 8) merge(x);
        if (x <= span.x1) merge(span.x1 - 7);
    }

    // Sixteen floats from `from` on.
    static Float16 load16(const float* from) {
        Float16 v;
        std::memcpy(&v, from, sizeof v);
        return v;
    }

    // Lanes `column` to `column` + 15 of a table of the period's columns.
    static LaneInts<Float16> column_lanes(const std::int32_t* table, std::int64_t column) {
        LaneInts<Float16> v;
        std::memcpy(&v, table + column, sizeof v);
        return v;
    }

    // The red and blue of sixteen pixels of the plane from `from` on.
    static void plane_red_blue(const float* from, Float16& red, Float16& blue) {
        const Float16 low = load16(from);
        const Float16 high = load16(from + 16);
        red = even_lanes(low, high, std::make_index_sequence<16>{});
        blue = odd_lanes(low, high, std::make_index_sequence<16>{});
    }

    // The even and the odd lanes of a and b, one after the other.
    template <std::size_t... L>
    static Float16 even_lanes(Float16 a, Float16 b, std::index_sequence<L...>) {
        return __builtin_shufflevector(a, b, (2 * static_cast<int>(L))...);
    }
    template <std::size_t... L>
    static Float16 odd_lanes(Float16 a, Float16 b, std::index_sequence<L...>) {
        return __builtin_shufflevector(a, b, (2 * static_cast<int>(L) + 1)...);
    }

    // Lanes From to From + 7 of a and b in turn.
    template <int From, std::size_t... L>
    static Float16 interleaved(Float16 a, Float16 b, std::index_sequence<L...>) {
        return __builtin_shufflevector(a, b,
                                       (From + static_cast<int>(L) / 2 + (L % 2 == 1 ? 16 : 0))...);
    }

    // Stage 3 at every pixel of the rectangle, from the plane and the
    // greens; with V Float16 rows of sixteen pixels or more through
    // output_lanes().
    template <typename V>
    void outputs(const Frame& f, float* out, std::ptrdiff_t out_row) {
        const PixelSpan& rect = f.rect;
        const std::int64_t count = rect.width();
        OutputRow rows[6];
        if constexpr (pixels_of<V> == 16) {
            for (std::int64_t j = 0; j < 6 && count >= 16; ++j)
                rows[j] = output_row(f, rect.y0 + j);
        }
        for (std::int64_t y = rect.y0; y <= rect.y1; ++y) {
            float* target = out + (y - rect.y0) * out_row;
            // The next row's output lines are asked for ahead, so that their
            // first stores do not wait for them.
            if (y < rect.y1) {
                for (std::int64_t i = 0; i < count; i += 4)
                    __builtin_prefetch(target + out_row + 4 * i, 1);
            }
            if constexpr (pixels_of<V> == 16) {
                if (count >= 16) {
                    output_lanes(f, y, rows[(y - rect.y0) % 6], target);
                    continue;
                }
            }
            for (std::int64_t k = 0; k < 6 && k < count; ++k) {
                const std::int64_t x = rect.x0 + k;
                const Site first = site_at(f, x, y);
                const Kind kind = kind_of(f.p, f.t, x, y);
                if (kind == Kind::red_blue || kind == Kind::solitary) {
                    for (std::int64_t i = 0; k + i < count; i += 6) {
                        store(target + 4 * (k + i),
                              pixel_of(red_blue_at(first.plane + 2 * i), first.greens[i]));
                    }
                    continue;
                }
                if (kind == Kind::green) {
                    for (std::int64_t i = 0; k + i < count; i += 6) {
                        store(target + 4 * (k + i), Float4{0.0f, first.greens[i], 0.0f, 0.0f});
                    }
                    continue;
                }
                block_greens(f, x, y, first, count - k, target + 4 * k);
            }
        }
    }

    // What output_lanes() reads of the layout in row y of the rectangle, the
    // same in every sixth row: made once a pass. Per column of the period
    // from the rectangle's first, repeated for a run's lanes, whether the
    // pixel takes its red and blue from the plane, and per column of the
    // 3 x 3 period that holds greens of the 2 x 2 blocks their offsets, in
    // floats of the greens and of the plane, which pixels they are and
    // whether the sites at their offsets hold red and blue.
    struct OutputRow {
        static constexpr std::int64_t k_columns = 6 + 16;
        std::int32_t keeps[k_columns];
        bool computes[3];
        bool opposite[3];
        std::ptrdiff_t a_greens[3];
        std::ptrdiff_t b_greens[3];
        std::ptrdiff_t a_plane[3];
        std::ptrdiff_t b_plane[3];
        std::int32_t blocks[3][k_columns];
        std::int32_t a_holds[3][k_columns];
        std::int32_t b_holds[3][k_columns];
    };

    OutputRow output_row(const Frame& f, std::int64_t y) const {
        OutputRow r{};
        // Stage 2 keeps nothing but the green at the greens that are not solitary.
        const auto holds = [&](std::int64_t x, const std::int32_t* o) {
            const Kind kind = kind_of(f.p, f.t, x + o[0], y + o[1]);
            return kind == Kind::red_blue || kind == Kind::solitary;
        };
        for (std::int64_t k = 0; k < 6; ++k) {
            const std::int64_t x = f.rect.x0 + k;
            const Kind kind = kind_of(f.p, f.t, x, y);
            r.keeps[k] = kind == Kind::red_blue || kind == Kind::solitary ? -1 : 0;
            if (kind != Kind::block_green) continue;
            const std::size_t j = static_cast<std::size_t>(k % 3);
            const std::int32_t(*e)[2] = offsets_at(f.t, x, y);
            const std::int32_t* a = e[2 * f.p.direction];
            const std::int32_t* b = e[2 * f.p.direction + 1];
            r.computes[j] = true;
            r.opposite[j] = a[0] + b[0] == 0 && a[1] + b[1] == 0;
            r.a_greens[j] = a[1] * f.greens.row + a[0];
            r.b_greens[j] = b[1] * f.greens.row + b[0];
            r.a_plane[j] = a[1] * plane_row_ + 2 * a[0];
            r.b_plane[j] = b[1] * plane_row_ + 2 * b[0];
            r.blocks[j][k] = -1;
            r.a_holds[j][k] = holds(x, a) ? -1 : 0;
            r.b_holds[j][k] = holds(x, b) ? -1 : 0;
        }
        for (std::int64_t k = 6; k < OutputRow::k_columns; ++k) {
            r.keeps[k] = r.keeps[k - 6];
            for (std::size_t j = 0; j < 3; ++j) {
                r.blocks[j][k] = r.blocks[j][k - 6];
                r.a_holds[j][k] = r.a_holds[j][k - 6];
                r.b_holds[j][k] = r.b_holds[j][k - 6];
            }
        }
        return r;
    }

    // outputs() over row y of the rectangle, at least sixteen pixels wide,
    // into `target`, sixteen neighbouring pixels at a time, a lane a pixel,
    // `r` the row's layout: red and blue from the plane, or the estimate of
    // a green of a 2 x 2 block of the lane's column of the period, as
    // block_greens() makes it, each lane with its operations in their
    // order. The last sixteen pixels of a row may overlap the run before
    // them and compute them again to the same bits.
    void output_lanes(const Frame& f, std::int64_t y, const OutputRow& r, float* target) {
        using V = Float16;
        using Ints = LaneInts<V>;
        const PixelSpan& rect = f.rect;
        const V zero = splat<V>(0.0f);
        const auto run = [&](std::int64_t x) {
            const std::int64_t column = (x - rect.x0) % 6;
            const Site at = site_at(f, x, y);
            const V g0 = load16(at.greens);
            V red;
            V blue;
            plane_red_blue(at.plane, red, blue);
            const Ints keeps = column_lanes(r.keeps, column);
            red = lane_select(keeps, red, zero);
            blue = lane_select(keeps, blue, zero);
            for (std::size_t j = 0; j < 3; ++j) {
                if (!r.computes[j]) continue;
                V red_a;
                V blue_a;
                V red_b;
                V blue_b;
                plane_red_blue(at.plane + r.a_plane[j], red_a, blue_a);
                plane_red_blue(at.plane + r.b_plane[j], red_b, blue_b);
                const Ints a_holds = column_lanes(r.a_holds[j], column);
                const Ints b_holds = column_lanes(r.b_holds[j], column);
                red_a = lane_select(a_holds, red_a, zero);
                blue_a = lane_select(a_holds, blue_a, zero);
                red_b = lane_select(b_holds, red_b, zero);
                blue_b = lane_select(b_holds, blue_b, zero);
                const V green_a = load16(at.greens + r.a_greens[j]);
                const V green_b = load16(at.greens + r.b_greens[j]);
                V blend_red;
                V blend_blue;
                if (!r.opposite[j]) {
                    const V gb = 3.0f * g0 - 2.0f * green_a - green_b;
                    blend_red = (2.0f * red_a + red_b + gb) / 3.0f;
                    blend_blue = (2.0f * blue_a + blue_b + gb) / 3.0f;
                } else {
                    const V gb = 2.0f * g0 - green_a - green_b;
                    blend_red = (red_a + red_b + gb) / 2.0f;
                    blend_blue = (blue_a + blue_b + gb) / 2.0f;
                }
                const Ints blocks = column_lanes(r.blocks[j], column);
                red = lane_select(blocks, blend_red, red);
                blue = lane_select(blocks, blend_blue, blue);
            }
            const V channels[4] = {red, g0, blue, zero};
            lanes::store_four_channels(channels, target + 4 * (x - rect.x0));
        };
        std::int64_t x = rect.x0;
        for (; x + 15 <= rect.x1; x += 16) run(x);
        if (x <= rect.x1) run(rect.x1 - 15);
    }

    // Stage 3 at the greens of the 2 x 2 blocks of one column of the period,
    // `count` pixels from `first` on, as green_block_pixels() computes them.
    void block_greens(const Frame& f, std::int64_t x, std::int64_t y, const Site& first,
                      std::int64_t count, float* out) {
        const std::int32_t(*e)[2] = offsets_at(f.t, x, y);
        const std::int32_t* a = e[2 * f.p.direction];
        const std::int32_t* b = e[2 * f.p.direction + 1];
        const bool opposite = a[0] + b[0] == 0 && a[1] + b[1] == 0;
        // Stage 2 keeps nothing but the green at the greens that are not solitary.
        const auto holds = [&](const std::int32_t* o) {
            const Kind kind = kind_of(f.p, f.t, x + o[0], y + o[1]);
            return kind == Kind::red_blue || kind == Kind::solitary;
        };
        const bool a_holds = holds(a);
        const bool b_holds = holds(b);
        const std::ptrdiff_t a_greens = a[1] * f.greens.row + a[0];
        const std::ptrdiff_t b_greens = b[1] * f.greens.row + b[0];
        const std::ptrdiff_t a_plane = a[1] * plane_row_ + 2 * a[0];
        const std::ptrdiff_t b_plane = b[1] * plane_row_ + 2 * b[0];
        for (std::int64_t i = 0; i < count; i += 6) {
            const float* g = first.greens + i;
            const float* rb = first.plane + 2 * i;
            const float g0 = g[0];
            // Red and blue in lanes 0 and 1; the greens apart.
            const Float4 at_a = a_holds ? red_blue_at(rb + a_plane) : Float4{};
            const Float4 at_b = b_holds ? red_blue_at(rb + b_plane) : Float4{};
            const float green_a = g[a_greens];
            const float green_b = g[b_greens];
            Float4 blend;
            if (!opposite) {
                const float gb = 3.0f * g0 - 2.0f * green_a - green_b;
                blend =
                    (splat<Float4>(2.0f) * at_a + at_b + splat<Float4>(gb)) / splat<Float4>(3.0f);
            } else {
                const float gb = 2.0f * g0 - green_a - green_b;
                blend = (at_a + at_b + splat<Float4>(gb)) / splat<Float4>(2.0f);
            }
            store(out + 4 * i, pixel_of(blend, g0));
        }
    }

    ScratchVector<float> plane_;
    ScratchVector<float> greens_;
    // What share_greens() copied, while shared_ holds.
    bool shared_ = false;
    PixelSpan shared_span_;
    ScratchVector<float> shared_greens_[4];
    // A row of red_blue_lanes()'s estimates, two floats a pixel.
    ScratchVector<float> row_;
    std::int64_t plane_x0_ = 0;
    std::int64_t plane_y0_ = 0;
    std::ptrdiff_t plane_row_ = 0;
};

// Stage 4 over whole runs of rows, as derivatives() computes it for each
// pixel. A direction image's pixel is differentiated against its two
// neighbours along the direction, so derivatives() computes every pixel's
// luma and colour differences three times, with two divisions each time.
// Here each pixel's are computed once, into rows of three planes (luma, then
// the two differences) that the runs of the next rows read again: an image's
// rows roll down one at a time, the stage reaching one row up and down. A run
// reads each image only where derivatives() does: the horizontal one on its
// own row, the vertical one in its own columns, the diagonal ones from one
// pixel left of it to one pixel right of it, on its row and those above and
// below.
//
// A row is known by the address of its first pixel and its length, so one
// object serves only while the images it reads stay as they are: the rows of
// one dispatch. The images hold four floats a pixel.
template <typename V>
class DerivativeRows {
  public:
    // Pixels [x, x + count) of a row into `out`, four floats a pixel, with
    // `images` the four direction images' windows at x (DirectLanes<V>);
    // count is a whole number of runs of V.
    template <typename Windows>
    void run(const Windows& images, std::int64_t count, float* out) {
        constexpr auto lanes = static_cast<std::int64_t>(pixels_of<V>);
        const std::int64_t length = count + 2;
        if (length > stride_) make_room(length);
        // Per direction the luma plane of the row of the run, the row ahead
        // and the row behind: from the pixel left of the run where the
        // direction steps along the row, else from the run's first pixel.
        const float* planes[4][3];
        std::int64_t lead[4];
        for (std::uint32_t d = 0; d < 4; ++d) {
            const DirectLanes<V>& image = images[d];
            lead[d] = k_steps[d][0] == 0 ? 0 : 1;
            const float* first = image.centre - lead[d] * image.pixel;
            const std::ptrdiff_t down = k_steps[d][1] * image.row;
            const float* const wanted[3] = {first, first + down, first - down};
            const std::uint32_t rows = down == 0 ? 1 : 3;
            for (std::uint32_t k = 0; k < rows; ++k) {
                planes[d][k] = row_of(d, wanted, rows, k, image.pixel, count + 2 * lead[d]);
            }
            if (rows == 1) planes[d][1] = planes[d][2] = planes[d][0];
        }
        for (std::int64_t j = 0; j < count; j += lanes) {
            V v[4];
            for (std::uint32_t d = 0; d < 4; ++d) {
                const std::int64_t sx = k_steps[d][0];
                const std::int64_t i = lead[d] + j;
                v[d] = second_difference(at(planes[d][0], i), at(planes[d][1], i + sx),
                                         at(planes[d][2], i - sx));
            }
            lanes::store_four_channels(v, out + 4 * j);
        }
    }

  private:
    // The step along each direction image's own direction, as derivatives()
    // takes them.
    static constexpr std::int32_t k_steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};

    struct Row {
        const float* first = nullptr;
        std::int64_t length = 0;
    };

    float* planes_of(std::uint32_t d, std::uint32_t slot) {
        return memory_.get() + static_cast<std::size_t>(3 * (3 * d + slot)) * stride_;
    }

    LumaDifferences<V> at(const float* planes, std::int64_t i) const {
        const auto load = [](const float* from) {
            V v;
            std::memcpy(&v, from, sizeof v);
            return v;
        };
        return {load(planes + i), load(planes + stride_ + i), load(planes + 2 * stride_ + i)};
    }

    // Rows longer than those held so far: every row is made again.
    void make_room(std::int64_t length) {
        stride_ = (length + pixels_of<V> - 1) / pixels_of<V> * pixels_of<V>;
        // Every plane is written before it is read.
        memory_ =
            std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(4 * 3 * 3 * stride_));
        for (auto& image : rows_) {
            for (Row& row : image) row = {};
        }
    }

    // The planes of row `wanted[k]` of direction image d, made in a slot that
    // holds none of the rows `wanted` when it is not held.
    const float* row_of(std::uint32_t d, const float* const* wanted, std::uint32_t rows,
                        std::uint32_t k, std::ptrdiff_t pixel, std::int64_t length) {
        // A longer row from the same pixel holds this one.
        const auto holds = [&](const Row& row, const float* first) {
            return row.first == first && row.length >= length;
        };
        for (std::uint32_t slot = 0; slot < 3; ++slot) {
            if (holds(rows_[d][slot], wanted[k])) return planes_of(d, slot);
        }
        // A shorter row from the same pixel is made again where it is, so
        // that no two slots hold rows from one pixel; then, the `rows` wanted
        // rows being distinct, some slot holds none of them.
        std::uint32_t slot = 0;
        while (slot < 3 && rows_[d][slot].first != wanted[k]) ++slot;
        if (slot == 3) {
            slot = 0;
            const auto kept = [&](const Row& row) {
                for (std::uint32_t i = 0; i < rows; ++i) {
                    if (holds(row, wanted[i])) return true;
                }
                return false;
            };
            while (kept(rows_[d][slot])) ++slot;
        }
        float* planes = planes_of(d, slot);
        fill(wanted[k], pixel, length, planes);
        rows_[d][slot] = {wanted[k], length};
        return planes;
    }

    // Those of the pixels of V from `first` on, four floats a pixel: four
    // whole loads give all three channels.
    static LumaDifferences<V> of_whole_pixels(const float* first) {
        const auto load = [&](std::size_t k) {
            V v;
            std::memcpy(&v, first + k * pixels_of<V>, sizeof v);
            return v;
        };
        const V q0 = load(0);
        const V q1 = load(1);
        const V q2 = load(2);
        const V q3 = load(3);
        const auto half = std::make_index_sequence<pixels_of<V> / 2>{};
        const auto all = std::make_index_sequence<pixels_of<V>>{};
        return luma_differences(lanes::channel_of<V, 0>(q0, q1, q2, q3, half, all),
                                lanes::channel_of<V, 1>(q0, q1, q2, q3, half, all),
                                lanes::channel_of<V, 2>(q0, q1, q2, q3, half, all));
    }

    static LumaDifferences<V> of_pixels(const float* first, std::ptrdiff_t pixel) {
        const DirectLanes<V> image{first, 0, pixel};
        return luma_differences(image(0, 0, 0), image(0, 0, 1), image(0, 0, 2));
    }

    // The luma and colour differences of `length` pixels from `first` on.
    void fill(const float* first, std::ptrdiff_t pixel, std::int64_t length, float* planes) const {
        constexpr auto lanes = static_cast<std::int64_t>(pixels_of<V>);
        const auto store = [](float* to, V v) { std::memcpy(to, &v, sizeof v); };
        std::int64_t i = 0;
        for (; i + lanes <= length; i += lanes) {
            const LumaDifferences<V> l = pixel == 4 ? of_whole_pixels(first + i * pixel)
                                                    : of_pixels(first + i * pixel, pixel);
            store(planes + i, l.y);
            store(planes + stride_ + i, l.pb);
            store(planes + 2 * stride_ + i, l.pr);
        }
        for (; i < length; ++i) {
            const float* p = first + i * pixel;
            const LumaDifferences<float> l = luma_differences(p[0], p[1], p[2]);
            planes[i] = l.y;
            planes[stride_ + i] = l.pb;
            planes[2 * stride_ + i] = l.pr;
        }
    }

    // Per direction image three rows.
    Row rows_[4][3];
    std::int64_t stride_ = 0;
    std::unique_ptr<float[]> memory_;
};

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

// combine() for the pixels of V from the sums of their 5 x 5 homogeneity,
// the direction images in `images`.
template <typename V>
inline V combine_sums(V sums, const Pixels<V> (&images)[4]) {
    const V one = splat<V>(1.0f);
    const V zero = splat<V>(0.0f);
    const V sum[4] = {channel_everywhere<0>(sums), channel_everywhere<1>(sums),
                      channel_everywhere<2>(sums), channel_everywhere<3>(sums)};
    const V best = lane_max(lane_max(sum[0], sum[1]), lane_max(sum[2], sum[3]));
    const V threshold = within_an_eighth(best);
    V rgb = zero;
    V count = zero;
    // The directions one by one, not in a loop, which the compiler leaves
    // rolled up with the sums and the images' addresses in memory.
    const auto add = [&](std::int32_t d) {
        const auto qualifies = sum[d] >= threshold;
        rgb += lane_select(qualifies, images[d](0, 0), zero);
        count += lane_select(qualifies, one, zero);
    };
    add(0);
    add(1);
    add(2);
    add(3);
    const LaneInts<V> alpha = channels_of<V>() == 3;
    return lane_select(alpha, one, lane_max(rgb / count, zero));
}

// `v` at `out`; with sixteen lanes (code built for AVX-512) and `out` on a
// 64-byte boundary, past the caches. Returns whether it went past them.
template <typename V>
inline bool store_past_caches(float* out, V v) {
    if constexpr (sizeof(V) == sizeof(Float16)) {
        return streamed::store(out, v);
    } else {
        store(out, v);
        return false;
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

// Stage 6 over whole runs of a row, as combine() computes it for each
// pixel. combine() adds the 25 homogeneity counts around a pixel one by one;
// here each column's five counts are added once, into a row that the five
// pixels reading that column share. The counts are whole numbers, so their
// sums are exact in any order and give combine()'s bits; a run reads the
// homogeneity from two pixels left of it to two pixels right of it, as
// combine() does.
//
// Its pixels are the interpolation's result, which only later passes read,
// after far more than the caches hold has been written: with sixteen lanes
// they are written past the caches, which spares reading each line in
// before it is written (about a sixth of the stage). The caller fences them
// (streamed::fence) before other threads read them, when
// streamed() says some went so.
template <typename V>
class CombineRows {
  public:
    // Pixels [x, x + count) of a row into `out`, four floats a pixel, with
    // `h` the homogeneity's window and `images` the four direction images'
    // at x (DirectLanes<V>); count is a whole number of runs of V.
    template <typename Windows>
    void run(const Windows& w, std::int64_t count, float* out) {
        constexpr auto lanes = static_cast<std::int64_t>(pixels_of<V>);
        const DirectLanes<V>& h = w[0];
        // Four floats a pixel, from two pixels left of the run on.
        const std::int64_t floats = 4 * (count + 4);
        if (floats > length_) {
            length_ = floats;
            columns_ = std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(floats));
        }
        const auto load = [](const float* from) {
            V v;
            std::memcpy(&v, from, sizeof v);
            return v;
        };
        const float* first = h.centre - 2 * h.pixel;
        for (std::int64_t i = 0; i < floats; i += lanes) {
            V sum = splat<V>(0.0f);
            for (std::int32_t dy = -2; dy <= 2; ++dy) sum += load(first + dy * h.row + i);
            pixel_lanes::store(columns_.get() + i, sum);
        }
        for (std::int64_t i = 0; i < 4 * count; i += lanes) {
            const float* c = columns_.get() + i;
            V sums = splat<V>(0.0f);
            for (std::int64_t dx = 0; dx < 5; ++dx) sums += load(c + 4 * dx);
            const pixel_lanes::Pixels<V> images[4] = {{w[1].centre + i, w[1].row},
                                                      {w[2].centre + i, w[2].row},
                                                      {w[3].centre + i, w[3].row},
                                                      {w[4].centre + i, w[4].row}};
            streamed_ |=
                pixel_lanes::store_past_caches(out + i, pixel_lanes::combine_sums(sums, images));
        }
    }

    // Whether some pixel went past the caches.
    bool streamed() const { return streamed_; }

  private:
    std::int64_t length_ = 0;
    std::unique_ptr<float[]> columns_;
    bool streamed_ = false;
};

}  // namespace palomir::kernels::xtrans
