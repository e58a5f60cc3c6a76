#pragma once

// The last steps of a local adjustment: joining two selection weights (the
// running weight with the next part's, added or subtracted) and blending the
// adjusted image into the unadjusted one by the final weight.
//
// combine_data is a pure function; the nodes are immutable once built and
// shared between graphs. Any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/kernels/selection_combine.hpp"
#include "palomir/operators/chromatic_adaptation.hpp"
#include "palomir/operators/exposure.hpp"
#include "palomir/operators/pointwise_node.hpp"
#include "palomir/operators/selection.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

inline constexpr std::uint8_t k_combine_union = 0;
inline constexpr std::uint8_t k_combine_subtract = 1;

struct CombineData {
    std::uint8_t combination = k_combine_union;
    bool invert = false;
    double amount = 1.0;  // 0 to 1
};

// INVALID_ARGUMENT "the selection cannot be evaluated" (argument "amount")
// when the amount is not from 0 to 1.
Result<CombineData> combine_data(std::uint8_t combination, bool invert, double amount);

// "selection.combine", version 1: input 0 the running weight, input 1 the
// part's weight, both one-channel data of one size. Kept in the node cache
// unless told otherwise: a join of weights that are computed where they are
// read (luminance ranges) is computed so too.
class SelectionCombineNode final : public detail::PointwiseNodeOf<CombineData> {
  public:
    // Contract check: "the join was made by combine_data".
    explicit SelectionCombineNode(CombineData data,
                                  pipeline::CachePolicy policy = pipeline::CachePolicy::checkpoint);

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;
};

// "local_blend", version 1: inputs the unadjusted image, the adjusted image
// (both four-channel linear Rec.2020) and the weight; colour A + w (B - A),
// alpha from A.
class LocalBlendNode final : public detail::PointwiseNode {
  public:
    LocalBlendNode();

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;
};

// The steps of a local adjustment that change each pixel's colour alone and
// linearly: its white balance shift, its exposure, or both, in that order.
struct LocalColorSteps {
    std::optional<ChromaticAdaptationData> adaptation;
    std::optional<ExposureData> exposure;
};

// "local_blend", version 1, of two inputs: the unadjusted image (four-channel
// linear Rec.2020) and the weight. The blend of a local adjustment whose
// settings are only color steps, the adjusted colours made in the blend's
// own pass: the bits and the descriptor of a LocalBlendNode over the
// unadjusted image, that image through a ChromaticAdaptationNode and an
// ExposureNode (those given, in that order), and the weight, without the
// adjusted image.
class LocalColorBlendNode final : public detail::PointwiseNode {
  public:
    // Contract check: "a colour blend has a step".
    explicit LocalColorBlendNode(LocalColorSteps steps);

    // The kernel's block without its tile geometry and input origin.
    kernels::shared::LocalColorBlendParameters parameters() const;

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    std::optional<ChromaticAdaptationNode> adaptation_;
    std::optional<ExposureNode> exposure_;
};

// One local adjustment of a stack: the selection of its one luminance range
// (a record selection_data made) and its colour steps.
struct LocalStackEntry {
    SelectionData range;
    LocalColorSteps steps;
};

// "local_blend.stack", version 1: inputs the unadjusted image and the picture
// the ranges are measured on (both four-channel linear Rec.2020). A run of
// local adjustments, each selecting by one luminance range and set only by
// colour steps, blended one after the other in one pass over each pixel: the
// bits and the descriptor of the chain of their luminance SelectionNodes
// over the picture's LightnessNode and their LocalColorBlendNodes, without
// their weights and images in between. The lightness is measured exactly
// only where some range's weight needs it, told by the luminance; elsewhere
// a stand-in gives every range the same weight of 0 or 1. A stack cut in two, the second over the
// first's image, gives the bits of the whole; kept as a checkpoint, the first
// part is blended once while only the second part's adjustments move.
//
// Measured on the picture's lightness instead (input 1 the picture's
// LightnessNode, which a render may keep between frames while the picture
// stays), the stack reads that exact lightness and gives the same bits.
enum class StackMeasure {
    picture,    // input 1 is the four-channel picture
    lightness,  // input 1 is the picture's LightnessNode
};

class LocalStackNode final : public detail::PointwiseNode {
  public:
    // Contract checks: "a stack has an adjustment", "a stack's selections are
    // luminance ranges", "a stack's ranges were made by selection_data" and
    // "a colour blend has a step".
    explicit LocalStackNode(std::vector<LocalStackEntry> entries,
                            pipeline::CachePolicy policy = pipeline::CachePolicy::none,
                            StackMeasure measure = StackMeasure::picture);

    std::size_t size() const { return entries_.size(); }
    StackMeasure measure() const { return measure_; }
    // The kernel's block without its tile geometry and input origin.
    kernels::shared::LocalStackParameters parameters() const;
    // The merged zones of lightness where an entry's weight needs the exact
    // lightness, as (low, high) pairs.
    const std::vector<float>& zones() const { return zones_; }

    // Every blend keeps the alpha of the image it blends.
    bool copies_alpha() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    // The lightness the ranges read: the LightnessNode's of the picture, or
    // input 1 itself.
    Result<pipeline::ImageDescriptor> measured_lightness(
        std::span<const pipeline::ImageDescriptor> inputs) const;

    struct Entry {
        SelectionNode range;
        LocalColorBlendNode blend;
    };
    std::vector<Entry> entries_;
    std::vector<kernels::shared::LocalStackEntry> records_;
    std::vector<float> zones_;
    // The zones as luminances, for the CPU twin (the kernel makes its own
    // from the zones).
    std::vector<float> luminance_ends_;
    std::vector<float> stand_ins_;
    std::uint32_t luminance_zones_ = 0;
    StackMeasure measure_;
};

}  // namespace palomir::operators
