/*
 * Computes the weight image of one selection: a single channel, with a value per pixel of the
 * mapped image. The constructor checks the record and works out whether a brush needs the colours
 * under its points; the input count, the descriptor checks, the input regions and the choice of
 * brush kernel follow from that. encode_gpu and run_cpu are twins: both test the shapes in the
 * same order, build the same parameter blocks through the detail helpers, and treat whatever is
 * left at the end as the whole image. hash has to cover what those two read, so a new parameter
 * belongs in all three places.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/selection.hpp"
#include "selection_parameters.hpp"

namespace palomir::operators {

namespace {

using namespace kernels::shared;
namespace sel = kernels::selection;

}  // namespace

SelectionNode::SelectionNode(SelectionData data) : data_(std::move(data)) {
    // Checks data_ and not the argument, which has already been moved from. The record is rebuilt
    // through selection_data just to run its tests again; the result is dropped.
    PALOMIR_CHECK(selection_data(data_.shape, data_.invert, data_.amount, data_.mapping).ok(),
                  "the selection was made by selection_data");
    if (const auto* brush = std::get_if<BrushSelection>(&data_.shape)) {
        // Settled once here, since the record is not changed afterwards and the number of inputs
        // must stay the same for the node's life.
        automatic_ = needs_brush_colors(brush->strokes);
    }
}

std::string_view SelectionNode::name() const { return "selection"; }
std::uint32_t SelectionNode::version() const { return 1; }
// Input 1 holds the colours under the brush's points and exists just for a brush that needs them,
// so other code must test automatic_ before it touches inputs[1].
std::size_t SelectionNode::input_count() const { return automatic_ ? 2 : 1; }

// A luminance range costs a few comparisons a pixel of the lightness image:
// it is computed wherever its weight is read, in the pass of the blend,
// instead of being kept. The other kinds are rendered once and kept.
pipeline::CachePolicy SelectionNode::cache_policy() const {
    return reads_lightness() ? pipeline::CachePolicy::none : pipeline::CachePolicy::checkpoint;
}

// True where the weight of a pixel depends on that same pixel of the picture and on no neighbour.
// An automatic brush is left out because it reads the 3 x 3 pixels around each one.
bool SelectionNode::reads_own_pixel(std::size_t index) const {
    return index == 0 && (reads_lightness() || std::holds_alternative<ColorRange>(data_.shape));
}

// False for input 0 of a gradient, a raster, the whole image or a plain brush: their weights come
// from the position or from the record, and the input gives them no more than its size.
bool SelectionNode::reads_input_pixels(std::size_t index) const {
    return index == 1 || automatic_ || reads_lightness() ||
           std::holds_alternative<ColorRange>(data_.shape);
}

bool SelectionNode::reads_lightness() const {
    return std::holds_alternative<LuminanceRange>(data_.shape);
}

// Tests the inputs in the order kind, brush colours, size, and reports the first that fails. Kinds
// that never read a pixel still demand the linear picture, so one upstream image serves them all
// except the luminance range.
Result<pipeline::ImageDescriptor> SelectionNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& image = inputs[0];
    if (reads_lightness()) {
        if (image.layout != pipeline::PixelLayout::single_channel ||
            image.encoding != pipeline::PixelEncoding::data) {
            return detail::input_error(name(), "expected the lightness of the picture");
        }
    } else if (image.layout != pipeline::PixelLayout::four_channel ||
               image.encoding != pipeline::PixelEncoding::scene_linear) {
        return detail::input_error(name(), "expected four-channel linear Rec.2020");
    }
    if (automatic_) {
        const pipeline::ImageDescriptor& colors = inputs[1];
        // Each point has one pixel in the colours image, filled row by row, so the point count
        // fixes the height. At 256 to a row, 600 points need 3 rows, and an image of 2 or 4 rows
        // is refused.
        const std::uint64_t points =
            brush_point_count(std::get<BrushSelection>(data_.shape).strokes);
        if (colors.layout != pipeline::PixelLayout::four_channel ||
            colors.encoding != pipeline::PixelEncoding::data ||
            colors.size.width != sel::k_brush_color_width ||
            colors.size.height != detail::brush_color_rows(points)) {
            return detail::input_error(name(), "expected the colours under the brush's points");
        }
    }
    // The geometric kernels turn output pixels into source points through the mapping, so with an
    // image of another size the shape would land in the wrong place. The test also runs for the
    // kinds that ignore the mapping.
    if (detail::mapped_size(data_.mapping) != image.size) {
        return detail::input_error(name(), "the image is not the one the source mapping describes");
    }
    pipeline::ImageDescriptor output;
    output.size = image.size;
    output.layout = pipeline::PixelLayout::single_channel;
    output.encoding = pipeline::PixelEncoding::data;
    output.white = 1.0f;
    return output;
}

pipeline::PixelRegion SelectionNode::input_region(
    std::size_t index, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor> inputs) const {
    // The tile does not limit which points matter: a stroke that reaches it can have its colours
    // in any row. The whole colours image is therefore asked for.
    if (index == 1) return pipeline::bounds(inputs[1].size);
    // The automatic mask averages the 3 x 3 pixels around each one.
    if (automatic_) return pipeline::grow_within(output, 1, pipeline::bounds(inputs[0].size));
    return output;
}

namespace {

// The warp by what the kernels read of it: canvas, block (without its tile
// geometry) and lens.
void hash_warp(Hasher& hasher, const SourceWarp& warp) {
    WarpParameters block = warp.parameters;
    // The tile geometry belongs to one dispatch, not to the selection. Left in, it could give
    // equal selections different hashes.
    block.geometry = {};
    hasher.add_uint32(warp.canvas.width).add_uint32(warp.canvas.height);
    // Takes the raw bytes of the whole block, so a field added to WarpParameters is covered
    // without a change here.
    hasher.add_bytes(std::as_bytes(std::span(&block, 1)));
    // The flag goes in before the optional part, so that a warp without a lens cannot be mistaken
    // for one whose lens bytes follow.
    hasher.add_bool(warp.lens.has_value());
    if (warp.lens) {
        hasher.add_bytes(std::as_bytes(std::span(&warp.lens->parameters, 1)));
        hasher.add_bytes(std::as_bytes(std::span(warp.lens->tables)));
    }
}

void hash_mapping(Hasher& hasher, const SourceMapping& mapping) {
    hasher.add_uint32(mapping.source.width);
    hasher.add_uint32(mapping.source.height);
    hasher.add_bool(mapping.warp.has_value());
    if (mapping.warp) hash_warp(hasher, *mapping.warp);
}

// Adds the fields of one shape, by one overload per kind; std::visit does not compile if a kind
// has none. The mapping is added just for the kinds whose weight depends on where a pixel lies in
// the source. Adding it to the others would change their hash when the lens or the crop changes,
// though their weights would not.
struct ShapeHasher {
    Hasher& hasher;
    const SourceMapping& mapping;

    void operator()(const LinearGradient& g) const {
        hasher.add_double(g.start_x).add_double(g.start_y).add_double(g.end_x).add_double(g.end_y);
        hash_mapping(hasher, mapping);
    }
    void operator()(const RadialGradient& g) const {
        hasher.add_double(g.centre_x).add_double(g.centre_y).add_double(g.radius_x);
        hasher.add_double(g.radius_y).add_double(g.rotation).add_double(g.feather);
        hash_mapping(hasher, mapping);
    }
    void operator()(const BrushSelection& brush) const {
        hasher.add_uint64(brush.strokes.size());
        for (const BrushStroke& stroke : brush.strokes) {
            hasher.add_uint8(static_cast<std::uint8_t>(stroke.mode)).add_bool(stroke.auto_mask);
            hasher.add_double(stroke.radius).add_double(stroke.feather).add_double(stroke.flow);
            // The count goes in ahead of the points to mark where a stroke ends. Without the
            // counts, the boundary between two strokes would show only through the settings that
            // happen to follow.
            hasher.add_uint64(stroke.points.size());
            for (const BrushPoint& point : stroke.points) {
                hasher.add_double(point.x).add_double(point.y).add_double(point.pressure);
            }
        }
        hash_mapping(hasher, mapping);
    }
    // No mapping here: the weight follows from the lightness of the pixel, wherever it lies.
    void operator()(const LuminanceRange& range) const {
        hasher.add_double(range.low).add_double(range.high).add_double(range.falloff);
    }
    void operator()(const ColorRange& range) const {
        hasher.add_uint64(range.samples.size());
        for (const WorkingColor& sample : range.samples) {
            hasher.add_double(sample.red).add_double(sample.green).add_double(sample.blue);
        }
        hasher.add_double(range.range);
    }
    void operator()(const RasterSelection& selection) const {
        const MaskRaster& raster = *selection.raster;
        // The identity stands in for the samples, which are not read here. Two rasters with
        // different samples must therefore carry different identities.
        hasher.add_uint64(raster.identity.high).add_uint64(raster.identity.low);
        hasher.add_uint32(raster.width).add_uint32(raster.height).add_uint32(raster.channels);
        hasher.add_uint64(selection.instances.size());
        hasher.add_bytes(std::as_bytes(std::span(selection.instances)));
        hasher.add_bool(selection.placement.has_value());
        if (selection.placement) {
            const RasterPlacement& p = *selection.placement;
            hasher.add_double(p.centre_x).add_double(p.centre_y).add_double(p.scale);
            hasher.add_double(p.rotation);
        }
        hash_mapping(hasher, mapping);
    }
    // Nothing to add: the kind, the inversion and the amount, which hash adds for every shape, say
    // it all.
    void operator()(const WholeImage&) const {}
};

}  // namespace

void SelectionNode::hash(Hasher& hasher) const {
    // The kind goes first, so that two kinds with the same numbers differ. It is the position in
    // the variant, so reordering the alternatives changes the hashes of the kinds that move.
    hasher.add_uint64(data_.shape.valueless_by_exception() ? ~std::uint64_t{0}
                                                           : data_.shape.index());
    hasher.add_bool(data_.invert);
    hasher.add_double(data_.amount);
    std::visit(ShapeHasher{hasher, data_.mapping}, data_.shape);
}

namespace {

// Records one kind's kernel: the block at 0, then `rest`.
template <typename Block>
Status dispatch_block(pipeline::GpuNodeContext& context, std::string_view kernel,
                      const Block& block, std::span<const gpu::BytesBinding> rest = {},
                      std::span<const gpu::BufferBinding> buffers = {}) {
    // Room for the block and at most three entries of `rest`. The brush uses all four places, with
    // lens tables, points and strokes after its block; a kernel with one more byte binding needs a
    // larger array, since the copy below does not check.
    std::array<gpu::BytesBinding, 4> bytes{};
    bytes[0] = detail::bytes_binding(0, block);
    std::copy(rest.begin(), rest.end(), bytes.begin() + 1);
    // Passes on just the entries that were filled, not the empty ones at the end of the array.
    return detail::dispatch_kernel(context, kernel, buffers,
                                   std::span(bytes.data(), 1 + rest.size()));
}

}  // namespace

// Picks the kernel by shape and binds its block at 0. The bindings are views of the local blocks
// and vectors, so these are declared in the branch that dispatches and live until the call has
// returned.
Status SelectionNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const TileGeometry geometry = detail::tile_geometry(context);
    // Slot 1 of the geometric kernels. It is bound without a lens too, when lens_tables gives
    // zeros and the `lens` flag in the header stays 0.
    const gpu::BytesBinding lens{1, std::as_bytes(detail::lens_tables(data_.mapping))};
    const detail::SelectionFrame frame{data_, geometry};
    if (const auto* g = std::get_if<LinearGradient>(&data_.shape)) {
        const LinearSelectionParameters p = detail::linear_parameters(frame, *g);
        const gpu::BytesBinding rest[] = {lens};
        return dispatch_block(context, "selection_linear", p, rest);
    }
    if (const auto* g = std::get_if<RadialGradient>(&data_.shape)) {
        const RadialSelectionParameters p = detail::radial_parameters(frame, *g);
        const gpu::BytesBinding rest[] = {lens};
        return dispatch_block(context, "selection_radial", p, rest);
    }
    if (const auto* brush = std::get_if<BrushSelection>(&data_.shape)) {
        const detail::BrushBuffers buffers = detail::brush_buffers(frame, *brush);
        const BrushSelectionParameters p = detail::brush_parameters(frame, *brush);
        const gpu::BytesBinding rest[] = {lens,
                                          {2, std::as_bytes(std::span(buffers.points))},
                                          {3, std::as_bytes(std::span(buffers.strokes))}};
        // The kernel is chosen for the brush as a whole. Strokes with and without the automatic
        // mask can be mixed, as each record carries its own `automatic` flag.
        return dispatch_block(context, automatic_ ? "selection_brush_auto" : "selection_brush", p,
                              rest);
    }
    if (const auto* range = std::get_if<LuminanceRange>(&data_.shape)) {
        const LuminanceSelectionParameters p = detail::luminance_parameters(frame, *range);
        return dispatch_block(context, "selection_luminance", p);
    }
    if (const auto* range = std::get_if<ColorRange>(&data_.shape)) {
        const ColorSelectionParameters p = detail::color_parameters(frame, *range);
        const std::vector<float> samples = detail::sample_chromaticities(*range);
        // The colour kernel has no lens, so its slot 1 takes the samples as (u, v) pairs;
        // p.sample_count says how many pairs there are.
        const gpu::BytesBinding rest[] = {{1, std::as_bytes(std::span(samples))}};
        return dispatch_block(context, "selection_color", p, rest);
    }
    if (const auto* selection = std::get_if<RasterSelection>(&data_.shape)) {
        const RasterSelectionParameters p = detail::raster_parameters(frame, *selection);
        const std::vector<std::uint32_t> instances = detail::instance_words(*selection);
        // The samples are bound as a GPU buffer and not as bytes, so the buffer is added to the
        // residency before the kernel that reads it is dispatched.
        context.residency.add(*selection->raster->samples);
        // The instance planes go to slot 3 because the sample buffer bound below has slot 2.
        const gpu::BytesBinding rest[] = {lens, {3, std::as_bytes(std::span(instances))}};
        const gpu::BufferBinding buffers[] = {{2, selection->raster->samples.get(), 0}};
        return dispatch_block(context, "selection_raster", p, rest, buffers);
    }
    // Reached when no branch above matched, which leaves WholeImage. A new kind without its own
    // branch would end up here and select everything, on the CPU path as well.
    const WholeSelectionParameters p{geometry, data_.invert ? 1u : 0u,
                                     static_cast<float>(data_.amount)};
    return dispatch_block(context, "selection_whole", p);
}

// Fills the output region on the CPU with the parameter blocks of the GPU path and the row
// functions of kernels::selection. A change to a branch here needs its counterpart in encode_gpu,
// or the two results drift apart.
void SelectionNode::run_cpu(pipeline::CpuNodeContext& context) const {
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    const TileGeometry geometry{region.x, region.y, region.width, region.height, 0, 0};
    const detail::SelectionFrame frame{data_, geometry};
    // The span is a temporary but the pointer stays good: the tables belong to data_ or to a
    // static array of zeros.
    const float* tables = detail::lens_tables(data_.mapping).data();
    // Calls `row` with coordinates of the full image, not of the tile: a region at y = 64 with
    // height 32 gives rows 64 to 95. The pointer is already at the region's left edge.
    const auto rows = [&](auto&& row) {
        for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
            row(detail::pixel_values(out, region.x, y), y);
        }
    };
    const pipeline::CpuImage& image = *context.inputs[0];
    if (const auto* g = std::get_if<LinearGradient>(&data_.shape)) {
        const LinearSelectionParameters p = detail::linear_parameters(frame, *g);
        rows([&](float* o, std::uint32_t y) {
            // geometric_row does the part that the gradients and the raster share, using the
            // header and the lens tables; the lambda adds just the weight of its shape at a source
            // point.
            sel::geometric_row(p.header, tables, region.x, y, o, region.width,
                               [&](sel::SourcePoint s) { return sel::linear_weight(p, s); });
        });
    } else if (const auto* g = std::get_if<RadialGradient>(&data_.shape)) {
        const RadialSelectionParameters p = detail::radial_parameters(frame, *g);
        rows([&](float* o, std::uint32_t y) {
            sel::geometric_row(p.header, tables, region.x, y, o, region.width,
                               [&](sel::SourcePoint s) { return sel::radial_weight(p, s); });
        });
    } else if (const auto* brush = std::get_if<BrushSelection>(&data_.shape)) {
        const detail::BrushBuffers buffers = detail::brush_buffers(frame, *brush);
        const BrushSelectionParameters p = detail::brush_parameters(frame, *brush);
        // The renderer gets raw pointers into `buffers`, which must stay alive and unchanged until
        // the last block is done.
        sel::BrushRenderer renderer(p, tables, buffers.points.data(), buffers.strokes.data());
        // Null for a plain brush. `color` dereferences it, so it may be called only when
        // automatic_ is set.
        const pipeline::CpuImage* colors = automatic_ ? context.inputs[1] : nullptr;
        // Finds the pixel of point k in the row by row layout that output_descriptor checked: at
        // 256 to a row, point 600 is in column 88 of row 2.
        const auto color = [&](std::uint32_t k) {
            return sel::color_at(detail::pixel_values(*colors, k % sel::k_brush_color_width,
                                                      k / sel::k_brush_color_width));
        };
        // The coordinates arrive signed and are cast to unsigned, so a negative one would become
        // huge. The caller has to keep neighbours inside the image, whose size is in p, before it
        // asks for them.
        const auto pixel = [&](std::int64_t x, std::int64_t y) {
            return detail::pixel_values(image, static_cast<std::uint32_t>(x),
                                        static_cast<std::uint32_t>(y));
        };
        // The brush is rendered in blocks and not in rows. x and y count from the corner of the
        // region, so the block grid starts afresh in each region.
        for (std::uint32_t y = 0; y < region.height; y += sel::k_brush_block_height) {
            for (std::uint32_t x = 0; x < region.width; x += sel::k_brush_block_width) {
                // Cuts the last block of a row or column to what is left: with blocks 32 wide, a
                // region of 100 gives widths 32, 32, 32 and 4.
                const std::uint32_t w = std::min(sel::k_brush_block_width, region.width - x);
                const std::uint32_t h = std::min(sel::k_brush_block_height, region.height - y);
                renderer.block(
                    region.x + x, region.y + y, w, h,
                    [&](std::uint32_t i, std::uint32_t j) -> float& {
                        // Three offsets add up here: the region in the image, the block in the
                        // region and the pixel (i, j) in the block. The renderer writes through
                        // the reference.
                        return *detail::pixel_values(out, region.x + x + i, region.y + y + j);
                    },
                    color, pixel);
            }
        }
    } else if (const auto* range = std::get_if<LuminanceRange>(&data_.shape)) {
        const LuminanceSelectionParameters p = detail::luminance_parameters(frame, *range);
        rows([&](float* o, std::uint32_t y) {
            sel::luminance_row(p, detail::pixel_values(image, region.x, y), o, region.width);
        });
    } else if (const auto* range = std::get_if<ColorRange>(&data_.shape)) {
        const ColorSelectionParameters p = detail::color_parameters(frame, *range);
        const std::vector<float> samples = detail::sample_chromaticities(*range);
        rows([&](float* o, std::uint32_t y) {
            sel::color_row(p, samples.data(), detail::pixel_values(image, region.x, y), o,
                           region.width);
        });
    } else if (const auto* selection = std::get_if<RasterSelection>(&data_.shape)) {
        const RasterSelectionParameters p = detail::raster_parameters(frame, *selection);
        const std::vector<std::uint32_t> instances = detail::instance_words(*selection);
        // Reads the bytes of the same buffer that the GPU path binds, in place and without a copy.
        const auto* samples =
            reinterpret_cast<const std::uint8_t*>(selection->raster->samples->bytes().data());
        rows([&](float* o, std::uint32_t y) {
            sel::geometric_row(p.header, tables, region.x, y, o, region.width,
                               [&](sel::SourcePoint s) {
                                   return sel::raster_weight(p, samples, instances.data(), s);
                               });
        });
    } else {
        const WholeSelectionParameters p{geometry, data_.invert ? 1u : 0u,
                                         static_cast<float>(data_.amount)};
        rows([&](float* o, std::uint32_t) { sel::whole_row(p, o, region.width); });
    }
}

}  // namespace palomir::operators
