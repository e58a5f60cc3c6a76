#pragma once

// "analysis_partial_reduce": folds a grid of per-block partial results, 16 x 16
// cells into one, by sum, minimum, or sum with maximum. Shared by the kernel,
// the CPU twin of the partial-reduction node and its input regions.
//
// Layout of a partials image, along each axis on its own: the axis is cut into
// tiles of `grid` cells; a cell is `step` pixels wide and holds `step` lanes
// folded apart (the pixel of lane g in cell c is at c * step + g). An output
// cell folds a run of at most 16 consecutive input cells of one tile.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 52 bytes.
struct PartialReduceParameters {
    TileGeometry geometry;
    std::uint32_t input_width;
    std::uint32_t input_height;
    std::uint32_t grid_width;  // cells per tile
    std::uint32_t grid_height;
    std::uint32_t step_x;  // pixels per cell
    std::uint32_t step_y;
    std::uint32_t fold;  // a PartialFoldNumber
};
static_assert(sizeof(PartialReduceParameters) == 52);

}  // namespace shared

// How partials combine, as the kernel numbers the folds: sum adds all four
// channels; minimum keeps each channel's smallest value; sum_maximum adds
// channels 0 to 2 and keeps the largest value of channel 3.
enum class PartialFoldNumber : std::uint32_t {
    sum = 0,
    minimum = 1,
    sum_maximum = 2,
};

inline constexpr std::uint32_t k_cells_per_fold = 16;
inline constexpr float k_largest_float = 3.4028235e38f;

// Input cells [begin, end) of one axis; empty when end <= begin.
struct CellRun {
    std::uint64_t begin;
    std::uint64_t end;
};

// The input cells that output cell `cell` folds along an axis with `grid` cells
// per tile and `cells` input cells in all (the image extent divided by the
// step).
inline CellRun partial_cell_run(std::uint64_t cell, std::uint32_t grid, std::uint64_t cells) {
    const std::uint64_t per_tile = (std::uint64_t{grid} + k_cells_per_fold - 1) / k_cells_per_fold;
    const std::uint64_t tile = cell / per_tile;
    const std::uint64_t begin = tile * grid + (cell - tile * per_tile) * k_cells_per_fold;
    const std::uint64_t end =
        std::min(begin + k_cells_per_fold, std::min((tile + 1) * grid, cells));
    return {begin, std::max(begin, end)};
}

// The output extent of one axis: step x ceil(grid / 16) per tile.
inline std::uint64_t partial_output_extent(std::uint64_t extent, std::uint32_t grid,
                                           std::uint32_t step) {
    const std::uint64_t tiles = extent / step / grid;
    return std::uint64_t{step} * ((std::uint64_t{grid} + k_cells_per_fold - 1) / k_cells_per_fold) *
           tiles;
}

// Output pixel (i, j) into `out` (four floats). `pixel(x, y)` returns input
// pixel (x, y) as four floats. The accumulators start at 0 for sum, at the
// largest float for minimum, and at 0, 0, 0 and minus the largest float for
// sum_maximum; the cells of the y run are visited in order, within each the
// cells of the x run, and every visited pixel is combined channel by channel.
// `fold` must be one of the three numbers.
template <typename Pixel>
void partial_reduce_pixel(Pixel&& pixel, const shared::PartialReduceParameters& p, std::uint64_t i,
                          std::uint64_t j, float* out) {
    const std::uint64_t lane_x = i % p.step_x;
    const std::uint64_t lane_y = j % p.step_y;
    const CellRun run_x = partial_cell_run(i / p.step_x, p.grid_width, p.input_width / p.step_x);
    const CellRun run_y = partial_cell_run(j / p.step_y, p.grid_height, p.input_height / p.step_y);
    const auto fold = static_cast<PartialFoldNumber>(p.fold);
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    if (fold == PartialFoldNumber::minimum) a0 = a1 = a2 = a3 = k_largest_float;
    if (fold == PartialFoldNumber::sum_maximum) a3 = -k_largest_float;
    for (std::uint64_t k = run_y.begin; k < run_y.end; ++k) {
        const std::uint64_t y = k * p.step_y + lane_y;
        for (std::uint64_t l = run_x.begin; l < run_x.end; ++l) {
            const float* v = pixel(lane_x + l * p.step_x, y);
            switch (fold) {
                case PartialFoldNumber::sum:
                    a0 += v[0];
                    a1 += v[1];
                    a2 += v[2];
                    a3 += v[3];
                    break;
                case PartialFoldNumber::minimum:
                    a0 = v[0] < a0 ? v[0] : a0;
                    a1 = v[1] < a1 ? v[1] : a1;
                    a2 = v[2] < a2 ? v[2] : a2;
                    a3 = v[3] < a3 ? v[3] : a3;
                    break;
                case PartialFoldNumber::sum_maximum:
                    a0 += v[0];
                    a1 += v[1];
                    a2 += v[2];
                    a3 = v[3] > a3 ? v[3] : a3;
                    break;
            }
        }
    }
    out[0] = a0;
    out[1] = a1;
    out[2] = a2;
    out[3] = a3;
}

}  // namespace palomir::kernels
