#pragma once

// The crop window: the finished picture cut down to the crop rectangle of the
// edit document, in whole pixels and without resampling. The rectangle, in
// fractions of the full picture, becomes a pixel window that the node copies
// out of its input.
//
// crop_window_data is a pure function; CropWindowNode is immutable once built
// and shared between graphs; any thread.

#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

// Fractions of the full picture's width (left, right) and height (top,
// bottom), each in [0, 1].
struct CropRectangle {
    double left = 0.0;
    double top = 0.0;
    double right = 1.0;
    double bottom = 1.0;
};

struct CropWindowData {
    // Never empty.
    pipeline::PixelRegion window;
};

// The edges at the nearest whole pixels of a picture of `size` (halves away
// from zero). INVALID_ARGUMENT "the crop window cannot be computed" (argument
// "rectangle") when a coordinate is not finite or outside [0, 1], when left is
// not below right or top not below bottom, or when the window has no column
// or no row.
Result<CropWindowData> crop_window_data(const CropRectangle& rectangle, pipeline::ImageSize size);

// "crop_window", version 1: the window of its four-channel input (any
// encoding, no colour filter array), which must lie within the input. Copies
// its texture on the GPU, converting the pixel format when the output's
// texture has another one (a half-float destination of a render).
class CropWindowNode final : public pipeline::Node {
  public:
    // The window is not empty (contract).
    explicit CropWindowNode(CropWindowData data);

    const CropWindowData& data() const { return data_; }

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
    CropWindowData data_;
};

}  // namespace palomir::operators
