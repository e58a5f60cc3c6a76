#pragma once

// Local tone (registry operator "local_tone", the tone adjustment's contrast,
// blacks, whites, shadows and highlights): each pixel's brightness changed by
// two tone curves in stops, a global one read at the pixel's own luminance and
// a local one read at an edge-aware local average of the luminance. The
// average comes from block means of the luminance, blurred with a Gaussian as
// wide as the mask diameter, and is pulled back towards the pixel itself where
// the blurred means vary (a guided-filter blend), so edges keep their halo-free
// contrast.
//
// local_tone_data, make_stop_curve and stop_curve_value are pure functions;
// add_local_tone runs on the thread that builds the graph; the nodes are
// immutable and shared between graphs.

#include <array>
#include <cstdint>
#include <string_view>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/kernels/local_tone.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

// Gain k (k = 0 ... 8) is the change in stops at the luminance 2^(k - 4) x
// 0.1845, from 4 stops below to 4 stops above the reference grey.
struct LocalToneSettings {
    std::array<double, 9> global_gains{};  // each in [-2, 2]
    std::array<double, 9> local_gains{};   // each in [-2, 2]
    double mask_diameter = 0.05;           // a fraction of the long edge, [0.005, 0.5]
    double edge_refinement = 1.0;          // [0.01, 1000]
};

struct LocalToneData {
    std::array<double, 9> global_gains{};
    std::array<double, 9> local_gains{};
    double mask_diameter = 0.05;
    double edge_refinement = 1.0;
    // Rec.2020 to XYZ; row 1 weighs luminance.
    color::Matrix3 matrix;
};

using StopCurve = kernels::shared::StopCurve;

// INVALID_ARGUMENT "a tone setting is not usable" for the first gain (named
// "global_gains[k]" or "local_gains[k]") or setting out of its range.
Result<LocalToneData> local_tone_data(const LocalToneSettings& settings);

// The gains rounded to floats, the monotone tangents of the points (-4, g0)
// ... (4, g8) and whether any gain is not 0.
StopCurve make_stop_curve(const std::array<double, 9>& gains);

// The curve of `gains` at base-2 log luminance x (reference grey at 0), in
// single precision as the kernels compute it.
float stop_curve_value(const std::array<double, 9>& gains, double x);

// With all local gains 0, one apply node without mask on `input`; otherwise
// the mask's partials, their reduction, the mask, its blur and the apply node
// on (input, blurred mask). Returns the apply node. Contract: the input is a
// node of the graph. INVALID_ARGUMENT "local_tone reads four-channel linear
// Rec.2020" (argument "input") for any other input, before any node is added.
Result<pipeline::NodeId> add_local_tone(pipeline::Graph& graph, pipeline::NodeId input,
                                        const LocalToneData& data);

namespace local_tone {

// The luminance weights: row 1 of the matrix over the reference grey, so that
// grey has luminance 1.
std::array<float, 3> luminance_weights(const color::Matrix3& rec2020_to_xyz);

// "local_tone.mask_partials", version 1: per piece of at most 16 x 16 pixels
// of each block of `extent` pixels, (sum of luminance, 0, 0, count).
class MaskPartialsNode final : public pipeline::Node {
  public:
    MaskPartialsNode(std::uint32_t extent, std::array<float, 3> weights);

    std::string_view name() const override { return "local_tone.mask_partials"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 1; }
    pipeline::CachePolicy cache_policy() const override { return pipeline::CachePolicy::none; }
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    std::uint32_t extent_;
    std::array<float, 3> weights_;
};

// "local_tone.mask", version 2: per block, the `factor` x `factor` reduced
// partials folded into the mean luminance m as (m, m^2, 0, 1).
class MaskNode final : public pipeline::Node {
  public:
    explicit MaskNode(std::uint32_t factor);

    std::string_view name() const override { return "local_tone.mask"; }
    std::uint32_t version() const override { return 2; }
    std::size_t input_count() const override { return 1; }
    pipeline::CachePolicy cache_policy() const override {
        return pipeline::CachePolicy::checkpoint;
    }
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    std::uint32_t factor_;
};

// "local_tone.apply", version 1: the image (and with the mask, the blurred
// mask) in, the colour times the curves' gain out.
class ApplyNode final : public pipeline::Node {
  public:
    ApplyNode(const LocalToneData& data, std::uint32_t extent, bool with_mask);

    // "local_tone_apply_areas" with the mask, "local_tone_apply" without.
    std::string_view kernel() const;
    bool with_mask() const { return with_mask_; }

    std::string_view name() const override { return "local_tone.apply"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return with_mask_ ? 2 : 1; }
    pipeline::CachePolicy cache_policy() const override { return pipeline::CachePolicy::none; }
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    // The kernel's block without the tile geometry and mask placement.
    kernels::shared::LocalToneParameters parameters(pipeline::ImageSize mask) const;

    std::uint32_t extent_;
    bool with_mask_;
    std::array<float, 3> weights_;
    float inverse_refinement_;
    StopCurve global_;
    StopCurve local_;
};

}  // namespace local_tone

}  // namespace palomir::operators
