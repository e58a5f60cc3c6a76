/*
 * Runs the steps of a denoising filter as pipeline nodes, one step per node, on the GPU or the
 * CPU. The step and the setup together decide the shape of a node's output, the part of its inputs
 * it asks for, the values it hashes and the kernel it runs. Block statistics pass through
 * histograms, buckets and parts into small noise tables, which the stabilising, shrinkage and
 * apply steps then read. The layouts fixed in output_descriptor are assumed by input_region,
 * encode_gpu and run_cpu alike, and the region asked for has to cover what both back ends read, so
 * these four methods have to change together.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/denoise_flat_bands.hpp"
#include "palomir/operators/denoise.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

namespace {

using Step = DenoiseStep;
using pipeline::CachePolicy;
using pipeline::ImageDescriptor;
using pipeline::ImageSize;
using pipeline::PixelRegion;

// The number in a row is the count of inputs the step reads: shrunk takes 7, six levels and the
// band-noise table. Three rows share the name denoise.band_statistics yet run different kernels on
// 5, 2 and 4 inputs; their outputs have the same layout. A new step needs a row here as well as
// its cases in the switches below.
constexpr std::array<detail::StepDescription, k_denoise_steps> k_steps = {{
    {"denoise.camera_levels", "denoise_camera_levels", 1, CachePolicy::none},
    {"denoise.camera_statistics", "denoise_camera_statistics", 1, CachePolicy::checkpoint},
    {"denoise.camera_histograms", "denoise_camera_histograms", 1, CachePolicy::none},
    {"denoise.camera_buckets", "denoise_camera_buckets", 1, CachePolicy::none},
    {"denoise.camera_parts", "denoise_camera_parts", 2, CachePolicy::none},
    {"denoise.camera_noise", "denoise_camera_noise", 2, CachePolicy::checkpoint},
    {"denoise.flat_partials", "denoise_flat_partials", 2, CachePolicy::none},
    {"denoise.flat_blocks", "denoise_flat_blocks", 1, CachePolicy::checkpoint},
    {"denoise.stabilized", "denoise_stabilized", 3, CachePolicy::none},
    {"denoise.wavelet_level", "denoise_wavelet_level", 1, CachePolicy::none},
    {"denoise.band_statistics", "denoise_band_statistics", 5, CachePolicy::checkpoint},
    {"denoise.band_histograms", "denoise_band_histograms", 1, CachePolicy::none},
    {"denoise.band_buckets", "denoise_band_buckets", 1, CachePolicy::none},
    {"denoise.band_parts", "denoise_band_parts", 2, CachePolicy::none},
    {"denoise.band_noise", "denoise_band_noise", 2, CachePolicy::checkpoint},
    {"denoise.shrunk", "denoise_shrunk", 7, CachePolicy::none},
    {"denoise", "denoise_apply", 5, CachePolicy::none},
    {"denoise.band_statistics", "denoise_flat_band_statistics", 2, CachePolicy::checkpoint},
    {"denoise.band_statistics", "denoise_picture_band_statistics", 4, CachePolicy::checkpoint},
}};

// Serves twice: as the pixels along the side of a block and, in input_region, as the blocks along
// the side of a super-tile.
constexpr std::uint32_t k_block = kernels::k_denoise_block;
constexpr std::uint32_t k_columns = kernels::k_area_columns;

// Rounds up without forming a + b - 1, which could wrap for a large a. ceil_div(7, 2) is 3 + 1 =
// 4, ceil_div(6, 2) is 3 and ceil_div(0, 2) is 0; b must not be zero.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return a / b + (a % b != 0 ? 1 : 0); }
std::uint32_t blocks(std::uint32_t n) { return kernels::denoise_blocks(n); }
std::uint32_t supers(std::uint32_t n) { return kernels::denoise_super_tiles(n); }

// Looks at layout and encoding only. Steps that also need the picture to have the setup's size
// compare that themselves in output_descriptor.
bool is_picture(const ImageDescriptor& d) {
    return d.layout == pipeline::PixelLayout::four_channel &&
           d.encoding == pipeline::PixelEncoding::scene_linear;
}

// Describes a table or other intermediate result. The data encoding keeps such an image from
// passing is_picture.
ImageDescriptor data_image(std::uint32_t width, std::uint32_t height) {
    ImageDescriptor d;
    d.size = {width, height};
    d.layout = pipeline::PixelLayout::four_channel;
    d.encoding = pipeline::PixelEncoding::data;
    d.white = 1.0f;
    return d;
}

// Rows of one super-tile's area for the four histogram steps.
std::uint32_t area_rows(Step step) {
    // The zero for the other steps is meaningful: encode_gpu takes a nonzero result as the sign
    // that the step is dispatched by areas.
    switch (step) {
        case Step::camera_histograms:
            return kernels::k_camera_histogram_rows;
        case Step::camera_parts:
            return kernels::k_camera_parts_rows;
        case Step::band_histograms:
            return kernels::k_band_histogram_rows;
        case Step::band_parts:
            return kernels::k_band_parts_rows;
        default:
            return 0;
    }
}

// Decides both whether hash mixes in the camera gains and whether encode_gpu binds them. A step
// whose kernel starts to read the gains has to be listed here, or it runs without the buffer and
// its hash ignores a change of gains.
bool uses_gains(Step step) {
    return step == Step::camera_levels || step == Step::camera_statistics ||
           step == Step::stabilized || step == Step::apply || step == Step::picture_band_statistics;
}

// These steps write two pixels side by side for a block, so their output is 2 * blocks(W) wide and
// blocks(H) high.
bool block_step(Step step) {
    return step == Step::camera_statistics || step == Step::band_statistics ||
           step == Step::flat_band_statistics || step == Step::picture_band_statistics;
}

// The index of the blurred-levels input, or none.
std::optional<std::size_t> levels_input(Step step) {
    // The index must agree with the order of inputs that input_region and run_cpu use. Both back
    // ends take the size of this input to fill levels_width and levels_height.
    if (step == Step::stabilized || step == Step::picture_band_statistics) return 2;
    if (step == Step::apply) return 4;
    return std::nullopt;
}

// The picture pixels of the 16 x 16 blocks whose statistics pixels the
// region touches.
PixelRegion block_pixels(const PixelRegion& r, ImageSize size) {
    // Halving x turns statistics columns into block columns, rounding outwards so that half a
    // block still asks for all its pixels. For x = 3 and width 2, b0 is 1 and b1 is ceil(5 / 2) =
    // 3, so the pixels run from 16 up to 48, cut at the picture's edge. Rows need no halving, as a
    // block has a single statistics row.
    const std::uint32_t b0 = r.x / 2;
    const std::uint32_t b1 = ceil_div(r.x + r.width, 2);
    const std::uint32_t x0 = k_block * b0;
    const std::uint32_t y0 = k_block * r.y;
    return {x0, y0, std::min(size.width, k_block * b1) - x0,
            std::min(size.height, k_block * (r.y + r.height)) - y0};
}

}  // namespace

// The base is initialised first, so description() already answers for this step when policy_ falls
// back to the table's cache policy. An explicit policy overrides the table.
DenoiseNode::DenoiseNode(DenoiseStep step, DenoiseSetup setup,
                         std::optional<pipeline::CachePolicy> policy)
    : StepNode(step, k_steps),
      setup_(std::move(setup)),
      policy_(policy.value_or(description().cache_policy)) {
    // Holds for all steps, also those that ignore the gains: encode_gpu and run_cpu dereference
    // the pointer before they look at the step.
    PALOMIR_CHECK(setup_.camera_gains != nullptr, "a denoise node shares the camera gains");
}

std::uint32_t DenoiseNode::version() const { return 1; }

// Only steps that read the picture check their first input; the others derive their size from the
// setup alone. The sizes returned here are the layouts that input_region inverts.
Result<ImageDescriptor> DenoiseNode::output_descriptor(
    std::span<const ImageDescriptor> inputs) const {
    const ImageSize size = setup_.size;
    const std::uint32_t W = size.width;
    const std::uint32_t H = size.height;
    const auto refuse = [&] {
        return detail::input_error(name(), "expected the four-channel linear Rec.2020 image");
    };
    switch (step()) {
        case Step::camera_levels:
            if (!is_picture(inputs[0]) || inputs[0].size != size) return refuse();
            // Rounds up so that a partial block at the right or bottom edge still gets a level: a
            // width of 10 at scale 4 gives 3 columns, the last averaging 2 pixel columns.
            return data_image(ceil_div(W, setup_.scale), ceil_div(H, setup_.scale));
        case Step::camera_statistics:
            if (!is_picture(inputs[0]) || inputs[0].size != size) return refuse();
            return data_image(2 * blocks(W), blocks(H));
        case Step::camera_histograms:
            // The three camera channels lie side by side, each as supers(W) areas of k_columns
            // columns, which is why run_cpu can divide an area's column number by the super-tile
            // count to find its channel.
            return data_image(3 * k_columns * supers(W),
                              kernels::k_camera_histogram_rows * supers(H));
        case Step::camera_buckets:
            // One column per bucket and one row per channel.
            return data_image(kernels::k_level_buckets, 3);
        case Step::camera_parts:
            return data_image(3 * k_columns * supers(W), kernels::k_camera_parts_rows * supers(H));
        case Step::camera_noise:
        case Step::band_noise:
            // One pixel per column entry and a single row. For camera_noise the column is the
            // channel; for band_noise the three pixels hold the twelve floats that run_cpu
            // computes together.
            return data_image(3, 1);
        case Step::flat_partials:
            // Each block is split into cells x cells partial results, laid out as neighbouring
            // pixels, which flat_blocks then brings back to one pixel per block.
            return data_image(setup_.cells * blocks(W), setup_.cells * blocks(H));
        case Step::flat_blocks:
            return data_image(blocks(W), blocks(H));
        case Step::stabilized:
            if (!is_picture(inputs[0]) || inputs[0].size != size) return refuse();
            return data_image(W, H);
        case Step::picture_band_statistics:
            if (!is_picture(inputs[0]) || inputs[0].size != size) return refuse();
            return data_image(2 * blocks(W), blocks(H));
        case Step::wavelet_level:
        case Step::shrunk:
            return data_image(W, H);
        case Step::band_statistics:
        case Step::flat_band_statistics:
            return data_image(2 * blocks(W), blocks(H));
        case Step::band_histograms:
            // Unlike the camera histograms, there is one group of areas here, not one for each of
            // three channels.
            return data_image(k_columns * supers(W), kernels::k_band_histogram_rows * supers(H));
        case Step::band_buckets:
            return data_image(kernels::k_band_statistics, 1);
        case Step::band_parts:
            return data_image(k_columns * supers(W), kernels::k_band_parts_rows * supers(H));
        case Step::apply:
            if (!is_picture(inputs[0])) return refuse();
            // The result takes over the picture's whole descriptor, so it leaves the filter with
            // the same size, layout and encoding as it came in.
            return inputs[0];
    }
    return detail::input_error(name(), "unknown step");
}

// The stabilising, shrinkage and apply steps run one thread per pixel over
// the picture's pixels and levels at that pixel; their noise tables and the
// blurred levels (read around the pixel) come from outside any chain.
bool DenoiseNode::reads_own_pixel(std::size_t index) const {
    switch (step()) {
        case Step::stabilized:
            return index == 0;
        case Step::shrunk:
            // Input 6 is the band-noise table, read as a whole.
            return index < 6;
        case Step::apply:
            // Input 3 is the noise table and input 4 holds the blurred levels.
            return index < 3;
        default:
            return false;
    }
}

// A wavelet level computes each pixel from the taps of the level before it
// alone, so the last level may begin the pass of the shrinkage and apply
// rows, which read it only at their own pixels: it then never reaches memory.
// So do the camera levels, each the mean of its block of the picture, which
// the horizontal blur then reads along their rows in the same pass.
bool DenoiseNode::computes_each_pixel_alone() const {
    return step() == Step::wavelet_level || step() == Step::camera_levels;
}

// Maps a region of this node's output back to the region of one input that computing it needs.
// Regions are in the input's own pixels, which may be picture pixels, statistics pixels (two per
// block), blocks or table entries. Asking for too little would let a kernel read outside what was
// supplied. Small tables are asked for whole.
PixelRegion DenoiseNode::input_region(std::size_t index, const PixelRegion& r,
                                      std::span<const ImageDescriptor> inputs) const {
    const PixelRegion whole = pipeline::bounds(inputs[index].size);
    const ImageSize size = setup_.size;
    const std::uint32_t s = setup_.scale;
    // The blurred levels that the stabilising and apply rows of the pixels p
    // read.
    const auto levels_cover = [&](const PixelRegion& p) {
        // Takes the levels of the first and last pixel, then one more on each side for the reads
        // around them. At scale 4, pixels 10 to 14 touch levels 2 and 3, so levels 1 to 4 are
        // asked for, within the image. The region must not be empty, as the last pixel is found by
        // subtracting 1.
        const std::uint32_t x0 = p.x / s;
        const std::uint32_t y0 = p.y / s;
        const std::uint32_t x1 = (p.x + p.width - 1) / s;
        const std::uint32_t y1 = (p.y + p.height - 1) / s;
        return pipeline::grow_within({x0, y0, x1 - x0 + 1, y1 - y0 + 1}, 1, whole);
    };
    switch (step()) {
        case Step::camera_levels: {
            // The last level of a row or column may stand for a smaller block, hence the cut at
            // the picture's size: at scale 4 and width 10, level 2 covers pixels 8 and 9.
            const std::uint32_t x0 = r.x * s;
            const std::uint32_t y0 = r.y * s;
            return {x0, y0, std::min(size.width, (r.x + r.width) * s) - x0,
                    std::min(size.height, (r.y + r.height) * s) - y0};
        }
        case Step::camera_statistics:
            return block_pixels(r, size);
        case Step::band_statistics:
            // Inputs 0 to 3 are levels at picture size. Input 4 has one pixel per block, so its
            // columns come from halving x, and a margin of 4 blocks is added: x = 3 with width 4
            // touches blocks 1 to 3 and asks for 0 to 7 where the image is that wide.
            if (index < 4) return block_pixels(r, size);
            return pipeline::grow_within(
                {r.x / 2, r.y, ceil_div(r.x + r.width, 2) - r.x / 2, r.height}, 4, whole);
        case Step::flat_band_statistics:
            // This step is given the stabilised pixels and no wavelet levels, so it needs the
            // blocks' pixels and k_flat_band_reach more around them.
            if (index == 0)
                return pipeline::grow_within(block_pixels(r, size), kernels::k_flat_band_reach,
                                             whole);
            return pipeline::grow_within(
                {r.x / 2, r.y, ceil_div(r.x + r.width, 2) - r.x / 2, r.height}, 4, whole);
        case Step::picture_band_statistics: {
            // The stabilised pixels the step computes, as flat_band_statistics
            // reads them.
            const PixelRegion pixels = pipeline::grow_within(
                block_pixels(r, size), kernels::k_flat_band_reach, pipeline::bounds(size));
            // Input 0 is the picture, 1 the noise table, 2 the blurred levels and 3 the flat
            // blocks. The levels have to cover the grown pixels, not just the blocks, because
            // pixels in the margin are stabilised too.
            if (index == 0) return pixels;
            if (index == 2) return levels_cover(pixels);
            if (index == 3) {
                return pipeline::grow_within(
                    {r.x / 2, r.y, ceil_div(r.x + r.width, 2) - r.x / 2, r.height}, 4, whole);
            }
            return whole;
        }
        case Step::camera_histograms:
        case Step::camera_parts:
        case Step::band_histograms:
        case Step::band_parts: {
            // Input 0 holds the block statistics; the parts steps have a second input, the bucket
            // table, which they read whole.
            if (index != 0) return whole;
            const std::uint32_t R = area_rows(step());
            const std::uint32_t C = supers(size.width);
            // c0 and c1 are the first and last area columns the region touches, counted across all
            // channels.
            const std::uint32_t c0 = r.x / k_columns;
            const std::uint32_t c1 = ceil_div(r.x + r.width, k_columns) - 1;
            std::uint32_t first_column = 0;
            std::uint32_t end_column = k_block * C;
            // Areas of one channel ask only for their own super-tile columns. With C = 4, areas 5
            // and 6 both belong to group 1, and so to super-tiles 1 and 2, which are blocks 16 to
            // 47. A region that spans two groups may wrap from the last column to the first, so it
            // keeps the full width. Band steps have a single group and stay in this branch.
            if (c0 / C == c1 / C) {
                const std::uint32_t g = c0 / C;
                first_column = k_block * (c0 - g * C);
                end_column = k_block * (c1 - g * C + 1);
            }
            const std::uint32_t B = blocks(size.width);
            const std::uint32_t first_row = k_block * (r.y / R);
            const std::uint32_t end_row =
                std::min(blocks(size.height), k_block * ceil_div(r.y + r.height, R));
            // Doubled since a block has two statistics pixels in a row; the last super-tile may be
            // cut short, so its end is held to the block count.
            return {2 * first_column, first_row, 2 * (std::min(B, end_column) - first_column),
                    end_row - first_row};
        }
        case Step::flat_partials: {
            if (index != 0) return whole;
            const std::uint32_t k = setup_.cells;
            // The same rule as the margin in denoise_parameters, which the kernel uses. The two
            // have to agree, or the cells would look for blocks that were not asked for.
            const std::uint32_t margin = size == setup_.full_size ? 0 : 3;
            // Finds, along one axis, the blocks of the full-size image that the output blocks
            // first to last draw on: from the start of the first one's span to the end of the last
            // one's.
            const auto span = [&](std::uint32_t first, std::uint32_t last, std::uint32_t extent,
                                  std::uint32_t full) {
                const float ratio = kernels::size_ratio(full, extent);
                const std::uint32_t full_blocks = blocks(full);
                const std::uint32_t begin =
                    kernels::tile_block_span(first, ratio, margin, extent, full_blocks).begin;
                std::uint32_t end =
                    kernels::tile_block_span(last, ratio, margin, extent, full_blocks).end;
                // A region that holds no block still asks for one, so that the
                // input is never empty; the cells read none of it.
                const std::uint32_t start = std::min(begin, full_blocks - 1);
                // With 10 full-size blocks and an empty span at 10, start becomes 9 and end
                // becomes 10, so one block is asked for.
                end = std::max(end, start + 1);
                return std::pair{start, end};
            };
            const auto [bx0, bx1] =
                span(r.x / k, (r.x + r.width - 1) / k, size.width, setup_.full_size.width);
            const auto [by0, by1] =
                span(r.y / k, (r.y + r.height - 1) / k, size.height, setup_.full_size.height);
            return {2 * bx0, by0, 2 * (bx1 - bx0), by1 - by0};
        }
        case Step::flat_blocks: {
            const std::uint32_t k = setup_.cells;
            // The inverse of the layout of flat_partials: one output pixel gathers cells x cells
            // partials.
            return pipeline::intersect({r.x * k, r.y * k, r.width * k, r.height * k}, whole);
        }
        case Step::stabilized:
            if (index == 0) return r;
            if (index == 2) return levels_cover(r);
            return whole;
        case Step::wavelet_level:
            // The reach doubles with the level: 1 pixel at level 0, 2 at level 1, 8 at level 3.
            return pipeline::grow_within(r, 1u << setup_.level, whole);
        case Step::shrunk:
            return index < 6 ? r : whole;
        case Step::apply:
            if (index < 3) return r;
            if (index == 4) return levels_cover(r);
            return whole;
        case Step::camera_buckets:
        case Step::camera_noise:
        case Step::band_buckets:
        case Step::band_noise:
            return whole;
    }
    return whole;
}

// Sizes and matrices go in for all steps; the other fields only for the steps named in each
// condition, so that changing, say, a colour setting leaves the hash of the measuring steps alone.
// When a step begins to depend on another field, that field must be added for it, or two nodes
// with different results would hash alike.
void DenoiseNode::hash(Hasher& hasher) const {
    const DenoiseSetup& s = setup_;
    hasher.add_uint32(s.size.width);
    hasher.add_uint32(s.size.height);
    detail::hash_matrix(hasher, s.working_to_camera);
    detail::hash_matrix(hasher, s.camera_to_working);
    if (uses_gains(step())) {
        // The dimensions go in besides the values, so that the same floats arranged in another
        // shape hash differently.
        hasher.add_uint32(s.camera_gains->width);
        hasher.add_uint32(s.camera_gains->height);
        for (const float g : s.camera_gains->gains) hasher.add_float(g);
    }
    if (step() == Step::flat_partials || step() == Step::flat_blocks) {
        hasher.add_uint32(s.full_size.width);
        hasher.add_uint32(s.full_size.height);
        hasher.add_uint32(s.cells);
    }
    if (step() == Step::camera_levels || step() == Step::stabilized || step() == Step::apply ||
        step() == Step::picture_band_statistics) {
        hasher.add_uint32(s.scale);
    }
    if (step() == Step::wavelet_level) hasher.add_uint32(s.level);
    if (step() == Step::shrunk) {
        hasher.add_double(s.settings.luminance);
        hasher.add_double(s.settings.luminance_detail);
        hasher.add_double(s.settings.color);
        hasher.add_double(s.settings.color_detail);
    }
}

// Fills one parameter block, binds it and, where the step reads them, the gains, then picks the
// dispatch by the shape of the step's work: strips of blocks, single blocks, areas of a
// super-tile, or the plain dispatch for the rest.
Status DenoiseNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::DenoiseParameters p = detail::denoise_parameters(setup_);
    p.geometry = detail::tile_geometry(context);
    p.origins = detail::input_origins(context);
    if (const std::optional<std::size_t> levels = levels_input(step())) {
        // denoise_parameters knows only the setup and leaves these at 1 x 1, so the real size
        // comes from the input.
        const ImageSize size = context.inputs[*levels].descriptor->size;
        p.levels_width = size.width;
        p.levels_height = size.height;
    }
    const std::string_view kernel = description().kernel;
    const std::span<const float> gains(setup_.camera_gains->gains);
    const gpu::BytesBinding with_gains[] = {detail::bytes_binding(0, p), {1, std::as_bytes(gains)}};
    // The array holds both bindings, but the span shows the second only to steps that use the
    // gains.
    const std::span<const gpu::BytesBinding> bytes(with_gains, uses_gains(step()) ? 2 : 1);
    const PixelRegion& r = context.output_region;
    constexpr gpu::GridSize k_group{16, 16, 1};
    // Must come before the block_step test, which is true for these steps as well and would start
    // one group per block instead of one per strip.
    if (step() == Step::flat_band_statistics || step() == Step::picture_band_statistics) {
        // Strips are counted from the region's first block, not from a grid fixed to the picture,
        // as in the CPU loops.
        const std::uint32_t across = ceil_div(r.x + r.width, 2) - r.x / 2;
        const gpu::GridSize groups{ceil_div(across, kernels::k_flat_band_columns),
                                   ceil_div(r.height, kernels::k_flat_band_rows), 1};
        return detail::dispatch_kernel_groups(context, kernel, groups, k_group, {}, bytes);
    }
    if (block_step(step())) {
        // One group per block, counting blocks touched only in part: x = 3 with width 4 gives 4 -
        // 1 = 3 groups across.
        const gpu::GridSize groups{ceil_div(r.x + r.width, 2) - r.x / 2, r.height, 1};
        return detail::dispatch_kernel_groups(context, kernel, groups, k_group, {}, bytes);
    }
    if (const std::uint32_t R = area_rows(step()); R != 0) {
        // One group per area the region touches. Rounding the end up and the start down includes
        // areas that are only partly inside.
        const gpu::GridSize groups{ceil_div(r.x + r.width, k_columns) - r.x / k_columns,
                                   ceil_div(r.y + r.height, R) - r.y / R, 1};
        return detail::dispatch_kernel_groups(context, kernel, groups, k_group, {}, bytes);
    }
    return detail::dispatch_kernel(context, kernel, {}, bytes);
}

namespace {

// Pixel reads of a CPU image at absolute coordinates.
auto reader(const pipeline::CpuImage& image) {
    // The lambda holds a reference, so it must not outlive the image. This is also true of
    // level_rows.
    return [&image](std::uint32_t x, std::uint32_t y) { return detail::pixel_values(image, x, y); };
}

// The blurred levels as the stabilising and apply rows read them: texels from
// (i, j) on.
auto level_rows(const pipeline::CpuImage& image) {
    // The third argument goes unused: the pointer to texel (i, j) runs on into the later texels of
    // the same row.
    return [&image](std::uint32_t i, std::uint32_t j, std::uint32_t) {
        return detail::pixel_values(image, i, j);
    };
}

// Pixel (x, y) of a wavelet level, whose rows hold three floats a pixel from
// their start (kernels::packed_wavelet_row).
const float* packed_values(const pipeline::CpuImage& image, std::uint32_t x, std::uint32_t y) {
    // The step is three floats, not the four of other images, and is counted from the region's
    // start: with region.x = 10, pixel 12 begins at float 6 of its row. Going through pixel_values
    // for x itself would land on the wrong float.
    return detail::pixel_values(image, image.region.x, y) + 3 * (x - image.region.x);
}

float* packed_values(pipeline::CpuImage& image, std::uint32_t x, std::uint32_t y) {
    return detail::pixel_values(image, image.region.x, y) + 3 * (x - image.region.x);
}

// Writes `count` four-float pixels from column x of row y where they lie in
// the output region.
void write_clipped(pipeline::CpuImage& out, std::uint32_t x, std::uint32_t y, const float* values,
                   std::uint32_t count) {
    const PixelRegion& r = out.region;
    // Callers compute whole blocks or areas and leave the cutting to this function, so a region
    // may begin or end inside one.
    if (y < r.y || y >= r.y + r.height) return;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t X = x + k;
        // For a region that begins at x = 3, writing 2 pixels from x = 2 drops the first and
        // stores the second from values + 4.
        if (X < r.x || X >= r.x + r.width) continue;
        std::copy(values + 4 * k, values + 4 * k + 4, detail::pixel_values(out, X, y));
    }
}

}  // namespace

// The CPU counterpart of encode_gpu: it prepares the same parameters and loops over the output
// region, leaving the arithmetic to the functions in kernels. Coordinates are absolute positions
// in the images, not offsets into the region.
void DenoiseNode::run_cpu(pipeline::CpuNodeContext& context) const {
    kernels::shared::DenoiseParameters p = detail::denoise_parameters(setup_);
    if (const std::optional<std::size_t> levels = levels_input(step())) {
        const ImageSize size = context.inputs[*levels]->descriptor.size;
        p.levels_width = size.width;
        p.levels_height = size.height;
    }
    const CameraGains& g = *setup_.camera_gains;
    const kernels::DenoiseGains gains{g.gains.data(), g.width, g.height};
    pipeline::CpuImage& out = *context.output;
    const PixelRegion r = out.region;
    const auto input = [&](std::size_t i) -> const pipeline::CpuImage& {
        return *context.inputs[i];
    };
    // Calls back with the absolute position and a pointer to the four floats to fill in.
    const auto each_pixel = [&](auto&& pixel) {
        for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
            for (std::uint32_t x = r.x; x < r.x + r.width; ++x)
                pixel(x, y, detail::pixel_values(out, x, y));
        }
    };
    // Channel c has its noise in pixel (c, 0) of the 3 x 1 table. Callers convert the table once,
    // ahead of their loops.
    const auto noise_of = [&](const pipeline::CpuImage& image) {
        return kernels::channel_noise(
            [&](std::uint32_t c) { return detail::pixel_values(image, c, 0); });
    };
    switch (step()) {
        case Step::camera_levels:
            each_pixel([&](std::uint32_t x, std::uint32_t y, float* o) {
                kernels::camera_levels_pixel(p, gains, x, y, reader(input(0)), o);
            });
            return;
        case Step::camera_statistics:
        case Step::band_statistics: {
            const std::uint32_t b1 = ceil_div(r.x + r.width, 2);
            for (std::uint32_t by = r.y; by < r.y + r.height; ++by) {
                for (std::uint32_t bx = r.x / 2; bx < b1; ++bx) {
                    // Room for a block's two statistics pixels of four floats.
                    float values[8];
                    if (step() == Step::camera_statistics) {
                        kernels::camera_block_statistics(
                            p, gains, bx, by,
                            [&](std::uint32_t x, std::uint32_t y, std::uint32_t) {
                                return detail::pixel_values(input(0), x, y);
                            },
                            values);
                    } else {
                        // Levels 1 to 3 are packed; the block rows take
                        // whole pixels.
                        float whole[3][4 * kernels::k_denoise_block];
                        kernels::band_block_statistics(
                            p, bx, by,
                            [&](int k, std::uint32_t x, std::uint32_t y, std::uint32_t count) {
                                const auto index = static_cast<std::size_t>(k);
                                // Level 0 has four floats per pixel and can be handed over as it
                                // lies.
                                if (k == 0) return detail::pixel_values(input(index), x, y);
                                // Each packed level has its own buffer, so rows of different
                                // levels can be in use at once; a second request for the same
                                // level overwrites the first.
                                kernels::unpacked_level_pixels(packed_values(input(index), x, y),
                                                               count, whole[k - 1]);
                                // Both returns of the lambda must have the same type, and the
                                // array alone would yield a pointer to non-const.
                                return static_cast<const float*>(whole[k - 1]);
                            },
                            reader(input(4)), values);
                    }
                    write_clipped(out, 2 * bx, by, values, 2);
                }
            }
            return;
        }
        case Step::flat_band_statistics: {
            const std::uint32_t b0 = r.x / 2;
            const std::uint32_t b1 = ceil_div(r.x + r.width, 2);
            // One scratch serves all strips, which therefore have to run one after the other.
            // Plain new leaves simple array members unset where std::make_unique would clear them.
            const std::unique_ptr<kernels::FlatBandScratch> scratch(new kernels::FlatBandScratch);
            const auto stabilized = [&](std::uint32_t x, std::uint32_t y, std::uint32_t) {
                return detail::pixel_values(input(0), x, y);
            };
            const auto emit = [&](std::uint32_t bx, std::uint32_t by, const float* values) {
                write_clipped(out, 2 * bx, by, values, 2);
            };
            for (std::uint32_t by = r.y; by < r.y + r.height; by += kernels::k_flat_band_rows) {
                // The last strip in either direction is cut at the region's end, so it may hold
                // fewer blocks than a full one.
                const std::uint32_t by1 = std::min(by + kernels::k_flat_band_rows, r.y + r.height);
                for (std::uint32_t bx = b0; bx < b1; bx += kernels::k_flat_band_columns) {
                    kernels::flat_band_strip(p, bx, std::min(bx + kernels::k_flat_band_columns, b1),
                                             by, by1, stabilized, reader(input(1)), *scratch, emit);
                }
            }
            return;
        }
        // Does the work of stabilized and flat_band_statistics in one go: rows are stabilised when
        // the strip asks for them, so no stabilised image is needed as input.
        case Step::picture_band_statistics: {
            const std::uint32_t b0 = r.x / 2;
            const std::uint32_t b1 = ceil_div(r.x + r.width, 2);
            const kernels::ChannelNoise noise = noise_of(input(1));
            const std::unique_ptr<kernels::FlatBandScratch> scratch(new kernels::FlatBandScratch);
            const std::unique_ptr<kernels::StabilizedRows> rows(new kernels::StabilizedRows);
            // Fills row with n stabilised pixels from x0 on, by the same kernel function as the
            // stabilized step, so that both routes agree.
            const auto stabilize = [&](std::uint32_t x0, std::uint32_t n, std::uint32_t y,
                                       float* row) {
                kernels::stabilized_row(p, gains, noise, x0, n, y,
                                        detail::pixel_values(input(0), x0, y), level_rows(input(2)),
                                        row);
            };
            const auto emit = [&](std::uint32_t bx, std::uint32_t by, const float* values) {
                write_clipped(out, 2 * bx, by, values, 2);
            };
            for (std::uint32_t by = r.y; by < r.y + r.height; by += kernels::k_flat_band_rows) {
                const std::uint32_t by1 = std::min(by + kernels::k_flat_band_rows, r.y + r.height);
                for (std::uint32_t bx = b0; bx < b1; bx += kernels::k_flat_band_columns) {
                    const std::uint32_t bx1 = std::min(bx + kernels::k_flat_band_columns, b1);
                    kernels::flat_band_strip(p, bx, bx1, by, by1,
                                             kernels::stabilized_rows(*rows, stabilize),
                                             reader(input(3)), *scratch, emit);
                }
            }
            return;
        }
        case Step::camera_histograms:
        case Step::camera_parts:
        case Step::band_histograms:
        case Step::band_parts: {
            const std::uint32_t R = area_rows(step());
            // Two questions separate the four steps: camera or band statistics, and histograms or
            // parts. Parts differ by reading a bucket table from input 1; histograms pass a null
            // pointer in its place.
            const bool camera = step() == Step::camera_histograms || step() == Step::camera_parts;
            const bool parts = step() == Step::camera_parts || step() == Step::band_parts;
            const std::uint32_t C = supers(p.width);
            // Holds one area at a time and is used again for the next, so an area has to be
            // written out before the loop moves on.
            std::vector<float> area(kernels::area_value_count(R));
            float band_buckets[4 * kernels::k_band_statistics] = {};
            if (parts && !camera) {
                for (std::uint32_t j = 0; j < kernels::k_band_statistics; ++j) {
                    // Flattens the one-row table to four floats for each band statistic.
                    std::copy_n(detail::pixel_values(input(1), j, 0), 4, band_buckets + 4 * j);
                }
            }
            for (std::uint32_t sy = r.y / R; sy < ceil_div(r.y + r.height, R); ++sy) {
                for (std::uint32_t cell = r.x / k_columns;
                     cell < ceil_div(r.x + r.width, k_columns); ++cell) {
                    if (camera) {
                        // With C = 4, cell 9 is channel 2 and super-tile column 1. Band areas have
                        // no channel groups, so there the cell is already the column.
                        const std::uint32_t c = cell / C;
                        float bins[kernels::k_level_buckets];
                        if (parts) {
                            for (std::uint32_t b = 0; b < kernels::k_level_buckets; ++b) {
                                // Row c of the bucket table belongs to channel c, and only the
                                // first float of its pixels is taken.
                                bins[b] = detail::pixel_values(input(1), b, c)[0];
                            }
                        }
                        kernels::camera_area(blocks(p.width), blocks(p.height), cell % C, sy, c,
                                             reader(input(0)), parts ? bins : nullptr, area.data(),
                                             R);
                    } else {
                        kernels::band_area(blocks(p.width), blocks(p.height), cell, sy,
                                           reader(input(0)), parts ? band_buckets : nullptr,
                                           area.data(), R);
                    }
                    for (std::uint32_t row = 0; row < R; ++row) {
                        write_clipped(out, k_columns * cell, R * sy + row,
                                      area.data() + 4 * k_columns * row, k_columns);
                    }
                }
            }
            return;
        }
        case Step::camera_buckets:
            each_pixel([&](std::uint32_t b, std::uint32_t c, float* o) {
                kernels::camera_bucket_pixel(b, c, reader(input(0)), o);
            });
            return;
        case Step::camera_noise:
            each_pixel([&](std::uint32_t c, std::uint32_t, float* o) {
                kernels::camera_noise_pixel(c, reader(input(0)), reader(input(1)), o);
            });
            return;
        case Step::flat_partials: {
            const kernels::ChannelNoise noise = noise_of(input(1));
            each_pixel([&](std::uint32_t x, std::uint32_t y, float* o) {
                kernels::flat_partial_pixel(p, noise, x, y, reader(input(0)), o);
            });
            return;
        }
        case Step::flat_blocks: {
            // The size of the whole partials image, not of the region at hand, since the kernel
            // works in absolute positions.
            const ImageSize partials = input(0).descriptor.size;
            each_pixel([&](std::uint32_t x, std::uint32_t y, float* o) {
                kernels::flat_block_pixel(p.cells, partials.width, partials.height, x, y,
                                          reader(input(0)), o);
            });
            return;
        }
        case Step::stabilized: {
            const kernels::ChannelNoise noise = noise_of(input(1));
            for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
                kernels::stabilized_row(p, gains, noise, r.x, r.width, y,
                                        detail::pixel_values(input(0), r.x, y),
                                        level_rows(input(2)), detail::pixel_values(out, r.x, y));
            }
            return;
        }
        case Step::wavelet_level: {
            const pipeline::CpuImage& previous = input(0);
            for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
                // The output is packed as well, so it is addressed through packed_values. The
                // first column of the previous region goes along because the row pointers start
                // there and not at column 0.
                kernels::packed_wavelet_level_row(
                    p, r.x, r.x + r.width, y, previous.region.x,
                    [&](std::uint32_t row) {
                        return detail::pixel_values(previous, previous.region.x, row);
                    },
                    packed_values(out, r.x, y));
            }
            return;
        }
        case Step::band_buckets:
            each_pixel([&](std::uint32_t j, std::uint32_t, float* o) {
                kernels::band_bucket_pixel(j, reader(input(0)), o);
            });
            return;
        case Step::band_noise: {
            // The three pixels are worked out together before the copy, even when the region asks
            // for only one of them.
            float pixels[12];
            kernels::band_noise_pixels(
                [&](std::uint32_t j) { return detail::pixel_values(input(0), j, 0); },
                reader(input(1)), pixels);
            each_pixel([&](std::uint32_t i, std::uint32_t, float* o) {
                std::copy_n(pixels + 4 * i, 4, o);
            });
            return;
        }
        case Step::shrunk: {
            const kernels::BandNoise noise = kernels::band_noise(
                [&](std::uint32_t i) { return detail::pixel_values(input(6), i, 0); });
            each_pixel([&](std::uint32_t x, std::uint32_t y, float* o) {
                const float* levels[6];
                levels[0] = detail::pixel_values(input(0), x, y);
                // Levels 1 to 5 are packed, while input 0 has four floats per pixel; reading one
                // with the other's step would mix up pixels.
                for (std::size_t k = 1; k < 6; ++k) levels[k] = packed_values(input(k), x, y);
                kernels::shrunk_pixel<true>(p, noise, levels, o);
            });
            return;
        }
        case Step::apply: {
            const kernels::ChannelNoise noise = noise_of(input(3));
            for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
                // Inputs 0 to 2 are read at the row's own pixels, in line with reads_own_pixel;
                // the levels come through level_rows, as they have a coarser grid.
                kernels::apply_row(
                    p, gains, noise, r.x, r.width, y, detail::pixel_values(input(0), r.x, y),
                    detail::pixel_values(input(1), r.x, y), detail::pixel_values(input(2), r.x, y),
                    level_rows(input(4)), detail::pixel_values(out, r.x, y));
            }
            return;
        }
    }
}

namespace detail {

// Translates the setup into the parameter block that both back ends share. Geometry and origins
// are added by encode_gpu alone.
kernels::shared::DenoiseParameters denoise_parameters(const DenoiseSetup& setup) {
    kernels::shared::DenoiseParameters p{};
    p.width = setup.size.width;
    p.height = setup.size.height;
    p.full_width = setup.full_size.width;
    p.full_height = setup.full_size.height;
    p.full_block_columns = blocks(setup.full_size.width);
    p.full_block_rows = blocks(setup.full_size.height);
    // No margin when this picture is the full-size one, otherwise 3; input_region repeats the
    // rule.
    p.margin = setup.size == setup.full_size ? 0 : 3;
    p.super_columns = supers(setup.size.width);
    p.super_rows = supers(setup.size.height);
    p.cells = setup.cells;
    // Stand for steps without a levels input; for the others the callers replace them with the
    // input's size.
    p.levels_width = 1;
    p.levels_height = 1;
    p.scale = setup.scale;
    p.level = setup.level;
    const FloatMatrix to_camera = to_float_matrix(setup.working_to_camera);
    const FloatMatrix to_working = to_float_matrix(setup.camera_to_working);
    std::copy(to_camera.begin(), to_camera.end(), p.working_to_camera);
    std::copy(to_working.begin(), to_working.end(), p.camera_to_working);
    // Accepts a setup without gains, giving a size of 1 x 1, although a DenoiseNode cannot be
    // built from one.
    p.gains_width = setup.camera_gains ? setup.camera_gains->width : 1;
    p.gains_height = setup.camera_gains ? setup.camera_gains->height : 1;
    const std::array<float, 3> weights = luminance_row(color::rec2020_to_xyz());
    std::copy(weights.begin(), weights.end(), p.luminance_weights);
    p.luminance = static_cast<float>(setup.settings.luminance);
    // A detail of 0 gives a factor of 3, 0.5 gives 2 and 1 gives 1, so more detail means a smaller
    // factor. The colour factor follows the same line.
    p.luminance_factor = static_cast<float>(3.0 - 2.0 * setup.settings.luminance_detail);
    p.color = static_cast<float>(setup.settings.color);
    p.color_factor = static_cast<float>(3.0 - 2.0 * setup.settings.color_detail);
    return p;
}

DenoiseScale denoise_scale(ImageSize size) {
    // The blur grows with the longer side but stays at 16 up to 4000 pixels, as 0.004 * 4000 = 16.
    const double V = std::max(0.004 * std::max(size.width, size.height), 16.0);
    const auto scale = std::max(static_cast<std::uint32_t>(std::floor(V / 4.0)), std::uint32_t{1});
    // The second value is the blur measured in scaled-down pixels. A side of 6000 gives V = 24,
    // scale 6 and 4.0; 7300 gives V = 29.2, scale 7 and about 4.17. Because the scale is rounded
    // down from V / 4 and V is at least 16, the quotient stays from 4 to below 5.
    return {scale, V / scale};
}

}  // namespace detail

}  // namespace palomir::operators
