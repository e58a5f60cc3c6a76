/*
 * Checks the vignette operator from its settings down to rendered pixels. The settings tests pin
 * which input is refused and with which words, and the parameter test rebuilds the falloff
 * distance from the kernel's parameter block to test its shape. The node tests put settings
 * through vignette_data, hand the result to a VignetteNode, add that to a graph behind a source
 * image and render it. Rendered values are compared exactly with worked numbers, and the node is
 * also compared with its reference. A last test builds a node from data that did not pass the
 * check and expects the process to stop.
 */
#include "palomir/operators/vignette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

// Each case names the argument and reason that vignette_data must report. The first case breaks
// every setting at once, so it pins that the amount is checked before the others. The later cases
// keep the settings before the tested one valid. Short initialisers leave the remaining members at
// their defaults. The frame is given as left, top, right, bottom, and its four cases are a width
// of zero (0.4 to 0.4), a bottom above the top (0.6 to 0.2), an edge below 0, and a NaN.
TEST(VignetteSettings, RefusesInTheOrderOfItsChecks) {
    const struct {
        VignetteSettings settings;
        const char* argument;
        const char* reason;
    } cases[] = {
        {{1.5, -1.0, 2.0, 2.0, 2.0, 0.5, 0.0, 0.5, 1.0},
         "amount",
         "the amount is not from -1 to 1"},
        {{k_nan}, "amount", "the amount is not from -1 to 1"},
        {{-1.0, -0.01}, "midpoint", "the midpoint is not from 0 to 1"},
        {{-1.0, k_infinity}, "midpoint", "the midpoint is not from 0 to 1"},
        {{0.5, 0.5, -1.5}, "roundness", "the roundness is not from -1 to 1"},
        {{0.5, 0.5, 0.0, k_nan}, "feather", "the feather is not from 0 to 1"},
        {{0.5, 0.5, 0.0, 0.5, 1.01}, "highlights", "the highlights are not from 0 to 1"},
        {{0.5, 0.5, 0.0, 0.5, 0.5, 0.4, 0.0, 0.4, 1.0},
         "frame",
         "the frame is not a rectangle within the image"},
        {{0.5, 0.5, 0.0, 0.5, 0.5, 0.0, 0.6, 1.0, 0.2},
         "frame",
         "the frame is not a rectangle within the image"},
        {{0.5, 0.5, 0.0, 0.5, 0.5, -0.1, 0.0, 1.0, 1.0},
         "frame",
         "the frame is not a rectangle within the image"},
        {{0.5, 0.5, 0.0, 0.5, 0.5, 0.0, 0.0, 1.0, k_nan},
         "frame",
         "the frame is not a rectangle within the image"},
    };
    for (const auto& c : cases) {
        const Result<VignetteData> data = vignette_data(c.settings);
        ASSERT_FALSE(data.ok()) << c.reason;
        EXPECT_EQ(data.error(),
                  invalid_argument(c.argument, c.reason, "the vignette cannot be applied"));
    }
    // The limits themselves are valid, and negative zero counts as zero. A check written on the
    // sign bit would refuse this case.
    EXPECT_TRUE(validate({-0.0, -0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0}).ok());
    EXPECT_TRUE(validate({1.0, 1.0, 1.0, 1.0, 1.0, 0.2, 0.1, 0.3, 0.9}).ok());
}

TEST(VignetteParameters, ShapesFromEllipseThroughCircleToRectangle) {
    // Evaluates the falloff distance as the parameters define it: each axis is scaled by its half
    // extent and norm, then both are joined as (u^n + v^n)^(1/n). The norm makes a corner of the
    // frame come out at 1.
    const auto distance = [](const kernels::shared::VignetteParameters& p, double x, double y) {
        const double u = std::abs((x - p.centre_x) / p.half_width * p.stretch_over_norm);
        const double v = std::abs((y - p.centre_y) / p.half_height * p.inverse_norm);
        return std::pow(std::pow(u, p.exponent) + std::pow(v, p.exponent), 1.0 / p.exponent);
    };
    VignetteSettings settings;
    // An ellipse through the corners of a 300 x 200 image.
    kernels::shared::VignetteParameters p = vignette_parameters(settings, 300, 200);
    EXPECT_EQ(p.exponent, 2.0f);
    EXPECT_EQ(p.half_width, 150.0f);
    EXPECT_NEAR(distance(p, 300, 200), 1.0, 1e-6);
    // The middles of the right and bottom edges are 150 and 100 pixels from the centre, yet
    // equally far in the ellipse's measure. With the corner at 1 and exponent 2, both come to
    // 1/sqrt(2), about 0.707.
    EXPECT_NEAR(distance(p, 300, 100), distance(p, 150, 200), 1e-6);
    // A circle through the corners.
    settings.roundness = 1.0;
    p = vignette_parameters(settings, 300, 200);
    EXPECT_NEAR(distance(p, 0, 0), 1.0, 1e-6);
    // Both points lie 100 pixels from the centre (150, 100), one to the right and one below, so
    // only a true circle gives them the same distance.
    EXPECT_NEAR(distance(p, 250, 100), distance(p, 150, 200), 1e-6);
    // Exponent 16: nearly the frame's rectangle.
    settings.roundness = -1.0;
    p = vignette_parameters(settings, 300, 200);
    EXPECT_EQ(p.exponent, 16.0f);
    EXPECT_NEAR(distance(p, 300, 200), 1.0, 1e-6);
    // With equal shares from both axes at the corner, the middle of an edge comes to 2^(-1/16),
    // about 0.958. An exact rectangle would give 1 there.
    EXPECT_GT(distance(p, 300, 100), 0.95);
    // Feather 0 keeps a transition of 0.01 around the midpoint's distance.
    settings.feather = 0.0;
    settings.midpoint = 0.5;
    p = vignette_parameters(settings, 300, 200);
    // The transition is centred on a distance of 0.7 for this midpoint, so its ends are 0.7 -
    // 0.005 and 0.7 + 0.005.
    EXPECT_FLOAT_EQ(p.inner, 0.695f);
    EXPECT_FLOAT_EQ(p.outer, 0.705f);
}

// The corner and centre pixels of a 64 x 64 image with the given pixel
// values, through a vignette whose transition lies close to the centre.
std::vector<float> corner_and_centre(double amount, double highlights, std::vector<float> pixel) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(64, 64);
    std::vector<float> values;
    for (int i = 0; i < 64 * 64; ++i) values.insert(values.end(), pixel.begin(), pixel.end());
    const NodeId source = rig.add_values(graph, descriptor, values);
    VignetteSettings settings;
    settings.amount = amount;
    settings.midpoint = 0.0;
    settings.feather = 0.0;
    settings.highlights = highlights;
    const NodeId inputs[] = {source};
    const NodeId node =
        *graph.add(std::make_shared<VignetteNode>(*vignette_data(settings)), inputs);
    // A failed render is reported with EXPECT and an empty vector, because ASSERT cannot be used
    // in a function that returns a value. The caller's comparison then fails as well.
    Result<pipeline::CpuImage> image = rig.render(graph, node, {0, 0, 64, 64}, 16);
    EXPECT_TRUE(image.ok()) << describe_error(image.error());
    if (!image.ok()) return {};
    std::vector<float> result(image->values.begin(), image->values.begin() + 4);
    // Index of the first channel of pixel (32, 32): rows of 64 pixels, four floats each. Its
    // middle is half a pixel from the image's centre on both axes, so it stays inside the
    // transition.
    const std::size_t centre = 4 * (32 * 64 + 32);
    result.insert(result.end(), image->values.begin() + centre, image->values.begin() + centre + 4);
    return result;
}

TEST(VignetteNode, DarkensAndLightensAtFullWeight) {
    // Full darkening divides the colour by 8, so 0.4 becomes 0.05 and 0.8 becomes 0.1. The fourth
    // channel stays 0.5, and the centre pixel is untouched.
    EXPECT_EQ(corner_and_centre(-1.0, 0.0, {0.4f, 0.2f, 0.8f, 0.5f}),
              (std::vector<float>{0.05f, 0.025f, 0.1f, 0.5f, 0.4f, 0.2f, 0.8f, 0.5f}));
    // Highlights spared: a largest channel of 1 or more keeps its pixel.
    EXPECT_EQ(corner_and_centre(-1.0, 1.0, {1.0f, 0.2f, 0.8f, 1.0f}),
              (std::vector<float>{1.0f, 0.2f, 0.8f, 1.0f, 1.0f, 0.2f, 0.8f, 1.0f}));
    // Full lightening divides the gap to 1 by 8: 0.5 gives 1 - 0.5 / 8 = 0.9375 and 0 gives 0.875.
    // A channel already above 1, here 2.0, is kept and not pulled down to 1.
    EXPECT_EQ(corner_and_centre(1.0, 0.0, {0.5f, 2.0f, 0.0f, 1.0f}),
              (std::vector<float>{0.9375f, 2.0f, 0.875f, 1.0f, 0.5f, 2.0f, 0.0f, 1.0f}));
}

TEST(VignetteNode, NoAmountChangesNothing) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(33, 17);
    const std::vector<float> values = palomir::testing::pattern_values(descriptor, 3);
    const NodeId source = rig.add_values(graph, descriptor, values);
    const NodeId inputs[] = {source};
    const NodeId node = *graph.add(std::make_shared<VignetteNode>(*vignette_data({})), inputs);
    Result<pipeline::CpuImage> image = rig.render(graph, node, {0, 0, 33, 17}, 16);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    // Compared without a tolerance: default settings must hand every float through unchanged, not
    // merely close.
    EXPECT_EQ(image->values, values);
}

TEST(VignetteNode, DescribesItselfAndRefusesOtherInputs) {
    const VignetteSettings settings{-0.5, 0.3, 0.2, 0.4, 0.1, 0.1, 0.0, 0.9, 1.0};
    const VignetteNode node(*vignette_data(settings));
    EXPECT_EQ(node.name(), "vignette");
    EXPECT_EQ(node.version(), 1u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    const ImageDescriptor display = palomir::testing::image_descriptor(
        8, 8, PixelLayout::four_channel, PixelEncoding::display_linear);
    // The output takes over the input's encoding, so the node can stand in a display-referred
    // chain without relabelling the image.
    EXPECT_EQ(node.output_descriptor({&display, 1})->encoding, PixelEncoding::display_linear);
    const ImageDescriptor refused[] = {
        palomir::testing::image_descriptor(8, 8, PixelLayout::single_channel,
                                           PixelEncoding::scene_linear),
        palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                           PixelEncoding::camera_rgb),
    };
    // One input has a single channel, the other has four channels but camera encoding. The right
    // channel count alone does not admit an input.
    for (const ImageDescriptor& input : refused) {
        EXPECT_EQ(node.output_descriptor({&input, 1}).error(),
                  detail::input_error("vignette",
                                      "expected four-channel display-referred or linear Rec.2020"));
    }
    Hasher expected;
    // The nine settings enter the hash as doubles in the order they are declared. Reordering them,
    // or adding one, changes the result and fails here.
    for (const double v : {-0.5, 0.3, 0.2, 0.4, 0.1, 0.1, 0.0, 0.9, 1.0}) expected.add_double(v);
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

TEST(VignetteNode, MatchesItsTwinOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    // Between them the cases darken and lighten, use a roundness of zero, above and below zero,
    // and have both the whole image and an inset rectangle as frame.
    const VignetteSettings cases[] = {
        {-0.8, 0.3, 0.0, 0.6, 0.5, 0.0, 0.0, 1.0, 1.0},
        {0.6, 0.1, 0.7, 0.2, 0.0, 0.1, 0.2, 0.8, 0.9},
        {-1.0, 0.5, -0.6, 1.0, 1.0, 0.3, 0.0, 0.7, 0.6},
    };
    for (const VignetteSettings& settings : cases) {
        Graph graph;
        const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 7);
        const NodeId inputs[] = {source};
        const NodeId node =
            *graph.add(std::make_shared<VignetteNode>(*vignette_data(settings)), inputs);
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node)) << settings.amount;
    }
}

using VignetteDeathTest = ::testing::Test;

// VignetteData is filled in directly here, bypassing vignette_data, with an amount of 2 that lies
// outside -1 to 1. The constructor must check again and stop the process. EXPECT_DEATH runs the
// statement in a child process, so the test program itself goes on.
TEST_F(VignetteDeathTest, TheSettingsWereChecked) {
    EXPECT_DEATH(VignetteNode(VignetteData{{2.0}}),
                 palomir::testing::contract_report("validate(data_.settings).ok()",
                                                   "the vignette's settings were checked"));
}

}  // namespace
}  // namespace palomir::operators
