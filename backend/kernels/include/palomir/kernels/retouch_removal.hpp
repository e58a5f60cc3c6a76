#pragma once

// Object removal: the analysis of a square window around the spot (mean
// colours in the model's primaries and the spot's largest coverage per
// analysis pixel, first as 16 x 16 partial cells), and the application of a
// model's fill as a separable tent resampling, across into rows of the
// spot's box, then down into the picture under the spot's weight. Shared by
// the kernels and by the nodes' CPU twins, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "palomir/kernels/retouch.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// "retouch_removal_analysis_partials" and "retouch_removal_analysis", 140
// bytes; the partials also take the strokes at buffer 1 and the points at
// buffer 2. The analysis uses only the geometry, size, analysis and tiles.
struct RemovalAnalysisParameters {
    TileGeometry geometry;
    std::uint32_t width;  // of the picture
    std::uint32_t height;
    std::int32_t window_x;  // the window's top-left corner in the picture
    std::int32_t window_y;
    std::uint32_t size;      // the window's side in picture pixels
    std::uint32_t analysis;  // the analysis image's side
    SpotShapeHeader shape;
    float to_model[9];    // Rec.2020 to sRGB primaries, row-major
    std::uint32_t tiles;  // partial cells per analysis pixel and side
};
static_assert(sizeof(RemovalAnalysisParameters) == 140);

// "retouch_removal_rows" (the fill at buffer 1) and "retouch_removal" (the
// strokes at buffer 1, the points at buffer 2), 180 bytes.
struct RemovalApplyParameters {
    TileGeometry geometry;
    InputOrigins origins;
    SpotShapeHeader shape;
    float opacity;
    std::uint32_t fill_width;  // cells of the fill
    std::uint32_t fill_height;
    float scale_x;  // fill cells per picture pixel
    float scale_y;
    float origin_x;  // fill coordinate of picture position x: x * scale_x - origin_x
    float origin_y;
    float radius_x;  // half width of the tent
    float radius_y;
    std::uint32_t box_x;  // the spot's pixel box's left edge
};
static_assert(sizeof(RemovalApplyParameters) == 180);

}  // namespace shared

namespace removal {

inline constexpr std::uint32_t k_cell = 16;

// The first window pixel of analysis pixel `u` along an axis: the window's
// `size` pixels shared out among `analysis` pixels as evenly as integers do.
inline std::int64_t block_start(std::int64_t u, std::uint32_t size, std::uint32_t analysis) {
    return (2 * std::int64_t{size} * u + analysis - 1) / (2 * std::int64_t{analysis});
}

// A picture coordinate reflected about the first and last pixel until it
// lies in 0 .. extent - 1.
inline std::int64_t mirror(std::int64_t c, std::uint32_t extent) {
    if (extent <= 1) return 0;
    const std::int64_t period = 2 * std::int64_t{extent} - 2;
    std::int64_t r = c % period;
    if (r < 0) r += period;
    return r < extent ? r : period - r;
}

// The window pixels [begin, end) that partial cell `cell` covers along an
// axis: 16 pixels into its analysis pixel's block, cut at the block's end.
struct CellSpan {
    std::int64_t begin;
    std::int64_t end;
};

inline CellSpan cell_span(std::uint64_t cell, std::uint32_t tiles, std::uint32_t size,
                          std::uint32_t analysis) {
    const auto u = static_cast<std::int64_t>(cell / tiles);
    const auto sub = static_cast<std::int64_t>(cell % tiles);
    const std::int64_t start = block_start(u, size, analysis);
    const std::int64_t stop = block_start(u + 1, size, analysis);
    const std::int64_t begin = std::min(start + k_cell * sub, stop);
    return {begin, std::min(begin + k_cell, stop)};
}

// Partial cell (i, j): sums of the covered pixels' colours in the model's
// primaries and their largest spot weight. pixel(x, y) gives the picture's
// pixel at image coordinates.
template <typename Pixel>
void analysis_partial(const shared::RemovalAnalysisParameters& p, const shared::SpotStroke* strokes,
                      const shared::SpotPoint* points, Pixel&& pixel, std::uint32_t i,
                      std::uint32_t j, float* out) {
    const CellSpan xs = cell_span(i, p.tiles, p.size, p.analysis);
    const CellSpan ys = cell_span(j, p.tiles, p.size, p.analysis);
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float most = 0.0f;
    for (std::int64_t wy = ys.begin; wy < ys.end; ++wy) {
        const std::int64_t y = mirror(wy + p.window_y, p.height);
        for (std::int64_t wx = xs.begin; wx < xs.end; ++wx) {
            const std::int64_t x = mirror(wx + p.window_x, p.width);
            const float* c = pixel(x, y);
            const float* m = p.to_model;
            sum[0] += m[0] * c[0] + m[1] * c[1] + m[2] * c[2];
            sum[1] += m[3] * c[0] + m[4] * c[1] + m[5] * c[2];
            sum[2] += m[6] * c[0] + m[7] * c[1] + m[8] * c[2];
            const float w =
                retouch::spot_weight(p.shape, strokes, points, static_cast<float>(x) + 0.5f,
                                     static_cast<float>(y) + 0.5f);
            most = std::max(most, w);
        }
    }
    out[0] = sum[0];
    out[1] = sum[1];
    out[2] = sum[2];
    out[3] = most;
}

// Analysis pixel (u, v) from its tiles x tiles reduced cells: the block's
// mean colour and largest weight. cell(x, y) gives a cell of the reduced
// partials.
template <typename Cell>
void analysis_pixel(const shared::RemovalAnalysisParameters& p, Cell&& cell, std::uint32_t u,
                    std::uint32_t v, float* out) {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float most = 0.0f;
    for (std::uint32_t b = 0; b < p.tiles; ++b) {
        for (std::uint32_t a = 0; a < p.tiles; ++a) {
            const float* c = cell(std::uint64_t{u} * p.tiles + a, std::uint64_t{v} * p.tiles + b);
            for (int k = 0; k < 3; ++k) sum[k] += c[k];
            most = std::max(most, c[3]);
        }
    }
    const std::int64_t width =
        block_start(u + 1, p.size, p.analysis) - block_start(u, p.size, p.analysis);
    const std::int64_t height =
        block_start(v + 1, p.size, p.analysis) - block_start(v, p.size, p.analysis);
    const auto count = static_cast<float>(width * height);
    for (int k = 0; k < 3; ++k) out[k] = count > 0.0f ? sum[k] / count : 0.0f;
    out[3] = most;
}

// The fill cells [first, last] of a tent of half width `radius` around fill
// coordinate `at` (in cell units, cell k centred on k + 0.5).
struct Taps {
    std::int64_t first;
    std::int64_t last;
};

inline Taps tent_taps(float at, float radius) {
    return {static_cast<std::int64_t>(std::ceil(at - 0.5f - radius)),
            static_cast<std::int64_t>(std::floor(at - 0.5f + radius))};
}

inline float tent_weight(std::int64_t k, float at, float radius) {
    return std::max(1.0f - std::fabs(static_cast<float>(k) + 0.5f - at) / radius, 0.0f);
}

inline std::int64_t clamp_cell(std::int64_t k, std::uint32_t extent) {
    return std::clamp<std::int64_t>(k, 0, std::int64_t{extent} - 1);
}

// Rows pixel (i, j): column i of the spot's box, fill row j, resampled
// across; channel 3 holds the summed weights. fill(c, column, row) gives a
// fill value.
template <typename Fill>
void rows_pixel(const shared::RemovalApplyParameters& p, Fill&& fill, std::uint32_t i,
                std::uint32_t j, float* out) {
    const float l = p.scale_x * (static_cast<float>(p.box_x + i) + 0.5f) - p.origin_x;
    const Taps taps = tent_taps(l, p.radius_x);
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::int64_t k = taps.first; k <= taps.last; ++k) {
        const float t = tent_weight(k, l, p.radius_x);
        const std::int64_t column = clamp_cell(k, p.fill_width);
        for (int c = 0; c < 3; ++c) sum[c] += t * fill(c, column, j);
        sum[3] += t;
    }
    for (int c = 0; c < 4; ++c) out[c] = sum[c];
}

// Output pixel (i, j) of the removal: `in` its picture pixel, row(x, k)
// the rows image at box column x and fill row k.
template <typename Row>
void removal_pixel(const shared::RemovalApplyParameters& p, const shared::SpotStroke* strokes,
                   const shared::SpotPoint* points, Row&& row, std::uint32_t i, std::uint32_t j,
                   const float* in, float* out) {
    for (int c = 0; c < 4; ++c) out[c] = in[c];
    const float w = retouch::spot_weight(p.shape, strokes, points, static_cast<float>(i) + 0.5f,
                                         static_cast<float>(j) + 0.5f);
    if (w == 0.0f) return;
    const float o = (static_cast<float>(j) + 0.5f) * p.scale_y - p.origin_y;
    const Taps taps = tent_taps(o, p.radius_y);
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::int64_t k = taps.first; k <= taps.last; ++k) {
        const float t = tent_weight(k, o, p.radius_y);
        const float* r = row(i - p.box_x, clamp_cell(k, p.fill_height));
        for (int c = 0; c < 4; ++c) sum[c] += t * r[c];
    }
    const float amount = w * p.opacity;
    for (int c = 0; c < 3; ++c) out[c] = in[c] + amount * (sum[c] / sum[3] - in[c]);
}

}  // namespace removal

}  // namespace palomir::kernels
