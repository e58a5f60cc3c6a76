/*
 * Covers two ways of shrinking four-channel data on a node graph: block sums, which add up 16 x 16
 * pixels per step, and partial reductions, which fold runs of up to 16 x 16 cells but keep tiles
 * and interleaved lanes apart. integer_values supplies whole numbers small enough for exact float
 * sums, so renderings can be compared for equality with totals written out by plain loops, besides
 * the comparison with the reference. The builder functions are judged by how many nodes they add,
 * since they stop at a bound and may return their input as it is.
 */
#include "palomir/operators/reductions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/kernels/partial_reduce.hpp"

namespace palomir::operators::detail {
namespace {

io::CfaPattern rggb() {
    const io::CfaColor colors[] = {io::CfaColor::red, io::CfaColor::green, io::CfaColor::green,
                                   io::CfaColor::blue};
    return io::CfaPattern(2, 2, colors);
}

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

// BlockSumNode and PartialReduceNode accept this pairing of layout and encoding; the harness's
// default descriptor is refused by both.
ImageDescriptor data_image(std::uint32_t width, std::uint32_t height) {
    return palomir::testing::image_descriptor(width, height, PixelLayout::four_channel,
                                              PixelEncoding::data);
}

// Small integers (exact in float sums of a few thousand values): channel c of
// pixel (x, y) is x + 100 y + c, minus 50 in channel 3 so minima and maxima
// fall below and above zero.
std::vector<float> integer_values(const ImageDescriptor& descriptor) {
    std::vector<float> values;
    for (std::uint32_t y = 0; y < descriptor.size.height; ++y) {
        for (std::uint32_t x = 0; x < descriptor.size.width; ++x) {
            for (std::uint32_t c = 0; c < 4; ++c) {
                // Columns wrap at 97 and rows at 13, which caps the values at 96 + 1200 + 2 = 1298
                // for images of any size. Pixel (100, 14) in channel 3 gives 3 + 100 + 3 - 50 =
                // 56, and the lowest value is -47, at pixel (0, 0).
                values.push_back(static_cast<float>(x % 97 + 100 * (y % 13) + c) -
                                 (c == 3 ? 50.0f : 0.0f));
            }
        }
    }
    return values;
}

NodeId add_one(Graph& graph, std::shared_ptr<const pipeline::Node> node, NodeId input) {
    const NodeId inputs[] = {input};
    Result<NodeId> id = graph.add(std::move(node), inputs);
    EXPECT_TRUE(id.ok()) << describe_error(id.error());
    return *id;
}

class ReductionsTest : public ::testing::Test {
  protected:
    palomir::testing::OperatorRig rig;
    Graph graph;
};

TEST_F(ReductionsTest, BlockSumsStopAtTheSizeBound) {
    const NodeId small = rig.add_source(graph, data_image(16, 16));
    // The bound is inclusive: 16 x 16 already fits, so the input's own id comes back.
    EXPECT_EQ(*add_block_sums(graph, small, 16), small);

    const ImageDescriptor wide = data_image(17, 16);
    const NodeId source = rig.add_values(graph, wide, integer_values(wide));
    const std::size_t before = graph.size();
    const NodeId sums = *add_block_sums(graph, source, 16);
    EXPECT_EQ(graph.size(), before + 1);
    EXPECT_EQ(graph.descriptor(sums).size, (pipeline::ImageSize{2, 1}));
    Result<pipeline::CpuImage> image = rig.render(graph, sums, {0, 0, 2, 1}, 7);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    // Block 0: x + 100 (y mod 13) over 16 x 16 pixels (the rows add 100 x 81
    // per column); block 1 the one column x = 16.
    EXPECT_EQ(image->value(0, 0, 0), 16.0f * 120.0f + 16.0f * 100.0f * 81.0f);
    // The 81 is the sum of y mod 13 over 16 rows: 78 for the first 13 and 0 + 1 + 2 for the rest.
    // The block is cut to 16 pixels and its sum is not scaled up to a full block: 256 + 8100 =
    // 8356.
    EXPECT_EQ(image->value(1, 0, 0), 16.0f * 16.0f + 100.0f * 81.0f);
    EXPECT_EQ(image->value(1, 0, 2), 16.0f * 18.0f + 100.0f * 81.0f);

    // 300 x 170 reaches one pixel after ceil(log16(300)) = 3 sums.
    const NodeId large = rig.add_source(graph, data_image(300, 170), 5);
    const std::size_t count = graph.size();
    const NodeId one = *add_block_sums(graph, large, 1);
    EXPECT_EQ(graph.size(), count + 3);
    EXPECT_EQ(graph.descriptor(one).size, (pipeline::ImageSize{1, 1}));
    // Sizes round up at each step: 300 x 170, 19 x 11, 2 x 1, 1 x 1. Subtracting 2 finds the first
    // of the three sums because added nodes get consecutive ids.
    EXPECT_EQ(graph.descriptor(NodeId{one.value - 2}).size, (pipeline::ImageSize{19, 11}));
}

TEST_F(ReductionsTest, BlockSumsMatchTheirTwinAndExactSums) {
    const ImageDescriptor descriptor = data_image(300, 170);
    const NodeId integers = rig.add_values(graph, descriptor, integer_values(descriptor));
    const NodeId first = add_one(graph, std::make_shared<BlockSumNode>(), integers);
    const NodeId second = add_one(graph, std::make_shared<BlockSumNode>(), first);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, first));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, second));
    EXPECT_TRUE(palomir::testing::matches_reference(
        rig, graph, add_one(graph, std::make_shared<BlockSumNode>(), second)));

    // Integers below 2^24 sum exactly whatever the order: a whole image in one pixel.
    const ImageDescriptor small = data_image(64, 48);
    const NodeId small_source = rig.add_values(graph, small, integer_values(small));
    // 64 x 48 goes to 4 x 3 and then to 1 x 1. No total can pass 3072 * 1298 = 3987456, well below
    // 2^24, so two rounds of float sums lose nothing.
    const NodeId total_node = *add_block_sums(graph, small_source, 1);
    Result<pipeline::CpuImage> total = rig.render(graph, total_node, {0, 0, 1, 1}, 16);
    ASSERT_TRUE(total.ok()) << describe_error(total.error());
    const std::vector<float> values = integer_values(small);
    for (std::size_t c = 0; c < 4; ++c) {
        double sum = 0.0;
        for (std::size_t i = c; i < values.size(); i += 4) sum += values[i];
        EXPECT_EQ(total->value(0, 0, c), static_cast<float>(sum)) << "channel " << c;
    }

    // Neither 93 nor 61 is a multiple of 16, so the last column and row of the 6 x 4 result come
    // from blocks 13 pixels wide or high.
    const NodeId patterned = rig.add_source(graph, data_image(93, 61), 3);
    const NodeId sums = add_one(graph, std::make_shared<BlockSumNode>(), patterned);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, sums));
}

TEST(BlockSumNode, RefusesPicturesMasksAndMosaics) {
    const std::string problem =
        "node 'analysis.block_sum' cannot process its input: expected four-channel intermediate "
        "data without a colour filter array";
    ImageDescriptor mosaic = data_image(32, 32);
    mosaic.cfa = rggb();
    for (const ImageDescriptor& input :
         {palomir::testing::image_descriptor(32, 32),
          palomir::testing::image_descriptor(32, 32, PixelLayout::single_channel,
                                             PixelEncoding::data),
          mosaic}) {
        const Result<ImageDescriptor> refused = BlockSumNode().output_descriptor({&input, 1});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message(), problem);
    }
    const ImageDescriptor accepted = data_image(33, 16);
    EXPECT_EQ(BlockSumNode().output_descriptor({&accepted, 1})->size, (pipeline::ImageSize{3, 1}));
}

TEST_F(ReductionsTest, BuildersReturnARefusalUnchanged) {
    const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(40, 40));
    // The picture is larger than the bound, so a sum has to be added and the node's refusal can
    // surface.
    const Result<NodeId> refused = add_block_sums(graph, picture, 16);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              BlockSumNode().output_descriptor({&graph.descriptor(picture), 1}).error());
}

// Partials of 3 x 2 tiles of 40 x 24 cells, two lanes per cell along x.
constexpr std::uint32_t k_grid_width = 40;
// Neither 40 nor 24 is a multiple of 16, so each tile ends in a short run: 16, 16 and 8 cells
// across, 16 and 8 down.
constexpr std::uint32_t k_grid_height = 24;
constexpr std::uint32_t k_step_x = 2;
constexpr std::uint32_t k_step_y = 1;

ImageDescriptor partials_image() {
    return data_image(k_grid_width * k_step_x * 3, k_grid_height * k_step_y * 2);
}

// The fold of one output pixel written out directly from the layout: the cells
// 16q ... 16q + 15 of tile t (cut to the tile), lane g.
std::array<float, 4> expected_fold(const std::vector<float>& values, std::uint32_t width,
                                   PartialFold fold, std::uint32_t i, std::uint32_t j) {
    // Maps an output index back to input pixels. Index 5 with grid 40 and step 2 has 3 runs per
    // tile, cell 2, tile 0 and q 2, so it takes cells 32 to 39 in lane 1, which are pixels 65, 67
    // and so on to 79. The cut at the grid size keeps a short last run from reaching into the next
    // tile.
    const auto cells = [](std::uint32_t index, std::uint32_t grid, std::uint32_t step) {
        const std::uint32_t per_tile = (grid + 15) / 16;
        const std::uint32_t cell = index / step;
        const std::uint32_t tile = cell / per_tile;
        const std::uint32_t q = cell % per_tile;
        std::vector<std::uint32_t> pixels;
        for (std::uint32_t local = 16 * q; local < std::min(16 * q + 16, grid); ++local) {
            pixels.push_back((tile * grid + local) * step + index % step);
        }
        return pixels;
    };
    std::array<float, 4> result{};
    if (fold == PartialFold::minimum) result.fill(3.4028235e38f);
    // The maximum starts at the lowest finite float, since a start at 0 would hide a run whose
    // values are all negative. The other channels of this fold are sums and keep the 0 they got
    // from result{}.
    if (fold == PartialFold::sum_maximum) result[3] = -3.4028235e38f;
    for (const std::uint32_t y : cells(j, k_grid_height, k_step_y)) {
        for (const std::uint32_t x : cells(i, k_grid_width, k_step_x)) {
            for (std::size_t c = 0; c < 4; ++c) {
                const float v = values[4 * (std::size_t{y} * width + x) + c];
                if (fold == PartialFold::minimum) {
                    result[c] = std::min(result[c], v);
                } else if (fold == PartialFold::sum_maximum && c == 3) {
                    result[c] = std::max(result[c], v);
                } else {
                    result[c] += v;
                }
            }
        }
    }
    return result;
}

TEST_F(ReductionsTest, EachFoldMatchesItsTwinAndTheLayout) {
    const ImageDescriptor descriptor = partials_image();
    const std::vector<float> values = integer_values(descriptor);
    const NodeId source = rig.add_values(graph, descriptor, values);
    const NodeId patterned = rig.add_source(graph, descriptor, 9);
    for (const PartialFold fold :
         {PartialFold::sum, PartialFold::minimum, PartialFold::sum_maximum}) {
        const auto node = std::make_shared<PartialReduceNode>(fold, k_grid_width, k_grid_height,
                                                              k_step_x, k_step_y);
        const NodeId reduced = add_one(graph, node, source);
        // 3 tiles * 3 runs * 2 lanes = 18 across, and 2 tiles * 2 runs = 4 down.
        EXPECT_EQ(graph.descriptor(reduced).size, (pipeline::ImageSize{18, 4}));
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, reduced));
        EXPECT_TRUE(
            palomir::testing::matches_reference(rig, graph, add_one(graph, node, patterned)));

        Result<pipeline::CpuImage> image = rig.render(graph, reduced, {0, 0, 18, 4}, 5);
        ASSERT_TRUE(image.ok()) << describe_error(image.error());
        for (std::uint32_t j = 0; j < 4; ++j) {
            for (std::uint32_t i = 0; i < 18; ++i) {
                const std::array<float, 4> expected =
                    expected_fold(values, descriptor.size.width, fold, i, j);
                for (std::size_t c = 0; c < 4; ++c) {
                    // Equality holds for the sums too: a run has at most 256 cells, so no sum
                    // passes 256 * 1298 = 332288 and rounding cannot depend on the order.
                    ASSERT_EQ(image->value(i, j, c), expected[c])
                        << node->name() << " pixel (" << i << ", " << j << ") channel " << c;
                }
            }
        }
    }
}

TEST_F(ReductionsTest, AFullReductionLeavesOnePartialPerTileAndLane) {
    const ImageDescriptor descriptor = partials_image();
    const std::vector<float> values = integer_values(descriptor);
    const NodeId source = rig.add_values(graph, descriptor, values);
    const std::size_t before = graph.size();
    const NodeId total = *add_full_partial_reduction(graph, source, PartialFold::sum, k_grid_width,
                                                     k_grid_height, k_step_x, k_step_y);
    EXPECT_EQ(graph.size(), before + 2);  // 40 x 24 -> 3 x 2 -> 1 x 1
    ASSERT_EQ(graph.descriptor(total).size, (pipeline::ImageSize{6, 2}));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, total));
    Result<pipeline::CpuImage> image = rig.render(graph, total, {0, 0, 6, 2}, 16);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    for (std::uint32_t ty = 0; ty < 2; ++ty) {
        for (std::uint32_t i = 0; i < 6; ++i) {
            const std::uint32_t tile = i / k_step_x;
            const std::uint32_t lane = i % k_step_x;
            double sum = 0.0;
            for (std::uint32_t y = ty * k_grid_height; y < (ty + 1) * k_grid_height; ++y) {
                for (std::uint32_t cell = 0; cell < k_grid_width; ++cell) {
                    // Output 3 is tile 1, lane 1, and its cells begin at x = 40 * 2 + 1 = 81. The
                    // loop over y uses rows as cells directly, which relies on k_step_y being 1.
                    const std::uint32_t x = (tile * k_grid_width + cell) * k_step_x + lane;
                    sum += values[4 * (std::size_t{y} * descriptor.size.width + x)];
                }
            }
            EXPECT_EQ(image->value(i, ty, 0), static_cast<float>(sum)) << i << ", " << ty;
        }
    }

    // With one cell per tile there is nothing to fold, so the source id itself is returned.
    EXPECT_EQ(*add_full_partial_reduction(graph, source, PartialFold::sum, 1, 1, 1, 1), source);
}

TEST_F(ReductionsTest, PartialReductionsFoldTo16CellsPerTile) {
    const NodeId grid16 = rig.add_source(graph, data_image(32, 16));
    std::size_t before = graph.size();
    // The numbers fit a grid edge of a sixteenth of the third argument: 256 means 16 cells, which
    // counts as small enough, although one more fold could take it to 1.
    const PartialReduction none = *add_partial_reduction(graph, grid16, 256, PartialFold::sum);
    EXPECT_EQ(graph.size(), before);
    EXPECT_EQ(none.node, grid16);
    EXPECT_EQ(none.grid_width, 16u);
    EXPECT_EQ(none.grid_height, 16u);

    const NodeId grid32 = rig.add_source(graph, data_image(64, 32));
    before = graph.size();
    const PartialReduction one = *add_partial_reduction(graph, grid32, 512, PartialFold::minimum);
    EXPECT_EQ(graph.size(), before + 1);
    // 512 means 32 cells along an edge, more than 16, and a single fold takes that to 32 / 16 = 2.
    EXPECT_EQ(one.grid_width, 2u);
    EXPECT_EQ(one.grid_height, 2u);
    EXPECT_EQ(graph.node(one.node).name(), "analysis.partial_minimum");
    EXPECT_EQ(graph.descriptor(one.node).size, (pipeline::ImageSize{4, 2}));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, one.node));
}

TEST(PartialReduceNode, NamesHashesAndRefusals) {
    const PartialReduceNode sum(PartialFold::sum, 4, 4, 1, 1);
    const PartialReduceNode minimum(PartialFold::minimum, 4, 4, 1, 1);
    const PartialReduceNode maximum(PartialFold::sum_maximum, 4, 4, 1, 1);
    EXPECT_EQ(sum.name(), "analysis.partial_sum");
    EXPECT_EQ(minimum.name(), "analysis.partial_minimum");
    EXPECT_EQ(maximum.name(), "analysis.partial_sum_maximum");
    const auto key = [](const pipeline::Node& node) {
        Hasher hasher;
        node.hash(hasher);
        return hasher.finish();
    };
    EXPECT_NE(key(sum), key(minimum));
    EXPECT_NE(key(sum), key(PartialReduceNode(PartialFold::sum, 4, 4, 2, 1)));
    Hasher by_hand;
    // The fold number comes first, 1 for the minimum, then grid and steps. Reordering the fields
    // or renumbering the folds would change the hash and fail here.
    by_hand.add_uint32(1).add_uint32(4).add_uint32(4).add_uint32(1).add_uint32(1);
    EXPECT_EQ(key(minimum), by_hand.finish());

    // A tile spans 40 * 2 = 80 pixels across, so 240 would be three tiles and 241 leaves one
    // column over. The height, 48 = 2 * 24, is valid, which leaves the width as the cause.
    const ImageDescriptor ragged = data_image(241, 48);
    const Result<ImageDescriptor> refused =
        PartialReduceNode(PartialFold::minimum, k_grid_width, k_grid_height, k_step_x, k_step_y)
            .output_descriptor({&ragged, 1});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(),
              "node 'analysis.partial_minimum' cannot process its input: expected four-channel "
              "intermediate partials of whole blocks");
    const ImageDescriptor picture = palomir::testing::image_descriptor(16, 16);
    EXPECT_FALSE(sum.output_descriptor({&picture, 1}).ok());
}

TEST(PartialReduceNode, InputRegionsCoverTheRunsOfTheFirstAndLastCells) {
    const PartialReduceNode node(PartialFold::sum, k_grid_width, k_grid_height, k_step_x, k_step_y);
    // The expected region is one box of whole cells: cell 32 starts at pixel 64 and cell 71 ends
    // before pixel 144. Output 5 needs just lane 1, yet the box starts at lane 0, and it takes in
    // cells 40 to 55 for outputs 6 and 7.
    const ImageDescriptor descriptor = partials_image();
    // Output x 5..8: cells 2..4 (lanes 1, 0); cell 2 is the last of tile 0 (cells
    // 32..39), cell 4 the second of tile 1 (cells 56..71). Output y 1: cell 1 of
    // tile 0, cells 16..23.
    EXPECT_EQ(node.input_region(0, {5, 1, 4, 1}, {&descriptor, 1}),
              (pipeline::PixelRegion{64, 16, 144 - 64, 8}));
}

TEST(PartialReduceKernel, AnEmptyRunLeavesTheStartValues) {
    kernels::shared::PartialReduceParameters p{};
    p.input_width = 20;  // 20 cells, fewer than the grid says
    p.input_height = 16;
    p.grid_width = 40;
    p.grid_height = 16;
    p.step_x = 1;
    p.step_y = 1;
    p.fold = static_cast<std::uint32_t>(kernels::PartialFoldNumber::minimum);
    const float pixel[4] = {1, 2, 3, 4};
    float out[4];
    // Output 2 stands for cells 32 to 39, past the 20 cells of the input, so there is nothing to
    // fold. The reader returns the same pixel for any position; had it been used, 1, 2, 3 and 4
    // would show in out.
    kernels::partial_reduce_pixel([&](std::uint64_t, std::uint64_t) { return pixel; }, p, 2, 0,
                                  out);
    for (const float v : out) EXPECT_EQ(v, 3.4028235e38f);
    p.fold = static_cast<std::uint32_t>(kernels::PartialFoldNumber::sum_maximum);
    kernels::partial_reduce_pixel([&](std::uint64_t, std::uint64_t) { return pixel; }, p, 2, 0,
                                  out);
    // out still held the minimum's start value before the second call, so the 0 shows that the
    // kernel sets its own starts each time.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[3], -3.4028235e38f);
}

using ReductionsDeathTest = ReductionsTest;

TEST_F(ReductionsDeathTest, ABoundOfZeroPixelsIsAContractFailure) {
    const NodeId source = rig.add_source(graph, data_image(16, 16));
    // A bound of 0 could not be met, because sizes round up and a reduced side stays at 1 or more.
    EXPECT_DEATH((void)add_block_sums(graph, source, 0),
                 palomir::testing::contract_report("largest > 0", "a reduced image has pixels"));
}

}  // namespace
}  // namespace palomir::operators::detail
