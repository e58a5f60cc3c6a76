#pragma once

// The band statistics of classical denoising taken straight from the
// stabilised picture ("denoise_flat_band_statistics"), shared by the kernel
// and by the node's CPU twin.
//
// Only the statistics of flat blocks are ever read: the band histograms and
// parts count a block only when its flatness is at least 1, and a block that
// is not flat has flatness 0. So levels 1 to 3 are computed here, for the
// rows of blocks that hold a flat block and over the columns of their flat
// blocks, in rolling rows of a strip of blocks that stay in the core's cache,
// instead of being written in full by the
// level steps and read back: the render then computes the picture's levels
// once, for the shrinkage. The statistics of a flat block are the bits of
// band_block_statistics over the level steps' images (a level pixel is a
// function of the taps it reads, in whatever window it is computed); a block
// that is not flat gets variances 0 beside its flatness 0 and pixel count.
// "denoise_picture_band_statistics" goes one step further back: it computes
// the stabilised rows too, from the picture, in a ring of its own
// (stabilized_rows), so that the statistics need no stabilised picture of the
// whole image either; a stabilised pixel, too, is a function of its inputs
// alone, whatever run of a row it is computed in.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "palomir/kernels/denoise.hpp"

namespace palomir::kernels {

// Blocks per strip across, rows of blocks per strip down (one threadgroup of
// the kernel), and how far levels 1 to 3 reach around a pixel together
// (2 + 4 + 8 pixels). Strips are short so that a segment's few rows of blocks
// still make more strips than there are workers: only rows holding a flat
// block are computed, and those gather in a few strips, which taller strips
// left to one worker each while the others waited.
inline constexpr std::uint32_t k_flat_band_columns = 8;
inline constexpr std::uint32_t k_flat_band_rows = 8;
inline constexpr std::uint32_t k_flat_band_reach = 14;

// The rolling rows of one strip: level 1 over the strip's pixels and 12 more
// on each side (16 rows, which hold the 13 that a level-3 row needs), level 2
// over 8 more (32 rows for the 17 needed), one row of level 3, and the sums
// of the strip's blocks: about 210 KiB, allocated once per thread.
struct FlatBandScratch {
    static constexpr std::uint32_t k_pixels = k_flat_band_columns * k_denoise_block;
    static constexpr std::uint32_t k_level_1_rows = 16;
    static constexpr std::uint32_t k_level_2_rows = 32;

    float level_1[k_level_1_rows][4 * (k_pixels + 24)];
    float level_2[k_level_2_rows][4 * (k_pixels + 16)];
    float level_3[4 * k_pixels];
    BandBlockTerms terms[k_flat_band_columns];
};

namespace detail {

// Columns [x0, x1) grown by `reach` within [0, W).
struct FlatBandColumns {
    std::uint32_t x0;
    std::uint32_t x1;
};

inline FlatBandColumns grown_columns(FlatBandColumns c, std::uint32_t reach, std::uint32_t W) {
    return {c.x0 > reach ? c.x0 - reach : 0, std::min(c.x1 + reach, W)};
}

}  // namespace detail

// The columns of the stabilised picture that the blocks [bx0, bx1) of a strip
// read: their pixels grown by k_flat_band_reach within the picture.
inline detail::FlatBandColumns flat_band_picture_columns(const shared::DenoiseParameters& p,
                                                         std::uint32_t bx0, std::uint32_t bx1) {
    return detail::grown_columns({k_denoise_block * bx0, std::min(k_denoise_block * bx1, p.width)},
                                 k_flat_band_reach, p.width);
}

// Rows of the stabilised picture over a strip's columns, each computed from
// the picture when it is first asked for ("denoise_picture_band_statistics"):
// the stabilising step's image is then never written for the statistics, and
// its rows are made only where a flat block needs them. A strip asks for the
// rows from a block row's pixel row y (its sums) to y + 14 (the taps of the
// level-1 row 12 ahead), 15 rows, so 16 rows kept by row number never drop a
// row that is still wanted; the level-1 taps ask for a row's widest run
// first, so the sums find their pixels in it. About 40 KiB, allocated once
// per thread.
struct StabilizedRows {
    static constexpr std::uint32_t k_rows = 16;
    static constexpr std::uint32_t k_pixels = FlatBandScratch::k_pixels + 2 * k_flat_band_reach;
    static constexpr std::uint32_t k_none = ~std::uint32_t{0};

    float rows[k_rows][4 * k_pixels];
    std::uint32_t row_of[k_rows];
    detail::FlatBandColumns columns[k_rows];  // the pixels each holds
};

// The rows of the stabilised picture as flat_band_strip reads them: the
// returned function gives pixels [x, x + count) of row y (count at most
// StabilizedRows::k_pixels), made by `stabilize(x, count, y, out)` (four
// floats a pixel) unless `rows` holds them already. The rows' earlier
// contents are forgotten.
template <typename Stabilize>
auto stabilized_rows(StabilizedRows& rows, Stabilize& stabilize) {
    std::fill(std::begin(rows.row_of), std::end(rows.row_of), StabilizedRows::k_none);
    return
        [&rows, &stabilize](std::uint32_t x, std::uint32_t y, std::uint32_t count) -> const float* {
            const std::uint32_t slot = y % StabilizedRows::k_rows;
            float* row = rows.rows[slot];
            detail::FlatBandColumns& held = rows.columns[slot];
            if (rows.row_of[slot] != y || x < held.x0 || x + count > held.x1) {
                stabilize(x, count, y, row);
                rows.row_of[slot] = y;
                held = {x, x + count};
            }
            return row + 4 * (x - held.x0);
        };
}

// The band statistics of the blocks [bx0, bx1) x [by0, by1) (at most
// k_flat_band_columns across): emit(bx, by, values) for each, values[0..3]
// and values[4..7] the block's two pixels. `stabilized(x, y, count)` returns
// pixels [x, x + count) of row y of the stabilised picture, for the flat
// blocks' pixels grown by k_flat_band_reach (the widest run of a row first);
// `flat(x, y)` the flat blocks (B(W) x
// B(H)) over the blocks grown by 4. Lanes is the width the levels are
// computed in (DenoiseLanes: their stores stay in the caches), Group that of
// the block sums; the bits are the same for every choice.
template <typename Lanes = DenoiseLanes, typename Group = DenoiseLanes, typename Stabilized,
          typename Flat, typename Emit>
void flat_band_strip(const shared::DenoiseParameters& p, std::uint32_t bx0, std::uint32_t bx1,
                     std::uint32_t by0, std::uint32_t by1, Stabilized&& stabilized, Flat&& flat,
                     FlatBandScratch& scratch, Emit&& emit) {
    using detail::FlatBandColumns;
    const std::uint32_t W = p.width;
    const std::uint32_t H = p.height;
    const auto is_flat = [&](std::uint32_t bx, std::uint32_t by) { return flat(bx, by)[0] > 0.0f; };
    const auto row_has_flat = [&](std::uint32_t by) {
        for (std::uint32_t bx = bx0; bx < bx1; ++bx) {
            if (is_flat(bx, by)) return true;
        }
        return false;
    };
    const auto emit_unmeasured = [&](std::uint32_t bx, std::uint32_t by) {
        const BlockBounds b = block_bounds(p, bx, by);
        float values[8] = {};
        values[7] = static_cast<float>((b.x1 - b.x0) * (b.y1 - b.y0));
        emit(bx, by, values);
    };
    const auto ring_1 = [&](std::uint32_t y) {
        return scratch.level_1[y % FlatBandScratch::k_level_1_rows];
    };
    const auto ring_2 = [&](std::uint32_t y) {
        return scratch.level_2[y % FlatBandScratch::k_level_2_rows];
    };

    std::uint32_t by = by0;
    while (by < by1) {
        if (!row_has_flat(by)) {
            for (std::uint32_t bx = bx0; bx < bx1; ++bx) emit_unmeasured(bx, by);
            ++by;
            continue;
        }
        // Rows of blocks [by, end) that hold a flat block, computed as one
        // rolling pass: level 1 and level 2 rows run 12 and 8 rows ahead of
        // the level-3 row whose blocks take their sums.
        std::uint32_t end = by + 1;
        while (end < by1 && row_has_flat(end)) ++end;
        // The rows are computed over the run's flat blocks alone (and the
        // reach of their levels).
        std::uint32_t first = bx1;
        std::uint32_t last = bx0;
        for (std::uint32_t row = by; row < end; ++row) {
            for (std::uint32_t bx = bx0; bx < bx1; ++bx) {
                if (!is_flat(bx, row)) continue;
                first = std::min(first, bx);
                last = std::max(last, bx + 1);
            }
        }
        const FlatBandColumns strip{k_denoise_block * first, std::min(k_denoise_block * last, W)};
        const FlatBandColumns c3 = strip;
        const FlatBandColumns c2 = detail::grown_columns(strip, 8, W);
        const FlatBandColumns c1 = detail::grown_columns(strip, 12, W);
        const FlatBandColumns cz = flat_band_picture_columns(p, first, last);
        const std::uint32_t Y0 = k_denoise_block * by;
        std::uint32_t next_1 = Y0 > 12 ? Y0 - 12 : 0;
        std::uint32_t next_2 = Y0 > 8 ? Y0 - 8 : 0;
        const auto level_1_through = [&](std::uint32_t y) {
            for (; next_1 <= std::min(y, H - 1); ++next_1) {
                wavelet_row<Lanes>(
                    1, W, H, c1.x0, c1.x1, next_1, cz.x0,
                    [&](std::uint32_t r) { return stabilized(cz.x0, r, cz.x1 - cz.x0); },
                    ring_1(next_1));
            }
        };
        const auto level_2_through = [&](std::uint32_t y) {
            for (; next_2 <= std::min(y, H - 1); ++next_2) {
                level_1_through(next_2 + 4);
                wavelet_row<Lanes>(
                    2, W, H, c2.x0, c2.x1, next_2, c1.x0,
                    [&](std::uint32_t r) -> const float* { return ring_1(r); }, ring_2(next_2));
            }
        };
        for (std::uint32_t row = by; row < end; ++row) {
            for (std::uint32_t bx = bx0; bx < bx1; ++bx) {
                if (is_flat(bx, row)) band_block_start(p, bx, row, scratch.terms[bx - bx0]);
            }
            const std::uint32_t y_end = std::min(k_denoise_block * (row + 1), H);
            for (std::uint32_t y = k_denoise_block * row; y < y_end; ++y) {
                level_2_through(y + 8);
                wavelet_row<Lanes>(
                    3, W, H, c3.x0, c3.x1, y, c2.x0,
                    [&](std::uint32_t r) -> const float* { return ring_2(r); }, scratch.level_3);
                const float* z = stabilized(strip.x0, y, strip.x1 - strip.x0);
                const float* l1 = ring_1(y) + 4 * (strip.x0 - c1.x0);
                const float* l2 = ring_2(y) + 4 * (strip.x0 - c2.x0);
                for (std::uint32_t bx = bx0; bx < bx1; ++bx) {
                    if (!is_flat(bx, row)) continue;
                    const BlockBounds b = block_bounds(p, bx, row);
                    const std::uint32_t offset = 4 * (b.x0 - strip.x0);
                    const float* rows[4] = {z + offset, l1 + offset, l2 + offset,
                                            scratch.level_3 + offset};
                    band_block_row<Group>(b, y, rows, scratch.terms[bx - bx0]);
                }
            }
            for (std::uint32_t bx = bx0; bx < bx1; ++bx) {
                if (!is_flat(bx, row)) {
                    emit_unmeasured(bx, row);
                    continue;
                }
                float values[8];
                band_block_finish(p, bx, row, scratch.terms[bx - bx0], flat, values);
                emit(bx, row, values);
            }
        }
        by = end;
    }
}

}  // namespace palomir::kernels
