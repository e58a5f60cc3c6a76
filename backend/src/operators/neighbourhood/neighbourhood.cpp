/*
 * Turns a region of image pixels into the pixels of a smaller partial image or the cells of a
 * block grid that are needed to compute it, and describes and recognises the images involved.
 * partial_pixels and block_neighbourhood answer which input region to ask for, and grid_rows later
 * picks the grid rows that serve one pixel row. Regions must hold at least one pixel, because the
 * last pixel is found as start + size - 1 in unsigned arithmetic.
 */
#include "palomir/operators/neighbourhood.hpp"

#include <algorithm>

#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators::detail {

namespace {

// [begin, end) of one axis; a partial run past the edge gives the last pixel.
struct Span {
    std::uint32_t begin;
    std::uint32_t end;
};

// The run starts where the span of the first pixel begins and stops where the span of the last
// pixel ends, so two lookups cover the pixels between them. If that leaves nothing, the result is
// [extent - 1, extent), which needs an extent of at least 1.
Span covered(std::uint32_t first, std::uint32_t count, std::uint32_t block, std::uint32_t per_block,
             std::uint32_t extent) {
    const kernels::PartialSpan a = kernels::partial_span(first, block, per_block, extent);
    const kernels::PartialSpan b =
        kernels::partial_span(first + count - 1, block, per_block, extent);
    if (a.begin >= b.end) return {extent - 1, extent};
    return {a.begin, b.end};
}

}  // namespace

bool is_linear_rec2020(const pipeline::ImageDescriptor& d) {
    return d.layout == pipeline::PixelLayout::four_channel &&
           d.encoding == pipeline::PixelEncoding::scene_linear && !d.cfa.has_value();
}

bool is_data_image(const pipeline::ImageDescriptor& d, pipeline::ImageSize size) {
    return d.layout == pipeline::PixelLayout::four_channel &&
           d.encoding == pipeline::PixelEncoding::data && !d.cfa.has_value() && d.size == size;
}

pipeline::ImageDescriptor data_image(std::uint32_t width, std::uint32_t height) {
    pipeline::ImageDescriptor d;
    d.size = {width, height};
    d.layout = pipeline::PixelLayout::four_channel;
    d.encoding = pipeline::PixelEncoding::data;
    d.white = 1.0f;
    return d;
}

pipeline::PixelRegion partial_pixels(const pipeline::PixelRegion& r, std::uint32_t block,
                                     std::uint32_t per_block, pipeline::ImageSize size) {
    const Span xs = covered(r.x, r.width, block, per_block, size.width);
    const Span ys = covered(r.y, r.height, block, per_block, size.height);
    return {xs.begin, ys.begin, xs.end - xs.begin, ys.end - ys.begin};
}

// With block 16, x = 30 and width 10 touch cells 30 / 16 = 1 to 39 / 16 = 2, and growing by 1 asks
// for cells 0 to 3 where the grid has them. The clamps to the last cell need a grid of at least
// one cell per axis.
pipeline::PixelRegion block_neighbourhood(const pipeline::PixelRegion& r, std::uint32_t block,
                                          pipeline::ImageSize grid) {
    const pipeline::PixelRegion whole = pipeline::bounds(grid);
    const std::uint32_t x0 = std::min(r.x / block, grid.width - 1);
    const std::uint32_t y0 = std::min(r.y / block, grid.height - 1);
    const std::uint32_t x1 = std::min((r.x + r.width - 1) / block, grid.width - 1);
    const std::uint32_t y1 = std::min((r.y + r.height - 1) / block, grid.height - 1);
    return pipeline::grow_within({x0, y0, x1 - x0 + 1, y1 - y0 + 1}, 1, whole);
}

kernels::GridRows grid_rows(const pipeline::CpuImage& grid, std::uint32_t block, std::uint32_t x,
                            std::uint32_t count, std::uint32_t y) {
    const pipeline::ImageSize cells = grid.descriptor.size;
    kernels::GridRows rows{};
    std::uint32_t last = 0;
    kernels::grid_columns(x, count, block, cells.width, rows.first, last);
    rows.v = kernels::block_position(y, block, cells.height);
    // Both pointers start at column rows.first, so a reader has to subtract that column from a
    // grid column before indexing.
    rows.top = pixel_values(grid, rows.first, rows.v.low);
    rows.bottom = pixel_values(grid, rows.first, rows.v.high);
    // The last column must lie in the region too.
    (void)pixel_values(grid, last, rows.v.high);
    return rows;
}

}  // namespace palomir::operators::detail
