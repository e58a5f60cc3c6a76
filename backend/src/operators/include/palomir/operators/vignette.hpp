#pragma once

// The creative vignette: the picture darkened (or lightened) toward the
// corners of a frame rectangle, along a shape from an ellipse through a circle
// to a rounded rectangle, with a soft transition; when darkening, bright
// pixels can be spared.
//
// validate and vignette_data are pure functions; VignetteNode is immutable
// once built and shared between graphs. Any thread.

#include "palomir/foundation/error.hpp"
#include "palomir/kernels/vignette.hpp"
#include "palomir/operators/pointwise_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct VignetteSettings {
    double amount = 0.0;  // -1 to 1: negative darkens, positive lightens
    double midpoint = 0.5;
    double roundness = 0.0;  // -1 rounded rectangle, 0 ellipse, 1 circle
    double feather = 0.5;
    double highlights = 0.0;
    // The frame, in fractions of the image's width and height.
    double left = 0.0;
    double top = 0.0;
    double right = 1.0;
    double bottom = 1.0;
};

struct VignetteData {
    VignetteSettings settings;
};

// INVALID_ARGUMENT "the vignette cannot be applied" for the first setting out
// of range: amount, midpoint, roundness, feather, highlights, then the frame.
Status validate(const VignetteSettings& settings);

// validate's error, or the settings.
Result<VignetteData> vignette_data(const VignetteSettings& settings);

// The kernel's block for an image of width x height pixels (tile geometry
// left 0).
kernels::shared::VignetteParameters vignette_parameters(const VignetteSettings& settings,
                                                        std::uint32_t width, std::uint32_t height);

// "vignette", version 1: one four-channel scene- or display-referred linear
// Rec.2020 input, described unchanged.
class VignetteNode final : public detail::PointwiseNode {
  public:
    // The settings pass validate (contract).
    explicit VignetteNode(VignetteData data);

    const VignetteData& data() const { return data_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    VignetteData data_;
};

}  // namespace palomir::operators
