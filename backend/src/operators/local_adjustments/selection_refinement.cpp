/*
 * Refines a selection with a guided filter, so that its weights follow the edges of the picture.
 * add_refined_selection wires the chain: statistics of picture and weight, a Gaussian blur,
 * coefficients, a second blur with the same sigma, and the step that applies the coefficients to
 * the picture. The three nodes defined here work pixel by pixel and the blurs between them do all
 * the gathering from neighbours, which is why each input region equals the output region. Only the
 * last node is kept as a checkpoint. The settings have to come from refinement_data, since the
 * chain treats bad ones as a programming error.
 */
#include "palomir/operators/selection_refinement.hpp"

#include <algorithm>
#include <memory>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/selection_combine.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

namespace sel = kernels::selection;
using pipeline::ImageDescriptor;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

// NaN fails every test.
bool usable(const RefinementData& d) {
    // Must stay a list of conditions to meet. Turned into a list of reasons to refuse, such as
    // sigma <= 0, it would let NaN through, because every such comparison with NaN is false. Sigma
    // 150, epsilon 1 and the amounts 0 and 1 are accepted; sigma 0 and epsilon 0 are not.
    return d.sigma > 0.0 && d.sigma <= 150.0 && d.epsilon > 0.0 && d.epsilon <= 1.0 &&
           d.amount >= 0.0 && d.amount <= 1.0;
}

bool is_picture(const ImageDescriptor& d) {
    return d.layout == PixelLayout::four_channel && d.encoding == PixelEncoding::scene_linear;
}

bool is_data(const ImageDescriptor& d, PixelLayout layout) {
    return d.layout == layout && d.encoding == PixelEncoding::data;
}

// Takes over nothing but the size, so the encoding and white of the picture do not leak into
// images that hold plain numbers.
ImageDescriptor data_image(pipeline::ImageSize size, PixelLayout layout) {
    ImageDescriptor d;
    d.size = size;
    d.layout = layout;
    d.encoding = PixelEncoding::data;
    d.white = 1.0f;
    return d;
}

// Writes a whole FloatMatrix, so `to` must point to a field at least that large.
void copy_matrix(float* to) {
    const detail::FloatMatrix m = detail::to_float_matrix(color::rec2020_to_xyz());
    std::copy(m.begin(), m.end(), to);
}

// Calls `row` once per output row with the left edge, the row and the width, in coordinates of the
// full image. The callers look up inputs and output at the same (x, y), which works because their
// input regions equal the output region.
template <typename Row>
void each_row(pipeline::CpuNodeContext& context, Row&& row) {
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& r = out.region;
    for (std::uint32_t y = r.y; y < r.y + r.height; ++y) row(r.x, y, r.width);
}

}  // namespace

// Reports bad settings as an error that the caller can handle, whereas add_refined_selection only
// checks that this was done. Sigma 0 is refused and does not mean "no refinement"; a caller that
// wants none has to leave the chain out.
Result<RefinementData> refinement_data(double sigma, double epsilon, bool invert, double amount) {
    const RefinementData data{sigma, epsilon, invert, amount};
    if (!usable(data)) {
        return invalid_argument("refinement",
                                "the sigma is not above 0 and at most 150, the epsilon not above 0 "
                                "and at most 1, or the amount not from 0 to 1",
                                "the selection cannot be refined");
    }
    return data;
}

// Returns the id of the last node, whose output is the refined weight. The first failure is
// returned at once, and nodes added before it are not taken out of the graph here.
Result<pipeline::NodeId> add_refined_selection(pipeline::Graph& graph, pipeline::NodeId image,
                                               pipeline::NodeId selection,
                                               const RefinementData& data) {
    PALOMIR_CHECK(usable(data), "the refinement was made by refinement_data");
    // The order is part of the contract: the node expects the picture as input 0 and the weight as
    // input 1, and refuses them the other way round.
    const pipeline::NodeId statistics_inputs[] = {image, selection};
    Result<pipeline::NodeId> statistics =
        graph.add(std::make_shared<GuidedStatisticsNode>(), statistics_inputs);
    if (!statistics) return statistics.error();
    // Turns the products of each pixel into weighted local means, which the coefficients are
    // worked out from. Sigma sets how far the filter looks.
    Result<pipeline::NodeId> blurred_statistics =
        add_gaussian_blur(graph, *statistics, pipeline::CachePolicy::none, data.sigma);
    if (!blurred_statistics) return blurred_statistics.error();
    const pipeline::NodeId coefficients_inputs[] = {*blurred_statistics};
    Result<pipeline::NodeId> coefficients =
        graph.add(std::make_shared<GuidedCoefficientsNode>(data.epsilon), coefficients_inputs);
    if (!coefficients) return coefficients.error();
    // Neighbouring pixels have coefficients from different surroundings; blurring them evens out
    // the jumps before they are applied.
    Result<pipeline::NodeId> blurred_coefficients =
        add_gaussian_blur(graph, *coefficients, pipeline::CachePolicy::none, data.sigma);
    if (!blurred_coefficients) return blurred_coefficients.error();
    // The picture comes in a second time, unblurred. The fine edges of the result come from it, as
    // the coefficients are smooth by now.
    const pipeline::NodeId apply_inputs[] = {image, *blurred_coefficients};
    return graph.add(std::make_shared<GuidedApplyNode>(data), apply_inputs);
}

// Statistics.

std::string_view GuidedStatisticsNode::name() const { return "selection.guided_statistics"; }
std::uint32_t GuidedStatisticsNode::version() const { return 1; }
std::size_t GuidedStatisticsNode::input_count() const { return 2; }
pipeline::CachePolicy GuidedStatisticsNode::cache_policy() const {
    // An intermediate result that the blur behind it reads; the chain keeps its result at the last
    // node instead.
    return pipeline::CachePolicy::none;
}

Result<ImageDescriptor> GuidedStatisticsNode::output_descriptor(
    std::span<const ImageDescriptor> inputs) const {
    // The sizes must match because both inputs are read at the same coordinates. Input 1 has to be
    // data, so a picture cannot pass for a weight.
    if (!is_picture(inputs[0]) || !is_data(inputs[1], PixelLayout::single_channel) ||
        inputs[1].size != inputs[0].size) {
        return detail::input_error(name(), "expected the reference image and a weight of its size");
    }
    return data_image(inputs[0].size, PixelLayout::four_channel);
}

// Ignores the index: both inputs are needed exactly where the output is.
pipeline::PixelRegion GuidedStatisticsNode::input_region(std::size_t,
                                                         const pipeline::PixelRegion& output,
                                                         std::span<const ImageDescriptor>) const {
    return output;
}

// The node has no settings of its own, and the colour matrix it uses is the same for every
// instance.
void GuidedStatisticsNode::hash(Hasher&) const {}

Status GuidedStatisticsNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::GuidedStatisticsParameters p{};
    p.geometry = detail::tile_geometry(context);
    copy_matrix(p.to_xyz);
    // The stored tile of the weight can begin elsewhere than that of the picture, so the kernel is
    // told its origin separately.
    p.input1_x = context.inputs[1].region.x;
    p.input1_y = context.inputs[1].region.y;
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "selection_guided_statistics", {}, bytes);
}

void GuidedStatisticsNode::run_cpu(pipeline::CpuNodeContext& context) const {
    // The geometry and the origin of input 1 stay zero on this path, since pixel_values already
    // finds the right place in each image.
    kernels::shared::GuidedStatisticsParameters p{};
    copy_matrix(p.to_xyz);
    each_row(context, [&](std::uint32_t x, std::uint32_t y, std::uint32_t count) {
        sel::guided_statistics_row(p, detail::pixel_values(*context.inputs[0], x, y),
                                   detail::pixel_values(*context.inputs[1], x, y),
                                   detail::pixel_values(*context.output, x, y), count);
    });
}

// Coefficients.

std::string_view GuidedCoefficientsNode::name() const { return "selection.guided_coefficients"; }
std::uint32_t GuidedCoefficientsNode::version() const { return 1; }
std::size_t GuidedCoefficientsNode::input_count() const { return 1; }
pipeline::CachePolicy GuidedCoefficientsNode::cache_policy() const {
    return pipeline::CachePolicy::none;
}

Result<ImageDescriptor> GuidedCoefficientsNode::output_descriptor(
    std::span<const ImageDescriptor> inputs) const {
    // Tests the format alone: any four-channel data image would pass, so it is up to
    // add_refined_selection to connect the blurred statistics here.
    if (!is_data(inputs[0], PixelLayout::four_channel)) {
        return detail::input_error(name(), "expected the statistics of a guided filter");
    }
    return data_image(inputs[0].size, PixelLayout::four_channel);
}

pipeline::PixelRegion GuidedCoefficientsNode::input_region(std::size_t,
                                                           const pipeline::PixelRegion& output,
                                                           std::span<const ImageDescriptor>) const {
    return output;
}

// Sigma is not part of this hash, because it belongs to the blurs. Epsilon goes in as a double
// although the kernel gets a float, so two values that round to the same float still hash
// differently.
void GuidedCoefficientsNode::hash(Hasher& hasher) const { hasher.add_double(epsilon_); }

Status GuidedCoefficientsNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const kernels::shared::GuidedCoefficientsParameters p{detail::tile_geometry(context),
                                                          static_cast<float>(epsilon_)};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "selection_guided_coefficients", {}, bytes);
}

void GuidedCoefficientsNode::run_cpu(pipeline::CpuNodeContext& context) const {
    // The empty braces leave the tile geometry at zero; the rows are addressed through
    // pixel_values instead.
    const kernels::shared::GuidedCoefficientsParameters p{{}, static_cast<float>(epsilon_)};
    each_row(context, [&](std::uint32_t x, std::uint32_t y, std::uint32_t count) {
        sel::guided_coefficients_row(p, detail::pixel_values(*context.inputs[0], x, y),
                                     detail::pixel_values(*context.output, x, y), count);
    });
}

// Apply.

std::string_view GuidedApplyNode::name() const { return "selection.guided_apply"; }
std::uint32_t GuidedApplyNode::version() const { return 1; }
std::size_t GuidedApplyNode::input_count() const { return 2; }
pipeline::CachePolicy GuidedApplyNode::cache_policy() const {
    // The one result of the chain that is kept, so that reading the weight again does not have to
    // repeat two blurs.
    return pipeline::CachePolicy::checkpoint;
}

Result<ImageDescriptor> GuidedApplyNode::output_descriptor(
    std::span<const ImageDescriptor> inputs) const {
    // The coefficients have four channels and the result has one: this is where the chain returns
    // to a plain weight that can replace the selection it started from.
    if (!is_picture(inputs[0]) || !is_data(inputs[1], PixelLayout::four_channel) ||
        inputs[1].size != inputs[0].size) {
        return detail::input_error(name(),
                                   "expected the reference image and coefficients of its size");
    }
    return data_image(inputs[0].size, PixelLayout::single_channel);
}

pipeline::PixelRegion GuidedApplyNode::input_region(std::size_t,
                                                    const pipeline::PixelRegion& output,
                                                    std::span<const ImageDescriptor>) const {
    return output;
}

// Holds a full RefinementData but adds only what this node uses itself. Sigma and epsilon act
// earlier in the chain and reach this node through the coefficients.
void GuidedApplyNode::hash(Hasher& hasher) const {
    hasher.add_bool(data_.invert).add_double(data_.amount);
}

namespace {

// Shared by both paths, so they cannot disagree on the inversion or the amount. These two come in
// only here, after the filtering. The geometry and the origin of input 1 stay zero for encode_gpu
// to fill in.
kernels::shared::GuidedApplyParameters apply_parameters(const RefinementData& data) {
    kernels::shared::GuidedApplyParameters p{};
    copy_matrix(p.to_xyz);
    p.invert = data.invert ? 1 : 0;
    p.amount = static_cast<float>(data.amount);
    return p;
}

}  // namespace

Status GuidedApplyNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::GuidedApplyParameters p = apply_parameters(data_);
    p.geometry = detail::tile_geometry(context);
    // As for the statistics, input 1 has an origin of its own; here it is the blurred
    // coefficients.
    p.input1_x = context.inputs[1].region.x;
    p.input1_y = context.inputs[1].region.y;
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "selection_guided_apply", {}, bytes);
}

void GuidedApplyNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const kernels::shared::GuidedApplyParameters p = apply_parameters(data_);
    each_row(context, [&](std::uint32_t x, std::uint32_t y, std::uint32_t count) {
        // Needs both inputs at the pixel it writes: the picture for the detail and the
        // coefficients for turning it into a weight.
        sel::guided_apply_row(p, detail::pixel_values(*context.inputs[0], x, y),
                              detail::pixel_values(*context.inputs[1], x, y),
                              detail::pixel_values(*context.output, x, y), count);
    });
}

}  // namespace palomir::operators
