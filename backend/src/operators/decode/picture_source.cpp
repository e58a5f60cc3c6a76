/*
 * Turns a decoded four-component picture into a graph source whose GPU and CPU paths read the same
 * buffer of half floats. The maker refuses empty pictures, narrows float32 samples, checks the
 * sample count and moves the samples into a device buffer. The node then shares ownership of that
 * constant result. As the samples have left the image by then, the node takes the picture's size
 * from the image and its pixels from the buffer.
 */
#include "palomir/operators/picture_source.hpp"

#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/sources.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/raw_source.hpp"
#include "sample_checks.hpp"

namespace palomir::operators {

namespace {

std::uint64_t sample_count(const io::Image& image) {
    // The first factor widens the product to 64 bits: 40000 x 30000 x 4 is 4,800,000,000, more
    // than 32 bits can hold.
    return std::uint64_t{image.properties.width} * image.properties.height * 4;
}

}  // namespace

Result<std::shared_ptr<const PictureSource>> make_picture_source(gpu::Device& device,
                                                                 io::Image image, Hash128 key) {
    // Comes before the size checks, so that an empty picture returns an error to the caller
    // instead of reaching them.
    if (image.properties.width == 0 || image.properties.height == 0 || image.samples.size() == 0) {
        return Error(ErrorCode::decode_unsupported, "the picture has no pixels")
            .with_detail("reason", "empty picture");
    }
    if (image.sample_type == io::SampleType::float32) {
        PALOMIR_CHECK(image.samples.size() == sample_count(image) * sizeof(float),
                      "the samples hold width x height x 4 floats");
        Result<PageAlignedBuffer> halves = to_float16(std::as_bytes(image.float_samples()));
        if (!halves) return std::move(halves).error();
        image.samples = std::move(halves).value();
        // The type has to change together with the samples, because the two checks below take the
        // samples for half floats.
        image.sample_type = io::SampleType::float16;
    }
    PALOMIR_CHECK(image.sample_type == io::SampleType::float16,
                  "a picture holds float32 or float16 samples");
    detail::check_half_samples(image.samples, sample_count(image));
    // Moves the samples out of the image, so it has to follow the checks that read their size.
    Result<gpu::Buffer> samples = device.wrap_buffer(std::move(image.samples), "picture samples");
    if (!samples) return std::move(samples).error();
    return std::make_shared<const PictureSource>(
        PictureSource{std::move(image), std::move(samples).value(), key});
}

PictureSourceNode::PictureSourceNode(std::shared_ptr<const PictureSource> source)
    : source_(std::move(source)) {
    PALOMIR_CHECK(source_ != nullptr, "a picture source node needs a source");
}

std::string_view PictureSourceNode::name() const { return "decode.picture"; }
std::uint32_t PictureSourceNode::version() const { return 2; }
std::size_t PictureSourceNode::input_count() const { return 0; }
pipeline::CachePolicy PictureSourceNode::cache_policy() const {
    return pipeline::CachePolicy::none;
}

Result<pipeline::ImageDescriptor> PictureSourceNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor>) const {
    pipeline::ImageDescriptor descriptor;
    descriptor.size = {source_->image.properties.width, source_->image.properties.height};
    descriptor.layout = pipeline::PixelLayout::four_channel;
    descriptor.encoding = pipeline::PixelEncoding::scene_linear;
    descriptor.white = 1.0f;
    return descriptor;
}

pipeline::PixelRegion PictureSourceNode::input_region(
    std::size_t, const pipeline::PixelRegion&, std::span<const pipeline::ImageDescriptor>) const {
    // With an input count of zero there is no index a caller could rightly pass.
    PALOMIR_CHECK(false, "a source node has no inputs");
    return {};
}

void PictureSourceNode::hash(Hasher& hasher) const {
    // The key stands in for the samples, so pictures of equal size but different pixels need
    // different keys.
    hasher.add_hash(source_->key)
        .add_uint32(source_->image.properties.width)
        .add_uint32(source_->image.properties.height);
}

Status PictureSourceNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    context.residency.add(source_->samples);
    // The kernel gets the width of the whole picture beside the tile's geometry, since that width
    // is the distance between rows in the buffer.
    const kernels::shared::SourceParameters parameters{detail::tile_geometry(context),
                                                       source_->image.properties.width};
    const gpu::BufferBinding buffers[] = {{0, &source_->samples, 0}};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(1, parameters)};
    return detail::dispatch_kernel(context, "half4_source", buffers, bytes);
}

void PictureSourceNode::run_cpu(pipeline::CpuNodeContext& context) const {
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    const std::size_t width = source_->image.properties.width;
    const auto* samples = reinterpret_cast<const std::uint16_t*>(source_->samples.bytes().data());
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // A pixel takes four halves: with a width of 100, pixel (10, 2) starts at half 4 * (200 +
        // 10) = 840.
        kernels::half4_source_row(samples + 4 * (width * y + region.x),
                                  detail::pixel_values(out, region.x, y), region.width);
    }
}

}  // namespace palomir::operators
