// The five nodes of the ratio-corrected demosaicing of a Bayer mosaic.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string_view>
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

// The values are indices into k_table, so a new stage needs its row at the same position and
// k_stages raised with it.
enum class Stage : std::uint8_t {
    directions = 0,
    green = 1,
    diagonal_directions = 2,
    red_blue = 3,
    red_blue_at_green = 4,
};

constexpr std::size_t k_stages = 5;
// In pixels. An image with either side below this is refused: 8 x 8 passes, 8 x 7 does not.
constexpr std::uint32_t k_min_side = 8;

// What a stage expects of one of its inputs.
struct Slot {
    PixelEncoding encoding = PixelEncoding::data;
    PixelLayout layout = PixelLayout::single_channel;
    // Pixels the stage reads beyond its output on each side. input_region requests exactly this
    // margin, so a kernel that reaches further needs a larger number here.
    std::int32_t halo = 0;
};

struct StageDescription {
    std::string_view name;
    std::string_view kernel;
    std::size_t inputs = 0;
    CachePolicy cache_policy = CachePolicy::none;
    // Only the first `inputs` slots are checked against real images; the rest are filled with
    // k_unused.
    std::array<Slot, 3> slots;
    PixelLayout output_layout = PixelLayout::single_channel;
    PixelEncoding output_encoding = PixelEncoding::data;
};

constexpr Slot k_unused{};

// The raw input itself, told from the stages' own images by its encoding.
constexpr Slot mosaic(std::int32_t halo) {
    return {PixelEncoding::linear_raw, PixelLayout::single_channel, halo};
}
constexpr Slot plane(std::int32_t halo) {
    return {PixelEncoding::data, PixelLayout::single_channel, halo};
}
// Colours between the last two stages: still marked as data, because they become camera RGB only
// once the last stage is done.
constexpr Slot colours(std::int32_t halo) {
    return {PixelEncoding::data, PixelLayout::four_channel, halo};
}

// The slots stand in the order in which add_rcd_demosaic passes the inputs. The green stage, for
// example, reads the mosaic 4 pixels around its output and the directions 1 pixel around. The
// policy in the last row is not used by add_rcd_demosaic, which puts the caller's choice in its
// place.
constexpr std::array<StageDescription, k_stages> k_table = {{
    {"demosaic.rcd_directions",
     "demosaic_rcd_directions",
     1,
     CachePolicy::none,
     {mosaic(4), k_unused, k_unused},
     PixelLayout::single_channel,
     PixelEncoding::data},
    {"demosaic.rcd_green",
     "demosaic_rcd_green",
     2,
     CachePolicy::none,
     {mosaic(4), plane(1), k_unused},
     PixelLayout::single_channel,
     PixelEncoding::data},
    {"demosaic.rcd_diagonal_directions",
     "demosaic_rcd_diagonal_directions",
     1,
     CachePolicy::none,
     {mosaic(4), k_unused, k_unused},
     PixelLayout::single_channel,
     PixelEncoding::data},
    {"demosaic.rcd_red_blue",
     "demosaic_rcd_red_blue",
     3,
     CachePolicy::none,
     {mosaic(3), plane(2), plane(1)},
     PixelLayout::four_channel,
     PixelEncoding::data},
    {"demosaic.rcd_red_blue_at_green",
     "demosaic_rcd_red_blue_at_green",
     2,
     CachePolicy::checkpoint,
     {colours(3), plane(1), k_unused},
     PixelLayout::four_channel,
     PixelEncoding::camera_rgb},
}};

// Equal size, pattern and peak: parts of one raw image. A peak that is not a
// number equals nothing, itself included.
bool same_raw_image(const ImageDescriptor& a, const ImageDescriptor& b) {
    return a.size == b.size && a.cfa == b.cfa && a.white == b.white;
}

// One class for all five stages. The table says what differs in inputs and outputs, and the switch
// in run_cpu says what differs in the computation. A node stores nothing about the image and
// derives its parameters from the descriptor of its first input.
class StageNode final : public detail::StepNode<Stage, StageDescription, k_stages> {
  public:
    // `policy` replaces the table's cache policy: the plan chooses where the
    // demosaiced picture is kept.
    StageNode(Stage stage, CachePolicy policy) : StepNode(stage, k_table), policy_(policy) {}

    std::uint32_t version() const override { return 3; }
    CachePolicy cache_policy() const override { return policy_; }
    // The last stage writes an alpha of 1 beside the colours it computes.
    bool alpha_is_one() const override { return step() == Stage::red_blue_at_green; }
    // The last stage's dispatch computes every pixel on its own from the
    // stages' images around it: per-pixel nodes after it (the colour
    // matrices) then run in its pass, its image never reaching memory.
    bool computes_each_pixel_alone() const override { return step() == Stage::red_blue_at_green; }

    Result<ImageDescriptor> output_descriptor(
        std::span<const ImageDescriptor> inputs) const override {
        const StageDescription& row = description();
        const auto refuse = [&](const std::string& problem) {
            return detail::input_error(name(), problem);
        };
        for (std::size_t i = 0; i < row.inputs; ++i) {
            const ImageDescriptor& in = inputs[i];
            const Slot& slot = row.slots[i];
            // Without this test a mosaic and a plane of directions could be exchanged unnoticed,
            // since both have a single channel and the same pattern.
            if (in.encoding != slot.encoding || in.layout != slot.layout) {
                return refuse(slot.encoding == PixelEncoding::linear_raw
                                  ? fmt::format("input {} is not single-channel linear raw data", i)
                                  : fmt::format("input {} is not an image of the RCD subgraph", i));
            }
            // Required of intermediate images too, which is why the stages before the last pass
            // the pattern on in their descriptors.
            if (!in.cfa || !bayer_colors(*in.cfa)) {
                return refuse(fmt::format(
                    "input {} does not have a 2x2 Bayer pattern of red, green, and blue sites", i));
            }
            // Input 0 is also compared with itself, so an image whose peak is not a number is
            // already refused at the first input.
            if (!same_raw_image(in, inputs[0])) {
                return refuse(
                    fmt::format("input {} does not belong to the same raw image as input 0", i));
            }
        }
        const pipeline::ImageSize size = inputs[0].size;
        if (size.width < k_min_side || size.height < k_min_side) {
            return refuse(fmt::format("a {}x{} image is smaller than {} pixels on a side",
                                      size.width, size.height, k_min_side));
        }
        // Size, pattern and peak carry over from input 0, and this is what lets the next stage
        // recognise images of the same raw image.
        ImageDescriptor out = inputs[0];
        out.layout = row.output_layout;
        out.encoding = row.output_encoding;
        // The last stage has a full colour at every pixel, so the pattern no longer describes its
        // image.
        if (out.encoding == PixelEncoding::camera_rgb) out.cfa.reset();
        return out;
    }

    PixelRegion input_region(std::size_t index, const PixelRegion& output,
                             std::span<const ImageDescriptor> inputs) const override {
        const Slot& slot = description().slots.at(index);
        // A halo of 4 turns a 64 x 64 tile at (100, 100) into 72 x 72 at (96, 96). At the
        // picture's edge the region is cut off, and the mirrored windows of run_cpu supply what
        // lies beyond.
        return pipeline::grow_within(output, static_cast<std::uint32_t>(slot.halo),
                                     pipeline::bounds(inputs[index].size));
    }

    // Adds nothing: the pattern, size and peak come from the input's descriptor, and the cache
    // policy does not alter the pixels.
    void hash(Hasher&) const override {}

    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        // Input 0 can speak for all inputs, because output_descriptor demands the same size,
        // pattern and peak of each.
        kernels::shared::DemosaicParameters p = stage_parameters(*context.inputs[0].descriptor);
        p.geometry = detail::tile_geometry(context);
        p.origins = detail::input_origins(context);
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
        return detail::dispatch_kernel(context, description().kernel, {}, bytes);
    }

    void run_cpu(pipeline::CpuNodeContext& context) const override {
        const pipeline::CpuImage& first = *context.inputs[0];
        const kernels::shared::DemosaicParameters p = stage_parameters(first.descriptor);
        // Built from the size of the whole picture, not of the tile, so that reads are mirrored
        // only at the picture's edges and tiles join without seams.
        const kernels::MirrorAxes axes = kernels::edge_axes(p.width, p.height);
        // Filled completely before the loop, because the windows hold pointers to its elements and
        // a growing vector would move them.
        std::vector<detail::CpuPlane> planes;
        for (const pipeline::CpuImage* in : context.inputs)
            planes.push_back(detail::cpu_plane(*in));
        pipeline::CpuImage& out = *context.output;
        const PixelRegion& region = out.region;
        using Window = kernels::MirroredWindow<detail::CpuPlane>;
        for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
            for (std::uint32_t x = region.x; x < region.x + region.width; ++x) {
                // Centres a window on the current pixel over the chosen input. The index follows
                // the order of the table's slots, so w(1) in the green stage reads the directions.
                const auto w = [&](std::size_t i) { return Window{&planes[i], &axes, x, y}; };
                // Depends on the position in the picture rather than in the tile, so the pattern
                // keeps its phase wherever a tile starts.
                const std::uint32_t color = kernels::rcd::site_color(p, x, y);
                float* target = detail::pixel_values(out, x, y);
                // The first three stages return one value for their single channel; the last two
                // get the pointer, since they write a pixel of four channels.
                switch (step()) {
                    case Stage::directions:
                        *target = kernels::rcd::directions(p, w(0));
                        break;
                    case Stage::green:
                        *target = kernels::rcd::green(p, color, w(0), w(1));
                        break;
                    case Stage::diagonal_directions:
                        *target = kernels::rcd::diagonal_directions(p, color, w(0));
                        break;
                    case Stage::red_blue:
                        kernels::rcd::red_blue(p, color, w(0), w(1), w(2), target);
                        break;
                    case Stage::red_blue_at_green:
                        kernels::rcd::red_blue_at_green(p, color, w(0), w(1), target);
                        break;
                }
            }
        }
    }

  private:
    CachePolicy policy_;
};

}  // namespace

// Gives the colours in the order (0, 0), (1, 0), (0, 1), (1, 1), or nothing when the pattern is
// not Bayer. output_descriptor uses it to refuse an input and stage_parameters uses it to fill the
// parameters, so both accept the same patterns.
std::optional<std::array<io::CfaColor, 4>> bayer_colors(const io::CfaPattern& pattern) {
    if (pattern.width() != 2 || pattern.height() != 2) return std::nullopt;
    using io::CfaColor;
    const std::array<CfaColor, 4> c = {pattern.at(0, 0), pattern.at(1, 0), pattern.at(0, 1),
                                       pattern.at(1, 1)};
    const auto red_and_blue = [](CfaColor a, CfaColor b) {
        return (a == CfaColor::red && b == CfaColor::blue) ||
               (a == CfaColor::blue && b == CfaColor::red);
    };
    // Entries 0 and 3 lie on one diagonal, 1 and 2 on the other. Red, green, green, blue matches
    // this line, while green, red, blue, green matches the next. Two greens side by side match
    // neither.
    if (c[1] == CfaColor::green && c[2] == CfaColor::green && red_and_blue(c[0], c[3])) return c;
    if (c[0] == CfaColor::green && c[3] == CfaColor::green && red_and_blue(c[1], c[2])) return c;
    return std::nullopt;
}

// Expects a descriptor that has passed output_descriptor, so a pattern that is absent or not Bayer
// fails a check here instead of returning an error.
kernels::shared::DemosaicParameters stage_parameters(const ImageDescriptor& input) {
    PALOMIR_CHECK(input.cfa.has_value(), "the inputs of demosaicing nodes have a Bayer pattern");
    const std::optional<std::array<io::CfaColor, 4>> colors = bayer_colors(*input.cfa);
    PALOMIR_CHECK(colors.has_value(), "the inputs of demosaicing nodes have a Bayer pattern");
    kernels::shared::DemosaicParameters p{};
    p.width = input.size.width;
    p.height = input.size.height;
    // Passes the colours as the numbers of their enumerators, so the kernels depend on the
    // numbering of io::CfaColor.
    for (std::size_t i = 0; i < 4; ++i) p.colors[i] = static_cast<std::uint32_t>((*colors)[i]);
    // A peak below 1 is raised to 1, so a peak of 0 gives a scale and an inverse of 1 rather than
    // a division by zero.
    p.scale = std::max(input.white, 1.0f);
    p.inverse_scale = 1.0f / p.scale;
    return p;
}

Result<pipeline::NodeId> add_rcd_demosaic(pipeline::Graph& graph, pipeline::NodeId input,
                                          CachePolicy kept) {
    const auto add = [&](Stage stage, std::initializer_list<pipeline::NodeId> inputs) {
        const std::vector<pipeline::NodeId> list(inputs);
        // Only the last stage makes the picture the caller wants kept; the images between follow
        // the table.
        const CachePolicy policy = stage == Stage::red_blue_at_green
                                       ? kept
                                       : k_table[static_cast<std::size_t>(stage)].cache_policy;
        return graph.add(std::make_shared<StageNode>(stage, policy), list);
    };
    // Used once the first stage has accepted the mosaic. The later stages see the same mosaic or
    // images made here, so a refusal would be a mistake in this subgraph.
    const auto accepted = [](Result<pipeline::NodeId> id) {
        PALOMIR_CHECK(id.has_value(), "the nodes of the RCD subgraph accept its images");
        return *id;
    };
    Result<pipeline::NodeId> directions = add(Stage::directions, {input});
    // The first stage tests the caller's image, so its refusal is returned as an error, before any
    // other stage is added.
    if (!directions) return directions;
    const pipeline::NodeId green = accepted(add(Stage::green, {input, *directions}));
    const pipeline::NodeId diagonal = accepted(add(Stage::diagonal_directions, {input}));
    const pipeline::NodeId red_blue = accepted(add(Stage::red_blue, {input, green, diagonal}));
    // The directions serve a second time here, after the green stage. The mosaic is no longer an
    // input: its pattern arrives through the descriptor of the red and blue image.
    return accepted(add(Stage::red_blue_at_green, {red_blue, *directions}));
}

Result<pipeline::NodeId> add_demosaic(pipeline::Graph& graph, pipeline::NodeId input,
                                      CachePolicy kept) {
    const ImageDescriptor& in = graph.descriptor(input);
    // Every pattern that is not 6 x 6 takes the other path, as does an image without one; the
    // first RCD stage then refuses what is not Bayer.
    if (in.cfa && in.cfa->width() == 6 && in.cfa->height() == 6) {
        return add_xtrans_demosaic(graph, input, kept);
    }
    return add_rcd_demosaic(graph, input, kept);
}

}  // namespace palomir::operators
