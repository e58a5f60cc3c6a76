/*
 * Turns or mirrors a four-channel image by copying pixels, without changing their values. The
 * output descriptor swaps the size where needed, input_region finds the stored pixels behind an
 * output region, and the GPU and CPU paths then look up one source pixel per output pixel. Both
 * paths take their parameters from orientation_parameters, which rests on the same mapping_of as
 * input_region, so the pixels read match the region asked for.
 */
#include <cstdint>

#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/orientation.hpp"

namespace palomir::operators {

OrientationNode::OrientationNode(io::Orientation orientation) : orientation_(orientation) {
    mapping_of(orientation_);  // checks the value
}

std::string_view OrientationNode::name() const { return "orientation"; }
std::uint32_t OrientationNode::version() const { return 1; }
std::size_t OrientationNode::input_count() const { return 1; }
pipeline::CachePolicy OrientationNode::cache_policy() const { return pipeline::CachePolicy::none; }

Result<pipeline::ImageDescriptor> OrientationNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& input = inputs[0];
    if (input.layout != pipeline::PixelLayout::four_channel || input.cfa.has_value()) {
        return detail::input_error(name(), "expected four channels without a colour filter array");
    }
    pipeline::ImageDescriptor output = input;
    output.size = oriented_size(input.size, orientation_);
    return output;
}

// Swaps first and flips second, the order mapping_of is defined for. For a 6000 x 4000 input
// turned clockwise, the output region at (0, 0) of 100 x 50 becomes 50 x 100 after the swap, and
// the flip moves its y to 4000 - 100 - 0 = 3900.
pipeline::PixelRegion OrientationNode::input_region(
    std::size_t, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const Mapping m = mapping_of(orientation_);
    const std::uint32_t width = inputs[0].size.width;
    const std::uint32_t height = inputs[0].size.height;
    // The region in stored axes before the flips.
    pipeline::PixelRegion region = output;
    if (m.swap_axes) region = {output.y, output.x, output.height, output.width};
    if (region.empty()) return {};
    // A flip turns the region's far edge into its near one, so the width is subtracted as well as
    // x. The unsigned result cannot wrap while the region lies inside the image.
    if (m.flip_x) region.x = width - region.width - region.x;
    if (m.flip_y) region.y = height - region.height - region.y;
    return region;
}

void OrientationNode::hash(Hasher& hasher) const {
    hasher.add_uint8(static_cast<std::uint8_t>(orientation_));
}

Status OrientationNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const kernels::shared::OrientationParameters parameters = detail::orientation_parameters(
        orientation_, context.inputs[0].descriptor->size, detail::tile_geometry(context));
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
    return detail::dispatch_kernel(context, "orientation", {}, bytes);
}

void OrientationNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    const kernels::shared::OrientationParameters parameters =
        detail::orientation_parameters(orientation_, in.descriptor.size, {});
    // Coordinates here are those of the whole image, so the parameters carry an empty tile
    // geometry. The source is looked up per pixel because, with swapped axes, a step along an
    // output row is a step down a stored column.
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        float* target = detail::pixel_values(out, region.x, y);
        for (std::uint32_t x = region.x; x < region.x + region.width; ++x, target += 4) {
            std::uint32_t sx = 0;
            std::uint32_t sy = 0;
            kernels::oriented_source(parameters, x, y, sx, sy);
            const float* source = detail::pixel_values(in, sx, sy);
            for (int c = 0; c < 4; ++c) target[c] = source[c];
        }
    }
}

namespace detail {

// The size passed in is that of the stored image, before any swap, since the flips count from its
// edges. The flags become 0 or 1 because the parameters hold them as integers.
kernels::shared::OrientationParameters orientation_parameters(
    io::Orientation orientation, pipeline::ImageSize input,
    const kernels::shared::TileGeometry& geometry) {
    const Mapping m = mapping_of(orientation);
    return {geometry,           m.swap_axes ? 1u : 0u, m.flip_x ? 1u : 0u,
            m.flip_y ? 1u : 0u, input.width,           input.height};
}

}  // namespace detail

}  // namespace palomir::operators
