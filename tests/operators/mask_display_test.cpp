/*
 * Tests the display of a selection's weight, either as a colour laid over a picture or as a grey
 * image. mask_display_data checks the colour, opacity and window and decodes the colour; the
 * resulting data make a MaskDisplayNode with the picture as input 0 and the weight as input 1. The
 * window places the picture inside the larger weight, so many checks turn on its offset. Small
 * images are compared with values worked out by hand, larger ones with the node's reference.
 */
#include "palomir/operators/mask_display.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/model_colors.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;
using pipeline::PixelRegion;

using palomir::testing::k_nan;

// Some rows break several rules at once, and the reported one reveals the order. The first has a
// bad colour, a zero opacity and an empty window and must name the colour; the fourth has a good
// colour and must name the opacity. The window comes last.
TEST(MaskDisplayData, RefusesInTheOrderOfItsChecks) {
    const struct {
        double red, opacity;
        PixelRegion window;
        const char* argument;
        const char* reason;
    } cases[] = {
        {1.0000001, 0.0, {0, 0, 0, 0}, "color", "each channel of the colour is from 0 to 1"},
        {-0.1, 0.5, {0, 0, 4, 4}, "color", "each channel of the colour is from 0 to 1"},
        {k_nan, 0.5, {0, 0, 4, 4}, "color", "each channel of the colour is from 0 to 1"},
        {0.5, 0.0, {0, 0, 0, 0}, "opacity", "the opacity is above 0 and at most 1"},
        {0.5, 1.01, {0, 0, 4, 4}, "opacity", "the opacity is above 0 and at most 1"},
        {0.5, k_nan, {0, 0, 4, 4}, "opacity", "the opacity is above 0 and at most 1"},
        {0.5, 1.0, {0, 0, 0, 4}, "window", "the picture has no pixels"},
        {0.5, 1.0, {3, 3, 4, 0}, "window", "the picture has no pixels"},
    };
    for (const auto& c : cases) {
        const Result<MaskDisplayData> data =
            mask_display_data(MaskDisplayMode::overlay, c.window, c.red, 0.5, 0.5, c.opacity);
        ASSERT_FALSE(data.ok()) << c.reason;
        EXPECT_EQ(data.error(), invalid_argument(c.argument, c.reason, "the mask cannot be shown"));
    }
}

// White is the same in sRGB and Rec.2020 primaries, so it must stay at 1 in every channel,
// whatever the matrix does to other colours.
TEST(MaskDisplayData, DecodesTheColourIntoLinearRec2020) {
    const Result<MaskDisplayData> white =
        mask_display_data(MaskDisplayMode::mask, {1, 2, 3, 4}, 1.0, 1.0, 1.0, 1.0);
    ASSERT_TRUE(white.ok());
    EXPECT_EQ(white->mode, MaskDisplayMode::mask);
    EXPECT_EQ(white->opacity, 1.0f);
    EXPECT_EQ(white->window, (PixelRegion{1, 2, 3, 4}));
    for (const float channel : white->color) EXPECT_NEAR(channel, 1.0f, 1e-6f);

    // Blue is 0.04045, the end of the sRGB curve's linear piece, and decodes to 0.04045 / 12.92,
    // about 0.00313. Red and green are 1 and 0, which decoding leaves alone, so the matrix does
    // the rest.
    const Result<MaskDisplayData> red =
        mask_display_data(MaskDisplayMode::overlay, {0, 0, 1, 1}, 1.0, 0.0, 0.04045, 0.25);
    ASSERT_TRUE(red.ok());
    const color::Vector3 expected =
        detail::srgb_primaries_to_rec2020() * color::Vector3{{1.0, 0.0, 0.04045f / 12.92f}};
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(red->color[c], expected[c], 1e-6) << c;
}

// A picture of width x height with the weight of a larger selection, shown
// through a node of `data`.
struct Display {
    // The order in inputs matters: the node reads the picture first and the weight second. A
    // refusal by the graph is kept in added, which the caller has to look at before using the
    // node.
    Display(const MaskDisplayData& data, std::uint32_t width, std::uint32_t height,
            std::vector<float> picture, std::uint32_t weight_width, std::uint32_t weight_height,
            std::vector<float> weights) {
        const NodeId p = rig.add_values(graph, palomir::testing::image_descriptor(width, height),
                                        std::move(picture));
        const NodeId w = rig.add_values(
            graph,
            palomir::testing::image_descriptor(weight_width, weight_height,
                                               PixelLayout::single_channel, PixelEncoding::data),
            std::move(weights));
        const NodeId inputs[] = {p, w};
        added = graph.add(std::make_shared<MaskDisplayNode>(data), inputs);
    }

    palomir::testing::OperatorRig rig;
    Graph graph;
    Result<NodeId> added = NodeId{};
};

TEST(MaskDisplayNode, OverlaysOrShowsTheWeightThroughTheWindow) {
    // Two pixels with different alphas, 0.5 and 1, so that a lost or swapped alpha shows.
    const std::vector<float> picture{0.2f, 0.4f, 0.6f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f};
    // A 3 x 2 weight; the window (1, 1, 2, 1) covers its second row's last two.
    const std::vector<float> weights{9.0f, 9.0f, 9.0f, 9.0f, 0.5f, 2.0f};
    const MaskDisplayData overlay =
        *mask_display_data(MaskDisplayMode::overlay, {1, 1, 2, 1}, 1.0, 1.0, 1.0, 0.5);
    Display shown(overlay, 2, 1, picture, 3, 2, weights);
    ASSERT_TRUE(shown.added.ok()) << describe_error(shown.added.error());
    Result<pipeline::CpuImage> image =
        shown.rig.render(shown.graph, *shown.added, {0, 0, 2, 1}, 16);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    // Weight 0.5 at opacity 0.5: a quarter of the way to white; weight 2 is 1.
    for (std::size_t c = 0; c < 3; ++c) {
        // Red of the first pixel goes from 0.2 to 0.2 + 0.25 * (1 - 0.2) = 0.4. Had the window's
        // offset been ignored, the weight would be 9, clamped to 1, and red would reach 0.6.
        EXPECT_NEAR(image->values[c], picture[c] + 0.25f * (overlay.color[c] - picture[c]), 1e-6f);
        EXPECT_NEAR(image->values[4 + c],
                    picture[4 + c] + 0.5f * (overlay.color[c] - picture[4 + c]), 1e-6f);
    }
    EXPECT_EQ(image->values[3], 0.5f);
    EXPECT_EQ(image->values[7], 1.0f);

    // The colour and the opacity are unlike the overlay's and must have no effect in this mode.
    const MaskDisplayData mask =
        *mask_display_data(MaskDisplayMode::mask, {1, 1, 2, 1}, 0.3, 0.1, 0.9, 0.2);
    Display grey(mask, 2, 1, picture, 3, 2, weights);
    Result<pipeline::CpuImage> shades = grey.rig.render(grey.graph, *grey.added, {0, 0, 2, 1}, 16);
    ASSERT_TRUE(shades.ok()) << describe_error(shades.error());
    for (std::size_t c = 0; c < 3; ++c) {
        // The weight is shown as an sRGB code value: 0.5 decodes to about 0.214 in linear light.
        // The weight of 2 is clamped to 1 and appears as white.
        EXPECT_NEAR(shades->values[c], 0.214f, 5e-4f);
        EXPECT_EQ(shades->values[4 + c], 1.0f);
    }
    EXPECT_EQ(shades->values[3], 0.5f);
}

TEST(MaskDisplayNode, RefusesInputsInTheOrderOfItsChecks) {
    // The window ends at column 2 + 4 = 6, so a weight 6 wide just holds it and one 5 wide does
    // not. The picture must be exactly 4 x 4, the size of the window.
    const MaskDisplayData data =
        *mask_display_data(MaskDisplayMode::overlay, {2, 0, 4, 4}, 1.0, 0.0, 0.0, 1.0);
    const MaskDisplayNode node(data);
    const ImageDescriptor picture = palomir::testing::image_descriptor(4, 4);
    const ImageDescriptor weight =
        palomir::testing::image_descriptor(6, 4, PixelLayout::single_channel, PixelEncoding::data);
    const struct {
        ImageDescriptor picture, weight;
        const char* problem;
    } cases[] = {
        {palomir::testing::image_descriptor(4, 4, PixelLayout::four_channel, PixelEncoding::output),
         weight, "expected a picture of four channels of linear Rec.2020"},
        {picture, palomir::testing::image_descriptor(6, 4), "expected the weight of a selection"},
        {palomir::testing::image_descriptor(4, 3), weight,
         "expected a picture of the window's size"},
        {picture,
         palomir::testing::image_descriptor(5, 4, PixelLayout::single_channel, PixelEncoding::data),
         "expected the window within the weight"},
    };
    for (const auto& c : cases) {
        const ImageDescriptor inputs[] = {c.picture, c.weight};
        const Result<ImageDescriptor> output = node.output_descriptor(inputs);
        ASSERT_FALSE(output.ok()) << c.problem;
        EXPECT_EQ(output.error(), detail::input_error("mask_display", c.problem));
    }
    const ImageDescriptor inputs[] = {picture, weight};
    EXPECT_TRUE(node.output_descriptor(inputs).ok());
    // The weight is read at the window's offset: a region at (1, 2) moves by (2, 0) to (3, 2) and
    // keeps its size. The picture, checked next, is read where the output is written.
    EXPECT_EQ(node.input_region(1, {1, 2, 3, 1}, inputs), (PixelRegion{3, 2, 3, 1}));
    EXPECT_EQ(node.input_region(0, {1, 2, 3, 1}, inputs), (PixelRegion{1, 2, 3, 1}));
}

TEST(MaskDisplayNode, MatchesItsTwinOverTheRegionTable) {
    for (const MaskDisplayMode mode : {MaskDisplayMode::overlay, MaskDisplayMode::mask}) {
        // The window starts at (5, 3) and ends at (72, 48), inside the 80 x 50 weight, so the two
        // inputs are read at different origins throughout.
        const MaskDisplayData data = *mask_display_data(mode, {5, 3, 67, 45}, 0.9, 0.2, 0.4, 0.7);
        palomir::testing::OperatorRig rig;
        Graph graph;
        const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 2);
        const NodeId weight =
            rig.add_source(graph,
                           palomir::testing::image_descriptor(80, 50, PixelLayout::single_channel,
                                                              PixelEncoding::data),
                           3);
        const NodeId inputs[] = {picture, weight};
        const NodeId node = *graph.add(std::make_shared<MaskDisplayNode>(data), inputs);
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node))
            << static_cast<int>(mode);
    }
}

using MaskDisplayDeathTest = ::testing::Test;

// Data put together by hand skip mask_display_data. The first call has only its opacity wrong and
// the second only its window, which has no width, so each half of the condition is shown to stop
// the program.
TEST_F(MaskDisplayDeathTest, TheDataWereChecked) {
    const std::string report = palomir::testing::contract_report(
        "has_pixels(data_.window) && usable_opacity(data_.opacity)",
        "the display was made by mask_display_data");
    EXPECT_DEATH(MaskDisplayNode(MaskDisplayData{MaskDisplayMode::mask, {}, 0.0f, {0, 0, 1, 1}}),
                 report);
    EXPECT_DEATH(MaskDisplayNode(MaskDisplayData{MaskDisplayMode::mask, {}, 1.0f, {0, 0, 0, 1}}),
                 report);
}

}  // namespace
}  // namespace palomir::operators
