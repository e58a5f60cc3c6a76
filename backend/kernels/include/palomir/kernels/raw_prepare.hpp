#pragma once

// "raw_prepare": raw sensor values of a colour-filter-array mosaic to linear,
// white-balanced photosite values. Each photosite loses the black level of its
// position, is divided by the span up to the white level, multiplied by the
// white-balance coefficient of its colour and by its gain. Shared by the
// kernel and by the node's CPU twin, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>

#include "palomir/kernels/gain_lookup.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 72 bytes. Buffers 1 to 4 hold the
// black values (floats, row by row), the site colours of the CFA pattern
// (uint32: 0 red, 1 green, 2 blue), the gain map entries and the gains.
struct RawPrepareParameters {
    TileGeometry geometry;
    std::uint32_t black_width;
    std::uint32_t black_height;
    std::uint32_t cfa_width;
    std::uint32_t cfa_height;
    float white_level;
    float coefficients[3];  // red, green, blue
    GainLookupHeader gains;
};
static_assert(sizeof(RawPrepareParameters) == 72);

}  // namespace shared

// `count` photosites of image row `y` from column `x`: g * (k * ((v - b) /
// (white - b))). Nothing is clamped; values below the black level become
// negative. The row's black levels and colours are followed along the row
// (no remainder per photosite), and each run of photosites takes its gains,
// black levels and coefficients first, so that the arithmetic runs as vector
// code. Both patterns repeat along the row, so when a run holds a whole
// number of their common period the run's black levels, white spans and
// coefficients are taken once for the row and serve every run; without gain
// maps every photosite has the base gain and no gains are looked up.
inline void raw_prepare_row(const shared::RawPrepareParameters& p, const float* blacks,
                            const std::uint32_t* colors, const GainLookupView& lookup,
                            std::uint32_t x, std::uint32_t y, const float* in, float* out,
                            std::size_t count) {
    const float* black_row = blacks + std::size_t{p.black_width} * (y % p.black_height);
    const std::uint32_t* color_row = colors + std::size_t{p.cfa_width} * (y % p.cfa_height);
    std::uint32_t black_site = x % p.black_width;
    std::uint32_t color_site = x % p.cfa_width;
    const bool uniform = lookup.header.map_count == 0;
    constexpr std::size_t k_run = 256;
    // A run of a multiple of 16 photosites (whole registers at every width)
    // and of the patterns' period, at least 64 long so that the loop's
    // overhead stays small; patterns with a longer period are followed run by
    // run. Patterns wider than a run are not multiplied out, so that no
    // product of foreign widths can overflow.
    const bool narrow = p.black_width <= k_run && p.cfa_width <= k_run;
    const std::uint64_t unit =
        narrow ? std::lcm(std::lcm(std::uint64_t{p.black_width}, p.cfa_width), std::uint64_t{16})
               : std::uint64_t{k_run} + 1;
    const bool repeats = unit <= k_run;
    const std::size_t run =
        repeats ? static_cast<std::size_t>(unit * ((64 + unit - 1) / unit)) : k_run;
    float g[k_run];
    float b[k_run];
    float span[k_run];
    float coefficient[k_run];
    const auto take_patterns = [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            b[k] = black_row[black_site];
            span[k] = p.white_level - b[k];
            const std::uint32_t c = color_row[color_site];
            coefficient[k] = c == 0   ? p.coefficients[0]
                             : c == 1 ? p.coefficients[1]
                                      : p.coefficients[2];
            black_site = black_site + 1 == p.black_width ? 0 : black_site + 1;
            color_site = color_site + 1 == p.cfa_width ? 0 : color_site + 1;
        }
    };
    if (repeats) take_patterns(std::min(run, count));
    for (std::size_t start = 0; start < count; start += run) {
        const std::size_t n = std::min(run, count - start);
        if (!repeats) take_patterns(n);
        const float* v = in + start;
        float* o = out + start;
        if (uniform) {
            const float gain = lookup.header.base_gain;
            for (std::size_t k = 0; k < n; ++k) {
                o[k] = gain * (coefficient[k] * ((v[k] - b[k]) / span[k]));
            }
        } else {
            gains_along_row(lookup, static_cast<std::uint32_t>(x + start), y, g, n);
            for (std::size_t k = 0; k < n; ++k) {
                o[k] = g[k] * (coefficient[k] * ((v[k] - b[k]) / span[k]));
            }
        }
    }
}

}  // namespace palomir::kernels
