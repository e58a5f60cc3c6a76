#pragma once

// The colours under a brush's points, which the automatic mask of a brush
// selection compares each pixel with: one pixel per point in a 256-wide
// image, holding the stops of luminance, the perceptual chromaticity and
// whether the point shows the image at all.
//
// BrushColorsNode is immutable once built and shared between graphs. Any
// thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "palomir/operators/image_point.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct BrushColorsData {
    // Canvas points, one per point of every stroke, in order; absent where
    // the point shows nothing of the image or its stroke has no automatic
    // mask.
    std::vector<std::optional<ImagePoint>> positions;
};

// "selection.brush_colors", version 1: input 0 is the canvas (four-channel
// linear Rec.2020); the output is 256 x ceil(n / 256) pixels of data, the
// colour of position k at (k mod 256, k div 256).
class BrushColorsNode final : public pipeline::Node {
  public:
    // Contract checks: "a brush has points" and "the positions are finite".
    explicit BrushColorsNode(BrushColorsData data);

    const BrushColorsData& data() const { return data_; }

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
    BrushColorsData data_;
    std::vector<float> positions_;  // float pairs, (-1, -1) when absent
};

}  // namespace palomir::operators
