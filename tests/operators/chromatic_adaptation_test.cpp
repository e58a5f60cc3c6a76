/*
 * Checks the adaptation of scene light to D65, first as a matrix and then as a pipeline node. The
 * data function turns a chromaticity into a Rec.2020 matrix or an error, and the node applies that
 * matrix to colour while copying alpha. Node tests cover the descriptors and hash, then render
 * small graphs through the rig. D65 is held to exact identity at both levels, so choosing it costs
 * no precision.
 */
#include "palomir/operators/chromatic_adaptation.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/color/temperature.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "same_bits.hpp"

namespace palomir::operators {
namespace {

using color::Chromaticity;
using color::Matrix3;
using color::Vector3;
using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

// Both refusals share the code, message and argument; only the reason separates a chromaticity out
// of range from one with unusable cone responses.
void expect_unadaptable(const Error& error, const std::string& reason) {
    EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
    EXPECT_EQ(error.message(), "the illuminant cannot be adapted");
    EXPECT_EQ(error.details().at("argument"), DetailValue(std::string("illuminant")));
    EXPECT_EQ(error.details().at("reason"), DetailValue(reason));
}

TEST(ChromaticAdaptationData, OfD65IsExactlyTheIdentity) {
    const ChromaticAdaptationData data = chromatic_adaptation_data({0.3127, 0.329}).value();
    // Compared exactly: a matrix that is merely close to the identity would alter pixels in the
    // D65 render below.
    EXPECT_EQ(data.rec2020_adaptation, Matrix3::identity());
}

TEST(ChromaticAdaptationData, MakesTheSceneIlluminantNeutral) {
    // 2856 K (illuminant A) and a greenish fluorescent light.
    const Chromaticity lights[] = {{0.4476, 0.4074},
                                   {0.3781, 0.3775},
                                   color::real_chromaticity_of_temperature(4200.0, 15.0).value()};
    for (const Chromaticity& light : lights) {
        const Matrix3 m = chromatic_adaptation_data(light).value().rec2020_adaptation;
        // The light's own colour in Rec.2020, which is what a white surface under it would show.
        // After adaptation its three channels must be equal, so red and blue are each compared
        // with green.
        const Vector3 colour = color::xyz_to_rec2020() * color::xyz_of(light);
        const Vector3 adapted = m * colour;
        EXPECT_NEAR(adapted[0], adapted[1], 1e-9) << light.x;
        EXPECT_NEAR(adapted[2], adapted[1], 1e-9) << light.x;
        // Guards against a function that returns the identity for any light.
        EXPECT_NE(m, Matrix3::identity());
    }
}

TEST(ChromaticAdaptationData, RefusesChromaticitiesOutsideTheTriangle) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The first three lie exactly on the triangle's edges, which are excluded: x = 0, y = 0 and x
    // + y = 1. NaN fails any comparison, so the check has to ask whether the conditions hold, not
    // whether they are broken.
    const Chromaticity refused[] = {{0.0, 0.5}, {0.5, 0.0},  {0.6, 0.4},      {nan, 0.3},
                                    {0.3, nan}, {-0.1, 0.3}, {infinity, 0.3}, {0.3, -infinity}};
    for (const Chromaticity& illuminant : refused) {
        const Result<ChromaticAdaptationData> data = chromatic_adaptation_data(illuminant);
        ASSERT_FALSE(data.ok()) << illuminant.x << ", " << illuminant.y;
        expect_unadaptable(data.error(), "a chromaticity has x > 0, y > 0, and x + y < 1");
    }
}

TEST(ChromaticAdaptationData, RefusesAnIlluminantWithoutPositiveConeResponses) {
    // A deep red at the edge of the triangle: its CAT16 "M" response is negative.
    const Result<ChromaticAdaptationData> data = chromatic_adaptation_data({0.9, 0.05});
    ASSERT_FALSE(data.ok());
    expect_unadaptable(data.error(), "its CAT16 cone responses are not positive");
}

TEST(ChromaticAdaptationNode, KeepsLinearRec2020AndRefusesEverythingElse) {
    const ChromaticAdaptationNode node(chromatic_adaptation_data({0.4476, 0.4074}).value());
    EXPECT_EQ(node.name(), "chromatic_adaptation");
    EXPECT_EQ(node.version(), 1u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    EXPECT_TRUE(node.copies_alpha());
    // The cache policy is separate from the matrix: it defaults to none and can be set by whoever
    // builds the node.
    const ChromaticAdaptationNode kept(node.data(), pipeline::CachePolicy::checkpoint);
    EXPECT_EQ(kept.cache_policy(), pipeline::CachePolicy::checkpoint);

    ImageDescriptor input = palomir::testing::image_descriptor(20, 10);
    // The white level has to pass through to the output descriptor with the size and encoding.
    input.white = 2.0f;
    const ImageDescriptor output = node.output_descriptor({&input, 1}).value();
    EXPECT_EQ(output.size, input.size);
    EXPECT_EQ(output.encoding, PixelEncoding::scene_linear);
    EXPECT_EQ(output.white, 2.0f);
    // Each output pixel depends on the input pixel at the same place, so the region asked for
    // comes back without a margin.
    EXPECT_EQ(node.input_region(0, {1, 2, 3, 4}, {&input, 1}), (pipeline::PixelRegion{1, 2, 3, 4}));

    // Each descriptor breaks one condition: the first the channel count, the other two the
    // encoding.
    const ImageDescriptor refused[] = {
        palomir::testing::image_descriptor(8, 8, PixelLayout::single_channel,
                                           PixelEncoding::scene_linear),
        palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                           PixelEncoding::camera_rgb),
        palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                           PixelEncoding::display_linear),
    };
    for (const ImageDescriptor& bad : refused) {
        EXPECT_EQ(
            node.output_descriptor({&bad, 1}).error(),
            detail::input_error("chromatic_adaptation", "expected four-channel linear Rec.2020"));
    }

    // The node's own hash must cover the matrix and nothing more, or this comparison fails.
    Hasher expected;
    detail::hash_matrix(expected, node.data().rec2020_adaptation);
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

TEST(ChromaticAdaptationNode, MatchesItsReferenceAndKeepsAlphaBitForBit) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor input = palomir::testing::image_descriptor(33, 21);
    std::vector<float> values = palomir::testing::pattern_values(input, 7);
    // Alpha values whose bits a conversion would change.
    values[3] = std::numeric_limits<float>::denorm_min();
    values[7] = -0.0f;
    const NodeId source = rig.add_values(graph, input, values);
    const NodeId id = *graph.add(std::make_shared<ChromaticAdaptationNode>(
                                     chromatic_adaptation_data({0.4476, 0.4074}).value()),
                                 std::span(&source, 1));
    // Compares the rendered node with its reference; the loop below then checks alpha more
    // strictly, against the source values themselves.
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, id));

    const pipeline::CpuImage all = rig.render(graph, id, {0, 0, 33, 21}, 16).value();
    for (std::size_t i = 3; i < values.size(); i += 4) {
        // Bits are compared because == treats -0.0 and 0.0 as equal.
        ASSERT_TRUE(palomir::testing::same_bits(all.values[i], values[i])) << i;
    }
}

TEST(ChromaticAdaptationNode, AtD65LeavesEveryValueAsItWas) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor input = palomir::testing::image_descriptor(23, 17);
    const std::vector<float> values = palomir::testing::pattern_values(input, 11);
    const NodeId source = rig.add_values(graph, input, values);
    const NodeId id = *graph.add(std::make_shared<ChromaticAdaptationNode>(
                                     chromatic_adaptation_data(color::k_d65_white).value()),
                                 std::span(&source, 1));
    const pipeline::CpuImage rendered = rig.render(graph, id, {0, 0, 23, 17}, 16).value();
    ASSERT_EQ(rendered.values.size(), values.size());
    // memcmp admits no tolerance, so this rests on the matrix for D65 being the exact identity.
    EXPECT_EQ(std::memcmp(rendered.values.data(), values.data(), values.size() * sizeof(float)), 0);
}

using ChromaticAdaptationDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others, which is why this test
// has a suite of its own.
TEST_F(ChromaticAdaptationDeathTest, ANonFiniteMatrixIsAContractFailure) {
    ChromaticAdaptationData data{Matrix3::identity()};
    // Set directly in the data, so the NaN reaches the node's constructor without passing through
    // chromatic_adaptation_data.
    data.rec2020_adaptation.elements[2] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DEATH(ChromaticAdaptationNode{data},
                 palomir::testing::contract_report("detail::all_finite(data_.rec2020_adaptation)",
                                                   "the chromatic adaptation matrix is finite"));
}

}  // namespace
}  // namespace palomir::operators
