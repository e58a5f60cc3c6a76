/*
 * Blends a picture with a colour-adjusted copy of itself by the weight of a selection, making the
 * adjusted colours inside the kernel instead of reading them as a further image. The optional
 * adaptation and exposure steps are held as nodes, which supply the values for the kernel, the
 * descriptor of the adjusted picture and the hash. Input 0 is the picture and input 1 the weight.
 * LocalStackNode uses the same parameters for its entries.
 */
#include <algorithm>
#include <array>

#include "blend_kinds.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/selection_combine.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/selection_combine.hpp"

namespace palomir::operators {

LocalColorBlendNode::LocalColorBlendNode(LocalColorSteps steps)
    : PointwiseNode("local_blend", 1, detail::k_pictures, 2) {
    // With neither step the adjusted colours would equal the picture, and the blend would have
    // nothing to do.
    PALOMIR_CHECK(steps.adaptation.has_value() || steps.exposure.has_value(),
                  "a colour blend has a step");
    if (steps.adaptation) adaptation_.emplace(*steps.adaptation);
    if (steps.exposure) exposure_.emplace(*steps.exposure);
}

// The local blend, with its adjusted colours made inside.
kernels::shared::LocalColorBlendParameters LocalColorBlendNode::parameters() const {
    // Zeroed first, so a step that is absent leaves its flag at 0. The geometry stays zero too,
    // and only encode_gpu fills it in.
    kernels::shared::LocalColorBlendParameters p{};
    if (adaptation_) {
        p.has_matrix = 1;
        const detail::FloatMatrix m =
            detail::to_float_matrix(adaptation_->data().rec2020_adaptation);
        std::copy(m.begin(), m.end(), p.matrix);
    }
    if (exposure_) {
        p.has_scale = 1;
        p.scale = exposure_->data().scale;
    }
    return p;
}

Result<pipeline::ImageDescriptor> LocalColorBlendNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    Result<pipeline::ImageDescriptor> checked = checked_input(inputs);
    if (!checked.ok()) return checked;
    const pipeline::ImageDescriptor& picture = *checked;
    // The weight is of another kind than the pictures this node was declared with, so it gets its
    // own check.
    if (!detail::k_weights.holds(inputs[1])) {
        return detail::input_error(name(), "expected the weight of a selection");
    }
    if (inputs[1].size != picture.size) {
        return detail::input_error(name(), "the images and the weight differ in size");
    }
    // The adjusted image's descriptor as its nodes would give it.
    pipeline::ImageDescriptor adjusted = picture;
    // Each step starts from the descriptor the one before it gave, adaptation first and exposure
    // second.
    if (adaptation_) adjusted = *adaptation_->output_descriptor({&adjusted, 1});
    if (exposure_) adjusted = *exposure_->output_descriptor({&adjusted, 1});
    pipeline::ImageDescriptor output = picture;
    // Keeps the larger white, since unselected parts still show the picture: if the steps turn 1.0
    // into 0.5, the output still declares 1.0.
    output.white = std::max(picture.white, adjusted.white);
    return output;
}

void LocalColorBlendNode::hash(Hasher& hasher) const {
    // Each flag precedes its step, so a blend with only an adaptation cannot be taken for one with
    // only an exposure.
    hasher.add_bool(adaptation_.has_value());
    if (adaptation_) adaptation_->hash(hasher);
    hasher.add_bool(exposure_.has_value());
    if (exposure_) exposure_->hash(hasher);
}

Status LocalColorBlendNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::LocalColorBlendParameters p = parameters();
    p.geometry = detail::tile_geometry(context);
    // Where the weight's tile starts in the image, which the kernel needs to find the weight
    // belonging to an output pixel.
    p.input1_x = context.inputs[1].region.x;
    p.input1_y = context.inputs[1].region.y;
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "local_blend_color", {}, bytes);
}

void LocalColorBlendNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const kernels::shared::LocalColorBlendParameters p = parameters();
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& r = out.region;
    for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
        kernels::selection::local_color_blend_row(p,
                                                  detail::pixel_values(*context.inputs[0], r.x, y),
                                                  detail::pixel_values(*context.inputs[1], r.x, y),
                                                  detail::pixel_values(out, r.x, y), r.width);
    }
}

}  // namespace palomir::operators
