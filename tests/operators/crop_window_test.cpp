/*
 * Checks how a fractional rectangle becomes a pixel window and how a node crops an image to that
 * window. The first tests call crop_window_data alone, for the rounding and the order of its
 * refusals. The next ones ask an unrendered node for its descriptor, input region and hash. The
 * render tests then send known pixels through a small graph and compare the result with the source
 * values, with the CPU twin, or with half floats read back from a texture. The death test covers
 * the contract of the constructor.
 */
#include "palomir/operators/crop_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/kernels/half.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::ImageSize;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;
using pipeline::PixelRegion;

using palomir::testing::k_nan;

// Wraps the window in a node and appends it behind input. The result of graph.add is dereferenced
// unchecked, so the window must lie within the image that input describes.
NodeId add_crop(Graph& graph, NodeId input, PixelRegion window) {
    const NodeId inputs[] = {input};
    return *graph.add(std::make_shared<CropWindowNode>(CropWindowData{window}), inputs);
}

TEST(CropWindowData, RoundsTheEdgesToTheNearestPixels) {
    const struct {
        CropRectangle rectangle;
        ImageSize size;
        PixelRegion window;
    } cases[] = {
        {{0.0, 0.0, 1.0, 1.0}, {6000, 4000}, {0, 0, 6000, 4000}},
        // 25.25 and 75.75 become 25 and 76.
        {{0.25, 0.25, 0.75, 0.75}, {101, 101}, {25, 25, 51, 51}},
        // Halves go away from zero: 2.5 -> 3, 7.5 -> 8.
        {{0.25, 0.5, 0.75, 0.9}, {10, 5}, {3, 3, 5, 2}},
        {{0.0, 0.0, 0.001, 1.0}, {1000, 1}, {0, 0, 1, 1}},
    };
    // The edges are rounded and the size is their difference. In the 10x5 case the edges 2.5, 2.5,
    // 7.5 and 4.5 become 3, 3, 8 and 5, which leaves a window 5 wide and 2 high.
    for (const auto& c : cases) {
        const Result<CropWindowData> data = crop_window_data(c.rectangle, c.size);
        ASSERT_TRUE(data.ok()) << describe_error(data.error());
        EXPECT_EQ(data->window, c.window);
    }
}

TEST(CropWindowData, RefusesInTheOrderOfItsChecks) {
    const struct {
        CropRectangle rectangle;
        ImageSize size;
        const char* reason;
    } cases[] = {
        {{-0.1, 0.0, 1.0, 1.0}, {100, 100}, "every coordinate must be finite and in [0, 1]"},
        {{k_nan, 0.0, 1.0, 1.0}, {100, 100}, "every coordinate must be finite and in [0, 1]"},
        {{0.0, 0.0, 1.0, 1.5}, {100, 100}, "every coordinate must be finite and in [0, 1]"},
        // Every coordinate is checked before their order.
        {{0.6, 0.0, 0.4, 1.5}, {100, 100}, "every coordinate must be finite and in [0, 1]"},
        {{0.6, 0.0, 0.4, 1.0}, {100, 100}, "left must be below right and top below bottom"},
        {{0.0, 0.5, 1.0, 0.5}, {100, 100}, "left must be below right and top below bottom"},
        {{0.5, 0.0, 0.5001, 1.0}, {1000, 800}, "the rectangle has no pixels in a 1000x800 image"},
        {{0.0, 0.1, 1.0, 0.2}, {100, 2}, "the rectangle has no pixels in a 100x2 image"},
        {{0.0, 0.0, 1.0, 1.0}, {0, 10}, "the rectangle has no pixels in a 0x10 image"},
    };
    // A valid rectangle can still round to nothing: 0.5 and 0.5001 of 1000 columns both become
    // 500, and 0.1 and 0.2 of 2 rows both become 0. That is why the pixel check needs the image
    // size and comes last.
    for (const auto& c : cases) {
        const Result<CropWindowData> data = crop_window_data(c.rectangle, c.size);
        ASSERT_FALSE(data.ok()) << c.reason;
        EXPECT_EQ(data.error(),
                  invalid_argument("rectangle", c.reason, "the crop window cannot be computed"));
    }
}

TEST(CropWindowNode, DescribesTheWindowOfItsInput) {
    // The window ends at 5 + 20 = 25 and 7 + 10 = 17, so the 25x17 inputs below are the smallest
    // that can hold it.
    const CropWindowNode node(CropWindowData{{5, 7, 20, 10}});
    EXPECT_EQ(node.name(), "crop_window");
    EXPECT_EQ(node.version(), 1u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);

    // Any colour encoding is taken.
    for (const PixelEncoding encoding :
         {PixelEncoding::scene_linear, PixelEncoding::output, PixelEncoding::camera_rgb}) {
        ImageDescriptor input =
            palomir::testing::image_descriptor(25, 17, PixelLayout::four_channel, encoding);
        // Set by hand so that the check below shows the value being carried over from the input.
        input.white = 3.0f;
        const Result<ImageDescriptor> output = node.output_descriptor({&input, 1});
        ASSERT_TRUE(output.ok()) << describe_error(output.error());
        EXPECT_EQ(output->size, (ImageSize{20, 10}));
        EXPECT_EQ(output->encoding, encoding);
        EXPECT_EQ(output->white, 3.0f);
    }
    const ImageDescriptor input = palomir::testing::image_descriptor(25, 17);
    // A region of the output is moved by the window's origin and keeps its size: (3, 2) becomes (3
    // + 5, 2 + 7) = (8, 9). No margin is added, since a crop reads one input pixel for each output
    // pixel.
    EXPECT_EQ(node.input_region(0, {0, 0, 20, 10}, {&input, 1}), (PixelRegion{5, 7, 20, 10}));
    EXPECT_EQ(node.input_region(0, {3, 2, 4, 1}, {&input, 1}), (PixelRegion{8, 9, 4, 1}));

    // The hash takes the four 32-bit numbers as raw bytes in the order x, y, width, height.
    // Another order or width of these fields would change the key.
    const std::uint32_t values[] = {5, 7, 20, 10};
    Hasher expected;
    expected.add_bytes(std::as_bytes(std::span(values)));
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

TEST(CropWindowNode, RefusesMosaicsOneChannelAndWindowsPastTheInput) {
    const CropWindowNode node(CropWindowData{{5, 7, 20, 10}});
    // At 40x40 the window fits easily, so the colour filter array is the one thing left to refuse.
    ImageDescriptor mosaic = palomir::testing::image_descriptor(40, 40);
    const io::CfaColor colors[] = {io::CfaColor::red, io::CfaColor::green, io::CfaColor::green,
                                   io::CfaColor::blue};
    mosaic.cfa = io::CfaPattern(2, 2, colors);
    const struct {
        ImageDescriptor input;
        const char* reason;
    } cases[] = {
        {palomir::testing::image_descriptor(40, 40, PixelLayout::single_channel,
                                            PixelEncoding::data),
         "expected four channels without a colour filter array"},
        {mosaic, "expected four channels without a colour filter array"},
        {palomir::testing::image_descriptor(24, 17),
         "the 20x10 window at (5, 7) does not lie within the 24x17 image"},
        {palomir::testing::image_descriptor(25, 16),
         "the 20x10 window at (5, 7) does not lie within the 25x16 image"},
    };
    // The last two inputs are each one pixel short on one axis: 25 columns are needed and 24
    // given, then 17 rows are needed and 16 given.
    for (const auto& c : cases) {
        const Result<ImageDescriptor> output = node.output_descriptor({&c.input, 1});
        ASSERT_FALSE(output.ok()) << c.reason;
        EXPECT_EQ(output.error().details().at("reason"), DetailValue(std::string(c.reason)));
    }
}

TEST(CropWindowNode, CopiesTheWindowWithAlpha) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(31, 23);
    const std::vector<float> values = palomir::testing::pattern_values(descriptor, 6);
    const NodeId crop = add_crop(graph, rig.add_values(graph, descriptor, values), {4, 9, 13, 11});
    Result<pipeline::CpuImage> image = rig.render(graph, crop, {0, 0, 13, 11}, 8);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    for (std::uint32_t y = 0; y < 11; ++y) {
        for (std::uint32_t x = 0; x < 13; ++x) {
            for (std::size_t c = 0; c < 4; ++c) {
                // Output (0, 0) comes from input (4, 9), whose first value is at (9 * 31 + 4) * 4
                // = 1132. The comparison is exact and includes alpha, because a crop does no
                // arithmetic on float pixels.
                ASSERT_EQ(image->value(x, y, c), values[((y + 9) * 31 + x + 4) * 4 + c]);
            }
        }
    }
}

TEST(CropWindowNode, MatchesItsTwinOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    // The windows are the whole image, an inner part, and a single column at the right edge, where
    // 66 + 1 = 67.
    for (const PixelRegion window :
         {PixelRegion{0, 0, 67, 45}, PixelRegion{9, 4, 41, 37}, PixelRegion{66, 0, 1, 45}}) {
        Graph graph;
        const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 2);
        EXPECT_TRUE(
            palomir::testing::matches_reference(rig, graph, add_crop(graph, source, window)));
    }
}

// A render whose one tile is the whole region writes the last node straight
// into the destination, which may hold half floats: the crop converts.
TEST(CropWindowNode, ConvertsIntoAHalfFloatDestination) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(30, 20);
    const std::vector<float> values = palomir::testing::pattern_values(descriptor, 8);
    const NodeId crop = add_crop(graph, rig.add_values(graph, descriptor, values), {6, 3, 17, 12});
    Result<pipeline::GpuExecutor> executor = pipeline::GpuExecutor::create(
        rig.device(), rig.kernels(), palomir::testing::roomy_budgets());
    ASSERT_TRUE(executor.ok()) << describe_error(executor.error());
    // The texture has exactly the size of the rendered region and stores four half floats per
    // pixel.
    Result<gpu::Texture> destination = rig.device().create_texture(
        {17, 12, gpu::PixelFormat::rgba16_float, gpu::StorageMode::shared,
         gpu::TextureUsage::shader_read_write, "half destination"});
    ASSERT_TRUE(destination.ok()) << describe_error(destination.error());
    const CancellationToken token;
    // The limit of 64 exceeds both 17 and 12, so the region stays in one tile and the crop itself
    // writes to the destination.
    const Status rendered =
        executor->render_into(graph, crop, {0, 0, 17, 12}, *destination, {64}, token);
    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());

    std::vector<std::byte> bytes(destination->pixel_bytes());
    destination->read_pixels(bytes);
    // 17 * 12 * 4 * 2 = 1632 bytes means that the rows follow each other without padding, which
    // the index (y * 17 + x) * 4 + c below relies on.
    ASSERT_EQ(bytes.size(), std::size_t{17} * 12 * 4 * sizeof(std::uint16_t));
    std::vector<std::uint16_t> halves(bytes.size() / sizeof(std::uint16_t));
    // Copying the bytes avoids reading them through a pointer of another type.
    std::memcpy(halves.data(), bytes.data(), bytes.size());
    for (std::uint32_t y = 0; y < 12; ++y) {
        for (std::uint32_t x = 0; x < 17; ++x) {
            for (std::size_t c = 0; c < 4; ++c) {
                const float source = values[((y + 3) * 30 + x + 6) * 4 + c];
                // Bit patterns are compared, so the conversion on the way to the texture has to
                // round just as float_to_half does.
                ASSERT_EQ(halves[(y * 17 + x) * 4 + c], kernels::float_to_half(source))
                    << x << ", " << y << ", " << c;
            }
        }
    }
}

using CropWindowDeathTest = ::testing::Test;

// The data is a plain aggregate and can hold an empty window; the node's constructor is what stops
// it. Width and height are set to zero in turn, as either one alone makes the window empty.
TEST_F(CropWindowDeathTest, TheWindowIsNotEmpty) {
    const std::string report =
        palomir::testing::contract_report("!data_.window.empty()", "the crop window is not empty");
    EXPECT_DEATH(CropWindowNode(CropWindowData{{3, 3, 0, 5}}), report);
    EXPECT_DEATH(CropWindowNode(CropWindowData{{3, 3, 5, 0}}), report);
}

}  // namespace
}  // namespace palomir::operators
