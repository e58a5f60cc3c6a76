/*
 * Builds and runs a chain of nodes that estimates clipped highlights in a raw mosaic. One branch
 * marks cells, spreads the marks, and reduces estimate sums and counts to a single chrominance for
 * the whole image. A second branch gathers colour sums per block and turns them into a local
 * colour. The last step reads the mosaic and both results and returns a mosaic of the same form.
 * One node class serves each step, and its descriptor, region, GPU and CPU methods switch on the
 * step, so a change to a step's size or reach must be made in all of them.
 */
#include "palomir/operators/highlight_reconstruction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/reductions.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

namespace {

using Step = ReconstructionStep;
using pipeline::ImageDescriptor;
using pipeline::PixelRegion;

// Each row gives a step's node name, its kernel, its number of inputs and its cache policy. The
// input counts must match the lists passed in add_highlight_reconstruction and the indices read
// below. The two estimate steps share a kernel and are told apart by the counts flag in the
// parameters.
constexpr std::array<detail::StepDescription, k_reconstruction_steps> k_steps = {{
    {"highlight_reconstruction.cells", "highlight_cells", 1, pipeline::CachePolicy::none},
    {"highlight_reconstruction.spread", "highlight_spread", 1, pipeline::CachePolicy::none},
    {"highlight_reconstruction.estimate_sums", "highlight_estimates", 2,
     pipeline::CachePolicy::none},
    {"highlight_reconstruction.estimate_counts", "highlight_estimates", 2,
     pipeline::CachePolicy::none},
    // Kept: the chrominance reduces the whole image, and a transient node would
    // be recomputed from every photosite for each tile of a render.
    {"highlight_reconstruction.chrominance", "highlight_chrominance", 2,
     pipeline::CachePolicy::checkpoint},
    {"highlight_reconstruction.colour_partials", "highlight_colour_partials", 1,
     pipeline::CachePolicy::none},
    {"highlight_reconstruction.colour_sums", "highlight_colour_sums", 1,
     pipeline::CachePolicy::checkpoint},
    {"highlight_reconstruction.local_colour", "highlight_local_colour", 1,
     pipeline::CachePolicy::checkpoint},
    {"highlight_reconstruction", "highlight_reconstruction", 3, pipeline::CachePolicy::none},
}};

constexpr std::uint32_t k_cell = kernels::k_highlight_cell;
constexpr std::uint32_t k_tile = kernels::k_highlight_tile;
constexpr std::uint32_t k_block = kernels::k_highlight_block;

// Rounds up without forming a + b - 1, which could overflow: 10 by 4 gives 2 + 1 = 3, and 8 by 4
// gives 2. The divisor must not be 0.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The pattern is tested for presence before it is dereferenced. An empty colour list means that
// some site is not red, green or blue.
bool is_raw(const ImageDescriptor& d) {
    return d.layout == pipeline::PixelLayout::single_channel &&
           d.encoding == pipeline::PixelEncoding::linear_raw && d.cfa &&
           !site_colors(*d.cfa).empty();
}

// Intermediate images carry no colour filter array, which keeps a mosaic from being taken for one.
bool is_data(const ImageDescriptor& d) {
    return d.layout == pipeline::PixelLayout::four_channel &&
           d.encoding == pipeline::PixelEncoding::data && !d.cfa;
}

// Describes an intermediate result; its four channels hold whatever the step that writes them
// defines, not a colour to display.
ImageDescriptor data_image(std::uint32_t width, std::uint32_t height) {
    ImageDescriptor d;
    d.size = {width, height};
    d.layout = pipeline::PixelLayout::four_channel;
    d.encoding = pipeline::PixelEncoding::data;
    d.white = 1.0f;
    return d;
}

// These steps take the raw mosaic as their first input and need its site colours and gains. The
// others start from a data image without a pattern, for which raw_colors would fail its check. A
// new step that reads the mosaic must be added here.
bool steps_use_mosaic(Step step) {
    return step == Step::cells || step == Step::estimate_sums || step == Step::estimate_counts ||
           step == Step::colour_partials || step == Step::reconstruction;
}

// NaN and infinity are refused along with zero and negative values.
bool settings_valid(const HighlightReconstructionSettings& s) {
    return std::ranges::all_of(s.clips, [](float c) { return std::isfinite(c) && c > 0.0f; });
}

// Maps a region of coarse pixels to the finer pixels under it. The last coarse pixel may overhang
// the image, so callers intersect the result with the bounds.
PixelRegion scaled(const PixelRegion& r, std::uint32_t factor) {
    return {r.x * factor, r.y * factor, r.width * factor, r.height * factor};
}

}  // namespace

// Derives the settings from the raw preparation, so that clipping levels are on the scale of the
// prepared values. Just the threshold is checked here; the clips are checked when the nodes are
// added.
Result<HighlightReconstructionSettings> highlight_reconstruction_settings(
    const RawPrepareData& prepare, std::optional<std::array<float, 3>> as_shot, double threshold) {
    if (!(std::isfinite(threshold) && threshold >= 0.5 && threshold <= 1.0)) {
        return invalid_argument("clipping_threshold",
                                fmt::format("{} is not in [0.5, 1]", threshold),
                                "the highlights cannot be reconstructed");
    }
    HighlightReconstructionSettings settings;
    for (std::size_t c = 0; c < 3; ++c) {
        // The product is formed in double and rounded once. A coefficient of 2 with a threshold of
        // 0.9 gives a clip of 1.8.
        settings.clips[c] =
            static_cast<float>(static_cast<double>(prepare.coefficients[c]) * threshold);
    }
    // Without usable as-shot multipliers the balance keeps its default. One missing, zero or
    // non-finite channel rejects all three, since each is used as a divisor.
    if (as_shot &&
        std::ranges::all_of(*as_shot, [](float m) { return std::isfinite(m) && m > 0.0f; })) {
        std::array<float, 3> q{};
        for (std::size_t c = 0; c < 3; ++c) q[c] = prepare.coefficients[c] / (*as_shot)[c];
        // The ratios are scaled so that green is 1. Coefficients 2, 1, 1.5 over multipliers 2.5,
        // 1, 1.25 give ratios 0.8, 1, 1.2, which are already the balance; if green's ratio were 2,
        // each would be halved.
        for (std::size_t c = 0; c < 3; ++c) settings.balance[c] = q[c] / q[1];
    }
    settings.site_gains = prepare.site_gains;
    return settings;
}

// Adds the steps in dependency order, since a node needs the ids of its inputs, and returns the id
// of the final step. The first failure is returned at once, and the nodes added before it are not
// removed here.
Result<pipeline::NodeId> add_highlight_reconstruction(
    pipeline::Graph& graph, pipeline::NodeId input,
    const HighlightReconstructionSettings& settings) {
    // The node's constructor does not test the settings, so bad clips or gains have to be stopped
    // here.
    PALOMIR_CHECK(settings_valid(settings), "highlight clipping values are finite and positive");
    PALOMIR_CHECK(site_gains_valid(settings.site_gains),
                  "the site gains are as site_gains_of returns them");
    const auto add = [&](Step step, std::initializer_list<pipeline::NodeId> inputs) {
        const std::vector<pipeline::NodeId> list(inputs);
        return graph.add(std::make_shared<HighlightNode>(step, settings), list);
    };
    Result<pipeline::NodeId> cells = add(Step::cells, {input});
    if (!cells) return cells;
    Result<pipeline::NodeId> spread = add(Step::spread, {*cells});
    if (!spread) return spread;
    Result<pipeline::NodeId> sums = add(Step::estimate_sums, {input, *spread});
    if (!sums) return sums;
    // Sums and counts must be reduced with the same block size: the chrominance step refuses
    // inputs of different sizes and reads them side by side.
    sums = detail::add_block_sums(graph, *sums, 64);
    if (!sums) return sums;
    Result<pipeline::NodeId> counts = add(Step::estimate_counts, {input, *spread});
    if (!counts) return counts;
    counts = detail::add_block_sums(graph, *counts, 64);
    if (!counts) return counts;
    Result<pipeline::NodeId> chrominance = add(Step::chrominance, {*sums, *counts});
    if (!chrominance) return chrominance;
    Result<pipeline::NodeId> partials = add(Step::colour_partials, {input});
    if (!partials) return partials;
    Result<pipeline::NodeId> colour_sums = add(Step::colour_sums, {*partials});
    if (!colour_sums) return colour_sums;
    Result<pipeline::NodeId> local = add(Step::local_colour, {*colour_sums});
    if (!local) return local;
    // The input order is a contract with the final step: mosaic, chrominance, then local colour.
    return add(Step::reconstruction, {input, *chrominance, *local});
}

// The step is fixed for the node's life, and each node keeps its own copy of the settings.
HighlightNode::HighlightNode(ReconstructionStep step, HighlightReconstructionSettings settings)
    : StepNode(step, k_steps), settings_(std::move(settings)) {}

// For steps whose first input is the mosaic; a descriptor without a pattern here is a programming
// error, not a refusal to report.
std::vector<std::uint32_t> HighlightNode::raw_colors(const ImageDescriptor& descriptor) {
    PALOMIR_CHECK(descriptor.cfa.has_value(),
                  "output_descriptor accepts only raw inputs with a colour filter array");
    return site_colors(*descriptor.cfa);
}

std::uint32_t HighlightNode::version() const { return 4; }

// Checks each input's form and, where a step combines images, that their sizes belong to the same
// mosaic. Sizes are rounded up so that a partial cell, tile or block at the right or bottom edge
// still gets a pixel. The input regions and CPU loops rely on these sizes.
Result<ImageDescriptor> HighlightNode::output_descriptor(
    std::span<const ImageDescriptor> inputs) const {
    const auto refuse = [&](std::string_view problem) {
        return detail::input_error(name(), problem);
    };
    constexpr std::string_view k_not_raw =
        "expected single-channel linear raw data with a colour filter array of red, green, and "
        "blue sites";
    switch (step()) {
        case Step::cells: {
            if (!is_raw(inputs[0])) return refuse(k_not_raw);
            return data_image(ceil_div(inputs[0].size.width, k_cell),
                              ceil_div(inputs[0].size.height, k_cell));
        }
        case Step::spread:
            if (!is_data(inputs[0])) return refuse("expected the marks of the cells");
            return inputs[0];
        case Step::estimate_sums:
        case Step::estimate_counts: {
            if (!is_raw(inputs[0])) return refuse(k_not_raw);
            const pipeline::ImageSize size = inputs[0].size;
            // The marks must have one pixel per cell of this very mosaic, or the cell indices
            // computed from photosites would point at the wrong marks.
            if (!is_data(inputs[1]) ||
                inputs[1].size != pipeline::ImageSize{ceil_div(size.width, k_cell),
                                                      ceil_div(size.height, k_cell)}) {
                return refuse("expected the spread marks of the raw image's cells");
            }
            return data_image(ceil_div(size.width, k_tile), ceil_div(size.height, k_tile));
        }
        case Step::chrominance:
            if (!is_data(inputs[0]) || !is_data(inputs[1]) || inputs[0].size != inputs[1].size) {
                return refuse("expected estimate sums and counts of one size");
            }
            // The result is one pixel however large the image is.
            return data_image(1, 1);
        case Step::colour_partials: {
            if (!is_raw(inputs[0])) return refuse(k_not_raw);
            // Each block is split into two by two partials, so both sides are even. A width of two
            // and a half blocks gives three blocks and six partials.
            return data_image(2 * ceil_div(inputs[0].size.width, k_block),
                              2 * ceil_div(inputs[0].size.height, k_block));
        }
        case Step::colour_sums:
            // An odd side could not come from whole blocks of two by two partials, and halving it
            // would lose a column or row.
            if (!is_data(inputs[0]) || inputs[0].size.width % 2 != 0 ||
                inputs[0].size.height % 2 != 0) {
                return refuse("expected the colour sums of the blocks' partials");
            }
            return data_image(inputs[0].size.width / 2, inputs[0].size.height / 2);
        case Step::local_colour:
            if (!is_data(inputs[0])) return refuse("expected the colour sums of the blocks");
            return inputs[0];
        case Step::reconstruction: {
            if (!is_raw(inputs[0])) return refuse(k_not_raw);
            if (!is_data(inputs[1]) || inputs[1].size != pipeline::ImageSize{1, 1}) {
                return refuse("expected the chrominance of the whole image");
            }
            const pipeline::ImageSize size = inputs[0].size;
            if (!is_data(inputs[2]) ||
                inputs[2].size != pipeline::ImageSize{ceil_div(size.width, k_block),
                                                      ceil_div(size.height, k_block)}) {
                return refuse("expected the local colour of the raw image's blocks");
            }
            return inputs[0];
        }
    }
    // Reached just for a step value outside the enumeration, so that the function still returns an
    // error.
    return refuse(k_not_raw);
}

// Tells the pipeline which part of an input a tile of output needs. It must cover whatever the
// kernel reads, because tiles are computed from no more than this.
PixelRegion HighlightNode::input_region(std::size_t index, const PixelRegion& r,
                                        std::span<const ImageDescriptor> inputs) const {
    const PixelRegion limit = pipeline::bounds(inputs[index].size);
    switch (step()) {
        case Step::cells:
            // One cell reads the photosites under it, fewer where the image ends inside the cell.
            return pipeline::intersect(scaled(r, k_cell), limit);
        case Step::spread:
            return pipeline::grow_within(r, kernels::k_spread_reach, limit);
        case Step::estimate_sums:
        case Step::estimate_counts: {
            // The photosites under the requested tiles, cut to the mosaic. inputs[0] is used even
            // for index 1, because the tiles are laid out on the mosaic and not on the marks.
            const PixelRegion R =
                pipeline::intersect(scaled(r, k_tile), pipeline::bounds(inputs[0].size));
            // Without this, the width - 1 below would wrap around for an empty region.
            if (R.width == 0 || R.height == 0) return {0, 0, 0, 0};
            // The mosaic is read one photosite beyond the tiles on each side, where the image has
            // one.
            if (index == 0) return pipeline::grow_within(R, 1, limit);
            const std::uint32_t x0 = R.x / k_cell;
            const std::uint32_t y0 = R.y / k_cell;
            // The last cell is found from the last photosite, not from one past it. If a cell were
            // 3 wide, photosites 4 to 8 would touch cells 1 and 2; starting from 9 would add cell
            // 3 for nothing.
            const std::uint32_t x1 = (R.x + R.width - 1) / k_cell;
            const std::uint32_t y1 = (R.y + R.height - 1) / k_cell;
            return pipeline::intersect({x0, y0, x1 - x0 + 1, y1 - y0 + 1}, limit);
        }
        case Step::chrominance:
            // The reduction covers the whole image, so even a small tile of the render depends on
            // complete sums and counts.
            return limit;
        case Step::colour_partials: {
            PixelRegion R = pipeline::intersect(scaled(r, k_tile), limit);
            if (R.width == 0 || R.height == 0) {
                // Pixels of the last block column or row that lie wholly
                // beyond the mosaic read nothing; ask for the nearest
                // photosite so that the input is never empty.
                R = {std::min(r.x * k_tile, limit.width - 1),
                     std::min(r.y * k_tile, limit.height - 1), 1, 1};
            }
            return pipeline::grow_within(R, 1, limit);
        }
        case Step::colour_sums:
            // Each block is the sum of its two by two partials.
            return pipeline::intersect(scaled(r, 2), limit);
        case Step::local_colour:
            return pipeline::grow_within(r, kernels::k_local_colour_reach, limit);
        case Step::reconstruction:
            // The mosaic needs a border of one photosite, while the chrominance and the local
            // colour are requested whole.
            return index == 0 ? pipeline::grow_within(r, 1, limit) : limit;
    }
    return limit;
}

// The step is part of the hash because the nodes share the same settings and would otherwise
// differ in nothing added here.
void HighlightNode::hash(Hasher& hasher) const {
    hasher.add_uint32(static_cast<std::uint32_t>(step()));
    for (const float c : settings_.clips) hasher.add_float(c);
    for (const float b : settings_.balance) hasher.add_float(b);
    hash_site_gains(hasher, settings_.site_gains);
}

// Dispatches the step's kernel with up to four bindings: the parameters, then the site colours,
// gain entries and gains for the steps that read the mosaic.
Status HighlightNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const ImageDescriptor& first = *context.inputs[0].descriptor;
    const std::string_view kernel = description().kernel;
    // This kernel takes no parameters, so it is sent off before any are built.
    if (step() == Step::chrominance) return detail::dispatch_kernel(context, kernel);
    // The lookup is built for the size of the first input, which is the mosaic just for the steps
    // that use the gains.
    const GainLookup lookup = gain_lookup(settings_.site_gains, first.size);
    const kernels::shared::HighlightParameters parameters = detail::highlight_parameters(
        settings_, first.size, first.cfa, lookup, step() == Step::estimate_counts,
        detail::tile_geometry(context), detail::input_origins(context));
    if (!steps_use_mosaic(step())) {
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
        return detail::dispatch_kernel(context, kernel, {}, bytes);
    }
    const std::vector<std::uint32_t> colors = raw_colors(first);
    // The bindings view the local vectors and do not own them, so colors and lookup must live
    // until the dispatch call returns. The binding numbers have to agree with the kernel's.
    const gpu::BytesBinding bytes[] = {
        detail::bytes_binding(0, parameters),
        {1, std::as_bytes(std::span(colors))},
        {2, std::as_bytes(std::span(lookup.entries))},
        {3, std::as_bytes(std::span(lookup.gains))},
    };
    return detail::dispatch_kernel(context, kernel, {}, bytes);
}

// Runs the step pixel by pixel over the output region, with positions counted in the whole image.
// The tile geometry and origins are therefore left empty.
void HighlightNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& first = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const PixelRegion& region = out.region;
    const GainLookup lookup = gain_lookup(settings_.site_gains, first.descriptor.size);
    const kernels::shared::HighlightParameters p =
        detail::highlight_parameters(settings_, first.descriptor.size, first.descriptor.cfa, lookup,
                                     step() == Step::estimate_counts, {}, {});
    // One placeholder keeps the colour pointer valid for steps without a mosaic. The real colours
    // must be assigned before the mosaic is built, since the assignment may move the vector's
    // storage.
    std::vector<std::uint32_t> colors{0};
    if (steps_use_mosaic(step())) colors = raw_colors(first.descriptor);
    // Holds pointers into p, colors and lookup, so these must stay alive and unchanged through the
    // loops.
    const kernels::HighlightMosaic mosaic{&p, colors.data(), lookup.view()};
    const auto raw = [&](std::uint32_t x, std::uint32_t y) { return first.value(x, y, 0); };
    // Makes an accessor that refers to the image and does not copy it; it yields a pointer to the
    // four values of a pixel.
    const auto data = [&](const pipeline::CpuImage& image) {
        return [&image](std::uint32_t x, std::uint32_t y) {
            return detail::pixel_values(image, x, y);
        };
    };
    const pipeline::ImageSize size = first.descriptor.size;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        for (std::uint32_t x = region.x; x < region.x + region.width; ++x) {
            float* target = detail::pixel_values(out, x, y);
            switch (step()) {
                case Step::cells:
                    kernels::highlight_cells(mosaic, x, y, raw, target);
                    break;
                case Step::spread:
                    kernels::highlight_spread(x, y, size.width, size.height, data(first), target);
                    break;
                case Step::estimate_sums:
                case Step::estimate_counts:
                    kernels::highlight_estimates(mosaic, x, y, raw, data(*context.inputs[1]),
                                                 target);
                    break;
                // The output is a single pixel, so this whole-image reduction runs once.
                case Step::chrominance:
                    kernels::highlight_chrominance(size.width, size.height, data(first),
                                                   data(*context.inputs[1]), target);
                    break;
                case Step::colour_partials:
                    kernels::highlight_colour_partials(mosaic, x, y, raw, target);
                    break;
                case Step::colour_sums:
                    kernels::highlight_colour_sums(x, y, data(first), target);
                    break;
                case Step::local_colour:
                    kernels::highlight_local_colour(x, y, size.width, size.height, data(first),
                                                    target);
                    break;
                // The one step with a single-channel output, so one value is stored where the
                // others fill four. The chrominance is read at (0, 0), its only pixel.
                case Step::reconstruction:
                    *target = kernels::highlight_reconstruct(
                        mosaic, x, y, raw, detail::pixel_values(*context.inputs[1], 0, 0),
                        ceil_div(size.width, k_block), ceil_div(size.height, k_block),
                        data(*context.inputs[2]));
                    break;
            }
        }
    }
}

namespace detail {

// Shared by the GPU and CPU paths, so that both give the kernels the same numbers.
kernels::shared::HighlightParameters highlight_parameters(
    const HighlightReconstructionSettings& settings, pipeline::ImageSize size,
    const std::optional<io::CfaPattern>& cfa, const GainLookup& lookup, bool counts,
    const kernels::shared::TileGeometry& geometry, const kernels::shared::InputOrigins& origins) {
    kernels::shared::HighlightParameters p{};
    p.geometry = geometry;
    p.origins = origins;
    p.width = size.width;
    p.height = size.height;
    // Data images have no pattern; a size of 1 by 1 stands in, which keeps the pattern size from
    // being 0.
    p.cfa_width = cfa ? cfa->width() : 1;
    p.cfa_height = cfa ? cfa->height() : 1;
    for (std::size_t c = 0; c < 3; ++c) {
        p.clips[c] = settings.clips[c];
        p.balance[c] = settings.balance[c];
    }
    p.counts = counts ? 1 : 0;
    p.gains = lookup.header;
    return p;
}

}  // namespace detail

}  // namespace palomir::operators
