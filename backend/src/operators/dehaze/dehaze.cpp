/*
 * Builds the dehazing part of a graph and runs its steps on the GPU or the CPU. The picture is
 * divided into square blocks; per-block minima, colours and guide values are each computed as
 * partials, folded by a reduction and finished by a step of their own. The block colours give a
 * single airlight pixel, the minima and the guide give moments, and the blurred moments and the
 * airlight return to the full picture in the last step. All steps share one node class, whose
 * switches over the step must agree on what each input is.
 */
#include "palomir/operators/dehaze.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/dehaze.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/neighbourhood.hpp"
#include "palomir/operators/reductions.hpp"

namespace palomir::operators {

namespace {

using Step = DehazeStep;
using pipeline::CachePolicy;
using pipeline::ImageDescriptor;
using pipeline::ImageSize;
using pipeline::NodeId;
using pipeline::PixelRegion;

// Each row holds the node's name, its GPU kernel, its number of inputs and its cache policy. The
// number has to match the list add_dehaze passes for that step, such as three for the moments
// (minima, guide, airlight).
constexpr std::array<detail::StepDescription, k_dehaze_steps> k_steps = {{
    {"dehaze.minima_partials", "dehaze_minima_partials", 1, CachePolicy::none},
    {"dehaze.minima", "dehaze_minima", 1, CachePolicy::checkpoint},
    {"dehaze.color_partials", "dehaze_color_partials", 1, CachePolicy::none},
    {"dehaze.block_colors", "dehaze_block_colors", 2, CachePolicy::checkpoint},
    {"dehaze.airlight", "dehaze_airlight", 1, CachePolicy::checkpoint},
    {"dehaze.guide_partials", "dehaze_guide_partials", 2, CachePolicy::none},
    {"dehaze.guide", "dehaze_guide", 1, CachePolicy::checkpoint},
    {"dehaze.moments", "dehaze_moments", 3, CachePolicy::none},
    {"dehaze", "dehaze_apply", 3, CachePolicy::none},
}};

// Rounds up without forming a + b - 1, which could overflow: 4000 / 125 gives 32, and 4001 / 125
// gives 33. The divisor must not be zero.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Maps blocks to the cells they consist of: with a factor of 4, the region at (2, 1) of size 3 x 1
// becomes the one at (8, 4) of size 12 x 4.
PixelRegion scaled(const PixelRegion& r, std::uint32_t factor) {
    return {r.x * factor, r.y * factor, r.width * factor, r.height * factor};
}

// For nodes whose inputs this code has built or checked itself: a refusal is then a programming
// error, and fails the check instead of reaching the caller.
NodeId accepted(Result<NodeId> node, const char* text) {
    PALOMIR_CHECK(node.has_value(), text);
    return *node;
}

}  // namespace

Result<DehazeData> dehaze_data(const DehazeSettings& settings) {
    // Both ends of the range are allowed, while infinities and values that are not numbers are
    // refused.
    if (!(std::isfinite(settings.amount) && settings.amount >= -1.0 && settings.amount <= 1.0)) {
        return invalid_argument("amount", "not in [-1, 1]",
                                "the dehaze setting amount is not usable: not in [-1, 1]");
    }
    return DehazeData{settings.amount};
}

DehazeGrid dehaze_grid(ImageSize size) {
    DehazeGrid grid;
    // The longer side decides: 6000 x 4000 gives blocks of 125 pixels in a grid of 48 x 32. The
    // division rounds down, so there can be more than 48 blocks: 100 x 50 gives blocks of 2 and a
    // grid of 50 x 25. Below 48 pixels the quotient is 0, and the maximum keeps the block at one
    // pixel.
    grid.block = std::max<std::uint32_t>(1, std::max(size.width, size.height) / 48);
    grid.blocks_x = ceil_div(size.width, grid.block);
    grid.blocks_y = ceil_div(size.height, grid.block);
    grid.cells = kernels::dehaze_cells(grid.block);
    return grid;
}

Result<NodeId> add_dehaze(pipeline::Graph& graph, NodeId input, const DehazeData& data) {
    PALOMIR_CHECK(input.value < graph.size(), "the input is a node of the graph");
    const ImageDescriptor& descriptor = graph.descriptor(input);
    // The one condition a caller can get wrong, so it returns an error; once it holds, refusals
    // further down fail a check.
    if (!detail::is_linear_rec2020(descriptor)) {
        return invalid_argument("input", "expected four-channel linear Rec.2020",
                                "dehaze cannot process its input");
    }
    // Copied before the first node is added, so that nothing below depends on the descriptor
    // reference while the graph grows.
    const ImageSize size = descriptor.size;
    const std::uint32_t S = dehaze_grid(size).block;
    // Cells along a block's side after the latest reduction, and 0 before the first. The two
    // lambdas share it: reduce writes it, and add gives it to each new node.
    std::uint32_t k = 0;
    const auto add = [&](Step step, std::initializer_list<NodeId> inputs) {
        const std::vector<NodeId> list(inputs);
        return accepted(
            graph.add(std::make_shared<DehazeNode>(step, S, size, k, data.amount), list),
            "the nodes of dehaze accept the images of its graph");
    };
    // Folds the partials further with the given operation and notes the grid width that is left.
    // Calls to it stand inside the argument list of add, so k is already updated when the body of
    // add makes the node that reads the reduction.
    const auto reduce = [&](NodeId partials, detail::PartialFold fold) {
        Result<detail::PartialReduction> reduced =
            detail::add_partial_reduction(graph, partials, S, fold);
        PALOMIR_CHECK(reduced.has_value(), "the partial reductions accept the partials of dehaze");
        k = reduced->grid_width;
        return reduced->node;
    };

    const NodeId minima_partials = add(Step::minima_partials, {input});
    const NodeId minima =
        add(Step::minima, {reduce(minima_partials, detail::PartialFold::minimum)});
    const NodeId color_partials = add(Step::color_partials, {input});
    // The colours also take the minima, so that branch has to be finished first, although the
    // colour partials need only the picture.
    const NodeId colors =
        add(Step::block_colors, {reduce(color_partials, detail::PartialFold::sum), minima});
    const NodeId airlight = add(Step::airlight, {colors});
    const NodeId guide_partials = add(Step::guide_partials, {input, airlight});
    const NodeId guide = add(Step::guide, {reduce(guide_partials, detail::PartialFold::sum)});
    const NodeId moments = add(Step::moments, {minima, guide, airlight});
    // The blur works on the small grid of blocks rather than on the picture, and its result is
    // kept as a checkpoint.
    Result<NodeId> blurred = add_gaussian_blur(graph, moments, CachePolicy::checkpoint, 1.0);
    PALOMIR_CHECK(blurred.has_value(), "the blur accepts the moments");
    // Reads the original picture again; everything between was worked out per block, and only this
    // step uses the amount.
    return add(Step::apply, {input, *blurred, airlight});
}

DehazeNode::DehazeNode(DehazeStep step, std::uint32_t block, ImageSize size, std::uint32_t cells,
                       double amount)
    : StepNode(step, k_steps), block_(block), size_(size), cells_(cells), amount_(amount) {
    // The block is a divisor in every method that works out the grid. A cell count of zero is let
    // through, because the steps before the first reduction have none; output_descriptor refuses
    // it for the steps that read a reduction.
    PALOMIR_CHECK(block_ > 0 && size_.width > 0 && size_.height > 0,
                  "dehaze works on blocks of a picture");
}

std::uint32_t DehazeNode::version() const { return 2; }

Result<ImageDescriptor> DehazeNode::output_descriptor(
    std::span<const ImageDescriptor> inputs) const {
    const std::uint32_t F = ceil_div(size_.width, block_);
    const std::uint32_t G = ceil_div(size_.height, block_);
    // Two cell counts meet here: c is what a partials step writes for each block side, and cells_
    // is what the reduction left of it. With a grid of 48 x 32 blocks and cells_ of 2, the reduced
    // image has to be 96 x 64.
    const std::uint32_t c = kernels::dehaze_cells(block_);
    const ImageSize blocks{F, G};
    const ImageSize reduced{cells_ * F, cells_ * G};
    const ImageSize one{1, 1};
    const auto picture = [&](const ImageDescriptor& d) {
        return detail::is_linear_rec2020(d) && d.size == size_;
    };
    const auto data = [](const ImageDescriptor& d, ImageSize s) {
        return detail::is_data_image(d, s);
    };
    const auto refuse = [&](std::string_view problem) {
        return detail::input_error(name(), problem);
    };
    switch (step()) {
        case Step::minima_partials:
        case Step::color_partials:
            if (!picture(inputs[0]))
                return refuse("expected the four-channel linear Rec.2020 image");
            return detail::data_image(F * c, G * c);
        case Step::minima:
        case Step::guide:
            if (cells_ == 0 || !data(inputs[0], reduced))
                return refuse("expected the partials of the blocks");
            return detail::data_image(F, G);
        case Step::block_colors:
            if (cells_ == 0 || !data(inputs[0], reduced) || !data(inputs[1], blocks)) {
                return refuse("expected the partials of the blocks and their minima");
            }
            return detail::data_image(F, G);
        case Step::airlight:
            if (!data(inputs[0], blocks)) return refuse("expected the colours of the blocks");
            return detail::data_image(1, 1);
        case Step::guide_partials:
            if (!picture(inputs[0]) || !data(inputs[1], one))
                return refuse("expected the image and the airlight");
            return detail::data_image(F * c, G * c);
        case Step::moments:
            if (!data(inputs[0], blocks) || !data(inputs[1], blocks) || !data(inputs[2], one)) {
                return refuse("expected the minima, the guide's moments, and the airlight");
            }
            return detail::data_image(F, G);
        case Step::apply:
            if (!picture(inputs[0]) || !data(inputs[1], blocks) || !data(inputs[2], one)) {
                return refuse("expected the image, the blurred moments, and the airlight");
            }
            // The result keeps the whole descriptor of the picture, so later nodes see the same
            // size and encoding as before dehazing.
            return inputs[0];
    }
    // Reached only by a value outside the enumerators, as every step returns from its own case.
    return refuse("unknown step");
}

PixelRegion DehazeNode::input_region(std::size_t index, const PixelRegion& r,
                                     std::span<const ImageDescriptor> inputs) const {
    const PixelRegion whole = pipeline::bounds(inputs[index].size);
    const std::uint32_t c = kernels::dehaze_cells(block_);
    switch (step()) {
        case Step::minima_partials:
        case Step::color_partials:
            // From cells of partials back to the picture's pixels; the picture's size is passed
            // because blocks at the right and lower edges may be cut short.
            return detail::partial_pixels(r, block_, c, size_);
        case Step::guide_partials:
            // The second input is the airlight, a single pixel, so its whole is always needed.
            return index == 0 ? detail::partial_pixels(r, block_, c, size_) : whole;
        case Step::minima:
        case Step::guide:
            return scaled(r, cells_);
        case Step::block_colors:
            // The minima lie on the same grid as the output, one pixel for each block, so their
            // region is the output's own.
            return index == 0 ? scaled(r, cells_) : r;
        case Step::airlight:
            // One output pixel depends on the colours of all blocks, so this step cannot be
            // narrowed to a tile.
            return whole;
        case Step::moments:
            // The minima are read with one block of margin on each side, cut off at the edge of
            // the grid.
            if (index == 0) return pipeline::grow_within(r, 1, whole);
            return index == 1 ? r : whole;
        case Step::apply:
            if (index == 0) return r;
            // The output is in pixels and this input in blocks, so the region becomes the blocks
            // around those pixels.
            if (index == 1) return detail::block_neighbourhood(r, block_, inputs[1].size);
            return whole;
    }
    return whole;
}

void DehazeNode::hash(Hasher& hasher) const {
    hasher.add_uint32(block_).add_uint32(size_.width).add_uint32(size_.height).add_uint32(cells_);
    // Only the last step depends on the amount. Leaving it out elsewhere keeps the hash
    // contributions of the earlier steps unchanged when the amount is altered, so their kept
    // results can still match.
    if (step() == Step::apply) hasher.add_double(amount_);
}

namespace {

kernels::shared::DehazeParameters parameters(std::uint32_t block, ImageSize size,
                                             std::uint32_t cells, double amount) {
    // Starts from zero, which leaves the geometry and the origins empty. The GPU path fills them
    // in afterwards, while the CPU path passes picture coordinates to its kernels directly.
    kernels::shared::DehazeParameters p{};
    p.width = size.width;
    p.height = size.height;
    p.blocks_x = ceil_div(size.width, block);
    p.blocks_y = ceil_div(size.height, block);
    p.block = block;
    p.cells = cells;
    p.amount = static_cast<float>(amount);
    return p;
}

}  // namespace

Status DehazeNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::DehazeParameters p = parameters(block_, size_, cells_, amount_);
    p.geometry = detail::tile_geometry(context);
    p.origins = detail::input_origins(context);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    // The buffer list is empty because the step has no storage of its own beside the images of the
    // context.
    return detail::dispatch_kernel(context, description().kernel, {}, bytes);
}

void DehazeNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const kernels::shared::DehazeParameters p = parameters(block_, size_, cells_, amount_);
    const auto plane = [&](std::size_t index) {
        const pipeline::CpuImage* image = context.inputs[index];
        // Captures the image pointer by value, since the local variable is gone once the accessor
        // is returned. The third argument is accepted and ignored.
        return [image](std::uint32_t x, std::uint32_t y, std::uint32_t = 1) {
            return detail::pixel_values(*image, x, y);
        };
    };
    pipeline::CpuImage& out = *context.output;
    const PixelRegion& region = out.region;
    // Handled apart from the loop below because its kernel works on a whole row at a time, and the
    // rows of block moments are looked up once for each row.
    if (step() == Step::apply) {
        // The airlight image has a single pixel, so one pointer serves all rows.
        const float* a = detail::pixel_values(*context.inputs[2], 0, 0);
        const pipeline::CpuImage& in = *context.inputs[0];
        for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
            kernels::dehaze_apply_row(
                p, a, detail::pixel_values(in, region.x, y), detail::pixel_values(out, region.x, y),
                region.width, region.x,
                detail::grid_rows(*context.inputs[1], block_, region.x, region.width, y));
        }
        return;
    }
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        for (std::uint32_t x = region.x; x < region.x + region.width; ++x) {
            float* target = detail::pixel_values(out, x, y);
            switch (step()) {
                case Step::minima_partials:
                    kernels::dehaze_minima_partial(p, x, y, plane(0), target);
                    break;
                case Step::minima:
                    kernels::dehaze_minima(p, x, y, plane(0), target);
                    break;
                case Step::color_partials:
                    kernels::dehaze_color_partial(p, x, y, plane(0), target);
                    break;
                case Step::block_colors:
                    kernels::dehaze_block_color(p, x, y, plane(0), plane(1), target);
                    break;
                case Step::airlight:
                    // Takes the size of the grid instead of a position, because its image has one
                    // pixel, made from all blocks.
                    kernels::dehaze_airlight(p.blocks_x, p.blocks_y, plane(0), target);
                    break;
                case Step::guide_partials:
                    kernels::dehaze_guide_partial(
                        p, x, y, plane(0), detail::pixel_values(*context.inputs[1], 0, 0), target);
                    break;
                case Step::guide:
                    kernels::dehaze_guide(p, x, y, plane(0), target);
                    break;
                case Step::moments:
                    kernels::dehaze_moments(p, x, y, plane(0), plane(1),
                                            detail::pixel_values(*context.inputs[2], 0, 0), target);
                    break;
                case Step::apply:
                    // Not reached, as this step returned above; the case keeps the switch
                    // complete.
                    break;
            }
        }
    }
}

}  // namespace palomir::operators
