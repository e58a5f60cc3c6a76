#pragma once

// Whole-image statistics in a few GPU passes: a kernel writes per-block
// results, and these nodes shrink them to a handful of values. BlockSumNode
// sums 16 x 16 blocks of an image, one output pixel per block;
// PartialReduceNode folds grids of per-block partials, 16 x 16 cells into one,
// by sum, minimum or sum with maximum. The builders chain them until an image
// is small enough, or until 16 x 16 or a single partial per tile is left.
//
// Every image here is four-channel intermediate data (encoding `data`): the
// channels are whatever the producing kernel stored (sums, counts, minima).
//
// Nodes are immutable and shared between graphs; any thread. Builders run on
// the thread that builds the graph.

#include <cstdint>

#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators::detail {

// How partials combine, per channel.
enum class PartialFold : std::uint8_t {
    sum = 0,          // all four channels added
    minimum = 1,      // each channel keeps its smallest value
    sum_maximum = 2,  // channels 0 to 2 added, channel 3 keeps its largest value
};

// "analysis.block_sum": output pixel (i, j) holds the sum of input pixels
// [16i, 16i + 16) x [16j, 16j + 16) that lie in the image. Version 1.
class BlockSumNode final : public pipeline::Node {
  public:
    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;
};

// "analysis.partial_sum", "analysis.partial_minimum" or
// "analysis.partial_sum_maximum": folds runs of up to 16 x 16 cells of a
// partials image with `grid` cells per tile of `step` pixels each, per axis.
// Version 1.
class PartialReduceNode final : public pipeline::Node {
  public:
    // Grids and steps are positive (contract).
    PartialReduceNode(PartialFold fold, std::uint32_t grid_width, std::uint32_t grid_height,
                      std::uint32_t step_x, std::uint32_t step_y);

    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    PartialFold fold_;
    std::uint32_t grid_width_;
    std::uint32_t grid_height_;
    std::uint32_t step_x_;
    std::uint32_t step_y_;
};

// Adds block sums on `node` while its image is wider or taller than `largest`
// (positive, contract) and returns the last node reached: the input itself when
// it is already small enough.
Result<pipeline::NodeId> add_block_sums(pipeline::Graph& graph, pipeline::NodeId node,
                                        std::uint32_t largest);

// The node reached by a chain of folds and the partials left per tile.
struct PartialReduction {
    pipeline::NodeId node;
    std::uint32_t grid_width = 0;
    std::uint32_t grid_height = 0;
};

// For a partials image with one partial per 16-pixel block of tiles of
// `tile_extent` pixels (grid ceil(tile_extent / 16) on both axes, step 1):
// adds folds while the grid exceeds 16 on either axis.
Result<PartialReduction> add_partial_reduction(pipeline::Graph& graph, pipeline::NodeId partials,
                                               std::uint32_t tile_extent, PartialFold fold);

// Adds folds while the grid exceeds 1 on either axis, so that one partial per
// tile (per lane) remains, and returns the last node.
Result<pipeline::NodeId> add_full_partial_reduction(pipeline::Graph& graph,
                                                    pipeline::NodeId partials, PartialFold fold,
                                                    std::uint32_t grid_width,
                                                    std::uint32_t grid_height, std::uint32_t step_x,
                                                    std::uint32_t step_y);

}  // namespace palomir::operators::detail
