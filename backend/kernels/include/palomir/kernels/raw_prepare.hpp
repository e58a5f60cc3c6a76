#pragma once

// "raw_prepare": raw sensor values of a colour-filter-array mosaic to linear,
// white-balanced photosite values. Each photosite loses the black level of its
// position, is divided by the span up to the white level, multiplied by the
// white-balance coefficient of its colour and by its gain. Shared by the
// kernel and by the node's CPU twin, so both compute the same bits.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>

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
// negative.
inline void raw_prepare_row(const shared::RawPrepareParameters& p, const float* blacks,
                            const std::uint32_t* colors, const GainLookupView& lookup,
                            std::uint32_t x, std::uint32_t y, const float* in, float* out,
                            std::size_t count) {
    const float* black_row = blacks + std::size_t{p.black_width} * (y % p.black_height);
    const std::uint32_t* color_row = colors + std::size_t{p.cfa_width} * (y % p.cfa_height);
    for (std::size_t k = 0; k < count; ++k) {
        const auto px = static_cast<std::uint32_t>(x + k);
        const float g = gain_at(lookup, px, y);
        const float b = black_row[px % p.black_width];
        const std::uint32_t c = color_row[px % p.cfa_width];
        const float coefficient = c == 0 ? p.coefficients[0]
                                  : c == 1 ? p.coefficients[1]
                                           : p.coefficients[2];
        out[k] = g * (coefficient * ((in[k] - b) / (p.white_level - b)));
    }
}

}  // namespace palomir::kernels
