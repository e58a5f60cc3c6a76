#pragma once

// "remap": each output pixel's source point interpolated bilinearly in a
// coarse grid of source points, whose nodes lie every `step` canvas pixels,
// and the input sampled there with the clamped bicubic of the warp. Cells
// touching a node without a source point, and points outside the input, give
// transparent black. Shared by the kernel and by the node's CPU twin.
//
// Pure functions; any thread.

#include <bit>
#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"
#include "palomir/kernels/warp.hpp"

namespace palomir::kernels {

// A node without a source point holds this in both coordinates; anything
// below k_remap_marker_limit counts as the marker.
inline constexpr float k_remap_marker = -1e30f;
inline constexpr float k_remap_marker_limit = -1e29f;
static_assert(std::bit_cast<std::uint32_t>(k_remap_marker) == 0xF149F2CAu);

namespace shared {

// The kernel's block at buffer index 0: 48 bytes. Buffer 1 holds the part of
// the grid sent with the tile: column_count nodes per row, two floats (x, y)
// per node, starting at node (first_column, first_row).
struct RemapParameters {
    TileGeometry geometry;
    std::uint32_t input_width;
    std::uint32_t input_height;
    float step;  // a power of two
    std::uint32_t first_column;
    std::uint32_t first_row;
    std::uint32_t column_count;
};
static_assert(sizeof(RemapParameters) == 48);

}  // namespace shared

// Nodes of a grid, or a part of one: `columns` x `rows` nodes from node
// (first_column, first_row) on.
struct RemapGridView {
    const float* nodes;
    std::uint32_t first_column;
    std::uint32_t first_row;
    std::uint32_t columns;
    std::uint32_t rows;
};

// Output pixel (x, y) of the canvas: its four channels into `out`. `shift` is
// log2 of the step. False, with nothing written, when the pixel's cell lies
// outside the view.
template <typename Texel>
inline bool remap_output_pixel(const RemapGridView& grid, std::uint32_t shift,
                               std::uint32_t input_width, std::uint32_t input_height, Texel&& texel,
                               const SampleWindow& window, std::uint32_t x, std::uint32_t y,
                               float* out) {
    // The cell and the position in it from whole numbers: (x + 0.5) / step
    // splits exactly into the column x >> shift and the fraction below.
    const std::uint32_t column = x >> shift;
    const std::uint32_t row = y >> shift;
    // In 64 bits: the neighbour of the last 32-bit column must not wrap to 0.
    if (column < grid.first_column || row < grid.first_row ||
        std::uint64_t{column} + 1 >= std::uint64_t{grid.first_column} + grid.columns ||
        std::uint64_t{row} + 1 >= std::uint64_t{grid.first_row} + grid.rows) {
        return false;
    }
    const float step = static_cast<float>(std::uint64_t{1} << shift);
    const float fu = (static_cast<float>(x - (column << shift)) + 0.5f) / step;
    const float fv = (static_cast<float>(y - (row << shift)) + 0.5f) / step;
    const std::size_t top =
        (std::size_t{row} - grid.first_row) * grid.columns + (column - grid.first_column);
    const std::size_t bottom = top + grid.columns;
    const float* n00 = grid.nodes + 2 * top;
    const float* n10 = n00 + 2;
    const float* n01 = grid.nodes + 2 * bottom;
    const float* n11 = n01 + 2;
    if (n00[0] < k_remap_marker_limit || n10[0] < k_remap_marker_limit ||
        n01[0] < k_remap_marker_limit || n11[0] < k_remap_marker_limit) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return true;
    }
    const float top_x = n00[0] + fu * (n10[0] - n00[0]);
    const float top_y = n00[1] + fu * (n10[1] - n00[1]);
    const float bottom_x = n01[0] + fu * (n11[0] - n01[0]);
    const float bottom_y = n01[1] + fu * (n11[1] - n01[1]);
    const float sx = top_x + fv * (bottom_x - top_x);
    const float sy = top_y + fv * (bottom_y - top_y);
    if (!(sx >= 0.0f && sx <= static_cast<float>(input_width) && sy >= 0.0f &&
          sy <= static_cast<float>(input_height))) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return true;
    }
    bicubic_sample(texel, window, true, static_cast<double>(sx) - 0.5,
                   static_cast<double>(sy) - 0.5, 0, 4, out);
    return true;
}

}  // namespace palomir::kernels
