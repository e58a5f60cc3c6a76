/*
 * Checks the refinement of a selection weight by a guided filter, which makes the weight follow
 * the edges of the picture. The record comes from refinement_data, and add_refined_selection then
 * adds the nodes that take the picture and the weight to the refined weight. The tests use
 * pictures for which the filter's result is known: a constant weight, a flat picture and an edge
 * that the weight shares. The rest cover refused inputs, including those of the individual nodes.
 */
#include "palomir/operators/selection_refinement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using pipeline::ImageDescriptor;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

using palomir::testing::k_nan;

// One channel of plain data, the form in which a selection node gives its weight.
ImageDescriptor refinement_weight_descriptor(std::uint32_t width, std::uint32_t height) {
    return palomir::testing::image_descriptor(width, height, PixelLayout::single_channel,
                                              PixelEncoding::data);
}

// Each row puts one value out of range and leaves the other two valid. NaN has rows of its own
// because it compares false with every bound: a check that asked only whether sigma is above 150
// would let it through.
TEST(RefinementData, RefusesValuesOutsideTheirRanges) {
    const struct {
        double sigma, epsilon, amount;
    } refused[] = {{0, 0.1, 1},  {150.01, 0.1, 1}, {k_nan, 0.1, 1}, {1, 0, 1},
                   {1, 1.01, 1}, {1, 0.1, -0.1},   {1, 0.1, k_nan}};
    for (const auto& c : refused) {
        const Result<RefinementData> data = refinement_data(c.sigma, c.epsilon, false, c.amount);
        ASSERT_FALSE(data.ok()) << c.sigma << " " << c.epsilon << " " << c.amount;
        EXPECT_EQ(
            data.error(),
            invalid_argument("refinement",
                             "the sigma is not above 0 and at most 150, the epsilon not above 0 "
                             "and at most 1, or the amount not from 0 to 1",
                             "the selection cannot be refined"));
    }
    // The upper limits of sigma and epsilon and the lower limit of the amount are themselves
    // allowed.
    const Result<RefinementData> edges = refinement_data(150, 1, true, 0);
    ASSERT_TRUE(edges.ok());
    EXPECT_EQ(edges->sigma, 150);
    EXPECT_EQ(edges->epsilon, 1);
    EXPECT_TRUE(edges->invert);
}

// A picture and a weight of the same size with the refinement built on top. The node is kept as a
// result so that each test can assert on it before rendering, and the rig stays open to further
// graphs, which the flat picture test uses for its reference.
struct Refined {
    // The picture takes four values per pixel and the weight one, both row by row.
    Refined(std::uint32_t width, std::uint32_t height, std::vector<float> image,
            std::vector<float> weight, const RefinementData& data) {
        picture = rig.add_values(graph, palomir::testing::image_descriptor(width, height),
                                 std::move(image));
        mask =
            rig.add_values(graph, refinement_weight_descriptor(width, height), std::move(weight));
        node = add_refined_selection(graph, picture, mask, data);
    }

    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    pipeline::NodeId picture{};
    pipeline::NodeId mask{};
    Result<pipeline::NodeId> node = pipeline::NodeId{};
};

std::vector<float> grey(std::uint32_t count, float value) {
    std::vector<float> v;
    for (std::uint32_t i = 0; i < count; ++i) v.insert(v.end(), {value, value, value, 1.0f});
    return v;
}

// The filter fits the weight as a x lightness + b around each pixel. A constant weight does not
// vary with lightness, so a is 0 and b is 0.6, and the texture of the picture must not show
// through.
TEST(RefinedSelection, AConstantWeightStaysConstant) {
    std::vector<float> image;
    for (std::uint32_t i = 0; i < 24 * 16; ++i) {
        // The pattern repeats every 37 pixels, which does not divide evenly into rows of 24, so it
        // shifts from row to row and varies in both directions. The values run from 0 to 0.72.
        const float v = 0.02f * static_cast<float>(i % 37);
        image.insert(image.end(), {v, v * 0.5f, 0.3f, 1.0f});
    }
    Refined r(24, 16, image, std::vector<float>(24 * 16, 0.6f),
              *refinement_data(2.0, 0.001, false, 1));
    ASSERT_TRUE(r.node.ok());
    const std::vector<float> refined = r.rig.render(r.graph, *r.node, {0, 0, 24, 16}, 16)->values;
    for (const float v : refined) EXPECT_NEAR(v, 0.6f, 1e-4f);
    EXPECT_TRUE(palomir::testing::matches_reference(r.rig, r.graph, *r.node));
}

TEST(RefinedSelection, AFlatImageGivesTheMeanOfTheMeanOfTheWeight) {
    // Without lightness variance a = 0 and b is the blurred weight, blurred again.
    std::vector<float> weight(32 * 8);
    // The left 16 columns are 1 and the right 16 are 0, so the blur has a step to spread. A
    // constant weight would hide a missing second blur.
    for (std::uint32_t i = 0; i < weight.size(); ++i) weight[i] = (i % 32) < 16 ? 1.0f : 0.0f;
    const RefinementData data = *refinement_data(3.0, 0.01, false, 1);
    Refined r(32, 8, grey(32 * 8, 0.18f), weight, data);
    ASSERT_TRUE(r.node.ok());
    const std::vector<float> refined = r.rig.render(r.graph, *r.node, {0, 0, 32, 8}, 16)->values;

    // Builds the expected result from two plain blurs with the same sigma of 3, on the same rig.
    // The filter averages once to get its statistics and once more to smooth a and b, so a single
    // blur would be too sharp to match.
    pipeline::Graph g;
    const pipeline::NodeId w = r.rig.add_values(g, refinement_weight_descriptor(32, 8), weight);
    const pipeline::NodeId once = *add_gaussian_blur(g, w, pipeline::CachePolicy::none, 3.0);
    const pipeline::NodeId twice = *add_gaussian_blur(g, once, pipeline::CachePolicy::none, 3.0);
    const std::vector<float> mean = r.rig.render(g, twice, {0, 0, 32, 8}, 16)->values;
    for (std::size_t i = 0; i < refined.size(); ++i) EXPECT_NEAR(refined[i], mean[i], 1e-5f) << i;
}

// Here the weight is an exact linear function of lightness, 0 on the dark side and 1 on the bright
// side, so the fit can reproduce it. Epsilon must be small beside the variance across the edge: a
// large one would push a towards 0 and leave a blurred step, as in the flat picture.
TEST(RefinedSelection, AWeightAlongAnEdgeStaysSharp) {
    // Dark left half, bright right half, the weight exactly on the bright half.
    std::vector<float> image;
    std::vector<float> weight;
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            const float v = x < 16 ? 0.02f : 0.8f;
            image.insert(image.end(), {v, v, v, 1.0f});
            weight.push_back(x < 16 ? 0.0f : 1.0f);
        }
    }
    Refined r(32, 8, image, weight, *refinement_data(3.0, 0.0001, true, 0.5));
    ASSERT_TRUE(r.node.ok());
    const pipeline::CpuImage out = *r.rig.render(r.graph, *r.node, {0, 0, 32, 8}, 16);
    // Inverted at half the amount.
    EXPECT_NEAR(out.value(15, 4, 0), 0.5f, 0.01f);
    // Columns 15 and 16 are the neighbours on either side of the edge. The dark one gives 0.5 x (1
    // - 0) = 0.5 and the bright one 0.5 x (1 - 1) = 0, with no ramp between them.
    EXPECT_NEAR(out.value(16, 4, 0), 0.0f, 0.01f);
}

// The weight is 8 x 7 for an 8 x 8 picture. The error carries the name of the statistics node,
// which takes both inputs and so is where the sizes meet.
TEST(RefinedSelection, AWeightOfAnotherSizeIsRefused) {
    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    const pipeline::NodeId image =
        rig.add_source(graph, palomir::testing::image_descriptor(8, 8), 1);
    const pipeline::NodeId weight = rig.add_source(graph, refinement_weight_descriptor(8, 7), 2);
    const std::size_t before = graph.size();
    const Result<pipeline::NodeId> node =
        add_refined_selection(graph, image, weight, *refinement_data(1, 0.001, false, 1));
    ASSERT_FALSE(node.ok());
    EXPECT_EQ(node.error(),
              detail::input_error("selection.guided_statistics",
                                  "expected the reference image and a weight of its size"));
    // A refused refinement must leave no nodes behind, so the caller can go on using the graph.
    EXPECT_EQ(graph.size(), before);
}

// Asks the nodes directly, since add_refined_selection connects them correctly and would not reach
// these errors. The coefficients node is handed a picture where it expects statistics.
TEST(GuidedNodes, RefuseInputsTheyCannotTake) {
    const ImageDescriptor image = palomir::testing::image_descriptor(4, 4);
    const ImageDescriptor statistics =
        palomir::testing::image_descriptor(4, 4, PixelLayout::four_channel, PixelEncoding::data);
    const ImageDescriptor coefficients_inputs[] = {image};
    EXPECT_EQ(GuidedCoefficientsNode(0.1).output_descriptor(coefficients_inputs).error(),
              detail::input_error("selection.guided_coefficients",
                                  "expected the statistics of a guided filter"));
    // The second input has the right layout and encoding and is wrong in height alone, 5 against
    // 4, so this reaches the size check.
    const ImageDescriptor apply_inputs[] = {
        image,
        palomir::testing::image_descriptor(4, 5, PixelLayout::four_channel, PixelEncoding::data)};
    EXPECT_EQ(
        GuidedApplyNode(*refinement_data(1, 0.1, false, 1)).output_descriptor(apply_inputs).error(),
        detail::input_error("selection.guided_apply",
                            "expected the reference image and coefficients of its size"));
    // The statistics descriptor can stand for the coefficients, as both are four channels of data.
    // The result is back to one channel, like the weight that went in.
    const ImageDescriptor good[] = {image, statistics};
    EXPECT_EQ(GuidedApplyNode(*refinement_data(1, 0.1, false, 1)).output_descriptor(good)->layout,
              PixelLayout::single_channel);
}

using RefinedSelectionDeathTest = ::testing::Test;

// A record filled in by hand with a sigma of 0 skips refinement_data. Unlike the mismatched size
// above, which returns an error, this ends the process.
TEST_F(RefinedSelectionDeathTest, TheRecordWasChecked) {
    palomir::testing::OperatorRig rig;
    pipeline::Graph graph;
    const pipeline::NodeId image =
        rig.add_source(graph, palomir::testing::image_descriptor(8, 8), 1);
    const pipeline::NodeId weight = rig.add_source(graph, refinement_weight_descriptor(8, 8), 2);
    EXPECT_DEATH(
        (void)add_refined_selection(graph, image, weight, RefinementData{0, 0.1, false, 1}),
        "the refinement was made by refinement_data");
}

}  // namespace
}  // namespace palomir::operators
