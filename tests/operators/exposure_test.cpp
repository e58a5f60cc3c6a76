/*
 * Checks the exposure operator: the factor 2^ev, the descriptors and region its node reports, and
 * the pixels it renders. A double in stops passes through exposure_data into a single-precision
 * scale, which ExposureNode holds and OperatorRig applies through a Graph. Bad settings come back
 * from exposure_data as an error, whereas a bad factor handed straight to the node ends the
 * process, so the two are tested in different ways.
 */
#include "palomir/operators/exposure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

using palomir::testing::k_infinity;

TEST(ExposureData, TheScaleIsTwoToTheExposure) {
    EXPECT_EQ(exposure_data(0.0)->scale, 1.0f);
    EXPECT_EQ(exposure_data(1.0)->scale, 2.0f);
    EXPECT_EQ(exposure_data(-2.0)->scale, 0.25f);
    // 2^(1/3) has no exact float. The power is taken in double and rounded once here, and the
    // scale must equal that to the last bit.
    EXPECT_EQ(exposure_data(1.0 / 3.0)->scale, static_cast<float>(std::exp2(1.0 / 3.0)));
    // The extremes whose factor is still a normal float.
    EXPECT_EQ(exposure_data(-126.0)->scale, std::numeric_limits<float>::min());
    // 2^127.9 still lies below the largest float, which is just under 2^128; 128 itself is refused
    // in the next test.
    EXPECT_TRUE(exposure_data(127.9).ok());
}

TEST(ExposureData, RefusesWhatGivesNoNormalFactor) {
    // 2^128 is past the largest float, 2^-130 fits a float only as a subnormal, and 2^-2000 is
    // zero even in double. Infinities and NaN are told apart from these by their own reason.
    const struct {
        double ev;
        const char* reason;
    } cases[] = {
        {k_infinity, "the exposure is not finite"},
        {-k_infinity, "the exposure is not finite"},
        {std::numeric_limits<double>::quiet_NaN(), "the exposure is not finite"},
        {128.0, "the factor 2^exposure_ev is not a normal single-precision value"},
        {-130.0, "the factor 2^exposure_ev is not a normal single-precision value"},
        {-2000.0, "the factor 2^exposure_ev is not a normal single-precision value"},
    };
    for (const auto& c : cases) {
        const Result<ExposureData> data = exposure_data(c.ev);
        ASSERT_FALSE(data.ok()) << c.ev;
        EXPECT_EQ(data.error(),
                  invalid_argument("exposure_ev", c.reason, "the exposure cannot be applied"))
            << c.ev;
    }
}

TEST(ExposureNode, DescribesItselfAndScalesThePeak) {
    const ExposureNode node(*exposure_data(1.5));
    EXPECT_EQ(node.name(), "exposure");
    EXPECT_EQ(node.version(), 1u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);

    ImageDescriptor input = palomir::testing::image_descriptor(30, 20);
    input.white = 4.0f;
    const Result<ImageDescriptor> output = node.output_descriptor({&input, 1});
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->size, input.size);
    EXPECT_EQ(output->layout, input.layout);
    EXPECT_EQ(output->encoding, input.encoding);
    // The peak must grow with the colours or later stages would clip or scale wrongly: 4 * 2^1.5
    // is about 11.31.
    EXPECT_EQ(output->white, 4.0f * static_cast<float>(std::exp2(1.5)));
    // The node works pixel by pixel, so it asks for just the region it has to fill.
    EXPECT_EQ(node.input_region(0, {3, 4, 5, 6}, {&input, 1}), (pipeline::PixelRegion{3, 4, 5, 6}));

    Hasher expected;
    // The key holds the rounded factor and not the stops, so two exposures that round to the same
    // float share a key.
    expected.add_float(static_cast<float>(std::exp2(1.5)));
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

TEST(ExposureNode, RefusesAnythingButFourChannelSceneLinear) {
    const ExposureNode node(*exposure_data(1.0));
    // The first differs in layout and encoding; the other three keep four channels and differ in
    // encoding alone.
    const ImageDescriptor refused[] = {
        palomir::testing::image_descriptor(8, 8, PixelLayout::single_channel, PixelEncoding::data),
        palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                           PixelEncoding::camera_rgb),
        palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                           PixelEncoding::display_linear),
        palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel, PixelEncoding::output),
    };
    for (const ImageDescriptor& input : refused) {
        const Result<ImageDescriptor> output = node.output_descriptor({&input, 1});
        ASSERT_FALSE(output.ok());
        EXPECT_EQ(output.error().details().at("reason"),
                  DetailValue(std::string("expected four-channel linear Rec.2020")));
    }
}

TEST(ExposureNode, ScalesColourIncludingNegativesAndKeepsAlpha) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // Two pixels of four samples each; 0.3 and -1 are the alphas and must come through unscaled.
    const NodeId source = rig.add_values(graph, palomir::testing::image_descriptor(2, 1),
                                         {0.5f, -0.25f, 0.0f, 0.3f, 1e-3f, 7.0f, -3.0f, -1.0f});
    const NodeId inputs[] = {source};
    const NodeId node = *graph.add(std::make_shared<ExposureNode>(*exposure_data(2.0)), inputs);
    Result<pipeline::CpuImage> image = rig.render(graph, node, {0, 0, 2, 1}, 16);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    // Two stops are a factor of 4, and a power of two scales these values without rounding, so the
    // comparison is exact: -0.25 becomes -1 and 7 becomes 28.
    const std::vector<float> expected{2.0f, -1.0f, 0.0f, 0.3f, 4e-3f, 28.0f, -12.0f, -1.0f};
    EXPECT_EQ(image->values, expected);
}

TEST(ExposureNode, MatchesItsTwinOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    // The factors are 1, about 1.62 and about 0.105: unchanged, brighter and darker.
    for (const double ev : {0.0, 0.7, -3.25}) {
        Graph graph;
        const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 3);
        const NodeId inputs[] = {source};
        const NodeId node = *graph.add(std::make_shared<ExposureNode>(*exposure_data(ev)), inputs);
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node)) << ev;
    }
}

TEST(ExposureNode, ZeroExposureLeavesEveryBit) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(33, 17);
    const std::vector<float> values = palomir::testing::pattern_values(descriptor, 9);
    const NodeId source = rig.add_values(graph, descriptor, values);
    const NodeId inputs[] = {source};
    // 2^0 is exactly 1, and multiplying by 1 gives back each finite value, so no tolerance is
    // needed.
    const NodeId node = *graph.add(std::make_shared<ExposureNode>(*exposure_data(0.0)), inputs);
    Result<pipeline::CpuImage> image = rig.render(graph, node, {0, 0, 33, 17}, 16);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    EXPECT_EQ(image->values, values);
}

using ExposureDeathTest = ::testing::Test;

TEST_F(ExposureDeathTest, TheFactorIsNormalAndPositive) {
    const std::string report =
        palomir::testing::contract_report("std::isnormal(data_.scale) && data_.scale > 0.0F",
                                          "the exposure factor is normal and positive");
    // Only -1 is a normal number here, so it alone tests the second half of the condition. 0, the
    // subnormal 1e-40 and infinity all fail isnormal.
    for (const float scale : {0.0f, -1.0f, 1e-40f, std::numeric_limits<float>::infinity()}) {
        EXPECT_DEATH(ExposureNode(ExposureData{scale}), report) << scale;
    }
}

}  // namespace
}  // namespace palomir::operators
