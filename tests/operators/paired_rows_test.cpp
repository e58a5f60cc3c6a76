/*
 * Checks a layout that stacks two images of one size into one of twice the height, by turns a
 * block of rows from the first and the same rows from the second. The first tests work on the row
 * arithmetic alone, from a paired row to its image and row and from a run of paired rows to the
 * span it needs of one image. The node tests then check that descriptors, input regions and
 * rendered pixels follow the same arithmetic. Most expected values come from tables worked out by
 * hand, the large render from the node's CPU twin.
 */
#include "palomir/operators/paired_rows.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelLayout;
using pipeline::PixelRegion;

// The order of the inputs matters: `first` becomes image 0, which opens each block, and `second`
// image 1.
NodeId add_paired(Graph& graph, NodeId first, NodeId second, std::uint32_t block_rows) {
    const NodeId inputs[] = {first, second};
    return *graph.add(std::make_shared<PairedRowsNode>(block_rows), inputs);
}

TEST(PairedRows, AlternatesBlocksOfBothImagesTheLastHoldingTheRowsLeft) {
    // Seven rows in blocks of three: rows 0-2, 3-5 and the last row 6.
    const PairedRows layout{.height = 7, .block_rows = 3};
    EXPECT_EQ(layout.blocks(), 3u);
    EXPECT_EQ(layout.rows_in(0), 3u);
    // The last block holds 7 - 2 * 3 = 1 row of each image. A block takes up twice its rows in the
    // paired image, so block 2 starts at 2 * 2 * 3 = 12.
    EXPECT_EQ(layout.rows_in(2), 1u);
    EXPECT_EQ(layout.block_start(2), 12u);
    const PairedSource expected[] = {
        {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2},  // block 0
        {0, 3}, {0, 4}, {0, 5}, {1, 3}, {1, 4}, {1, 5},  // block 1
        {0, 6}, {1, 6},                                  // block 2
    };
    for (std::uint32_t row = 0; row < 14; ++row) {
        // Row 10 lies in block 10 / 6 = 1 at offset 4. The block's first 3 rows belong to image 0,
        // so this is image 1, row 3 + 1 = 4. In the last block the images change over after one
        // row, not three: row 13 is image 1, row 6.
        const PairedSource source = paired_source(layout, row);
        EXPECT_EQ(source.image, expected[row].image) << row;
        EXPECT_EQ(source.row, expected[row].row) << row;
    }
}

TEST(PairedRows, SpansTheRowsOfOneImageThatPairedRowsHold) {
    // An image's rows keep their order in the paired image, so what a run holds of one image is a
    // single unbroken span. Paired rows 4 to 9 hold rows 1 and 2 of the second image, three rows
    // of the first, then row 3 of the second: the span {1, 3}.
    const PairedRows layout{.height = 7, .block_rows = 3};
    const struct {
        std::uint32_t image;
        std::uint32_t first;
        std::uint32_t count;
        std::optional<RowSpan> span;
    } cases[] = {
        {0, 0, 6, RowSpan{0, 3}},  // one block: the first image's three rows
        {1, 0, 6, RowSpan{0, 3}},  // and the second's
        {1, 0, 3, std::nullopt},   // the first image's rows only
        {0, 2, 3, RowSpan{2, 1}},  // the end of one image's rows, the start of the other's
        {1, 2, 3, RowSpan{0, 2}}, {0, 4, 6, RowSpan{3, 3}},   // across two blocks
        {1, 4, 6, RowSpan{1, 3}}, {0, 5, 9, RowSpan{3, 4}},   // to the end
        {1, 5, 9, RowSpan{2, 5}}, {1, 13, 1, RowSpan{6, 1}},  // the second image's last row
    };
    for (const auto& c : cases) {
        const std::optional<RowSpan> span = paired_span(layout, c.image, c.first, c.count);
        // An ASSERT, so that past the next line both spans are known to hold a value before they
        // are read.
        ASSERT_EQ(span.has_value(), c.span.has_value()) << c.image << " " << c.first;
        if (!span) continue;
        EXPECT_EQ(span->first, c.span->first) << c.image << " " << c.first;
        EXPECT_EQ(span->rows, c.span->rows) << c.image << " " << c.first;
    }
}

TEST(PairedRowsNode, IsTwiceAsHighAsItsInputsAndAsksForTheRowsARegionHolds) {
    const PairedRowsNode node(3);
    EXPECT_EQ(node.name(), "paired_rows");
    EXPECT_EQ(node.version(), 1u);
    EXPECT_EQ(node.input_count(), 2u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    const ImageDescriptor inputs[] = {palomir::testing::image_descriptor(10, 7),
                                      palomir::testing::image_descriptor(10, 7)};
    const Result<ImageDescriptor> output = node.output_descriptor(inputs);
    ASSERT_TRUE(output.ok()) << describe_error(output.error());
    EXPECT_EQ(output->size, (pipeline::ImageSize{10, 14}));

    // Paired rows 6 to 11 are the whole of block 1, so both inputs are asked for their rows 3 to
    // 5. The columns pass through unchanged.
    EXPECT_EQ(node.input_region(0, {2, 6, 5, 6}, inputs), (PixelRegion{2, 3, 5, 3}));
    EXPECT_EQ(node.input_region(1, {2, 6, 5, 6}, inputs), (PixelRegion{2, 3, 5, 3}));
    // Paired rows 4 to 7 hold rows 1 and 2 of the second image, then two rows of the first.
    EXPECT_EQ(node.input_region(1, {0, 4, 10, 4}, inputs), (PixelRegion{0, 1, 10, 2}));
    // A region of the first image's rows only still asks for one pixel of the
    // second, in its block.
    EXPECT_EQ(node.input_region(1, {4, 7, 3, 2}, inputs), (PixelRegion{4, 3, 1, 1}));

    Hasher expected;
    // The number of rows in a block is the node's one setting, and so all that its hash takes in.
    expected.add_uint32(3);
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

TEST(PairedRowsNode, RefusesInputsOfTwoSizesOrOneChannel) {
    const PairedRowsNode node(4);
    const ImageDescriptor four = palomir::testing::image_descriptor(10, 7);
    const struct {
        ImageDescriptor second;
        const char* reason;
    } cases[] = {
        {palomir::testing::image_descriptor(10, 8), "expected two images of one size"},
        {palomir::testing::image_descriptor(10, 7, PixelLayout::single_channel,
                                            pipeline::PixelEncoding::data),
         "expected four channels without a colour filter array"},
    };
    // The first input is the same valid image both times, so the reason comes from the second: one
    // row too many, or the right size with one channel.
    for (const auto& c : cases) {
        const ImageDescriptor inputs[] = {four, c.second};
        const Result<ImageDescriptor> output = node.output_descriptor(inputs);
        ASSERT_FALSE(output.ok()) << c.reason;
        EXPECT_EQ(output.error().details().at("reason"), DetailValue(std::string(c.reason)));
    }
}

TEST(PairedRowsNode, LaysBothImagesOutInBlocks) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(13, 11);
    const std::vector<float> first = palomir::testing::pattern_values(descriptor, 3);
    const std::vector<float> second = palomir::testing::pattern_values(descriptor, 4);
    const NodeId paired = add_paired(graph, rig.add_values(graph, descriptor, first),
                                     rig.add_values(graph, descriptor, second), 4);
    // Tiles of 8 rows: one block of both a tile, the last block's 3 rows a
    // tile of 6.
    Result<pipeline::CpuImage> image = rig.render(graph, paired, {0, 0, 13, 22}, 8);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    // The expected places come from `paired_source`, which the table above pins by itself. Row 21,
    // for instance, is offset 5 in the last block, which starts at 16 and holds 3 rows of each
    // image: image 1, row 8 + 2 = 10.
    const PairedRows layout{.height = 11, .block_rows = 4};
    for (std::uint32_t y = 0; y < 22; ++y) {
        const PairedSource source = paired_source(layout, y);
        const std::vector<float>& values = source.image == 0 ? first : second;
        for (std::uint32_t x = 0; x < 13; ++x) {
            for (std::size_t c = 0; c < 4; ++c) {
                // Compared exactly, since the node only moves pixels and does no arithmetic on
                // them.
                ASSERT_EQ(image->value(x, y, c), values[(source.row * 13 + x) * 4 + c])
                    << x << ", " << y << ", " << c;
            }
        }
    }
}

TEST(PairedRowsNode, MatchesItsTwinOverTheBlockTable) {
    palomir::testing::OperatorRig rig;
    // With 29 rows these cover single alternating rows, blocks of 5 with 4 rows left over, blocks
    // of 16 with 13 left over, and a block higher than the image, where the second image simply
    // follows the whole of the first.
    for (const std::uint32_t block_rows : {1u, 5u, 16u, 40u}) {
        Graph graph;
        const ImageDescriptor descriptor = palomir::testing::image_descriptor(37, 29);
        const NodeId paired = add_paired(graph, rig.add_source(graph, descriptor, 2),
                                         rig.add_source(graph, descriptor, 5), block_rows);
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, paired)) << block_rows;
    }
}

using PairedRowsDeathTest = ::testing::Test;

TEST_F(PairedRowsDeathTest, ABlockHoldsARow) {
    // Blocks of no rows would never get through an image, and the row arithmetic divides by the
    // block's size, so the constructor refuses zero.
    EXPECT_DEATH(PairedRowsNode(0),
                 palomir::testing::contract_report(
                     "block_rows_ >= 1", "a block of paired rows holds at least one row"));
}

}  // namespace
}  // namespace palomir::operators
