/*
 * Folds runs of neighbouring cells within tiles into fewer cells, by sum, minimum or sum with
 * maximum. A tile has a grid of cells along both axes, and a cell is a small rectangle of pixels.
 * The constructor fixes the fold and the geometry; from these the node derives its output size,
 * the input pixels a region needs, its hash and the kernel parameters. The GPU and CPU paths build
 * those parameters through the same helper, so they describe the same reduction.
 */
#include "palomir/kernels/partial_reduce.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/reductions.hpp"
#include "partials.hpp"

namespace palomir::operators::detail {

namespace {

using kernels::partial_cell_run;

// The input pixels [begin, end) that output pixels [start, start + length)
// of one axis read: from the run of the first cell they touch to the run of
// the last, in whole cells.
struct Span {
    std::uint64_t begin;
    std::uint64_t end;
};

// Needs a length of at least 1, since the last pixel is found by subtracting one. With a step of
// 2, output pixels 3 to 6 lie in cells 1 to 3, so the span runs from the start of the run of cell
// 1 to the end of the run of cell 3, times 2.
Span input_span(std::uint64_t start, std::uint64_t length, std::uint32_t grid, std::uint32_t step,
                std::uint64_t extent) {
    // Cells along the whole input axis, over all its tiles, not within one tile.
    const std::uint64_t cells = extent / step;
    const kernels::CellRun first = partial_cell_run(start / step, grid, cells);
    const kernels::CellRun last = partial_cell_run((start + length - 1) / step, grid, cells);
    return {first.begin * step, last.end * step};
}

}  // namespace

PartialReduceNode::PartialReduceNode(PartialFold fold, std::uint32_t grid_width,
                                     std::uint32_t grid_height, std::uint32_t step_x,
                                     std::uint32_t step_y)
    : fold_(fold),
      grid_width_(grid_width),
      grid_height_(grid_height),
      step_x_(step_x),
      step_y_(step_y) {
    // Zeros have to be refused here because later methods divide by the steps and by grid times
    // step.
    PALOMIR_CHECK(grid_width > 0 && grid_height > 0 && step_x > 0 && step_y > 0,
                  "partials have cells of pixels along both axes");
    // The fold also travels to the kernel as a plain number, so a value outside the enumerators
    // must not get past this point. It also means that `name` finds a case for it.
    PALOMIR_CHECK(fold == PartialFold::sum || fold == PartialFold::minimum ||
                      fold == PartialFold::sum_maximum,
                  "a partial fold is sum, minimum or sum with maximum");
}

std::string_view PartialReduceNode::name() const {
    switch (fold_) {
        case PartialFold::sum:
            return "analysis.partial_sum";
        case PartialFold::minimum:
            return "analysis.partial_minimum";
        case PartialFold::sum_maximum:
            return "analysis.partial_sum_maximum";
    }
    return {};
}

std::uint32_t PartialReduceNode::version() const { return 1; }
std::size_t PartialReduceNode::input_count() const { return 1; }
pipeline::CachePolicy PartialReduceNode::cache_policy() const {
    return pipeline::CachePolicy::none;
}

Result<pipeline::ImageDescriptor> PartialReduceNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& in = inputs[0];
    // Multiplied in 64 bits, as the product of two 32-bit values may not fit in 32.
    const std::uint64_t tile_width = std::uint64_t{grid_width_} * step_x_;
    const std::uint64_t tile_height = std::uint64_t{grid_height_} * step_y_;
    // The image must consist of whole tiles along both axes. A grid of 3 cells with a step of 2
    // makes tiles of 6 pixels, so a width of 12 is accepted and 14 is refused.
    if (!is_partials_image(in) || in.size.width % tile_width != 0 ||
        in.size.height % tile_height != 0) {
        return input_error(name(), "expected four-channel intermediate partials of whole blocks");
    }
    pipeline::ImageDescriptor out = in;
    // Just the size changes; layout and encoding carry over, so the output can be the input of
    // another fold.
    out.size = {static_cast<std::uint32_t>(
                    kernels::partial_output_extent(in.size.width, grid_width_, step_x_)),
                static_cast<std::uint32_t>(
                    kernels::partial_output_extent(in.size.height, grid_height_, step_y_))};
    return out;
}

pipeline::PixelRegion PartialReduceNode::input_region(
    std::size_t, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor> inputs) const {
    // Must come before `input_span`, which cannot take a length of zero.
    if (output.empty()) return {};
    const pipeline::ImageSize size = inputs[0].size;
    const Span x = input_span(output.x, output.width, grid_width_, step_x_, size.width);
    const Span y = input_span(output.y, output.height, grid_height_, step_y_, size.height);
    return {static_cast<std::uint32_t>(x.begin), static_cast<std::uint32_t>(y.begin),
            static_cast<std::uint32_t>(x.end - x.begin),
            static_cast<std::uint32_t>(y.end - y.begin)};
}

// Covers all five settings, since nodes in a chain of folds may differ in nothing but their grid.
// The fold enters by its numeric value, so renumbering the enumerators changes the hash.
void PartialReduceNode::hash(Hasher& hasher) const {
    hasher.add_uint32(static_cast<std::uint32_t>(fold_))
        .add_uint32(grid_width_)
        .add_uint32(grid_height_)
        .add_uint32(step_x_)
        .add_uint32(step_y_);
}

namespace {

// The values are set by position, so their order has to follow the fields of the parameter
// structure. Width and height or the two steps could be swapped without an error from the
// compiler.
kernels::shared::PartialReduceParameters parameters_of(
    const kernels::shared::TileGeometry& geometry, pipeline::ImageSize input, PartialFold fold,
    std::uint32_t grid_width, std::uint32_t grid_height, std::uint32_t step_x,
    std::uint32_t step_y) {
    return {geometry,    input.width, input.height, grid_width,
            grid_height, step_x,      step_y,       static_cast<std::uint32_t>(fold)};
}

}  // namespace

Status PartialReduceNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const kernels::shared::PartialReduceParameters parameters =
        parameters_of(tile_geometry(context), context.inputs[0].descriptor->size, fold_,
                      grid_width_, grid_height_, step_x_, step_y_);
    const gpu::BytesBinding bytes[] = {bytes_binding(0, parameters)};
    return dispatch_kernel(context, "analysis_partial_reduce", {}, bytes);
}

void PartialReduceNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    // The geometry is filled in by hand here: origin and size of the output region, then the
    // origin of the input region. The GPU path takes it from its context.
    const kernels::shared::PartialReduceParameters parameters =
        parameters_of({region.x, region.y, region.width, region.height, in.region.x, in.region.y},
                      in.descriptor.size, fold_, grid_width_, grid_height_, step_x_, step_y_);
    // Lets the kernel read by coordinates in the whole image, the same system that `i` and `j` use
    // for the output.
    const auto pixel = [&](std::uint64_t x, std::uint64_t y) {
        return pixel_values(in, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    };
    for (std::uint32_t j = region.y; j < region.y + region.height; ++j) {
        for (std::uint32_t i = region.x; i < region.x + region.width; ++i) {
            kernels::partial_reduce_pixel(pixel, parameters, i, j, pixel_values(out, i, j));
        }
    }
}

}  // namespace palomir::operators::detail
