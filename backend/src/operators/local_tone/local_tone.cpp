/*
 * Adjusts an image's tone with two curves of nine gains each, one global and one local, through
 * nodes added to the graph. local_tone_data checks the settings and add_local_tone picks the path.
 * With the local gains at zero a single ApplyNode reads the image. Otherwise a coarse luminance
 * mask is built first, from partials per block through a reduction, MaskNode and a blur, and
 * becomes ApplyNode's second input. The with_mask flag must match that wiring, as it decides the
 * kernel, the checks and the inputs touched.
 */
#include "palomir/operators/local_tone.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/monotone_interpolation.hpp"
#include "palomir/operators/neighbourhood.hpp"
#include "palomir/operators/reductions.hpp"

namespace palomir::operators {

namespace {

using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelRegion;

constexpr const char* k_message = "a tone setting is not usable";
constexpr std::string_view k_not_linear = "expected four-channel linear Rec.2020";

// NaN fails every comparison, so it is refused with the infinities.
bool within(double value, double low, double high) { return value >= low && value <= high; }

// Rounds up, so pixels left over at an edge get a block of their own: 4000 pixels in blocks of 37
// make 109 blocks. b must not be zero.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// For intermediate nodes, whose inputs are prepared here; a refusal then fails a check and does
// not reach the caller as an error.
NodeId accepted(Result<NodeId> node, const char* text) {
    PALOMIR_CHECK(node.has_value(), text);
    return *node;
}

// Stops at the first gain out of range and names its index, as in "local_gains[3]". An empty
// optional means that all nine passed.
std::optional<Error> refuse_gains(const std::array<double, 9>& gains, const char* name) {
    for (std::size_t k = 0; k < gains.size(); ++k) {
        if (!within(gains[k], -2.0, 2.0)) {
            return invalid_argument(fmt::format("{}[{}]", name, k), "not in [-2, 2]", k_message);
        }
    }
    return std::nullopt;
}

}  // namespace

// The range checks live here and are not repeated when the nodes are built, so add_local_tone
// depends on them. The conversion matrix is not a setting: it is filled in for Rec.2020, the one
// input format accepted.
Result<LocalToneData> local_tone_data(const LocalToneSettings& s) {
    if (std::optional<Error> error = refuse_gains(s.global_gains, "global_gains")) return *error;
    if (std::optional<Error> error = refuse_gains(s.local_gains, "local_gains")) return *error;
    if (!within(s.mask_diameter, 0.005, 0.5)) {
        return invalid_argument("mask_diameter", "not in [0.005, 0.5]", k_message);
    }
    // The lower limit also matters to ApplyNode, which stores the reciprocal: at 0.01 that is 100,
    // and zero would make it infinite.
    if (!within(s.edge_refinement, 0.01, 1000.0)) {
        return invalid_argument("edge_refinement", "not in [0.01, 1000]", k_message);
    }
    return LocalToneData{s.global_gains, s.local_gains, s.mask_diameter, s.edge_refinement,
                         color::rec2020_to_xyz()};
}

// Places the nine gains at whole positions from -4 to 4, so gains[0] sits at -4 and gains[4] at 0.
// The tangents are computed in double and narrowed to float afterwards, together with the values.
StopCurve make_stop_curve(const std::array<double, 9>& gains) {
    std::array<double, 9> xs{};
    for (std::size_t k = 0; k < xs.size(); ++k) xs[k] = static_cast<double>(k) - 4.0;
    const std::vector<double> tangents = detail::monotone_tangents(xs, gains);
    StopCurve curve{};
    curve.active = 0;
    for (std::size_t k = 0; k < gains.size(); ++k) {
        curve.values[k] = static_cast<float>(gains[k]);
        curve.tangents[k] = static_cast<float>(tangents[k]);
        // One non-zero gain is enough to mark the curve as active. With nine zeros the flag stays
        // 0.
        if (gains[k] != 0.0) curve.active = 1;
    }
    return curve;
}

// Evaluates through the kernels' own curve function, with gains and position narrowed to float as
// in the nodes. The curve is rebuilt on each call, so this suits single values more than loops
// over pixels.
float stop_curve_value(const std::array<double, 9>& gains, double x) {
    return kernels::stop_curve_at(make_stop_curve(gains), static_cast<float>(x));
}

// A wrong input format comes back as an error before a node is added. The id returned is that of
// the ApplyNode, on the short path as well as the long one.
Result<NodeId> add_local_tone(pipeline::Graph& graph, NodeId input, const LocalToneData& data) {
    PALOMIR_CHECK(input.value < graph.size(), "the input is a node of the graph");
    const ImageDescriptor& descriptor = graph.descriptor(input);
    if (!detail::is_linear_rec2020(descriptor)) {
        return invalid_argument("input", std::string(k_not_linear),
                                "local_tone reads four-channel linear Rec.2020");
    }
    // Without local gains nothing needs the mask, so its partials, reduction and blur are left
    // out. The extent of 1 merely satisfies the constructor's check. Global gains of zero do not
    // skip the node.
    if (std::ranges::all_of(data.local_gains, [](double g) { return g == 0.0; })) {
        const NodeId single[] = {input};
        return graph.add(std::make_shared<local_tone::ApplyNode>(data, 1, false), single);
    }
    const double long_edge = std::max(descriptor.size.width, descriptor.size.height);
    // mask_diameter is a fraction of the long edge, and a diameter of 2 * sigma + 1 pixels is
    // solved for sigma. With 0.05 and 6000 pixels, (300 - 1) / 2 = 149.5. On a small image the
    // product can fall below 1 and turn the result negative, hence the limit of 0.5.
    const double sigma = std::max((data.mask_diameter * long_edge - 1.0) * 0.5, 0.5);
    // Blocks are a quarter of sigma, rounded down: 149.5 gives 37. A sigma below 4 rounds to 0 and
    // is raised to one pixel per block.
    const std::uint32_t extent =
        std::max<std::uint32_t>(static_cast<std::uint32_t>(std::floor(sigma / 4.0)), 1);

    const NodeId single[] = {input};
    const NodeId partials =
        accepted(graph.add(std::make_shared<local_tone::MaskPartialsNode>(
                               extent, local_tone::luminance_weights(data.matrix)),
                           single),
                 "the mask's partials accept linear Rec.2020");
    // Adds the partials together until grid_width of them per side remain for each block. MaskNode
    // needs that number to know which ones form a cell.
    Result<detail::PartialReduction> reduced =
        detail::add_partial_reduction(graph, partials, extent, detail::PartialFold::sum);
    PALOMIR_CHECK(reduced.has_value(), "the partial reductions accept the mask's partials");
    const NodeId folded[] = {reduced->node};
    const NodeId mask =
        accepted(graph.add(std::make_shared<local_tone::MaskNode>(reduced->grid_width), folded),
                 "the mask node accepts the sums of the partials");
    // The mask has one pixel per block, so sigma is converted from pixels to cells: 149.5 / 37 is
    // about 4.04.
    const NodeId blurred =
        accepted(add_gaussian_blur(graph, mask, pipeline::CachePolicy::checkpoint, sigma / extent),
                 "the blur accepts the mask");
    // The order is fixed: ApplyNode takes the image at index 0 and the mask at index 1. It must
    // also get the extent the mask was built with, since it derives the expected mask size from
    // it.
    const NodeId inputs[] = {input, blurred};
    return graph.add(std::make_shared<local_tone::ApplyNode>(data, extent, true), inputs);
}

namespace local_tone {

// Row 1, counted from zero, is the Y row of the matrix from RGB to XYZ. The extra factor scales
// the result so that a luminance of 0.1845 comes out as 1.
std::array<float, 3> luminance_weights(const color::Matrix3& m) {
    constexpr double k_over_grey = 5.420054200542006;  // 1 / 0.1845
    return {static_cast<float>(m.at(1, 0) * k_over_grey),
            static_cast<float>(m.at(1, 1) * k_over_grey),
            static_cast<float>(m.at(1, 2) * k_over_grey)};
}

// Mask partials.

MaskPartialsNode::MaskPartialsNode(std::uint32_t extent, std::array<float, 3> weights)
    : extent_(extent), weights_(weights) {
    // extent_ is a divisor in output_descriptor, so zero has to stop here.
    PALOMIR_CHECK(extent_ > 0, "a block has pixels");
}

Result<ImageDescriptor> MaskPartialsNode::output_descriptor(
    std::span<const ImageDescriptor> inputs) const {
    if (!detail::is_linear_rec2020(inputs[0])) return detail::input_error(name(), k_not_linear);
    const std::uint32_t b = kernels::local_tone_partials(extent_);
    ImageDescriptor output = inputs[0];
    // Each block yields b by b partials, including blocks that the right or bottom edge cuts
    // short. With 6000 pixels and an extent of 37 that is 163 * b across.
    output.size = {ceil_div(inputs[0].size.width, extent_) * b,
                   ceil_div(inputs[0].size.height, extent_) * b};
    // The values are no longer colours, so the encoding changes, while the layout stays that of
    // the input.
    output.encoding = pipeline::PixelEncoding::data;
    return output;
}

PixelRegion MaskPartialsNode::input_region(std::size_t, const PixelRegion& output,
                                           std::span<const ImageDescriptor> inputs) const {
    // Has to use the same partial count as output_descriptor, so that a region of partials leads
    // back to the right source pixels.
    return detail::partial_pixels(output, extent_, kernels::local_tone_partials(extent_),
                                  inputs[0].size);
}

void MaskPartialsNode::hash(Hasher& hasher) const {
    // The block size and the weights both shape the partials, so a change in either has to change
    // the hash.
    hasher.add_uint32(extent_);
    for (const float w : weights_) hasher.add_float(w);
}

Status MaskPartialsNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const pipeline::ImageSize size = context.inputs[0].descriptor->size;
    // MaskNode uses the same struct. Here the factor is 0 and the weights are set; there the
    // extent and weights are 0 and the factor is set. The fields are filled by position, so their
    // order matters.
    const kernels::shared::LocalToneMaskParameters p{
        detail::tile_geometry(context),         extent_, size.width, size.height, 0,
        {weights_[0], weights_[1], weights_[2]}};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "local_tone_mask_partials", {}, bytes);
}

void MaskPartialsNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::ImageSize size = in.descriptor.size;
    // The tile geometry stays empty on the CPU, where the loops below pass image coordinates
    // directly.
    const kernels::shared::LocalToneMaskParameters p{
        {}, extent_, size.width, size.height, 0, {weights_[0], weights_[1], weights_[2]}};
    const auto read = [&](std::uint32_t x, std::uint32_t y, std::uint32_t = 1) {
        return detail::pixel_values(in, x, y);
    };
    const PixelRegion& region = out.region;
    for (std::uint32_t j = region.y; j < region.y + region.height; ++j) {
        for (std::uint32_t i = region.x; i < region.x + region.width; ++i) {
            kernels::local_tone_mask_partial(p, i, j, read, detail::pixel_values(out, i, j));
        }
    }
}

// Mask.

MaskNode::MaskNode(std::uint32_t factor) : factor_(factor) {
    PALOMIR_CHECK(factor_ > 0, "a block has partials");
}

Result<ImageDescriptor> MaskNode::output_descriptor(std::span<const ImageDescriptor> inputs) const {
    const ImageDescriptor& in = inputs[0];
    if (!detail::is_data_image(in, in.size) || in.size.width < factor_ ||
        in.size.height < factor_) {
        return detail::input_error(name(), "expected the sums of the mask's partials");
    }
    ImageDescriptor output = in;
    output.size = {in.size.width / factor_, in.size.height / factor_};
    return output;
}

PixelRegion MaskNode::input_region(std::size_t, const PixelRegion& r,
                                   std::span<const ImageDescriptor>) const {
    // One mask cell needs its full square of partials: with a factor of 4, cell 2 reads columns 8
    // to 11.
    return {r.x * factor_, r.y * factor_, r.width * factor_, r.height * factor_};
}

void MaskNode::hash(Hasher& hasher) const { hasher.add_uint32(factor_); }

Status MaskNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const pipeline::ImageSize size = context.inputs[0].descriptor->size;
    const kernels::shared::LocalToneMaskParameters p{
        detail::tile_geometry(context), 0, size.width, size.height, factor_, {0.0f, 0.0f, 0.0f}};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "local_tone_mask", {}, bytes);
}

void MaskNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const auto read = [&](std::uint32_t x, std::uint32_t y, std::uint32_t = 1) {
        return detail::pixel_values(in, x, y);
    };
    const PixelRegion& region = out.region;
    for (std::uint32_t j = region.y; j < region.y + region.height; ++j) {
        for (std::uint32_t i = region.x; i < region.x + region.width; ++i) {
            kernels::local_tone_mask(factor_, i, j, read, detail::pixel_values(out, i, j));
        }
    }
}

// Apply.

ApplyNode::ApplyNode(const LocalToneData& data, std::uint32_t extent, bool with_mask)
    : extent_(extent),
      with_mask_(with_mask),
      weights_(luminance_weights(data.matrix)),
      inverse_refinement_(static_cast<float>(1.0 / data.edge_refinement)),
      global_(make_stop_curve(data.global_gains)),
      local_(make_stop_curve(with_mask ? data.local_gains : std::array<double, 9>{})) {
    // Without a mask the local curve was built from nine zeros, so it is inactive whatever the
    // data held.
    PALOMIR_CHECK(extent_ > 0, "a block has pixels");
}

// The areas kernel goes with two inputs and the plain one with a single input.
std::string_view ApplyNode::kernel() const {
    return with_mask_ ? "local_tone_apply_areas" : "local_tone_apply";
}

Result<ImageDescriptor> ApplyNode::output_descriptor(
    std::span<const ImageDescriptor> inputs) const {
    if (!detail::is_linear_rec2020(inputs[0])) return detail::input_error(name(), k_not_linear);
    // inputs[1] exists just in the masked case, so it is not touched outside this branch. The mask
    // must have one cell per block, counting those cut short: 6000 by 4000 pixels with an extent
    // of 37 need 163 by 109.
    if (with_mask_) {
        const pipeline::ImageSize size = inputs[0].size;
        if (!detail::is_data_image(inputs[1], inputs[1].size) ||
            inputs[1].size.width != ceil_div(size.width, extent_) ||
            inputs[1].size.height != ceil_div(size.height, extent_)) {
            return detail::input_error(name(), "expected the blurred mask");
        }
    }
    return inputs[0];
}

PixelRegion ApplyNode::input_region(std::size_t index, const PixelRegion& output,
                                    std::span<const ImageDescriptor> inputs) const {
    // The image is read pixel for pixel. For the mask the region is converted to the cells around
    // the blocks it covers.
    if (index == 0) return output;
    return detail::block_neighbourhood(output, extent_, inputs[1].size);
}

// Hashes the derived values, not the settings. The mask diameter is missing because it acts here
// through the extent alone; its effect on the blur belongs to the nodes before this one.
void ApplyNode::hash(Hasher& hasher) const {
    hasher.add_bool(with_mask_).add_uint32(extent_);
    for (const float w : weights_) hasher.add_float(w);
    hasher.add_float(inverse_refinement_);
    // The fixed order, global before local, keeps two nodes with swapped curves apart.
    for (const StopCurve* curve : {&global_, &local_}) {
        hasher.add_uint32(curve->active);
        for (std::size_t k = 0; k < 9; ++k)
            hasher.add_float(curve->values[k]).add_float(curve->tangents[k]);
    }
}

// Fills what both paths share. The geometry and the mask origin stay zero from the braces;
// encode_gpu sets them, and run_cpu does not.
kernels::shared::LocalToneParameters ApplyNode::parameters(pipeline::ImageSize mask) const {
    kernels::shared::LocalToneParameters p{};
    p.mask_width = mask.width;
    p.mask_height = mask.height;
    p.extent = extent_;
    for (std::size_t c = 0; c < 3; ++c) p.luminance[c] = weights_[c];
    p.inverse_refinement = inverse_refinement_;
    p.global = global_;
    p.local = local_;
    return p;
}

Status ApplyNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::LocalToneParameters p =
        parameters(with_mask_ ? context.inputs[1].descriptor->size : pipeline::ImageSize{1, 1});
    p.geometry = detail::tile_geometry(context);
    // Tells the kernel where the supplied region of the mask begins within the whole grid. Without
    // a mask both values stay 0.
    if (with_mask_) {
        p.mask_x = context.inputs[1].region.x;
        p.mask_y = context.inputs[1].region.y;
    }
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, kernel(), {}, bytes);
}

void ApplyNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    const pipeline::CpuImage* mask = with_mask_ ? context.inputs[1] : nullptr;
    // The one by one size is a placeholder when there is no mask to measure.
    const kernels::shared::LocalToneParameters p =
        parameters(mask ? mask->descriptor.size : pipeline::ImageSize{1, 1});
    pipeline::CpuImage& out = *context.output;
    const PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // The mask rows depend on y, not on the pixel within the row, so one lookup serves the
        // whole row. Without a mask they stay empty, and with_mask_ tells the kernel.
        const kernels::GridRows rows =
            mask ? detail::grid_rows(*mask, extent_, region.x, region.width, y)
                 : kernels::GridRows{};
        kernels::local_tone_apply_row(p, with_mask_, detail::pixel_values(in, region.x, y),
                                      detail::pixel_values(out, region.x, y), region.width,
                                      region.x, rows);
    }
}

}  // namespace local_tone

}  // namespace palomir::operators
