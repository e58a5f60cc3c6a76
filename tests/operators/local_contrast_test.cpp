/*
 * Checks local contrast from its settings down to the pixel arithmetic. Valid settings become
 * LocalContrastData, from which add_local_contrast builds a chain of nodes: stops, a blurred
 * texture base, block moments with their blur, and a final apply that multiplies the colour by a
 * gain. The tests look at the shape of that graph, call the row kernel directly with hand-made
 * inputs, and compare rendered nodes with the reference. Texture and clarity each bring their own
 * branch, so a setting of 0 leaves its branch out, and with both at 0 the input comes back as it
 * is.
 */
#include "palomir/operators/local_contrast.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/kernels/local_contrast.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/reductions.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

using palomir::testing::k_nan;

// Dereferences the result without a check, so it must only be given settings within [-1, 1].
LocalContrastData data_of(double clarity, double texture) {
    return *local_contrast_data({clarity, texture}, color::rec2020_to_xyz());
}

// Several cases are wrong in more than one way, which pins the order of the checks: clarity, then
// texture, then the matrix. The first case breaks all three and must report clarity.
TEST(LocalContrastData, RefusesSettingsAndMatrixInOrder) {
    color::Matrix3 broken = color::rec2020_to_xyz();
    broken.elements[4] = std::numeric_limits<double>::infinity();
    const struct {
        LocalContrastSettings settings;
        color::Matrix3 matrix;
        const char* argument;
        const char* reason;
    } cases[] = {
        {{1.5, 2.0}, broken, "clarity", "not in [-1, 1]"},
        {{k_nan, 0.0}, color::rec2020_to_xyz(), "clarity", "not in [-1, 1]"},
        {{-1.0, -1.01}, broken, "texture", "not in [-1, 1]"},
        {{1.0, 1.0}, broken, "rgb_to_xyz", "an element is not finite"},
    };
    for (const auto& c : cases) {
        const Result<LocalContrastData> data = local_contrast_data(c.settings, c.matrix);
        ASSERT_FALSE(data.ok()) << c.argument;
        EXPECT_EQ(data.error(),
                  invalid_argument(c.argument, c.reason, "a local contrast setting is not usable"));
    }
    // Negative zero counts as zero, so it also makes the settings an identity.
    EXPECT_TRUE(is_identity(data_of(0.0, -0.0).settings));
    EXPECT_FALSE(is_identity(data_of(0.0, 0.1).settings));
}

TEST(LocalContrastScales, FollowTheLongEdge) {
    // The long edge L gives a texture sigma of L / 1500 and a clarity scale of L / 50, but at
    // least 0.5. A block is a quarter of the clarity scale, rounded down and at least 1. With L =
    // 450 that is 0.3, 9 and 2.25, which becomes 2; with L = 1 the scale is raised from 0.02 to
    // 0.5.
    const struct {
        pipeline::ImageSize size;
        double clarity;
        double texture_sigma;
        double scale;
        std::uint32_t block;
    } cases[] = {
        {{1, 1}, 0.5, 1.0 / 1500.0, 0.5, 1},
        {{6000, 4000}, 0.5, 4.0, 120.0, 30},
        {{6000, 4000}, 0.0, 4.0, 120.0, 1},  // no clarity: blocks of a pixel
        {{300, 450}, -1.0, 0.3, 9.0, 2},
    };
    for (const auto& c : cases) {
        const local_contrast::Scales s = local_contrast::scales(c.size, {c.clarity, 0.0});
        EXPECT_DOUBLE_EQ(s.texture_sigma, c.texture_sigma);
        EXPECT_DOUBLE_EQ(s.clarity_scale, c.scale);
        EXPECT_EQ(s.block, c.block);
    }
    // Partials per block side: one for each 16 pixels begun, so a block of 30 needs two.
    EXPECT_EQ(kernels::local_contrast_partials(30), 2u);
    EXPECT_EQ(kernels::local_contrast_partials(1), 1u);
}

TEST(AddLocalContrast, TextureAloneReadsThreeInputs) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(40, 30));
    const NodeId last = *add_local_contrast(graph, source, data_of(0.0, 0.5));
    ASSERT_EQ(graph.size(), 5u);  // source, stops, two blur passes, apply
    EXPECT_EQ(graph.node(NodeId{1}).name(), "local_contrast.stops");
    // The cast to a reference throws if the last node is of another type, which fails the test.
    const auto& apply = dynamic_cast<const local_contrast::ApplyNode&>(graph.node(last));
    EXPECT_EQ(apply.kernel(), "local_contrast_apply_texture");
    // The apply reads the picture, its stops and the second blur pass as texture base. The moments
    // are absent because clarity is 0.
    const NodeId inputs[] = {source, NodeId{1}, NodeId{3}};
    EXPECT_TRUE(std::ranges::equal(graph.inputs(last), inputs));
    Hasher expected;
    // The order of the fields is part of the hash. The last value is the block size, which is 1
    // when there is no clarity.
    expected.add_double(0.0).add_double(0.5).add_uint32(1);
    Hasher actual;
    apply.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

TEST(AddLocalContrast, ClarityAddsTheMomentsAndTheirBlur) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // The long edge of 450 gives a clarity scale of 9 and blocks of 2 pixels, so the moment grid
    // is 150 x 225.
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(300, 450));
    const NodeId last = *add_local_contrast(graph, source, data_of(0.4, 0.0));
    const auto& apply = dynamic_cast<const local_contrast::ApplyNode&>(graph.node(last));
    EXPECT_EQ(apply.kernel(), "local_contrast_apply");
    const std::span<const NodeId> inputs = graph.inputs(last);
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs[1], inputs[2]);  // no texture: the base is the stops
    EXPECT_EQ(graph.node(NodeId{2}).name(), "local_contrast.moment_partials");
    EXPECT_EQ(graph.descriptor(NodeId{2}).size, (pipeline::ImageSize{150, 225}));
    // A block of 2 has a single partial, so there is nothing to sum and the moments follow the
    // partials directly as the next node.
    EXPECT_EQ(graph.node(NodeId{3}).name(), "local_contrast.moments");
    EXPECT_EQ(graph.node(NodeId{3}).cache_policy(), pipeline::CachePolicy::checkpoint);
    // sigma f / B = 9 / 2 blocks.
    const auto& blur = dynamic_cast<const detail::GaussianNode&>(graph.node(inputs[3]));
    // The blur runs on the block grid, so its sigma is counted in blocks. The radius is three
    // sigma rounded up: 3 * 4.5 = 13.5 gives 14.
    EXPECT_EQ(blur.radius(), 14u);
    EXPECT_EQ(blur.cache_policy(), pipeline::CachePolicy::checkpoint);
}

TEST(AddLocalContrast, RefusesOtherInputsBeforeAddingNodes) {
    palomir::testing::OperatorRig rig;
    const struct {
        PixelLayout layout;
        PixelEncoding encoding;
    } cases[] = {{PixelLayout::single_channel, PixelEncoding::scene_linear},
                 {PixelLayout::four_channel, PixelEncoding::display_linear}};
    for (const auto& c : cases) {
        Graph graph;
        const NodeId source =
            rig.add_source(graph, palomir::testing::image_descriptor(8, 8, c.layout, c.encoding));
        const Result<NodeId> added = add_local_contrast(graph, source, data_of(0.5, 0.5));
        ASSERT_FALSE(added.ok());
        EXPECT_EQ(added.error(),
                  invalid_argument("input", "expected four-channel linear Rec.2020",
                                   "local_contrast reads four-channel linear Rec.2020"));
        // Only the source is left in the graph, so a refused call leaves no half-built chain
        // behind.
        EXPECT_EQ(graph.size(), 1u);
    }
}

// One pixel of local_contrast_apply_row with stops l, texture base T and a
// flat moment grid of mean mu and mean square mu2 (variance mu2 - mu^2).
float gain(float clarity, float texture, float l, float T, float mu, float mu2) {
    // The stops l are passed in separately from the colour, so the gain follows from l, T, mu and
    // mu2 alone and the colour below can stay fixed.
    kernels::shared::LocalContrastParameters p{};
    p.grid_width = 2;
    p.grid_height = 2;
    p.block = 4;
    p.clarity = clarity;
    p.texture = texture;
    p.grey_stops = kernels::k_local_contrast_grey_stops;
    // A flat 2 x 2 grid: both of its rows.
    const float grid[] = {mu, mu2, 0.0f, 1.0f, mu, mu2, 0.0f, 1.0f};
    const kernels::GridRows moments{grid, grid, 0, kernels::block_position(5, 4, 2)};
    const float colour[] = {0.5f, 0.25f, 0.125f, 0.75f};
    float out[4];
    // The flag decides whether the moments are read, so with clarity 0 the values of mu and mu2
    // have no effect.
    kernels::local_contrast_apply_row(p, clarity != 0.0f, colour, &l, &T, out, 1, 3, moments);
    EXPECT_EQ(out[3], 0.75f);
    // Red and green must share one factor, since the gain may change brightness but not the ratio
    // of the channels. Alpha is copied through.
    EXPECT_EQ(out[1], 0.25f * (out[0] / 0.5f));
    return out[0] / 0.5f;
}

TEST(LocalContrastApply, ClarityActsAroundGreyAndFadesInShadowsAndHighlights) {
    // The stops are a plain log2 of luminance, so middle grey lies at minus this constant and not
    // at 0.
    const float grey = -kernels::k_local_contrast_grey_stops;
    // Flat area (no variance): the base is the mean; one stop above it at grey
    // with clarity 1 doubles the difference.
    EXPECT_NEAR(gain(1.0f, 0.0f, grey + 1.0f, grey + 1.0f, grey, grey * grey), 2.0f, 1e-5f);
    // A base 6 or more stops below grey or 4 or more above: nothing.
    EXPECT_EQ(
        gain(1.0f, 0.0f, grey - 5.0f, grey - 5.0f, grey - 6.0f, (grey - 6.0f) * (grey - 6.0f)),
        1.0f);
    EXPECT_EQ(
        gain(1.0f, 0.0f, grey + 5.0f, grey + 5.0f, grey + 4.0f, (grey + 4.0f) * (grey + 4.0f)),
        1.0f);
    // Half way in from 6 to 3 stops below: s(1/2) = 1/2.
    const float mu = grey - 4.5f;
    // The fade is read at the base and not at the pixel. The base is 4.5 stops below grey, so (6 -
    // 4.5) / 3 = 1/2 and one stop of difference gives 2^0.5 = 1.414. Read at the pixel, 3.5 stops
    // below, the fade would be about 0.93.
    EXPECT_NEAR(gain(1.0f, 0.0f, mu + 1.0f, mu + 1.0f, mu, mu * mu), std::exp2(0.5f), 1e-5f);
    // A busy area: the base approaches the pixel.
    EXPECT_NEAR(gain(1.0f, 0.0f, grey + 1.0f, grey + 1.0f, grey, grey * grey + 1000.0f), 1.0f,
                1e-3f);
}

TEST(LocalContrastApply, TextureScalesDetailsAndNotFlatAreas) {
    EXPECT_EQ(gain(0.0f, 1.0f, -1.0f, -1.0f, 0.0f, 0.0f), 1.0f);
    const float d = 0.5f;
    // The detail d is weighted by d^2 / (d^2 + 0.0004), which is one half at d = 0.02 and close to
    // 1 for larger details. Small noise is thus barely amplified. For d = 0.5 the weight is 0.9984
    // and the gain about 1.413.
    EXPECT_NEAR(gain(0.0f, 1.0f, -1.0f + d, -1.0f, 0.0f, 0.0f),
                std::exp2(d * (d * d / (d * d + 0.0004f))), 1e-6f);
    EXPECT_NEAR(gain(0.0f, -1.0f, -1.0f + d, -1.0f, 0.0f, 0.0f),
                std::exp2(-d * (d * d / (d * d + 0.0004f))), 1e-6f);
}

TEST(LocalContrast, BlackStaysBlackAndAUniformImageIsUnchangedByTexture) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(20, 10);
    std::vector<float> values(20 * 10 * 4, 0.3f);
    // Covers 20 pixels of 4 channels, which is row 0. The other rows keep 0.3 in all channels,
    // alpha included.
    for (std::size_t i = 0; i < 4 * 20; ++i)
        values[i] = i % 4 == 3 ? 1.0f : 0.0f;  // a black first row
    const NodeId source = rig.add_values(graph, descriptor, values);
    const float black_stops = std::log2(kernels::k_local_contrast_floor);
    // The floor keeps log2 finite for a luminance of 0 and lies 16 stops below grey. The gain is
    // therefore finite too, and multiplying black by it gives exactly 0.
    EXPECT_NEAR(black_stops, -16.0f - kernels::k_local_contrast_grey_stops, 1e-5f);
    for (const LocalContrastData& data : {data_of(0.0, 1.0), data_of(1.0, 1.0)}) {
        const NodeId last = *add_local_contrast(graph, source, data);
        const pipeline::CpuImage out =
            palomir::testing::reference_render(graph, last, {0, 0, 20, 10});
        for (std::uint32_t x = 0; x < 20; ++x) EXPECT_EQ(out.value(x, 0, 0), 0.0f);
        if (data.settings.clarity == 0.0) {
            // Row 6 is far enough from the black row that the tiny texture blur does not reach it.
            // Its detail is 0, so the gain is 1.
            for (std::uint32_t x = 0; x < 20; ++x) EXPECT_FLOAT_EQ(out.value(x, 6, 1), 0.3f);
        }
    }
}

TEST(LocalContrastNodes, MatchTheirTwinsOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    // Texture alone, clarity alone and both together, so both apply kernels run. At this size the
    // blocks are a single pixel.
    const struct {
        std::uint32_t width, height;
        double clarity, texture;
    } cases[] = {
        {67, 45, 0.0, 0.7},
        {67, 45, -0.6, 0.0},
        {67, 45, 0.8, -0.5},
    };
    for (const auto& c : cases) {
        Graph graph;
        const NodeId source =
            rig.add_source(graph, palomir::testing::image_descriptor(c.width, c.height), 6);
        const NodeId last = *add_local_contrast(graph, source, data_of(c.clarity, c.texture));
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last))
            << c.clarity << " " << c.texture;
    }
    // Blocks of 2 pixels on an odd-sized image, so the last block is partly
    // outside it.
    Graph graph;
    // 451 / 50 / 4 = 2.26 gives blocks of 2. The last column of blocks has only one pixel column
    // inside the image, and the last row of blocks only one pixel row.
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(451, 77), 7);
    const NodeId last = *add_local_contrast(graph, source, data_of(0.9, 0.3));
    const std::uint32_t tiles[] = {64, 200};
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last, tiles));
}

TEST(LocalContrastNodes, PartialsOfBlocksWiderThanSixteenCrossTheEdge) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // A single-channel data image takes the place of the stops, which lets the test choose the
    // block size freely.
    const NodeId source =
        rig.add_source(graph,
                       palomir::testing::image_descriptor(83, 61, PixelLayout::single_channel,
                                                          PixelEncoding::data),
                       3);
    const NodeId on_source[] = {source};
    const NodeId partials =
        *graph.add(std::make_shared<local_contrast::MomentPartialsNode>(40), on_source);
    // A block of 40 has 3 partials per side. The 83 x 61 image begins 3 x 2 blocks, which gives 9
    // x 6 partials.
    EXPECT_EQ(graph.descriptor(partials).size, (pipeline::ImageSize{9, 6}));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, partials));
    // Folding by sum brings the partials of a block together into one cell, so the grid shrinks
    // from 9 to 3 columns.
    const detail::PartialReduction reduced =
        *detail::add_partial_reduction(graph, partials, 40, detail::PartialFold::sum);
    EXPECT_EQ(reduced.grid_width, 3u);
    const NodeId on_reduced[] = {reduced.node};
    const NodeId moments =
        *graph.add(std::make_shared<local_contrast::MomentsNode>(reduced.grid_width), on_reduced);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, moments));
    // The first block's mean is the mean of its 40 x 40 pixels.
    const pipeline::CpuImage stops =
        palomir::testing::reference_render(graph, source, {0, 0, 40, 40});
    // The first block lies fully inside the image, so its divisor is the full 40 * 40 = 1600.
    // Adding in double keeps the rounding of 1600 terms well below the tolerance.
    double sum = 0.0;
    for (std::uint32_t y = 0; y < 40; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) sum += stops.value(x, y, 0);
    }
    const pipeline::CpuImage block =
        palomir::testing::reference_render(graph, moments, {0, 0, 1, 1});
    EXPECT_NEAR(block.value(0, 0, 0), sum / 1600.0, 1e-5);
    EXPECT_EQ(block.value(0, 0, 3), 1.0f);
}

TEST(LocalContrastNodes, RefuseWhatTheyDoNotRead) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // A four-channel picture is the wrong input for the partials and the moments alike, so one
    // source serves the refusals below.
    const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(16, 16));
    const NodeId on_picture[] = {picture};
    const Result<NodeId> partials =
        graph.add(std::make_shared<local_contrast::MomentPartialsNode>(4), on_picture);
    ASSERT_FALSE(partials.ok());
    EXPECT_EQ(partials.error(),
              detail::input_error("local_contrast.moment_partials", "expected the stops"));
    const Result<NodeId> moments =
        graph.add(std::make_shared<local_contrast::MomentsNode>(1), on_picture);
    ASSERT_FALSE(moments.ok());
    EXPECT_EQ(moments.error(), detail::input_error("local_contrast.moments",
                                                   "expected the sums of the moments' partials"));
    // Three inputs are the right number when clarity is 0, so the refusal comes from what they
    // are: pictures stand where the stops and the texture base belong.
    const NodeId mixed[] = {picture, picture, picture};
    const Result<NodeId> apply =
        graph.add(std::make_shared<local_contrast::ApplyNode>(0.0, 0.5, 1), mixed);
    ASSERT_FALSE(apply.ok());
    EXPECT_EQ(apply.error(),
              detail::input_error("local_contrast",
                                  "expected the stops, their texture base and the moments"));
}

TEST(AddLocalContrast, TheIdentityAddsNothingAndKeepsTheInput) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(8, 8));
    // The negative zeros matter because an identity test on the bits would miss them and add nodes
    // for nothing.
    for (const auto& [clarity, texture] :
         {std::pair{0.0, 0.0}, std::pair{-0.0, 0.0}, std::pair{0.0, -0.0}}) {
        const Result<NodeId> added = add_local_contrast(graph, source, data_of(clarity, texture));
        ASSERT_TRUE(added.ok()) << describe_error(added.error());
        EXPECT_EQ(*added, source);
        EXPECT_EQ(graph.size(), 1u);
    }
}

}  // namespace
}  // namespace palomir::operators
