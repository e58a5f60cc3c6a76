#pragma once

// Local contrast (registry operator "local_contrast", the detail adjustment's
// clarity and texture): a gain per pixel on brightness alone. Texture raises
// or lowers the pixel's stops against their slightly blurred copy; clarity
// raises or lowers them against an edge-aware local mean taken from block
// statistics of the stops (means and mean squares per block, blurred on the
// block grid), faded out in deep shadows and bright highlights.
//
// local_contrast_data and is_identity are pure functions; add_local_contrast
// runs on the thread that builds the graph; the nodes are immutable and shared
// between graphs.

#include <array>
#include <cstdint>
#include <string_view>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct LocalContrastSettings {
    double clarity = 0.0;  // -1 to 1
    double texture = 0.0;  // -1 to 1
};

struct LocalContrastData {
    LocalContrastSettings settings;
    // The working space's RGB to XYZ; its row 1 weighs luminance.
    color::Matrix3 rgb_to_xyz;
};

// INVALID_ARGUMENT "a local contrast setting is not usable" for the first of
// clarity, texture (each "not in [-1, 1]") and the matrix ("an element is not
// finite").
Result<LocalContrastData> local_contrast_data(const LocalContrastSettings& settings,
                                              const color::Matrix3& rgb_to_xyz);

// Clarity and texture both 0: the operator changes nothing and is not added.
bool is_identity(const LocalContrastSettings& settings);

// Adds the stops, the texture base (a blur of the stops when texture is not 0),
// with clarity the block moments and their blur, and the apply node, and
// returns the apply node. The identity adds nothing and returns `input`.
// `derived` is the cache policy of the stops and of the texture base, the
// images the operator takes from its input alone whatever its amounts: a
// viewport dragging clarity or texture over a kept input keeps them too.
// Contract: the input is a node of the graph. INVALID_ARGUMENT
// "local_contrast reads four-channel linear Rec.2020" (argument "input") for
// any other input, before any node is added.
Result<pipeline::NodeId> add_local_contrast(
    pipeline::Graph& graph, pipeline::NodeId input, const LocalContrastData& data,
    pipeline::CachePolicy derived = pipeline::CachePolicy::none);

namespace local_contrast {

// The sizes derived from the long edge L of the input.
struct Scales {
    double texture_sigma = 0.0;  // L / 1500 pixels
    double clarity_scale = 0.0;  // f = max(0.02 L, 0.5) pixels
    std::uint32_t block = 1;     // B = max(floor(f / 4), 1), 1 without clarity
};

Scales scales(pipeline::ImageSize size, const LocalContrastSettings& settings);

// "local_contrast.stops", version 1: one channel of log2 luminance.
class StopsNode final : public pipeline::Node {
  public:
    explicit StopsNode(std::array<float, 3> luminance,
                       pipeline::CachePolicy policy = pipeline::CachePolicy::none)
        : luminance_(luminance), policy_(policy) {}

    std::string_view name() const override { return "local_contrast.stops"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 1; }
    pipeline::CachePolicy cache_policy() const override { return policy_; }
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    std::array<float, 3> luminance_;
    pipeline::CachePolicy policy_;
};

// "local_contrast.moment_partials", version 1: per piece of at most 16 x 16
// pixels of each block of B pixels, (sum of S, sum of S^2, 0, count).
class MomentPartialsNode final : public pipeline::Node {
  public:
    explicit MomentPartialsNode(std::uint32_t block);

    std::string_view name() const override { return "local_contrast.moment_partials"; }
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
    std::uint32_t block_;
};

// "local_contrast.moments", version 2: per block, the E x E reduced partials
// folded into (mean S, mean S^2, 0, 1).
class MomentsNode final : public pipeline::Node {
  public:
    explicit MomentsNode(std::uint32_t factor);

    std::string_view name() const override { return "local_contrast.moments"; }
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

// "local_contrast", version 1: inputs (image, stops, texture base) and, with
// clarity, the blurred moments; the colour times 2^(texture + clarity terms).
class ApplyNode final : public pipeline::Node {
  public:
    ApplyNode(double clarity, double texture, std::uint32_t block);

    // "local_contrast_apply" with clarity, "local_contrast_apply_texture" without.
    std::string_view kernel() const;

    std::string_view name() const override { return "local_contrast"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return clarity_ != 0.0 ? 4 : 3; }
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
    double clarity_;
    double texture_;
    std::uint32_t block_;
};

}  // namespace local_contrast

}  // namespace palomir::operators
