/*
 * Runs a whole chain of luminance-range adjustments in one pass over the picture. The constructor
 * turns each entry into a record for the kernels and also keeps it as a pair of nodes, from which
 * the descriptor and the hash are derived. Input 0 is the image being adjusted; input 1 is either
 * a picture whose lightness the kernel measures or that lightness already made, as the measure
 * says. Only the first case uses the merged zones and the luminance tables, which are worked out
 * once, in the constructor.
 */
#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include "blend_kinds.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/selection_combine.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/selection_combine.hpp"
#include "selection_parameters.hpp"

namespace palomir::operators {

namespace {

// Stops on a shape of another kind, so that the constructor can take the LuminanceRange out of the
// variant directly.
SelectionData checked_range(SelectionData data) {
    PALOMIR_CHECK(std::holds_alternative<LuminanceRange>(data.shape),
                  "a stack's selections are luminance ranges");
    // Runs the full validation again on a copy of the shape; data itself stays intact and is
    // returned.
    PALOMIR_CHECK(selection_data(data.shape, data.invert, data.amount, data.mapping).ok(),
                  "a stack's ranges were made by selection_data");
    return data;
}

// Every entry's zones, sorted and merged where they meet.
std::vector<float> merged_zones(const std::vector<kernels::shared::LocalStackEntry>& records) {
    std::vector<std::pair<float, float>> zones;
    for (const kernels::shared::LocalStackEntry& record : records) {
        // Room for two zones, each a low and a high end; the kernel helper returns how many it
        // wrote.
        float ends[4];
        const std::uint32_t added = kernels::selection::luminance_zones(record.range, ends);
        for (std::uint32_t z = 0; z < added; ++z) zones.emplace_back(ends[2 * z], ends[2 * z + 1]);
    }
    // Sorting by the low end lets one pass merge the zones, as each can then only meet the last
    // one kept.
    std::sort(zones.begin(), zones.end());
    std::vector<float> merged;
    for (const auto& [low, high] : zones) {
        // The last value in merged is the high end of the latest zone. Zones 0.1 to 0.3, 0.2 to
        // 0.5 and 0.7 to 0.9 become 0.1, 0.5, 0.7, 0.9; zones that only touch are joined as well.
        if (!merged.empty() && low <= merged.back()) {
            // A later zone may lie wholly inside the earlier one: 0.2 to 0.3 after 0.1 to 0.6 must
            // leave the end at 0.6.
            merged.back() = std::max(merged.back(), high);
        } else {
            merged.push_back(low);
            merged.push_back(high);
        }
    }
    return merged;
}

}  // namespace

// Records and entries are built side by side in the order given, which is the order the
// adjustments apply in. The zones come after the loop because they need every record.
LocalStackNode::LocalStackNode(std::vector<LocalStackEntry> entries, pipeline::CachePolicy policy,
                               StackMeasure measure)
    : PointwiseNode("local_blend.stack", 1, detail::k_pictures, 2, policy), measure_(measure) {
    PALOMIR_CHECK(!entries.empty(), "a stack has an adjustment");
    entries_.reserve(entries.size());
    records_.reserve(entries.size());
    for (LocalStackEntry& entry : entries) {
        SelectionData range = checked_range(std::move(entry.range));
        // Copied out before range is moved into its node below.
        const LuminanceRange shape = std::get<LuminanceRange>(range.shape);
        // Refers to the data inside the stored node, as range has been moved from by now.
        const SelectionData& kept = entries_
                                        .emplace_back(Entry{SelectionNode(std::move(range)),
                                                            LocalColorBlendNode(entry.steps)})
                                        .range.data();
        kernels::shared::LocalStackEntry record{};
        record.range = detail::luminance_parameters(detail::SelectionFrame{kept, {}}, shape);
        // The same parameters a separate LocalColorBlendNode would use, so the two cannot drift
        // apart.
        record.color = entries_.back().blend.parameters();
        records_.push_back(record);
    }
    zones_ = merged_zones(records_);
    luminance_ends_.resize(zones_.size());
    stand_ins_.resize(zones_.size() / 2 + 1);
    luminance_zones_ = kernels::selection::stack_luminances(
                           zones_.data(), static_cast<std::uint32_t>(zones_.size() / 2),
                           luminance_ends_.data(), stand_ins_.data())
                           .count;
}

bool LocalStackNode::copies_alpha() const { return true; }

Result<pipeline::ImageDescriptor> LocalStackNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    // Each range over the picture's lightness, each blend over the running
    // image by that range's weight, as the chain of their nodes describes
    // them.
    Result<pipeline::ImageDescriptor> lightness = measured_lightness(inputs);
    if (!lightness.ok()) return lightness;
    pipeline::ImageDescriptor running = inputs[0];
    // The running descriptor changes with each blend, so a raised white carries on to the next,
    // while each range is described over the same lightness.
    for (const Entry& entry : entries_) {
        Result<pipeline::ImageDescriptor> weight =
            entry.range.output_descriptor({&lightness.value(), 1});
        if (!weight.ok()) return weight;
        const pipeline::ImageDescriptor blended[] = {running, weight.value()};
        Result<pipeline::ImageDescriptor> next = entry.blend.output_descriptor(blended);
        if (!next.ok()) return next;
        running = next.value();
    }
    return running;
}

Result<pipeline::ImageDescriptor> LocalStackNode::measured_lightness(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    if (measure_ == StackMeasure::picture) {
        // Borrows the descriptor check of a temporary LightnessNode, giving it the second input
        // alone.
        return LightnessNode().output_descriptor({&inputs[1], 1});
    }
    const pipeline::ImageDescriptor& lightness = inputs[1];
    if (lightness.layout != pipeline::PixelLayout::single_channel ||
        lightness.encoding != pipeline::PixelEncoding::data) {
        return detail::input_error(name(), "expected the picture's lightness");
    }
    if (lightness.size.width != inputs[0].size.width ||
        lightness.size.height != inputs[0].size.height) {
        return detail::input_error(name(), "the lightness and the image differ in size");
    }
    return lightness;
}

void LocalStackNode::hash(Hasher& hasher) const {
    // What the stack measures is in its inputs' hashes; the measure is named
    // too, so that the two never share a key.
    if (measure_ == StackMeasure::lightness) hasher.add_string("lightness");
    // The count and the order of the entries both enter the key, as swapping two adjustments can
    // change the result.
    hasher.add_uint64(entries_.size());
    for (const Entry& entry : entries_) {
        entry.range.hash(hasher);
        entry.blend.hash(hasher);
    }
}

Status LocalStackNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::LocalStackParameters p = parameters();
    p.geometry = detail::tile_geometry(context);
    p.input1_x = context.inputs[1].region.x;
    p.input1_y = context.inputs[1].region.y;
    // With the lightness given, the kernel needs no zones, so only the parameters and the records
    // are bound.
    if (measure_ == StackMeasure::lightness) {
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p),
                                           {1, std::as_bytes(std::span(records_))}};
        return detail::dispatch_kernel(context, "local_blend_stack_lightness", {}, bytes);
    }
    // One pair of zeros stands for no zones, so the binding is never empty.
    const std::vector<float> none{0.0f, 0.0f};
    const gpu::BytesBinding bytes[] = {
        detail::bytes_binding(0, p),
        {1, std::as_bytes(std::span(records_))},
        {2, std::as_bytes(std::span(zones_.empty() ? none : zones_))}};
    return detail::dispatch_kernel(context, "local_blend_stack", {}, bytes);
}

kernels::shared::LocalStackParameters LocalStackNode::parameters() const {
    kernels::shared::LocalStackParameters p{};
    p.count = static_cast<std::uint32_t>(records_.size());
    // Two floats make a zone, so 4 values count as 2.
    p.zone_count = static_cast<std::uint32_t>(zones_.size() / 2);
    const detail::FloatMatrix m = detail::to_float_matrix(color::rec2020_to_xyz());
    std::copy(m.begin(), m.end(), p.to_xyz);
    return p;
}

void LocalStackNode::run_cpu(pipeline::CpuNodeContext& context) const {
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& r = out.region;
    const kernels::shared::LocalStackParameters p = parameters();
    if (measure_ == StackMeasure::lightness) {
        for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
            kernels::selection::local_stack_lightness_row(
                p, records_.data(), detail::pixel_values(*context.inputs[0], r.x, y),
                detail::pixel_values(*context.inputs[1], r.x, y), detail::pixel_values(out, r.x, y),
                r.width);
        }
        return;
    }
    // Only points into the buffers the constructor filled, so all rows share them and nothing is
    // worked out again.
    const kernels::selection::StackLuminances luminances{luminance_zones_, luminance_ends_.data(),
                                                         stand_ins_.data()};
    for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
        kernels::selection::local_stack_row(p, records_.data(), luminances,
                                            detail::pixel_values(*context.inputs[0], r.x, y),
                                            detail::pixel_values(*context.inputs[1], r.x, y),
                                            detail::pixel_values(out, r.x, y), r.width);
    }
}

}  // namespace palomir::operators
