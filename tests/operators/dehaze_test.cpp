/*
 * Checks haze removal from its block grid to the finished picture. The grid tests fix how an image
 * is split into blocks, and the graph test follows the chain that add_dehaze appends: block
 * minima, block colours, airlight, guide, moments, two blur passes and a last step that combines
 * the source with the blurred moments and the airlight. Two kernels are then run on hand-made
 * numbers. The render tests compare whole chains with the unchanged source or with the CPU twins.
 */
#include "palomir/operators/dehaze.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/kernels/dehaze.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

// A source that only describes its image: for graphs built, never rendered.
class DescribedSource final : public pipeline::Node {
  public:
    // The descriptor is kept as given and handed out again by output_descriptor, which is all that
    // building a graph needs from a source.
    explicit DescribedSource(ImageDescriptor descriptor) : descriptor_(descriptor) {}
    std::string_view name() const override { return "test.described"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 0; }
    pipeline::CachePolicy cache_policy() const override { return pipeline::CachePolicy::none; }
    Result<ImageDescriptor> output_descriptor(std::span<const ImageDescriptor>) const override {
        return descriptor_;
    }
    pipeline::PixelRegion input_region(std::size_t, const pipeline::PixelRegion& r,
                                       std::span<const ImageDescriptor>) const override {
        return r;
    }
    // Adds nothing, so sources with different descriptors hash alike. The two functions below
    // write no pixels either, which limits this node to graphs that are inspected and not
    // rendered.
    void hash(Hasher&) const override {}
    Status encode_gpu(pipeline::GpuNodeContext&) const override { return {}; }
    void run_cpu(pipeline::CpuNodeContext&) const override {}

  private:
    ImageDescriptor descriptor_;
};

// Dereferences the result unchecked, so a must lie within [-1, 1].
DehazeData amount(double a) { return *dehaze_data({a}); }

TEST(DehazeData, RefusesAmountsOutsideTheRange) {
    // NaN is in the list because it compares false with both limits, so a test for being below -1
    // or above 1 would let it through.
    for (const double a : {1.2, -1.0001, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()}) {
        const Result<DehazeData> data = dehaze_data({a});
        ASSERT_FALSE(data.ok()) << a;
        EXPECT_EQ(data.error(),
                  invalid_argument("amount", "not in [-1, 1]",
                                   "the dehaze setting amount is not usable: not in [-1, 1]"));
    }
    // The limits themselves belong to the range.
    EXPECT_EQ(dehaze_data({-1.0})->amount, -1.0);
}

TEST(DehazeGrid, HasAboutFortyEightBlocksAlongTheLongerSide) {
    const struct {
        pipeline::ImageSize size;
        DehazeGrid grid;
    } cases[] = {
        {{95, 60}, {1, 95, 60, 1}},
        {{6000, 4000}, {125, 48, 32, 8}},
        {{816, 40}, {17, 48, 3, 2}},
        {{1, 1}, {1, 1, 1, 1}},
    };
    // The block size is the longer side divided by 48, rounded down but at least 1: 95 gives 1 and
    // therefore 95 blocks, 816 gives 17. The block counts round up, so 40 rows in blocks of 17
    // make 3 rows of blocks, the last one 6 pixels high.
    for (const auto& c : cases) {
        const DehazeGrid g = dehaze_grid(c.size);
        EXPECT_EQ(g.block, c.grid.block);
        EXPECT_EQ(g.blocks_x, c.grid.blocks_x);
        EXPECT_EQ(g.blocks_y, c.grid.blocks_y);
        EXPECT_EQ(g.cells, c.grid.cells);
    }
}

TEST(AddDehaze, BuildsNineStepsAndTheBlurWithoutReductionsForSmallCells) {
    Graph graph;
    const NodeId source = *graph.add(
        std::make_shared<DescribedSource>(palomir::testing::image_descriptor(6000, 4000)), {});
    const NodeId last = *add_dehaze(graph, source, amount(0.5));
    // Ids follow the order of insertion, which the checks below rely on: 0 is the source, 1 to 8
    // are the steps named here, 9 and 10 the blur passes and 11 the last step.
    ASSERT_EQ(graph.size(), 12u);  // the source, nine steps, two blur passes
    const char* names[] = {"dehaze.minima_partials", "dehaze.minima",   "dehaze.color_partials",
                           "dehaze.block_colors",    "dehaze.airlight", "dehaze.guide_partials",
                           "dehaze.guide",           "dehaze.moments"};
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(graph.node(NodeId{i + 1}).name(), names[i]);
    EXPECT_EQ(graph.node(last).name(), "dehaze");
    EXPECT_EQ(graph.node(last).version(), 2u);
    // The partial minima hold one value per cell: 48 * 8 = 384 by 32 * 8 = 256. The next step
    // gathers them to one value per block, 48 by 32, and the airlight is a single pixel for the
    // whole image.
    EXPECT_EQ(graph.descriptor(NodeId{1}).size, (pipeline::ImageSize{384, 256}));
    EXPECT_EQ(graph.descriptor(NodeId{2}).size, (pipeline::ImageSize{48, 32}));
    EXPECT_EQ(graph.descriptor(NodeId{5}).size, (pipeline::ImageSize{1, 1}));
    EXPECT_EQ(graph.node(NodeId{2}).cache_policy(), pipeline::CachePolicy::checkpoint);
    EXPECT_EQ(graph.node(NodeId{1}).cache_policy(), pipeline::CachePolicy::none);
    // A cast to a reference throws if node 10 is of another type, which fails the test instead of
    // reading a wrong object.
    const auto& blur = dynamic_cast<const detail::GaussianNode&>(graph.node(NodeId{10}));
    EXPECT_EQ(blur.radius(), 3u);
    // The last step reads the source at full size, the moments after the second blur pass, and the
    // airlight.
    const NodeId apply_inputs[] = {source, NodeId{10}, NodeId{5}};
    EXPECT_TRUE(std::ranges::equal(graph.inputs(last), apply_inputs));

    // S, W, H and k in every key; the amount only in the last step's.
    Hasher minima;
    minima.add_uint32(125).add_uint32(6000).add_uint32(4000).add_uint32(8);
    Hasher actual;
    graph.node(NodeId{2}).hash(actual);
    EXPECT_EQ(actual.finish(), minima.finish());
    Hasher apply;
    apply.add_uint32(125).add_uint32(6000).add_uint32(4000).add_uint32(8).add_double(0.5);
    Hasher last_key;
    graph.node(last).hash(last_key);
    EXPECT_EQ(last_key.finish(), apply.finish());
}

TEST(AddDehaze, RefusesOtherInputsBeforeAddingNodes) {
    palomir::testing::OperatorRig rig;
    // The first pair fails by its layout and the second by its encoding.
    for (const auto& [layout, encoding] :
         {std::pair{PixelLayout::single_channel, PixelEncoding::scene_linear},
          std::pair{PixelLayout::four_channel, PixelEncoding::camera_rgb}}) {
        Graph graph;
        const NodeId source =
            rig.add_source(graph, palomir::testing::image_descriptor(8, 8, layout, encoding));
        const Result<NodeId> added = add_dehaze(graph, source, amount(0.3));
        ASSERT_FALSE(added.ok());
        EXPECT_EQ(added.error(), invalid_argument("input", "expected four-channel linear Rec.2020",
                                                  "dehaze cannot process its input"));
        // The graph still holds only the source, so a refused call leaves no half-built chain
        // behind.
        EXPECT_EQ(graph.size(), 1u);
    }
}

// One pixel through dehaze_apply_row with flat blurred moments.
float applied(float t, float q, float channel, float airlight) {
    // The parameters describe a 4x4 image in 2x2 blocks of 2 pixels each.
    kernels::shared::DehazeParameters p{};
    p.width = 4;
    p.height = 4;
    p.blocks_x = 2;
    p.blocks_y = 2;
    p.block = 2;
    p.amount = t;
    // a = 0, so the haze level is the mean level q.
    const float grid[] = {0.5f, 0.25f, q, 0.5f * q, 0.5f, 0.25f, q, 0.5f * q};
    // In each block the second moment is 0.5 * 0.5 and the fourth is 0.5 * q, the products of the
    // means, so variance and covariance are 0. The same array serves as both rows, so blending
    // between them changes nothing.
    const kernels::GridRows moments{grid, grid, 0, kernels::block_position(2, 2, 2)};
    // The fourth value marks the airlight as usable, as the airlight test below shows.
    const float a[] = {airlight, airlight, airlight, 1.0f};
    const float in[] = {channel, channel, channel, 0.5f};
    float out[4];
    kernels::dehaze_apply_row(p, a, in, out, 1, 1, moments);
    EXPECT_EQ(out[3], 0.5f);
    return out[0];
}

// The first case expects 0.8 - 1.0 = -0.2, so a result below 0 is kept and not clamped.
TEST(DehazeApply, PushesPixelsFromOrTowardsTheAirlight) {
    // Amount 1, level 1: ten times the distance from the airlight.
    EXPECT_NEAR(applied(1.0f, 1.0f, 0.7f, 0.8f), 0.8f + 10.0f * (0.7f - 0.8f), 1e-5f);
    // Amount -1: level 1 moves 95 % of the way, level 0 keeps 0.525.
    EXPECT_NEAR(applied(-1.0f, 1.0f, 0.2f, 0.8f), 0.8f + 0.05f * (0.2f - 0.8f), 1e-6f);
    // The expected value is 0.8 - 0.525 * 0.6 = 0.485, so a negative amount adds some haze even
    // where the level is 0.
    EXPECT_NEAR(applied(-1.0f, 0.0f, 0.2f, 0.8f), 0.8f + 0.525f * (0.2f - 0.8f), 1e-6f);
    // Amount 0 keeps the pixel.
    EXPECT_EQ(applied(0.0f, 0.7f, 0.3f, 0.8f), 0.3f);
}

TEST(DehazeAirlight, FallsBackToWhiteWithoutDarkBlocks) {
    // The fourth value is the darkness of the block. With 0 everywhere there is no weight to
    // divide by, hence the fallback.
    const float none[] = {0.5f, 0.5f, 0.5f, 0.0f};
    float out[4];
    kernels::dehaze_airlight(
        1, 1, [&](std::uint32_t, std::uint32_t) { return none; }, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[3], 0.0f);
    // The darkest block dominates: (1/2)^32 leaves the other next to nothing.
    const float blocks[2][4] = {{0.9f, 0.8f, 0.7f, 0.6f}, {0.1f, 0.2f, 0.3f, 0.3f}};
    // The weights follow the darkness to the power of 32, and 0.3 / 0.6 is the 1/2 of the comment
    // above. Its power is about 2.3e-10, far below the tolerance of 1e-6.
    kernels::dehaze_airlight(
        2, 1, [&](std::uint32_t x, std::uint32_t) { return blocks[x]; }, out);
    EXPECT_NEAR(out[0], 0.9f, 1e-6f);
    EXPECT_NEAR(out[2], 0.7f, 1e-6f);
    EXPECT_EQ(out[3], 1.0f);
    // A weighted airlight with a channel at or below 0 is not usable.
    const float negative[] = {0.5f, -0.1f, 0.5f, 0.4f};
    kernels::dehaze_airlight(
        1, 1, [&](std::uint32_t, std::uint32_t) { return negative; }, out);
    EXPECT_EQ(out[3], 0.0f);
}

TEST(Dehaze, LeavesThePictureWithoutHazeOrAmountUnchanged) {
    palomir::testing::OperatorRig rig;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(30, 20);
    std::vector<float> values = palomir::testing::pattern_values(descriptor, 5);
    std::vector<float> no_blue = values;
    for (std::size_t i = 2; i < no_blue.size(); i += 4) no_blue[i] = 0.0f;  // darkness 0 everywhere
    // Two separate reasons for leaving the picture alone: an amount of 0, and an amount of 0.8 on
    // pixels whose darkness is 0.
    for (const auto& [pixels, a] : {std::pair{values, 0.0}, std::pair{no_blue, 0.8}}) {
        Graph graph;
        const NodeId source = rig.add_values(graph, descriptor, pixels);
        const NodeId last = *add_dehaze(graph, source, amount(a));
        // The source is rendered as well, so the comparison is between two images that took the
        // same path out of a graph.
        const pipeline::CpuImage in =
            palomir::testing::reference_render(graph, source, {0, 0, 30, 20});
        const pipeline::CpuImage out =
            palomir::testing::reference_render(graph, last, {0, 0, 30, 20});
        for (std::uint32_t y = 0; y < 20; ++y) {
            for (std::uint32_t x = 0; x < 30; ++x) {
                for (std::uint32_t c = 0; c < 4; ++c)
                    ASSERT_EQ(out.value(x, y, c), in.value(x, y, c));
            }
        }
    }
}

TEST(DehazeNodes, MatchTheirTwinsOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    // Positive and negative amounts change the pixel by different formulas, so both signs are
    // rendered. At 67x45 the block size is 67 / 48 rounded down, that is 1, the case without
    // larger blocks.
    for (const double a : {0.7, -0.6}) {
        Graph graph;
        const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 9);
        const NodeId last = *add_dehaze(graph, source, amount(a));
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last)) << a;
    }
    // Blocks of 17 pixels in two cells per side; the last block row is cut
    // by the picture's edge, so some cells hold no pixel.
    Graph graph;
    // The grid is 48x3 blocks with 2 cells per side, which makes the 96x6 partial minima checked
    // below.
    ImageDescriptor descriptor = palomir::testing::image_descriptor(816, 40);
    std::vector<float> values = palomir::testing::pattern_values(descriptor, 4);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = 0.3f + 0.5f * values[i];  // hazy: no black
    const NodeId source = rig.add_values(graph, descriptor, values);
    const NodeId last = *add_dehaze(graph, source, amount(0.9));
    EXPECT_EQ(graph.descriptor(NodeId{1}).size, (pipeline::ImageSize{96, 6}));
    const std::uint32_t tiles[] = {64, 300};
    // Each step is compared by itself before the last one, so a mismatch is reported at the step
    // where it arises.
    for (std::uint32_t step = 1; step <= 8; ++step) {
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, NodeId{step},
                                                        palomir::testing::small_tiles()))
            << step;
    }
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, last, tiles));
    const pipeline::CpuImage airlight =
        palomir::testing::reference_render(graph, NodeId{5}, {0, 0, 1, 1});
    // A usable airlight shows that the comparison above ran the real dehazing and not the
    // fallback.
    EXPECT_EQ(airlight.value(0, 0, 3), 1.0f);
    const pipeline::CpuImage minima =
        palomir::testing::reference_render(graph, NodeId{1}, {0, 5, 96, 1});
    // The last row of blocks starts at pixel row 34 and its second row of cells lies beyond row
    // 40. The largest float is neutral for a minimum, so an empty cell cannot affect its block.
    EXPECT_EQ(minima.value(0, 5, 0), FLT_MAX);  // the cells' rows lie past the picture's edge
}

}  // namespace
}  // namespace palomir::operators
