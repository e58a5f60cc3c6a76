/*
 * Turns a crop rectangle given in fractions of the image into whole pixels, and copies that window
 * out. The data function settles the window for one image size, and the node then checks it
 * against the descriptor of its actual input. The region asked of the input and the region read by
 * either copy are the output region shifted by the window's origin. These shifts must agree, or a
 * copy would read pixels that were not requested.
 */
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstring>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/copy_convert.hpp"
#include "palomir/operators/crop_window.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/pipeline/kernel_cache.hpp"

namespace palomir::operators {

namespace {

Error refused(std::string reason) {
    return invalid_argument("rectangle", std::move(reason), "the crop window cannot be computed");
}

bool usable(double coordinate) {
    return std::isfinite(coordinate) && coordinate >= 0.0 && coordinate <= 1.0;
}

// The nearest whole pixel to fraction * extent, halves away from zero. The
// fraction lies in [0, 1], so the result lies in [0, extent].
std::uint32_t edge(double fraction, std::uint32_t extent) {
    return static_cast<std::uint32_t>(std::round(fraction * static_cast<double>(extent)));
}

}  // namespace

Result<CropWindowData> crop_window_data(const CropRectangle& rectangle, pipeline::ImageSize size) {
    // Tested before the order of the edges, because a NaN would slip through the comparisons
    // below: each of them is false for NaN.
    for (const double coordinate :
         {rectangle.left, rectangle.top, rectangle.right, rectangle.bottom}) {
        if (!usable(coordinate)) return refused("every coordinate must be finite and in [0, 1]");
    }
    if (rectangle.left >= rectangle.right || rectangle.top >= rectangle.bottom) {
        return refused("left must be below right and top below bottom");
    }
    // Each edge is rounded by itself, and the size is the difference. At a width of 1001, left
    // 0.25 gives 250.25 and so 250, right 0.75 gives 750.75 and so 751, and the window is 501
    // wide. Two crops that share an edge coordinate therefore meet without a gap or an overlap.
    const std::uint32_t x0 = edge(rectangle.left, size.width);
    const std::uint32_t x1 = edge(rectangle.right, size.width);
    const std::uint32_t y0 = edge(rectangle.top, size.height);
    const std::uint32_t y1 = edge(rectangle.bottom, size.height);
    // Different fractions can round to the same pixel: at a width of 100, 0.1 and 0.104 both give
    // 10. An image without width or height ends here too.
    if (x0 == x1 || y0 == y1) {
        return refused(
            fmt::format("the rectangle has no pixels in a {}x{} image", size.width, size.height));
    }
    return CropWindowData{{x0, y0, x1 - x0, y1 - y0}};
}

// crop_window_data never returns an empty window, so this guards against data put together in
// another way.
CropWindowNode::CropWindowNode(CropWindowData data) : data_(data) {
    PALOMIR_CHECK(!data_.window.empty(), "the crop window is not empty");
}

std::string_view CropWindowNode::name() const { return "crop_window"; }
std::uint32_t CropWindowNode::version() const { return 1; }
std::size_t CropWindowNode::input_count() const { return 1; }
pipeline::CachePolicy CropWindowNode::cache_policy() const { return pipeline::CachePolicy::none; }

Result<pipeline::ImageDescriptor> CropWindowNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& input = inputs[0];
    if (input.layout != pipeline::PixelLayout::four_channel || input.cfa.has_value()) {
        return detail::input_error(name(), "expected four channels without a colour filter array");
    }
    const pipeline::PixelRegion& window = data_.window;
    // The window was worked out for one image size, and the input may turn out to have another.
    // All later offsets rely on the window lying within the image.
    if (!pipeline::bounds(input.size).contains(window)) {
        return detail::input_error(
            name(), fmt::format("the {}x{} window at ({}, {}) does not lie within the {}x{} image",
                                window.width, window.height, window.x, window.y, input.size.width,
                                input.size.height));
    }
    // Just the size changes; the other fields of the descriptor pass through.
    pipeline::ImageDescriptor output = input;
    output.size = {window.width, window.height};
    return output;
}

pipeline::PixelRegion CropWindowNode::input_region(
    std::size_t, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor>) const {
    // Output coordinates start at the window's corner, input coordinates at the image's.
    return {output.x + data_.window.x, output.y + data_.window.y, output.width, output.height};
}

// The pixels of the window are hashed, not the fractions, so two rectangles that round to the same
// window hash alike.
void CropWindowNode::hash(Hasher& hasher) const {
    const pipeline::PixelRegion& window = data_.window;
    const std::array<std::uint32_t, 4> values{window.x, window.y, window.width, window.height};
    hasher.add_bytes(std::as_bytes(std::span(values)));
}

Status CropWindowNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const pipeline::GpuImage& input = context.inputs[0];
    const pipeline::PixelRegion& out = context.output_region;
    // The texture holds the input region and not the whole image, so image coordinates become
    // texture coordinates by taking off the region's origin. With a window at x = 100, output from
    // x = 64 and an input region from x = 150, the source starts at 14.
    const gpu::TextureRegion source{out.x + data_.window.x - input.region.x,
                                    out.y + data_.window.y - input.region.y, out.width, out.height};
    if (input.texture->descriptor().format == context.output.descriptor().format) {
        context.commands.copy(*input.texture, source, context.output, 0, 0);
        return {};
    }
    // The node may be the last of a render that writes straight into a
    // destination of another pixel format (a half-float frame): convert while
    // copying.
    Result<const gpu::ComputePipeline*> pipeline =
        context.kernels.pipeline({"pipeline_copy_convert", {}});
    if (!pipeline) return std::move(pipeline).error();
    const kernels::CopyConvertRegion constants{source.x, source.y, 0, 0, out.width, out.height};
    const std::array textures{gpu::TextureBinding{0, input.texture},
                              gpu::TextureBinding{1, &context.output}};
    const std::array bytes{detail::bytes_binding(0, constants)};
    return context.commands.dispatch(**pipeline, {textures, {}, bytes}, {out.width, out.height, 1});
}

void CropWindowNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // The length counts four floats a pixel, which holds because output_descriptor refuses
        // other layouts. Rows are copied one by one, as the input may cover a wider region than
        // the output.
        std::memcpy(detail::pixel_values(out, region.x, y),
                    detail::pixel_values(in, region.x + data_.window.x, y + data_.window.y),
                    std::size_t{region.width} * 4 * sizeof(float));
    }
}

}  // namespace palomir::operators
