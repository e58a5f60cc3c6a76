/*
 * Takes a watermark from its placement fractions to the pixels of an exported picture. Size and
 * inset are fractions of the picture's shorter side; they become a pixel rectangle, and the node
 * blends the overlay inside that rectangle. The tests climb in that order: plain functions first,
 * then the node alone with rectangles set by hand, then add_watermark building a chain of nodes,
 * and lastly a framed TIFF written and read back. Node tests add their sources to a graph before
 * the watermark, because the node takes their ids as inputs, picture first and overlay second.
 */
#include "palomir/operators/watermark.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/io/picture_frame.hpp"
#include "palomir/io/text_drawing.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "special_numbers.hpp"
#include "temp_dir.hpp"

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
// Part of the expected errors of the placement and data checks, which are compared whole, so a
// change of wording in the operator has to be made here too. The node's own input errors are built
// by detail::input_error and do not carry it.
constexpr const char* k_message = "the watermark cannot be drawn";
const Hash128 k_key{0x0123456789abcdefull, 0xfedcba9876543210ull};

// Size is judged before inset and inset before opacity. The row 0.5000001, 1.0, 0.0 breaks all
// three limits and must name size; the row 0.1, 0.2500001, 0.0 breaks two and must name inset. The
// nan row matters because every ordered comparison with nan is false: a check that looked for
// values outside the range, rather than for values not inside it, would let nan pass. Negative
// zero counts as a valid inset.
TEST(WatermarkPlacement, RefusesInTheOrderOfItsChecks) {
    const struct {
        double size, inset, opacity;
        const char* argument;  // null: passes
        const char* reason;
    } cases[] = {
        {0.5, -0.0, 1.0, nullptr, nullptr},
        {0.0001, 0.25, 0.0001, nullptr, nullptr},
        {0.5000001, 1.0, 0.0, "size", "0.5000001 is not in (0, 0.5] of the shorter side"},
        {0.0, 0.0, 1.0, "size", "0 is not in (0, 0.5] of the shorter side"},
        {k_nan, 0.0, 1.0, "size", "nan is not in (0, 0.5] of the shorter side"},
        {-0.1, 0.0, 1.0, "size", "-0.1 is not in (0, 0.5] of the shorter side"},
        {0.1, 0.2500001, 0.0, "inset", "0.2500001 is not in [0, 0.25] of the shorter side"},
        {0.1, -0.01, 1.0, "inset", "-0.01 is not in [0, 0.25] of the shorter side"},
        {0.1, 0.1, 0.0, "opacity", "0 is not in (0, 1]"},
        {0.1, 0.1, 1.5, "opacity", "1.5 is not in (0, 1]"},
    };
    for (const auto& c : cases) {
        const Status checked =
            check_watermark_placement({WatermarkAnchor::center, c.size, c.inset, c.opacity});
        if (c.argument == nullptr) {
            EXPECT_TRUE(checked.ok()) << c.size;
            continue;
        }
        ASSERT_FALSE(checked.ok()) << c.reason;
        // Compares the whole error, so a refusal that names the right argument with a differently
        // printed number still fails.
        EXPECT_EQ(checked.error(), invalid_argument(c.argument, c.reason, k_message));
    }
}

// For the first row the shorter side is 4000, so the height is 0.1 × 4000 = 400, the width 400 ×
// 400 / 200 = 800 and the inset 0.02 × 4000 = 80. That puts x at 6000 - 800 - 80 = 5120 and y at
// 4000 - 400 - 80 = 3520. An anchor in the middle of a side ignores the inset along that side: top
// gives x = (6000 - 800) / 2 = 2600.
TEST(WatermarkData, PlacesTheOverlayAtItsAnchor) {
    // In the capped row, 0.5 asks for a height of 500 and so a width of 25000; the width is cut to
    // 1000 and the height becomes 1000 × 100 / 5000 = 20. In the 4000000000 x 1 row the uncapped
    // width is 2000 × 4000000000, which overflows 32-bit arithmetic; capped to 4000, the height
    // falls far below one pixel and is raised to 1.
    const struct {
        WatermarkPlacement placement;
        ImageSize picture, overlay;
        PixelRegion expected;
    } cases[] = {
        {{WatermarkAnchor::bottom_right, 0.1, 0.02, 0.5},
         {6000, 4000},
         {400, 200},
         {5120, 3520, 800, 400}},
        {{WatermarkAnchor::top_left, 0.1, 0.02, 0.5}, {6000, 4000}, {400, 200}, {80, 80, 800, 400}},
        {{WatermarkAnchor::top, 0.1, 0.02, 0.5}, {6000, 4000}, {400, 200}, {2600, 80, 800, 400}},
        {{WatermarkAnchor::right, 0.1, 0.02, 0.5},
         {6000, 4000},
         {400, 200},
         {5120, 1800, 800, 400}},
        {{WatermarkAnchor::bottom_left, 0.1, 0.02, 0.5},
         {6000, 4000},
         {400, 200},
         {80, 3520, 800, 400}},
        // Too wide for the picture: the width is capped, the height follows.
        {{WatermarkAnchor::bottom, 0.5, 0.0, 1.0}, {1000, 1000}, {5000, 100}, {0, 980, 1000, 20}},
        // The centre on an odd difference rounds down.
        {{WatermarkAnchor::center, 0.1, 0.0, 1.0}, {101, 100}, {10, 10}, {45, 45, 10, 10}},
        // The inset leaves nothing: one pixel of room.
        {{WatermarkAnchor::top_right, 0.5, 0.25, 1.0}, {2, 2}, {1, 1}, {1, 0, 1, 1}},
        // An overlay far wider than 32 bits of pixels at the rectangle's height.
        {{WatermarkAnchor::top_left, 0.5, 0.0, 1.0},
         {4000, 4000},
         {4000000000u, 1},
         {0, 0, 4000, 1}},
        // A tiny size is still a pixel high.
        {{WatermarkAnchor::left, 0.0001, 0.0, 1.0}, {300, 200}, {3, 1}, {0, 99, 3, 1}},
    };
    for (const auto& c : cases) {
        const Result<WatermarkData> data = watermark_data(c.placement, c.picture, c.overlay);
        ASSERT_TRUE(data.ok()) << describe_error(data.error());
        EXPECT_EQ(data->rectangle, c.expected) << static_cast<int>(c.placement.anchor);
        // The placement holds a double and the data a float, so the expected value is narrowed the
        // same way before the exact comparison.
        EXPECT_EQ(data->opacity, static_cast<float>(c.placement.opacity));
    }
    // The height depends on the placement and the picture alone, so a caller can ask for it before
    // an overlay exists, as the export test does to draw its text. 0.0001 × 200 = 0.02 is raised
    // to one pixel.
    EXPECT_EQ(watermark_height({WatermarkAnchor::center, 0.1, 0.0, 1.0}, {6000, 4000}), 400u);
    EXPECT_EQ(watermark_height({WatermarkAnchor::center, 0.0001, 0.0, 1.0}, {300, 200}), 1u);

    const WatermarkPlacement placement{WatermarkAnchor::center, 0.1, 0.0, 1.0};
    EXPECT_EQ(watermark_data(placement, {0, 10}, {0, 0}).error(),
              invalid_argument("picture", "the picture has no pixels", k_message));
    // Zero in one dimension is enough to be refused.
    EXPECT_EQ(watermark_data(placement, {10, 10}, {4, 0}).error(),
              invalid_argument("overlay", "the watermark has no pixels", k_message));
    // With an invalid size and two empty images, size is the one reported: the placement is
    // checked before either image.
    EXPECT_EQ(watermark_data({WatermarkAnchor::center, 0.6, 0.0, 1.0}, {0, 0}, {0, 0})
                  .error()
                  .details()
                  .at("argument"),
              DetailValue("size"));
}

// These are broken preconditions, which end the process instead of returning an error.
// EXPECT_DEATH runs its statement in a child process, so one abort does not stop the checks after
// it.
TEST(WatermarkDeathTest, RefusesWhatWasNeverChecked) {
    EXPECT_DEATH(sides(static_cast<WatermarkAnchor>(9)),
                 palomir::testing::literally("every anchor has its sides"));
    EXPECT_DEATH(watermark_height({WatermarkAnchor::center, 0.7, 0.0, 1.0}, {10, 10}),
                 palomir::testing::literally("the placement was checked"));
    EXPECT_DEATH(watermark_height({WatermarkAnchor::center, 0.1, 0.0, 1.0}, {0, 10}),
                 palomir::testing::literally("the picture has pixels"));
    EXPECT_DEATH(WatermarkNode({{0, 0, 0, 4}, 1.0f}),
                 palomir::testing::literally("the watermark covers pixels"));
    EXPECT_DEATH(WatermarkNode({{0, 0, 4, 4}, 0.0f}),
                 palomir::testing::literally("the opacity was checked"));
    Graph graph;
    palomir::testing::OperatorRig rig;
    // The picture is a real node, which leaves the null overlay as the fault that is hit.
    const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(8, 8));
    EXPECT_DEATH((void)add_watermark(graph, picture, nullptr, {}),
                 palomir::testing::literally("a watermark has an overlay"));
}

TEST(WatermarkNode, RefusesInputsInTheOrderOfItsChecks) {
    // The rectangle spans x from 2 to 6 and y from 1 to 4, ends excluded. The refusals and the
    // region mapping below are worked out from these edges.
    const WatermarkNode node({{2, 1, 4, 3}, 0.5f});
    const ImageDescriptor picture = palomir::testing::image_descriptor(8, 6);
    const ImageDescriptor overlay = palomir::testing::image_descriptor(4, 3);
    ImageDescriptor mosaic = palomir::testing::image_descriptor(8, 6);
    const io::CfaColor colors[] = {io::CfaColor::red, io::CfaColor::green, io::CfaColor::green,
                                   io::CfaColor::blue};
    mosaic.cfa = io::CfaPattern(2, 2, colors);
    // The 4 x 4 overlay fails because the node does not scale: the overlay must already be 4 x 3.
    // The 5 x 6 picture fails because the rectangle's right edge is 2 + 4 = 6. The mosaic has the
    // right size but carries a colour filter pattern, which is enough to refuse it.
    const struct {
        ImageDescriptor picture, overlay;
        const char* problem;
    } cases[] = {
        {palomir::testing::image_descriptor(8, 6, PixelLayout::four_channel, PixelEncoding::output),
         overlay, "expected a picture of four channels of linear Rec.2020"},
        {mosaic, overlay, "expected a picture of four channels of linear Rec.2020"},
        {picture,
         palomir::testing::image_descriptor(4, 3, PixelLayout::four_channel,
                                            PixelEncoding::display_linear),
         "expected a watermark of four channels of linear Rec.2020"},
        {picture, palomir::testing::image_descriptor(4, 4),
         "expected a watermark of the size of its rectangle"},
        {palomir::testing::image_descriptor(5, 6), overlay,
         "expected the watermark's rectangle within the picture"},
    };
    for (const auto& c : cases) {
        const ImageDescriptor inputs[] = {c.picture, c.overlay};
        const Result<ImageDescriptor> output = node.output_descriptor(inputs);
        ASSERT_FALSE(output.ok()) << c.problem;
        EXPECT_EQ(output.error(), detail::input_error("watermark", c.problem));
    }
    // Display-linear is accepted for the picture though it was refused for the overlay above, and
    // the output takes over the picture's encoding.
    const ImageDescriptor display = palomir::testing::image_descriptor(
        8, 6, PixelLayout::four_channel, PixelEncoding::display_linear);
    const ImageDescriptor inputs[] = {display, overlay};
    ASSERT_TRUE(node.output_descriptor(inputs).ok());
    EXPECT_EQ(node.output_descriptor(inputs)->encoding, PixelEncoding::display_linear);
    // The picture is needed exactly where the output is asked for.
    EXPECT_EQ(node.input_region(0, {1, 1, 3, 3}, inputs), (PixelRegion{1, 1, 3, 3}));
    // The request spans x 1 to 4 and y 2 to 5. Its overlap with the rectangle is x 2 to 4 and y 2
    // to 4; less the rectangle's origin (2, 1), that is 2 x 2 overlay pixels at (0, 1).
    EXPECT_EQ(node.input_region(1, {1, 2, 3, 3}, inputs), (PixelRegion{0, 1, 2, 2}));
    // A request that starts at x = 6 misses the rectangle. The answer is then one overlay pixel,
    // not an empty region.
    EXPECT_EQ(node.input_region(1, {6, 0, 2, 6}, inputs), (PixelRegion{0, 0, 1, 1}));
}

TEST(WatermarkNode, BlendsThePremultipliedOverlay) {
    // A 3 x 1 picture; the rectangle covers its last two pixels.
    const std::vector<float> picture{0.2f, 0.4f, 0.6f, 0.7f, 0.2f, 0.4f,
                                     0.6f, 0.7f, 0.2f, 0.4f, 0.6f, 0.7f};
    // Colours are already multiplied by alpha, so the blend scales them by opacity alone. The -1.0
    // is there to show that a negative overlay colour counts as zero.
    const std::vector<float> overlay{0.0f, 0.0f, 0.0f, 0.0f, 0.5f, -1.0f, 0.25f, 0.5f};
    for (const float opacity : {1.0f, 0.5f}) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        const NodeId p = rig.add_values(graph, palomir::testing::image_descriptor(3, 1), picture);
        const NodeId o = rig.add_values(graph, palomir::testing::image_descriptor(2, 1), overlay);
        const NodeId inputs[] = {p, o};
        const Result<NodeId> node = graph.add(
            std::make_shared<WatermarkNode>(WatermarkData{{1, 0, 2, 1}, opacity}), inputs);
        ASSERT_TRUE(node.ok());
        const Result<pipeline::CpuImage> image = rig.render(graph, *node, {0, 0, 3, 1}, 16);
        ASSERT_TRUE(image.ok()) << describe_error(image.error());
        // Outside the rectangle, and under a transparent black pixel, the
        // picture stays.
        for (int k = 0; k < 8; ++k) EXPECT_EQ(image->values[k], picture[k]);
        // The overlay's alpha is 0.5, so the picture keeps 0.5 at full opacity and 0.75 at half.
        // The first channel is then 0.5 + 0.2 × 0.5 = 0.6, or 0.25 + 0.2 × 0.75 = 0.4.
        const float keep = 1.0f - opacity * 0.5f;
        EXPECT_FLOAT_EQ(image->values[8], opacity * 0.5f + 0.2f * keep);
        // No overlay term appears: the negative colour adds nothing, yet the picture is still
        // dimmed by the overlay's alpha.
        EXPECT_FLOAT_EQ(image->values[9], 0.4f * keep);
        EXPECT_FLOAT_EQ(image->values[10], opacity * 0.25f + 0.6f * keep);
        // Alpha is the picture's own and is not blended.
        EXPECT_EQ(image->values[11], 0.7f);
    }
    // An opaque overlay at full opacity replaces the picture.
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId p =
        rig.add_values(graph, palomir::testing::image_descriptor(1, 1), {0.9f, 0.9f, 0.9f, 1.0f});
    const NodeId o =
        rig.add_values(graph, palomir::testing::image_descriptor(1, 1), {0.1f, 0.2f, 0.3f, 1.0f});
    const NodeId inputs[] = {p, o};
    const NodeId node =
        *graph.add(std::make_shared<WatermarkNode>(WatermarkData{{0, 0, 1, 1}, 1.0f}), inputs);
    const Result<pipeline::CpuImage> image = rig.render(graph, node, {0, 0, 1, 1}, 16);
    ASSERT_TRUE(image.ok());
    // Nothing of the picture is kept here, so the comparison can be exact.
    EXPECT_EQ(image->values, (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
}

TEST(WatermarkNode, MatchesItsTwinOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(37, 29), 3);
    const NodeId overlay = rig.add_source(graph, palomir::testing::image_descriptor(13, 11), 4);
    const NodeId inputs[] = {picture, overlay};
    // The rectangle ends at x = 32 and y = 20 inside a 37 x 29 picture, leaving untouched pixels
    // on all four sides, so regions can fall inside, outside or across its edges.
    const NodeId node =
        *graph.add(std::make_shared<WatermarkNode>(WatermarkData{{19, 9, 13, 11}, 0.75f}), inputs);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node));
}

io::Image float_image(std::uint32_t width, std::uint32_t height, const std::vector<float>& values,
                      std::uint8_t orientation) {
    // The values are four floats a pixel, row by row, so callers pass width × height × 4 of them:
    // 800 for 20 x 10.
    io::Image image;
    image.properties.width = width;
    image.properties.height = height;
    image.properties.orientation = orientation;
    image.sample_type = io::SampleType::float32;
    // The buffer is sized from the values, not from the width and height.
    image.samples = PageAlignedBuffer::allocate(values.size() * sizeof(float)).value();
    std::memcpy(image.samples.data(), values.data(), values.size() * sizeof(float));
    return image;
}

TEST(AddWatermark, TurnsAndScalesTheOverlayOnlyWhenNeeded) {
    palomir::testing::OperatorRig rig;
    const WatermarkPlacement placement{WatermarkAnchor::bottom_right, 0.25, 0.0, 1.0};
    {
        // 40 x 40 picture: the rectangle is 10 high; a 20 x 10 overlay fits it.
        Graph graph;
        const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(40, 40));
        auto overlay = make_picture_source(
            rig.device(), float_image(20, 10, std::vector<float>(800, 0.5f), 1), k_key);
        ASSERT_TRUE(overlay.ok());
        const Result<NodeId> node = add_watermark(graph, picture, *overlay, placement);
        ASSERT_TRUE(node.ok()) << describe_error(node.error());
        // Picture, decoded overlay and watermark: no turning or scaling node was added, and the
        // watermark's second input is the decoder itself.
        EXPECT_EQ(graph.size(), 3u);
        EXPECT_EQ(graph.node(graph.inputs(*node)[1]).name(), "decode.picture");
        EXPECT_EQ(graph.node(*node).name(), "watermark");
    }
    {
        // Stored 10 x 40 and turned a quarter (orientation 6): 40 x 10
        // upright, resampled to the 20 x 5 rectangle of a 20 x 20 picture.
        Graph graph;
        const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(20, 20));
        auto overlay = make_picture_source(
            rig.device(), float_image(10, 40, std::vector<float>(1600, 0.5f), 6), k_key);
        ASSERT_TRUE(overlay.ok());
        const Result<NodeId> node = add_watermark(graph, picture, *overlay, placement);
        ASSERT_TRUE(node.ok()) << describe_error(node.error());
        const auto* watermark = dynamic_cast<const WatermarkNode*>(&graph.node(*node));
        ASSERT_NE(watermark, nullptr);
        // The height is 0.25 × 20 = 5 and the width 5 × 40 / 10 = 20. Using the stored 10 x 40
        // shape instead would give a narrow upright rectangle, so the orientation has to be
        // applied before the size is worked out.
        EXPECT_EQ(watermark->data().rectangle, (PixelRegion{0, 15, 20, 5}));
        std::vector<std::string_view> names;
        for (std::size_t i = 0; i < graph.size(); ++i)
            names.push_back(graph.node(NodeId{static_cast<std::uint32_t>(i)}).name());
        // Nodes are listed by id, which is the order they were added. The turn comes before the
        // resampling, whose target size is that of the upright overlay.
        EXPECT_EQ(names, (std::vector<std::string_view>{"test.values", "decode.picture",
                                                        "orientation", "resample.horizontal",
                                                        "resample.vertical", "watermark"}));
        // A small tolerance is allowed for this chain, which includes the resampling.
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, *node,
                                                        palomir::testing::small_tiles(), 1e-5f));
    }
    Graph graph;
    const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(20, 20));
    auto overlay = make_picture_source(rig.device(),
                                       float_image(2, 2, std::vector<float>(16, 0.5f), 1), k_key);
    // Size 0.3 is within its limit; inset 0.3 is over 0.25.
    const Result<NodeId> refused =
        add_watermark(graph, picture, *overlay, {WatermarkAnchor::top, 0.3, 0.3, 1.0});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().details().at("argument"), DetailValue("inset"));
    // A refusal leaves the graph as it was, holding just the picture: the placement is checked
    // before any overlay node is added.
    EXPECT_EQ(graph.size(), 1u);
}

// The sRGB encoding of a linear value, as 16-bit little-endian.
void store_srgb16(float linear, BulkBytes& out) {
    // Clamping first keeps the rounded sample within 0 to 65535, so the cast below cannot wrap.
    const double v = std::clamp(static_cast<double>(linear), 0.0, 1.0);
    // The curve is a straight line near black and a power above it; a linear 0.2 becomes about
    // 0.4845.
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    const auto sample = static_cast<std::uint16_t>(std::lround(encoded * 65535.0));
    out.push_back(static_cast<std::uint8_t>(sample & 0xFF));
    out.push_back(static_cast<std::uint8_t>(sample >> 8));
}

TEST(WatermarkExport, AFramedWatermarkedPictureIsWrittenAndReadBack) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // A grey picture, neutral in every primary set.
    const std::uint32_t width = 320;
    const std::uint32_t height = 200;
    const std::vector<float> grey(std::size_t{width} * height * 4, 0.2f);
    // Grey under white text stays neutral, so the rendered Rec.2020 values need the sRGB curve but
    // no conversion of primaries.
    const NodeId picture =
        rig.add_values(graph, palomir::testing::image_descriptor(width, height), grey);
    const WatermarkPlacement placement{WatermarkAnchor::bottom_right, 0.2, 0.05, 0.8};
    // 0.2 × 200 gives 40 pixels, the height the text is then drawn for.
    const std::uint32_t text_height = watermark_height(placement, {width, height});
    Result<io::Image> text = io::draw_text("Palomir", {"", {1.0, 1.0, 1.0}}, text_height);
    ASSERT_TRUE(text.ok()) << describe_error(text.error());
    // Read before the image is moved into the source below, after which its properties can no
    // longer be relied on.
    const ImageSize text_size{text->properties.width, text->properties.height};
    auto overlay = make_picture_source(rig.device(), std::move(*text), k_key);
    ASSERT_TRUE(overlay.ok());
    const Result<NodeId> marked = add_watermark(graph, picture, *overlay, placement);
    ASSERT_TRUE(marked.ok()) << describe_error(marked.error());
    // Repeats the calculation with the same placement and sizes to learn which pixels to inspect
    // later; add_watermark returns just a node id.
    const WatermarkData data = *watermark_data(placement, {width, height}, text_size);
    const Result<pipeline::CpuImage> rendered =
        rig.render(graph, *marked, {0, 0, width, height}, 64);
    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());

    io::OutputPicture photo{width, height, 16, {}, std::nullopt};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        // The render has four channels a pixel and the photo three, so alpha is skipped. Each
        // sample is two bytes, six bytes a pixel.
        for (int c = 0; c < 3; ++c) store_srgb16(rendered->values[4 * i + c], photo.samples);
    }
    const io::PictureFrame frame{io::FrameShape::border, io::FrameTone::white,
                                 io::FrameInfo::automatic};
    io::PictureMetadata metadata;
    metadata.camera = {"Palomir", "Test Camera", "", ""};
    metadata.capture.aperture = 4.0;
    metadata.iso = 200;
    const Result<io::OutputPicture> framed =
        io::frame_picture(photo, frame, io::frame_caption(metadata, frame.info),
                          io::PictureColor::srgb, std::nullopt);
    ASSERT_TRUE(framed.ok()) << describe_error(framed.error());
    // Worked out from the same size and frame as the framed picture, to find the photo's offset
    // (side, top) within it.
    const io::FrameLayout layout = io::frame_layout(width, height, frame, std::nullopt);

    palomir::testing::TempDir dir;
    const std::filesystem::path path = dir / "export.tif";
    ASSERT_TRUE(io::write_picture(path, *framed, io::PictureFormat::tiff, io::PictureColor::srgb,
                                  metadata, false, 1.0f)
                    .ok());
    const std::string bytes = palomir::testing::read_text_file(path);
    const Result<io::RgbSamples> read =
        io::read_rgb_samples(std::as_bytes(std::span(bytes.data(), bytes.size())));
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    ASSERT_EQ(read->width, layout.width);
    ASSERT_EQ(read->height, layout.height);
    // Coordinates are those of the whole framed picture, so photo positions need layout.side and
    // layout.top added.
    const auto value_at = [&](std::uint32_t x, std::uint32_t y, int c) {
        return read->values[(std::size_t{y} * layout.width + x) * 3 + c];
    };
    // Margins white; the photo where it was put; brighter than the grey
    // where the white text lies, and exactly the grey elsewhere.
    EXPECT_EQ(value_at(0, 0, 0), 1.0f);
    EXPECT_EQ(value_at(layout.width - 1, layout.top + 5, 2), 1.0f);
    // Rounded to a 16-bit step exactly as store_srgb16 does, so the photo's samples must come
    // through framing, writing and reading unchanged.
    const float grey_sample =
        std::lround((1.055 * std::pow(0.2, 1.0 / 2.4) - 0.055) * 65535.0) / 65535.0f;
    EXPECT_FLOAT_EQ(value_at(layout.side + 3, layout.top + 3, 1), grey_sample);
    float brightest = 0.0f;
    for (std::uint32_t y = data.rectangle.y; y < data.rectangle.y + data.rectangle.height; ++y) {
        for (std::uint32_t x = data.rectangle.x; x < data.rectangle.x + data.rectangle.width; ++x) {
            const float v = value_at(layout.side + x, layout.top + y, 0);
            // White over grey can only brighten. The margin is far below one 16-bit step, about
            // 1.5e-5, so it absorbs float rounding but not a sample that is one step too dark.
            ASSERT_GE(v, grey_sample - 1e-6f);
            brightest = std::max(brightest, v);
        }
    }
    // Text at 0.8 opacity over grey 0.2: 0.8 + 0.2 × 0.2 = 0.84 linear.
    const float expected = static_cast<float>(1.055 * std::pow(0.84, 1.0 / 2.4) - 0.055);
    // The expected value is about 0.926, and reaching it takes at least one pixel that the text
    // covers almost completely.
    EXPECT_NEAR(brightest, expected, 2e-3);
}

}  // namespace
}  // namespace palomir::operators
