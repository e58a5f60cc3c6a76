#pragma once

// The picture source: a decoded picture that is not camera RAW (JPEG, PNG,
// TIFF, HEIF), already linear Rec.2020 RGBA, held once as half floats in
// page-aligned memory that the GPU reads without a copy, and the source node
// (registry operator "decode") that brings it into a graph.
//
// A PictureSource is immutable once made and shared through
// std::shared_ptr<const PictureSource> by the source cache, graphs and
// exports; it and its node may be read from any thread. make_picture_source
// runs on the caller's thread.

#include <memory>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct PictureSource {
    // The decoded picture with its properties; its samples are float16 and
    // live in `samples` (its own storage is empty).
    io::Image image;
    // "picture samples": four half floats a pixel (red, green, blue, alpha),
    // rows from the top without padding, pixel (x, y) channel k at
    // 4 * (width * y + x) + k.
    gpu::Buffer samples;
    // Identifies the picture's content (the hash of the file's bytes).
    Hash128 key;
};

// The source of a decoded picture (moved in). float32 samples become half
// floats (to_float16: beyond the half range they saturate to +-65504);
// float16 samples are kept. Errors: DECODE_UNSUPPORTED "the picture has no
// pixels" (detail "reason" "empty picture") for a width or height of 0 or no
// samples; those of allocation and of the device, unchanged. Contract: the
// samples hold width x height x 4 values.
Result<std::shared_ptr<const PictureSource>> make_picture_source(gpu::Device& device,
                                                                 io::Image image, Hash128 key);

// "decode.picture", version 2: the picture as four-channel linear Rec.2020
// with peak 1, without inputs and never cached itself; alpha as stored.
class PictureSourceNode final : public pipeline::Node {
  public:
    // Contract: `source` is not null.
    explicit PictureSourceNode(std::shared_ptr<const PictureSource> source);

    const PictureSource& source() const { return *source_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    // The key, then the width and the height.
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    std::shared_ptr<const PictureSource> source_;
};

}  // namespace palomir::operators
