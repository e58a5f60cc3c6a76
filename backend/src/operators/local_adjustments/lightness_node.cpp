/*
 * Turns a four-channel linear picture into a single-channel data image of its lightness, one value
 * per pixel. The GPU and CPU paths build their parameters with the same helper and differ only in
 * the geometry they pass to it.
 */
#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/selection.hpp"
#include "selection_parameters.hpp"

namespace palomir::operators {

LightnessNode::LightnessNode(pipeline::CachePolicy policy)
    : PointwiseNode("selection.lightness", 1, detail::k_linear_rec2020, 1, policy) {}

Result<pipeline::ImageDescriptor> LightnessNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    Result<pipeline::ImageDescriptor> image = checked_input(inputs);
    if (!image.ok()) return image;
    // Starts from a fresh descriptor, so only the size carries over from the picture; its white is
    // replaced by 1.
    pipeline::ImageDescriptor output;
    output.size = image->size;
    output.layout = pipeline::PixelLayout::single_channel;
    output.encoding = pipeline::PixelEncoding::data;
    output.white = 1.0f;
    return output;
}

// The node has no settings that change its result, and the cache policy is not one either, so
// nothing is added.
void LightnessNode::hash(Hasher&) const {}

Status LightnessNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const kernels::shared::LightnessParameters p =
        detail::lightness_parameters(detail::tile_geometry(context));
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "selection_lightness", {}, bytes);
}

void LightnessNode::run_cpu(pipeline::CpuNodeContext& context) const {
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& r = out.region;
    const kernels::shared::LightnessParameters p =
        detail::lightness_parameters({r.x, r.y, r.width, r.height, 0, 0});
    // Each row starts at the output region's x in both images, so the input must cover that
    // region.
    for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
        kernels::selection::lightness_row(p, detail::pixel_values(*context.inputs[0], r.x, y),
                                          detail::pixel_values(out, r.x, y), r.width);
    }
}

}  // namespace palomir::operators
