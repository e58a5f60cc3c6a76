/*
 * Reads the picture around each point of a brush's strokes and writes one four-channel data pixel
 * per point, filling a small image of fixed width row by row. The constructor flattens the
 * optional positions into an array of floats, which input_region, the GPU encoder and the CPU loop
 * all read. Point k lands in row k / width and column k % width, and input_region must number and
 * clamp the points as the kernel does, or a tile would lack pixels that the kernel reads.
 */
#include "palomir/operators/brush_colors.hpp"

#include <algorithm>
#include <cmath>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/selection_brush.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "selection_parameters.hpp"

namespace palomir::operators {

namespace {

namespace sel = kernels::selection;

// An absent position passes; a present one needs both coordinates finite.
bool finite_positions(const BrushColorsData& data) {
    return std::all_of(data.positions.begin(), data.positions.end(), [](const auto& p) {
        return !p || (std::isfinite(p->x) && std::isfinite(p->y));
    });
}

kernels::shared::BrushColorsParameters parameters_of(std::size_t count, pipeline::ImageSize image) {
    kernels::shared::BrushColorsParameters p{};
    const detail::FloatMatrix m = detail::to_float_matrix(color::rec2020_to_xyz());
    std::copy(m.begin(), m.end(), p.to_xyz);
    p.width = sel::k_brush_color_width;
    p.count = static_cast<std::uint32_t>(count);
    // The size of the whole picture, not of the tile in memory, so a position means the same pixel
    // however the work is divided.
    p.image_width = image.width;
    p.image_height = image.height;
    return p;
}

}  // namespace

BrushColorsNode::BrushColorsNode(BrushColorsData data) : data_(std::move(data)) {
    PALOMIR_CHECK(!data_.positions.empty(), "a brush has points");
    PALOMIR_CHECK(finite_positions(data_), "the positions are finite");
    // Two floats a point: x of point k is at 2k and y at 2k + 1.
    positions_.reserve(2 * data_.positions.size());
    for (const std::optional<ImagePoint>& p : data_.positions) {
        // An absent point keeps its slot as a pair of -1, so the indices of the points after it do
        // not shift.
        positions_.push_back(p ? static_cast<float>(p->x) : -1.0f);
        positions_.push_back(p ? static_cast<float>(p->y) : -1.0f);
    }
}

std::string_view BrushColorsNode::name() const { return "selection.brush_colors"; }
std::uint32_t BrushColorsNode::version() const { return 1; }
std::size_t BrushColorsNode::input_count() const { return 1; }
pipeline::CachePolicy BrushColorsNode::cache_policy() const {
    return pipeline::CachePolicy::checkpoint;
}

Result<pipeline::ImageDescriptor> BrushColorsNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& image = inputs[0];
    if (image.layout != pipeline::PixelLayout::four_channel ||
        image.encoding != pipeline::PixelEncoding::scene_linear) {
        return detail::input_error(name(), "expected four-channel linear Rec.2020");
    }
    pipeline::ImageDescriptor output;
    // The size follows from the number of points alone; the picture's size plays no part.
    output.size = {sel::k_brush_color_width, detail::brush_color_rows(data_.positions.size())};
    output.layout = pipeline::PixelLayout::four_channel;
    output.encoding = pipeline::PixelEncoding::data;
    output.white = 1.0f;
    return output;
}

// Unites the windows of the points whose output pixels lie in the requested region. Points that
// are close in the output may be far apart in the picture, so even a small request can need a
// large rectangle.
pipeline::PixelRegion BrushColorsNode::input_region(
    std::size_t, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageSize size = inputs[0].size;
    pipeline::PixelRegion needed;
    for (std::uint32_t row = output.y; row < output.y + output.height; ++row) {
        for (std::uint32_t column = output.x; column < output.x + output.width; ++column) {
            const std::uint64_t k = std::uint64_t{row} * sel::k_brush_color_width + column;
            // The last row may be only partly filled. With a width of 4 and 6 points, row 1 would
            // stop at column 2, where k = 1 * 4 + 2 = 6.
            if (k >= data_.positions.size()) break;
            const float x = positions_[2 * k];
            const float y = positions_[2 * k + 1];
            // Passes over each point with a negative x, which includes the -1 of an absent
            // position.
            if (!(x >= 0.0f)) continue;
            // As the kernel finds the window: on the clamped, floored position.
            const auto px = static_cast<std::uint32_t>(
                std::floor(std::min(std::max(x, 0.0f), static_cast<float>(size.width - 1))));
            // In a picture 100 rows high, a y of 120.6 gives row 99 and a y of -3 gives row 0.
            const auto py = static_cast<std::uint32_t>(
                std::floor(std::min(std::max(y, 0.0f), static_cast<float>(size.height - 1))));
            // One pixel of margin on each side makes a window of 3 by 3, cut off at the picture's
            // edges.
            needed = pipeline::unite(
                needed, pipeline::grow_within({px, py, 1, 1}, 1, pipeline::bounds(size)));
        }
    }
    // No point asked for a pixel, yet the request must not be empty, so the first pixel stands in.
    if (needed.empty()) return {0, 0, 1, 1};
    return needed;
}

void BrushColorsNode::hash(Hasher& hasher) const {
    hasher.add_uint64(data_.positions.size());
    for (const std::optional<ImagePoint>& p : data_.positions) {
        // The flag goes in before the coordinates, so an absent point and a present one never hash
        // alike by running together.
        hasher.add_bool(p.has_value());
        if (p) hasher.add_double(p->x).add_double(p->y);
    }
}

Status BrushColorsNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::BrushColorsParameters p =
        parameters_of(data_.positions.size(), context.inputs[0].descriptor->size);
    p.geometry = detail::tile_geometry(context);
    // The positions are bound whole for each tile, since the kernel's index k counts from the
    // first point of the brush.
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p),
                                       {1, std::as_bytes(std::span(positions_))}};
    return detail::dispatch_kernel(context, "selection_brush_colors", {}, bytes);
}

void BrushColorsNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& image = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const kernels::shared::BrushColorsParameters p =
        parameters_of(data_.positions.size(), image.descriptor.size);
    // Takes coordinates in the whole picture; the kernel may ask only for pixels inside the region
    // that input_region requested.
    const auto pixel = [&](std::int64_t x, std::int64_t y) {
        return detail::pixel_values(image, static_cast<std::uint32_t>(x),
                                    static_cast<std::uint32_t>(y));
    };
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        for (std::uint32_t x = region.x; x < region.x + region.width; ++x) {
            const std::uint64_t k = std::uint64_t{y} * sel::k_brush_color_width + x;
            sel::brush_colors_pixel(p, positions_.data(), k, detail::pixel_values(out, x, y),
                                    pixel);
        }
    }
}

}  // namespace palomir::operators
