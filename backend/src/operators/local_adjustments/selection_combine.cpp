/*
 * Joins the weights of two selections into one, and blends two finished pictures by such a weight.
 * Both nodes check their inputs in output_descriptor, then work pixel by pixel: the GPU path
 * passes the start of each further input's tile, and the CPU path walks the output region row by
 * row. The settings of a join are validated by combine_data before a node is made from them.
 */
#include "palomir/operators/selection_combine.hpp"

#include <algorithm>

#include "blend_kinds.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/selection_combine.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

// NaN fails the comparison.
bool usable_amount(double amount) { return amount >= 0.0 && amount <= 1.0; }

kernels::shared::SelectionCombineParameters combine_parameters(const CombineData& data) {
    kernels::shared::SelectionCombineParameters p{};
    // Each combination other than k_combine_subtract leaves this at 0.
    p.subtract = data.combination == k_combine_subtract ? 1 : 0;
    p.invert = data.invert ? 1 : 0;
    p.amount = static_cast<float>(data.amount);
    return p;
}

}  // namespace

// Only the amount can be refused here; the combination is stored as given.
Result<CombineData> combine_data(std::uint8_t combination, bool invert, double amount) {
    if (!usable_amount(amount)) {
        return invalid_argument("amount", "the amount is not from 0 to 1",
                                "the selection cannot be evaluated");
    }
    return CombineData{combination, invert, amount};
}

SelectionCombineNode::SelectionCombineNode(CombineData data, pipeline::CachePolicy policy)
    : PointwiseNode(detail::k_weights, 2, policy), data_(data) {
    // CombineData can also be filled in by hand, so the amount is checked again. Here a bad one is
    // a programming error, not a result for the caller to handle.
    PALOMIR_CHECK(usable_amount(data_.amount), "the join was made by combine_data");
}

std::string_view SelectionCombineNode::name() const { return "selection.combine"; }
std::uint32_t SelectionCombineNode::version() const { return 1; }

Result<pipeline::ImageDescriptor> SelectionCombineNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    if (!detail::k_weights.holds(inputs[0]) || !detail::k_weights.holds(inputs[1])) {
        return detail::input_error(name(), detail::k_weights.problem);
    }
    // The two weights are read at the same coordinates, so they must have the same size.
    if (inputs[0].size != inputs[1].size) {
        return detail::input_error(name(), "the weights differ in size");
    }
    // Both inputs are weights of one size, so the first one's descriptor serves for the result.
    return inputs[0];
}

void SelectionCombineNode::hash(Hasher& hasher) const {
    // All three settings change the result, so each belongs in the key. The amount goes in as the
    // double it was given as, before the kernel's narrowing to float.
    hasher.add_uint8(data_.combination).add_bool(data_.invert).add_double(data_.amount);
}

Status SelectionCombineNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::SelectionCombineParameters p = combine_parameters(data_);
    p.geometry = detail::tile_geometry(context);
    // Only the second input's start is set here; the geometry comes from the context as a whole.
    p.input1_x = context.inputs[1].region.x;
    p.input1_y = context.inputs[1].region.y;
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "selection_combine", {}, bytes);
}

void SelectionCombineNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const kernels::shared::SelectionCombineParameters p = combine_parameters(data_);
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& r = out.region;
    for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
        // Each pointer is taken at the region's first column, so both inputs must cover the output
        // region.
        kernels::selection::combine_row(p, detail::pixel_values(*context.inputs[0], r.x, y),
                                        detail::pixel_values(*context.inputs[1], r.x, y),
                                        detail::pixel_values(out, r.x, y), r.width);
    }
}

// The inputs are, in order, the picture, its adjusted version and the weight; swapping the first
// two would reverse the selection's effect.
LocalBlendNode::LocalBlendNode() : PointwiseNode(detail::k_pictures, 3) {}

std::string_view LocalBlendNode::name() const { return "local_blend"; }
std::uint32_t LocalBlendNode::version() const { return 1; }

Result<pipeline::ImageDescriptor> LocalBlendNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    if (!detail::k_pictures.holds(inputs[0]) || !detail::k_pictures.holds(inputs[1])) {
        return detail::input_error(name(), detail::k_pictures.problem);
    }
    // Checked apart from the pictures, because the weight has a single channel of data.
    if (!detail::k_weights.holds(inputs[2]))
        return detail::input_error(name(), "expected the weight of a selection");
    if (inputs[1].size != inputs[0].size || inputs[2].size != inputs[0].size) {
        return detail::input_error(name(), "the images and the weight differ in size");
    }
    pipeline::ImageDescriptor output = inputs[0];
    // The result may show either picture, so it declares the larger white: 1.0 and 2.5 give 2.5.
    output.white = std::max(inputs[0].white, inputs[1].white);
    return output;
}

// The node has no settings. LocalColorBlendNode goes by the same name and version, but its hash
// adds flags for its steps.
void LocalBlendNode::hash(Hasher&) const {}

Status LocalBlendNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::LocalBlendParameters p{};
    p.geometry = detail::tile_geometry(context);
    // Each tile may start at its own place, so the adjusted picture and the weight pass their
    // starts separately.
    p.input1_x = context.inputs[1].region.x;
    p.input1_y = context.inputs[1].region.y;
    p.input2_x = context.inputs[2].region.x;
    p.input2_y = context.inputs[2].region.y;
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "local_blend", {}, bytes);
}

void LocalBlendNode::run_cpu(pipeline::CpuNodeContext& context) const {
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& r = out.region;
    for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
        kernels::selection::local_blend_row(detail::pixel_values(*context.inputs[0], r.x, y),
                                            detail::pixel_values(*context.inputs[1], r.x, y),
                                            detail::pixel_values(*context.inputs[2], r.x, y),
                                            detail::pixel_values(out, r.x, y), r.width);
    }
}

}  // namespace palomir::operators
