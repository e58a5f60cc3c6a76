/*
 * Checks local tone, which changes exposure by nine gains spread over the stops around grey, once
 * by the pixel's own luminance and once by that of its area. Settings are checked by
 * local_tone_data, and add_local_tone then builds either a lone apply node or, when there are
 * local gains, a blurred mask ahead of it. The tests cover the checks, the curve through the
 * gains, the sizes of the mask's blocks and blur, and the pixel results against hand-worked values
 * and the reference.
 */
#include "palomir/operators/local_tone.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

using palomir::testing::k_nan;

// The default diameter and refinement are valid, so tests that only care about the gains can leave
// them out.
LocalToneSettings settings_of(std::array<double, 9> global, std::array<double, 9> local,
                              double diameter = 0.1, double refinement = 1.0) {
    return {global, local, diameter, refinement};
}

// Most cases leave later settings invalid as well, which pins the order: global gains, local
// gains, diameter, refinement. NaN is refused like any value out of range.
TEST(LocalToneData, RefusesTheFirstSettingOutOfRange) {
    std::array<double, 9> fourth{};
    fourth[3] = 2.000001;
    std::array<double, 9> nan{};
    nan[8] = k_nan;
    const std::array<double, 9> zeros{};
    const struct {
        LocalToneSettings settings;
        const char* argument;
        const char* reason;
    } cases[] = {
        {settings_of(fourth, nan, 0.0, 0.0), "global_gains[3]", "not in [-2, 2]"},
        {settings_of(zeros, nan, 0.0, 0.0), "local_gains[8]", "not in [-2, 2]"},
        {settings_of(zeros, zeros, 0.0049, 0.0), "mask_diameter", "not in [0.005, 0.5]"},
        {settings_of(zeros, zeros, k_nan, 1.0), "mask_diameter", "not in [0.005, 0.5]"},
        {settings_of(zeros, zeros, 0.5, 1000.5), "edge_refinement", "not in [0.01, 1000]"},
    };
    for (const auto& c : cases) {
        const Result<LocalToneData> data = local_tone_data(c.settings);
        ASSERT_FALSE(data.ok()) << c.argument;
        EXPECT_EQ(data.error(),
                  invalid_argument(c.argument, c.reason, "a tone setting is not usable"));
    }
    // The limits themselves are accepted: gains of 2 and -2, the smallest diameter and the
    // smallest refinement.
    std::array<double, 9> edge{};
    edge[3] = 2.0;
    edge[4] = -2.0;
    const Result<LocalToneData> data = local_tone_data(settings_of(edge, edge, 0.005, 0.01));
    ASSERT_TRUE(data.ok());
    // No matrix was passed, so the data falls back to the one for linear Rec.2020.
    EXPECT_EQ(data->matrix, color::rec2020_to_xyz());
}

TEST(StopCurve, PassesTheGainsAndHoldsTheEndsBeyondFourStops) {
    const std::array<double, 9> gains = {0.5, 0.25, 0.0, -0.25, 0.0, 0.5, 1.0, 1.0, 2.0};
    const StopCurve curve = make_stop_curve(gains);
    EXPECT_EQ(curve.active, 1u);
    for (std::size_t k = 0; k < 9; ++k) {
        // Knot k lies at k - 4 stops from grey, so the nine gains cover -4 to 4 and the curve
        // passes through each of them.
        EXPECT_FLOAT_EQ(stop_curve_value(gains, static_cast<double>(k) - 4.0),
                        static_cast<float>(gains[k]));
    }
    // Flat between the equal knots 6 and 7 (monotone tangents), and the ends.
    EXPECT_FLOAT_EQ(stop_curve_value(gains, 2.5), 1.0f);
    EXPECT_FLOAT_EQ(stop_curve_value(gains, -9.0), 0.5f);
    EXPECT_FLOAT_EQ(stop_curve_value(gains, 7.0), 2.0f);
    // With no gain set the curve is marked inactive, while a single nonzero gain is enough for
    // active to be 1.
    EXPECT_EQ(make_stop_curve({}).active, 0u);
}

TEST(AddLocalTone, WithoutLocalGainsAddsOneApplyWithoutMask) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(40, 30), 5);
    std::array<double, 9> global{};
    global[6] = 0.5;
    const NodeId last = *add_local_tone(graph, source, *local_tone_data(settings_of(global, {})));
    // Just the source and the apply: without local gains no area mask is needed, so none of its
    // nodes are added.
    ASSERT_EQ(graph.size(), 2u);
    const auto& apply = dynamic_cast<const local_tone::ApplyNode&>(graph.node(last));
    EXPECT_EQ(apply.kernel(), "local_tone_apply");
    EXPECT_EQ(apply.input_count(), 1u);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last));

    // All gains 0: unchanged.
    const NodeId still = *add_local_tone(graph, source, *local_tone_data(settings_of({}, {})));
    const pipeline::CpuImage in = palomir::testing::reference_render(graph, source, {0, 0, 40, 30});
    const pipeline::CpuImage out = palomir::testing::reference_render(graph, still, {0, 0, 40, 30});
    EXPECT_TRUE(palomir::testing::same_image(out, in));
}

TEST(AddLocalTone, SizesTheMaskByItsDiameter) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(1000, 20));
    std::array<double, 9> local{};
    local[2] = 0.7;
    // The diameter is a fraction of the long edge: 0.005 * 1000 = 5 pixels.
    const NodeId last =
        *add_local_tone(graph, source, *local_tone_data(settings_of({}, local, 0.005)));
    // sigma max((5 - 1) / 2, 0.5) = 2 pixels, blocks of 1 pixel.
    EXPECT_EQ(graph.node(NodeId{1}).name(), "local_tone.mask_partials");
    EXPECT_EQ(graph.descriptor(NodeId{1}).size, (pipeline::ImageSize{1000, 20}));
    // One-pixel blocks have a single partial, so no summing nodes come between the partials and
    // the mask. Nodes 3 and 4 are then the two blur passes.
    EXPECT_EQ(graph.node(NodeId{2}).name(), "local_tone.mask");
    const auto& blur = dynamic_cast<const detail::GaussianNode&>(graph.node(NodeId{4}));
    // Three times the sigma of 2.
    EXPECT_EQ(blur.radius(), 6u);
    EXPECT_EQ(blur.cache_policy(), pipeline::CachePolicy::checkpoint);
    const auto& apply = dynamic_cast<const local_tone::ApplyNode&>(graph.node(last));
    EXPECT_EQ(apply.kernel(), "local_tone_apply_areas");
    // The apply reads the second blur pass and not the raw mask in node 2.
    const NodeId inputs[] = {source, NodeId{4}};
    EXPECT_TRUE(std::ranges::equal(graph.inputs(last), inputs));
}

TEST(AddLocalTone, RefusesOtherInputsBeforeAddingNodes) {
    palomir::testing::OperatorRig rig;
    for (const auto& [layout, encoding] :
         {std::pair{PixelLayout::single_channel, PixelEncoding::scene_linear},
          std::pair{PixelLayout::four_channel, PixelEncoding::display_linear}}) {
        Graph graph;
        const NodeId source =
            rig.add_source(graph, palomir::testing::image_descriptor(8, 8, layout, encoding));
        // All gains are 0, so even settings that change nothing do not let a wrong input through.
        const Result<NodeId> added =
            add_local_tone(graph, source, *local_tone_data(settings_of({}, {})));
        ASSERT_FALSE(added.ok());
        EXPECT_EQ(added.error(), invalid_argument("input", "expected four-channel linear Rec.2020",
                                                  "local_tone reads four-channel linear Rec.2020"));
        // The check comes before the first add, so the graph still holds the source alone.
        EXPECT_EQ(graph.size(), 1u);
    }
}

TEST(LocalToneApply, ReadsTheGlobalCurveAtTheLuminanceAndKeepsAlpha) {
    std::array<double, 9> global{};
    global[4] = 1.0;  // +1 stop at grey
    global[0] = -1.0;
    const LocalToneData data = *local_tone_data(settings_of(global, {}));
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(3, 1);
    // Grey (luminance 1 after the weights), a negative colour (the floor:
    // the first knot) and a very bright pixel (the last knot, 0).
    const std::vector<float> values = {0.1845f, 0.1845f, 0.1845f, 0.3f,  -1.0f, -1.0f,
                                       -1.0f,   0.6f,    90.0f,   90.0f, 90.0f, 1.0f};
    const NodeId source = rig.add_values(graph, descriptor, values);
    const NodeId on[] = {source};
    // The apply node is built directly, with the mask switched off, so it takes the picture as its
    // only input.
    const NodeId last = *graph.add(std::make_shared<local_tone::ApplyNode>(data, 1, false), on);
    const pipeline::CpuImage out = palomir::testing::reference_render(graph, last, {0, 0, 3, 1});
    // Grey sits on knot 4, whose gain is +1 stop: 0.1845 * 2 = 0.369.
    EXPECT_NEAR(out.value(0, 0, 0), 0.369f, 1e-4f);
    EXPECT_EQ(out.value(0, 0, 3), 0.3f);
    // The negative luminance is raised to the floor before the logarithm, which lands far below -4
    // stops and reads the first gain of -1. The colour itself is not clamped: -1 * 2^-1 = -0.5.
    EXPECT_FLOAT_EQ(out.value(1, 0, 1), -0.5f);
    EXPECT_EQ(out.value(1, 0, 3), 0.6f);
    // 90 / 0.1845 is almost 9 stops above grey, so the curve holds its last gain, 0, and the pixel
    // stays exactly as it was.
    EXPECT_EQ(out.value(2, 0, 2), 90.0f);
}

TEST(LocalToneNodes, MatchTheirTwinsOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    std::array<double, 9> global{};
    global[5] = 0.3;
    global[1] = -0.4;
    // These gains lift dark areas and lower bright ones, and together with the global gains they
    // exercise both curves at once.
    std::array<double, 9> local = {0.8, 0.6, 0.3, 0.1, 0.0, -0.2, -0.5, -0.6, -0.7};
    {
        Graph graph;
        const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 2);
        const NodeId last =
            *add_local_tone(graph, source, *local_tone_data(settings_of(global, local, 0.2, 0.5)));
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last));
    }
    // Blocks of 18 pixels, two partials per block side, the last block cut by
    // the image's edge.
    Graph graph;
    // The mask is 0.5 * 301, about 150 pixels wide, with a sigma near 75. A block is about a
    // quarter of that, 18 pixels.
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(301, 97), 3);
    const NodeId last =
        *add_local_tone(graph, source, *local_tone_data(settings_of(global, local, 0.5, 2.0)));
    // 301 pixels begin 17 blocks of 18 and 97 pixels begin 6. Two partials per side make that 34 x
    // 12.
    EXPECT_EQ(graph.descriptor(NodeId{1}).size, (pipeline::ImageSize{34, 12}));
    const std::uint32_t tiles[] = {16, 64};
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, NodeId{1}, tiles));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last, tiles));
}

TEST(LocalToneNodes, RefuseWhatTheyDoNotRead) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(16, 16));
    const NodeId on_picture[] = {picture};
    // It differs from the picture above only in its encoding, so the partials must check more than
    // the number of channels.
    const NodeId display =
        rig.add_source(graph, palomir::testing::image_descriptor(16, 16, PixelLayout::four_channel,
                                                                 PixelEncoding::display_linear));
    const NodeId on_display[] = {display};
    const Result<NodeId> partials = graph.add(
        std::make_shared<local_tone::MaskPartialsNode>(4, std::array<float, 3>{0.2f, 0.7f, 0.1f}),
        on_display);
    ASSERT_FALSE(partials.ok());
    EXPECT_EQ(partials.error(), detail::input_error("local_tone.mask_partials",
                                                    "expected four-channel linear Rec.2020"));
    // The picture has the four channels but is not a sum of partials, which the mask needs.
    const Result<NodeId> mask = graph.add(std::make_shared<local_tone::MaskNode>(2), on_picture);
    ASSERT_FALSE(mask.ok());
    EXPECT_EQ(mask.error(),
              detail::input_error("local_tone.mask", "expected the sums of the mask's partials"));
    const LocalToneData data = *local_tone_data(settings_of({}, {}));
    // The first input is right and the second is the picture again, where the blurred mask
    // belongs.
    const NodeId both[] = {picture, picture};
    const Result<NodeId> apply =
        graph.add(std::make_shared<local_tone::ApplyNode>(data, 4, true), both);
    ASSERT_FALSE(apply.ok());
    EXPECT_EQ(apply.error(), detail::input_error("local_tone.apply", "expected the blurred mask"));
}

}  // namespace
}  // namespace palomir::operators
