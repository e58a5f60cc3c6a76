#pragma once

// The dither operator: triangular noise of one quantisation step added to the
// output-encoded picture before it is quantised to 8 bits a channel, so smooth
// gradients do not band. The noise depends only on the pixel's position and
// the channel.
//
// dither_data checks the setting; DitherNode is immutable once built and
// shared between graphs; any thread.

#include <cstdint>

#include "palomir/foundation/error.hpp"
#include "palomir/operators/pointwise_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct DitherData {
    // Bits a channel of the quantised picture: 8.
    std::uint8_t bits = 8;
};

// INVALID_ARGUMENT "the picture cannot be dithered" (argument "bits") for any
// number of bits but 8.
Result<DitherData> dither_data(std::uint32_t bits);

// "dither", version 1: one four-channel input of the output encoding; the
// output is the input plus noise in [-q, q) on red, green and blue, with q =
// 1 / (2^bits - 1); alpha kept; nothing clamped.
class DitherNode final : public detail::PointwiseNode {
  public:
    // bits is 8 (contract).
    explicit DitherNode(DitherData data);

    const DitherData& data() const { return data_; }
    // One quantisation step, 1 / (2^bits - 1) rounded to float.
    float step() const;

    std::string_view name() const override;
    std::uint32_t version() const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    DitherData data_;
};

}  // namespace palomir::operators
