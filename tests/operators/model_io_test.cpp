/*
 * Checks the steps between a picture in linear Rec.2020 and a model with its own primaries and
 * value encoding. In the graph, add_model_input converts the picture, add_model_change brings a
 * stored ModelChange to the picture's size, and add_change adds it at an amount from 0 to 1.
 * Outside the graph, model_encoding picks a scale and a white from the pixels, and
 * encode_model_value and decode_model_value must be given that same pair to undo each other.
 * Unsuitable input comes back as an error, while broken contracts end the process.
 */
#include "palomir/operators/model_io.hpp"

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
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/half.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/model_colors.hpp"
#include "palomir/operators/super_resolution.hpp"

namespace palomir::operators {
namespace {

using pipeline::CachePolicy;
using pipeline::Graph;
using pipeline::ImageSize;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

// A change of width x height whose samples follow a pattern from -1 to 1,
// stored as half floats in a device buffer of `bytes` bytes (0: just enough).
std::shared_ptr<const ModelChange> make_change(palomir::testing::OperatorRig& rig,
                                               std::uint32_t width, std::uint32_t height,
                                               std::uint64_t key = 7, std::size_t bytes = 0) {
    // Widening before the multiplication keeps the product out of 32 bits. A 4 x 4 change has 3 *
    // 4 * 4 = 48 samples and needs 96 bytes.
    const std::size_t samples = 3 * std::size_t{width} * height;
    if (bytes == 0) bytes = samples * 2;
    Result<gpu::Buffer> buffer = rig.device().create_buffer(bytes, "change");
    PALOMIR_CHECK(buffer.ok(), "the test change's buffer is made");
    // The pattern fills the buffer, whatever the sample count, so a buffer made too short on
    // purpose is still written within its bounds.
    std::vector<std::uint16_t> halves(bytes / 2);
    for (std::size_t i = 0; i < halves.size(); ++i) {
        halves[i] = kernels::float_to_half(std::sin(0.37f * static_cast<float>(i)) * 0.75f);
    }
    std::memcpy(buffer->bytes().data(), halves.data(), halves.size() * 2);
    return std::make_shared<const ModelChange>(
        ModelChange{width, height, std::move(buffer).value(), Hash128{key, key + 1}});
}

std::vector<std::string> names(const Graph& graph) {
    std::vector<std::string> result;
    for (std::uint32_t i = 0; i < graph.size(); ++i) {
        result.emplace_back(graph.node(NodeId{i}).name());
    }
    return result;
}

TEST(ModelInputNode, TurnsThePictureIntoTheModelsPrimaries) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(37, 19));
    const Result<NodeId> input = add_model_input(graph, source);
    ASSERT_TRUE(input.ok()) << describe_error(input.error());
    const pipeline::ImageDescriptor& descriptor = graph.descriptor(*input);
    EXPECT_EQ(descriptor.encoding, PixelEncoding::data);
    EXPECT_EQ(descriptor.size.width, 37u);
    EXPECT_EQ(descriptor.white, 1.0f);
    EXPECT_FALSE(descriptor.output_color.has_value());
    EXPECT_EQ(graph.node(*input).cache_policy(), CachePolicy::none);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, *input));

    // Rec.2020 white stays white in the models' primaries; alpha is dropped.
    Graph white;
    // The pixel goes in with alpha 1, so a fourth value of 0 in the result shows that alpha was
    // cleared and not copied.
    const NodeId one =
        rig.add_values(white, palomir::testing::image_descriptor(1, 1), {1.0f, 1.0f, 1.0f, 1.0f});
    const Result<pipeline::CpuImage> image =
        rig.render(white, *add_model_input(white, one), {0, 0, 1, 1}, 16);
    ASSERT_TRUE(image.ok());
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(image->values[c], 1.0f, 1e-6f);
    EXPECT_EQ(image->values[3], 0.0f);
}

TEST(ModelInputNode, RefusesWhatIsNotLinearRec2020) {
    palomir::testing::OperatorRig rig;
    for (const pipeline::ImageDescriptor& descriptor :
         {palomir::testing::image_descriptor(4, 4, PixelLayout::single_channel,
                                             PixelEncoding::data),
          palomir::testing::image_descriptor(4, 4, PixelLayout::four_channel,
                                             PixelEncoding::camera_rgb),
          palomir::testing::image_descriptor(4, 4, PixelLayout::four_channel,
                                             PixelEncoding::display_linear)}) {
        Graph graph;
        const NodeId source = rig.add_source(graph, descriptor);
        const Result<NodeId> input = add_model_input(graph, source);
        ASSERT_FALSE(input.ok());
        EXPECT_EQ(input.error(),
                  detail::input_error("model.input", "expected four channels of linear Rec.2020"));
    }
}

TEST(ModelChangeNode, BringsTheChangeToThePicturesSize) {
    // The target is 29 x 17 throughout. model.change resamples the width itself, and a second node
    // follows only when the height differs. In these cases the first node is a checkpoint when it
    // resamples the width and no vertical pass follows: 13 x 17 is one, while 29 x 17 resamples
    // nothing and 13 x 40 goes on to the vertical pass.
    const struct {
        ImageSize change;
        std::vector<std::string> nodes;
        CachePolicy policy;
    } cases[] = {
        {{29, 17}, {"model.change"}, CachePolicy::none},
        {{13, 17}, {"model.change"}, CachePolicy::checkpoint},
        {{61, 17}, {"model.change"}, CachePolicy::checkpoint},
        {{29, 8}, {"model.change", "resample.vertical"}, CachePolicy::none},
        {{13, 40}, {"model.change", "resample.vertical"}, CachePolicy::none},
    };
    for (const auto& c : cases) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        const Result<NodeId> change =
            add_model_change(graph, make_change(rig, c.change.width, c.change.height), {29, 17});
        ASSERT_TRUE(change.ok()) << describe_error(change.error());
        EXPECT_EQ(names(graph), c.nodes) << c.change.width << "x" << c.change.height;
        EXPECT_EQ(graph.node(NodeId{0}).cache_policy(), c.policy);
        EXPECT_EQ(graph.descriptor(NodeId{0}).size.width, 29u);
        EXPECT_EQ(graph.descriptor(NodeId{0}).size.height, c.change.height);
        EXPECT_EQ(graph.descriptor(*change).size.height, 17u);
        EXPECT_EQ(graph.descriptor(*change).encoding, PixelEncoding::scene_linear);
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, NodeId{0})) << c.change.width;
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, *change)) << c.change.width;
    }
}

TEST(ModelChangeNode, ReadsTheHalfFloatPlanes) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    std::shared_ptr<const ModelChange> change = make_change(rig, 5, 3);
    const Result<NodeId> node = add_model_change(graph, change, {5, 3});
    ASSERT_TRUE(node.ok());
    const Result<pipeline::CpuImage> image = rig.render(graph, *node, {0, 0, 5, 3}, 16);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    const std::span<const std::uint16_t> planes = change->planes();
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 5; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                // Planes are stored one after another, 5 * 3 = 15 values each, while the image is
                // addressed by pixel and channel: x = 2, y = 1, c = 1 reads planes[15 + 5 + 2] =
                // planes[22]. The sizes agree, so nothing is interpolated and equality is exact.
                EXPECT_EQ(image->value(x, y, c),
                          kernels::half_to_float(planes[c * 15 + y * 5 + x]));
            }
            EXPECT_EQ(image->value(x, y, 3), 0.0f);
        }
    }
}

TEST(ModelChangeNode, KeysFollowTheChange) {
    palomir::testing::OperatorRig rig;
    // Each call builds a new graph and a new buffer, so equal hashes show that addresses play no
    // part. The samples do not depend on the key either, so a different hash for key 2 comes from
    // the key alone.
    const auto key_of = [&](std::uint64_t key, ImageSize size) {
        Graph graph;
        EXPECT_TRUE(add_model_change(graph, make_change(rig, 8, 8, key), size).ok());
        return graph.hash(NodeId{0});
    };
    EXPECT_EQ(key_of(1, {8, 8}), key_of(1, {8, 8}));
    EXPECT_NE(key_of(1, {8, 8}), key_of(2, {8, 8}));
    EXPECT_NE(key_of(1, {8, 8}), key_of(1, {9, 8}));
}

TEST(AddModelChange, ReturnsTheResamplingError) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const Result<NodeId> empty = add_model_change(graph, make_change(rig, 4, 4), {0, 4});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), invalid_argument("output_size", "the output size must not be empty",
                                              "the image cannot be resampled"));
    EXPECT_EQ(graph.size(), 0u);
}

TEST(AddChangeNode, AddsTheChangeAtTheAmount) {
    for (const double amount : {0.0, 0.37, 1.0}) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(29, 17));
        const NodeId change = *add_model_change(graph, make_change(rig, 13, 9), {29, 17});
        const Result<NodeId> sum = add_change(graph, picture, change, amount);
        ASSERT_TRUE(sum.ok()) << describe_error(sum.error());
        EXPECT_EQ(graph.node(*sum).name(), "model.add_change");
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, *sum)) << amount;
        if (amount == 0.0) {
            const pipeline::CpuImage out =
                palomir::testing::reference_render(graph, *sum, {0, 0, 29, 17});
            const pipeline::CpuImage in =
                palomir::testing::reference_render(graph, picture, {0, 0, 29, 17});
            EXPECT_TRUE(palomir::testing::same_image(out, in));
        }
    }
}

TEST(AddChangeNode, RefusesAChangeOfAnotherSize) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(8, 8));
    const NodeId change = rig.add_source(graph, palomir::testing::image_descriptor(8, 7));
    const NodeId weights = rig.add_source(
        graph,
        palomir::testing::image_descriptor(8, 8, PixelLayout::single_channel, PixelEncoding::data));
    const Error refused = detail::input_error("model.add_change",
                                              "expected linear Rec.2020 and a change of its size");
    EXPECT_EQ(add_change(graph, picture, change, 0.5).error(), refused);
    EXPECT_EQ(add_change(graph, picture, weights, 0.5).error(), refused);
}

TEST(ModelIoContracts, RefuseProgrammingErrors) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(4, 4));
    EXPECT_DEATH((void)add_model_change(graph, nullptr, {4, 4}), "a change has samples");
    EXPECT_DEATH((void)add_change(graph, picture, picture, 1.5), "the amount is from 0 to 1");
    // NaN compares false with everything, so the check must ask whether the amount lies inside the
    // range; asking whether it lies outside would let NaN through.
    EXPECT_DEATH(
        (void)add_change(graph, picture, picture, std::numeric_limits<double>::quiet_NaN()),
        "the amount is from 0 to 1");
    // 4 x 4 needs 96 bytes, and 40 hold just 20 halves. Making the change succeeds; the size is
    // checked when planes() is called.
    const std::shared_ptr<const ModelChange> short_change = make_change(rig, 4, 4, 7, 40);
    EXPECT_DEATH((void)short_change->planes(), "the buffer holds the change's samples");
    const std::vector<float> none;
    EXPECT_DEATH((void)model_encoding(none, 1, false), "the image holds every pixel");
}

// `pixels` grey pixels of value `v` with alpha `alpha`.
std::vector<float> grey(std::size_t pixels, float v, float alpha = 1.0f) {
    std::vector<float> rgba;
    for (std::size_t i = 0; i < pixels; ++i) rgba.insert(rgba.end(), {v, v, v, alpha});
    return rgba;
}

TEST(ModelEncoding, BringsTheMedianToMiddleGrey) {
    const std::vector<float> mid = grey(5, 0.09f);
    // The scale is 0.18 / median, here 0.18 / 0.09 = 2. The brightest scaled value is 0.18, below
    // the floor of 1 for white.
    const ModelEncoding doubled = model_encoding(mid, 5, false);
    EXPECT_NEAR(doubled.scale, 2.0f, 1e-6f);
    EXPECT_EQ(doubled.white, 1.0f);

    // The scale is limited to the range 1/16 to 16. A median of 0 has no finite quotient and takes
    // the upper limit, and 0.18 / 50 = 0.0036 is raised to 0.0625.
    EXPECT_EQ(model_encoding(grey(3, 0.0f), 3, false).scale, 16.0f);
    EXPECT_EQ(model_encoding(grey(3, 50.0f), 3, false).scale, 0.0625f);

    // Median 0.18 gives scale 1; the 99.9th percentile peak of 1001 pixels
    // is the second largest, 3.
    std::vector<float> bright = grey(1001, 0.18f);
    // The outliers sit in red of pixel 999 and green of pixel 1000, so the peak has to look at
    // more than one channel. Sorted from index 0, the percentile falls on 0.999 * 1000 = 999,
    // which holds 3, and the single 9 is ignored. The other 999 pixels hold the median at 0.18.
    bright[4 * 999] = 3.0f;
    bright[4 * 1000 + 1] = 9.0f;
    const ModelEncoding encoding = model_encoding(bright, 1001, false);
    EXPECT_NEAR(encoding.scale, 1.0f, 1e-6f);
    EXPECT_NEAR(encoding.white, 3.0f, 1e-6f);
}

TEST(ModelEncoding, LeavesMarkedPixelsOutUnlessAllAreMarked) {
    // Two unmarked pixels at 0.045 and three marked at 0.9.
    std::vector<float> rgba = grey(2, 0.045f, 0.0f);
    const std::vector<float> marked = grey(3, 0.9f, 1.0f);
    rgba.insert(rgba.end(), marked.begin(), marked.end());
    // Alpha 1 marks a pixel. With exclusion the median is 0.045 and the scale 0.18 / 0.045 = 4;
    // without it the third of five sorted values is 0.9 and the scale 0.2. When exclusion would
    // leave no pixel, all are used, giving 0.2 again.
    EXPECT_NEAR(model_encoding(rgba, 5, true).scale, 4.0f, 1e-5f);
    EXPECT_NEAR(model_encoding(rgba, 5, false).scale, 0.2f, 1e-6f);
    EXPECT_NEAR(model_encoding(marked, 3, true).scale, 0.2f, 1e-6f);
}

TEST(ModelEncoding, SuperResolutionKeepsTheScaleWithWhiteOne) {
    std::vector<float> rgba = grey(1001, 0.09f);
    // Twenty of 1001 pixels are about 2 percent, enough to move the 99.9th percentile and raise
    // white above 1, but far too few to move the median.
    for (std::size_t i = 0; i < 20; ++i) rgba[4 * i] = 40.0f;
    const ModelEncoding plain = model_encoding(rgba, 1001, false);
    const ModelEncoding super = super_resolution_encoding(rgba, 1001);
    EXPECT_GT(plain.white, 1.0f);
    EXPECT_EQ(super.scale, plain.scale);
    EXPECT_EQ(super.white, 1.0f);
    // The shoulder vanishes: values up to 1/scale are only scaled and encoded.
    const float s = super.scale;
    // 0.9 lies above 0.8, where the shoulder starts for a larger white, so a plain sRGB result
    // here shows that white 1 leaves no shoulder.
    EXPECT_NEAR(encode_model_value(0.9f / s, s, 1.0f),
                1.055f * std::pow(0.9f, 0.41666666f) - 0.055f, 1e-6f);
    // Scaled values past 1 are clipped to the same code, so decoding cannot recover 7 / s.
    EXPECT_EQ(encode_model_value(1.0f / s, s, 1.0f), encode_model_value(7.0f / s, s, 1.0f));
    EXPECT_NEAR(encode_model_value(1.0f / s, s, 1.0f), 1.0f, 1e-6f);
}

TEST(ModelValueEncoding, CompressesOnlyAboveTheShoulder) {
    // White is given in scaled units: 6 / 2 = 3 is the input that reaches 1.
    const float scale = 2.0f;
    const float white = 6.0f;
    // White reaches 1.
    EXPECT_NEAR(encode_model_value(white / scale, scale, white), 1.0f, 1e-6f);
    // At and below 0.8 / scale only the sRGB curve applies.
    for (const float x : {0.0001f, 0.1f, 0.25f, 0.4f}) {
        // The samples reach both branches of the sRGB curve: 0.0001 * 2 = 0.0002 is on the linear
        // part, and 0.4 * 2 = 0.8 is the last value before the shoulder.
        const float v = x * scale;
        const float srgb =
            v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
        EXPECT_EQ(encode_model_value(x, scale, white), srgb) << x;
    }
    // Above it the shoulder compresses: less than the plain curve.
    EXPECT_LT(encode_model_value(1.0f, scale, white), 1.0f);
    // Decoding gives the value back over the whole range.
    for (const float x : {0.0f, 0.001f, 0.05f, 0.4f, 0.41f, 1.0f, 2.0f, 2.9f, 3.0f}) {
        // The bound is absolute up to 1 and relative above it, 6e-4 at x = 3. The inputs 0.4 and
        // 0.41 straddle the start of the shoulder, where the two directions must switch at the
        // same point.
        EXPECT_NEAR(decode_model_value(encode_model_value(x, scale, white), scale, white), x,
                    2e-4f * std::max(1.0f, x))
            << x;
    }
    // Codes above 1 decode as 1, and the overload taking a ModelEncoding agrees with the one
    // taking two floats.
    EXPECT_EQ(decode_model_value(1.5f, scale, white),
              decode_model_value(1.0f, ModelEncoding{scale, white}));
    EXPECT_EQ(encode_model_value(-1.0f, scale, white), 0.0f);
}

}  // namespace
}  // namespace palomir::operators
