#pragma once

// Tone mapping: scene-referred linear Rec.2020 to display-referred values by a
// parametric curve on each pixel's largest channel, keeping the ratios
// between the channels. Middle grey maps to middle grey and the contrast is
// the curve's slope there; a measured highlight white can compress the
// highlights so that it lands on the curve's white.
//
// tone_mapping_data is a pure function; ToneMappingNode is immutable once
// built and shared between graphs. Any thread.

#include "palomir/foundation/error.hpp"
#include "palomir/kernels/tone_mapping.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct ToneMappingSettings {
    double contrast = 1.0;     // 0.5 to 3
    double balance = 0.0;      // -1 to 1
    double black_level = 0.0;  // 0 to 0.15
};

struct ToneMappingData {
    double target_white = 1.0;  // the display value the curve reaches, 1 to 16
    double black_level = 0.0;
    double power = 1.0;
    double scale = 1.0;
    double balance_exponent = 1.0;  // 2^(-2 balance)
    double scene_white = 2.952;     // the scene value that maps to target_white
    double shoulder = 3.0;
    // Below middle grey the curve is black_level + shadow_scale *
    // v^shadow_power, the power it is at grey (the contrast): the shadows keep
    // the mid-tones' contrast instead of a foot that steepens towards black,
    // and a rendition for a brighter display leaves them as they are.
    double shadow_power = 1.0;
    double shadow_scale = 1.0;
};

// INVALID_ARGUMENT "a rendering setting is not usable" for the first problem:
// contrast, balance, black_level, target_white out of range, or a curve
// without finite positive coefficients (argument "contrast").
Result<ToneMappingData> tone_mapping_data(const ToneMappingSettings& settings, double target_white);

// The kernels' block (tile geometry left 0).
kernels::shared::ToneMappingParameters tone_mapping_parameters(const ToneMappingData& data);

// "tone_mapping", version 5: input 0 the scene (four-channel scene-referred
// linear Rec.2020); when measured, input 1 the 1 x 1 highlight white. The
// output is display-referred with white 1.
class ToneMappingNode final : public pipeline::Node {
  public:
    // All finite, black below the target white, scene white and shoulder
    // above 0 (contract).
    ToneMappingNode(ToneMappingData data, bool measured);

    const ToneMappingData& data() const { return data_; }
    bool measured() const { return measured_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    bool reads_own_pixel(std::size_t index) const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    ToneMappingData data_;
    bool measured_;
};

// Adds the measure of the photo's highlight white on `scene` (a node of the
// graph, contract; four-channel scene-referred linear Rec.2020, else
// INVALID_ARGUMENT "an argument is not valid" with argument "scene"): marks
// of the eight levels, each set of four reduced by block sums to at most
// 64 x 64, and the 1 x 1 white node (a checkpoint) on the two reductions,
// whose id is returned. An error of the graph is returned at once.
Result<pipeline::NodeId> add_highlight_measure(pipeline::Graph& graph, pipeline::NodeId scene);

}  // namespace palomir::operators
