#pragma once

// The output transform that ends every render: linear Rec.2020 into the
// output's primaries, colours outside the output gamut drawn back inside by a
// per-channel compression of their distance below the largest channel,
// display-referred values limited to the output's peak, and the output's
// transfer curve.
//
// output_transform_data is a pure function; OutputTransformNode is immutable
// once built and shared between graphs. Any thread.

#include <array>

#include "palomir/color/color_space.hpp"
#include "palomir/color/matrix.hpp"
#include "palomir/kernels/output_transform.hpp"
#include "palomir/operators/pointwise_node.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/output_color.hpp"

namespace palomir::operators {

// The chromaticities of the output primaries (D65 white); values other than
// Display P3, sRGB and Adobe RGB give Rec.2020.
color::Primaries output_primaries(pipeline::OutputPrimaries primaries);

struct OutputTransformData {
    pipeline::OutputColor color;
    // Linear Rec.2020 to linear RGB of the output primaries; exactly the
    // identity for Rec.2020 (0).
    color::Matrix3 rec2020_to_target = color::Matrix3::identity();
    // Per output channel, the largest compression distance any Rec.2020
    // colour reaches; 1 means nothing is compressed.
    std::array<double, 3> limits{1.0, 1.0, 1.0};
    // The largest value of display-referred output; at least 1.
    double peak = 1.0;
};

// The matrix and limits of `color`, with `peak` unchanged. Primaries that form
// no RGB space, or a target in which some Rec.2020 colour has no positive
// channel, end the process (contracts).
OutputTransformData output_transform_data(pipeline::OutputColor color, double peak);

// The compression of one channel of limit L: threshold 0.9, power 1.2 and,
// above 1, the scale that compresses a distance of exactly L to 1; disabled
// with scale 1 at or below 1.
kernels::shared::ChannelCompression channel_compression(double limit);

// The kernel's settings; `peak` is the block's peak field (0 for no limit).
kernels::shared::OutputTransformSettings output_transform_settings(const OutputTransformData& data,
                                                                   float peak);

// "output_transform", version 2: one four-channel scene- or display-referred
// linear Rec.2020 input; the output is output-encoded with white 1 and the
// data's output colour. Display-referred input is limited to the peak.
class OutputTransformNode final : public detail::PointwiseNode {
  public:
    // Every matrix element, limit and the peak are finite and the peak is at
    // least 1 (contract).
    explicit OutputTransformNode(OutputTransformData data);

    const OutputTransformData& data() const { return data_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    OutputTransformData data_;
};

}  // namespace palomir::operators
