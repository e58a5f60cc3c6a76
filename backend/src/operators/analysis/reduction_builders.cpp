/*
 * Builds chains of reduction nodes in a graph, adding steps until an image or a grid of cells is
 * small enough. Block sums go by the image size, which is read back from the graph after each
 * step. Partial folds go by the grid, which is tracked here because the nodes need it as a
 * parameter. The first failing addition ends the chain and its error is returned.
 */
#include <memory>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/partial_reduce.hpp"
#include "palomir/operators/reductions.hpp"

namespace palomir::operators::detail {

namespace {

// Cells left after one fold, rounded up, so an incomplete last run still gives a cell and a grid
// of 1 stays 1.
std::uint32_t folded(std::uint32_t grid) {
    return grid / kernels::k_cells_per_fold + (grid % kernels::k_cells_per_fold != 0 ? 1 : 0);
}

// Adds folds while either grid exceeds `limit`; the grids left are written back.
Result<pipeline::NodeId> fold_until(pipeline::Graph& graph, pipeline::NodeId node, PartialFold fold,
                                    std::uint32_t limit, std::uint32_t& grid_width,
                                    std::uint32_t& grid_height, std::uint32_t step_x,
                                    std::uint32_t step_y) {
    // Both axes fold together, even if one is already within the limit. If a fold took 8 cells,
    // grids of 20 and 5 with a limit of 1 would go to 3 and 1, then to 1 and 1, in two nodes.
    while (grid_width > limit || grid_height > limit) {
        const pipeline::NodeId inputs[] = {node};
        // The node takes the grid of its input, so it has to be made before the grids are reduced
        // below.
        Result<pipeline::NodeId> added = graph.add(
            std::make_shared<PartialReduceNode>(fold, grid_width, grid_height, step_x, step_y),
            inputs);
        if (!added) return added;
        node = *added;
        grid_width = folded(grid_width);
        grid_height = folded(grid_height);
    }
    return node;
}

}  // namespace

Result<pipeline::NodeId> add_block_sums(pipeline::Graph& graph, pipeline::NodeId node,
                                        std::uint32_t largest) {
    // The block count rounds up and never falls below 1, so with a limit of 0 the loop would not
    // end.
    PALOMIR_CHECK(largest > 0, "a reduced image has pixels");
    for (;;) {
        const pipeline::ImageSize size = graph.descriptor(node).size;
        // An image that already fits is returned as it is, without a new node.
        if (size.width <= largest && size.height <= largest) return node;
        const pipeline::NodeId inputs[] = {node};
        Result<pipeline::NodeId> added = graph.add(std::make_shared<BlockSumNode>(), inputs);
        if (!added) return added;
        node = *added;
    }
}

Result<PartialReduction> add_partial_reduction(pipeline::Graph& graph, pipeline::NodeId partials,
                                               std::uint32_t tile_extent, PartialFold fold) {
    // Starts from the folded extent: the partials are expected to hold one cell for every
    // `k_cells_per_fold` pixels of the tile already. If that were 8, a tile of 500 would start at
    // 63 cells and need one node to reach 8.
    std::uint32_t grid_width = folded(tile_extent);
    std::uint32_t grid_height = grid_width;
    Result<pipeline::NodeId> node =
        fold_until(graph, partials, fold, kernels::k_cells_per_fold, grid_width, grid_height, 1, 1);
    if (!node) return std::move(node).error();
    // The folding stops at up to `k_cells_per_fold` cells an axis, so the caller needs the
    // remaining grid to finish the reduction.
    return PartialReduction{*node, grid_width, grid_height};
}

Result<pipeline::NodeId> add_full_partial_reduction(pipeline::Graph& graph,
                                                    pipeline::NodeId partials, PartialFold fold,
                                                    std::uint32_t grid_width,
                                                    std::uint32_t grid_height, std::uint32_t step_x,
                                                    std::uint32_t step_y) {
    // A limit of 1 leaves a single cell a tile. The grids are this function's own copies and both
    // end at 1, so the node is all there is to return.
    return fold_until(graph, partials, fold, 1, grid_width, grid_height, step_x, step_y);
}

}  // namespace palomir::operators::detail
