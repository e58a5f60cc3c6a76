/*
 * Checks the removal operator: a spot on a picture is painted over with a small grid of model
 * colours, the fill, stretched over a box. The tests make a fill of half floats, add the removal
 * to a graph and then either render it or look at the nodes it added. Adding a removal appends two
 * nodes, one that resamples the fill's rows and one that blends the result into the picture, so
 * the expected node numbers and graph sizes depend on the order in which sources and removals are
 * added.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/half.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/removal.hpp"

namespace palomir::operators {
namespace {

using pipeline::CpuImage;
using pipeline::Graph;
using pipeline::ImageSize;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;
using pipeline::PixelRegion;

// A fill of width x height cells whose channel c at (column, row) is
// value(c, column, row), covering the box (fractions of the picture).
std::shared_ptr<const RemovalFill> make_fill(
    palomir::testing::OperatorRig& rig, std::uint32_t width, std::uint32_t height,
    const std::function<float(int, std::uint32_t, std::uint32_t)>& value,
    std::array<double, 4> box) {
    // The samples are planar: three planes of width x height values at two bytes each, so 8 x 6
    // cells take 3 x 48 x 2 = 288 bytes.
    const std::size_t plane = std::size_t{width} * height;
    Result<gpu::Buffer> buffer = rig.device().create_buffer(3 * plane * 2, "fill");
    PALOMIR_CHECK(buffer.ok(), "the test fill's buffer is made");
    std::vector<std::uint16_t> halves(3 * plane);
    for (int c = 0; c < 3; ++c) {
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                // In an 8 x 6 fill, channel 1 at column 2, row 3 lands at 1 x 48 + 3 x 8 + 2 = 74.
                halves[c * plane + std::size_t{y} * width + x] =
                    kernels::float_to_half(value(c, x, y));
            }
        }
    }
    std::memcpy(buffer->bytes().data(), halves.data(), halves.size() * 2);
    // The box runs left, top, right, bottom. The hash is the same for every fill made here,
    // whatever its samples.
    return std::make_shared<const RemovalFill>(
        RemovalFill{ModelChange{width, height, std::move(buffer).value(), Hash128{11, 12}}, box[0],
                    box[1], box[2], box[3]});
}

// A round spot with no offset. Centre and radius are fractions of the picture: on 64 x 48 pixels a
// radius of 0.1 is 6.4 pixels, so it scales with the width.
RetouchData removal(double cx, double cy, double radius, double feather = 0.0,
                    double opacity = 1.0) {
    return {RetouchMethod::remove,
            RetouchEllipse{cx, cy, radius, radius, 0.0},
            {0.0, 0.0},
            feather,
            opacity};
}

// A 64 x 48 picture with one removal on it.
struct Removed {
    // The source goes in first and becomes node 0, which leaves 1 for the rows and 2 for the
    // removal. The outcome is kept in added, so a test can assert on it before rendering.
    Removed(const RetouchData& data, std::shared_ptr<const RemovalFill> fill)
        : picture(palomir::testing::pattern_values(palomir::testing::image_descriptor(64, 48), 9)) {
        source = rig.add_values(graph, palomir::testing::image_descriptor(64, 48), picture);
        added = add_retouch_removal(graph, source, data, std::move(fill));
    }

    // Needs added to hold a node. A failed render is recorded as a test failure and gives an empty
    // image.
    CpuImage render() {
        Result<CpuImage> image = rig.render(graph, *added, {0, 0, 64, 48}, 16);
        EXPECT_TRUE(image.ok()) << describe_error(image.error());
        return image.ok() ? std::move(image).value() : CpuImage{};
    }

    // Channels are interleaved, four to a pixel: (2, 1) channel 3 is value (64 + 2) x 4 + 3 = 267.
    float at(std::uint32_t x, std::uint32_t y, std::size_t c) const {
        return picture[(std::size_t{y} * 64 + x) * 4 + c];
    }

    palomir::testing::OperatorRig rig;
    Graph graph;
    std::vector<float> picture;
    NodeId source;
    Result<NodeId> added = NodeId{};
};

TEST(RetouchRemoval, PaintsTheFillUnderTheSpotsOpacity) {
    const float colour[3] = {0.25f, 0.5f, 0.75f};
    for (const double opacity : {1.0, 0.5}) {
        const RetouchData data = removal(0.5, 0.5, 0.1, 0.0, opacity);
        // The fill's buffer comes from this rig's device, because r.rig does not exist until the
        // fill has been made. Declared before r, it also outlives r.
        palomir::testing::OperatorRig fill_rig;
        Removed r(data, make_fill(fill_rig, 8, 6, [&](int c, auto, auto) { return colour[c]; },
                                  {0.3, 0.3, 0.7, 0.7}));
        ASSERT_TRUE(r.added.ok()) << describe_error(r.added.error());
        ASSERT_EQ(r.graph.size(), 3u);
        EXPECT_EQ(r.graph.node(NodeId{1}).name(), "retouch.removal_rows");
        EXPECT_EQ(r.graph.node(*r.added).name(), "retouch.removal");
        const CpuImage out = r.render();
        const SpotShape shape = spot_shape(data, {64, 48});
        for (std::uint32_t j = 0; j < 48; ++j) {
            for (std::uint32_t i = 0; i < 64; ++i) {
                // Weights are taken at pixel centres. With no feather, a pixel inside gets the
                // full opacity: 0.2 under a fill of 0.75 at opacity 0.5 becomes 0.475.
                const bool inside = spot_weight(shape, i + 0.5, j + 0.5) > 0.0f;
                for (std::size_t c = 0; c < 4; ++c) {
                    const float in = r.at(i, j, c);
                    if (!inside || c == 3) {
                        // Outside the spot, and in the fourth channel everywhere, the picture must
                        // come through bit for bit, hence no tolerance.
                        ASSERT_EQ(out.value(i, j, c), in) << i << ", " << j;
                    } else {
                        ASSERT_NEAR(out.value(i, j, c),
                                    in + static_cast<float>(opacity) * (colour[c] - in), 1e-6f)
                            << i << ", " << j;
                    }
                }
            }
        }
    }
}

TEST(RetouchRemoval, ResamplesTheFillWithATent) {
    // A spot of 16 pixels around (32, 24) and a fill over the whole picture.
    const RetouchData data = removal(0.5, 0.5, 0.25);
    const SpotShape shape = spot_shape(data, {64, 48});
    {
        // 8 x 6 cells, each 8 pixels: linear between cell centres, the red
        // of cell k being k.
        palomir::testing::OperatorRig fill_rig;
        Removed r(data,
                  make_fill(fill_rig, 8, 6,
                            [](int c, std::uint32_t x, auto) { return c == 0 ? float(x) : 0.5f; },
                            {0.0, 0.0, 1.0, 1.0}));
        const CpuImage out = r.render();
        for (std::uint32_t i = 20; i < 44; ++i) {
            ASSERT_GT(spot_weight(shape, i + 0.5, 24.5), 0.0f);
            // Pixel i has its centre at (i + 0.5) / 8 cells, and cell centres sit at half cells:
            // pixel 20 reads 20.5 / 8 - 0.5 = 2.0625.
            EXPECT_NEAR(out.value(i, 24, 0), 0.125f * (i + 0.5f) - 0.5f, 1e-5f) << i;
            EXPECT_NEAR(out.value(i, 24, 1), 0.5f, 1e-6f);
        }
    }
    {
        // 128 x 96 cells, two per pixel, alternating 0 and 1 across: a tent of
        // two cells averages them to a half.
        palomir::testing::OperatorRig fill_rig;
        // Pixel i is centred on the border of cells 2i and 2i + 1. The cells from 2i - 1 to 2i + 2
        // weigh 0.25, 0.75, 0.75 and 0.25, so the odd ones hold 1 of 2 in all.
        Removed r(data, make_fill(fill_rig, 128, 96,
                                  [](int, std::uint32_t x, auto) { return float(x % 2); },
                                  {0.0, 0.0, 1.0, 1.0}));
        const CpuImage out = r.render();
        for (std::uint32_t i = 20; i < 44; ++i) EXPECT_NEAR(out.value(i, 24, 2), 0.5f, 1e-6f) << i;
    }
}

TEST(RetouchRemoval, MatchesItsTwinOverTheRegionTable) {
    const RetouchData cases[] = {
        removal(0.45, 0.55, 0.2, 0.5, 0.8),
        {RetouchMethod::remove,
         RetouchBrush{{{0.06, {{0.1, 0.2, 1.0}, {0.5, 0.6, 0.7}}}}},
         {0.0, 0.0},
         0.3,
         1.0},
    };
    for (const RetouchData& data : cases) {
        palomir::testing::OperatorRig rig;
        Graph graph;
        const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 2);
        // Unequal sides, an off-centre box and a different slope on each axis make swapped axes or
        // planes show. The values run from -0.44 to 0.74, so negative samples are covered too.
        const auto fill = make_fill(rig, 19, 23,
                                    [](int c, std::uint32_t x, std::uint32_t y) {
                                        return 0.1f * c + 0.03f * x - 0.02f * y;
                                    },
                                    {0.05, 0.1, 0.8, 0.95});
        const NodeId node = *add_retouch_removal(graph, picture, data, fill);
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node));
    }
}

TEST(RetouchRemoval, BuildsOnlyWhereTheSpotCoversThePicture) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(64, 48), 2);
    const auto fill =
        make_fill(rig, 8, 6, [](int, auto, auto) { return 0.5f; }, {0.3, 0.3, 0.7, 0.7});
    // The centre is at column 83.2 and the spot starts at 76.8, past the picture's 64 columns. The
    // call then succeeds with the input node itself and adds nothing.
    const Result<NodeId> outside =
        add_retouch_removal(graph, picture, removal(1.3, 0.5, 0.1), fill);
    ASSERT_TRUE(outside.ok());
    EXPECT_EQ(*outside, picture);
    EXPECT_EQ(graph.size(), 1u);

    // A circle of 6.4 pixels around (32, 24): its box is 16 pixels a side
    // from (24, 16); the fill's rows are its 6 cells.
    const NodeId node = *add_retouch_removal(graph, picture, removal(0.5, 0.5, 0.1), fill);
    const NodeId rows{1};
    // Across, the fill is already resampled to the spot's pixels; down, it still has its own
    // cells, which the removal node resamples.
    EXPECT_EQ(graph.descriptor(rows).size, (ImageSize{16, 6}));
    EXPECT_EQ(graph.descriptor(rows).encoding, PixelEncoding::data);
    EXPECT_EQ(graph.descriptor(node).size, (ImageSize{64, 48}));
    // 6 cells over 0.4 x 48 pixels: 0.3125 cells per pixel from -4.5 cells,
    // a tent of one cell.
    const std::span<const pipeline::ImageDescriptor> inputs = graph.input_descriptors(node);
    // Columns shift by the box's left edge, 30 - 24 = 6. Rows 20 to 23 have centres at cells 1.41
    // to 2.34, counted from cell centres, and interpolating there reads cells 1 to 3.
    EXPECT_EQ(graph.node(node).input_region(1, {30, 20, 4, 4}, inputs), (PixelRegion{6, 1, 4, 3}));
    // A tile clear of the spot still asks for one pixel of the rows, not for an empty region.
    EXPECT_EQ(graph.node(node).input_region(1, {0, 0, 4, 4}, inputs), (PixelRegion{0, 0, 1, 1}));
    EXPECT_EQ(graph.node(node).input_region(0, {0, 0, 4, 4}, inputs), (PixelRegion{0, 0, 4, 4}));

    const NodeId display =
        rig.add_source(graph, palomir::testing::image_descriptor(64, 48, PixelLayout::four_channel,
                                                                 PixelEncoding::display_linear));
    // Counted after the display source is added, so the difference below is only what the refused
    // call leaves behind.
    const std::size_t before = graph.size();
    const Result<NodeId> refused =
        add_retouch_removal(graph, display, removal(0.5, 0.5, 0.1), fill);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              detail::input_error("retouch.removal", "expected four-channel linear Rec.2020"));
    EXPECT_EQ(graph.size(), before + 1);  // the rows node, which has no input to refuse
}

using RetouchRemovalDeathTest = ::testing::Test;

TEST_F(RetouchRemovalDeathTest, TheSpotRemovesAndTheFillHasSamples) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId picture = rig.add_source(graph, palomir::testing::image_descriptor(64, 48), 2);
    const auto fill =
        make_fill(rig, 8, 6, [](int, auto, auto) { return 0.5f; }, {0.3, 0.3, 0.7, 0.7});
    // The fill is a good one here, so only the method can break the contract.
    RetouchData clone = removal(0.5, 0.5, 0.1);
    clone.method = RetouchMethod::clone;
    clone.offset = {0.1, 0.0};
    EXPECT_DEATH(
        (void)add_retouch_removal(graph, picture, clone, fill),
        palomir::testing::contract_report("removes(data)", "the spot was checked and removes"));
    // A null fill and a box without width fail the same check, so both deaths share one report.
    const std::string report = palomir::testing::contract_report("usable_fill(fill.get())",
                                                                 "a fill has samples and a box");
    EXPECT_DEATH((void)add_retouch_removal(graph, picture, removal(0.5, 0.5, 0.1), nullptr),
                 report);
    // Left and right are both 0.3: the samples are there, but the box has no width.
    const auto empty =
        make_fill(rig, 8, 6, [](int, auto, auto) { return 0.5f; }, {0.3, 0.3, 0.3, 0.7});
    EXPECT_DEATH((void)add_retouch_removal(graph, picture, removal(0.5, 0.5, 0.1), empty), report);
}

}  // namespace
}  // namespace palomir::operators
