/*
 * Builds the graph nodes that change an image's local contrast at two scales, texture and clarity.
 * local_contrast_data checks the settings, then add_local_contrast chains the nodes: the image
 * becomes one channel of stops, which is blurred as the texture base and, for clarity, reduced to
 * a coarse grid of moments that is blurred in turn. ApplyNode joins these with the image. Its
 * input order is fixed as image, stops, base, moments, and a clarity of zero drops the last. The
 * nodes pair a CPU path with a GPU kernel over the same regions.
 */
#include "palomir/operators/local_contrast.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/local_contrast.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/neighbourhood.hpp"
#include "palomir/operators/reductions.hpp"

namespace palomir::operators {

namespace {

using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelRegion;

constexpr const char* k_message = "a local contrast setting is not usable";
constexpr std::string_view k_not_linear = "expected four-channel linear Rec.2020";

// Both ends of the range are allowed, while NaN and the infinities stop at isfinite.
bool unit_magnitude(double value) { return std::isfinite(value) && std::fabs(value) <= 1.0; }

// Rounds up without forming a + b - 1, which could wrap for a large a. A side of 4000 pixels in
// blocks of 30 gives 133 + 1 = 134, the last block being cut short by the edge. b must not be
// zero.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Recognises what StopsNode puts out, so that MomentPartialsNode and ApplyNode can refuse another
// image wired into that slot.
bool is_stops(const ImageDescriptor& d) {
    return d.layout == pipeline::PixelLayout::single_channel &&
           d.encoding == pipeline::PixelEncoding::data && !d.cfa.has_value();
}

// Unwraps a node whose inputs were built or checked just before, so a refusal counts as a broken
// invariant and not as an error to hand back.
NodeId accepted(Result<NodeId> node, const char* text) {
    PALOMIR_CHECK(node.has_value(), text);
    return *node;
}

}  // namespace

// Ranges are checked here and not again when the nodes are built, so add_local_contrast relies on
// data made by this function. The first failing value is the one reported: clarity, then texture,
// then the matrix.
Result<LocalContrastData> local_contrast_data(const LocalContrastSettings& settings,
                                              const color::Matrix3& rgb_to_xyz) {
    if (!unit_magnitude(settings.clarity)) {
        return invalid_argument("clarity", "not in [-1, 1]", k_message);
    }
    if (!unit_magnitude(settings.texture)) {
        return invalid_argument("texture", "not in [-1, 1]", k_message);
    }
    if (!detail::all_finite(rgb_to_xyz)) {
        return invalid_argument("rgb_to_xyz", "an element is not finite", k_message);
    }
    return LocalContrastData{settings, rgb_to_xyz};
}

// Zero is the exact neutral value, so no tolerance is used: a tiny non-zero setting still builds
// the nodes.
bool is_identity(const LocalContrastSettings& settings) {
    return settings.clarity == 0.0 && settings.texture == 0.0;
}

// Returns the id of the last node, or the input's own id when both settings are zero. The derived
// policy goes to the stops and to the texture blur, while the blur of the moments is a checkpoint
// whatever the caller passes.
Result<NodeId> add_local_contrast(pipeline::Graph& graph, NodeId input,
                                  const LocalContrastData& data, pipeline::CachePolicy derived) {
    PALOMIR_CHECK(input.value < graph.size(), "the input is a node of the graph");
    // Nothing to change: no node is added, and the image is its own result.
    if (is_identity(data.settings)) return input;
    const ImageDescriptor& descriptor = graph.descriptor(input);
    if (!detail::is_linear_rec2020(descriptor)) {
        return invalid_argument("input", std::string(k_not_linear),
                                "local_contrast reads four-channel linear Rec.2020");
    }
    // The descriptor is a reference obtained from the graph. Its last use is here, before the
    // first node is added.
    const local_contrast::Scales scales = local_contrast::scales(descriptor.size, data.settings);
    const LocalContrastSettings& s = data.settings;
    const auto add = [&](std::shared_ptr<const pipeline::Node> node, NodeId on, const char* text) {
        const NodeId inputs[] = {on};
        return accepted(graph.add(std::move(node), inputs), text);
    };

    const NodeId stops = add(std::make_shared<local_contrast::StopsNode>(
                                 detail::luminance_row(data.rgb_to_xyz), derived),
                             input, "the stops accept linear Rec.2020");
    // With texture at zero the stops serve as their own base. That saves a blur and keeps three
    // inputs in front, so the moments stay at index 3.
    NodeId base = stops;
    if (s.texture != 0.0) {
        base = accepted(add_gaussian_blur(graph, stops, derived, scales.texture_sigma),
                        "the blur accepts the stops");
    }
    std::vector<NodeId> inputs = {input, stops, base};
    // Clarity works on blocks, not pixels. The partials hold pieces of each block, the reduction
    // sums them until grid_width per side remain, and MomentsNode turns those into one cell per
    // block.
    if (s.clarity != 0.0) {
        const NodeId partials =
            add(std::make_shared<local_contrast::MomentPartialsNode>(scales.block), stops,
                "the moments' partials accept the stops");
        Result<detail::PartialReduction> reduced =
            detail::add_partial_reduction(graph, partials, scales.block, detail::PartialFold::sum);
        PALOMIR_CHECK(reduced.has_value(), "the partial reductions accept the moments' partials");
        const NodeId moments =
            add(std::make_shared<local_contrast::MomentsNode>(reduced->grid_width), reduced->node,
                "the moments accept the sums of the partials");
        // This blur runs over cells, so its sigma is divided by the block size. For a long edge of
        // 6000 that is 120 / 30 = 4 cells.
        inputs.push_back(
            accepted(add_gaussian_blur(graph, moments, pipeline::CachePolicy::checkpoint,
                                       scales.clarity_scale / static_cast<double>(scales.block)),
                     "the blur accepts the moments"));
    }
    // The list holds three ids, or four when clarity is non-zero, which is what ApplyNode expects
    // for the same clarity.
    return graph.add(
        std::make_shared<local_contrast::ApplyNode>(s.clarity, s.texture, scales.block), inputs);
}

namespace local_contrast {

// Ties the sizes to the long edge, so the effect covers a like share of the picture at different
// resolutions. An edge of 6000 gives a texture sigma of 4, a clarity scale of 120 and blocks of
// 30. An edge of 100 gives a scale of 2, whose quarter rounds down to 0, so the block is raised to
// 1.
Scales scales(pipeline::ImageSize size, const LocalContrastSettings& settings) {
    const double L = std::max(size.width, size.height);
    Scales s;
    s.texture_sigma = L / 1500.0;
    // The lower limit of 0.5 takes over when the long edge is under 25 pixels.
    s.clarity_scale = std::max(0.02 * L, 0.5);
    // Taking a quarter and rounding down keeps the grid blur at 4 cells or more once the scale
    // reaches 4: a scale of 50 gives a block of 12 and a sigma of about 4.17. Without clarity
    // there is no grid, and 1 satisfies ApplyNode's check.
    s.block = settings.clarity == 0.0
                  ? 1
                  : std::max<std::uint32_t>(
                        static_cast<std::uint32_t>(std::floor(s.clarity_scale / 4.0)), 1);
    return s;
}

// Stops.

Result<ImageDescriptor> StopsNode::output_descriptor(
    std::span<const ImageDescriptor> inputs) const {
    if (!detail::is_linear_rec2020(inputs[0])) return detail::input_error(name(), k_not_linear);
    // Starting from a copy keeps the size, so stops and image line up pixel for pixel.
    ImageDescriptor output = inputs[0];
    output.layout = pipeline::PixelLayout::single_channel;
    output.encoding = pipeline::PixelEncoding::data;
    return output;
}

PixelRegion StopsNode::input_region(std::size_t, const PixelRegion& output,
                                    std::span<const ImageDescriptor>) const {
    return output;
}

void StopsNode::hash(Hasher& hasher) const {
    for (const float weight : luminance_) hasher.add_float(weight);
}

Status StopsNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const kernels::shared::LocalContrastStopsParameters p{
        detail::tile_geometry(context), {luminance_[0], luminance_[1], luminance_[2]}};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "local_contrast_stops", {}, bytes);
}

void StopsNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const PixelRegion& region = out.region;
    // Rows and columns are image coordinates starting at the region's corner, not at zero. The
    // same holds for the other CPU loops.
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        kernels::local_contrast_stops_row(luminance_.data(), detail::pixel_values(in, region.x, y),
                                          detail::pixel_values(out, region.x, y), region.width);
    }
}

// Moment partials.

MomentPartialsNode::MomentPartialsNode(std::uint32_t block) : block_(block) {
    // Zero would become a divisor in ceil_div.
    PALOMIR_CHECK(block_ > 0, "a block has pixels");
}

Result<ImageDescriptor> MomentPartialsNode::output_descriptor(
    std::span<const ImageDescriptor> inputs) const {
    if (!is_stops(inputs[0])) return detail::input_error(name(), "expected the stops");
    const std::uint32_t P = kernels::local_contrast_partials(block_);
    const pipeline::ImageSize size = inputs[0].size;
    ImageDescriptor output = inputs[0];
    // A block cut off by the right or bottom edge still gets a full set of P by P partials, so the
    // size is a whole multiple of P.
    output.size = {P * ceil_div(size.width, block_), P * ceil_div(size.height, block_)};
    // The stops are already encoded as data, so besides the size just the layout changes.
    output.layout = pipeline::PixelLayout::four_channel;
    return output;
}

PixelRegion MomentPartialsNode::input_region(std::size_t, const PixelRegion& output,
                                             std::span<const ImageDescriptor> inputs) const {
    // Maps partials back to the source pixels behind them. The count per block must be the one
    // output_descriptor used, or the regions would not match.
    return detail::partial_pixels(output, block_, kernels::local_contrast_partials(block_),
                                  inputs[0].size);
}

void MomentPartialsNode::hash(Hasher& hasher) const { hasher.add_uint32(block_); }

Status MomentPartialsNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const pipeline::ImageSize size = context.inputs[0].descriptor->size;
    // One parameter struct serves both block passes. This one fills the block and leaves the last
    // field 0; MomentsNode leaves the block 0 and puts its factor there.
    const kernels::shared::LocalContrastBlockParameters p{detail::tile_geometry(context), block_,
                                                          size.width, size.height, 0};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "local_contrast_moment_partials", {}, bytes);
}

void MomentPartialsNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const PixelRegion& region = out.region;
    const pipeline::ImageSize size = in.descriptor.size;
    // The kernel chooses the coordinates and fetches pixels through this callback, which ignores
    // its third argument.
    const auto read = [&](std::uint32_t x, std::uint32_t y, std::uint32_t = 1) {
        return detail::pixel_values(in, x, y);
    };
    for (std::uint32_t j = region.y; j < region.y + region.height; ++j) {
        for (std::uint32_t i = region.x; i < region.x + region.width; ++i) {
            kernels::local_contrast_moment_partial(block_, size.width, size.height, i, j, read,
                                                   detail::pixel_values(out, i, j));
        }
    }
}

// Moments.

MomentsNode::MomentsNode(std::uint32_t factor) : factor_(factor) {
    PALOMIR_CHECK(factor_ > 0, "a block has partials");
}

Result<ImageDescriptor> MomentsNode::output_descriptor(
    std::span<const ImageDescriptor> inputs) const {
    const ImageDescriptor& in = inputs[0];
    // A remainder would leave partials that belong to no complete square. With a factor of 2, a
    // side of 268 becomes 134 cells.
    if (!detail::is_data_image(in, in.size) || in.size.width % factor_ != 0 ||
        in.size.height % factor_ != 0) {
        return detail::input_error(name(), "expected the sums of the moments' partials");
    }
    ImageDescriptor output = in;
    output.size = {in.size.width / factor_, in.size.height / factor_};
    return output;
}

PixelRegion MomentsNode::input_region(std::size_t, const PixelRegion& r,
                                      std::span<const ImageDescriptor>) const {
    // A cell reads its whole square of partials: with a factor of 2, cell 3 needs columns 6 and 7.
    return {r.x * factor_, r.y * factor_, r.width * factor_, r.height * factor_};
}

void MomentsNode::hash(Hasher& hasher) const { hasher.add_uint32(factor_); }

Status MomentsNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const pipeline::ImageSize size = context.inputs[0].descriptor->size;
    const kernels::shared::LocalContrastBlockParameters p{detail::tile_geometry(context), 0,
                                                          size.width, size.height, factor_};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "local_contrast_moments", {}, bytes);
}

void MomentsNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const PixelRegion& region = out.region;
    const auto read = [&](std::uint32_t x, std::uint32_t y, std::uint32_t = 1) {
        return detail::pixel_values(in, x, y);
    };
    for (std::uint32_t e = region.y; e < region.y + region.height; ++e) {
        for (std::uint32_t d = region.x; d < region.x + region.width; ++d) {
            kernels::local_contrast_moments(factor_, d, e, read, detail::pixel_values(out, d, e));
        }
    }
}

// Apply.

ApplyNode::ApplyNode(double clarity, double texture, std::uint32_t block)
    : clarity_(clarity), texture_(texture), block_(block) {
    PALOMIR_CHECK(block_ > 0, "a block has pixels");
}

// The choice has to agree with the wiring, since the texture kernel is picked when no moments were
// added as an input.
std::string_view ApplyNode::kernel() const {
    return clarity_ != 0.0 ? "local_contrast_apply" : "local_contrast_apply_texture";
}

Result<ImageDescriptor> ApplyNode::output_descriptor(
    std::span<const ImageDescriptor> inputs) const {
    if (!detail::is_linear_rec2020(inputs[0])) return detail::input_error(name(), k_not_linear);
    const pipeline::ImageSize size = inputs[0].size;
    bool fits = is_stops(inputs[1]) && inputs[1].size == size && is_stops(inputs[2]) &&
                inputs[2].size == size;
    if (clarity_ != 0.0) {
        // The fourth input exists when clarity is non-zero, so it is read inside this branch. For
        // 6000 by 4000 pixels and blocks of 30 the grid must be 200 by 134.
        fits = fits && detail::is_data_image(inputs[3], {ceil_div(size.width, block_),
                                                         ceil_div(size.height, block_)});
    }
    if (!fits) {
        return detail::input_error(name(),
                                   "expected the stops, their texture base and the moments");
    }
    return inputs[0];
}

PixelRegion ApplyNode::input_region(std::size_t index, const PixelRegion& output,
                                    std::span<const ImageDescriptor> inputs) const {
    // Image, stops and base are read at the output pixels themselves. The moments lie on the
    // coarse grid, so their region has to be converted from pixels to cells.
    if (index < 3) return output;
    return detail::block_neighbourhood(output, block_, inputs[3].size);
}

void ApplyNode::hash(Hasher& hasher) const {
    hasher.add_double(clarity_).add_double(texture_).add_uint32(block_);
}

namespace {

// Both paths take their numbers from here, so they cannot drift apart. The braces zero the
// geometry and origins, which encode_gpu sets afterwards and run_cpu leaves alone.
kernels::shared::LocalContrastParameters apply_parameters(double clarity, double texture,
                                                          std::uint32_t block,
                                                          pipeline::ImageSize grid) {
    kernels::shared::LocalContrastParameters p{};
    p.grid_width = grid.width;
    p.grid_height = grid.height;
    p.block = block;
    p.clarity = static_cast<float>(clarity);
    p.texture = static_cast<float>(texture);
    p.grey_stops = kernels::k_local_contrast_grey_stops;
    return p;
}

}  // namespace

Status ApplyNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    // One by one is a placeholder for texture alone, where no moments exist to give a size.
    const pipeline::ImageSize grid =
        clarity_ != 0.0 ? context.inputs[3].descriptor->size : pipeline::ImageSize{1, 1};
    kernels::shared::LocalContrastParameters p = apply_parameters(clarity_, texture_, block_, grid);
    p.geometry = detail::tile_geometry(context);
    p.origins = detail::input_origins(context);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, kernel(), {}, bytes);
}

void ApplyNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const bool with_clarity = clarity_ != 0.0;
    const pipeline::CpuImage& colour = *context.inputs[0];
    const pipeline::CpuImage& stops = *context.inputs[1];
    const pipeline::CpuImage& base = *context.inputs[2];
    const pipeline::CpuImage* moments = with_clarity ? context.inputs[3] : nullptr;
    const pipeline::ImageSize grid = moments ? moments->descriptor.size : pipeline::ImageSize{1, 1};
    const kernels::shared::LocalContrastParameters p =
        apply_parameters(clarity_, texture_, block_, grid);
    pipeline::CpuImage& out = *context.output;
    const PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // y is constant along a row, so the grid rows are looked up once per output row. They stay
        // empty without clarity, and with_clarity tells the kernel so.
        const kernels::GridRows rows =
            moments ? detail::grid_rows(*moments, block_, region.x, region.width, y)
                    : kernels::GridRows{};
        kernels::local_contrast_apply_row(
            p, with_clarity, detail::pixel_values(colour, region.x, y),
            detail::pixel_values(stops, region.x, y), detail::pixel_values(base, region.x, y),
            detail::pixel_values(out, region.x, y), region.width, region.x, rows);
    }
}

}  // namespace local_contrast

}  // namespace palomir::operators
