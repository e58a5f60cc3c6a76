/*
 * Warps an image through a coarse grid of source points. remap_data calls the mapping once per
 * grid node, every step canvas pixels, and stores the points as pairs of floats; RemapNode then
 * computes its output from that grid without calling the mapping again. remap_grid_part picks the
 * nodes around an output tile, which input_region uses to find the input pixels to request and
 * encode_gpu to cut out the block it sends. run_cpu reads the whole grid in place instead. The
 * grid is immutable and shared between copies of RemapData.
 */
#include "palomir/operators/remap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

Error refused(std::string argument, std::string reason) {
    return invalid_argument(std::move(argument), std::move(reason), "an argument is not valid");
}

// Rounds length / step up and adds one, so that each pixel has a node at or before it and another
// after it: 100 pixels at step 16 give 7 + 1 = 8 nodes, at 0 to 112. The shift replaces a division
// and holds only for a power of two. The sum is 64-bit so that a large step cannot wrap it.
std::uint32_t node_count(std::uint32_t length, std::uint32_t step) {
    const auto shift = static_cast<std::uint32_t>(std::countr_zero(step));
    return static_cast<std::uint32_t>(((std::uint64_t{length} + step - 1) >> shift) + 1);
}

// The order matters: the power of two comes before the counts derived from it, and the null test
// before the grid is read. The factor 2 is for the x and y of a node.
bool data_valid(const RemapData& data) {
    return std::has_single_bit(data.step) &&
           data.columns == node_count(data.canvas.width, data.step) &&
           data.rows == node_count(data.canvas.height, data.step) && data.grid != nullptr &&
           data.grid->size() == std::uint64_t{data.columns} * data.rows * 2;
}

std::uint32_t shift_of(const RemapData& data) {
    return static_cast<std::uint32_t>(std::countr_zero(data.step));
}

}  // namespace

// Refuses empty or oversized images and canvases before any node count is taken, then samples the
// mapping row by row. A node's x lies at (r * columns + c) * 2 and its y right after it, a layout
// that input_region and remap_grid_block index directly.
Result<RemapData> remap_data(const RemapMapping& mapping, pipeline::ImageSize input_size,
                             pipeline::ImageSize canvas, std::uint32_t step) {
    if (input_size.width == 0 || input_size.height == 0) {
        return refused("input_size", "the image is empty");
    }
    if (input_size.width > k_max_geometry_side || input_size.height > k_max_geometry_side) {
        return refused("input_size", "the image is larger than 16777216 pixels on a side");
    }
    if (canvas.width == 0 || canvas.height == 0) return refused("canvas", "the canvas is empty");
    if (canvas.width > k_max_geometry_side || canvas.height > k_max_geometry_side) {
        return refused("canvas", "the canvas is larger than 16777216 pixels on a side");
    }
    if (!std::has_single_bit(step)) {
        return refused("step", fmt::format("{} is not a power of two, which lets the kernel find "
                                           "each pixel's cell exactly",
                                           step));
    }
    RemapData data;
    data.input_size = input_size;
    data.canvas = canvas;
    data.step = step;
    data.columns = node_count(canvas.width, step);
    data.rows = node_count(canvas.height, step);
    // The mapping is called once per node and the grid travels with every
    // tile: a node per pixel of a large canvas would not fit either.
    if (std::uint64_t{data.columns} * data.rows > k_max_remap_nodes) {
        return refused("step", fmt::format("the grid of {}x{} nodes is larger than 16777216 nodes",
                                           data.columns, data.rows));
    }
    std::vector<float> grid;
    grid.reserve(std::size_t{data.columns} * data.rows * 2);
    for (std::uint32_t r = 0; r < data.rows; ++r) {
        for (std::uint32_t c = 0; c < data.columns; ++c) {
            // The last column and row can lie beyond the canvas, such as x = 112 for a width of
            // 100 at step 16, so the mapping is also asked about points outside it.
            const std::optional<ImagePoint> source =
                mapping({static_cast<double>(step) * c, static_cast<double>(step) * r});
            // A point may be missing, not finite or absurdly far away. The limit of 1e20 is well
            // inside the range of a float, so the narrowing below cannot overflow. Both
            // coordinates of an unusable node get the marker, which lets a reader test the first
            // alone.
            const bool usable = source && std::isfinite(source->x) && std::isfinite(source->y) &&
                                std::abs(source->x) <= 1e20 && std::abs(source->y) <= 1e20;
            grid.push_back(usable ? static_cast<float>(source->x) : kernels::k_remap_marker);
            grid.push_back(usable ? static_cast<float>(source->y) : kernels::k_remap_marker);
        }
    }
    data.grid = std::make_shared<const std::vector<float>>(std::move(grid));
    return data;
}

RemapNode::RemapNode(RemapData data) : data_(std::move(data)) {
    PALOMIR_CHECK(data_valid(data_), "the remap data was made by remap_data");
}

std::string_view RemapNode::name() const { return "remap"; }
std::uint32_t RemapNode::version() const { return 1; }
std::size_t RemapNode::input_count() const { return 1; }
pipeline::CachePolicy RemapNode::cache_policy() const { return pipeline::CachePolicy::checkpoint; }

Result<pipeline::ImageDescriptor> RemapNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& input = inputs[0];
    if (input.layout != pipeline::PixelLayout::four_channel ||
        input.encoding != pipeline::PixelEncoding::scene_linear) {
        return detail::input_error(name(), "expected four-channel linear Rec.2020");
    }
    // The grid holds pixel positions in an image of exactly this size, so it does not fit another
    // one.
    if (input.size != data_.input_size) {
        return detail::input_error(
            name(),
            fmt::format("the input is {}x{} pixels, not the {}x{} of the grid", input.size.width,
                        input.size.height, data_.input_size.width, data_.input_size.height));
    }
    pipeline::ImageDescriptor output = input;
    output.size = data_.canvas;
    return output;
}

// Takes the bounding box of the usable source points around the tile, widens it by 3 pixels on
// each side and clips it to the image.
pipeline::PixelRegion RemapNode::input_region(std::size_t, const pipeline::PixelRegion& output,
                                              std::span<const pipeline::ImageDescriptor>) const {
    const detail::RemapGridPart part = detail::remap_grid_part(data_, output);
    const std::vector<float>& grid = *data_.grid;
    float min_x = INFINITY;
    float min_y = INFINITY;
    float max_x = -INFINITY;
    float max_y = -INFINITY;
    bool any = false;
    for (std::uint32_t r = part.first_row; r <= part.last_row; ++r) {
        for (std::uint32_t c = part.first_column; c <= part.last_column; ++c) {
            const std::size_t i = (std::size_t{r} * data_.columns + c) * 2;
            // Marker nodes have no source point; letting one in would stretch the box towards the
            // marker's value.
            if (grid[i] < kernels::k_remap_marker_limit) continue;
            any = true;
            min_x = std::min(min_x, grid[i]);
            max_x = std::max(max_x, grid[i]);
            min_y = std::min(min_y, grid[i + 1]);
            max_y = std::max(max_y, grid[i + 1]);
        }
    }
    // With no usable node a single pixel is still requested, because run_cpu checks that its input
    // holds some of the image.
    if (!any) return {0, 0, 1, 1};
    // Turns a range of coordinates into a start and a length of at least 1. From 10.4 to 20.6 with
    // limit 100 gives 7 and 24, so start 7 and length 17; from 150 to 160, wholly outside, both
    // ends clamp to 100 and the result is the last pixel, start 99 and length 1.
    const auto span = [](double low, double high, std::uint32_t limit, std::uint32_t& start,
                         std::uint32_t& length) {
        // Clamped while still a double: coordinates reach 1e20, and converting a value outside the
        // range of the integer type is undefined.
        const double l = std::clamp(std::floor(low - 3.0), 0.0, static_cast<double>(limit));
        const double h = std::clamp(std::ceil(high + 3.0), 0.0, static_cast<double>(limit));
        start = std::min(static_cast<std::uint32_t>(l), limit - 1);
        length = std::max(static_cast<std::uint32_t>(h), start + 1) - start;
    };
    pipeline::PixelRegion region;
    span(min_x, max_x, data_.input_size.width, region.x, region.width);
    span(min_y, max_y, data_.input_size.height, region.y, region.height);
    return region;
}

// columns and rows are not hashed since they follow from the canvas and the step. The grid goes in
// by its values rather than its pointer, so equal grids built separately hash alike.
void RemapNode::hash(Hasher& hasher) const {
    hasher.add_uint32(data_.input_size.width).add_uint32(data_.input_size.height);
    hasher.add_uint32(data_.canvas.width).add_uint32(data_.canvas.height);
    hasher.add_uint32(data_.step);
    for (const float v : *data_.grid) hasher.add_float(v);
}

Status RemapNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const detail::RemapGridPart part = detail::remap_grid_part(data_, context.output_region);
    // Only this tile's nodes are sent, so the parameters also carry the block's first column,
    // first row and width for finding a node in it. The span below views this vector without
    // owning it, so it must live through the dispatch call.
    const std::vector<float> block = detail::remap_grid_block(data_, part);
    const kernels::shared::RemapParameters parameters{
        detail::tile_geometry(context),          data_.input_size.width, data_.input_size.height,
        static_cast<float>(data_.step),          part.first_column,      part.first_row,
        part.last_column - part.first_column + 1};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters),
                                       {1, std::as_bytes(std::span(block))}};
    return detail::dispatch_kernel(context, "remap", {}, bytes);
}

void RemapNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    // The window handed to the sampler covers only pixels that are both in the input buffer and
    // inside the image.
    const pipeline::PixelRegion held =
        pipeline::intersect(in.region, pipeline::bounds(data_.input_size));
    PALOMIR_CHECK(!held.empty(), "the remap's input holds pixels of the image");
    const kernels::SampleWindow window{held.x, held.y, std::int64_t{held.x} + held.width,
                                       std::int64_t{held.y} + held.height};
    // The whole grid is used here, so its origin is node 0, 0 and its row length is the full
    // column count.
    const kernels::RemapGridView grid{data_.grid->data(), 0, 0, data_.columns, data_.rows};
    const auto texel = [&](std::int64_t col, std::int64_t row) {
        return detail::pixel_values(in, static_cast<std::uint32_t>(col),
                                    static_cast<std::uint32_t>(row));
    };
    const std::uint32_t shift = shift_of(data_);
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        float* target = detail::pixel_values(out, region.x, y);
        for (std::uint32_t x = region.x; x < region.x + region.width; ++x, target += 4) {
            kernels::remap_output_pixel(grid, shift, data_.input_size.width,
                                        data_.input_size.height, texel, window, x, y, target);
        }
    }
}

namespace detail {

// Finds the nodes at the corners of the cells that the tile touches, both ends included. With step
// 16 and 8 columns, x = 30 and width 40 reach pixel 69, so the columns run from 30 >> 4 = 1 to (69
// >> 4) + 1 = 5. A width or height of 0 counts as 1, which keeps the subtraction from wrapping,
// and the results are held within the grid.
RemapGridPart remap_grid_part(const RemapData& data, const pipeline::PixelRegion& output) {
    const std::uint32_t shift = shift_of(data);
    const std::uint64_t right = std::uint64_t{output.x} + std::max(output.width, 1u) - 1;
    const std::uint64_t bottom = std::uint64_t{output.y} + std::max(output.height, 1u) - 1;
    RemapGridPart part;
    part.first_column = std::min(output.x >> shift, data.columns - 1);
    part.first_row = std::min(output.y >> shift, data.rows - 1);
    part.last_column =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(data.columns - 1, (right >> shift) + 1));
    part.last_row =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(data.rows - 1, (bottom >> shift) + 1));
    return part;
}

// Copies the rows of the part one after another without gaps. Node (r, c) of the grid ends up at
// ((r - first_row) * columns + c - first_column) * 2, where columns is the width of the part and
// not of the grid.
std::vector<float> remap_grid_block(const RemapData& data, const RemapGridPart& part) {
    std::vector<float> block;
    const std::uint32_t columns = part.last_column - part.first_column + 1;
    block.reserve(std::size_t{columns} * (part.last_row - part.first_row + 1) * 2);
    for (std::uint32_t r = part.first_row; r <= part.last_row; ++r) {
        const auto begin =
            data.grid->begin() +
            static_cast<std::ptrdiff_t>((std::size_t{r} * data.columns + part.first_column) * 2);
        block.insert(block.end(), begin, begin + static_cast<std::ptrdiff_t>(columns) * 2);
    }
    return block;
}

}  // namespace detail

}  // namespace palomir::operators
