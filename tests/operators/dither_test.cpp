/*
 * Checks the dither operator from its settings to rendered pixels. dither_data turns a bit depth
 * into checked data, DitherNode is built from that data, and add_dither puts the node behind a
 * source in a Graph, which OperatorRig renders in tiles. The noise test calls the kernel's own
 * hash, seeds and noise directly, while the rendering tests judge pixels by their statistics, by a
 * reference render or by a second render. Each of those tests builds its own rig and graph, adding
 * the source before the node that reads it.
 */
#include "palomir/operators/dither.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/kernels/dither.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

ImageDescriptor encoded(std::uint32_t width, std::uint32_t height) {
    return palomir::testing::image_descriptor(width, height, PixelLayout::four_channel,
                                              PixelEncoding::output);
}

// Both results are dereferenced unchecked: 8 is the accepted depth, and the input has to be one
// the node takes, four channels in the output encoding, as encoded() describes.
NodeId add_dither(Graph& graph, NodeId input) {
    const NodeId inputs[] = {input};
    return *graph.add(std::make_shared<DitherNode>(*dither_data(8)), inputs);
}

TEST(DitherData, OnlyEightBitsAreDithered) {
    EXPECT_EQ(dither_data(8)->bits, 8u);
    // 264 is 256 + 8, so its low byte is 8: a check made after narrowing to a byte would let it
    // pass.
    for (const std::uint32_t bits : {0u, 1u, 10u, 16u, 264u}) {
        const Result<DitherData> data = dither_data(bits);
        ASSERT_FALSE(data.ok()) << bits;
        EXPECT_EQ(data.error(),
                  invalid_argument("bits", "only a picture of 8 bits a channel is dithered",
                                   "the picture cannot be dithered"));
    }
}

TEST(DitherNode, DescribesItselfAndTakesOnlyTheOutputEncoding) {
    const DitherNode node(*dither_data(8));
    EXPECT_EQ(node.name(), "dither");
    EXPECT_EQ(node.version(), 1u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    // 2^8 - 1 = 255 steps span 0 to 1, so one step is the distance between neighbouring 8-bit
    // codes.
    EXPECT_EQ(node.step(), 1.0f / 255.0f);

    const ImageDescriptor input = encoded(10, 6);
    const Result<ImageDescriptor> output = node.output_descriptor({&input, 1});
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->size, input.size);
    EXPECT_EQ(output->encoding, PixelEncoding::output);

    // The first has four channels but another encoding, the second the right encoding but one
    // channel, so each half of the condition is refused on its own.
    for (const ImageDescriptor& refused :
         {palomir::testing::image_descriptor(10, 6),
          palomir::testing::image_descriptor(10, 6, PixelLayout::single_channel,
                                             PixelEncoding::output)}) {
        const Result<ImageDescriptor> result = node.output_descriptor({&refused, 1});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().details().at("reason"),
                  DetailValue(std::string("expected four channels of the output encoding")));
    }

    // The key is built by hand from one byte, the bit depth; hashing anything more, or in another
    // width, would change it.
    Hasher expected;
    expected.add_uint8(8);
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

TEST(DitherNoise, FollowsTheHashOfThePosition) {
    // The integer hash on a few values, worked by hand from its definition.
    EXPECT_EQ(kernels::dither::hash(0u), 0u);
    // Unsigned products wrap modulo 2^32. For 1 the first shift changes nothing, so the first
    // product is the multiplier 0x7feb352d itself.
    std::uint32_t v = 1u;
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    EXPECT_EQ(kernels::dither::hash(1u), v);

    // Red's first seed is 0, so at (0, 0) its first uniform is H(H(0)) = 0.
    const kernels::dither::RowSeeds seeds = kernels::dither::row_seeds(0);
    EXPECT_EQ(seeds.values[0], 0u);
    EXPECT_EQ(kernels::dither::uniform(0, seeds.values[0]), 0.0f);
    const float q = 1.0f / 255.0f;
    // Shifting right by 8 leaves 24 bits, which a float holds exactly, and the factor 2^-24 puts
    // the result in [0, 1).
    const float second =
        static_cast<float>(kernels::dither::hash(0u ^ kernels::dither::hash(0x688990c0u)) >> 8) *
        0x1p-24f;
    // Two uniforms sum to [0, 2); taking 1 off and scaling gives [-q, q).
    EXPECT_EQ(kernels::dither::noise(seeds, 0, 0, q), (0.0f + second - 1.0f) * q);
}

TEST(DitherNode, AddsBoundedZeroMeanNoiseToColourOnly) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = encoded(256, 128);
    const std::vector<float> values(std::size_t{256} * 128 * 4, 0.5f);
    const NodeId node = add_dither(graph, rig.add_values(graph, descriptor, values));
    Result<pipeline::CpuImage> image = rig.render(graph, node, {0, 0, 256, 128}, 64);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    const double q = 1.0 / 255.0;
    double sums[3] = {};
    double squares[3] = {};
    for (std::size_t i = 0; i < image->values.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            const double noise = static_cast<double>(image->values[i + c]) - 0.5;
            // One float rounding of 0.5 + n may move the sum by half an ulp of 0.5.
            ASSERT_GE(noise, -q - 3e-8) << i;
            ASSERT_LT(noise, q + 3e-8) << i;
            sums[c] += noise;
            squares[c] += noise * noise;
        }
        ASSERT_EQ(image->values[i + 3], 0.5f);
    }
    // With 32768 samples the standard error of the mean is near q / sqrt(6) / 181 = 0.0023 q, well
    // inside the 0.02 q allowed. The noise is a fixed hash, so the sums are the same on each run.
    const double count = 256.0 * 128.0;
    for (std::size_t c = 0; c < 3; ++c) {
        // Triangular on [-q, q): mean 0, variance q^2 / 6.
        EXPECT_NEAR(sums[c] / count, 0.0, 0.02 * q) << c;
        EXPECT_NEAR(squares[c] / count, q * q / 6.0, 0.05 * q * q / 6.0) << c;
    }
    // The channels get different noise.
    EXPECT_NE(image->values[0], image->values[1]);
    EXPECT_NE(image->values[1], image->values[2]);
}

TEST(DitherNode, EveryTilingGivesThePixelsOfTheTwin) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId node = add_dither(graph, rig.add_source(graph, encoded(67, 45), 5));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node));
    Result<pipeline::CpuImage> one = rig.render(graph, node, {3, 2, 60, 40}, 64);
    // 7 divides neither 60 nor 40, so some tiles are cut short. Noise taken from the place within
    // a tile would differ from the render with tiles of 64.
    Result<pipeline::CpuImage> many = rig.render(graph, node, {3, 2, 60, 40}, 7);
    ASSERT_TRUE(one.ok() && many.ok());
    EXPECT_TRUE(palomir::testing::same_image(*many, *one));
}

TEST(DitherNode, TheNoiseOfAPixelDependsOnItsPositionOnly) {
    palomir::testing::OperatorRig rig;
    Graph flat;
    // Dithering an image of zeros yields the noise itself, since 0 + n is n without rounding.
    const std::vector<float> zeros(std::size_t{40} * 30 * 4, 0.0f);
    const NodeId a = add_dither(flat, rig.add_values(flat, encoded(40, 30), zeros));
    Graph patterned;
    const ImageDescriptor descriptor = encoded(40, 30);
    const std::vector<float> values = palomir::testing::pattern_values(descriptor, 2);
    const NodeId b = add_dither(patterned, rig.add_values(patterned, descriptor, values));
    Result<pipeline::CpuImage> noise = rig.render(flat, a, {0, 0, 40, 30}, 16);
    Result<pipeline::CpuImage> dithered = rig.render(patterned, b, {0, 0, 40, 30}, 16);
    ASSERT_TRUE(noise.ok() && dithered.ok());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Every fourth sample is alpha and stays as it was. Colour is compared exactly, because
        // both sides are one float addition of the same two numbers.
        const float expected = i % 4 == 3 ? values[i] : values[i] + noise->values[i];
        ASSERT_EQ(dithered->values[i], expected) << i;
    }
}

using DitherDeathTest = ::testing::Test;

TEST_F(DitherDeathTest, TheBitsWereChecked) {
    // Filling DitherData directly goes round dither_data, so the constructor's own check has to
    // stop the 10.
    EXPECT_DEATH(DitherNode(DitherData{10}),
                 palomir::testing::contract_report("data_.bits == 8", "the dithering was checked"));
}

}  // namespace
}  // namespace palomir::operators
