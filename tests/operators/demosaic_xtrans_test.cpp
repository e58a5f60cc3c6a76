/*
 * Checks the X-Trans demosaicing from the analysis of a 6 x 6 pattern, through the nodes and input
 * regions it leads to, down to the pixels they give. The same subgraph is built in several shapes:
 * sixteen staged nodes, one node per direction, or one node after the greens. The staged shape is
 * the yardstick for the regions and the bits of the joined ones, and CPU reference renders are the
 * yardstick for the kernels. Nodes take consecutive ids after the source, so the tests find a
 * stage by counting from the source or back from the last node; a change to the order of building
 * has to be followed here.
 */
#include "palomir/kernels/demosaic_xtrans.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "demosaic_scenes.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/demosaic.hpp"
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

// The defaults give the usual layout with white at 1. The encoding has to be linear_raw, since the
// demosaicing refuses raw_sensor data as its input.
ImageDescriptor xtrans_prepared(std::uint32_t width, std::uint32_t height,
                                io::CfaPattern cfa = palomir::testing::xtrans(),
                                float white = 1.0f) {
    return palomir::testing::mosaic_descriptor(width, height, PixelEncoding::linear_raw, cfa,
                                               white);
}

// The usual layout moved by (dx, dy): the site at (x, y) has the colour of
// (x + dx, y + dy) of the usual one.
io::CfaPattern shifted(std::uint32_t dx, std::uint32_t dy) {
    // The sums below reach 10 (x = 5 with dx = 5), so this relies on at() repeating the pattern
    // beyond its 6 columns and rows.
    const io::CfaPattern base = palomir::testing::xtrans();
    std::vector<io::CfaColor> colors;
    for (std::uint32_t y = 0; y < 6; ++y) {
        // The inner loop goes along x, so the colours are stored row by row. With dx = 4 and dy =
        // 1 the first one pushed is that of (4, 1) in the usual layout.
        for (std::uint32_t x = 0; x < 6; ++x) colors.push_back(base.at(x + dx, y + dy));
    }
    return io::CfaPattern(6, 6, colors);
}

// Keeps the refusal's text and drops the layout, for the tests that compare wording.
std::string problem_of(const io::CfaPattern& cfa) { return xtrans_layout(cfa).problem; }

// The patterns below fail at different checks of the analysis, and the exact texts also hold the
// order in which the checks answer.
TEST(XTransLayout, RefusesPatternsOfAnotherKind) {
    EXPECT_EQ(problem_of(palomir::testing::cfa_of(2, 2, "RGGB")),
              "a 2x2 pattern is not a 6x6 X-Trans pattern");
    // A pattern all of green has valid colours and repeats every 3 pixels, so it gets as far as
    // the check of the neighbourhoods.
    EXPECT_EQ(problem_of(palomir::testing::cfa_of(6, 6, std::string(36, 'G').c_str())),
              "its sites do not have the neighbourhoods of an X-Trans pattern");
    // The cyan site at (5, 5) also breaks the repeat of the greens, as (2, 2), (5, 2) and (2, 5)
    // are green. The text expected is that of the colours, so they have to be checked before the
    // period.
    std::string cyan =
        "GGRGGB"
        "GGBGGR"
        "BRGRBG"
        "GGBGGR"
        "GGRGGB"
        "RBGBRC";
    EXPECT_EQ(problem_of(palomir::testing::cfa_of(6, 6, cyan.c_str())),
              "the pattern has sites that are not red, green, or blue");
    // A Bayer-like checkerboard repeats its greens every 2 pixels: (1, 0) is green while (4, 0), 3
    // columns on, is red.
    EXPECT_EQ(problem_of(palomir::testing::cfa_of(6, 6,
                                                  "RGRGRG"
                                                  "GBGBGB"
                                                  "RGRGRG"
                                                  "GBGBGB"
                                                  "RGRGRG"
                                                  "GBGBGB")),
              "its green sites do not repeat every 3 pixels");
    // Red and blue swapped at one site: its estimates read a site of the
    // other colour.
    EXPECT_EQ(problem_of(palomir::testing::cfa_of(6, 6,
                                                  "GGRGGB"
                                                  "GGBGGR"
                                                  "BRGRBG"
                                                  "GGBGGR"
                                                  "GGRGGB"
                                                  "RBGBBG")),
              "sample 12 of the green estimates at (1, 2) has the wrong colour");
    // Two solitary greens in different columns of the period.
    EXPECT_EQ(problem_of(palomir::testing::cfa_of(6, 6,
                                                  "GRBGRB"
                                                  "RGRRGR"
                                                  "BRGBRG"
                                                  "GRBGRB"
                                                  "RGRRGR"
                                                  "BRGBRG")),
              "it has more than one solitary green in its green period");
}

// Goes through all 36 shifts of the layout, so that the analysis cannot lean on the pattern
// starting at one particular site.
TEST(XTransLayout, FindsTheStructureInEveryPhase) {
    for (std::uint32_t dy = 0; dy < 6; ++dy) {
        for (std::uint32_t dx = 0; dx < 6; ++dx) {
            const io::CfaPattern cfa = shifted(dx, dy);
            const XTransAnalysis analysis = xtrans_layout(cfa);
            ASSERT_TRUE(analysis.layout.has_value())
                << dx << ", " << dy << ": " << analysis.problem;
            const XTransLayout& layout = *analysis.layout;
            // The usual layout has its solitary green at (2, 2) of the period.
            EXPECT_EQ(layout.solitary_column, (2 + 3 - dx % 3) % 3);
            // With dy = 4 this expects (2 + 3 - 1) % 3 = 1: row 1 of the shifted pattern is row 5
            // of the usual one, and 5 is 2 modulo 3.
            EXPECT_EQ(layout.solitary_row, (2 + 3 - dy % 3) % 3);
            // Its lines are the axes of symmetry.
            EXPECT_EQ(layout.column_axes, (std::vector<std::uint32_t>{layout.solitary_column,
                                                                      layout.solitary_column + 3}));
            // The greens repeat every 3 pixels while the colours repeat every 6, so there are two
            // axes in a pattern: a solitary row of 1 gives axes 1 and 4.
            EXPECT_EQ(layout.row_axes,
                      (std::vector<std::uint32_t>{layout.solitary_row, layout.solitary_row + 3}));
            // The table holds the colours row by row as the numbers of the CfaColor values: entry
            // 13 is the site at x = 1, y = 2.
            for (std::uint32_t i = 0; i < 36; ++i) {
                EXPECT_EQ(layout.table.colors[i], static_cast<std::uint32_t>(cfa.at(i % 6, i / 6)));
            }
        }
    }
    // In the usual layout the red at (2, 0) has its blue partner below it.
    const XTransLayout layout = *xtrans_layout(palomir::testing::xtrans()).layout;
    // Pairs of (dx, dy) from the site. {0, 2} steps over the blue at (2, 1) to the solitary green
    // at (2, 2), while {0, -1} takes the green directly above; the order of the pairs is part of
    // what is checked.
    const std::int32_t expected[8][2] = {{1, 0}, {-1, 0}, {0, 2}, {0, -1},
                                         {1, 1}, {-1, 1}, {0, 0}, {0, 0}};
    // The first index of offsets is 3 * row + column within the green period of 3 x 3 sites, so 2
    // stands for the site at (2, 0).
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(layout.table.offsets[2][k][0], expected[k][0]) << k;
        EXPECT_EQ(layout.table.offsets[2][k][1], expected[k][1]) << k;
    }
}

// Axes are given as positions modulo 6, and the second argument is the length of the side. A
// layout's two axes lie 3 apart, so any three neighbouring positions hold one of them; the empty
// results below come from lists with one axis or none.
TEST(XTransLayout, EdgeAxesLieWithinThreeOfEachEdge) {
    EXPECT_EQ(edge_axes({2, 5}, 100)->first, 2u);
    EXPECT_EQ(edge_axes({2, 5}, 100)->last, 98u);  // 98 mod 6 = 2
    // A side of 8 is the shortest that the demosaicing accepts. Its last three positions are 5, 6
    // and 7, of which 6 alone is 0 or 3 modulo 6.
    EXPECT_EQ(edge_axes({0, 3}, 8)->first, 0u);
    EXPECT_EQ(edge_axes({0, 3}, 8)->last, 6u);
    EXPECT_FALSE(edge_axes({5}, 100).has_value());  // none of 0, 1, 2
    EXPECT_FALSE(edge_axes({2}, 102).has_value());  // none of 101, 100, 99 is 2 mod 6
    EXPECT_FALSE(edge_axes({}, 100).has_value());
}

// The sixteen are the greens, three stages for each of four directions, then the derivatives, the
// homogeneity and the combine: 1 + 4 * 3 + 3. Other tests count ids by this order. The source has
// white at 3, which shows that white is carried through to the picture.
TEST(XTransDemosaic, BuildsSixteenNodes) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source =
        rig.add_source(graph, xtrans_prepared(30, 24, palomir::testing::xtrans(), 3.0f));
    const NodeId last = add_xtrans_demosaic(graph, source, pipeline::CachePolicy::checkpoint,
                                            XTransDirections::staged)
                            .value();
    ASSERT_EQ(last.value, source.value + 16);
    EXPECT_EQ(graph.node(last).name(), "demosaic.xtrans_combine");
    EXPECT_EQ(graph.node(last).cache_policy(), pipeline::CachePolicy::checkpoint);
    // The final picture alone declares an alpha of one. The nodes before it must not, as their
    // values are intermediate ones.
    for (std::uint32_t id = source.value + 1; id <= last.value; ++id) {
        EXPECT_EQ(graph.node(NodeId{id}).alpha_is_one(), id == last.value) << id;
    }
    const ImageDescriptor& out = graph.descriptor(last);
    EXPECT_EQ(out.encoding, PixelEncoding::camera_rgb);
    EXPECT_EQ(out.layout, pipeline::PixelLayout::four_channel);
    EXPECT_FALSE(out.cfa.has_value());
    EXPECT_EQ(out.white, 3.0f);
    // The per-direction nodes differ only by their direction, and hash apart.
    std::vector<Hash128> solitary_keys;
    for (std::uint32_t id = source.value + 1; id <= last.value; ++id) {
        const pipeline::Node& node = graph.node(NodeId{id});
        EXPECT_EQ(node.version(), 1u);
        // Two truth values that must differ: a node is a checkpoint exactly when it is the last
        // one.
        EXPECT_NE(node.cache_policy() == pipeline::CachePolicy::checkpoint, id != last.value);
        if (node.name() == "demosaic.xtrans_solitary")
            solitary_keys.push_back(graph.hash(NodeId{id}));
    }
    ASSERT_EQ(solitary_keys.size(), 4u);
    // Compares the six pairs of the four directions. Two equal hashes would mean that the
    // direction is missing from the hash, and one direction could be taken for another.
    for (std::size_t a = 0; a < 4; ++a) {
        for (std::size_t b = a + 1; b < 4; ++b) EXPECT_NE(solitary_keys[a], solitary_keys[b]);
    }

    // Kept further on: no node of the subgraph is a checkpoint, and the nodes
    // hash as before.
    const NodeId unkept =
        add_xtrans_demosaic(graph, source, pipeline::CachePolicy::none, XTransDirections::staged)
            .value();
    // The two calls differ in the cache policy alone, so equal hashes show that the policy takes
    // no part in a node's hash.
    EXPECT_EQ(graph.hash(unkept), graph.hash(last));
    // The second subgraph is appended after the first, so its nodes are those from last + 1 up to
    // unkept.
    for (std::uint32_t id = last.value + 1; id <= unkept.value; ++id) {
        EXPECT_EQ(graph.node(NodeId{id}).cache_policy(), pipeline::CachePolicy::none) << id;
    }
}

// Goes in through add_demosaic rather than add_xtrans_demosaic, so it also covers the choice of
// the X-Trans path for a 6 x 6 pattern, including one that the analysis then refuses.
TEST(XTransDemosaic, RefusesWhatIsNoXTransMosaic) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // Each call adds a source of its own to the shared graph. Taking error() presumes that
    // building fails, so this suits refused inputs alone.
    const auto error_of = [&](const ImageDescriptor& d) {
        return add_demosaic(graph, rig.add_source(graph, d)).error();
    };
    // Refusals carry the name of the first node of the subgraph, the greens, as that is where the
    // mosaic enters.
    const auto refusal = [](const std::string& problem) {
        return detail::input_error("demosaic.xtrans_green", problem);
    };
    // One short side is enough for a refusal, even where the other is long.
    EXPECT_EQ(error_of(xtrans_prepared(7, 30)),
              refusal("a 7x30 image is smaller than 8 pixels on a side"));
    EXPECT_EQ(error_of(xtrans_prepared(
                  30, 30, palomir::testing::cfa_of(6, 6, std::string(36, 'G').c_str()))),
              refusal("input 0: its sites do not have the neighbourhoods of an X-Trans pattern"));
    EXPECT_EQ(error_of(palomir::testing::mosaic_descriptor(30, 30, PixelEncoding::raw_sensor,
                                                           palomir::testing::xtrans())),
              refusal("input 0 is not single-channel linear raw data"));
}

// Follows the positions by hand through the mirroring at the left and right edges. Rows 10 and 11
// with a halo of 3 take rows 7 to 14, eight rows clear of both edges, so the vertical part of the
// regions stays the same and the columns alone are mirrored.
TEST(XTransDemosaic, InputRegionsTakeTheMirroredPositions) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // Width 40: the left axis is 2, the right one 38 (38 mod 6 = 2).
    const NodeId source = rig.add_source(graph, xtrans_prepared(40, 30));
    // The default shape has two nodes, so the one before the last is the greens.
    const NodeId green = NodeId{add_xtrans_demosaic(graph, source).value().value - 1};
    const pipeline::Node& node = graph.node(green);
    const std::span<const ImageDescriptor> inputs = graph.input_descriptors(green);
    // Columns 0 to 5 with a halo of 3 read -3 to 8: -3 mirrors to 7, so 0 to 8.
    EXPECT_EQ(node.input_region(0, {0, 10, 6, 2}, inputs), (PixelRegion{0, 7, 9, 8}));
    // Columns 0 to 1 read -3 to 4, and -3 mirrors to 2 * 2 + 3 = 7.
    EXPECT_EQ(node.input_region(0, {0, 10, 2, 2}, inputs), (PixelRegion{0, 7, 8, 8}));
    // The last columns read 35 to 42, and 42 mirrors about 38 to 34.
    EXPECT_EQ(node.input_region(0, {38, 10, 2, 2}, inputs), (PixelRegion{34, 7, 6, 8}));
    // Index 5 lies past the node's inputs, and must throw rather than give a region for an image
    // that does not exist.
    EXPECT_THROW((void)node.input_region(5, {0, 0, 2, 2}, inputs), std::out_of_range);
}

// The rectangle of the pixels that a stage's per-pixel function reads of one
// input, recorded through the same mirrored windows the stage reads through.
struct XTransReadExtent {
    // Starts empty, with the lower bounds at the largest value and the upper ones at the smallest,
    // so that the first read sets all four. The bounds are inclusive.
    std::int64_t x0 = std::numeric_limits<std::int64_t>::max();
    std::int64_t y0 = std::numeric_limits<std::int64_t>::max();
    std::int64_t x1 = std::numeric_limits<std::int64_t>::min();
    std::int64_t y1 = std::numeric_limits<std::int64_t>::min();

    // Needs at least one recorded read, or the starting bounds would go into the casts. Both ends
    // are inclusive, hence the + 1: reads at columns 5 to 8 give x = 5 and a width of 4. The casts
    // to unsigned also rely on the positions being mirrored into the image already.
    PixelRegion region() const {
        return {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                static_cast<std::uint32_t>(x1 - x0 + 1), static_cast<std::uint32_t>(y1 - y0 + 1)};
    }
};

// Takes the place of an image plane in the kernels' windows: it notes where it is read and makes
// up a value, so the reads can be measured without rendering anything.
struct XTransRecordingPlane {
    // Not owned; it has to stay valid for as long as the plane is read. It is a pointer so that
    // value(), which is const, can still widen the extent.
    XTransReadExtent* extent;

    float value(std::int64_t x, std::int64_t y, std::int32_t channel) const {
        // Positions arrive after the mirroring done by the window, so the extent is in the image's
        // own coordinates and can be set against input_region directly.
        extent->x0 = std::min(extent->x0, x);
        extent->y0 = std::min(extent->y0, y);
        extent->x1 = std::max(extent->x1, x);
        extent->y1 = std::max(extent->y1, y);
        // Values that differ from pixel to pixel and channel to channel, so
        // that no choice of the stages goes one way everywhere.
        const auto h = static_cast<std::uint64_t>((x * 73856093) ^ (y * 19349663) ^
                                                  (std::int64_t{channel} * 83492791));
        // The remainder is at most 1020, so the values run from 0.1 to just under 1.1. They stay
        // above zero, where clipping negative values could not make different pixels alike.
        return 0.1f + static_cast<float>(h % 1021) / 1021.0f;
    }
};

// What each input of X-Trans node `id` (one of the sixteen staged ones after
// the source `source`) is read at over `region`, computing every pixel as the
// node does.
std::vector<PixelRegion> xtrans_reads(const Graph& graph, NodeId source, NodeId id,
                                      const PixelRegion& region) {
    // Step 0 is the greens and steps 13 to 15 are the derivatives, the homogeneity and the
    // combine. For an id of source + 9 the step is 8, and (8 - 1) / 3 = 2 makes it a stage of the
    // third direction.
    const std::uint32_t step = id.value - source.value - 1;
    // Nodes 1 to 12 are solitary, red-blue and green-block stages, three a
    // direction.
    const std::uint32_t direction = step >= 1 && step <= 12 ? (step - 1) / 3 : 0;
    // The setup comes from the source's descriptor, which carries the pattern; the demosaiced
    // picture no longer has one. Stages without a direction are given 0.
    const XTransSetup setup = setup_of(graph.descriptor(source), direction);
    const kernels::shared::XTransParameters& p = setup.block;
    const kernels::shared::XTransLayoutTable& t = setup.table;
    // The same axes as the kernels use, taken from the block of parameters, so reads past an edge
    // fold back where the stage would fold them.
    const kernels::MirrorAxes axes = kernels::xtrans::mirror_axes(p);
    const std::size_t inputs = graph.inputs(id).size();
    // Sized once and not grown afterwards, since the planes below hold pointers to its elements.
    std::vector<XTransReadExtent> extents(inputs);
    std::vector<XTransRecordingPlane> planes;
    for (XTransReadExtent& extent : extents) planes.push_back({&extent});
    const std::string_view name = graph.node(id).name();
    // Computes every pixel of the region, because the reach of a stage depends on the colour and
    // the phase of the site. The results in `out` are thrown away; what counts is the reads noted
    // on the way.
    for (std::int64_t y = region.y; y < region.y + region.height; ++y) {
        for (std::int64_t x = region.x; x < region.x + region.width; ++x) {
            using Window = kernels::MirroredWindow<XTransRecordingPlane>;
            // A window on input i centred on the current pixel. It captures x and y by reference,
            // so it follows the loops.
            const auto w = [&](std::size_t i) { return Window{&planes[i], &axes, x, y}; };
            float out[4];
            // Chooses the kernel by the node's name, and what matches no name is taken for the
            // combine. Passing a node of the joined shapes would thus measure the wrong function;
            // callers give staged nodes.
            if (name == "demosaic.xtrans_green") {
                kernels::xtrans::green(p, t, x, y, w(0), out);
            } else if (name == "demosaic.xtrans_solitary") {
                kernels::xtrans::solitary(p, t, x, y, w(0), w(1), out);
            } else if (name == "demosaic.xtrans_red_blue") {
                kernels::xtrans::red_blue(p, t, x, y, w(0), out);
            } else if (name == "demosaic.xtrans_green_blocks") {
                kernels::xtrans::green_blocks(p, t, x, y, w(0), out);
            } else if (name == "demosaic.xtrans_derivatives") {
                kernels::xtrans::derivatives(w(0), w(1), w(2), w(3), out);
            } else if (name == "demosaic.xtrans_homogeneity") {
                kernels::xtrans::homogeneity(w(0), out);
            } else {
                // Input 0 is the homogeneity and inputs 1 to 4 are the images of the directions,
                // an order that the region tests below rely on as direction + 1.
                kernels::xtrans::combine(w(0), w(1), w(2), w(3), w(4), out);
            }
        }
    }
    std::vector<PixelRegion> reads;
    // One region for each input, in the order of the inputs, so that index i can be used for
    // input_region as well.
    for (const XTransReadExtent& extent : extents) reads.push_back(extent.region());
    return reads;
}

// Measures what the per-pixel functions read and holds each staged node's input_region to it. Too
// small a region would leave pixels missing, and too large a one would have pixels computed for
// nothing, so inside the image the two must be equal.
TEST(XTransDemosaic, InputRegionsAreWhatTheStagesRead) {
    // Regions inside the image in every phase of the pattern, and regions at
    // its edges, where reads are mirrored.
    std::vector<PixelRegion> inside;
    // The 36 starting points put every phase of the pattern at the regions' corners. A site in an
    // outer column may read less far than its neighbours, so one region alone could show less than
    // the full reach.
    for (std::uint32_t oy = 0; oy < 6; ++oy) {
        for (std::uint32_t ox = 0; ox < 6; ++ox) inside.push_back({12 + ox, 12 + oy, 6, 6});
    }
    inside.push_back({10, 9, 23, 17});
    // The image is 61 x 43, so these touch the corners at the top left, top right, bottom left and
    // bottom right, and the last is the whole image.
    const std::vector<PixelRegion> at_edges = {
        {0, 0, 7, 5}, {54, 0, 7, 9}, {0, 36, 13, 7}, {50, 30, 11, 13}, {0, 0, 61, 43}};
    for (const io::CfaPattern& cfa : {palomir::testing::xtrans(), shifted(4, 1), shifted(1, 3)}) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        const NodeId source = rig.add_source(graph, xtrans_prepared(61, 43, cfa));
        const NodeId last = add_xtrans_demosaic(graph, source, pipeline::CachePolicy::checkpoint,
                                                XTransDirections::staged)
                                .value();
        for (std::uint32_t value = source.value + 1; value <= last.value; ++value) {
            const NodeId id{value};
            const pipeline::Node& node = graph.node(id);
            const std::span<const ImageDescriptor> descriptors = graph.input_descriptors(id);
            // How far the stage reads beyond regions inside the image, on
            // each side, at most.
            struct Sides {
                std::int64_t left = 0, top = 0, right = 0, bottom = 0;
            };
            // One entry for each input, as a node may read its inputs to different distances.
            std::vector<Sides> reach(descriptors.size());
            for (const PixelRegion& r : inside) {
                const std::vector<PixelRegion> reads = xtrans_reads(graph, source, id, r);
                for (std::size_t i = 0; i < reads.size(); ++i) {
                    Sides& s = reach[i];
                    // A region that starts at 12 and is read from 9 gives a reach of 3. The
                    // subtraction is done in 64 bits because the coordinates are unsigned and
                    // would wrap if the read started further right.
                    s.left = std::max<std::int64_t>(s.left, std::int64_t{r.x} - reads[i].x);
                    s.top = std::max<std::int64_t>(s.top, std::int64_t{r.y} - reads[i].y);
                    // The end of the read less the end of the region: a read from 9 over 12
                    // columns ends at 21, and a region from 12 over 6 ends at 18, which gives 3.
                    s.right = std::max<std::int64_t>(
                        s.right, std::int64_t{reads[i].x} + reads[i].width - r.x - r.width);
                    s.bottom = std::max<std::int64_t>(
                        s.bottom, std::int64_t{reads[i].y} + reads[i].height - r.y - r.height);
                }
            }
            // Inside, a node asks for exactly its reach on every side: no
            // pixel it never reads is computed before it.
            for (const PixelRegion& r : inside) {
                // A second pass over the same regions, since the reach is known in full once all
                // of them have been measured.
                for (std::size_t i = 0; i < descriptors.size(); ++i) {
                    const Sides& s = reach[i];
                    // The region widened by the reach: {12, 12, 6, 6} with 3 on every side becomes
                    // {9, 9, 12, 12}. The signed sums are cast back after the reach has been taken
                    // off.
                    const PixelRegion exact{
                        static_cast<std::uint32_t>(r.x - s.left),
                        static_cast<std::uint32_t>(r.y - s.top),
                        static_cast<std::uint32_t>(r.width + s.left + s.right),
                        static_cast<std::uint32_t>(r.height + s.top + s.bottom)};
                    EXPECT_EQ(node.input_region(i, r, descriptors), exact)
                        << node.name() << " " << value << " input " << i << " for " << r.x << ","
                        << r.y << " " << r.width << "x" << r.height;
                }
            }
            // Everywhere, every pixel it reads lies in the region it asks for.
            for (const PixelRegion& r : at_edges) {
                const std::vector<PixelRegion> reads = xtrans_reads(graph, source, id, r);
                for (std::size_t i = 0; i < reads.size(); ++i) {
                    // Containment is enough here: at an edge the region asked for covers the
                    // mirrored halo, which may go further than the sites in this region really
                    // read.
                    EXPECT_TRUE(node.input_region(i, r, descriptors).contains(reads[i]))
                        << node.name() << " " << value << " input " << i << " for " << r.x << ","
                        << r.y << " " << r.width << "x" << r.height;
                }
            }
        }
    }
}

// The default shape: the greens stay a node of their own, and a single node takes them with the
// mosaic and does all the rest. The default cache policy is a checkpoint on the last node.
TEST(XTransDemosaic, InterpolatesInOneNodeAfterTheGreens) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, xtrans_prepared(30, 24));
    const NodeId last = add_xtrans_demosaic(graph, source).value();
    ASSERT_EQ(last.value, source.value + 2);
    const NodeId green{source.value + 1};
    EXPECT_EQ(graph.node(green).name(), "demosaic.xtrans_green");
    EXPECT_EQ(graph.node(last).name(), "demosaic.xtrans_interpolation");
    EXPECT_EQ(graph.inputs(last).size(), 2u);
    EXPECT_EQ(graph.inputs(last)[0], source);
    EXPECT_EQ(graph.inputs(last)[1], green);
    EXPECT_EQ(graph.node(last).cache_policy(), pipeline::CachePolicy::checkpoint);
    EXPECT_EQ(graph.node(green).cache_policy(), pipeline::CachePolicy::none);
    EXPECT_TRUE(graph.node(last).alpha_is_one());
    EXPECT_FALSE(graph.node(green).alpha_is_one());
    EXPECT_EQ(graph.descriptor(last).encoding, PixelEncoding::camera_rgb);
    EXPECT_FALSE(graph.descriptor(last).cfa.has_value());
    const NodeId unkept = add_xtrans_demosaic(graph, source, pipeline::CachePolicy::none).value();
    // As with the staged shape, the policy changes where results are kept and not what they hash
    // to.
    EXPECT_EQ(graph.hash(unkept), graph.hash(last));
    EXPECT_EQ(graph.node(unkept).cache_policy(), pipeline::CachePolicy::none);
}

// What the one node asks of the mosaic and the greens holds what the staged
// nodes ask of them for the same output, inside, at every edge and over the
// whole image, in several phases of the pattern.
TEST(XTransDemosaic, OneNodeAsksWhatItsStagesAsk) {
    // The first three regions lie inside the 61 x 43 image, the next four touch its corners, and
    // the last is the whole of it.
    const std::vector<PixelRegion> regions = {{12, 12, 6, 6},   {13, 14, 7, 5}, {10, 9, 23, 17},
                                              {0, 0, 7, 5},     {54, 0, 7, 9},  {0, 36, 13, 7},
                                              {50, 30, 11, 13}, {0, 0, 61, 43}};
    for (const io::CfaPattern& cfa : {palomir::testing::xtrans(), shifted(4, 1), shifted(1, 3)}) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        const NodeId source = rig.add_source(graph, xtrans_prepared(61, 43, cfa));
        const NodeId joined = add_xtrans_demosaic(graph, source).value();
        const NodeId staged = add_xtrans_demosaic(graph, source, pipeline::CachePolicy::checkpoint,
                                                  XTransDirections::staged)
                                  .value();
        // Counted back from the last node: the homogeneity is one before the combine, and the
        // derivatives two before it.
        const NodeId homogeneity{staged.value - 1};
        const NodeId derivatives{staged.value - 2};
        const auto region = [&](NodeId node, std::size_t input, const PixelRegion& r) {
            return graph.node(node).input_region(input, r, graph.input_descriptors(node));
        };
        for (const PixelRegion& r : regions) {
            // Walks the regions backwards, from output to input. The combine's input 0 gives the
            // part of the homogeneity it needs, and the homogeneity's own input 0 then gives the
            // part of the derivatives.
            const PixelRegion differentiated = region(homogeneity, 0, region(staged, 0, r));
            for (std::uint32_t d = 0; d < 4; ++d) {
                // The directions' stages end just before the derivatives, in groups of three. For
                // d = 3 this is staged - 3, and for d = 0 it is staged - 12, which is source + 4:
                // after the greens, the solitary and the red-blue nodes.
                const NodeId blocks{staged.value - 3 - 3 * (3 - d)};
                const NodeId red_blue{blocks.value - 1};
                const NodeId solitary{blocks.value - 2};
                // Guards the counting of ids above: if the order of building changed, the regions
                // of other stages would be compared without notice.
                ASSERT_EQ(graph.node(solitary).name(), "demosaic.xtrans_solitary");
                PixelRegion directed = region(derivatives, d, differentiated);
                // Two nodes read a direction's image, the derivatives and the combine (as its
                // input d + 1), so the stages before it have to cover both regions.
                directed = pipeline::unite(directed, region(staged, d + 1, r));
                // The part of the solitary stage's output that is needed, reached through the
                // green blocks and then red and blue.
                const PixelRegion first = region(red_blue, 0, region(blocks, 0, directed));
                for (std::size_t i = 0; i < 2; ++i) {
                    // Containment rather than equality, because the joined node has one region per
                    // input to serve all four directions. Input 0 is the mosaic and input 1 the
                    // greens.
                    EXPECT_TRUE(region(joined, i, r).contains(region(solitary, i, first)))
                        << d << " input " << i << " for " << r.x << "," << r.y << " " << r.width
                        << "x" << r.height;
                }
            }
        }
    }
}

// In this shape the ids are the greens at source + 1, the four directions at + 2 to + 5, and the
// combine at + 6. Later tests find a direction by counting back 4 from the last node.
TEST(XTransDemosaic, ChainsEachDirectionIntoOneNode) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, xtrans_prepared(30, 24));
    const NodeId last = add_xtrans_demosaic(graph, source, pipeline::CachePolicy::checkpoint,
                                            XTransDirections::chained)
                            .value();
    ASSERT_EQ(last.value, source.value + 6);
    std::vector<std::string_view> names;
    for (std::uint32_t id = source.value + 1; id <= last.value; ++id)
        names.push_back(graph.node(NodeId{id}).name());
    // The whole list is compared, so the order is checked along with the names.
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "demosaic.xtrans_green", "demosaic.xtrans_direction",
                         "demosaic.xtrans_direction", "demosaic.xtrans_direction",
                         "demosaic.xtrans_direction", "demosaic.xtrans_direction_combine"}));
    // The direction nodes read the mosaic and the greens, and hash apart.
    for (std::uint32_t a = source.value + 2; a < source.value + 6; ++a) {
        // Two inputs, though a direction chains three stages: what passes between the stages is no
        // longer a node of the graph.
        EXPECT_EQ(graph.inputs(NodeId{a}).size(), 2u);
        EXPECT_EQ(graph.inputs(NodeId{a})[0], source);
        EXPECT_EQ(graph.inputs(NodeId{a})[1], NodeId{source.value + 1});
        for (std::uint32_t b = a + 1; b < source.value + 6; ++b)
            EXPECT_NE(graph.hash(NodeId{a}), graph.hash(NodeId{b}));
    }
    // The last node reads the four directions, and its picture is kept.
    EXPECT_EQ(graph.inputs(last).size(), 4u);
    // The order matters, as the combine tells the directions apart by the index of the input.
    for (std::uint32_t d = 0; d < 4; ++d)
        EXPECT_EQ(graph.inputs(last)[d], NodeId{source.value + 2 + d});
    EXPECT_EQ(graph.node(last).cache_policy(), pipeline::CachePolicy::checkpoint);
    EXPECT_TRUE(graph.node(last).alpha_is_one());
    EXPECT_EQ(graph.descriptor(last).encoding, PixelEncoding::camera_rgb);
    EXPECT_FALSE(graph.descriptor(last).cfa.has_value());
    // Kept further on, it is no checkpoint.
    const NodeId unkept =
        add_xtrans_demosaic(graph, source, pipeline::CachePolicy::none, XTransDirections::chained)
            .value();
    // Equal hashes with a different policy, as in the other shapes.
    EXPECT_EQ(graph.hash(unkept), graph.hash(last));
    EXPECT_EQ(graph.node(unkept).cache_policy(), pipeline::CachePolicy::none);
}

TEST(XTransDemosaic, ChainedDirectionsAskWhatTheirStagesAsk) {
    // Regions inside, at every edge, and the whole image, in several phases
    // of the pattern: what a direction node asks of the mosaic and the greens
    // is what its three stages ask for the same output.
    const std::vector<PixelRegion> regions = {{12, 12, 6, 6},   {13, 14, 7, 5}, {10, 9, 23, 17},
                                              {0, 0, 7, 5},     {54, 0, 7, 9},  {0, 36, 13, 7},
                                              {50, 30, 11, 13}, {0, 0, 61, 43}};
    // The three phases differ in where the mirror axes fall, which changes the regions asked for
    // at the edges.
    for (const io::CfaPattern& cfa : {palomir::testing::xtrans(), shifted(4, 1), shifted(1, 3)}) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        const NodeId source = rig.add_source(graph, xtrans_prepared(61, 43, cfa));
        const NodeId chained = add_xtrans_demosaic(graph, source, pipeline::CachePolicy::checkpoint,
                                                   XTransDirections::chained)
                                   .value();
        const NodeId staged = add_xtrans_demosaic(graph, source, pipeline::CachePolicy::checkpoint,
                                                  XTransDirections::staged)
                                  .value();
        for (std::uint32_t d = 0; d < 4; ++d) {
            // Direction d of the chained shape: source + 2 + d, counted from the end of its six
            // nodes.
            const NodeId chain{chained.value - 4 + d};
            const NodeId blocks{staged.value - 3 - 3 * (3 - d)};
            const NodeId red_blue{blocks.value - 1};
            const NodeId solitary{blocks.value - 2};
            ASSERT_EQ(graph.node(blocks).name(), "demosaic.xtrans_green_blocks");
            const auto region = [&](NodeId node, std::size_t input, const PixelRegion& r) {
                return graph.node(node).input_region(input, r, graph.input_descriptors(node));
            };
            for (const PixelRegion& r : regions) {
                // Goes back through the green blocks and the red-blue stage to the part of the
                // solitary stage's output that is needed.
                const PixelRegion read = region(red_blue, 0, region(blocks, 0, r));
                for (std::size_t i = 0; i < 2; ++i) {
                    // Equality, unlike the test of the one node: a chained node serves a single
                    // direction, so it has no reason to ask for more than the stages it replaces.
                    EXPECT_EQ(region(chain, i, r), region(solitary, i, read))
                        << d << " input " << i << " for " << r.x << "," << r.y << " " << r.width
                        << "x" << r.height;
                }
            }
        }
        // The derivatives, the homogeneity and the combine in one node ask
        // each direction image for what the derivatives ask for the
        // homogeneity the combine reads, which holds what the combine itself
        // reads of that image.
        const NodeId homogeneity{staged.value - 1};
        const NodeId derivatives{staged.value - 2};
        ASSERT_EQ(graph.node(derivatives).name(), "demosaic.xtrans_derivatives");
        const auto region = [&](NodeId node, std::size_t input, const PixelRegion& r) {
            return graph.node(node).input_region(input, r, graph.input_descriptors(node));
        };
        for (const PixelRegion& r : regions) {
            // The part of the homogeneity that the combine reads for the region, from which the
            // derivatives' regions are worked out.
            const PixelRegion counted = region(staged, 0, r);
            for (std::size_t i = 0; i < 4; ++i) {
                const PixelRegion asked = region(chained, i, r);
                // Three steps back in one: from the counts to the derivatives, and from these to
                // the image of direction i.
                EXPECT_EQ(asked, region(derivatives, i, region(homogeneity, 0, counted)))
                    << "input " << i << " for " << r.x << "," << r.y << " " << r.width << "x"
                    << r.height;
                // The combine also reads the direction's pixels directly, as input i + 1 after the
                // homogeneity. They have to lie in the same region, since the joined node asks for
                // each image once.
                EXPECT_TRUE(asked.contains(region(staged, i + 1, r)))
                    << "input " << i << " for " << r.x << "," << r.y << " " << r.width << "x"
                    << r.height;
            }
        }
    }
}

TEST(XTransDemosaic, ChainedDirectionsGiveTheBitsOfTheirStages) {
    struct Case {
        std::uint32_t dx;
        std::uint32_t dy;
        std::uint32_t width;
        std::uint32_t height;
    };
    // Wider and higher than a block of the chained kernels, so that blocks
    // meet inside the image and end at its edges, in several phases.
    constexpr std::uint32_t w = kernels::xtrans::k_direction_block_width;
    constexpr std::uint32_t h = kernels::xtrans::k_direction_block_rows;
    // The combine cuts its work into blocks of its own size, so it needs a case of its own below.
    constexpr std::uint32_t hw = kernels::xtrans::k_combine_block_width;
    constexpr std::uint32_t hh = kernels::xtrans::k_combine_block_rows;
    // The last two cases go past whole blocks by odd amounts: 2 * h + 19 rows hold at least two
    // rows of blocks and leave a remainder, and 2 * hh + 7 does the same for the combine.
    for (const Case c : {Case{0, 0, 601, 77}, Case{4, 1, 290, 70}, Case{1, 3, 47, 41},
                         Case{2, 5, w + 43, 2 * h + 19}, Case{3, 0, hw + 29, 2 * hh + 7}}) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        const ImageDescriptor d = xtrans_prepared(c.width, c.height, shifted(c.dx, c.dy));
        const NodeId source = rig.add_values(graph, d, palomir::testing::pattern_values(d, 5));
        const NodeId chained = add_xtrans_demosaic(graph, source, pipeline::CachePolicy::checkpoint,
                                                   XTransDirections::chained)
                                   .value();
        const NodeId staged = add_xtrans_demosaic(graph, source, pipeline::CachePolicy::checkpoint,
                                                  XTransDirections::staged)
                                  .value();
        const PixelRegion all{0, 0, c.width, c.height};
        // The staged render is the yardstick for the chained and the joined shapes, so one render
        // serves all the comparisons of the final picture.
        const CpuImage expected = rig.render(graph, staged, all, 1024).value();
        // The smaller tiles cut the image at places that have nothing to do with the kernels'
        // blocks, and the bits must not depend on where a cut falls.
        for (const std::uint32_t tile : {1024u, 200u, 37u}) {
            EXPECT_TRUE(palomir::testing::same_image(rig.render(graph, chained, all, tile).value(),
                                                     expected))
                << c.width << "x" << c.height << " tile " << tile;
        }
        // Each direction's image alone, kernels and CPU twin alike.
        for (std::uint32_t k = 0; k < 4; ++k) {
            // Checking a direction by itself shows which one differs, where the final picture
            // could also hide a difference in a direction that was not chosen.
            const NodeId chain{chained.value - 4 + k};
            const NodeId blocks{staged.value - 3 - 3 * (3 - k)};
            const CpuImage want = rig.render(graph, blocks, all, 1024).value();
            EXPECT_TRUE(
                palomir::testing::same_image(rig.render(graph, chain, all, 1024).value(), want))
                << "direction " << k;
            // The CPU twin is held to the staged kernels' image as well, so all three ways of
            // computing a direction agree.
            EXPECT_TRUE(palomir::testing::same_image(
                palomir::testing::reference_render(graph, chain, all), want))
                << "direction " << k << " on the CPU";
        }
        // The derivatives, the homogeneity and the combine in one node, with
        // tiles that hold blocks meeting side by side and one above the
        // other, and on the CPU twin.
        EXPECT_TRUE(
            palomir::testing::same_image(rig.render(graph, chained, all, 2 * hw).value(), expected))
            << c.width << "x" << c.height << " tile " << 2 * hw;
        EXPECT_TRUE(palomir::testing::same_image(
            palomir::testing::reference_render(graph, chained, all), expected))
            << c.width << "x" << c.height << " on the CPU";
        // Every stage after the greens in one node, kernel and CPU twin alike.
        const NodeId joined = add_xtrans_demosaic(graph, source).value();
        // The same tiles for the joined node, against the staged picture as before.
        for (const std::uint32_t tile : {1024u, 200u, 37u}) {
            EXPECT_TRUE(palomir::testing::same_image(rig.render(graph, joined, all, tile).value(),
                                                     expected))
                << c.width << "x" << c.height << " in one node, tile " << tile;
        }
        EXPECT_TRUE(palomir::testing::same_image(
            palomir::testing::reference_render(graph, joined, all), expected))
            << c.width << "x" << c.height << " in one node on the CPU";
    }
}

// The four directions of a tile run as one loop, each block of the tile
// through every direction in turn: with any number of threads and tiles of
// any size they give the bits of the staged directions.
TEST(XTransDemosaic, DirectionsSharingALoopGiveTheBitsOfTheirStages) {
    constexpr std::uint32_t width = kernels::xtrans::k_direction_block_width + 43;
    constexpr std::uint32_t height = 2 * kernels::xtrans::k_direction_block_rows + 19;
    const ImageDescriptor d = xtrans_prepared(width, height, shifted(3, 2));
    const std::vector<float> mosaic = palomir::testing::pattern_values(d, 9);
    const PixelRegion all{0, 0, width, height};
    // Filled in the scope below, so that the staged rig and graph are gone before the rigs with
    // set numbers of threads are made; the image holds its own values.
    CpuImage expected;
    {
        palomir::testing::OperatorRig rig;
        Graph graph;
        const NodeId source = rig.add_values(graph, d, mosaic);
        const NodeId staged = add_xtrans_demosaic(graph, source, pipeline::CachePolicy::checkpoint,
                                                  XTransDirections::staged)
                                  .value();
        expected = rig.render(graph, staged, all, 1024).value();
    }
    // One thread gives the order without any sharing; the others divide the blocks unevenly.
    for (const unsigned threads : {1u, 2u, 3u, 7u}) {
        gpu::DeviceOptions options = palomir::testing::threaded_device(threads);
        // Records the loops that the device runs, which the check of the label below needs.
        options.timeline = true;
        palomir::testing::OperatorRig rig(options);
        Graph graph;
        const NodeId source = rig.add_values(graph, d, mosaic);
        const NodeId chained = add_xtrans_demosaic(graph, source, pipeline::CachePolicy::checkpoint,
                                                   XTransDirections::chained)
                                   .value();
        // The timeline is taken and dropped before each render, so that the list read afterwards
        // speaks of that render.
        for (const std::uint32_t tile : {1024u, 203u, 61u}) {
            (void)rig.device().take_timeline();
            EXPECT_TRUE(palomir::testing::same_image(rig.render(graph, chained, all, tile).value(),
                                                     expected))
                << threads << " threads, tile " << tile;
            const std::vector<gpu::TimelineEntry> loops = rig.device().take_timeline();
            // The bits would be right even if the directions ran one after another, so the label
            // is what shows that four of them shared a loop. Other stages run loops too, hence
            // any_of.
            EXPECT_TRUE(std::ranges::any_of(loops,
                                            [](const gpu::TimelineEntry& loop) {
                                                return loop.label ==
                                                       "demosaic_xtrans_direction_chain x4";
                                            }))
                << threads << " threads, tile " << tile << ": the directions ran apart";
        }
    }
}

// Every stage's kernel, as the renders run them (runs of a row, the chained
// directions' blocks, the combine's column sums), gives the bits of the CPU
// twins with any number of threads and tiles of odd sizes that cut blocks
// and runs anywhere.
TEST(XTransDemosaic, KernelsGiveTheReferenceBitsWithAnyThreadsAndTiles) {
    // Past a whole block across and two down, so the kernels meet full blocks as well as
    // remainders.
    constexpr std::uint32_t width = kernels::xtrans::k_direction_block_width + 43;
    constexpr std::uint32_t height = 2 * kernels::xtrans::k_direction_block_rows + 19;
    const ImageDescriptor d = xtrans_prepared(width, height, shifted(5, 4));
    const std::vector<float> mosaic = palomir::testing::pattern_values(d, 13);
    const PixelRegion all{0, 0, width, height};
    for (const unsigned threads : {1u, 3u, 7u}) {
        palomir::testing::OperatorRig rig(palomir::testing::threaded_device(threads));
        Graph graph;
        const NodeId source = rig.add_values(graph, d, mosaic);
        // Both shapes go over the same source, and each adds its own nodes to the graph.
        for (const XTransDirections shape : {XTransDirections::blocks, XTransDirections::chained}) {
            const NodeId last =
                add_xtrans_demosaic(graph, source, pipeline::CachePolicy::checkpoint, shape)
                    .value();
            // The yardstick is the CPU twin of the same node, not the staged nodes, so a mismatch
            // here lies between a kernel and its twin.
            const CpuImage expected = palomir::testing::reference_render(graph, last, all);
            for (const std::uint32_t tile : {1024u, 203u, 77u}) {
                EXPECT_TRUE(palomir::testing::same_image(rig.render(graph, last, all, tile).value(),
                                                         expected))
                    << threads << " threads, tile " << tile << ", shape "
                    << static_cast<int>(shape);
            }
        }
    }
}

// A flat mosaic has nothing to interpolate, so any sample read with a wrong weight or from a wrong
// place outside the image would show at once, the edges included.
TEST(XTransDemosaic, UniformMosaicsStayUniform) {
    // Values whose sums and halves are exact in floats.
    for (const float value : {0.0f, 0.375f, 7.5f, -0.25f}) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        const NodeId source =
            rig.add_values(graph, xtrans_prepared(25, 20), std::vector<float>(25 * 20, value));
        // Rendered in tiles of 7, which divide neither 25 nor 20, so there are narrower tiles at
        // the right and the bottom.
        const NodeId last = add_xtrans_demosaic(graph, source).value();
        const CpuImage out = rig.render(graph, last, {0, 0, 25, 20}, 7).value();
        // Negative samples come out as zero: -0.25 is expected to give 0, while 0.375 stays as it
        // is.
        const float expected = std::max(value, 0.0f);
        for (std::size_t i = 0; i < out.values.size(); ++i) {
            // Four values to a pixel, with the alpha as the fourth: indices 3, 7, 11 and so on
            // must be 1 whatever the mosaic holds.
            ASSERT_EQ(out.values[i], i % 4 == 3 ? 1.0f : expected) << value << " at " << i;
        }
        // Every derivative 0 and every homogeneity count 9, and the staged
        // nodes' picture that of the chained ones, on the CPU twins too.
        const NodeId staged = add_xtrans_demosaic(graph, source, pipeline::CachePolicy::checkpoint,
                                                  XTransDirections::staged)
                                  .value();
        const CpuImage derivatives =
            palomir::testing::reference_render(graph, NodeId{staged.value - 2}, {0, 0, 25, 20});
        // The derivatives are two nodes before the last of the staged shape. Exact zeros can be
        // asked for because the chosen values make no rounding errors.
        for (const float v : derivatives.values) ASSERT_EQ(v, 0.0f);
        const CpuImage homogeneity =
            palomir::testing::reference_render(graph, NodeId{staged.value - 1}, {0, 0, 25, 20});
        for (const float v : homogeneity.values) ASSERT_EQ(v, 9.0f);
        // Compares the CPU twins of both shapes with the picture already checked above, so the
        // expected values need not be worked out again.
        for (const NodeId node : {staged, last}) {
            EXPECT_TRUE(palomir::testing::same_image(
                palomir::testing::reference_render(graph, node, {0, 0, 25, 20}), out))
                << value;
        }
    }
}

// An estimate of green may sharpen between its neighbours but must not overshoot them, so it is
// bounded by the least and the greatest of the six greens around the site.
TEST(XTransDemosaic, GreenEstimatesStayWithinTheirHexagon) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor d = xtrans_prepared(36, 30);
    const std::vector<float> values = palomir::testing::pattern_values(d, 9);
    const NodeId source = rig.add_values(graph, d, values);
    const NodeId green = NodeId{add_xtrans_demosaic(graph, source).value().value - 1};
    const CpuImage out = palomir::testing::reference_render(graph, green, {0, 0, 36, 30});
    const XTransLayout layout = *xtrans_layout(palomir::testing::xtrans()).layout;
    // The mosaic's value with negatives raised to zero, as the demosaicing treats them; without
    // this the bounds could lie below any estimate. Rows are 36 values long.
    const auto m = [&](std::int32_t x, std::int32_t y) {
        return std::max(values[static_cast<std::size_t>(y * 36 + x)], 0.0f);
    };
    // Stays 3 pixels clear of the 36 x 30 image's edges, so that the offsets need no mirroring and
    // m() is not asked for a position outside the image.
    for (std::int32_t y = 3; y < 27; ++y) {
        for (std::int32_t x = 3; x < 33; ++x) {
            // Green sites have a measured value and no hexagon of estimates to be bounded by.
            if (palomir::testing::xtrans().at(x, y) == io::CfaColor::green) continue;
            // The offsets depend on the place within the green period alone: (8, 4) uses entry 3 *
            // 1 + 2 = 5.
            const auto& e = layout.table.offsets[3 * (y % 3) + x % 3];
            float lo = INFINITY;
            float hi = -INFINITY;
            // The first six offsets are the hexagon's greens; the two after them are left out of
            // the bounds.
            for (const std::size_t k : {0u, 1u, 2u, 3u, 4u, 5u}) {
                lo = std::min(lo, m(x + e[k][0], y + e[k][1]));
                hi = std::max(hi, m(x + e[k][0], y + e[k][1]));
            }
            // The greens' node gives four values at a pixel, and the bounds hold for all of them.
            for (std::size_t c = 0; c < 4; ++c) {
                const float v = out.value(x, y, c);
                ASSERT_GE(v, lo) << x << ", " << y;
                ASSERT_LE(v, hi) << x << ", " << y;
            }
        }
    }
}

// Compares the default shape with its CPU reference, and then checks the reference itself for
// values that no picture should hold, which a comparison of two equal results would miss.
TEST(XTransDemosaic, MatchesItsReferenceWithAnyTiles) {
    struct Case {
        std::uint32_t dx;
        std::uint32_t dy;
        std::uint32_t width;
        std::uint32_t height;
    };
    // Odd and even sizes and pattern phases, so that the kernels' runs of a
    // row start at several columns of the pattern and end in tails.
    for (const Case c :
         {Case{0, 0, 61, 43}, Case{4, 1, 50, 37}, Case{1, 3, 47, 41}, Case{5, 2, 40, 29}}) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        const NodeId source =
            rig.add_source(graph, xtrans_prepared(c.width, c.height, shifted(c.dx, c.dy)), 4);
        const NodeId last = add_xtrans_demosaic(graph, source).value();
        // Not an assertion that stops the test, so the checks of the values below still run after
        // a mismatch.
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last)) << c.dx << ", " << c.dy;
        const CpuImage out =
            palomir::testing::reference_render(graph, last, {0, 0, c.width, c.height});
        // A comparison with NaN is false, but infinity would pass v >= 0, so isfinite is needed as
        // well.
        for (const float v : out.values) ASSERT_TRUE(std::isfinite(v) && v >= 0.0f);
        // As the last stage declares, for the node cache's packed cells.
        for (std::size_t i = 3; i < out.values.size(); i += 4) ASSERT_EQ(out.values[i], 1.0f);
    }
}

// Tiles of 5 are smaller than the 6 x 6 pattern, so a tile holds only part of the pattern and much
// of what it reads belongs to its neighbours.
TEST(XTransDemosaic, TinyTilesGiveTheResultOfOneTile) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const palomir::testing::Scene scene = palomir::testing::slanted_edge_scene(90, 72);
    const NodeId source =
        rig.add_values(graph, xtrans_prepared(90, 72),
                       palomir::testing::mosaic_of(scene, palomir::testing::xtrans()));
    const NodeId last = add_xtrans_demosaic(graph, source).value();
    const PixelRegion all{0, 0, 90, 72};
    // A tile size of 256 is larger than the 90 x 72 image, so this render is made in one piece.
    const CpuImage whole = rig.render(graph, last, all, 256).value();
    for (const std::uint32_t tile : {5u, 8u, 13u}) {
        EXPECT_TRUE(palomir::testing::same_image(rig.render(graph, last, all, tile).value(), whole))
            << tile;
    }
}

// Judges the picture rather than the bits: the other tests would still pass if all shapes shared
// the same poor interpolation.
TEST(XTransDemosaic, SlantedEdgesShowNoMazeOrZipper) {
    const palomir::testing::EdgeReport report = palomir::testing::demosaic_edge(
        palomir::testing::xtrans(),
        [](Graph& g, NodeId in) { return add_xtrans_demosaic(g, in).value(); });
    // Measured: 0.038, 0.032 and 0.032 of the step.
    EXPECT_LT(report.worst_chroma, 0.06f);
    // The limits leave room of about half again over the measured values (0.032 against 0.05), so
    // small changes in rounding pass while visible artefacts do not.
    EXPECT_LT(report.worst_overshoot, 0.05f);
    EXPECT_LT(report.worst_reversal, 0.05f);
}

}  // namespace
}  // namespace palomir::operators
