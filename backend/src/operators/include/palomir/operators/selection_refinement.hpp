#pragma once

// Refinement of a coarse selection weight (a segmentation mask) along the
// photo's edges: a guided filter whose guide is the image's perceptual
// lightness fits the weight locally as a linear function of lightness over a
// Gaussian neighbourhood, so it follows edges and stays smooth where the
// image is flat. add_refined_selection adds the chain: statistics, blur,
// coefficients, blur, apply.
//
// refinement_data is a pure function; the nodes are immutable once built
// and shared between graphs; add_refined_selection runs on the thread that
// builds the graph.

#include <cstdint>

#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct RefinementData {
    double sigma = 1.0;      // pixels, above 0 and at most 150
    double epsilon = 0.001;  // lightness squared, above 0 and at most 1
    bool invert = false;
    double amount = 1.0;  // 0 to 1
};

// INVALID_ARGUMENT "the selection cannot be refined" (argument "refinement")
// when a value lies outside its range.
Result<RefinementData> refinement_data(double sigma, double epsilon, bool invert, double amount);

// Adds the chain on `image` (four-channel linear Rec.2020) and `selection`
// (its weight) and returns the refined weight's id; the first failing add is
// returned. The record must be one refinement_data accepts (contract).
Result<pipeline::NodeId> add_refined_selection(pipeline::Graph& graph, pipeline::NodeId image,
                                               pipeline::NodeId selection,
                                               const RefinementData& data);

// "selection.guided_statistics", version 1: (I, p, I^2, I p) per pixel from
// the image (input 0) and the weight (input 1).
class GuidedStatisticsNode final : public pipeline::Node {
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

// "selection.guided_coefficients", version 1: (a, b, 0, 0) of the local
// linear fit from the blurred statistics.
class GuidedCoefficientsNode final : public pipeline::Node {
  public:
    explicit GuidedCoefficientsNode(double epsilon) : epsilon_(epsilon) {}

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
    double epsilon_;
};

// "selection.guided_apply", version 1: the refined weight a I + b from the
// image (input 0) and the blurred coefficients (input 1), clamped to [0, 1],
// inverted and scaled as the record says.
class GuidedApplyNode final : public pipeline::Node {
  public:
    explicit GuidedApplyNode(RefinementData data) : data_(data) {}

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
    RefinementData data_;
};

}  // namespace palomir::operators
