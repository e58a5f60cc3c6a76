#pragma once

// The exposure operator: the linear light of the picture times a power of two
// given in exposure values, on the scene-linear four-channel image.
//
// exposure_data checks the setting; ExposureNode is immutable once built and
// shared between graphs; any thread.

#include "palomir/foundation/error.hpp"
#include "palomir/operators/pointwise_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct ExposureData {
    // 2^EV, a positive normal float.
    float scale = 1.0f;
};

// 2^exposure_ev in double, rounded to float. INVALID_ARGUMENT "the exposure
// cannot be applied" (argument "exposure_ev") when the value is not finite or
// the factor is no positive normal float.
Result<ExposureData> exposure_data(double exposure_ev);

// "exposure", version 1: red, green and blue times the scale, alpha kept; the
// output's white is the input's times the scale. One four-channel
// scene-linear input.
class ExposureNode final : public detail::PointwiseNode {
  public:
    // The scale is a positive normal float (contract).
    explicit ExposureNode(ExposureData data);

    const ExposureData& data() const { return data_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    ExposureData data_;
};

}  // namespace palomir::operators
