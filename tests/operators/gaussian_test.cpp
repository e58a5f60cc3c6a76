/*
 * Checks a separable Gaussian blur from its weights up to rendered images. GaussianNode is one
 * pass along one axis; add_gaussian_blur joins a horizontal and a vertical pass and returns the
 * vertical one, so tests reach the first pass through the inputs of the returned node. Radius,
 * weights, hash and regions are checked without rendering. The rendering tests build a graph and
 * run it through an OperatorRig, then compare with a reference, with products of the weights or
 * with the values that went in.
 */
#include "palomir/operators/gaussian.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/chromatic_adaptation.hpp"
#include "palomir/pipeline/pixel_chains.hpp"
#include "palomir/pipeline/segment_plan.hpp"

namespace palomir::operators {
namespace {

io::CfaPattern rggb() {
    const io::CfaColor colors[] = {io::CfaColor::red, io::CfaColor::green, io::CfaColor::green,
                                   io::CfaColor::blue};
    return io::CfaPattern(2, 2, colors);
}

using detail::GaussianNode;
using pipeline::CachePolicy;
using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelLayout;
using pipeline::PixelRegion;

// The start value 0.0 is a double, so the additions run in double precision; with 0.0f they would
// round as floats, which matters for the kernel of the widest radius.
double sum_of(std::span<const float> weights) {
    return std::accumulate(weights.begin(), weights.end(), 0.0);
}

TEST(GaussianNode, RadiusAndWeightsFollowSigma) {
    const GaussianNode one(FilterAxis::horizontal, 1.0, CachePolicy::none);
    // The radius is three sigma rounded up and at least 1: sigma 0.1 gives 0.3 and so 1, 2.0 gives
    // 6, and 2.01 gives 6.03 and so 7. The kernel has 2 * radius + 1 weights, with the centre at
    // index radius.
    EXPECT_EQ(one.radius(), 3u);
    ASSERT_EQ(one.weights().size(), 7u);
    EXPECT_NEAR(sum_of(one.weights()), 1.0, 1e-6);
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(one.weights()[k], one.weights()[6 - k]);
    }
    // exp(-1/2) relative to the centre.
    EXPECT_NEAR(one.weights()[2] / one.weights()[3], std::exp(-0.5), 1e-6);

    const GaussianNode narrow(FilterAxis::vertical, 0.1, CachePolicy::none);
    EXPECT_EQ(narrow.radius(), 1u);
    ASSERT_EQ(narrow.weights().size(), 3u);
    EXPECT_NEAR(narrow.weights()[1], 1.0f, 1e-6f);
    EXPECT_EQ(GaussianNode(FilterAxis::vertical, 2.0, CachePolicy::none).radius(), 6u);
    EXPECT_EQ(GaussianNode(FilterAxis::vertical, 2.01, CachePolicy::none).radius(), 7u);
}

TEST(GaussianNode, NamesHashesAndRegions) {
    const GaussianNode horizontal(FilterAxis::horizontal, 1.0, CachePolicy::none);
    const GaussianNode vertical(FilterAxis::vertical, 1.0, CachePolicy::checkpoint);
    EXPECT_EQ(horizontal.name(), "filters.gaussian_horizontal");
    EXPECT_EQ(vertical.name(), "filters.gaussian_vertical");
    EXPECT_EQ(vertical.cache_policy(), CachePolicy::checkpoint);
    EXPECT_EQ(horizontal.version(), 1u);

    // The hash takes one byte and then the weights in order. Sigma enters through the weights
    // alone and the cache policy does not enter, so adding either to the node's hash breaks this
    // test.
    Hasher expected;
    expected.add_uint8(1);
    for (const float w : vertical.weights()) expected.add_float(w);
    Hasher actual;
    vertical.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());

    const ImageDescriptor image = palomir::testing::image_descriptor(100, 50);
    // A pass needs radius more pixels on both sides along its own axis, cut to the image. Radius 3
    // turns columns 10 to 30 into 7 to 33. Columns 1 to 99 would become -2 to 102 and are cut to 0
    // to 100. Rows 48 to 50 would become 45 to 53 and are cut at 50, which leaves 5.
    EXPECT_EQ(horizontal.input_region(0, {10, 10, 20, 5}, {&image, 1}),
              (PixelRegion{7, 10, 26, 5}));
    EXPECT_EQ(horizontal.input_region(0, {1, 10, 98, 5}, {&image, 1}),
              (PixelRegion{0, 10, 100, 5}));
    EXPECT_EQ(vertical.input_region(0, {10, 48, 20, 2}, {&image, 1}), (PixelRegion{10, 45, 20, 5}));
}

TEST(GaussianNode, AcceptsMasksAndPicturesButNoMosaics) {
    const GaussianNode node(FilterAxis::horizontal, 1.0, CachePolicy::none);
    const ImageDescriptor mask = palomir::testing::image_descriptor(
        8, 8, PixelLayout::single_channel, pipeline::PixelEncoding::data);
    EXPECT_EQ(node.output_descriptor({&mask, 1})->layout, PixelLayout::single_channel);
    ImageDescriptor mosaic = palomir::testing::image_descriptor(
        8, 8, PixelLayout::single_channel, pipeline::PixelEncoding::linear_raw);
    mosaic.cfa = rggb();
    const Result<ImageDescriptor> refused = node.output_descriptor({&mosaic, 1});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "node 'filters.gaussian_horizontal' cannot process its input: colour filter array "
              "data cannot be blurred");
}

TEST(GaussianBlur, OnlyTheVerticalPassCarriesThePolicy) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(20, 20));
    const NodeId blurred = *add_gaussian_blur(graph, source, CachePolicy::checkpoint, 1.5);
    const pipeline::Node& vertical = graph.node(blurred);
    const NodeId horizontal_id = graph.inputs(blurred)[0];
    EXPECT_EQ(vertical.name(), "filters.gaussian_vertical");
    EXPECT_EQ(vertical.cache_policy(), CachePolicy::checkpoint);
    EXPECT_EQ(graph.node(horizontal_id).name(), "filters.gaussian_horizontal");
    EXPECT_EQ(graph.node(horizontal_id).cache_policy(), CachePolicy::none);
    EXPECT_EQ(graph.inputs(horizontal_id)[0], source);
}

struct BlurCase {
    std::uint32_t width;
    std::uint32_t height;
    PixelLayout layout;
    double sigma;
    CachePolicy policy;
};

TEST(GaussianBlur, MatchesItsTwinOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    const BlurCase cases[] = {
        {67, 45, PixelLayout::four_channel, 0.6, CachePolicy::none},
        {67, 45, PixelLayout::four_channel, 2.5, CachePolicy::checkpoint},
        {53, 31, PixelLayout::single_channel, 1.3, CachePolicy::none},
        // A radius of 24, wider than the small tiles and most of the image.
        {40, 30, PixelLayout::four_channel, 8.0, CachePolicy::none},
        // Every tap of a one-pixel-wide image reads the same pixel.
        {1, 9, PixelLayout::four_channel, 1.0, CachePolicy::none},
    };
    for (const BlurCase& c : cases) {
        Graph graph;
        const NodeId source = rig.add_source(
            graph, palomir::testing::image_descriptor(c.width, c.height, c.layout), 7);
        const NodeId blurred = *add_gaussian_blur(graph, source, c.policy, c.sigma);
        // The first pass is compared by itself before the whole blur, so a failure shows which
        // pass went wrong.
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, graph.inputs(blurred)[0]))
            << "sigma " << c.sigma;
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, blurred))
            << "sigma " << c.sigma;
    }
}

TEST(GaussianBlur, TheHorizontalPassEndsTheChainItBlursAndMatchesItsTwin) {
    // A white balance before the blur: the horizontal pass reads the adapted
    // picture only along its own rows, so it ends the adaptation's chain and
    // the adapted picture never reaches memory.
    palomir::testing::OperatorRig rig;
    const BlurCase cases[] = {
        {67, 45, PixelLayout::four_channel, 0.6, CachePolicy::none},
        {67, 45, PixelLayout::four_channel, 2.5, CachePolicy::checkpoint},
        {40, 30, PixelLayout::four_channel, 8.0, CachePolicy::none},
        {1, 9, PixelLayout::four_channel, 1.0, CachePolicy::none},
    };
    for (const BlurCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sigma " << c.sigma << ", " << c.width << " wide");
        Graph graph;
        const NodeId source = rig.add_source(
            graph, palomir::testing::image_descriptor(c.width, c.height, c.layout), 3);
        const NodeId adapted = *graph.add(std::make_shared<ChromaticAdaptationNode>(
                                              chromatic_adaptation_data({0.33, 0.34}).value()),
                                          std::vector{source});
        const NodeId blurred = *add_gaussian_blur(graph, adapted, c.policy, c.sigma);
        const NodeId across = graph.inputs(blurred)[0];
        // The plan ends at the horizontal pass, over its whole image, so the vertical pass takes
        // no part in the chain that is checked.
        const pipeline::SegmentPlan plan =
            pipeline::plan_segment(graph, across, pipeline::bounds(graph.descriptor(across).size),
                                   pipeline::CheckpointHandling::compute, {});
        const std::vector<pipeline::PixelChain> chains = pipeline::plan_pixel_chains(graph, plan);
        ASSERT_EQ(chains.size(), 1u);
        EXPECT_EQ(chains.front().nodes, (std::vector<NodeId>{adapted, across}));
        // The flags run parallel to the nodes: the adapted picture is transient and lives within
        // the chain, while the result of the last node is written out.
        EXPECT_EQ(chains.front().transient, (std::vector<bool>{true, false}));
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, across));
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, blurred));
    }
}

TEST(GaussianBlur, AnImpulseSpreadsIntoTheOuterProductOfTheWeights) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(
        31, 27, PixelLayout::single_channel, pipeline::PixelEncoding::data);
    std::vector<float> values(31 * 27, 0.0f);
    // Index 13 * 31 + 15 is the centre pixel (15, 13). Sigma 1.7 gives a radius of 6, so the
    // spread covers columns 9 to 21 and rows 7 to 19 and stays clear of the edges.
    values[13 * 31 + 15] = 1.0f;
    const NodeId source = rig.add_values(graph, descriptor, values);
    const NodeId blurred = *add_gaussian_blur(graph, source, CachePolicy::none, 1.7);
    const GaussianNode weights_of(FilterAxis::horizontal, 1.7, CachePolicy::none);
    const std::span<const float> w = weights_of.weights();
    const int r = static_cast<int>(weights_of.radius());
    Result<pipeline::CpuImage> image = rig.render(graph, blurred, {0, 0, 31, 27}, 8);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    for (int y = 0; y < 27; ++y) {
        for (int x = 0; x < 31; ++x) {
            const int dx = x - 15;
            const int dy = y - 13;
            // A pixel dx to the right of the impulse finds it dx to its left, at weight r - dx;
            // for dx = 2 that is w[4]. One tap in each pass meets a value other than zero, so an
            // output is a single float product and can be compared exactly instead of within a
            // tolerance.
            const float expected =
                std::abs(dx) <= r && std::abs(dy) <= r
                    ? w[static_cast<std::size_t>(r - dy)] * w[static_cast<std::size_t>(r - dx)]
                    : 0.0f;
            ASSERT_EQ(image->value(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0),
                      expected)
                << x << ", " << y;
        }
    }
}

TEST(GaussianBlur, AOnePixelWideImageKeepsItsValues) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(1, 9);
    const std::vector<float> values = palomir::testing::pattern_values(descriptor, 4);
    const NodeId source = rig.add_values(graph, descriptor, values);
    const NodeId inputs[] = {source};
    const NodeId horizontal = *graph.add(
        std::make_shared<GaussianNode>(FilterAxis::horizontal, 3.0, CachePolicy::none), inputs);
    Result<pipeline::CpuImage> image = rig.render(graph, horizontal, {0, 0, 1, 9}, 4);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Radius 9 puts 19 taps on the same pixel, so the result is the value times the sum of the
        // weights, which is 1 up to rounding. That error grows with the value, hence a tolerance
        // that scales with values above 1.
        EXPECT_NEAR(image->values[i], values[i], 1e-6f * std::max(1.0f, std::abs(values[i])));
    }
}

TEST(GaussianNode, AHugeSigmaIsCutAtTheWidestKernel) {
    // Three times the largest double overflows to infinity, and 3e10 does not fit 32 bits, so the
    // radius has to be cut while it is still a floating-point number; converting it to an integer
    // first would be undefined.
    const double largest = std::numeric_limits<double>::max();
    // 3 sigma just above the widest radius, beyond 32 bits, and far beyond.
    for (const double sigma : {65536.5 / 3.0, 1e10, 1e300, largest}) {
        SCOPED_TRACE(sigma);
        const GaussianNode node(FilterAxis::horizontal, sigma, CachePolicy::none);
        ASSERT_EQ(node.radius(), k_max_gaussian_radius);
        const std::span<const float> weights = node.weights();
        ASSERT_EQ(weights.size(), 2 * std::size_t{k_max_gaussian_radius} + 1);
        EXPECT_NEAR(sum_of(weights), 1.0, 1e-4);
        EXPECT_EQ(weights.front(), weights.back());
        EXPECT_GT(weights.front(), 0.0f);
        // Equality is allowed because for a huge sigma the Gaussian is flat across the kernel, and
        // edge and centre round to the same float.
        EXPECT_LE(weights.front(), weights[k_max_gaussian_radius]);
    }
    EXPECT_EQ(GaussianNode(FilterAxis::vertical, 65535.0 / 3.0, CachePolicy::none).radius(),
              65535u);

    // Rendered, the cut kernel still averages: a flat picture stays flat.
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(
        3, 2, PixelLayout::single_channel, pipeline::PixelEncoding::data);
    // Nearly all taps of this kernel fall outside a 3 x 2 image. The result stays near 0.5 only if
    // those taps still read picture values and the weights add up to about 1.
    const NodeId source = rig.add_values(graph, descriptor, std::vector<float>(6, 0.5f));
    const NodeId blurred = *add_gaussian_blur(graph, source, CachePolicy::none, 1e300);
    Result<pipeline::CpuImage> image = rig.render(graph, blurred, {0, 0, 3, 2}, 4);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    for (const float value : image->values) EXPECT_NEAR(value, 0.5f, 1e-4f);
}

using GaussianDeathTest = ::testing::Test;

TEST_F(GaussianDeathTest, SigmaIsFiniteAndPositive) {
    const std::string report =
        palomir::testing::contract_report("std::isfinite(sigma) && sigma > 0.0",
                                          "a Gaussian has a finite, positive standard deviation");
    // Zero and -1 are finite and fail the second half of the condition, infinity is positive and
    // fails the first, and NaN fails both.
    for (const double sigma : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()}) {
        EXPECT_DEATH(GaussianNode(FilterAxis::horizontal, sigma, CachePolicy::none), report);
        Graph graph;
        // The graph is empty and has no node 0, so sigma must be checked before the id is looked
        // up to give this report.
        EXPECT_DEATH((void)add_gaussian_blur(graph, NodeId{0}, CachePolicy::none, sigma), report);
    }
}

}  // namespace
}  // namespace palomir::operators
