#pragma once

// The grain operator: film-like grain over the picture, a seeded two-octave
// gradient noise applied as an exposure change in stops that is strongest in
// the mid-tones. The noise cell is a fraction of the long edge, so a preview
// and the full-resolution export look alike; the noise is a function of the
// pixel's coordinates and the seed, so every tile and every render of a
// picture gets the same grain.
//
// grain_data and grain_pixel_share are pure functions; GrainNode is immutable
// and shared between graphs; any thread.

#include <cstdint>

#include "palomir/foundation/error.hpp"
#include "palomir/kernels/grain.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct GrainSettings {
    double amount = 0.0;     // (0, 1]
    double size = 0.0;       // [0, 1]
    double roughness = 0.0;  // [0, 1]
    std::uint32_t seed = 0;
};

struct GrainData {
    double cell = 0.0;       // the noise cell as a fraction of the image's long edge
    double amount = 0.0;     // the strength in stops: 0.4 x the setting
    double roughness = 0.0;  // 0 to 1
    std::uint32_t seed = 0;
};

// INVALID_ARGUMENT "the grain cannot be applied" for the first of amount,
// size, roughness and full_long_edge that is not usable; otherwise the cell
// (6^size / 1500 of the long edge, never below 4 pixels of the full-resolution
// image), the strength and the copied roughness and seed.
Result<GrainData> grain_data(const GrainSettings& settings, std::uint32_t full_long_edge);

// The share of the grain's strength that survives at a cell of `cell` pixels
// (finite and positive, contract): 1 from cells of 2.83 pixels up, less below,
// where the cell is too small for the pixel grid to show it.
double grain_pixel_share(double cell);

// The kernel's block for an image of `size`, without the tile geometry.
kernels::shared::GrainParameters grain_parameters(const GrainData& data, pipeline::ImageSize size);

// "grain", version 1: one four-channel display-referred or linear Rec.2020
// input; the colour times the grain's gain, alpha kept.
class GrainNode final : public pipeline::Node {
  public:
    // The data are as grain_data returns them (contract).
    explicit GrainNode(GrainData data);

    const GrainData& data() const { return data_; }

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
    GrainData data_;
};

}  // namespace palomir::operators
