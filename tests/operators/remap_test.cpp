/*
 * Checks the remap operator from its grid to its rendered pixels. remap_data calls a mapping at
 * the nodes of a regular grid laid over the output canvas and stores the input position it
 * answers, or a marker where the answer is unusable. RemapNode carries that grid, derives the
 * input region an output region needs and renders through the graph. The tests follow the same
 * path: grid layout and refusals, then descriptor, region and hash, then pixels compared with
 * known values and with the reference. A mapping takes output positions and answers input
 * positions.
 */
#include "palomir/operators/remap.hpp"

#include <gtest/gtest.h>

#include <cmath>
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
using pipeline::ImageSize;
using pipeline::NodeId;
using pipeline::PixelRegion;

// A mapping without a source for any position, which fills a grid with markers. The refusal tests
// use it too, since their outcome rests on sizes and step alone.
std::optional<ImagePoint> nothing(ImagePoint) { return std::nullopt; }

// The offsets are captured by value, so the mapping may outlive this call. With dx = -10, output x
// 20 reads input x 10, which moves the picture to the right by 10.
RemapMapping shifted(double dx, double dy) {
    return [=](ImagePoint p) { return std::optional<ImagePoint>(ImagePoint{p.x + dx, p.y + dy}); };
}

void expect_refused(const Result<RemapData>& result, const std::string& argument,
                    const std::string& reason) {
    // An ASSERT leaves only this helper, not the calling test, so later refusals are still
    // checked. It must come first because the lines below ask the result for its error.
    ASSERT_FALSE(result.ok()) << reason;
    EXPECT_EQ(result.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(result.error().message(), "an argument is not valid");
    EXPECT_EQ(result.error().details().at("argument"), DetailValue(argument));
    EXPECT_EQ(result.error().details().at("reason"), DetailValue(reason));
}

TEST(RemapData, GridNodesAndCalls) {
    std::vector<ImagePoint> calls;
    const RemapData data =
        remap_data(
            [&](ImagePoint p) {
                calls.push_back(p);
                return std::optional<ImagePoint>(ImagePoint{p.x / 2.0, p.y / 2.0 + 1.0});
            },
            {60, 40}, {100, 60}, 16)
            .value();
    // The canvas of 100x60 at step 16 needs 7 cells across and 4 down, both rounded up, and one
    // node more than cells on each axis: 8 by 5.
    EXPECT_EQ(data.columns, 8u);
    EXPECT_EQ(data.rows, 5u);
    // The mapping is called once per node, row by row. The last column is at 7 * 16 = 112 and the
    // last row at 4 * 16 = 64, both beyond the canvas, so a mapping must cope with positions
    // outside it.
    ASSERT_EQ(calls.size(), 40u);
    EXPECT_EQ(calls[0], (ImagePoint{0.0, 0.0}));
    EXPECT_EQ(calls[7], (ImagePoint{112.0, 0.0}));
    EXPECT_EQ(calls[39], (ImagePoint{112.0, 64.0}));
    ASSERT_EQ(data.grid->size(), 80u);
    // Each node takes two floats, x then y. Node 9 is column 1 of row 1, at (16, 16), and the
    // mapping above turns that into (8, 9).
    EXPECT_EQ((*data.grid)[2 * 9], 8.0f);
    EXPECT_EQ((*data.grid)[2 * 9 + 1], 9.0f);

    // A mapping that never answers is still valid data. At step 1 the 3 columns of pixels need 4
    // columns of nodes.
    EXPECT_TRUE(remap_data(nothing, {60, 40}, {3, 2}, 1).ok());
    EXPECT_EQ(remap_data(nothing, {60, 40}, {3, 2}, 1).value().columns, 4u);
}

// Feeds one prepared answer to each node. A canvas of 4x1 at step 2 has 3x2 nodes, matching the
// six answers; more calls than that would read past the array.
TEST(RemapData, UnusableAnswersHoldTheMarker) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::optional<ImagePoint> answers[] = {
        ImagePoint{1.0, 2.0},    std::nullopt,
        ImagePoint{inf, 0.0},    ImagePoint{0.0, -1.5e20},
        ImagePoint{1e20, -1e20}, ImagePoint{std::nan(""), 0.0}};
    std::size_t next = 0;
    const RemapData data =
        remap_data([&](ImagePoint) { return answers[next++]; }, {8, 8}, {4, 1}, 2).value();
    const std::vector<float>& grid = *data.grid;
    ASSERT_EQ(grid.size(), 12u);
    EXPECT_EQ(grid[0], 1.0f);
    // One bad coordinate is enough to mark both, as node 3 shows: its x is 0, but its y of -1.5e20
    // is out of range. Node 4 holds 1e20 in both signs and is kept, so that magnitude is still
    // usable.
    for (const std::size_t node : {1u, 2u, 3u, 5u}) {
        EXPECT_EQ(grid[2 * node], kernels::k_remap_marker) << node;
        EXPECT_EQ(grid[2 * node + 1], kernels::k_remap_marker) << node;
    }
    EXPECT_EQ(grid[8], 1e20f);
}

TEST(RemapData, RefusesBadArguments) {
    expect_refused(remap_data(nothing, {0, 5}, {5, 5}, 4), "input_size", "the image is empty");
    expect_refused(remap_data(nothing, {16777217, 5}, {5, 5}, 4), "input_size",
                   "the image is larger than 16777216 pixels on a side");
    expect_refused(remap_data(nothing, {5, 5}, {5, 0}, 4), "canvas", "the canvas is empty");
    expect_refused(remap_data(nothing, {5, 5}, {5, 16777217}, 4), "canvas",
                   "the canvas is larger than 16777216 pixels on a side");
    expect_refused(remap_data(nothing, {5, 5}, {5, 5}, 0), "step",
                   "0 is not a power of two, which lets the kernel find each pixel's cell exactly");
    expect_refused(
        remap_data(nothing, {5, 5}, {5, 5}, 12), "step",
        "12 is not a power of two, which lets the kernel find each pixel's cell exactly");
    // Each axis passes its own limit here, yet step 1 gives 16777217 by 3 nodes, so the node count
    // needs a check of its own.
    expect_refused(remap_data(nothing, {5, 5}, {16777216, 2}, 1), "step",
                   "the grid of 16777217x3 nodes is larger than 16777216 nodes");
}

TEST(RemapNode, DescribesHashesAndAsksForTheNodesItReads) {
    const RemapData data = remap_data(shifted(-10.0, 5.0), {80, 50}, {100, 60}, 16).value();
    const RemapNode node(data);
    EXPECT_EQ(node.name(), "remap");
    EXPECT_EQ(node.version(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::checkpoint);
    const ImageDescriptor input = palomir::testing::image_descriptor(80, 50);
    EXPECT_EQ(node.output_descriptor({&input, 1}).value().size, (ImageSize{100, 60}));
    // One row too many is refused: the grid's positions were made for an input of exactly 80x50.
    const ImageDescriptor wrong = palomir::testing::image_descriptor(80, 51);
    EXPECT_EQ(node.output_descriptor({&wrong, 1}).error(),
              detail::input_error("remap", "the input is 80x51 pixels, not the 80x50 of the grid"));

    // Columns 20 to 49 lie in cells 1 to 3, and the last cell also needs its right-hand nodes, so
    // the part ends at column 4. Rows 10 to 14 lie in cell 0 and need node rows 0 and 1.
    const detail::RemapGridPart part = detail::remap_grid_part(data, {20, 10, 30, 5});
    EXPECT_EQ(part.first_column, 1u);
    EXPECT_EQ(part.last_column, 4u);
    EXPECT_EQ(part.first_row, 0u);
    EXPECT_EQ(part.last_row, 1u);
    // Four columns by two rows of nodes, two floats each.
    EXPECT_EQ(detail::remap_grid_block(data, part).size(), 4u * 2u * 2u);
    // Nodes x 16 ... 64, y 0 ... 16 read from x 6 ... 54 and y 5 ... 21, grown by 3.
    EXPECT_EQ(node.input_region(0, {20, 10, 30, 5}, {&input, 1}), (PixelRegion{3, 2, 54, 22}));
    // The canvas's last pixel lies in cell 6 across and 3 down, and still finds its far neighbours
    // at 7 and 4 because the grid reaches past the canvas.
    const detail::RemapGridPart last = detail::remap_grid_part(data, {99, 59, 1, 1});
    EXPECT_EQ(last.last_column, 7u);
    EXPECT_EQ(last.last_row, 4u);

    Hasher expected;
    // The hash covers input size, canvas, step and then the grid, in this order; adding the same
    // values in another order would give another hash.
    expected.add_uint32(80).add_uint32(50).add_uint32(100).add_uint32(60).add_uint32(16);
    for (const float v : *data.grid) expected.add_float(v);
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
    int calls = 0;
    const RemapData moved = remap_data(
                                [&](ImagePoint p) {
                                    // Moves x at the 17th of 40 nodes by 0.001, which a float near
                                    // -10 still resolves. Everything else stays equal, so the
                                    // differing hash must come from the grid's contents.
                                    return std::optional<ImagePoint>(ImagePoint{
                                        p.x - 10.0 + (++calls == 17 ? 0.001 : 0.0), p.y + 5.0});
                                },
                                {80, 50}, {100, 60}, 16)
                                .value();
    Hasher other;
    RemapNode(moved).hash(other);
    EXPECT_NE(other.finish(), expected.finish());
}

TEST(RemapNode, NoAnswersGiveTransparentBlack) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(20, 10), 3);
    const RemapNode blank(remap_data(nothing, {20, 10}, {30, 12}, 8).value());
    const ImageDescriptor input = palomir::testing::image_descriptor(20, 10);
    // With no node to read from, the region is a single pixel rather than an empty one.
    EXPECT_EQ(blank.input_region(0, {0, 0, 30, 12}, {&input, 1}), (PixelRegion{0, 0, 1, 1}));
    const NodeId id = *graph.add(std::make_shared<RemapNode>(blank), std::span(&source, 1));
    const pipeline::CpuImage out = rig.render(graph, id, {0, 0, 30, 12}, 16).value();
    for (const float v : out.values) ASSERT_EQ(v, 0.0f);
}

// Sources (i - 8, j + 0.5) for output pixel i: the edges of the 16-pixel
// input (x = 0 and x = 16) are still sampled and read the edge pixels, a pixel
// beyond them is black.
TEST(RemapNode, SamplesUpToTheInputsEdges) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor input = palomir::testing::image_descriptor(16, 4);
    const std::vector<float> values = palomir::testing::pattern_values(input, 6);
    const NodeId source = rig.add_values(graph, input, values);
    // Pixel centres lie at i + 0.5, so the shift of -8.5 gives i - 8: pixel 8 reads x = 0, pixel
    // 24 reads x = 16, while 7 and 25 fall one pixel outside.
    const NodeId id = *graph.add(
        std::make_shared<RemapNode>(remap_data(shifted(-8.5, 0.0), {16, 4}, {32, 4}, 4).value()),
        std::span(&source, 1));
    const pipeline::CpuImage out = rig.render(graph, id, {0, 0, 32, 4}, 16).value();
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(out.value(7, 2, c), 0.0f);
        // Row 2, column 0 of the input, four floats per pixel; the row's centre maps onto itself
        // because dy is 0.
        EXPECT_EQ(out.value(8, 2, c), values[(2 * 16 + 0) * 4 + c]);
        EXPECT_EQ(out.value(24, 2, c), values[(2 * 16 + 15) * 4 + c]);
        EXPECT_EQ(out.value(25, 2, c), 0.0f);
    }
}

TEST(RemapNode, MatchesItsReference) {
    const ImageSize size{41, 29};
    // A gentle swirl about the middle, with a hole where no source answers.
    const RemapMapping swirl = [](ImagePoint p) -> std::optional<ImagePoint> {
        const double dx = p.x - 20.0;
        const double dy = p.y - 15.0;
        // At step 4 the hole covers the four nodes at x 28 and 32, y 12 and 16, so cells with some
        // or all corners marked are compared as well.
        if (std::abs(dx - 10.0) < 4.0 && std::abs(dy) < 4.0) return std::nullopt;
        // The angle grows with the squared distance from the middle: 20 pixels away it is 0.002 *
        // 400 / 40 = 0.02 radians.
        const double a = 0.002 * (dx * dx + dy * dy) / 40.0;
        return ImagePoint{20.0 + dx * std::cos(a) - dy * std::sin(a) + 1.5,
                          15.0 + dx * std::sin(a) + dy * std::cos(a) - 0.75};
    };
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source =
        rig.add_source(graph, palomir::testing::image_descriptor(size.width, size.height), 9);
    const NodeId id =
        *graph.add(std::make_shared<RemapNode>(remap_data(swirl, size, {45, 27}, 4).value()),
                   std::span(&source, 1));
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, id));
}

// The kernel refuses a pixel whose cell lies outside the grid part it was
// sent, also at the last 32-bit column, whose right neighbour must not wrap.
TEST(RemapNode, PixelsOutsideTheGridPartAreRefused) {
    // The four corners of a single cell as x, y pairs. Each node answers its own position, so
    // pixel (0, 0) maps onto itself.
    const float nodes[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    const kernels::RemapGridView grid{nodes, 0, 0, 2, 2};
    const float texel[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Returns the one texel whatever position is asked for. The array decays to a pointer to the
    // local above, which outlives the calls.
    const auto read = [&](std::int64_t, std::int64_t) { return texel; };
    const kernels::SampleWindow window{0, 0, 1, 1};
    float out[4] = {};
    EXPECT_TRUE(kernels::remap_output_pixel(grid, 0, 1, 1, read, window, 0, 0, out));
    EXPECT_EQ(out[2], 3.0f);
    // Pixel 1 would need node columns 1 and 2, but the part holds columns 0 and 1.
    EXPECT_FALSE(kernels::remap_output_pixel(grid, 0, 1, 1, read, window, 1, 0, out));
    EXPECT_FALSE(kernels::remap_output_pixel(grid, 0, 1, 1, read, window, 0xFFFFFFFFu, 0, out));
    EXPECT_FALSE(kernels::remap_output_pixel(grid, 0, 1, 1, read, window, 0, 0xFFFFFFFFu, out));
}

using RemapDeathTest = ::testing::Test;

// The suite's name ends in DeathTest, which makes googletest run it before the ordinary suites.
TEST_F(RemapDeathTest, ForgedDataIsAContractFailure) {
    RemapData data = remap_data(nothing, {5, 5}, {5, 5}, 2).value();
    // The grid has 4 columns and 4 rows of nodes; claiming 5 columns makes the count disagree with
    // the stored floats, and the node's constructor must notice before anything indexes the grid.
    data.columns += 1;
    EXPECT_DEATH(RemapNode{data},
                 palomir::testing::contract_report("data_valid(data_)",
                                                   "the remap data was made by remap_data"));
}

}  // namespace
}  // namespace palomir::operators
