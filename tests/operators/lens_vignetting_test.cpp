/*
 * Checks the path from a recorded brightness profile to corrected pixels. lens_vignetting_data
 * validates a correction and turns it into a centre and a table of gains; LensVignettingNode takes
 * that data, describes and hashes itself, and multiplies each pixel by the gain for its distance
 * from the centre. The data tests cover the table and the refusals, the node tests render small
 * graphs and compare them with exact values or a reference. Bad corrections come back as errors,
 * whereas bad data handed straight to the node ends the process, which the death test covers.
 */
#include "palomir/operators/lens_vignetting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

io::LensCorrection correction(io::RadialProfile profile, io::LensCentre centre = {0.5, 0.5}) {
    io::LensCorrection result;
    result.vignetting = std::move(profile);
    result.vignetting_centre = centre;
    // The distortion centre is another one and must not be used.
    result.centre = {0.1, 0.9};
    return result;
}

// Brightness 1 at the centre falling linearly to 0.5 at the farthest corner.
io::RadialProfile linear_falloff() { return {{0.0, 1.0}, {1.0, 0.5}}; }

// A lens whose fall-off is steep towards the corners.
io::RadialProfile steep_falloff() {
    // The slope grows from 0.1 per unit of radius at the centre to 1.15 in the last fifth, and the
    // gain at the corner reaches 1 / 0.41 = 2.44.
    return {{0.0, 0.3, 0.6, 0.8, 1.0}, {1.0, 0.97, 0.82, 0.64, 0.41}};
}

// The argument is fixed because the correction is the one thing lens_vignetting_data can refuse.
void expect_unusable(const Error& error, const std::string& reason) {
    EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
    EXPECT_EQ(error.message(), "the vignetting correction is not usable");
    EXPECT_EQ(error.details().at("argument"), DetailValue(std::string("correction")));
    EXPECT_EQ(error.details().at("reason"), DetailValue(reason));
}

TEST(LensVignettingData, NothingWithoutAVignettingProfile) {
    io::LensCorrection none;
    none.distortion = io::RadialProfile{{0.0, 1.0}, {1.0, 1.01}};
    EXPECT_FALSE(lens_vignetting_data(none).value().has_value());
}

TEST(LensVignettingData, GainsAreTheInverseBrightnessAlongTheRadius) {
    // A profile with a single entry holds its value at every radius, so the whole table is 1.
    const LensVignettingData flat =
        lens_vignetting_data(correction({{0.0}, {1.0}})).value().value();
    for (const float gain : flat.gains) EXPECT_EQ(gain, 1.0f);

    const LensVignettingData falling =
        lens_vignetting_data(correction(linear_falloff(), {0.25, 0.75})).value().value();
    EXPECT_EQ(falling.centre, (io::LensCentre{0.25, 0.75}));
    EXPECT_EQ(falling.gains[0], 1.0f);
    // Entry 32 is radius 0.5, where the brightness is 0.75. The gain is the inverse of the
    // interpolated brightness, 1.333; interpolating between the end gains 1 and 2 would give 1.5.
    EXPECT_EQ(falling.gains[32], static_cast<float>(1.0 / 0.75));
    EXPECT_EQ(falling.gains[64], 2.0f);
    for (std::size_t i = 1; i < falling.gains.size(); ++i) {
        EXPECT_GT(falling.gains[i], falling.gains[i - 1]) << i;
    }
}

TEST(LensVignettingData, RefusesACentreOutsideTheImageAndDarkProfiles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN appears once in each coordinate, since a check of x alone would let the last centre
    // through.
    const io::LensCentre outside[] = {{1.0001, 0.5}, {0.5, -0.0001}, {nan, 0.5}, {0.5, nan}};
    for (const io::LensCentre& centre : outside) {
        const auto data = lens_vignetting_data(correction(linear_falloff(), centre));
        ASSERT_FALSE(data.ok()) << centre.x << ", " << centre.y;
        expect_unusable(data.error(), "the optical centre lies outside the image");
    }
    // The corners of the image are still inside.
    EXPECT_TRUE(lens_vignetting_data(correction(linear_falloff(), {1.0, 0.0})).ok());

    // A brightness of 0 would need an infinite gain. The second profile has good ends and a bad
    // middle, so each entry counts and not just the outer ones. An infinite brightness is refused
    // for the same reason text: its gain would be 0.
    const io::RadialProfile dark[] = {
        {{0.0, 1.0}, {1.0, 0.0}},
        {{0.0, 0.5, 1.0}, {1.0, -0.2, 0.5}},
        {{0.0}, {std::numeric_limits<double>::infinity()}},
    };
    for (const io::RadialProfile& profile : dark) {
        const auto data = lens_vignetting_data(correction(profile));
        ASSERT_FALSE(data.ok());
        expect_unusable(data.error(), "a recorded brightness is not positive");
    }
}

TEST(LensVignettingNode, DescribesHashesAndRefuses) {
    const LensVignettingData data =
        lens_vignetting_data(correction(steep_falloff(), {0.4, 0.55})).value().value();
    const LensVignettingNode node(data);
    EXPECT_EQ(node.name(), "lens_vignetting");
    EXPECT_EQ(node.version(), 1u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);

    ImageDescriptor input = palomir::testing::image_descriptor(30, 20);
    // A white level set by hand shows that the node passes on what it receives.
    input.white = 4.0f;
    const ImageDescriptor output = node.output_descriptor({&input, 1}).value();
    EXPECT_EQ(output.size, input.size);
    EXPECT_EQ(output.white, 4.0f);
    // Each output pixel needs just the input pixel at the same place, so the region comes back
    // unchanged.
    EXPECT_EQ(node.input_region(0, {5, 6, 7, 8}, {&input, 1}), (pipeline::PixelRegion{5, 6, 7, 8}));
    // One descriptor has the wrong layout, the other the wrong encoding, and both must give the
    // same error.
    const ImageDescriptor refused[] = {
        palomir::testing::image_descriptor(8, 8, PixelLayout::single_channel,
                                           PixelEncoding::scene_linear),
        palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                           PixelEncoding::camera_rgb),
    };
    for (const ImageDescriptor& bad : refused) {
        EXPECT_EQ(node.output_descriptor({&bad, 1}).error(),
                  detail::input_error("lens_vignetting", "expected four-channel linear Rec.2020"));
    }

    // Rebuilds the hash by hand: the centre as two doubles, then the gains as floats in table
    // order. Changing the order or a type in the node changes the hash and fails here.
    Hasher expected;
    expected.add_double(0.4).add_double(0.55);
    for (const float gain : data.gains) expected.add_float(gain);
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
    // The gains stay the same and the centre moves by 0.01, so the centre must take part in the
    // hash.
    LensVignettingData moved = data;
    moved.centre.x = 0.41;
    Hasher other;
    LensVignettingNode(moved).hash(other);
    EXPECT_NE(other.finish(), expected.finish());
}

TEST(LensVignettingNode, ParametersMeasureFromTheWholeImage) {
    // The centre is scaled by the full image size, 0.25 * 400 = 100 and 1.0 * 300 = 300, and the
    // region's own position does not shift it. Otherwise tiles of one image would measure from
    // different centres.
    const auto p = detail::vignetting_parameters({0.25, 1.0}, {400, 300}, {7, 8, 9, 10, 11, 12});
    EXPECT_EQ(p.geometry.x, 7u);
    EXPECT_EQ(p.geometry.input_y, 12u);
    EXPECT_EQ(p.centre_x, 100.0f);
    EXPECT_EQ(p.centre_y, 300.0f);
    // The farthest corner is (400, 0).
    EXPECT_EQ(p.max_radius, static_cast<float>(std::sqrt(300.0 * 300.0 + 300.0 * 300.0)));
}

TEST(LensVignettingNode, AFlatProfileLeavesTheImageUnchanged) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor input = palomir::testing::image_descriptor(21, 13);
    const std::vector<float> values = palomir::testing::pattern_values(input, 2);
    const NodeId source = rig.add_values(graph, input, values);
    const NodeId id = *graph.add(
        std::make_shared<LensVignettingNode>(
            lens_vignetting_data(correction({{0.0}, {1.0}}, {0.3, 0.6})).value().value()),
        std::span(&source, 1));
    const pipeline::CpuImage rendered = rig.render(graph, id, {0, 0, 21, 13}, 7).value();
    // The sizes must agree before memcmp reads both buffers over the same length.
    ASSERT_EQ(rendered.values.size(), values.size());
    // Bytes are compared, which is stricter than ==: it also tells -0 from 0.
    EXPECT_EQ(std::memcmp(rendered.values.data(), values.data(), values.size() * sizeof(float)), 0);
}

TEST(LensVignettingNode, GainsFollowTheDistanceFromTheCentre) {
    // Centre at the top-left corner: the farthest corner is the diagonal away.
    const LensVignettingData data =
        lens_vignetting_data(correction(linear_falloff(), {0.0, 0.0})).value().value();
    palomir::testing::OperatorRig rig;
    Graph graph;
    constexpr std::uint32_t width = 24;
    constexpr std::uint32_t height = 10;
    const ImageDescriptor input = palomir::testing::image_descriptor(width, height);
    // With every input value at 1, each output colour value is the gain itself.
    const NodeId source =
        rig.add_values(graph, input, std::vector<float>(std::size_t{width} * height * 4, 1.0f));
    const NodeId id = *graph.add(std::make_shared<LensVignettingNode>(data), std::span(&source, 1));
    const pipeline::CpuImage out =
        palomir::testing::reference_render(graph, id, {0, 0, width, height});

    // The sides are chosen so that the diagonal is a whole number: sqrt(576 + 100) = 26.
    const float diagonal = static_cast<float>(std::sqrt(24.0 * 24.0 + 10.0 * 10.0));
    const auto gain_at = [&](float t) {
        // The index stops at 63 so that i + 1 stays inside the table when t reaches 64.
        const auto i = std::min(static_cast<std::size_t>(t), std::size_t{63});
        return data.gains[i] + (t - static_cast<float>(i)) * (data.gains[i + 1] - data.gains[i]);
    };
    // The first pixel's centre is (0.5, 0.5), so t is 0.7071 / 26 * 64 = 1.74, between entries 1
    // and 2.
    const float t0 = std::sqrt(0.5f) / diagonal * 64.0f;
    // Exact equality needs gain_at to do the same float operations as the reference; rearranging
    // the formula can break it.
    EXPECT_EQ(out.values[0], gain_at(t0));
    // The fourth channel is not multiplied: it stays 1 although the gain here is about 1.014.
    EXPECT_EQ(out.values[3], 1.0f);
    // The last pixel's centre lies half a pixel in from the farthest corner.
    const float last = out.values[4 * (std::size_t{width} * height - 1)];
    // The last pixel's distance is sqrt(23.5^2 + 9.5^2) = 25.35, or 0.975 of the radius, where the
    // brightness is 0.513 and the gain about 1.95.
    EXPECT_GT(last, 1.9f);
    EXPECT_LT(last, 2.0f);
    EXPECT_GT(last, out.values[0]);
}

TEST(LensVignettingNode, MatchesItsReference) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(41, 27), 4);
    // Unequal sides and a centre off both axes make swapped coordinates or a wrongly chosen
    // farthest corner show up in the comparison.
    const NodeId id = *graph.add(
        std::make_shared<LensVignettingNode>(
            lens_vignetting_data(correction(steep_falloff(), {0.62, 0.35})).value().value()),
        std::span(&source, 1));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, id));
}

using LensVignettingDeathTest = ::testing::Test;

TEST_F(LensVignettingDeathTest, DataBreakingTheInvariantsAreContractFailures) {
    LensVignettingData data = lens_vignetting_data(correction(linear_falloff())).value().value();
    // Changing the finished data goes around the checks in lens_vignetting_data. One bad entry in
    // the middle of the table must be enough.
    LensVignettingData zero_gain = data;
    zero_gain.gains[10] = 0.0f;
    // The expected report quotes the condition as source text, so rewording the check in the node
    // means changing this string too.
    EXPECT_DEATH(LensVignettingNode{zero_gain},
                 palomir::testing::contract_report(
                     "std::ranges::all_of(data_.gains, [](float gain) { return std::isfinite(gain) "
                     "&& gain > 0.0F; })",
                     "the vignetting gains are finite and positive"));
    // Starts again from the good data so that the centre is the sole broken rule.
    LensVignettingData outside = data;
    outside.centre.y = 1.5;
    EXPECT_DEATH(LensVignettingNode{outside},
                 palomir::testing::contract_report("centre_valid(data_.centre)",
                                                   "the optical centre lies in the image"));
}

}  // namespace
}  // namespace palomir::operators
