#pragma once

// The gain of one photosite: the base gain of the image (2 to its baseline
// exposure) times the value of every gain map that covers the photosite,
// interpolated bilinearly between the map's points. Every RAW stage's kernel
// and CPU twin evaluate it the same way from the same three arrays: a 16-byte
// header, one 52-byte entry per map and the maps' gains one after another.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace palomir::kernels {

namespace shared {

// The header as it enters the RAW kernels' parameter blocks: the size of the
// image the maps are evaluated on, the number of maps and the base gain.
struct GainLookupHeader {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t map_count;
    float base_gain;
};
static_assert(sizeof(GainLookupHeader) == 16);

// One gain map: rows top <= y < bottom and columns left <= x < right, every
// row_pitch-th row and col_pitch-th column from the first; points_v x
// points_h gains from index `offset`, row by row; spacing and first point in
// relative image coordinates.
struct GainMapEntry {
    std::uint32_t top;
    std::uint32_t left;
    std::uint32_t bottom;
    std::uint32_t right;
    std::uint32_t row_pitch;
    std::uint32_t col_pitch;
    std::uint32_t points_v;
    std::uint32_t points_h;
    std::uint32_t offset;
    float spacing_v;
    float spacing_h;
    float origin_v;
    float origin_h;
};
static_assert(sizeof(GainMapEntry) == 52);

}  // namespace shared

// The three arrays of a lookup, borrowed.
struct GainLookupView {
    shared::GainLookupHeader header;
    const shared::GainMapEntry* entries;
    const float* gains;
};

// Whether the arrays hold what the header promises: `entry_count` entries and
// `gain_count` gains, every map's gains inside the gains and its pitches not
// 0. Kernels check it before they read, so foreign bytes cannot make them read
// out of bounds.
inline bool gain_lookup_fits(const GainLookupView& lookup, std::uint64_t entry_count,
                             std::uint64_t gain_count) {
    if (entry_count < lookup.header.map_count) return false;
    for (std::uint32_t k = 0; k < lookup.header.map_count; ++k) {
        const shared::GainMapEntry& e = lookup.entries[k];
        if (e.row_pitch == 0 || e.col_pitch == 0 || e.points_v == 0 || e.points_h == 0) {
            return false;
        }
        const std::uint64_t points = std::uint64_t{e.points_v} * e.points_h;
        if (e.offset > gain_count || points > gain_count - e.offset) return false;
    }
    return true;
}

namespace detail {

// Row (or column) r0, r1 and the fraction between them of a map coordinate;
// clamped to the first and last point.
inline void gain_axis(float coordinate, std::uint32_t points, std::uint32_t& r0, std::uint32_t& r1,
                      float& fraction) {
    if (points == 1 || !(coordinate > 0.0f)) {
        r0 = r1 = 0;
        fraction = 0.0f;
    } else if (coordinate >= static_cast<float>(points - 1)) {
        r0 = r1 = points - 1;
        fraction = 0.0f;
    } else {
        r0 = static_cast<std::uint32_t>(coordinate);
        r1 = r0 + 1;
        fraction = coordinate - static_cast<float>(r0);
    }
}

// Map `e`'s rows r0, r1 and their fraction at image row y.
inline void gain_rows(const shared::GainMapEntry& e, float height, std::uint32_t y,
                      std::uint32_t& r0, std::uint32_t& r1, float& fraction) {
    r0 = r1 = 0;
    fraction = 0.0f;
    if (e.points_v == 1) return;
    const float v = ((static_cast<float>(y) + 0.5f) / height - e.origin_v) / e.spacing_v;
    gain_axis(v, e.points_v, r0, r1, fraction);
}

// Map `e`'s columns c0, c1 and their fraction at image column x.
inline void gain_columns(const shared::GainMapEntry& e, float width, std::uint32_t x,
                         std::uint32_t& c0, std::uint32_t& c1, float& fraction) {
    c0 = c1 = 0;
    fraction = 0.0f;
    if (e.points_h == 1) return;
    const float u = ((static_cast<float>(x) + 0.5f) / width - e.origin_h) / e.spacing_h;
    gain_axis(u, e.points_h, c0, c1, fraction);
}

// The map's value between its rows `top_row` and `bottom_row` at columns c0,
// c1 and fractions fh (across) and fv (down).
inline float gain_between(const float* top_row, const float* bottom_row, std::uint32_t c0,
                          std::uint32_t c1, float fh, float fv) {
    const float top = top_row[c0] + fh * (top_row[c1] - top_row[c0]);
    const float bottom = bottom_row[c0] + fh * (bottom_row[c1] - bottom_row[c0]);
    return top + fv * (bottom - top);
}

}  // namespace detail

// The gain of photosite (x, y) of the whole image.
inline float gain_at(const GainLookupView& lookup, std::uint32_t x, std::uint32_t y) {
    float g = lookup.header.base_gain;
    const float width = static_cast<float>(lookup.header.width);
    const float height = static_cast<float>(lookup.header.height);
    for (std::uint32_t k = 0; k < lookup.header.map_count; ++k) {
        const shared::GainMapEntry& e = lookup.entries[k];
        if (y < e.top || y >= e.bottom || x < e.left || x >= e.right) continue;
        if ((y - e.top) % e.row_pitch != 0 || (x - e.left) % e.col_pitch != 0) continue;
        std::uint32_t r0 = 0;
        std::uint32_t r1 = 0;
        std::uint32_t c0 = 0;
        std::uint32_t c1 = 0;
        float fv = 0.0f;
        float fh = 0.0f;
        detail::gain_rows(e, height, y, r0, r1, fv);
        detail::gain_columns(e, width, x, c0, c1, fh);
        const float* G = lookup.gains + e.offset;
        const std::size_t ph = e.points_h;
        g = g * detail::gain_between(G + ph * r0, G + ph * r1, c0, c1, fh, fv);
    }
    return g;
}

// gain_at of photosites x to x + count - 1 of row y into g, map by map: a
// map's row terms (whether it covers the row, its rows and their fraction)
// are taken once for the row, its columns are stepped through by its pitch,
// and each photosite's gain is multiplied by the maps in their order, as
// gain_at multiplies them, so every gain has gain_at's bits.
inline void gains_along_row(const GainLookupView& lookup, std::uint32_t x, std::uint32_t y,
                            float* g, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) g[k] = lookup.header.base_gain;
    const float width = static_cast<float>(lookup.header.width);
    const float height = static_cast<float>(lookup.header.height);
    const std::uint64_t first = x;
    const std::uint64_t end = first + count;
    for (std::uint32_t m = 0; m < lookup.header.map_count; ++m) {
        const shared::GainMapEntry& e = lookup.entries[m];
        if (y < e.top || y >= e.bottom || (y - e.top) % e.row_pitch != 0) continue;
        const std::uint64_t from = std::max<std::uint64_t>(first, e.left);
        const std::uint64_t to = std::min<std::uint64_t>(end, e.right);
        if (from >= to) continue;
        std::uint32_t r0 = 0;
        std::uint32_t r1 = 0;
        float fv = 0.0f;
        detail::gain_rows(e, height, y, r0, r1, fv);
        const float* G = lookup.gains + e.offset;
        const std::size_t ph = e.points_h;
        const float* top_row = G + ph * r0;
        const float* bottom_row = G + ph * r1;
        // The map's first column at or after `from`.
        const std::uint64_t skip = (from - e.left + e.col_pitch - 1) / e.col_pitch * e.col_pitch;
        for (std::uint64_t px = e.left + skip; px < to; px += e.col_pitch) {
            std::uint32_t c0 = 0;
            std::uint32_t c1 = 0;
            float fh = 0.0f;
            detail::gain_columns(e, width, static_cast<std::uint32_t>(px), c0, c1, fh);
            float& gain = g[px - first];
            gain = gain * detail::gain_between(top_row, bottom_row, c0, c1, fh, fv);
        }
    }
}

}  // namespace palomir::kernels
