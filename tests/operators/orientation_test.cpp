/*
 * Checks how the eight orientations turn a stored image into the shown one: first sizes and
 * fractional points, then the graph node's descriptors, regions and hash, and last the rendered
 * pixels. oriented_point goes from stored to shown and unoriented_point back. The node works from
 * shown to stored, finding for an output region or pixel what it has to read. The render test ties
 * the two together by predicting each pixel with unoriented_point.
 */
#include "palomir/operators/orientation.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {
namespace {

using io::Orientation;
using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelRegion;

// The order matters: entry i has the value i + 1, the expected mappings are indexed alongside it,
// and the last four entries are those that swap width and height.
constexpr Orientation k_all[] = {
    Orientation::upright,     Orientation::mirrored_left_right,
    Orientation::half_turn,   Orientation::mirrored_top_bottom,
    Orientation::transposed,  Orientation::quarter_clockwise,
    Orientation::transversed, Orientation::quarter_anticlockwise,
};

TEST(Orientation, MappingsAndSizes) {
    // The flags are: swap the axes, flip stored x, flip stored y. For quarter_clockwise, which
    // swaps and flips y, output (x, y) reads stored (y, height - 1 - x), with the stored height.
    const Mapping expected[] = {
        {false, false, false}, {false, true, false}, {false, true, true}, {false, false, true},
        {true, false, false},  {true, false, true},  {true, true, true},  {true, true, false},
    };
    for (std::size_t i = 0; i < std::size(k_all); ++i) {
        EXPECT_EQ(mapping_of(k_all[i]), expected[i]) << i + 1;
        const pipeline::ImageSize size = oriented_size({6000, 4000}, k_all[i]);
        EXPECT_EQ(size,
                  (i < 4 ? pipeline::ImageSize{6000, 4000} : pipeline::ImageSize{4000, 6000}));
    }
}

TEST(Orientation, PointsRoundTripAndEdgesStayEdges) {
    // Fractions whose complements are exact, so the round trip is exact too.
    const FractionPoint points[] = {{0.25, 0.625}, {0.0, 0.0}, {1.0, 0.375}, {0.75, 1.0}};
    for (const Orientation o : k_all) {
        for (const FractionPoint p : points) {
            EXPECT_EQ(unoriented_point(o, oriented_point(o, p)), p);
            EXPECT_EQ(oriented_point(o, unoriented_point(o, p)), p);
        }
        // 0.4 runs along the edge and may pick up rounding in 1 - 0.4; the coordinate across the
        // edge becomes exactly 0 or 1, so comparing with == holds.
        const FractionPoint edge = oriented_point(o, {0.0, 0.4});
        EXPECT_TRUE(edge.x == 0.0 || edge.x == 1.0 || edge.y == 0.0 || edge.y == 1.0);
    }
    // A quarter turn clockwise shows the stored top-left corner at the top right.
    EXPECT_EQ(oriented_point(Orientation::quarter_clockwise, {0.0, 0.0}),
              (FractionPoint{1.0, 0.0}));
}

TEST(OrientationNode, DescribesAndReadsTheStoredRegion) {
    const OrientationNode node(Orientation::half_turn);
    EXPECT_EQ(node.name(), "orientation");
    EXPECT_EQ(node.version(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    const ImageDescriptor wide = palomir::testing::image_descriptor(100, 50);
    // Regions are x, y, width, height. The half turn counts from the far corner: 100 - 0 - 10 = 90
    // and 50 - 0 - 10 = 40.
    EXPECT_EQ(node.input_region(0, {0, 0, 10, 10}, {&wide, 1}), (PixelRegion{90, 40, 10, 10}));
    EXPECT_EQ(OrientationNode(Orientation::upright).input_region(0, {3, 4, 5, 6}, {&wide, 1}),
              (PixelRegion{3, 4, 5, 6}));

    // Output already in its output encoding is still oriented; a mosaic is not.
    ImageDescriptor encoded = palomir::testing::image_descriptor(
        30, 20, pipeline::PixelLayout::four_channel, pipeline::PixelEncoding::output);
    const ImageDescriptor turned =
        OrientationNode(Orientation::quarter_clockwise).output_descriptor({&encoded, 1}).value();
    EXPECT_EQ(turned.size, (pipeline::ImageSize{20, 30}));
    EXPECT_EQ(turned.encoding, pipeline::PixelEncoding::output);
    ImageDescriptor mosaic = palomir::testing::image_descriptor(
        8, 8, pipeline::PixelLayout::single_channel, pipeline::PixelEncoding::raw_sensor);
    EXPECT_EQ(
        node.output_descriptor({&mosaic, 1}).error(),
        detail::input_error("orientation", "expected four channels without a colour filter array"));

    for (std::size_t i = 0; i < std::size(k_all); ++i) {
        Hasher expected;
        expected.add_uint8(static_cast<std::uint8_t>(i + 1));
        Hasher actual;
        OrientationNode(k_all[i]).hash(actual);
        EXPECT_EQ(actual.finish(), expected.finish());
    }
}

TEST(OrientationNode, QuarterTurnOfALargeImage) {
    // Orientation 6 of 6000 x 4000: output (0, 0) shows stored (0, 3999) and
    // output (3999, 0) shows stored (0, 0).
    const auto p = detail::orientation_parameters(Orientation::quarter_clockwise, {6000, 4000}, {});
    std::uint32_t sx = 9;
    std::uint32_t sy = 9;
    kernels::oriented_source(p, 0, 0, sx, sy);
    EXPECT_EQ(sx, 0u);
    EXPECT_EQ(sy, 3999u);
    kernels::oriented_source(p, 3999, 0, sx, sy);
    EXPECT_EQ(sx, 0u);
    EXPECT_EQ(sy, 0u);
    const ImageDescriptor input = palomir::testing::image_descriptor(6000, 4000);
    // Shown y 10 to 29 becomes stored x 10 to 29, and shown x 3990 to 3999 becomes stored y 9 down
    // to 0, hence a region 20 wide and 10 high.
    EXPECT_EQ(OrientationNode(Orientation::quarter_clockwise)
                  .input_region(0, {3990, 10, 10, 20}, {&input, 1}),
              (PixelRegion{10, 0, 20, 10}));
}

// Every orientation moves each pixel exactly where the fraction mapping puts
// its centre, through the executor in small tiles as in the reference.
TEST(OrientationNode, EveryOrientationRendersExactly) {
    // Unequal sides expose a mix-up of width and height, and neither is a multiple of the tile
    // size 5, so partial tiles are covered as well.
    constexpr std::uint32_t width = 13;
    constexpr std::uint32_t height = 7;
    const ImageDescriptor input = palomir::testing::image_descriptor(width, height);
    const std::vector<float> values = palomir::testing::pattern_values(input, 3);
    for (const Orientation o : k_all) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        const NodeId source = rig.add_values(graph, input, values);
        const NodeId id = *graph.add(std::make_shared<OrientationNode>(o), std::span(&source, 1));
        const pipeline::ImageSize size = graph.descriptor(id).size;
        const pipeline::CpuImage out = rig.render(graph, id, pipeline::bounds(size), 5).value();
        for (std::uint32_t y = 0; y < size.height; ++y) {
            for (std::uint32_t x = 0; x < size.width; ++x) {
                // A pixel's centre keeps half a pixel of room on either side, so rounding cannot
                // push the truncation into a neighbour. For the half turn, x = 0 gives (1 - 0.5 /
                // 13) * 13 = 12.5, cut to stored column 12.
                const FractionPoint stored =
                    unoriented_point(o, {(x + 0.5) / size.width, (y + 0.5) / size.height});
                const auto sx = static_cast<std::size_t>(stored.x * width);
                const auto sy = static_cast<std::size_t>(stored.y * height);
                for (std::size_t c = 0; c < 4; ++c) {
                    // Pixels are moved and not interpolated, so equality is exact. The assertion
                    // ends the test at the first mismatch instead of reporting up to 364 values
                    // per orientation.
                    ASSERT_EQ(out.value(x, y, c), values[(sy * width + sx) * 4 + c])
                        << static_cast<int>(o) << " at " << x << ", " << y;
                }
            }
        }
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, id)) << static_cast<int>(o);
    }
}

using OrientationDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others. The values 9 and 0 lie
// just past either end of the valid range.
TEST_F(OrientationDeathTest, ValuesOutsideOneToEightAreContractFailures) {
    EXPECT_DEATH(
        OrientationNode{static_cast<Orientation>(9)},
        palomir::testing::contract_report("valid(orientation)", "invalid io::Orientation value"));
    EXPECT_DEATH(oriented_size({4, 3}, static_cast<Orientation>(0)),
                 "invalid io::Orientation value");
    EXPECT_DEATH(oriented_point(static_cast<Orientation>(0), {}), "invalid io::Orientation value");
}

}  // namespace
}  // namespace palomir::operators
