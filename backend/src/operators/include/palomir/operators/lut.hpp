#pragma once

// The lookup-table operator: a user's table applied in the colour encoding it
// was made for, mixed with the unchanged image (or, for a rendering table
// below full amount, with the pipeline's own rendering) by an amount.
//
// add_lut runs on the thread that builds the graph; LutNode is immutable and
// shared between graphs, and reads its resource's buffer only.

#include <optional>

#include "palomir/foundation/error.hpp"
#include "palomir/kernels/lut.hpp"
#include "palomir/operators/lut_resource.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

// The kernels' block of `data` (tile geometry left 0).
kernels::shared::LutParameters lut_parameters(const LutData& data);

// "lut", version 1: input 0 the image; input 1, when mixed, the rendering
// to mix with.
class LutNode final : public pipeline::Node {
  public:
    // The table is present and the amount in (0, 1] (contract).
    LutNode(LutData data, bool mixed);

    const LutData& data() const { return data_; }
    bool mixed() const { return mixed_; }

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
    LutData data_;
    bool mixed_;
};

// Adds a LutNode on `input`, and on `rendering` too for a rendering table
// below full amount. INVALID_ARGUMENT "the lookup table cannot be applied"
// (argument "base") when such a table has no rendering or another table is
// given one; nothing is added then. An error of Graph::add is returned
// unchanged.
Result<pipeline::NodeId> add_lut(pipeline::Graph& graph, pipeline::NodeId input,
                                 std::optional<pipeline::NodeId> rendering, const LutData& data);

}  // namespace palomir::operators
