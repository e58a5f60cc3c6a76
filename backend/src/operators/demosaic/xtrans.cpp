// The nodes of the X-Trans interpolation: green in four directions, per
// direction red and blue at the solitary greens, at the red and blue sites and
// at the greens of the 2 x 2 blocks, then derivatives, homogeneity and the
// average of the most homogeneous directions. After the greens, one node runs
// all of them block by block; or one node a direction runs the first three
// and one node the last three; or each has its node.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cpu_plane.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/demosaic.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/step_node.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

namespace {

using pipeline::CachePolicy;
using pipeline::ImageDescriptor;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;
using pipeline::PixelRegion;

// The value of a stage is its row in k_table, and add_xtrans_demosaic indexes the table with it
// directly. Inserting or reordering a stage means moving its row too, and raising k_stages with
// it.
enum class Stage : std::uint8_t {
    green = 0,
    solitary = 1,
    red_blue = 2,
    green_blocks = 3,
    derivatives = 4,
    homogeneity = 5,
    combine = 6,
    // Stages 1 to 3 of one direction in one node (kernels::xtrans::direction_spans).
    direction_chain = 7,
    // Stages 4 to 6 in one node, block by block.
    direction_combine = 8,
    // Stages 1 to 6 of all four directions in one node, block by block.
    interpolation = 9,
};

// Rows of k_table. A table with fewer initialisers than this still compiles, leaving default rows
// without a name or kernel at the end, so the count has to follow Stage by hand.
constexpr std::size_t k_stages = 10;
// Least width and height output_descriptor accepts: 8 x 8 passes, 6000 x 7 is refused.
constexpr std::uint32_t k_min_side = 8;

// What a stage expects of one input. output_descriptor compares the encoding and layout with the
// incoming image, and input_region turns the reach into the pixels to ask for.
struct Slot {
    PixelEncoding encoding = PixelEncoding::data;
    PixelLayout layout = PixelLayout::four_channel;
    // How far the stage reads the input; the green-block stage reads less
    // in some directions (kernels::xtrans::green_block_reach).
    kernels::WindowReach halo;
};

// One row of k_table: what StageNode needs to know of a stage apart from the code that computes
// it.
struct StageDescription {
    std::string_view name;
    std::string_view kernel;
    // How many of the slots count, from the first. output_descriptor checks just these, so the
    // slots behind them may hold anything.
    std::size_t inputs = 0;
    // Taken by add_xtrans_demosaic for the stages in the middle. For the three that can end the
    // subgraph the caller's choice replaces it.
    CachePolicy cache_policy = CachePolicy::none;
    // Five, because the combine stage reads the homogeneity and four direction images.
    std::array<Slot, 5> slots;
    // With camera_rgb the output descriptor also loses its colour filter array, which marks the
    // end of the subgraph.
    PixelEncoding output_encoding = PixelEncoding::data;
    // Whether the kernel reads the site colours and offsets of the layout.
    bool layout_table = false;
};

constexpr Slot k_unused{};
constexpr Slot mosaic(std::int32_t halo) {
    return {PixelEncoding::linear_raw, PixelLayout::single_channel, halo};
}
// Every image between the stages has this encoding and layout, so the check in output_descriptor
// cannot tell, say, derivatives from a direction image. The order in which add_xtrans_demosaic
// passes the inputs is what keeps them apart.
constexpr Slot image(kernels::WindowReach halo) {
    return {PixelEncoding::data, PixelLayout::four_channel, halo};
}

// Rows in the order of Stage. A node that runs several stages lists the reach of its first one
// only, such as 2 for the chain, the same as for the solitary stage. input_region first widens the
// output to the pixels that first stage computes, then adds this reach.
constexpr std::array<StageDescription, k_stages> k_table = {{
    {"demosaic.xtrans_green",
     "demosaic_xtrans_green",
     1,
     CachePolicy::none,
     {mosaic(3), k_unused, k_unused, k_unused, k_unused},
     PixelEncoding::data,
     true},
    {"demosaic.xtrans_solitary",
     "demosaic_xtrans_solitary",
     2,
     CachePolicy::none,
     {mosaic(2), image(2), k_unused, k_unused, k_unused},
     PixelEncoding::data,
     true},
    {"demosaic.xtrans_red_blue",
     "demosaic_xtrans_red_blue",
     1,
     CachePolicy::none,
     {image(3), k_unused, k_unused, k_unused, k_unused},
     PixelEncoding::data,
     true},
    {"demosaic.xtrans_green_blocks",
     "demosaic_xtrans_green_blocks",
     1,
     CachePolicy::none,
     {image(2), k_unused, k_unused, k_unused, k_unused},
     PixelEncoding::data,
     true},
    {"demosaic.xtrans_derivatives",
     "demosaic_xtrans_derivatives",
     4,
     CachePolicy::none,
     {image(kernels::xtrans::k_derivative_reach[0]), image(kernels::xtrans::k_derivative_reach[1]),
      image(kernels::xtrans::k_derivative_reach[2]), image(kernels::xtrans::k_derivative_reach[3]),
      k_unused},
     PixelEncoding::data,
     false},
    {"demosaic.xtrans_homogeneity",
     "demosaic_xtrans_homogeneity",
     1,
     CachePolicy::none,
     {image(1), k_unused, k_unused, k_unused, k_unused},
     PixelEncoding::data,
     false},
    {"demosaic.xtrans_combine",
     "demosaic_xtrans_combine",
     5,
     CachePolicy::checkpoint,
     {image(kernels::xtrans::k_combine_reach), image(0), image(0), image(0), image(0)},
     PixelEncoding::camera_rgb,
     false},
    {"demosaic.xtrans_direction",
     "demosaic_xtrans_direction_chain",
     2,
     CachePolicy::none,
     {mosaic(2), image(2), k_unused, k_unused, k_unused},
     PixelEncoding::data,
     true},
    {"demosaic.xtrans_direction_combine",
     "demosaic_xtrans_direction_combine",
     4,
     CachePolicy::checkpoint,
     {image(kernels::xtrans::k_derivative_reach[0]), image(kernels::xtrans::k_derivative_reach[1]),
      image(kernels::xtrans::k_derivative_reach[2]), image(kernels::xtrans::k_derivative_reach[3]),
      k_unused},
     PixelEncoding::camera_rgb,
     false},
    {"demosaic.xtrans_interpolation",
     "demosaic_xtrans_interpolation",
     2,
     CachePolicy::checkpoint,
     {mosaic(2), image(2), k_unused, k_unused, k_unused},
     PixelEncoding::camera_rgb,
     true},
}};

// A node derives its parameters from input 0 alone and applies them to all its inputs. Images that
// differ in size or pattern would then be read with the wrong mirror axes or site colours.
bool same_raw_image(const ImageDescriptor& a, const ImageDescriptor& b) {
    return a.size == b.size && a.cfa == b.cfa && a.white == b.white;
}

// A node for any of the stages. It keeps only its direction and cache policy besides the stage:
// axes, site table and parameters are worked out again from the input descriptor in each call, so
// nothing has to be prepared before input_region, encode_gpu or run_cpu.
class StageNode final : public detail::StepNode<Stage, StageDescription, k_stages> {
  public:
    // `policy` replaces the table's cache policy: the plan chooses where the
    // demosaiced picture is kept.
    StageNode(Stage stage, std::uint32_t direction, CachePolicy policy)
        : StepNode(stage, k_table), direction_(direction), policy_(policy) {
        // Stages that handle all four directions at once also have to pass a valid one;
        // add_xtrans_demosaic gives them 0.
        PALOMIR_CHECK(direction < kernels::k_xtrans_directions, "an X-Trans direction is 0 to 3");
    }

    std::uint32_t version() const override { return 1; }
    CachePolicy cache_policy() const override { return policy_; }
    // The last stage writes an alpha of 1 beside the colours it computes.
    bool alpha_is_one() const override {
        // The same three stages have camera_rgb as output in k_table and receive the caller's
        // cache policy in add_xtrans_demosaic. Another closing stage would have to be added in
        // each of these places.
        return step() == Stage::combine || step() == Stage::direction_combine ||
               step() == Stage::interpolation;
    }
    // The last stage's dispatch computes every pixel on its own from the
    // directions' images around it: per-pixel nodes after it (the colour
    // matrices) then run in its pass, its image never reaching memory.
    bool computes_each_pixel_alone() const override { return step() == Stage::combine; }

    // Refuses with an error what setup_of would later meet with a failed check: a missing pattern,
    // one that is not X-Trans, or one without axes near the edges. The other methods build on that
    // and do not test their inputs again.
    Result<ImageDescriptor> output_descriptor(
        std::span<const ImageDescriptor> inputs) const override {
        const StageDescription& row = description();
        const auto refuse = [&](const std::string& problem) {
            return detail::input_error(name(), problem);
        };
        // Needs as many descriptors as the row has inputs; the count is not tested here.
        const pipeline::ImageSize size = inputs[0].size;
        if (size.width < k_min_side || size.height < k_min_side) {
            return refuse(fmt::format("a {}x{} image is smaller than {} pixels on a side",
                                      size.width, size.height, k_min_side));
        }
        for (std::size_t i = 0; i < row.inputs; ++i) {
            const ImageDescriptor& in = inputs[i];
            const Slot& slot = row.slots[i];
            if (in.encoding != slot.encoding || in.layout != slot.layout) {
                return refuse(
                    slot.encoding == PixelEncoding::linear_raw
                        ? fmt::format("input {} is not single-channel linear raw data", i)
                        : fmt::format("input {} is not an image of the X-Trans subgraph", i));
            }
            // Has to come before xtrans_layout, which is given the dereferenced pattern.
            if (!in.cfa) return refuse(fmt::format("input {} has no colour filter array", i));
            const XTransAnalysis analysis = xtrans_layout(*in.cfa);
            if (!analysis.layout) return refuse(fmt::format("input {}: {}", i, analysis.problem));
            // The outcome depends on the size as well as on the pattern, since an axis is needed
            // near both the first and the last column and row. Reads beyond the image are mirrored
            // at these axes.
            if (!edge_axes(analysis.layout->column_axes, in.size.width) ||
                !edge_axes(analysis.layout->row_axes, in.size.height)) {
                return refuse(
                    fmt::format("input {}: the pattern has no axis of symmetry near an edge", i));
            }
            // Input 0 is compared with itself and passes; the test matters from input 1 on.
            if (!same_raw_image(in, inputs[0])) {
                return refuse(
                    fmt::format("input {} does not belong to the same raw image as input 0", i));
            }
        }
        // Size, white level and the rest carry over from input 0, so a later node sees the same
        // raw image in same_raw_image.
        ImageDescriptor out = inputs[0];
        out.layout = PixelLayout::four_channel;
        out.encoding = row.output_encoding;
        // Images between the stages keep the pattern although they have four channels, because the
        // next node analyses it again to find the axes and site colours. The finished picture has
        // no more use for it.
        if (out.encoding == PixelEncoding::camera_rgb) out.cfa.reset();
        return out;
    }

    // Works backwards from the output: first to the pixels the node's first stage has to compute,
    // then by that stage's reach to the pixels it reads. Too small a result would let the kernels
    // read outside the tile they are given.
    PixelRegion input_region(std::size_t index, const PixelRegion& output,
                             std::span<const ImageDescriptor> inputs) const override {
        const Slot& slot = description().slots.at(index);
        // Spans include their last pixel, so an empty region at 0 would become the span 0 to -1
        // and could not be widened sensibly.
        if (output.empty()) return {};
        const XTransSetup setup = setup_of(inputs[0], direction_);
        const kernels::shared::XTransParameters& b = setup.block;
        kernels::xtrans::PixelSpan out = span_of(output);
        kernels::WindowReach halo = slot.halo;
        // The reach follows from the direction held in the parameters, so the fixed reach in the
        // table row is not used for this stage.
        if (step() == Stage::green_blocks) {
            halo = kernels::xtrans::green_block_reach(b, setup.table);
        } else if (step() == Stage::direction_chain) {
            // What the first stage of the chain reads for the pixels the
            // second reads for those the third computes.
            out = kernels::xtrans::direction_spans(b, setup.table, out).solitary;
        } else if (step() == Stage::direction_combine) {
            // The derivatives the homogeneity reads for the pixels the
            // combine reads; the combine's own reads of the direction images,
            // at its pixels, lie inside them.
            out = kernels::xtrans::read_rectangle(b, out, kernels::xtrans::k_combine_reach);
            // Combine first, then homogeneity; the reach of the derivatives is added by the last
            // read_rectangle below, from the slot. combine_cpu takes the same first two steps for
            // its scratch images, so a change here has to be made there too.
            out = kernels::xtrans::read_rectangle(b, out, kernels::xtrans::k_homogeneity_reach);
        } else if (step() == Stage::interpolation) {
            // What the first stage of each direction's chain reads for the
            // pixels of the direction images that stages 4 to 6 read: the
            // rectangle around all four.
            const kernels::xtrans::PixelSpan directed =
                kernels::xtrans::interpolation_directions(b, out);
            // Direction 0 replaces `out` and the others extend it, so the output rectangle itself
            // does not enter the union. If the four spans ran over columns 10 to 40, 9 to 42, 11
            // to 41 and 10 to 40, the result would be 9 to 42. Overwriting `out` is fine because
            // `directed` was derived from it before the loop.
            for (std::uint32_t d = 0; d < kernels::k_xtrans_directions; ++d) {
                // The node's own parameters hold direction 0, so each turn needs a copy with its
                // direction set.
                kernels::shared::XTransParameters along = b;
                along.direction = d;
                const kernels::xtrans::PixelSpan first =
                    kernels::xtrans::direction_spans(along, setup.table, directed).solitary;
                out = d == 0 ? first
                             : kernels::xtrans::PixelSpan{
                                   std::min(out.x0, first.x0), std::min(out.y0, first.y0),
                                   std::max(out.x1, first.x1), std::max(out.y1, first.y1)};
            }
        }
        // The casts below need corners that are not negative, so the rectangle has to lie within
        // the image.
        const kernels::xtrans::PixelSpan read = kernels::xtrans::read_rectangle(b, out, halo);
        return {static_cast<std::uint32_t>(read.x0), static_cast<std::uint32_t>(read.y0),
                static_cast<std::uint32_t>(read.width()),
                static_cast<std::uint32_t>(read.height())};
    }

    // The direction changes the pixels a node computes. The cache policy only changes where they
    // are kept, so it is left out.
    void hash(Hasher& hasher) const override { hasher.add_uint32(direction_); }

    // Completes the parameters for this tile, then picks the dispatch: by blocks for the three
    // nodes that run several stages, by pixels for the others.
    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        XTransSetup setup = setup_of(*context.inputs[0].descriptor, direction_);
        // setup_of describes the whole image and leaves these two fields unset; they depend on the
        // tile being rendered and have to be filled in before the block is bound.
        setup.block.geometry = detail::tile_geometry(context);
        setup.block.origins = detail::input_origins(context);
        // A threadgroup a block of the output for the nodes whose kernel runs
        // the block's stages itself.
        const auto blocks = [](std::uint32_t pixels, std::uint32_t per_block) {
            // Rounds up, so a partial block at the right or bottom edge gets a group too: with
            // blocks of 32, 96 pixels make 3 groups and 100 make 4. Taking the remainder avoids
            // the overflow that adding per_block - 1 first could cause.
            return pixels / per_block + (pixels % per_block != 0 ? 1 : 0);
        };
        // The first three stages look up the site colours, so the layout table is bound behind the
        // parameters.
        if (step() == Stage::direction_chain) {
            const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, setup.block),
                                               detail::bytes_binding(1, setup.table)};
            return detail::dispatch_kernel_groups(
                context, description().kernel,
                {blocks(context.output_region.width, kernels::xtrans::k_direction_block_width),
                 blocks(context.output_region.height, kernels::xtrans::k_direction_block_rows), 1},
                {kernels::xtrans::k_direction_block_width, 4, 1}, {}, bytes);
        }
        if (step() == Stage::interpolation) {
            const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, setup.block),
                                               detail::bytes_binding(1, setup.table)};
            return detail::dispatch_kernel_groups(
                context, description().kernel,
                {blocks(context.output_region.width, kernels::xtrans::k_interpolation_block_width),
                 blocks(context.output_region.height, kernels::xtrans::k_interpolation_block_rows),
                 1},
                {256, 4, 1}, {}, bytes);
        }
        // Stages 4 to 6 work from the direction images without regard to the pattern, so this
        // kernel gets the parameters alone, as its row in k_table says.
        if (step() == Stage::direction_combine) {
            const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, setup.block)};
            return detail::dispatch_kernel_groups(
                context, description().kernel,
                {blocks(context.output_region.width, kernels::xtrans::k_combine_block_width),
                 blocks(context.output_region.height, kernels::xtrans::k_combine_block_rows), 1},
                {256, 4, 1}, {}, bytes);
        }
        // Derivatives, homogeneity and combine end here as single nodes. The binding has to agree
        // with layout_table in the row: green, solitary, red_blue and green_blocks go on to the
        // dispatch with the table.
        if (!description().layout_table) {
            const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, setup.block)};
            return detail::dispatch_kernel(context, description().kernel, {}, bytes);
        }
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, setup.block),
                                           detail::bytes_binding(1, setup.table)};
        return detail::dispatch_kernel(context, description().kernel, {}, bytes);
    }

    // The CPU counterpart of encode_gpu. Nodes of several stages go to the helpers below, which
    // keep scratch images between the stages; a single stage runs pixel by pixel straight into the
    // output.
    void run_cpu(pipeline::CpuNodeContext& context) const override {
        const XTransSetup setup = setup_of(context.inputs[0]->descriptor, direction_);
        const kernels::shared::XTransParameters& p = setup.block;
        const kernels::shared::XTransLayoutTable& t = setup.table;
        const kernels::MirrorAxes axes = kernels::xtrans::mirror_axes(p);
        if (step() == Stage::direction_chain) {
            chain_cpu(detail::cpu_plane(*context.inputs[0]), detail::cpu_plane(*context.inputs[1]),
                      p, t, axes, *context.output);
            return;
        }
        if (step() == Stage::direction_combine) {
            combine_cpu(
                {context.inputs[0], context.inputs[1], context.inputs[2], context.inputs[3]}, p,
                axes, *context.output);
            return;
        }
        if (step() == Stage::interpolation) {
            run_interpolation_cpu(context, p, t);
            return;
        }
        // Filled completely before the loop, since the windows hold pointers into this vector and
        // growing it would leave them dangling.
        std::vector<detail::CpuPlane> planes;
        for (const pipeline::CpuImage* in : context.inputs)
            planes.push_back(detail::cpu_plane(*in));
        pipeline::CpuImage& out = *context.output;
        const PixelRegion& region = out.region;
        using Window = kernels::MirroredWindow<detail::CpuPlane>;
        // x and y count from the corner of the whole image, not of the tile: a region at row 16
        // with 8 rows runs from 16 to 23. The inputs cover larger regions than the output, and
        // these shared coordinates are what lines them up.
        for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
            for (std::uint32_t x = region.x; x < region.x + region.width; ++x) {
                // Built on demand inside each case, so a stage with one input does not touch
                // planes[1].
                const auto w = [&](std::size_t i) { return Window{&planes[i], &axes, x, y}; };
                float* target = detail::pixel_values(out, x, y);
                switch (step()) {
                    case Stage::green:
                        kernels::xtrans::green(p, t, x, y, w(0), target);
                        break;
                    case Stage::solitary:
                        kernels::xtrans::solitary(p, t, x, y, w(0), w(1), target);
                        break;
                    case Stage::red_blue:
                        kernels::xtrans::red_blue(p, t, x, y, w(0), target);
                        break;
                    case Stage::green_blocks:
                        kernels::xtrans::green_blocks(p, t, x, y, w(0), target);
                        break;
                    case Stage::derivatives:
                        kernels::xtrans::derivatives(w(0), w(1), w(2), w(3), target);
                        break;
                    case Stage::homogeneity:
                        kernels::xtrans::homogeneity(w(0), target);
                        break;
                    case Stage::combine:
                        kernels::xtrans::combine(w(0), w(1), w(2), w(3), w(4), target);
                        break;
                    // These returned before the loop. They are listed so that the switch names
                    // each stage.
                    case Stage::direction_chain:
                    case Stage::direction_combine:
                    case Stage::interpolation:
                        break;
                }
            }
        }
    }

  private:
    // Turns corner and size into first and last pixel, both included: x 16 with width 32 becomes
    // 16 to 47.
    static kernels::xtrans::PixelSpan span_of(const PixelRegion& region) {
        // Widened to 64 bits before the sum, so that a region near the upper limit of 32 bits does
        // not wrap.
        return {region.x, region.y, std::int64_t{region.x} + region.width - 1,
                std::int64_t{region.y} + region.height - 1};
    }
    // The way back from span_of. The corner must not be negative, as the cast would turn it into a
    // huge offset.
    static PixelRegion region_of(const kernels::xtrans::PixelSpan& span) {
        return {static_cast<std::uint32_t>(span.x0), static_cast<std::uint32_t>(span.y0),
                static_cast<std::uint32_t>(span.width()),
                static_cast<std::uint32_t>(span.height())};
    }

    // Stages 1 to 3 one after the other, each over the pixels the next reads,
    // the last over `out`.
    static void chain_cpu(const detail::CpuPlane& mosaic, const detail::CpuPlane& greens,
                          const kernels::shared::XTransParameters& p,
                          const kernels::shared::XTransLayoutTable& t,
                          const kernels::MirrorAxes& axes, pipeline::CpuImage& out) {
        // Found from the last stage backwards, then computed forwards. The inputs have to cover
        // the solitary span and its reach, which is what input_region requests for this node.
        const kernels::xtrans::DirectionSpans spans =
            kernels::xtrans::direction_spans(p, t, span_of(out.region));
        const auto image_over = [&](const kernels::xtrans::PixelSpan& span) {
            pipeline::CpuImage image{out.descriptor, region_of(span), {}};
            // Four floats a pixel, multiplied as size_t so that large spans do not overflow: 40 x
            // 20 pixels take 3200 values.
            image.values.resize(4 * static_cast<std::size_t>(span.width()) *
                                static_cast<std::size_t>(span.height()));
            return image;
        };
        using Window = kernels::MirroredWindow<detail::CpuPlane>;
        const auto each_pixel = [](pipeline::CpuImage& image, const auto& compute) {
            const PixelRegion& r = image.region;
            for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
                for (std::uint32_t x = r.x; x < r.x + r.width; ++x)
                    compute(x, y, detail::pixel_values(image, x, y));
            }
        };
        // Each stage gets an image of its own. The next one reads neighbours of a pixel, so
        // writing the results in place would mix values from before and after the stage.
        pipeline::CpuImage solitary = image_over(spans.solitary);
        each_pixel(solitary, [&](std::uint32_t x, std::uint32_t y, float* target) {
            kernels::xtrans::solitary(p, t, x, y, Window{&mosaic, &axes, x, y},
                                      Window{&greens, &axes, x, y}, target);
        });
        // Taken once the image is allocated and filled; `solitary` has to outlive it, as the next
        // stage reads through it.
        const detail::CpuPlane solitary_plane = detail::cpu_plane(solitary);
        pipeline::CpuImage red_blue = image_over(spans.red_blue);
        each_pixel(red_blue, [&](std::uint32_t x, std::uint32_t y, float* target) {
            kernels::xtrans::red_blue(p, t, x, y, Window{&solitary_plane, &axes, x, y}, target);
        });
        const detail::CpuPlane red_blue_plane = detail::cpu_plane(red_blue);
        // The last stage writes straight into `out`, with no scratch image or copy.
        each_pixel(out, [&](std::uint32_t x, std::uint32_t y, float* target) {
            kernels::xtrans::green_blocks(p, t, x, y, Window{&red_blue_plane, &axes, x, y}, target);
        });
    }

    // From the direction images `images`: stage 4 over the pixels stage 5
    // reads, stage 5 over the pixels stage 6 reads, then stage 6 over `out`.
    static void combine_cpu(const std::array<const pipeline::CpuImage*, 4>& images,
                            const kernels::shared::XTransParameters& p,
                            const kernels::MirrorAxes& axes, pipeline::CpuImage& out) {
        // Where the homogeneity is needed: the output widened by what the combine reads around
        // each pixel.
        const kernels::xtrans::PixelSpan counted_span = kernels::xtrans::read_rectangle(
            p, span_of(out.region), kernels::xtrans::k_combine_reach);
        const PixelRegion counted = region_of(counted_span);
        // Where the derivatives are needed: the previous span widened once more. The direction
        // images have to reach further still, by the reach of the derivatives around these pixels.
        const PixelRegion read = region_of(
            kernels::xtrans::read_rectangle(p, counted_span, kernels::xtrans::k_homogeneity_reach));
        const auto image_over = [&](const PixelRegion& region) {
            pipeline::CpuImage image{out.descriptor, region, {}};
            image.values.resize(4 * static_cast<std::size_t>(region.width) * region.height);
            return image;
        };
        const auto each_pixel = [](pipeline::CpuImage& image, const auto& compute) {
            const PixelRegion& r = image.region;
            for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
                for (std::uint32_t x = r.x; x < r.x + r.width; ++x)
                    compute(x, y, detail::pixel_values(image, x, y));
            }
        };
        // One plane a direction, in the order of the directions. They serve twice, for the
        // derivatives at the start and for the colours averaged at the end.
        std::vector<detail::CpuPlane> planes;
        planes.reserve(images.size());
        for (const pipeline::CpuImage* in : images) planes.push_back(detail::cpu_plane(*in));
        using Window = kernels::MirroredWindow<detail::CpuPlane>;
        const auto image = [&](std::size_t i, std::uint32_t x, std::uint32_t y) {
            return Window{&planes[i], &axes, x, y};
        };
        pipeline::CpuImage derivatives = image_over(read);
        each_pixel(derivatives, [&](std::uint32_t x, std::uint32_t y, float* target) {
            kernels::xtrans::derivatives(image(0, x, y), image(1, x, y), image(2, x, y),
                                         image(3, x, y), target);
        });
        const detail::CpuPlane derivative_plane = detail::cpu_plane(derivatives);
        // Covers less than the derivatives, since each of its pixels reads the derivatives around
        // it.
        pipeline::CpuImage homogeneity = image_over(counted);
        each_pixel(homogeneity, [&](std::uint32_t x, std::uint32_t y, float* target) {
            kernels::xtrans::homogeneity(Window{&derivative_plane, &axes, x, y}, target);
        });
        const detail::CpuPlane homogeneity_plane = detail::cpu_plane(homogeneity);
        // The homogeneity comes first and the directions after it, the same order as the slots of
        // the combine stage, so this call and the one in run_cpu correspond.
        each_pixel(out, [&](std::uint32_t x, std::uint32_t y, float* target) {
            kernels::xtrans::combine(Window{&homogeneity_plane, &axes, x, y}, image(0, x, y),
                                     image(1, x, y), image(2, x, y), image(3, x, y), target);
        });
    }

    // Each direction's stages 1 to 3 over the pixels stages 4 to 6 read, then
    // those.
    static void run_interpolation_cpu(pipeline::CpuNodeContext& context,
                                      const kernels::shared::XTransParameters& p,
                                      const kernels::shared::XTransLayoutTable& t) {
        pipeline::CpuImage& out = *context.output;
        // One region for all four directions, large enough for everything combine_cpu reads of
        // them. chain_cpu widens it again for its own scratch images, by an amount that depends on
        // the direction.
        const PixelRegion directed =
            region_of(kernels::xtrans::interpolation_directions(p, span_of(out.region)));
        const detail::CpuPlane mosaic = detail::cpu_plane(*context.inputs[0]);
        const detail::CpuPlane greens = detail::cpu_plane(*context.inputs[1]);
        std::array<pipeline::CpuImage, kernels::k_xtrans_directions> images;
        for (std::uint32_t d = 0; d < kernels::k_xtrans_directions; ++d) {
            // `p` stays as it is for combine_cpu below; only the copy carries the direction of
            // this turn.
            kernels::shared::XTransParameters along = p;
            along.direction = d;
            // The descriptor comes from the greens, which have four channels like the image
            // allocated here; the mosaic has just one.
            images[d] = pipeline::CpuImage{context.inputs[1]->descriptor, directed, {}};
            images[d].values.resize(4 * static_cast<std::size_t>(directed.width) * directed.height);
            chain_cpu(mosaic, greens, along, t, kernels::xtrans::mirror_axes(along), images[d]);
        }
        // Only pointers are passed, so all four images stay in memory until the combine is done.
        combine_cpu({&images[0], &images[1], &images[2], &images[3]}, p,
                    kernels::xtrans::mirror_axes(p), out);
    }

    // Selects the direction for stages 1 to 3 and their chain. It is 0 in nodes that do not belong
    // to a single direction.
    std::uint32_t direction_;
    CachePolicy policy_;
};

}  // namespace

// Derives what the kernels need from the pattern and size of an image. It fails a check rather
// than returning an error, because output_descriptor has already refused the images for which it
// could not succeed. The tile's geometry and origins are left for encode_gpu.
XTransSetup setup_of(const ImageDescriptor& input, std::uint32_t direction) {
    PALOMIR_CHECK(input.cfa.has_value(),
                  "the inputs of X-Trans demosaicing have an X-Trans pattern");
    // Not const, so that the axis lists can be moved out at the end.
    XTransAnalysis analysis = xtrans_layout(*input.cfa);
    std::optional<XTransLayout>& layout = analysis.layout;
    PALOMIR_CHECK(layout.has_value(), "the inputs of X-Trans demosaicing have an X-Trans pattern");
    // The first and last axis for this width become the left and right mirror lines in the
    // parameters, those of the rows the top and bottom ones. This has to happen before the lists
    // are moved from below.
    const std::optional<EdgeAxes> columns = edge_axes(layout->column_axes, input.size.width);
    const std::optional<EdgeAxes> rows = edge_axes(layout->row_axes, input.size.height);
    PALOMIR_CHECK(columns.has_value() && rows.has_value(),
                  "an X-Trans pattern has axes near every edge");
    XTransSetup setup;
    kernels::shared::XTransParameters& b = setup.block;
    // Size of the whole image, not of a tile, since mirroring takes place at the image's edges.
    b.width = input.size.width;
    b.height = input.size.height;
    b.left = columns->first;
    b.right = columns->last;
    b.top = rows->first;
    b.bottom = rows->last;
    b.solitary_column = layout->solitary_column;
    b.solitary_row = layout->solitary_row;
    b.direction = direction;
    setup.table = layout->table;
    // Moved last: the layout's axis lists are not to be read after this.
    setup.column_axes = std::move(layout->column_axes);
    setup.row_axes = std::move(layout->row_axes);
    return setup;
}

// Builds the subgraph and returns the node whose output is the finished picture. With `blocks` it
// adds 2 nodes, green and interpolation; with `chained` 6, green, four chains and one combine;
// otherwise 16, green, three for each of four directions and three at the end.
Result<pipeline::NodeId> add_xtrans_demosaic(pipeline::Graph& graph, pipeline::NodeId input,
                                             CachePolicy kept, XTransDirections directions) {
    const auto add = [&](Stage stage, std::uint32_t direction,
                         std::initializer_list<pipeline::NodeId> inputs) {
        const std::vector<pipeline::NodeId> list(inputs);
        // `kept` reaches only the node that closes the subgraph, whichever of the three it is. The
        // nodes before it keep the policy of their row.
        const CachePolicy policy = stage == Stage::combine || stage == Stage::direction_combine ||
                                           stage == Stage::interpolation
                                       ? kept
                                       : k_table[static_cast<std::size_t>(stage)].cache_policy;
        return graph.add(std::make_shared<StageNode>(stage, direction, policy), list);
    };
    // For the nodes after the first. Their inputs are the image the green stage has accepted and
    // images made here from it, so a refusal would mean the table and this wiring disagree, not
    // that the user's image is unsuitable.
    const auto accepted = [](Result<pipeline::NodeId> id) {
        PALOMIR_CHECK(id.has_value(), "the nodes of the X-Trans subgraph accept its images");
        return *id;
    };
    Result<pipeline::NodeId> green = add(Stage::green, 0, {input});
    // The one place where an unsuitable image, such as one that is too small or has no X-Trans
    // pattern, is reported to the caller.
    if (!green) return green;
    if (directions == XTransDirections::blocks) {
        // Direction 0 only satisfies the constructor; the node goes through all four itself.
        return accepted(add(Stage::interpolation, 0, {input, *green}));
    }
    std::array<pipeline::NodeId, kernels::k_xtrans_directions> images;
    for (std::uint32_t d = 0; d < kernels::k_xtrans_directions; ++d) {
        if (directions == XTransDirections::chained) {
            // All four chains share the one green node, whose image holds the greens of every
            // direction.
            images[d] = accepted(add(Stage::direction_chain, d, {input, *green}));
            continue;
        }
        // Only this stage reads the mosaic and the greens. From here on a direction passes along a
        // single image, each node reading just the one before it.
        const pipeline::NodeId solitary = accepted(add(Stage::solitary, d, {input, *green}));
        const pipeline::NodeId red_blue = accepted(add(Stage::red_blue, d, {solitary}));
        images[d] = accepted(add(Stage::green_blocks, d, {red_blue}));
    }
    if (directions == XTransDirections::chained) {
        // The images go in by direction, 0 to 3, because each slot has its own derivative reach;
        // swapping two would request the wrong surroundings for them.
        return accepted(
            add(Stage::direction_combine, 0, {images[0], images[1], images[2], images[3]}));
    }
    const pipeline::NodeId derivatives =
        accepted(add(Stage::derivatives, 0, {images[0], images[1], images[2], images[3]}));
    const pipeline::NodeId homogeneity = accepted(add(Stage::homogeneity, 0, {derivatives}));
    // The homogeneity has to be input 0, the slot with the combine's reach. The direction images
    // behind it are read only at the pixel itself.
    return accepted(
        add(Stage::combine, 0, {homogeneity, images[0], images[1], images[2], images[3]}));
}

}  // namespace palomir::operators
