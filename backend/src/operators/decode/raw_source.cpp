/*
 * Makes a graph source from a decoded raw image, which ends up in one of two forms: a colour
 * filter array mosaic of 16-bit integers, or developed pixels of four half floats. Preparation
 * brings the image into one of these forms or refuses it, and the maker then moves the samples
 * into a device buffer. From there on, the descriptor, the hash, the GPU kernel and the CPU loop
 * all branch on whether the source is developed. These branches have to agree, because both forms
 * are read from the same untyped buffer.
 */
#include "palomir/operators/raw_source.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/sources.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "sample_checks.hpp"

namespace palomir::operators {

namespace {

std::string_view sample_type_name(io::SampleType type) {
    switch (type) {
        case io::SampleType::uint16:
            return "uint16";
        case io::SampleType::float32:
            return "float32";
        case io::SampleType::float16:
            return "float16";
    }
    // Reached only by a value outside the enumerators, so that the error text still has a word for
    // it.
    return "unknown";
}

Error unsupported(const io::RawImage& image) {
    return Error(ErrorCode::decode_unsupported,
                 "the raw source renders only single-component colour filter array data with "
                 "16-bit samples, developed data, or linear data of three components")
        .with_detail(
            "reason",
            fmt::format("decoder {}, components {}, colour filter array {}, sample type {}",
                        io::raw_decoder_name(image.decoder), image.components,
                        image.cfa ? "present" : "absent", sample_type_name(image.sample_type)));
}

// The decoder matters here: four float32 components from LibRaw go through develop_linear, while
// the same layout from another decoder counts as developed already and is only narrowed to halves.
bool is_linear(const io::RawImage& image) {
    return image.decoder == io::RawDecoder::libraw &&
           (image.components == 3 || image.components == 4) && !image.cfa &&
           (image.sample_type == io::SampleType::uint16 ||
            image.sample_type == io::SampleType::float32);
}

// Leaves a mosaic or developed half floats in `image`, or says why it cannot.
Status prepare_samples(io::RawImage& image) {
    if (is_linear(image)) {
        // The image is moved into the call and has to be assigned back before the code below reads
        // it. The developed result then passes the same checks as data that arrived developed.
        Result<io::RawImage> developed = develop_linear(std::move(image));
        if (!developed) return std::move(developed).error();
        image = std::move(developed).value();
    }
    if (image.is_mosaic()) {
        // The CPU and GPU paths read a mosaic as uint16, so any other sample type is refused here,
        // as is a mosaic without its pattern.
        if (!image.cfa || image.sample_type != io::SampleType::uint16) return unsupported(image);
        (void)image.uint16_samples();  // checks the sample count
        return {};
    }
    // Linear data of three components has been developed by now, so what is still not four
    // components wide has no path through the node.
    if (image.components != 4 || image.cfa) return unsupported(image);
    if (image.sample_type == io::SampleType::float32) {
        Result<PageAlignedBuffer> halves = to_float16(std::as_bytes(image.float32_samples()));
        if (!halves) return std::move(halves).error();
        image.samples = std::move(halves).value();
        // Keeps the type in step with the replaced samples; both paths read developed data as
        // halves.
        image.sample_type = io::SampleType::float16;
        return {};
    }
    if (image.sample_type != io::SampleType::float16) return unsupported(image);
    // Only samples that arrived as halves need this check, because the float32 branch sizes its
    // own buffer.
    detail::check_half_samples(image.samples, image.sample_count());
    return {};
}

}  // namespace

Result<std::shared_ptr<const RawSource>> make_raw_source(gpu::Device& device, io::RawImage image,
                                                         Hash128 key) {
    // Has to precede the wrapping: preparation may replace the samples, and wrap_buffer takes them
    // out of the image.
    if (Status prepared = prepare_samples(image); !prepared) return std::move(prepared).error();
    Result<gpu::Buffer> samples = device.wrap_buffer(std::move(image.samples), "raw samples");
    if (!samples) return std::move(samples).error();
    return std::make_shared<const RawSource>(
        RawSource{std::move(image), std::move(samples).value(), key});
}

RawSourceNode::RawSourceNode(std::shared_ptr<const RawSource> source) : source_(std::move(source)) {
    PALOMIR_CHECK(source_ != nullptr, "a raw source node needs a source");
}

std::string_view RawSourceNode::name() const { return "decode.raw_source"; }
std::uint32_t RawSourceNode::version() const { return 1; }
std::size_t RawSourceNode::input_count() const { return 0; }
pipeline::CachePolicy RawSourceNode::cache_policy() const { return pipeline::CachePolicy::none; }
bool RawSourceNode::is_pixel_source() const { return true; }

Result<pipeline::ImageDescriptor> RawSourceNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor>) const {
    const io::RawImage& image = source_->image;
    pipeline::ImageDescriptor descriptor;
    descriptor.size = {image.width, image.height};
    // A developed image has no pattern left to describe, so only the mosaic branch passes the
    // colour filter array on to the nodes downstream.
    if (source_->developed()) {
        descriptor.layout = pipeline::PixelLayout::four_channel;
        descriptor.encoding = pipeline::PixelEncoding::scene_linear;
    } else {
        descriptor.layout = pipeline::PixelLayout::single_channel;
        descriptor.encoding = pipeline::PixelEncoding::raw_sensor;
        descriptor.cfa = image.cfa;
    }
    descriptor.white = image.white_level;
    return descriptor;
}

pipeline::PixelRegion RawSourceNode::input_region(
    std::size_t, const pipeline::PixelRegion&, std::span<const pipeline::ImageDescriptor>) const {
    PALOMIR_CHECK(false, "a source node has no inputs");
    return {};
}

void RawSourceNode::hash(Hasher& hasher) const {
    hasher.add_hash(source_->key)
        .add_uint32(source_->image.width)
        .add_uint32(source_->image.height);
    // Tells a developed source from a mosaic with the same key and size. A mosaic adds nothing, so
    // its hash consists of the key and the size alone.
    if (source_->developed()) hasher.add_string("float16");
}

Status RawSourceNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    context.residency.add(source_->samples);
    const kernels::shared::SourceParameters parameters{detail::tile_geometry(context),
                                                       source_->image.width};
    const gpu::BufferBinding buffers[] = {{0, &source_->samples, 0}};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(1, parameters)};
    // Both kernels take the same two bindings, so the name alone decides how the buffer's bytes
    // are read.
    return detail::dispatch_kernel(
        context, source_->developed() ? "half4_source" : "raw_source_uint16", buffers, bytes);
}

void RawSourceNode::run_cpu(pipeline::CpuNodeContext& context) const {
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    const std::size_t width = source_->image.width;
    const auto* samples = reinterpret_cast<const std::uint16_t*>(source_->samples.bytes().data());
    const std::size_t channels = source_->developed() ? 4 : 1;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // In a picture 6000 wide, pixel (5, 2) is sample 12005 of a mosaic, and starts at half 4 *
        // 12005 = 48020 of developed data.
        const std::uint16_t* row = samples + channels * (width * y + region.x);
        float* target = detail::pixel_values(out, region.x, y);
        if (source_->developed()) {
            kernels::half4_source_row(row, target, region.width);
        } else {
            kernels::raw_source_uint16_row(row, target, region.width);
        }
    }
}

}  // namespace palomir::operators
