#pragma once

// Dehaze (registry operator "dehaze"): removes haze (positive amount) or adds
// it (negative amount) by the dark-channel model. On a grid of about 48
// blocks along the longer side, the darkest blocks' colours give the airlight
// (the colour of the haze light) and each block's darkest channel relative to
// it a haze level; a guided filter whose guide is each pixel's own darkness
// refines the level to pixel precision, and every pixel is pushed away from
// the airlight (or towards it). Nine DehazeNode steps, three partial
// reductions and one Gaussian blur of the block moments.
//
// dehaze_data and dehaze_grid are pure functions; add_dehaze runs on the
// thread that builds the graph; the nodes are immutable and shared between
// graphs.

#include <cstdint>

#include "palomir/foundation/error.hpp"
#include "palomir/operators/step_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct DehazeSettings {
    double amount = 0.0;  // -1 to 1
};

struct DehazeData {
    // Positive removes haze, negative adds it, 0 leaves the picture unchanged.
    double amount = 0.0;
};

// INVALID_ARGUMENT "the dehaze setting amount is not usable: not in [-1, 1]"
// (argument "amount") for an amount that is not finite or outside [-1, 1].
Result<DehazeData> dehaze_data(const DehazeSettings& settings);

// The block grid of a W x H picture.
struct DehazeGrid {
    std::uint32_t block = 1;     // S = max(1, floor(max(W, H) / 48)) pixels
    std::uint32_t blocks_x = 1;  // F = ceil(W / S)
    std::uint32_t blocks_y = 1;  // G = ceil(H / S)
    std::uint32_t cells = 1;     // c = ceil(S / 16) cells per block side
};

DehazeGrid dehaze_grid(pipeline::ImageSize size);

// Adds the steps, reductions and blur on `input` and returns the last step.
// Contract: the input is a node of the graph. INVALID_ARGUMENT "dehaze cannot
// process its input" (argument "input") for an input that is not four-channel
// linear Rec.2020, before any node is added.
Result<pipeline::NodeId> add_dehaze(pipeline::Graph& graph, pipeline::NodeId input,
                                    const DehazeData& data);

enum class DehazeStep : std::uint8_t {
    minima_partials = 0,
    minima = 1,
    color_partials = 2,
    block_colors = 3,
    airlight = 4,
    guide_partials = 5,
    guide = 6,
    moments = 7,
    apply = 8,
};

inline constexpr std::size_t k_dehaze_steps = 9;

// One step of dehaze over a W x H picture with blocks of S pixels; `cells` is
// the k of the reduction before it (0 for the first step). Version 2.
class DehazeNode final
    : public detail::StepNode<DehazeStep, detail::StepDescription, k_dehaze_steps> {
  public:
    DehazeNode(DehazeStep step, std::uint32_t block, pipeline::ImageSize size, std::uint32_t cells,
               double amount);

    std::uint32_t version() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    std::uint32_t block_;
    pipeline::ImageSize size_;
    std::uint32_t cells_;
    double amount_;
};

}  // namespace palomir::operators
