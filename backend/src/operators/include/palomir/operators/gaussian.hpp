#pragma once

// The separable Gaussian blur that operators share for smoothing guides,
// estimates, layers and masks: a horizontal pass followed by a vertical pass,
// each a one-dimensional convolution with the same normalised kernel of
// radius ceil(3 sigma), at most k_max_gaussian_radius. Pixels past the
// image's edge repeat the edge pixel.
//
// Nodes are immutable and shared between graphs; any thread. The builder runs
// on the thread that builds the graph.

#include <cstdint>
#include <span>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

enum class FilterAxis : std::uint8_t {
    horizontal = 0,
    vertical = 1,
};

// The widest kernel: a blur of a larger radius (3 sigma beyond it) is cut
// there, its weights still those of its sigma, normalised over the taps kept.
// Wider ones would ask for more weights than memory holds, and more taps a
// pixel than a render can afford.
inline constexpr std::uint32_t k_max_gaussian_radius = 65536;

namespace detail {

// "filters.gaussian_horizontal" or "filters.gaussian_vertical", version 1, one
// input of one or four channels without a colour filter array.
class GaussianNode final : public pipeline::Node {
  public:
    // `sigma` is finite and positive (contract).
    GaussianNode(FilterAxis axis, double sigma, pipeline::CachePolicy policy);

    FilterAxis axis() const { return axis_; }
    std::uint32_t radius() const { return radius_; }
    // 2 * radius + 1 weights that sum to 1.
    std::span<const float> weights() const { return weights_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    bool reads_own_row(std::size_t index) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    FilterAxis axis_;
    pipeline::CachePolicy policy_;
    std::uint32_t radius_;
    std::vector<float> weights_;
};

}  // namespace detail

// Adds a horizontal pass (always transient) on `input` and a vertical pass with
// `policy` on it, and returns the vertical pass's id. `sigma` is checked before
// any node is made (contract); an error of Graph::add is returned unchanged.
Result<pipeline::NodeId> add_gaussian_blur(pipeline::Graph& graph, pipeline::NodeId input,
                                           pipeline::CachePolicy policy, double sigma);

}  // namespace palomir::operators
