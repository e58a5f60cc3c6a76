/*
 * Checks sharpening from its settings through the row kernel to the graph nodes. Settings go
 * through sharpen_data, which refuses them or returns the data that add_sharpen turns into nodes
 * behind a source. The kernel runs alone on single pixels with worked factors, while the nodes are
 * checked for their wiring and against reference renders.
 */
#include "palomir/operators/sharpen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/kernels/sharpen.hpp"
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

// Rows with several bad values pin the order of the checks: amount, radius, threshold. The first
// row breaks all three ranges and reports amount; the fourth has a good amount and reports radius,
// although its threshold is bad too.
TEST(SharpenData, RefusesEachSettingByName) {
    const struct {
        SharpenSettings settings;
        const char* argument;
        const char* reason;
    } cases[] = {
        {{3.0001, 0.29, -0.001}, "amount", "3.0001 is not in [0, 3]"},
        {{-0.5, 1.0, 0.0}, "amount", "-0.5 is not in [0, 3]"},
        {{k_nan, 1.0, 0.0}, "amount", "nan is not in [0, 3]"},
        {{1.0, 0.29, -0.001}, "radius", "0.29 is not in [0.3, 8] pixels"},
        {{1.0, 8.5, 0.0}, "radius", "8.5 is not in [0.3, 8] pixels"},
        {{1.0, 2.0, -0.001}, "threshold", "-0.001 is not in [0, 0.1]"},
        {{1.0, 2.0, 0.2}, "threshold", "0.2 is not in [0, 0.1]"},
    };
    for (const auto& c : cases) {
        const Result<SharpenData> data = sharpen_data(c.settings, color::rec2020_to_xyz());
        ASSERT_FALSE(data.ok()) << c.reason;
        EXPECT_EQ(data.error(),
                  invalid_argument(c.argument, c.reason, "the sharpening cannot be applied"));
    }
    // The ends of each range belong to it, and -0.0 passes as 0. An amount of zero makes the data
    // an identity.
    const Result<SharpenData> zero = sharpen_data({-0.0, 0.3, -0.0}, color::rec2020_to_xyz());
    ASSERT_TRUE(zero.ok());
    EXPECT_TRUE(sharpen_is_identity(*zero));
    const Result<SharpenData> some = sharpen_data({3.0, 8.0, 0.1}, color::rec2020_to_xyz());
    ASSERT_TRUE(some.ok());
    EXPECT_FALSE(sharpen_is_identity(*some));
    EXPECT_EQ(some->to_xyz, color::rec2020_to_xyz());
}

TEST(SharpenRow, CoresScalesAndKeepsBlack) {
    const float colour[] = {0.2f, 0.4f, 0.1f, 0.5f};
    const struct {
        float m, b, threshold, amount, factor;
    } cases[] = {
        {0.5f, 0.5f, 0.0f, 2.0f, 1.0f},     // flat
        {0.5f, 0.48f, 0.05f, 2.0f, 1.0f},   // a detail below the threshold
        {0.5f, 0.4f, 0.05f, 2.0f, 1.728f},  // new lightness 0.6: (0.6 / 0.5)^3
        {0.5f, 0.6f, 0.05f, 2.0f, 0.512f},  // new lightness 0.4: (0.4 / 0.5)^3
        {0.0f, 0.3f, 0.0f, 3.0f, 1.0f},     // black stays
        {0.1f, 0.5f, 0.0f, 3.0f, 0.0f},     // a negative new lightness: black
    };
    for (const auto& c : cases) {
        float out[4];
        kernels::sharpen_row(c.amount, c.threshold, colour, &c.m, &c.b, out, 1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(out[k], colour[k] * c.factor, 1e-6f) << c.m << " " << c.b;
        }
        EXPECT_EQ(out[3], 0.5f);
    }
}

TEST(AddSharpen, AddsLightnessBlurAndApply) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(40, 30));
    const SharpenData data = *sharpen_data({1.5, 2.0, 0.01}, color::rec2020_to_xyz());
    const Result<NodeId> last = add_sharpen(graph, source, data, 0.5);
    ASSERT_TRUE(last.ok()) << describe_error(last.error());
    // The source is node 0, lightness is node 1, the blur ends in node 3 and the apply node is 4.
    // The ids used below depend on this order of adding.
    ASSERT_EQ(graph.size(), 5u);
    EXPECT_EQ(graph.node(NodeId{1}).name(), "sharpen.lightness");
    EXPECT_EQ(graph.descriptor(NodeId{1}).layout, PixelLayout::single_channel);
    // At render scale 0.5 a radius of 2 blurs with sigma 1.
    const auto& blur = dynamic_cast<const detail::GaussianNode&>(graph.node(NodeId{3}));
    EXPECT_EQ(blur.radius(), 3u);
    EXPECT_EQ(graph.node(*last).name(), "sharpen");
    EXPECT_EQ(graph.node(*last).version(), 2u);
    const NodeId inputs[] = {source, NodeId{1}, NodeId{3}};
    EXPECT_TRUE(std::equal(graph.inputs(*last).begin(), graph.inputs(*last).end(), inputs));
    EXPECT_EQ(graph.descriptor(*last).layout, PixelLayout::four_channel);
    EXPECT_EQ(graph.descriptor(*last).size, graph.descriptor(source).size);

    Hasher expected;
    // The apply node hashes amount, then threshold, both as floats. The radius is not in this
    // hash; it takes effect in the blur before this node.
    expected.add_float(1.5f).add_float(0.01f);
    Hasher actual;
    graph.node(*last).hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

TEST(AddSharpen, RefusesInputsOutsideLinearRec2020) {
    palomir::testing::OperatorRig rig;
    const SharpenData data = *sharpen_data({1.0, 1.0, 0.0}, color::rec2020_to_xyz());
    for (const PixelEncoding encoding : {PixelEncoding::camera_rgb, PixelEncoding::output}) {
        Graph graph;
        const NodeId source = rig.add_source(
            graph, palomir::testing::image_descriptor(16, 16, PixelLayout::four_channel, encoding));
        const Result<NodeId> added = add_sharpen(graph, source, data, 1.0);
        ASSERT_FALSE(added.ok());
        // The error carries the name of the lightness node, the first that add_sharpen adds, and
        // not that of the apply node.
        EXPECT_EQ(added.error(),
                  detail::input_error(
                      "sharpen.lightness",
                      "expected four-channel linear Rec.2020, scene- or display-referred"));
    }
}

TEST(SharpenNodes, MatchTheirTwinsOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    // The blur follows the scale: the radius 1.5 gives sigma 1.5 at full scale and 0.6 at 0.4.
    for (const double scale : {1.0, 0.4}) {
        Graph graph;
        const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 8);
        const SharpenData data = *sharpen_data({2.0, 1.5, 0.02}, color::rec2020_to_xyz());
        const NodeId node = *add_sharpen(graph, source, data, scale);
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node)) << scale;
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, NodeId{1})) << scale;
    }
}

using SharpenDeathTest = ::testing::Test;

TEST_F(SharpenDeathTest, TheRenderScaleIsAFraction) {
    palomir::testing::OperatorRig rig;
    const SharpenData data = *sharpen_data({1.0, 1.0, 0.0}, color::rec2020_to_xyz());
    // The value 0.0 is the excluded bound itself, while 1.0 is allowed. A scale outside the range
    // ends the process and gives no error Result, so a caller has to check it beforehand.
    for (const double scale : {0.0, 1.5}) {
        Graph graph;
        const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(8, 8));
        EXPECT_DEATH((void)add_sharpen(graph, source, data, scale),
                     palomir::testing::contract_report("render_scale > 0.0 && render_scale <= 1.0",
                                                       "the render scale is in (0, 1]"));
    }
}

}  // namespace
}  // namespace palomir::operators
