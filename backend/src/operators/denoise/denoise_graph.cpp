/*
 * Builds the graph that denoises a picture; it only adds nodes and computes no pixels. Camera
 * noise is measured at full resolution and used to find the flat tiles and to stabilise the input,
 * which then passes through a chain of five wavelet levels. Noise of the bands is measured on the
 * flat tiles, the levels are shrunk with it, and a last node applies the result to the input. Both
 * measurements take the same path: statistics, summed histograms, buckets, summed parts, noise.
 * Nodes refer to earlier ids, so the order of calls follows the data.
 */
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/denoise.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/reductions.hpp"

namespace palomir::operators {

namespace {

using Step = DenoiseStep;
using pipeline::NodeId;

bool is_picture(const pipeline::ImageDescriptor& d) {
    return d.layout == pipeline::PixelLayout::four_channel &&
           d.encoding == pipeline::PixelEncoding::scene_linear;
}

// The largest number of full-resolution blocks that one tile of the picture
// spans along either axis, at least 1.
std::uint32_t largest_span(pipeline::ImageSize size, pipeline::ImageSize full) {
    const std::uint32_t margin = size == full ? 0 : 3;
    std::uint32_t largest = 1;
    const auto along = [&](std::uint32_t extent, std::uint32_t full_extent) {
        const float ratio = kernels::size_ratio(full_extent, extent);
        const std::uint32_t full_blocks = kernels::denoise_blocks(full_extent);
        for (std::uint32_t t = 0; t < kernels::denoise_blocks(extent); ++t) {
            const kernels::BlockSpan span =
                kernels::tile_block_span(t, ratio, margin, extent, full_blocks);
            // Skips empty spans, for which the unsigned difference would be zero or wrap to a huge
            // number.
            if (span.end > span.begin) largest = std::max(largest, span.end - span.begin);
        }
    };
    along(size.width, full.width);
    along(size.height, full.height);
    return largest;
}

// For nodes whose inputs were made or checked here: a refusal is then a programming error and
// stops at the check instead of being returned to the caller.
NodeId accepted(Result<NodeId> node, const char* text) {
    PALOMIR_CHECK(node.has_value(), text);
    return *node;
}

}  // namespace

// An image of the wrong layout or encoding is returned as an error before a node is added, while
// an unknown node id or settings that change nothing break a precondition.
Result<NodeId> add_denoise(pipeline::Graph& graph, NodeId input,
                           std::optional<NodeId> full_resolution, const DenoiseData& data,
                           BandLevels band_levels, pipeline::CachePolicy output_policy) {
    PALOMIR_CHECK(input.value < graph.size(), "the input is a node of the graph");
    PALOMIR_CHECK(!full_resolution || full_resolution->value < graph.size(),
                  "the full resolution is a node of the graph");
    PALOMIR_CHECK(!is_identity(data.settings), "denoise is added only when it changes the image");
    const auto refuse = [](const char* argument) {
        return invalid_argument(argument, "expected four-channel linear Rec.2020",
                                "denoise reads four-channel linear Rec.2020");
    };
    if (!is_picture(graph.descriptor(input))) return refuse("input");
    if (full_resolution && !is_picture(graph.descriptor(*full_resolution)))
        return refuse("full_resolution");

    // Without a full resolution the input serves as its own: both sizes are equal and largest_span
    // uses no margin.
    const NodeId F = full_resolution.value_or(input);
    const pipeline::ImageSize size = graph.descriptor(input).size;
    const pipeline::ImageSize full = graph.descriptor(F).size;
    const detail::DenoiseScale scale = detail::denoise_scale(size);

    DenoiseSetup P;
    P.settings = data.settings;
    P.working_to_camera = data.working_to_camera;
    P.camera_to_working = data.camera_to_working;
    P.size = size;
    P.full_size = full;
    P.scale = scale.scale;
    P.camera_gains = std::make_shared<const CameraGains>(data.camera_gains);
    // P and Q differ only in the size their nodes work at, the picture's or the full one. The
    // copies share one set of camera gains through the pointer.
    DenoiseSetup Q = P;
    Q.size = full;

    const auto add = [&](Step step, const DenoiseSetup& setup,
                         std::initializer_list<NodeId> inputs) {
        const std::vector<NodeId> list(inputs);
        return accepted(graph.add(std::make_shared<DenoiseNode>(step, setup), list),
                        "the nodes of denoise accept the images of its graph");
    };
    const auto sums = [&](NodeId node, pipeline::ImageSize of, std::uint32_t rows) {
        return accepted(detail::add_full_partial_reduction(graph, node, detail::PartialFold::sum,
                                                           kernels::denoise_super_tiles(of.width),
                                                           kernels::denoise_super_tiles(of.height),
                                                           kernels::k_area_columns, rows),
                        "the partial sums accept the histograms");
    };

    // The camera noise, measured at full resolution.
    const NodeId S = add(Step::camera_statistics, Q, {F});
    // Two passes over the same statistics: the summed histograms settle the buckets, and the parts
    // then read S again together with those buckets. Bc must exist before Pc.
    const NodeId Hc =
        sums(add(Step::camera_histograms, Q, {S}), full, kernels::k_camera_histogram_rows);
    const NodeId Bc = add(Step::camera_buckets, Q, {Hc});
    const NodeId Pc = sums(add(Step::camera_parts, Q, {S, Bc}), full, kernels::k_camera_parts_rows);
    const NodeId N = add(Step::camera_noise, Q, {Bc, Pc});

    // The flat tiles of the picture.
    const std::uint32_t f = largest_span(size, full);
    DenoiseSetup P6 = P;
    // Rounds f / k_denoise_block up, so the largest span still fits when it is not a multiple of
    // the block.
    P6.cells = f / kernels::k_denoise_block + (f % kernels::k_denoise_block != 0 ? 1 : 0);
    const NodeId Fp = add(Step::flat_partials, P6, {S, N});
    Result<detail::PartialReduction> flat_partials =
        detail::add_partial_reduction(graph, Fp, f, detail::PartialFold::minimum);
    PALOMIR_CHECK(flat_partials.has_value(), "the partial minima accept the flat partials");
    DenoiseSetup P7 = P;
    // The flat blocks must use the grid that the partial minima were really reduced to, so the
    // width is taken from the reduction's result, not from P6.
    P7.cells = flat_partials->grid_width;
    const NodeId Fb = add(Step::flat_blocks, P7, {flat_partials->node});

    // The stabilised picture on the blurred camera levels.
    const NodeId L0 = add(Step::camera_levels, P, {input});
    const Result<NodeId> levels =
        add_gaussian_blur(graph, L0, pipeline::CachePolicy::checkpoint, scale.sigma);
    PALOMIR_CHECK(levels.has_value(), "the blur accepts the camera levels");
    const NodeId Lb = *levels;
    const NodeId Z = add(Step::stabilized, P, {input, N, Lb});

    std::array<NodeId, 6> level_nodes{Z};
    // Each level reads the one before it, with Z as level 0, so the chain has to be built in
    // rising order.
    for (std::uint32_t j = 1; j <= 5; ++j) {
        DenoiseSetup Pj = P;
        Pj.level = j;
        level_nodes[j] = add(Step::wavelet_level, Pj, {level_nodes[j - 1]});
    }

    // The noise of the bands, measured on the flat tiles.
    const auto band_statistics = [&] {
        // The three variants fill the same place in the graph and differ in what they read: the
        // input with its noise and blurred levels, the stabilised picture, or that picture with
        // levels 1 to 3. The last case leaves the switch for the return below it.
        switch (band_levels) {
            case BandLevels::flat_blocks:
                return add(Step::picture_band_statistics, P, {input, N, Lb, Fb});
            case BandLevels::stabilized_step:
                return add(Step::flat_band_statistics, P, {Z, Fb});
            case BandLevels::level_steps:
                break;
        }
        return add(Step::band_statistics, P,
                   {Z, level_nodes[1], level_nodes[2], level_nodes[3], Fb});
    };
    const NodeId Bs = band_statistics();
    const NodeId Hb =
        sums(add(Step::band_histograms, P, {Bs}), size, kernels::k_band_histogram_rows);
    const NodeId Bb = add(Step::band_buckets, P, {Hb});
    const NodeId Pb = sums(add(Step::band_parts, P, {Bs, Bb}), size, kernels::k_band_parts_rows);
    const NodeId Nb = add(Step::band_noise, P, {Bb, Pb});

    // Shrinking reads all five levels, though the band statistics read three at most.
    const NodeId R = add(
        Step::shrunk, P,
        {Z, level_nodes[1], level_nodes[2], level_nodes[3], level_nodes[4], level_nodes[5], Nb});
    // Built without `add`, because the caller's cache policy is meant for this last node only.
    return accepted(graph.add(std::make_shared<DenoiseNode>(Step::apply, P, output_policy),
                              std::vector<NodeId>{input, Z, R, N, Lb}),
                    "the nodes of denoise accept the images of its graph");
}

}  // namespace palomir::operators
