#pragma once

// The remap: a mapping from canvas points to input points that has no closed
// form (the alignment of a merge's frames, for example) sampled once on a
// coarse grid of canvas points, then interpolated bilinearly for every output
// pixel by RemapNode ("remap" kernel or its CPU twin), which samples the input
// there with the clamped bicubic of the warp.
//
// remap_data calls the mapping on the calling thread only. RemapData is a
// value whose copies share one immutable grid; the node is immutable and
// shared between graphs. Any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/kernels/remap.hpp"
#include "palomir/operators/lens_geometry.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

// Grids hold at most this many nodes.
inline constexpr std::uint64_t k_max_remap_nodes = std::uint64_t{1} << 24;

struct RemapData {
    pipeline::ImageSize input_size;  // the image the grid points into
    pipeline::ImageSize canvas;      // the output
    std::uint32_t step = 1;          // canvas pixels between nodes; a power of two
    std::uint32_t columns = 0;       // ceil(canvas width / step) + 1
    std::uint32_t rows = 0;          // ceil(canvas height / step) + 1
    // columns x rows nodes, row by row, two floats per node: the source point
    // of canvas point (step * c, step * r) in input pixels, or
    // kernels::k_remap_marker twice.
    std::shared_ptr<const std::vector<float>> grid;
};

using RemapMapping = std::function<std::optional<ImagePoint>(ImagePoint)>;

// The grid of `mapping`, called once per node in row order. A node whose
// answer is missing, not finite or above 1e20 in magnitude holds the marker.
// Errors (invalid_argument, "an argument is not valid"): "input_size" with
// "the image is empty" or "the image is larger than 16777216 pixels on a
// side"; "canvas" with "the canvas is empty" or "the canvas is larger than
// 16777216 pixels on a side"; "step" with "<step> is not a power of two, which
// lets the kernel find each pixel's cell exactly" or "the grid of <c>x<r>
// nodes is larger than 16777216 nodes".
Result<RemapData> remap_data(const RemapMapping& mapping, pipeline::ImageSize input_size,
                             pipeline::ImageSize canvas, std::uint32_t step);

// "remap", version 1, a checkpoint: four-channel linear Rec.2020 of the
// grid's input size in, the same descriptor with the canvas size out.
class RemapNode final : public pipeline::Node {
  public:
    // Contract: `data` was made by remap_data ("the remap data was made by
    // remap_data").
    explicit RemapNode(RemapData data);

    const RemapData& data() const { return data_; }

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
    RemapData data_;
};

namespace detail {

// The grid nodes that the output region's pixels read: columns
// [first_column, last_column] and rows [first_row, last_row].
struct RemapGridPart {
    std::uint32_t first_column = 0;
    std::uint32_t last_column = 0;
    std::uint32_t first_row = 0;
    std::uint32_t last_row = 0;
};

RemapGridPart remap_grid_part(const RemapData& data, const pipeline::PixelRegion& output);

// Those nodes copied row by row into one block.
std::vector<float> remap_grid_block(const RemapData& data, const RemapGridPart& part);

}  // namespace detail

}  // namespace palomir::operators
