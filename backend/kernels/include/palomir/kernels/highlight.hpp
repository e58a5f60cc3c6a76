#pragma once

// The nine steps of highlight reconstruction, per output pixel, shared by the
// kernels ("highlight_cells", "highlight_spread", "highlight_estimates",
// "highlight_chrominance", "highlight_colour_partials",
// "highlight_colour_sums", "highlight_local_colour",
// "highlight_reconstruction") and by the nodes' CPU twins, so both compute
// the same bits.
//
// Coordinates are absolute: photosite (x, y) of the W x H mosaic, cell (i, j)
// of the grid of 3 x 3 photosites, block (i, j) of the grid of 32 x 32
// photosites. The functions read their inputs through callables: `raw(x, y)`
// gives a photosite's prepared value and `data(x, y)` the four channels of a
// pixel of a data image; each must hold every pixel the step reads.
//
// Pure functions; any thread.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "palomir/kernels/gain_lookup.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

// Photosites per side of a cell, of a tile of the estimates and partials, and
// of a block of the local colour.
inline constexpr std::uint32_t k_highlight_cell = 3;
inline constexpr std::uint32_t k_highlight_tile = 16;
inline constexpr std::uint32_t k_highlight_block = 32;
// Cells of the spread's reach and blocks of the local colour's.
inline constexpr std::int32_t k_spread_reach = 3;
inline constexpr std::int32_t k_local_colour_reach = 7;

namespace shared {

// The kernels' block at buffer index 0: 148 bytes. The cells, estimates,
// partials and reconstruction kernels read the first input's site colours,
// gain map entries and gains at buffers 1 to 3.
struct HighlightParameters {
    TileGeometry geometry;
    InputOrigins origins;
    std::uint32_t width;  // of the first input
    std::uint32_t height;
    std::uint32_t cfa_width;  // 1 x 1 when the first input has no pattern
    std::uint32_t cfa_height;
    float clips[3];  // red, green, blue, before the photosite's gain
    float balance[3];
    std::uint32_t counts;  // 1: the estimates count instead of summing
    GainLookupHeader gains;
};
static_assert(sizeof(HighlightParameters) == 148);

// The summary of the 3 x 3 window of a photosite (fewer at the edges): per
// colour the sum of the non-negative values, the count and the peak (largest
// value over its clip level; 0 without photosites of the colour).
struct HighlightWindow {
    float sums[3];
    float counts[3];
    float peaks[3];
};
static_assert(sizeof(HighlightWindow) == 36);

}  // namespace shared

// What the per-photosite steps know of the mosaic.
struct HighlightMosaic {
    const shared::HighlightParameters* p;
    const std::uint32_t* colors;
    GainLookupView gains;

    std::uint32_t color(std::uint32_t x, std::uint32_t y) const {
        return colors[(x % p->cfa_width) + p->cfa_width * (y % p->cfa_height)];
    }
    float clip_of(std::uint32_t c) const {
        return c == 0 ? p->clips[0] : c == 1 ? p->clips[1] : p->clips[2];
    }
    float clip(std::uint32_t x, std::uint32_t y, std::uint32_t c) const {
        return clip_of(c) * gain_at(gains, x, y);
    }
};

// a^(1/3) of a > 0, refined by one Newton step.
inline float highlight_cbrt(float a) {
    const float r = std::pow(a, 0.33333334f);
    return r - (r * r * r - a) / (3.0f * r * r);
}

template <typename Raw>
shared::HighlightWindow window_at(const HighlightMosaic& m, std::uint32_t x, std::uint32_t y,
                                  Raw&& raw) {
    shared::HighlightWindow w{};
    bool seen[3] = {false, false, false};
    const std::uint32_t x0 = x == 0 ? 0 : x - 1;
    const std::uint32_t y0 = y == 0 ? 0 : y - 1;
    const std::uint32_t x1 = std::min(x + 2, m.p->width);
    const std::uint32_t y1 = std::min(y + 2, m.p->height);
    for (std::uint32_t yy = y0; yy < y1; ++yy) {
        for (std::uint32_t xx = x0; xx < x1; ++xx) {
            const std::uint32_t c = m.color(xx, yy);
            const std::uint32_t k = c < 3 ? c : 2;
            const float v = raw(xx, yy);
            w.sums[k] += std::max(v, 0.0f);
            w.counts[k] += 1.0f;
            const float peak = v / m.clip(xx, yy, k);
            w.peaks[k] = seen[k] ? std::max(w.peaks[k], peak) : peak;
            seen[k] = true;
        }
    }
    return w;
}

// ((a1 + a2) / 2)^3 of the cube roots of the means of the two other colours.
inline float other_colour_level(const shared::HighlightWindow& w, std::uint32_t c) {
    float a[2] = {0.0f, 0.0f};
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t k = (c + 1 + i) % 3;
        if (w.counts[k] > 0.0f) {
            const float mean = w.sums[k] / w.counts[k];
            if (mean > 0.0f) a[i] = highlight_cbrt(mean);
        }
    }
    const float h = (a[0] + a[1]) / 2.0f;
    return h * h * h;
}

// Step 0: channel c of cell (i, j) is 1 where a photosite of colour c in it
// is clipped.
template <typename Raw>
void highlight_cells(const HighlightMosaic& m, std::uint32_t i, std::uint32_t j, Raw&& raw,
                     float* out) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const std::uint32_t x1 = std::min(k_highlight_cell * i + k_highlight_cell, m.p->width);
    const std::uint32_t y1 = std::min(k_highlight_cell * j + k_highlight_cell, m.p->height);
    const std::uint32_t x0 = k_highlight_cell * i;
    for (std::uint32_t y = k_highlight_cell * j; y < y1; ++y) {
        // The row's site colours, followed along the row (m.color's sites).
        const std::uint32_t* pattern = m.colors + m.p->cfa_width * (y % m.p->cfa_height);
        std::uint32_t site = x0 % m.p->cfa_width;
        for (std::uint32_t x = x0; x < x1; ++x) {
            const std::uint32_t c = pattern[site];
            site = site + 1 == m.p->cfa_width ? 0 : site + 1;
            if (raw(x, y) >= m.clip(x, y, c)) out[c < 3 ? c : 2] = 1.0f;
        }
    }
}

// Step 1: the largest of each channel over the 7 x 7 cells around (i, j)
// without the four corners, within the grid of `cols` x `rows` cells.
template <typename Data>
void highlight_spread(std::uint32_t i, std::uint32_t j, std::uint32_t cols, std::uint32_t rows,
                      Data&& data, float* out) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    for (std::int32_t dj = -k_spread_reach; dj <= k_spread_reach; ++dj) {
        const std::int64_t cj = std::int64_t{j} + dj;
        if (cj < 0 || cj >= rows) continue;
        for (std::int32_t di = -k_spread_reach; di <= k_spread_reach; ++di) {
            if ((di == k_spread_reach || di == -k_spread_reach) &&
                (dj == k_spread_reach || dj == -k_spread_reach)) {
                continue;
            }
            const std::int64_t ci = std::int64_t{i} + di;
            if (ci < 0 || ci >= cols) continue;
            const float* cell =
                data(static_cast<std::uint32_t>(ci), static_cast<std::uint32_t>(cj));
            for (std::size_t k = 0; k < 4; ++k) out[k] = std::max(out[k], cell[k]);
        }
    }
}

// Step 1 for the cells [i0, i1) of row j, into out (four floats a cell): for
// every cell what highlight_spread gives it, with the same comparisons in the
// same order, the cells side by side so that each comparison runs over a
// span of them at once. `cell(ci, cj)` is cell ci of grid row cj, whose next
// cells follow it four floats apart.
template <typename Cell>
void highlight_spread_row(std::uint32_t i0, std::uint32_t i1, std::uint32_t j, std::uint32_t cols,
                          std::uint32_t rows, Cell&& cell, float* out) {
    const std::int64_t begin = i0;
    const std::int64_t end = i1;
    for (std::int64_t n = 0; n < 4 * (end - begin); ++n) out[n] = 0.0f;
    // The cells of a grid row that any cell of the span reaches.
    const std::int64_t reach_first = std::max<std::int64_t>(begin - k_spread_reach, 0);
    const std::int64_t reach_last = std::min<std::int64_t>(end + k_spread_reach, cols);
    for (std::int32_t dj = -k_spread_reach; dj <= k_spread_reach; ++dj) {
        const std::int64_t cj = std::int64_t{j} + dj;
        if (cj < 0 || cj >= rows) continue;
        // Most grid rows hold no mark at all. The outputs start at +0 and only
        // ever take a larger value, so a row of +0 alone changes none of them
        // and is passed over after one look at its bits.
        if (reach_first < reach_last) {
            const float* reached =
                cell(static_cast<std::uint32_t>(reach_first), static_cast<std::uint32_t>(cj));
            std::uint32_t bits = 0;
            for (std::int64_t n = 0; n < 4 * (reach_last - reach_first); ++n) {
                bits |= std::bit_cast<std::uint32_t>(reached[n]);
            }
            if (bits == 0) continue;
        }
        for (std::int32_t di = -k_spread_reach; di <= k_spread_reach; ++di) {
            if ((di == k_spread_reach || di == -k_spread_reach) &&
                (dj == k_spread_reach || dj == -k_spread_reach)) {
                continue;
            }
            // The cells whose neighbour at di lies within the grid.
            const std::int64_t first = std::max<std::int64_t>(begin, -std::int64_t{di});
            const std::int64_t last = std::min<std::int64_t>(end, std::int64_t{cols} - di);
            if (first >= last) continue;
            const float* from =
                cell(static_cast<std::uint32_t>(first + di), static_cast<std::uint32_t>(cj));
            float* to = out + 4 * (first - begin);
            for (std::int64_t n = 0; n < 4 * (last - first); ++n) to[n] = std::max(to[n], from[n]);
        }
    }
}

// Steps 2 and 3: over the 16 x 16 photosites of pixel (i, j), the photosites
// of colour c near a clipped one of their colour (spread mark) that are bright
// but not clipped: their count, or the sum of their excess over the level of
// the two other colours.
template <typename Raw, typename Marks>
void highlight_estimates(const HighlightMosaic& m, std::uint32_t i, std::uint32_t j, Raw&& raw,
                         Marks&& marks, float* out) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const std::uint32_t x1 = std::min(k_highlight_tile * i + k_highlight_tile, m.p->width);
    const std::uint32_t y1 = std::min(k_highlight_tile * j + k_highlight_tile, m.p->height);
    const std::uint32_t x0 = k_highlight_tile * i;
    for (std::uint32_t y = k_highlight_tile * j; y < y1; ++y) {
        // The row's site colours, followed along the row (m.color's sites).
        const std::uint32_t* pattern = m.colors + m.p->cfa_width * (y % m.p->cfa_height);
        std::uint32_t site = x0 % m.p->cfa_width;
        for (std::uint32_t x = x0; x < x1; ++x) {
            const std::uint32_t c = std::min(pattern[site], std::uint32_t{2});
            site = site + 1 == m.p->cfa_width ? 0 : site + 1;
            if (!(marks(x / k_highlight_cell, y / k_highlight_cell)[c] > 0.0f)) continue;
            const float v = raw(x, y);
            const float clip = m.clip(x, y, c);
            if (!(0.2f * clip < v && v < clip)) continue;
            if (m.p->counts != 0) {
                out[c] += 1.0f;
            } else {
                out[c] += v - other_colour_level(window_at(m, x, y, raw), c);
            }
        }
    }
}

// Step 4: per colour, the summed excess over the count when more than 100
// photosites were counted, over whole images of `width` x `height` pixels.
template <typename Sums, typename Counts>
void highlight_chrominance(std::uint32_t width, std::uint32_t height, Sums&& sums, Counts&& counts,
                           float* out) {
    float s[3] = {0.0f, 0.0f, 0.0f};
    float n[3] = {0.0f, 0.0f, 0.0f};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* a = sums(x, y);
            const float* b = counts(x, y);
            for (std::size_t k = 0; k < 3; ++k) {
                s[k] += a[k];
                n[k] += b[k];
            }
        }
    }
    for (std::size_t k = 0; k < 3; ++k) out[k] = n[k] > 100.0f ? s[k] / n[k] : 0.0f;
    out[3] = 0.0f;
}

// Step 5 for the window of photosite (x, y): its means added to out[0..2] and
// 1 to out[3] when it holds all three colours unclipped and one of its
// photosites is at 0.85 of its clip level or more.
template <typename Raw>
void highlight_colour_partial_window(const HighlightMosaic& m, std::uint32_t x, std::uint32_t y,
                                     Raw&& raw, float* out) {
    const shared::HighlightWindow w = window_at(m, x, y, raw);
    bool usable = true;
    float brightest = 0.0f;
    for (std::size_t k = 0; k < 3; ++k) {
        usable = usable && w.counts[k] > 0.0f && w.peaks[k] < 1.0f;
        brightest = std::max(brightest, w.peaks[k]);
    }
    if (!usable || !(brightest >= 0.85f)) return;
    for (std::size_t k = 0; k < 3; ++k) out[k] += w.sums[k] / w.counts[k];
    out[3] += 1.0f;
}

// Step 5: over the 16 x 16 photosites of pixel (i, j), the window means of
// bright photosites whose windows hold all three colours unclipped, and their
// number.
template <typename Raw>
void highlight_colour_partials(const HighlightMosaic& m, std::uint32_t i, std::uint32_t j,
                               Raw&& raw, float* out) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const std::uint32_t x0 = k_highlight_tile * i;
    const std::uint32_t y0 = k_highlight_tile * j;
    const std::uint32_t x1 = std::min(x0 + k_highlight_tile, m.p->width);
    const std::uint32_t y1 = std::min(y0 + k_highlight_tile, m.p->height);
    // Most tiles hold no photosite near its clip level. A window's brightest
    // peak is the largest of its photosites' value over clip, so one look at
    // each photosite of the tile and its border settles that no window here
    // counts, without building the nine-photosite windows.
    const std::uint32_t border_x1 = std::min(x1 + 1, m.p->width);
    const std::uint32_t border_y1 = std::min(y1 + 1, m.p->height);
    bool bright = false;
    for (std::uint32_t y = y0 == 0 ? 0 : y0 - 1; !bright && y < border_y1; ++y) {
        for (std::uint32_t x = x0 == 0 ? 0 : x0 - 1; x < border_x1; ++x) {
            const std::uint32_t c = m.color(x, y);
            if (raw(x, y) / m.clip(x, y, c < 3 ? c : 2) >= 0.85f) {
                bright = true;
                break;
            }
        }
    }
    if (!bright) return;
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) highlight_colour_partial_window(m, x, y, raw, out);
    }
}

// Step 6: block (i, j) is the sum of its four partials.
template <typename Data>
void highlight_colour_sums(std::uint32_t i, std::uint32_t j, Data&& data, float* out) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const std::uint32_t xs[4] = {2 * i, 2 * i + 1, 2 * i, 2 * i + 1};
    const std::uint32_t ys[4] = {2 * j, 2 * j, 2 * j + 1, 2 * j + 1};
    for (std::size_t q = 0; q < 4; ++q) {
        const float* partial = data(xs[q], ys[q]);
        for (std::size_t k = 0; k < 4; ++k) out[k] += partial[k];
    }
}

// Step 7: the sum of the blocks up to 7 away on each axis, within the grid of
// `cols` x `rows` blocks.
template <typename Data>
void highlight_local_colour(std::uint32_t i, std::uint32_t j, std::uint32_t cols,
                            std::uint32_t rows, Data&& data, float* out) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const auto reach = static_cast<std::uint32_t>(k_local_colour_reach);
    const std::uint32_t i0 = i > reach ? i - reach : 0;
    const std::uint32_t j0 = j > reach ? j - reach : 0;
    const std::uint32_t i1 = std::min(i + reach, cols - 1);
    const std::uint32_t j1 = std::min(j + reach, rows - 1);
    for (std::uint32_t jj = j0; jj <= j1; ++jj) {
        for (std::uint32_t ii = i0; ii <= i1; ++ii) {
            const float* block = data(ii, jj);
            for (std::size_t k = 0; k < 4; ++k) out[k] += block[k];
        }
    }
}

// Linear interpolation that is exact at both ends and never passes b.
inline float highlight_lerp(float a, float b, float f) {
    if ((a <= 0.0f && b >= 0.0f) || (a >= 0.0f && b <= 0.0f)) return f * b + (1.0f - f) * a;
    if (f == 1.0f) return b;
    const float r = a + f * (b - a);
    return (f > 1.0f) == (b > a) ? std::max(b, r) : std::min(b, r);
}

namespace detail {

// The two grid positions around coordinate t on an axis of `count` points and
// the fraction between them, clamped to the first and last.
inline void highlight_axis(float t, std::uint32_t count, std::uint32_t& i0, std::uint32_t& i1,
                           float& f) {
    if (!(t > 0.0f)) {
        i0 = i1 = 0;
        f = 0.0f;
    } else if (t >= static_cast<float>(count - 1)) {
        i0 = i1 = count - 1;
        f = 0.0f;
    } else {
        i0 = static_cast<std::uint32_t>(t);
        i1 = i0 + 1;
        f = t - static_cast<float>(i0);
    }
}

}  // namespace detail

// Step 8: photosite (x, y) rebuilt when clipped. `chroma` is the chrominance
// pixel, `local(i, j)` a block of the local colour on a `cols` x `rows` grid.
template <typename Raw, typename Local>
float highlight_reconstruct(const HighlightMosaic& m, std::uint32_t x, std::uint32_t y, Raw&& raw,
                            const float* chroma, std::uint32_t cols, std::uint32_t rows,
                            Local&& local) {
    const float v = raw(x, y);
    const std::uint32_t c = std::min(m.color(x, y), std::uint32_t{2});
    const float g = gain_at(m.gains, x, y);
    const float clip_level = m.clip_of(c);
    if (v < clip_level * g) return v;

    const float block = static_cast<float>(k_highlight_block);
    std::uint32_t c0 = 0;
    std::uint32_t c1 = 0;
    std::uint32_t r0 = 0;
    std::uint32_t r1 = 0;
    float fu = 0.0f;
    float ft = 0.0f;
    detail::highlight_axis((static_cast<float>(x) + 0.5f) / block - 0.5f, cols, c0, c1, fu);
    detail::highlight_axis((static_cast<float>(y) + 0.5f) / block - 0.5f, rows, r0, r1, ft);
    const float* a00 = local(c0, r0);
    const float* a10 = local(c1, r0);
    const float* a01 = local(c0, r1);
    const float* a11 = local(c1, r1);
    float L[4];
    for (std::size_t k = 0; k < 4; ++k) {
        L[k] = highlight_lerp(highlight_lerp(a00[k], a10[k], fu),
                              highlight_lerp(a01[k], a11[k], fu), ft);
    }

    const shared::HighlightWindow w = window_at(m, x, y, raw);
    float brightest = 0.0f;
    float U = 0.0f;
    float V = 0.0f;
    std::uint32_t clipped = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        if (w.counts[k] == 0.0f) continue;
        const float mean = w.sums[k] / w.counts[k];
        brightest = std::max(brightest, mean / m.p->balance[k]);
        if (w.peaks[k] >= 1.0f) {
            ++clipped;
        } else {
            U += mean;
            V += L[k];
        }
    }
    float estimate;
    if (clipped == 3) {
        estimate = brightest * m.p->balance[c];
    } else {
        estimate = chroma[c] + other_colour_level(w, c);
        if (clipped == 2 && V > 0.0f) {
            const float weight = std::clamp((L[3] - 64.0f) / 960.0f, 0.0f, 1.0f);
            estimate = estimate + weight * (L[c] * U / V - estimate);
        }
    }
    return std::max(v, std::min(estimate, 4.0f * clip_level * g));
}

}  // namespace palomir::kernels
