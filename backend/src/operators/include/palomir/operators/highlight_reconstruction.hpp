#pragma once

// Highlight reconstruction (registry operator "highlight_reconstruction",
// adjustment "highlight_recovery"): photosites of a prepared mosaic that the
// sensor clipped are rebuilt from the colours still recorded around them. Nine
// step nodes of one class: cells and spread mark where each colour clipped;
// estimate sums and counts, reduced by block sums, give the chrominance (how
// far each colour rises above the other two next to clipped areas); colour
// partials, sums and local colour measure the colour of bright unclipped areas
// per block of 32 x 32 photosites; the reconstruction replaces each clipped
// photosite by an estimate from its 3 x 3 window, the chrominance and the
// local colour.
//
// The settings are pure functions (any thread); the nodes are immutable and
// shared between graphs.

#include <array>
#include <cstdint>
#include <optional>

#include "palomir/foundation/error.hpp"
#include "palomir/kernels/highlight.hpp"
#include "palomir/operators/raw_prepare.hpp"
#include "palomir/operators/site_gains.hpp"
#include "palomir/operators/step_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct HighlightReconstructionSettings {
    // Per colour, the prepared value (before the photosite's gain) from which a
    // photosite counts as clipped.
    std::array<float, 3> clips{};
    // Per colour, preparation coefficient over as-shot multiplier relative to
    // green: a prepared value over it is the value under the as-shot balance.
    std::array<float, 3> balance{1.0f, 1.0f, 1.0f};
    SiteGains site_gains;
};

// The settings for a clipping threshold t (a fraction of the level at which a
// colour saturates) and the camera's as-shot multipliers (red, green, blue),
// if any. Error: INVALID_ARGUMENT "the highlights cannot be reconstructed"
// (argument "clipping_threshold", reason "{t} is not in [0.5, 1]").
Result<HighlightReconstructionSettings> highlight_reconstruction_settings(
    const RawPrepareData& prepare, std::optional<std::array<float, 3>> as_shot, double threshold);

enum class ReconstructionStep : std::uint8_t {
    cells = 0,
    spread = 1,
    estimate_sums = 2,
    estimate_counts = 3,
    chrominance = 4,
    colour_partials = 5,
    colour_sums = 6,
    local_colour = 7,
    reconstruction = 8,
};

inline constexpr std::size_t k_reconstruction_steps = 9;

// Adds the nine steps (and the block sums of the estimates) after `input`, a
// prepared mosaic, and returns the reconstruction node. The first error of the
// graph comes back unchanged. Contracts: clips finite and positive,
// site_gains_valid.
Result<pipeline::NodeId> add_highlight_reconstruction(
    pipeline::Graph& graph, pipeline::NodeId input,
    const HighlightReconstructionSettings& settings);

class HighlightNode final
    : public detail::StepNode<ReconstructionStep, detail::StepDescription, k_reconstruction_steps> {
  public:
    HighlightNode(ReconstructionStep step, HighlightReconstructionSettings settings);

    const HighlightReconstructionSettings& settings() const { return settings_; }

    // The site colours of a raw input's pattern (contract: it has one).
    static std::vector<std::uint32_t> raw_colors(const pipeline::ImageDescriptor& descriptor);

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
    HighlightReconstructionSettings settings_;
};

namespace detail {

// The kernels' block for a first input of `size` with pattern `cfa` (1 x 1
// without one), the inputs' origins and `counts` for the estimate counts.
kernels::shared::HighlightParameters highlight_parameters(
    const HighlightReconstructionSettings& settings, pipeline::ImageSize size,
    const std::optional<io::CfaPattern>& cfa, const GainLookup& lookup, bool counts,
    const kernels::shared::TileGeometry& geometry, const kernels::shared::InputOrigins& origins);

}  // namespace detail

}  // namespace palomir::operators
