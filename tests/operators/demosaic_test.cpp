/*
 * Builds small demosaicing graphs over synthetic mosaics and checks which stages are chosen, what
 * each stage declares about itself, and the pixels they yield. Descriptors come from one helper,
 * sources and tiled renders from a rig made anew in each test that needs one. Pixel tests compare
 * a tiled render with a reference render, or with a render in one large tile, so a stage that
 * reads too small a neighbourhood shows up as a difference. Refused inputs are checked by their
 * exact error, because several checks could refuse the same graph and the text tells which one
 * did.
 */
#include "palomir/operators/demosaic.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "demosaic_scenes.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "raw_mosaics.hpp"

namespace palomir::operators {
namespace {

using pipeline::CpuImage;
using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelRegion;

ImageDescriptor prepared(std::uint32_t width, std::uint32_t height,
                         io::CfaPattern cfa = palomir::testing::rggb(), float white = 1.0f) {
    return palomir::testing::mosaic_descriptor(width, height, PixelEncoding::linear_raw, cfa,
                                               white);
}

TEST(BayerColors, AcceptsTheFourPhasesOnly) {
    using io::CfaColor;
    // The result lists the sites in the order of the letters: "GRBG" gives green, red, blue,
    // green.
    const auto colors = [](const char* letters) {
        return bayer_colors(palomir::testing::cfa_of(2, 2, letters));
    };
    EXPECT_EQ(colors("RGGB"),
              (std::array{CfaColor::red, CfaColor::green, CfaColor::green, CfaColor::blue}));
    EXPECT_EQ(colors("BGGR"),
              (std::array{CfaColor::blue, CfaColor::green, CfaColor::green, CfaColor::red}));
    EXPECT_EQ(colors("GRBG"),
              (std::array{CfaColor::green, CfaColor::red, CfaColor::blue, CfaColor::green}));
    EXPECT_EQ(colors("GBRG"),
              (std::array{CfaColor::green, CfaColor::blue, CfaColor::red, CfaColor::green}));
    // Each of these breaks the count of one red, two greens and one blue in its own way: RGGR and
    // GRRG have two reds and no blue, GGGG has greens alone, CGGB has a letter other than R, G and
    // B in the place of red, and RBBG has a single green.
    for (const char* refused : {"RGGR", "GGGG", "CGGB", "RBBG", "GRRG"}) {
        EXPECT_FALSE(colors(refused).has_value()) << refused;
    }
    // The size is checked as well as the colours: neither a 2 x 1 pattern nor the X-Trans one is 2
    // x 2.
    EXPECT_FALSE(bayer_colors(palomir::testing::cfa_of(2, 1, "RG")).has_value());
    EXPECT_FALSE(bayer_colors(palomir::testing::xtrans()).has_value());
}

TEST(Demosaic, ChoosesTheSubgraphByThePattern) {
    palomir::testing::OperatorRig rig;
    // Gives the name of the last node on success and the error text on failure, so one string
    // comparison serves accepted and refused patterns alike. Each call fills a graph of its own.
    const auto last_name = [&](const io::CfaPattern& cfa) -> std::string {
        Graph graph;
        const NodeId source = rig.add_source(graph, prepared(24, 18, cfa));
        const Result<NodeId> id = add_demosaic(graph, source);
        if (!id) return id.error().message();
        return std::string(graph.node(*id).name());
    };
    for (const char* phase : {"RGGB", "BGGR", "GRBG", "GBRG"}) {
        EXPECT_EQ(last_name(palomir::testing::cfa_of(2, 2, phase)),
                  "demosaic.rcd_red_blue_at_green")
            << phase;
    }
    EXPECT_EQ(last_name(palomir::testing::xtrans()), "demosaic.xtrans_interpolation");
    const std::string not_bayer =
        "node 'demosaic.rcd_directions' cannot process its input: input 0 does not have a 2x2 "
        "Bayer pattern of red, green, and blue sites";
    EXPECT_EQ(last_name(palomir::testing::cfa_of(2, 2, "RGGR")), not_bayer);
    EXPECT_EQ(last_name(palomir::testing::cfa_of(2, 2, "CGGB")), not_bayer);
    // A 6 x 2 pattern is no X-Trans pattern: RCD refuses it.
    EXPECT_EQ(last_name(palomir::testing::cfa_of(6, 2, "RGRGRGGBGBGB")), not_bayer);

    // Without a colour filter array, or not linear raw data.
    Graph graph;
    ImageDescriptor plain = prepared(24, 18);
    plain.cfa.reset();
    // Here whole error objects are compared, not only their text. In both refusals the first RCD
    // stage is the one named, since a mosaic that is not taken as X-Trans goes to that subgraph.
    EXPECT_EQ(add_demosaic(graph, rig.add_source(graph, plain)).error(),
              detail::input_error(
                  "demosaic.rcd_directions",
                  "input 0 does not have a 2x2 Bayer pattern of red, green, and blue sites"));
    EXPECT_EQ(add_demosaic(graph, rig.add_source(graph, palomir::testing::mosaic_descriptor(
                                                            24, 18, PixelEncoding::raw_sensor)))
                  .error(),
              detail::input_error("demosaic.rcd_directions",
                                  "input 0 is not single-channel linear raw data"));
}

TEST(RcdDemosaic, RefusesMosaicsBelowEightPixelsASide) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // One short side is enough to refuse: the height of 12 would pass, the width of 7 does not.
    EXPECT_EQ(add_rcd_demosaic(graph, rig.add_source(graph, prepared(7, 12))).error(),
              detail::input_error("demosaic.rcd_directions",
                                  "a 7x12 image is smaller than 8 pixels on a side"));
    // The smallest accepted mosaic: every pixel defined through mirrored reads.
    const NodeId source = rig.add_source(graph, prepared(8, 8), 3);
    const NodeId last = add_rcd_demosaic(graph, source).value();
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last));
    const CpuImage out = palomir::testing::reference_render(graph, last, {0, 0, 8, 8});
    // Both conditions are needed, as an infinite value would pass the comparison with 0 alone.
    for (const float v : out.values) EXPECT_TRUE(std::isfinite(v) && v >= 0.0f);
}

TEST(RcdDemosaic, DescribesItsNodesAndOutput) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // A white of 2.5 differs from the helper's default of 1, so finding it on the output below
    // proves that it was carried through all stages.
    const NodeId source = rig.add_source(graph, prepared(40, 30, palomir::testing::rggb(), 2.5f));
    const NodeId last = add_rcd_demosaic(graph, source).value();
    // The five stages take the ids right after the source, in the order of the names below. The
    // rest of the test finds stages by that offset: source + 2 is the green stage, source + 4 the
    // red-blue one.
    ASSERT_EQ(last.value, source.value + 5);
    const std::string names[] = {"demosaic.rcd_directions", "demosaic.rcd_green",
                                 "demosaic.rcd_diagonal_directions", "demosaic.rcd_red_blue",
                                 "demosaic.rcd_red_blue_at_green"};
    const std::size_t inputs[] = {1, 2, 1, 3, 2};
    for (std::uint32_t i = 0; i < 5; ++i) {
        const pipeline::Node& node = graph.node(NodeId{source.value + 1 + i});
        EXPECT_EQ(node.name(), names[i]);
        EXPECT_EQ(node.version(), 3u);
        EXPECT_EQ(node.input_count(), inputs[i]);
        EXPECT_EQ(node.cache_policy(),
                  i == 4 ? pipeline::CachePolicy::checkpoint : pipeline::CachePolicy::none);
        EXPECT_EQ(node.alpha_is_one(), i == 4) << names[i];
        Hasher hasher;
        // A stage adds nothing to the hasher, which therefore finishes like an untouched one.
        node.hash(hasher);
        EXPECT_EQ(hasher.finish(), Hasher().finish()) << names[i];
    }
    const ImageDescriptor& out = graph.descriptor(last);
    EXPECT_EQ(out.encoding, PixelEncoding::camera_rgb);
    EXPECT_EQ(out.layout, pipeline::PixelLayout::four_channel);
    EXPECT_FALSE(out.cfa.has_value());
    EXPECT_EQ(out.size, (pipeline::ImageSize{40, 30}));
    EXPECT_EQ(out.white, 2.5f);
    // The red-blue image keeps the pattern and has four channels.
    EXPECT_TRUE(graph.descriptor(NodeId{source.value + 4}).cfa.has_value());

    // Kept further on: no node of the subgraph is a checkpoint, and the nodes
    // hash as before.
    const NodeId unkept = add_rcd_demosaic(graph, source, pipeline::CachePolicy::none).value();
    // The cache policy must stay out of the hash, or moving the checkpoint would change the
    // identity of the same result.
    EXPECT_EQ(graph.hash(unkept), graph.hash(last));
    for (std::uint32_t id = last.value + 1; id <= unkept.value; ++id) {
        EXPECT_EQ(graph.node(NodeId{id}).cache_policy(), pipeline::CachePolicy::none) << id;
    }

    // Input regions: the halo of each slot, cut to the image.
    const pipeline::Node& red_blue = graph.node(NodeId{source.value + 4});
    const std::span<const ImageDescriptor> rb_inputs =
        graph.input_descriptors(NodeId{source.value + 4});
    // Slot 0 has a halo of 3: the start moves from 10 to 7 and the size grows from 5 to 5 + 2 x 3
    // = 11. Slot 1 has a halo of 2, giving 8 and 9. Slot 2 has a halo of 1, which at the corner is
    // cut on the left and top, so 5 grows only to 6.
    EXPECT_EQ(red_blue.input_region(0, {10, 10, 5, 5}, rb_inputs), (PixelRegion{7, 7, 11, 11}));
    EXPECT_EQ(red_blue.input_region(1, {10, 10, 5, 5}, rb_inputs), (PixelRegion{8, 8, 9, 9}));
    EXPECT_EQ(red_blue.input_region(2, {0, 0, 5, 5}, rb_inputs), (PixelRegion{0, 0, 6, 6}));
    EXPECT_THROW((void)red_blue.input_region(3, {0, 0, 5, 5}, rb_inputs), std::out_of_range);

    // A later stage refuses images of another raw image or of another kind.
    const pipeline::Node& green = graph.node(NodeId{source.value + 2});
    // Only the white level differs, 3 against the source's 2.5, so the refusal can come from
    // nothing else.
    ImageDescriptor other_peak = graph.descriptor(NodeId{source.value + 1});
    other_peak.white = 3.0f;
    const ImageDescriptor mismatched[] = {graph.descriptor(source), other_peak};
    EXPECT_EQ(green.output_descriptor(mismatched).error(),
              detail::input_error("demosaic.rcd_green",
                                  "input 1 does not belong to the same raw image as input 0"));
    const ImageDescriptor swapped[] = {graph.descriptor(source), graph.descriptor(source)};
    EXPECT_EQ(
        green.output_descriptor(swapped).error(),
        detail::input_error("demosaic.rcd_green", "input 1 is not an image of the RCD subgraph"));
    // NaN is unequal even to itself, so the comparison of white levels fails for input 0 against
    // input 0, which explains the odd wording of the expected error.
    ImageDescriptor not_a_number = graph.descriptor(source);
    not_a_number.white = std::nanf("");
    EXPECT_EQ(graph.node(NodeId{source.value + 1}).output_descriptor({&not_a_number, 1}).error(),
              detail::input_error("demosaic.rcd_directions",
                                  "input 0 does not belong to the same raw image as input 0"));
}

// The demosaiced value of a uniform mosaic.
std::array<float, 3> uniform_result(float value, float white, std::uint32_t width = 16) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor d = prepared(width, 12, palomir::testing::cfa_of(2, 2, "GBRG"), white);
    const NodeId source =
        rig.add_values(graph, d, std::vector<float>(std::size_t{width} * 12, value));
    const NodeId last = add_rcd_demosaic(graph, source).value();
    // The tile size of 7 is odd and divides neither 16 nor 12, so the tiles cannot all line up
    // with the 2 x 2 pattern.
    const CpuImage out = rig.render(graph, last, {0, 0, width, 12}, 7).value();
    EXPECT_TRUE(palomir::testing::same_image(
        out, palomir::testing::reference_render(graph, last, {0, 0, width, 12})));
    // Keeps, for each channel, the output farthest from the input value, starting at a deviation
    // of zero. The caller then needs to check three numbers instead of every pixel.
    std::array<float, 3> worst{value, value, value};
    for (std::size_t i = 0; i < out.values.size(); i += 4) {
        EXPECT_EQ(out.values[i + 3], 1.0f);
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::fabs(out.values[i + c] - value) > std::fabs(worst[c] - value))
                worst[c] = out.values[i + c];
        }
    }
    return worst;
}

TEST(RcdDemosaic, UniformMosaicsStayUniform) {
    // Black is compared exactly, because the relative tolerance used below would shrink to zero
    // for it.
    EXPECT_EQ(uniform_result(0.0f, 1.0f), (std::array{0.0f, 0.0f, 0.0f}));
    struct Case {
        float value;
        float white;
    };
    // The cases vary the level and the white separately, including values above 1. The tolerance
    // is a thousandth of the value: 0.00002 for 0.02, but 0.12 for 120.
    for (const Case c : {Case{0.5f, 1.0f}, Case{0.02f, 1.0f}, Case{3.0f, 4.0f},
                         Case{120.0f, 1000.0f}, Case{0.3f, 0.5f}}) {
        for (const float v : uniform_result(c.value, c.white)) {
            EXPECT_NEAR(v, c.value, c.value * 1e-3f) << c.value << " of " << c.white;
        }
    }
    // Negative samples act as 0.
    EXPECT_EQ(uniform_result(-0.25f, 1.0f), (std::array{0.0f, 0.0f, 0.0f}));
}

TEST(RcdDemosaic, EveryPhaseMatchesItsReferenceWithAnyTiles) {
    for (const char* phase : {"RGGB", "BGGR", "GRBG", "GBRG"}) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        // Both sides are odd, so the last column and the last row cut through a pattern cell, and
        // the far borders meet other colours than an even size would give.
        const NodeId source = rig.add_source(
            graph, prepared(61, 43, palomir::testing::cfa_of(2, 2, phase), 1.25f), 5);
        const NodeId last = add_rcd_demosaic(graph, source).value();
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last)) << phase;
        // As its last stage declares, which lets the node cache keep its cells
        // as three floats a pixel.
        const CpuImage out = palomir::testing::reference_render(graph, last, {0, 0, 61, 43});
        // Index 3 and every fourth value after it is the fourth channel, which must be exactly 1
        // since it is not kept when cells shrink to three floats.
        for (std::size_t i = 3; i < out.values.size(); i += 4) {
            ASSERT_EQ(out.values[i], 1.0f) << phase << " pixel " << i / 4;
        }
    }
}

TEST(RcdDemosaic, TinyTilesGiveTheResultOfOneTile) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const palomir::testing::Scene scene = palomir::testing::slanted_edge_scene(96, 80);
    const NodeId source = rig.add_values(
        graph, prepared(96, 80), palomir::testing::mosaic_of(scene, palomir::testing::rggb()));
    const NodeId last = add_rcd_demosaic(graph, source).value();
    const PixelRegion all{0, 0, 96, 80};
    // Tiles of 256 exceed the 96 x 80 image, so this render is a single tile.
    const CpuImage whole = rig.render(graph, last, all, 256).value();
    // Tiles of 5 are smaller than the least accepted image side of 8, which must limit the image
    // and not the tile. The odd sizes also break the alignment with the pattern, while 8 keeps it.
    for (const std::uint32_t tile : {5u, 8u, 13u}) {
        EXPECT_TRUE(palomir::testing::same_image(rig.render(graph, last, all, tile).value(), whole))
            << tile;
    }
}

TEST(RcdDemosaic, SlantedEdgesShowNoMazeOrZipper) {
    // The report holds the worst figures over a near-vertical and a near-horizontal edge.
    const palomir::testing::EdgeReport report = palomir::testing::demosaic_edge(
        palomir::testing::rggb(),
        [](Graph& g, NodeId in) { return add_rcd_demosaic(g, in).value(); });
    // Measured: 0.042, 0.031 and 0.028 of the step.
    EXPECT_LT(report.worst_chroma, 0.06f);
    // The step is 0.6 - 0.1 = 0.5, so 0.05 of it lets a channel reach down to 0.075 or up to
    // 0.625, and lets it fall by less than 0.025 between neighbours along the normal.
    EXPECT_LT(report.worst_overshoot, 0.05f);
    EXPECT_LT(report.worst_reversal, 0.05f);
}

}  // namespace
}  // namespace palomir::operators
