#pragma once

// The RAW source: the samples of a decoded camera RAW file, put once into
// memory that the GPU reads without a copy and offered to every render of the
// photo through a source node (registry operator "decode"). It holds either a
// colour-filter-array mosaic of 16-bit samples, which the RAW stages process,
// or developed four-channel half floats in the working space (linear
// Rec.2020, D65); linear RAW data (already demosaiced by the decoder) is
// developed into the second kind while the source is made.
//
// A RawSource is immutable once made and shared through
// std::shared_ptr<const RawSource>; it and its node may be read from any
// thread, and the GPU reads the samples while CPU twins read the same memory.
// make_raw_source runs on the caller's thread; develop_linear spreads its rows
// over up to eight threads of its own and joins them before it returns.

#include <cstddef>
#include <memory>
#include <span>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/io/raw_image.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct RawSource {
    // The decoded image with its metadata; its own sample storage is empty,
    // the samples live in `samples`. A mosaic has one uint16 component and a
    // CFA pattern; developed data four float16 components and none.
    io::RawImage image;
    // "raw samples": the image's page-aligned sample memory, row-major without
    // padding (a mosaic sample at width * y + x, developed component k at
    // 4 * (width * y + x) + k).
    gpu::Buffer samples;
    // The identity of the file's content, as the caller passed it.
    Hash128 key;

    // Whether the samples are developed half-float RGBA rather than a mosaic.
    bool developed() const { return image.components == 4; }
};

// The source of a decoded RAW image (its samples are moved, not copied):
// 1. linear data (decoded by LibRaw, three or four components, no CFA, uint16
//    or float32 samples) is developed by develop_linear first;
// 2. a mosaic (LibRaw, one component) needs a CFA pattern and uint16 samples;
// 3. anything else needs four components, no CFA and float32 or float16
//    samples (float32 samples become half floats).
// Errors: DECODE_UNSUPPORTED "the raw source renders only single-component
// colour filter array data with 16-bit samples, developed data, or linear data
// of three components" with the detail "reason" naming the decoder, the
// component count, the CFA and the sample type; those of develop_linear, of
// allocation and of the device, unchanged. The image is consumed either way.
// Contract: the samples hold width x height x components values.
Result<std::shared_ptr<const RawSource>> make_raw_source(gpu::Device& device, io::RawImage image,
                                                         Hash128 key);

// The bytes read as 32-bit floats (native order), converted to the nearest
// half floats (ties to even) in a new page-aligned buffer of (size / 4) * 2
// bytes. Values beyond the half-float range saturate to +-65504 rather than
// becoming infinities, which would turn into NaN in the next node; NaN stays
// NaN. Fewer than 4 bytes give an empty buffer. Errors: those of allocation.
Result<PageAlignedBuffer> to_float16(std::span<const std::byte> samples);

// Linear RAW data (three or four components of uint16 or float32 samples; a
// fourth component is ignored) developed to half-float RGBA in the working
// space: each component's black level is subtracted and the result divided by
// (white - black), the D65 multipliers make the D65 white neutral, the camera
// matrix takes it to linear Rec.2020 and 2^(baseline exposure) scales it;
// alpha is 1. Nothing is clamped. The image comes back with four float16
// components, black levels 0, white level 1, baseline exposure 0 and no gain
// maps; its other fields stay.
// Errors: those of the camera description (camera_calibration,
// d65_multipliers, input_color_data); INVALID_ARGUMENT "the white level is not
// above every black level" (argument "image") before any memory is taken;
// those of allocation.
Result<io::RawImage> develop_linear(io::RawImage image);

// "decode.raw_source", version 1: the source's image as the first node of a
// RAW photo's graph, without inputs and never cached itself. A mosaic is
// one-channel raw sensor data with the image's CFA pattern and its white level
// as peak; developed data four-channel linear Rec.2020 with peak 1.
class RawSourceNode final : public pipeline::Node {
  public:
    // Contract: `source` is not null.
    explicit RawSourceNode(std::shared_ptr<const RawSource> source);

    const RawSource& source() const { return *source_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    // Each pixel converted from its own sample, so the mosaic's preparation
    // reads the samples in its own pass and the converted image never
    // reaches memory.
    bool is_pixel_source() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    // The key, the width and the height, then "float16" for developed data.
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    std::shared_ptr<const RawSource> source_;
};

}  // namespace palomir::operators
