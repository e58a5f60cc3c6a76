#pragma once

// The display of a mask being edited: the selection's weight over the picture
// as a tinted overlay, or the weight alone in grey.
//
// mask_display_data is a pure function; MaskDisplayNode is immutable once
// built and shared between graphs. Any thread.

#include <array>
#include <cstdint>

#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

enum class MaskDisplayMode : std::uint8_t {
    overlay = 0,
    mask = 1,
};

struct MaskDisplayData {
    MaskDisplayMode mode = MaskDisplayMode::overlay;
    std::array<float, 3> color{};  // linear Rec.2020
    float opacity = 1.0f;          // in (0, 1]
    // The part of the weight the picture covers: pixel (i, j) takes its weight
    // at (i + x, j + y).
    pipeline::PixelRegion window;
};

// The colour is non-linear sRGB. INVALID_ARGUMENT "the mask cannot be shown"
// for the first problem: a colour channel outside 0..1 ("color"), an opacity
// outside (0, 1] ("opacity"), an empty window ("window").
Result<MaskDisplayData> mask_display_data(MaskDisplayMode mode, pipeline::PixelRegion window,
                                          double red, double green, double blue, double opacity);

// "mask_display", version 1: inputs the picture (four-channel linear
// Rec.2020, of the window's size) and the selection weight (one-channel data
// that holds the window); described as the picture.
class MaskDisplayNode final : public pipeline::Node {
  public:
    // A non-empty window and an opacity in (0, 1] (contract).
    explicit MaskDisplayNode(MaskDisplayData data);

    const MaskDisplayData& data() const { return data_; }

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
    MaskDisplayData data_;
};

}  // namespace palomir::operators
