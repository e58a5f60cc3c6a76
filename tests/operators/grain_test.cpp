/*
 * Checks the grain operator from its settings to rendered pixels. Settings pass through
 * grain_data, which refuses bad ones and yields a cell size relative to the long edge.
 * grain_parameters turns that data and an image size into a cell in pixels, two octave weights and
 * two hashes, from which grain_row computes its output. The row tests rebuild the expected pixel
 * from grain_noise, and the node tests place GrainNode in a graph to compare renders, accepted
 * inputs and hashes. Because the cell is relative, the same data can serve a full image and a
 * smaller preview.
 */
#include "palomir/operators/grain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

using palomir::testing::k_nan;

// Dereferences the result of graph.add without a check, so it suits only inputs that the node
// accepts. The test of refused inputs calls graph.add itself to keep the error.
NodeId add_grain(Graph& graph, NodeId input, const GrainData& data) {
    const NodeId inputs[] = {input};
    return *graph.add(std::make_shared<GrainNode>(data), inputs);
}

// Rows with several bad values fix the order of the checks: the first has amount 0, size 2,
// roughness 2 and no pixels, yet only the amount is reported. The NaN rows need comparisons that
// fail for NaN too. The last row has size and roughness at 1, which are valid, so the missing
// pixels are what is left to refuse.
TEST(GrainData, RefusesEachSettingInOrder) {
    const struct {
        GrainSettings settings;
        std::uint32_t edge;
        const char* argument;
        const char* reason;
    } cases[] = {
        {{0.0, 2.0, 2.0, 1}, 0, "amount", "the amount is not above 0 and at most 1"},
        {{1.01, 0.5, 0.5, 1}, 100, "amount", "the amount is not above 0 and at most 1"},
        {{k_nan, 0.5, 0.5, 1}, 100, "amount", "the amount is not above 0 and at most 1"},
        {{0.5, -0.1, 2.0, 1}, 0, "size", "the size is not from 0 to 1"},
        {{0.5, k_nan, 0.5, 1}, 100, "size", "the size is not from 0 to 1"},
        {{0.5, 1.0, 1.5, 1}, 0, "roughness", "the roughness is not from 0 to 1"},
        {{0.5, 1.0, 1.0, 1}, 0, "full_long_edge", "the image has no pixels"},
    };
    for (const auto& c : cases) {
        const Result<GrainData> data = grain_data(c.settings, c.edge);
        ASSERT_FALSE(data.ok()) << c.reason;
        EXPECT_EQ(data.error(),
                  invalid_argument(c.argument, c.reason, "the grain cannot be applied"));
    }
}

// Size 0 means 4 pixels and size 1 means 24 pixels on a long edge of 6000. Between them the scale
// is geometric: size 0.5 gives sqrt(4 * 24), about 9.8 pixels, which is sqrt(6) / 1500 of the
// edge. At an edge of 3000 the fraction 1 / 1500 would be only 2 pixels, so the floor raises it to
// 4 / 3000.
TEST(GrainData, CellsAreAFractionOfTheLongEdgeAndAtLeastFourPixels) {
    const struct {
        double size;
        std::uint32_t edge;
        double cell;
    } cases[] = {
        {0.0, 6000, 1.0 / 1500.0},  // 4 pixels
        {0.0, 3000, 1.0 / 750.0},   // the 4-pixel floor
        {1.0, 6000, 1.0 / 250.0},
        {0.5, 6000, std::sqrt(6.0) / 1500.0},
    };
    for (const auto& c : cases) {
        const GrainData data = *grain_data({1.0, c.size, 0.3, 7}, c.edge);
        EXPECT_NEAR(data.cell, c.cell, 1e-12) << c.size << " " << c.edge;
        // The data hold a scaled amount: a setting of 1 is stored as 0.4, while roughness and seed
        // pass through unchanged.
        EXPECT_DOUBLE_EQ(data.amount, 0.4);
        EXPECT_EQ(data.roughness, 0.3);
        EXPECT_EQ(data.seed, 7u);
    }
}

TEST(GrainPixelShare, FollowsTheTableAndFallsBelowAQuarterPixel) {
    const struct {
        double cell;
        double share;
    } cases[] = {
        {0.25, 0.0511},
        {0.125, 0.0511 * 16.0 * 0.125 * 0.125},
        {0.5, 0.1877},
        {1.0, 0.5535},
        {std::sqrt(2.0), 0.7967},
        {1.0 / std::sqrt(2.0) * std::pow(2.0, 0.25), (0.3366 + 0.5535) / 2.0},  // halfway between
        {2.0 * std::sqrt(2.0), 1.0},
        {100.0, 1.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(grain_pixel_share(c.cell), c.share, 1e-9) << c.cell;
}

// With roughness 0 the fine octave has no weight, and a 4-pixel cell has a pixel share of 1, so
// the coarse weight is just 1 / 0.21529. The fine octave hashes a changed seed, so that the two
// octaves do not share one hash.
TEST(GrainParameters, WeighTheOctavesAndHashTheSeeds) {
    const GrainData smooth = *grain_data({1.0, 0.0, 0.0, 5}, 6000);
    const kernels::shared::GrainParameters p = grain_parameters(smooth, {6000, 4000});
    EXPECT_FLOAT_EQ(p.cell_px, 4.0f);
    EXPECT_FLOAT_EQ(p.weight_coarse, static_cast<float>(1.0 / 0.21529));
    EXPECT_EQ(p.weight_fine, 0.0f);
    EXPECT_FLOAT_EQ(p.amount, 0.4f);
    EXPECT_EQ(p.hash_coarse, kernels::grain_hash(5));
    EXPECT_EQ(p.hash_fine, kernels::grain_hash(5u ^ 0x9e3779b9u));
    // A preview at a quarter of the size has 1-pixel cells and weaker grain.
    const GrainData rough = *grain_data({1.0, 0.0, 1.0, 5}, 6000);
    // The cell is 1 / 1500 of the edge, hence 1 pixel here, and a fine cell is half a pixel. The
    // weights therefore take the shares for 1 and 0.5, 0.5535 and 0.1877. At roughness 1 the
    // octaves count equally, which brings the sqrt(2) into the divisor.
    const kernels::shared::GrainParameters q = grain_parameters(rough, {1500, 1000});
    const double n = std::sqrt(2.0) * 0.21529;
    EXPECT_FLOAT_EQ(q.cell_px, 1.0f);
    EXPECT_FLOAT_EQ(q.weight_coarse, static_cast<float>(0.5535 / n));
    EXPECT_FLOAT_EQ(q.weight_fine, static_cast<float>(0.1877 / n));
}

// The steps 0.37 and 0.41 move the samples through many positions inside the cells, where the
// noise is not simply zero as at the whole coordinates (3, 7).
TEST(GrainNoise, IsZeroOnTheLatticeAndBounded) {
    for (std::uint32_t seed : {1u, 99u}) {
        EXPECT_EQ(kernels::grain_noise(seed, 3.0f, 7.0f), 0.0f);
        for (float u = 0.05f; u < 6.0f; u += 0.37f) {
            for (float v = 0.05f; v < 6.0f; v += 0.41f) {
                EXPECT_LE(std::fabs(kernels::grain_noise(seed, u, v)), 1.0f) << u << " " << v;
            }
        }
    }
}

// The level 1.5 checks that values above white are left alone as well, bit for bit. The length 37
// is no multiple of 4, 8 or 16, so a kernel that works in lanes also has to get the remainder
// right.
TEST(GrainRow, LeavesBlackAndWhiteAndAppliesTheFullNoiseAtAnEighth) {
    const GrainData data = *grain_data({1.0, 0.5, 0.5, 3}, 200);
    const kernels::shared::GrainParameters p = grain_parameters(data, {200, 100});
    // Y = 1/8 gives C = 0: the full noise; black and white give C^2 = 1.
    constexpr std::size_t k_count = 37;
    for (const float level : {0.0f, 1.0f, 1.5f, 0.125f}) {
        std::vector<float> in(4 * k_count, level);
        // Alpha differs from the four levels, so grain applied to it, or a colour written over it,
        // would show.
        for (std::size_t k = 0; k < k_count; ++k) in[4 * k + 3] = 0.25f;
        std::vector<float> out(4 * k_count);
        kernels::grain_row(p, in.data(), out.data(), k_count, 5, 3);
        for (std::size_t k = 0; k < k_count; ++k) {
            EXPECT_EQ(out[4 * k + 3], 0.25f);
            if (level != 0.125f) {
                EXPECT_EQ(out[4 * k], level) << level;
                continue;
            }
            // The row starts at x = 5, y = 3 and samples pixel centres, so pixel k lies at 5 + k +
            // 0.5 and the whole row at 3.5, both divided by the cell.
            const float u = (static_cast<float>(5 + k) + 0.5f) / p.cell_px;
            const float v = 3.5f / p.cell_px;
            const float a = kernels::grain_noise(p.hash_coarse, u, v);
            // The fine octave doubles the frequency and turns the coordinates; 0.8^2 + 0.6^2 = 1,
            // so the turn itself does not change the scale.
            const float b = kernels::grain_noise(p.hash_fine, 2.0f * (0.8f * u - 0.6f * v),
                                                 2.0f * (0.6f * u + 0.8f * v));
            // The noise is an exponent of 2: a sum of 0 gives a gain of 1, and the gain cannot
            // become negative.
            const float gain = std::exp2(p.amount * (p.weight_coarse * a + p.weight_fine * b));
            EXPECT_NEAR(out[4 * k + 1], 0.125f * gain, 2e-6f) << k;
        }
    }
}

TEST(GrainRow, ComputesTheNoiseOfNegativeCoordinatesOfTheFineOctave) {
    // The rotated fine octave reaches negative coordinates near the left
    // edge; the lanes floor them as the reference does.
    const GrainData data = *grain_data({1.0, 0.0, 1.0, 8}, 4000);
    // The long edge is the height, 4000, so the narrow image still gets 4-pixel cells. At k = 0
    // and y = 3000 the turned coordinate is 0.8 * 0.125 - 0.6 * 750.125, about -449.98, and
    // doubled about -899.95. Rounding toward zero would choose cell -899 instead of -900.
    const kernels::shared::GrainParameters p = grain_parameters(data, {40, 4000});
    std::vector<float> in(4 * 16, 0.125f);
    std::vector<float> out(4 * 16);
    kernels::grain_row(p, in.data(), out.data(), 16, 0, 3000);
    for (std::size_t k = 0; k < 16; ++k) {
        const float u = (static_cast<float>(k) + 0.5f) / p.cell_px;
        const float v = 3000.5f / p.cell_px;
        ASSERT_LT(0.8f * u - 0.6f * v, -1.0f);
        const float a = kernels::grain_noise(p.hash_coarse, u, v);
        const float b = kernels::grain_noise(p.hash_fine, 2.0f * (0.8f * u - 0.6f * v),
                                             2.0f * (0.6f * u + 0.8f * v));
        EXPECT_NEAR(out[4 * k],
                    0.125f * std::exp2(p.amount * (p.weight_coarse * a + p.weight_fine * b)),
                    2e-6f);
    }
}

TEST(GrainNode, MatchesItsTwinOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    for (const PixelEncoding encoding :
         {PixelEncoding::scene_linear, PixelEncoding::display_linear}) {
        Graph graph;
        const NodeId source = rig.add_source(
            graph, palomir::testing::image_descriptor(67, 45, PixelLayout::four_channel, encoding),
            4);
        const NodeId grain = add_grain(graph, source, *grain_data({0.8, 0.3, 0.6, 11}, 67));
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, grain));
        EXPECT_EQ(graph.descriptor(grain).encoding, encoding);
    }
}

// Noise depends on image coordinates, not on where a tile or region begins. The flat input of
// 0.125 gets the noise in full, so a difference between renders comes from the grain alone.
TEST(GrainNode, GivesTheSameGrainWhateverTheTilingAndOtherGrainForAnotherSeed) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const pipeline::ImageDescriptor descriptor = palomir::testing::image_descriptor(90, 50);
    const NodeId source =
        rig.add_values(graph, descriptor, std::vector<float>(90 * 50 * 4, 0.125f));
    const NodeId grain = add_grain(graph, source, *grain_data({1.0, 0.4, 0.5, 21}, 90));
    const NodeId other = add_grain(graph, source, *grain_data({1.0, 0.4, 0.5, 22}, 90));
    const Result<pipeline::CpuImage> whole = rig.render(graph, grain, {0, 0, 90, 50}, 64);
    const Result<pipeline::CpuImage> part = rig.render(graph, grain, {13, 9, 41, 30}, 7);
    const Result<pipeline::CpuImage> reseeded = rig.render(graph, other, {0, 0, 90, 50}, 64);
    // The three results must be checked before the loops dereference them.
    ASSERT_TRUE(whole.ok() && part.ok() && reseeded.ok());
    std::size_t differ = 0;
    // The loops cover the part's region in image coordinates, x from 13 to 53 and y from 9 to 38.
    // Equality is exact, so tiles of 7 and 64 may not differ even in rounding.
    for (std::uint32_t y = 9; y < 39; ++y) {
        for (std::uint32_t x = 13; x < 54; ++x) {
            for (std::uint32_t c = 0; c < 4; ++c)
                ASSERT_EQ(part->value(x, y, c), whole->value(x, y, c));
            if (reseeded->value(x, y, 0) != whole->value(x, y, 0)) ++differ;
        }
    }
    // Two seeds may agree by chance in a few pixels, so more than 1107 of the 1230 must differ,
    // not all of them.
    EXPECT_GT(differ, 41u * 30u * 9 / 10);
}

// Each row breaks one condition and keeps the other, so neither the layout check nor the encoding
// check can hide behind the other.
TEST(GrainNode, RefusesCameraRgbAndOneChannel) {
    palomir::testing::OperatorRig rig;
    const struct {
        PixelLayout layout;
        PixelEncoding encoding;
    } cases[] = {{PixelLayout::four_channel, PixelEncoding::camera_rgb},
                 {PixelLayout::single_channel, PixelEncoding::scene_linear}};
    for (const auto& c : cases) {
        Graph graph;
        const NodeId source =
            rig.add_source(graph, palomir::testing::image_descriptor(8, 8, c.layout, c.encoding));
        const NodeId inputs[] = {source};
        const Result<NodeId> added =
            graph.add(std::make_shared<GrainNode>(*grain_data({0.5, 0.5, 0.5, 1}, 8)), inputs);
        ASSERT_FALSE(added.ok());
        EXPECT_EQ(added.error(),
                  detail::input_error("grain",
                                      "expected four-channel display-referred or linear Rec.2020"));
    }
}

// The hash covers the derived data in a fixed order, not the settings they came from. A new field
// that affects the pixels belongs in both sequences.
TEST(GrainNode, HashesItsDataAndSeed) {
    const GrainData data = *grain_data({0.5, 0.2, 0.1, 77}, 1000);
    Hasher expected;
    expected.add_double(data.cell)
        .add_double(data.amount)
        .add_double(data.roughness)
        .add_uint32(77);
    Hasher actual;
    GrainNode(data).hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

using GrainDeathTest = ::testing::Test;

TEST_F(GrainDeathTest, CellsAndDataAreChecked) {
    EXPECT_DEATH((void)grain_pixel_share(0.0),
                 palomir::testing::contract_report("std::isfinite(cell) && cell > 0.0",
                                                   "a cell has a size"));
    // Building the data directly bypasses grain_data, so the constructor's own check has to stop
    // the program.
    EXPECT_DEATH(
        GrainNode(GrainData{0.01, 0.0, 0.5, 1}),
        palomir::testing::contract_report("data_valid(data_)", "the grain's data were checked"));
}

}  // namespace
}  // namespace palomir::operators
