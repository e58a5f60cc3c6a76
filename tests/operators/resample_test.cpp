/*
 * Checks resizing, from the size checks through the filter weights to the rendered pixels.
 * resample_data validates a pair of sizes, resample_taps gives each output position of an axis its
 * run of input pixels with their weights, and add_resample puts one pass into the graph for each
 * axis whose length changes, horizontal before vertical. An output is also held within the range
 * of the input pixels under the filter's main lobe, so the pixel tests look at ringing as well as
 * at sums. Several tests compare the kernel with its twin, while LobesNode hands the kernel
 * altered lobes.
 */
#include "palomir/operators/resample.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/kernels/resample.hpp"
#include "palomir/operators/chromatic_adaptation.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/pipeline/pixel_chains.hpp"
#include "palomir/pipeline/segment_plan.hpp"

namespace palomir::operators {
namespace {

using pipeline::CachePolicy;
using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::ImageSize;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

// The edges of what is accepted: one pixel less on one axis is change enough, a length of 16777216
// is allowed for input and output, and an empty input passes, since emptiness is refused of the
// output alone.
TEST(ResampleData, AcceptsAnyOtherSizeUpToTheLongestAxis) {
    const struct {
        ImageSize input;
        ImageSize output;
    } cases[] = {
        {{6000, 4000}, {6000, 3999}}, {{6000, 4000}, {1, 1}}, {{10, 10}, {16777216, 3}},
        {{16777216, 10}, {100, 100}}, {{0, 0}, {5, 5}},
    };
    for (const auto& c : cases) {
        const Result<ResampleData> data = resample_data(c.input, c.output);
        // The streamed message is evaluated only when the assertion fails, so a successful result
        // is not asked for its error.
        ASSERT_TRUE(data.ok()) << describe_error(data.error());
        EXPECT_EQ(data->output_size, c.output);
    }
}

// Several cases break more than one rule, and the reason shows which check comes first: an empty
// output, then equal sizes, then the axis limit, input before output. A size of 16777217x10 kept
// as it is, for instance, is reported as equal and not as too long, and with both sizes too long
// the input is the one named.
TEST(ResampleData, RefusesInTheOrderOfItsChecks) {
    const struct {
        ImageSize input;
        ImageSize output;
        const char* reason;
    } cases[] = {
        {{100, 100}, {0, 100}, "the output size must not be empty"},
        {{0, 100}, {0, 100}, "the output size must not be empty"},
        {{16777217, 10}, {100, 0}, "the output size must not be empty"},
        {{6000, 4000}, {6000, 4000}, "the output size equals the input size"},
        {{16777217, 10}, {16777217, 10}, "the output size equals the input size"},
        {{16777217, 10},
         {100, 100},
         "the size 16777217x10 has an axis longer than 16777216 pixels"},
        {{10, 16777217},
         {16777218, 1},
         "the size 10x16777217 has an axis longer than 16777216 pixels"},
        {{100, 100}, {1, 16777217}, "the size 1x16777217 has an axis longer than 16777216 pixels"},
    };
    for (const auto& c : cases) {
        const Result<ResampleData> data = resample_data(c.input, c.output);
        ASSERT_FALSE(data.ok()) << c.reason;
        // The argument named is output_size even when it is the input that is too long.
        EXPECT_EQ(data.error(),
                  invalid_argument("output_size", c.reason, "the image cannot be resampled"));
    }
}

// Halving stretches the six taps of an enlargement by the ratio 2 to twelve. Output 0 has its
// centre at 1.0 on the input's pixel edges, so its taps run from -5 to 6, and each further
// position starts 2 later. Indices below 0 are kept here; clamping them to the image is left to
// the code that reads the pixels.
TEST(ResampleTaps, HalvingSpreadsTwelveSymmetricTaps) {
    const ResampleTaps taps = resample_taps(8, 4, 0, 4);
    EXPECT_EQ(taps.max_taps, 12u);
    EXPECT_EQ(taps.tap_counts, (std::vector<std::uint32_t>{12, 12, 12, 12}));
    EXPECT_EQ(taps.first_taps, (std::vector<std::int32_t>{-5, -3, -1, 1}));
    const double expected[] = {0.0037, 0.0151, -0.034,  -0.0666, 0.1355, 0.4464,
                               0.4464, 0.1355, -0.0666, -0.034,  0.0151, 0.0037};
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_NEAR(taps.weights[k], expected[k], 5e-5) << k;
        // Exact equality on purpose: mirrored taps lie equally far from the centre and must carry
        // the same bits, not merely close values.
        EXPECT_EQ(taps.weights[k], taps.weights[11 - k]) << k;
    }
}

// Output 0 has its centre at 0.5 / 2 - 0.5 = -0.25 in input pixels. Three pixels to either side
// give the taps -3 to 2.
TEST(ResampleTaps, DoublingTakesSixTapsFromThreeBeforeTheStart) {
    const ResampleTaps taps = resample_taps(4, 8, 0, 8);
    EXPECT_EQ(taps.max_taps, 6u);
    EXPECT_EQ(taps.first_taps[0], -3);
    for (const std::uint32_t count : taps.tap_counts) EXPECT_EQ(count, 6u);
}

TEST(ResampleTaps, RowsSumToOneAndPadWithZeros) {
    const struct {
        std::uint32_t in, out, first, count;
    } cases[] = {{8, 4, 0, 4},    {4, 8, 0, 8}, {5184, 2560, 100, 37}, {3, 7, 2, 5},
                 {1000, 1, 0, 1}, {1, 5, 0, 5}, {17, 16, 0, 16}};
    for (const auto& c : cases) {
        const ResampleTaps taps = resample_taps(c.in, c.out, c.first, c.count);
        ASSERT_EQ(taps.first_taps.size(), c.count);
        // The weights form a table with max_taps slots per position, so row i starts at i *
        // max_taps even when position i uses fewer taps. The product is formed in std::size_t to
        // keep it from wrapping at 32 bits.
        ASSERT_EQ(taps.weights.size(), std::size_t{c.count} * taps.max_taps);
        for (std::uint32_t i = 0; i < c.count; ++i) {
            const float* row = taps.weights.data() + std::size_t{i} * taps.max_taps;
            // The start value 0.0 makes the sum run in double, so that adding up thousands of
            // float weights, as for 1000 to 1, brings in no rounding of its own.
            EXPECT_NEAR(std::accumulate(row, row + taps.tap_counts[i], 0.0), 1.0, 1e-6)
                << c.in << "->" << c.out << " at " << c.first + i;
            // Unused slots must be zero, so that code walking all max_taps slots of a row gets the
            // same sum as code that stops at the tap count.
            for (std::uint32_t k = taps.tap_counts[i]; k < taps.max_taps; ++k)
                EXPECT_EQ(row[k], 0.0f);
        }
        // A run's taps are those of the whole axis at the same positions.
        const ResampleTaps whole = resample_taps(c.in, c.out, 0, c.out);
        for (std::uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(taps.first_taps[i], whole.first_taps[c.first + i]);
            // Each table is indexed with its own max_taps, as the two need not agree on the row
            // length. First weights are compared here; the next test compares the rest.
            EXPECT_EQ(taps.weights[std::size_t{i} * taps.max_taps],
                      whole.weights[std::size_t{c.first + i} * whole.max_taps]);
        }
    }
}

// A whole axis computes each weight once for all the positions that share
// it, a position or two alone compute theirs one by one: tiles of a picture
// are resampled with the bits of the whole picture's taps all the same,
// whatever the lengths' ratio.
TEST(ResampleTaps, EveryWeightOfARunIsTheWholeAxisWeight) {
    // The ratios differ in how many positions share their weights. From 5640 to 705 the centres
    // advance by exactly 8 pixels, so their fractions are all equal. 5641 and 2000 have no common
    // factor, so no two of the 2000 centres share a fraction. From 1000 to 2400 the step is 5/12
    // and the fractions repeat every 12 positions.
    const struct {
        std::uint32_t in, out, first, count;
    } cases[] = {
        {5640, 705, 300, 1},    // a reduction by eight
        {5640, 512, 17, 2},     // and by a little over eleven
        {5641, 2000, 1024, 1},  // lengths without a common factor
        {5640, 1880, 939, 1},   // a reduction by three
        {3172, 3000, 2999, 1},  // a slight one, at the last position
        {1000, 2400, 0, 3},     // an enlargement
    };
    for (const auto& c : cases) {
        const ResampleTaps run = resample_taps(c.in, c.out, c.first, c.count);
        const ResampleTaps whole = resample_taps(c.in, c.out, 0, c.out);
        for (std::uint32_t i = 0; i < c.count; ++i) {
            const std::uint32_t p = c.first + i;
            // Start and count are asserted before the weights, because slot k stands for the same
            // input pixel in both tables only if they agree.
            ASSERT_EQ(run.first_taps[i], whole.first_taps[p])
                << c.in << "->" << c.out << " at " << p;
            ASSERT_EQ(run.tap_counts[i], whole.tap_counts[p])
                << c.in << "->" << c.out << " at " << p;
            for (std::uint32_t k = 0; k < run.tap_counts[i]; ++k) {
                EXPECT_EQ(run.weights[std::size_t{i} * run.max_taps + k],
                          whole.weights[std::size_t{p} * whole.max_taps + k])
                    << c.in << "->" << c.out << " at " << p << ", tap " << k;
            }
        }
    }
}

// The source is 40x30 throughout. With both axes changed, the first pass is not cached and the
// last is a checkpoint; with a single pass, that pass is the last.
TEST(AddResample, AddsOnePassPerChangedAxis) {
    const struct {
        ImageSize output;
        std::vector<std::pair<const char*, CachePolicy>> passes;
    } cases[] = {
        {{40, 10}, {{"resample.vertical", CachePolicy::checkpoint}}},
        {{20, 30}, {{"resample.horizontal", CachePolicy::checkpoint}}},
        {{7, 9},
         {{"resample.horizontal", CachePolicy::none},
          {"resample.vertical", CachePolicy::checkpoint}}},
    };
    palomir::testing::OperatorRig rig;
    for (const auto& c : cases) {
        Graph graph;
        const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(40, 30));
        const Result<NodeId> last = add_resample(graph, source, ResampleData{c.output});
        ASSERT_TRUE(last.ok()) << describe_error(last.error());
        ASSERT_EQ(graph.size(), 1 + c.passes.size());
        for (std::size_t i = 0; i < c.passes.size(); ++i) {
            // The source takes id 0 and the passes follow as 1 and 2, so pass i reads node i.
            const NodeId id{static_cast<std::uint32_t>(1 + i)};
            EXPECT_EQ(graph.node(id).name(), c.passes[i].first);
            EXPECT_EQ(graph.node(id).cache_policy(), c.passes[i].second);
            EXPECT_EQ(graph.inputs(id)[0], (NodeId{static_cast<std::uint32_t>(i)}));
        }
        EXPECT_EQ(last->value, c.passes.size());
        EXPECT_EQ(graph.descriptor(*last).size, c.output);
    }

    Graph graph;
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(40, 30));
    // ResampleData built directly has not been through resample_data, so add_resample has to
    // refuse an unchanged size itself, and must leave the graph as it was.
    const Result<NodeId> same = add_resample(graph, source, ResampleData{{40, 30}});
    ASSERT_FALSE(same.ok());
    EXPECT_EQ(same.error(), invalid_argument("output_size", "the output size equals the input size",
                                             "the image cannot be resampled"));
    EXPECT_EQ(graph.size(), 1u);
}

TEST(AddResample, RefusesInputsOutsideLinearLight) {
    palomir::testing::OperatorRig rig;
    // The first is refused for layout and encoding, the second has the right layout and fails on
    // its encoding alone.
    const ImageDescriptor refused[] = {
        palomir::testing::image_descriptor(16, 16, PixelLayout::single_channel,
                                           PixelEncoding::data),
        palomir::testing::image_descriptor(16, 16, PixelLayout::four_channel,
                                           PixelEncoding::output),
    };
    for (const ImageDescriptor& descriptor : refused) {
        Graph graph;
        const NodeId source = rig.add_source(graph, descriptor);
        // Only the width changes, from 16 to 8, so the horizontal pass is the one that refuses and
        // is named in the error.
        const Result<NodeId> added = add_resample(graph, source, ResampleData{{8, 16}});
        ASSERT_FALSE(added.ok());
        EXPECT_EQ(added.error(),
                  detail::input_error(
                      "resample.horizontal",
                      "expected four channels in linear light without a colour filter array"));
    }
}

TEST(ResampleNode, TheInputRegionStaysInsideTheInput) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(8, 6));
    const NodeId node = *add_resample(graph, source, ResampleData{{4, 6}});
    const ImageDescriptor input = graph.descriptor(source);
    const pipeline::Node& pass = graph.node(node);
    // Position 0 starts at -5, position 3 ends at 12.
    EXPECT_EQ(pass.input_region(0, {0, 1, 1, 2}, {&input, 1}), (pipeline::PixelRegion{0, 1, 7, 2}));
    // Position 3 starts at 1 and is clipped at pixel 7, the last of 8.
    EXPECT_EQ(pass.input_region(0, {3, 0, 1, 6}, {&input, 1}), (pipeline::PixelRegion{1, 0, 7, 6}));
    EXPECT_EQ(pass.input_region(0, {0, 0, 4, 6}, {&input, 1}), (pipeline::PixelRegion{0, 0, 8, 6}));
}

TEST(ResampleNode, RepeatsTheEdgeWhenEnlarging) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // One column of four pixels, one pixel to a line. Its channels rise and fall differently, so
    // the limits below fall differently on each of them.
    const std::vector<float> column{1.0f, 2.0f, 0.0f, 1.0f,  //
                                    0.5f, 0.0f, 4.0f, 0.5f,  //
                                    0.0f, 1.0f, 1.0f, 0.0f,  //
                                    3.0f, 3.0f, 3.0f, 1.0f};
    const NodeId source = rig.add_values(graph, palomir::testing::image_descriptor(1, 4), column);
    const NodeId node = *add_resample(graph, source, ResampleData{{1, 8}});
    Result<pipeline::CpuImage> image = rig.render(graph, node, {0, 0, 1, 8}, 16);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    const ResampleTaps taps = resample_taps(4, 8, 0, 8);
    for (std::uint32_t p = 0; p < 8; ++p) {
        for (std::size_t c = 0; c < 4; ++c) {
            // Summed in float and in tap order, because the result is compared for equality and
            // another precision or order could round differently.
            float sum = 0.0f;
            for (std::uint32_t k = 0; k < taps.tap_counts[p]; ++k) {
                // Taps outside the image read the nearest edge pixel: position 0 has the taps -3
                // to 2 and reads pixels 0, 0, 0, 0, 1, 2.
                const std::int64_t s =
                    std::clamp<std::int64_t>(std::int64_t{taps.first_taps[p]} + k, 0, 3);
                sum += taps.weights[p * taps.max_taps + k] * column[4 * s + c];
            }
            // Enlarging, the main lobe is the two input pixels either side of
            // the position's centre (p + 0.5) / 2 - 0.5, the edge repeated.
            const double centre = (p + 0.5) / 2 - 0.5;
            const auto at = [&](double i) {
                return column[4 * std::clamp<std::int64_t>(std::int64_t(i), 0, 3) + c];
            };
            // For position 0 the centre is -0.25, so both neighbours, -1 and 0, clamp to pixel 0
            // and the output must equal that pixel exactly. For position 1 the centre is 0.25 and
            // the limits are pixels 0 and 1.
            const float a = at(std::floor(centre));
            const float b = at(std::floor(centre) + 1);
            // The two neighbours may come in either order of size, while std::clamp requires its
            // lower bound not to exceed the upper, hence the min and max.
            EXPECT_EQ(image->values[4 * p + c], std::clamp(sum, std::min(a, b), std::max(a, b)))
                << p << " " << c;
        }
    }
}

// A glint fifty times brighter than the flat ground around it, reduced to a
// fifth on either axis and on both: no output pixel rings below the ground
// or above the glint, the glint's own output stays the brightest, and the
// kernel gives its twin's bits.
TEST(ResampleNode, AGlintRingsNoNeighbourBelowTheGround) {
    palomir::testing::OperatorRig rig;
    const struct {
        ImageSize input;
        ImageSize output;
    } cases[] = {{{60, 9}, {12, 9}}, {{9, 60}, {9, 12}}, {{60, 60}, {12, 12}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.output.width << "x" << c.output.height);
        std::vector<float> values;
        for (std::uint32_t y = 0; y < c.input.height; ++y) {
            for (std::uint32_t x = 0; x < c.input.width; ++x) {
                // On an axis of 60 the glint is at pixel 30, the first of the five pixels, 30 to
                // 34, that output 6 covers. On an axis of 9, which is not resampled, it stays at
                // 4. Both agree with the output's middle, which is looked up below.
                const bool glint = x == c.input.width / 2 && y == c.input.height / 2;
                values.insert(values.end(), {glint ? 50.0f : 0.5f, glint ? 40.0f : 0.4f,
                                             glint ? 30.0f : 0.3f, 1.0f});
            }
        }
        Graph graph;
        const NodeId source = rig.add_values(
            graph, palomir::testing::image_descriptor(c.input.width, c.input.height), values);
        const NodeId node = *add_resample(graph, source, ResampleData{c.output});
        Result<pipeline::CpuImage> image =
            rig.render(graph, node, {0, 0, c.output.width, c.output.height}, 16);
        ASSERT_TRUE(image.ok()) << describe_error(image.error());
        float brightest = 0.0f;
        for (std::size_t i = 0; i < image->values.size(); i += 4) {
            EXPECT_GE(image->values[i], 0.5f) << i / 4;
            EXPECT_GE(image->values[i + 2], 0.3f) << i / 4;
            EXPECT_LE(image->values[i], 50.0f) << i / 4;
            // Alpha is 1 everywhere, so the limits taken from the main lobe are both 1 and the
            // output is exactly 1 even where the weighted sum rounds to something else.
            EXPECT_EQ(image->values[i + 3], 1.0f) << i / 4;
            brightest = std::max(brightest, image->values[i]);
        }
        const std::size_t centre =
            4 * (std::size_t{c.output.height / 2} * c.output.width + c.output.width / 2);
        EXPECT_EQ(image->values[centre], brightest);
        // The ground is 0.5, so a centre above 1 shows that the glint was spread and not lost.
        EXPECT_GT(brightest, 1.0f);
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node));
    }
}

TEST(ResampleNode, KeepsAFlatImageFlat) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(23, 17);
    std::vector<float> values;
    for (std::size_t i = 0; i < 23 * 17; ++i)
        values.insert(values.end(), {0.25f, 0.5f, 1.0f, 1.0f});
    const NodeId source = rig.add_values(graph, descriptor, values);
    // The width shrinks from 23 to 9 while the height grows from 17 to 40, so one image covers a
    // reduction and an enlargement.
    const NodeId node = *add_resample(graph, source, ResampleData{{9, 40}});
    Result<pipeline::CpuImage> image = rig.render(graph, node, {0, 0, 9, 40}, 16);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    for (std::size_t i = 0; i < image->values.size(); ++i) {
        // All pixels are alike, so values[i % 4] is the expected channel wherever the output pixel
        // lies. Small rounding in the sums is allowed for.
        EXPECT_NEAR(image->values[i], values[i % 4], 2e-6) << i;
    }
}

TEST(ResampleNode, MatchesItsTwinOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    // From 67x45 these run the horizontal pass alone, the vertical pass alone, and both, with the
    // width growing and the height shrinking.
    const ImageSize outputs[] = {{31, 45}, {67, 101}, {140, 20}};
    for (const ImageSize output : outputs) {
        Graph graph;
        const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 4);
        const NodeId node = *add_resample(graph, source, ResampleData{output});
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node))
            << output.width << "x" << output.height;
    }
}

TEST(ResampleNode, StrongReductionsMatchTheirTwin) {
    // Reductions to about an eleventh, as the measured photo's: the
    // horizontal pass sums four pixels' taps together where they lie inside
    // the row, with neighbours of unequal tap counts, and the vertical pass
    // sums whole row spans; both must give their twin's bits, edges included.
    palomir::testing::OperatorRig rig;
    // The ratios are about 10.9 across, 11.0 down, and 11.2 by 11.3 on both axes. None is a whole
    // number, so neighbouring positions fall differently on the input pixels.
    const struct {
        ImageSize input;
        ImageSize output;
    } cases[] = {{{403, 23}, {37, 23}}, {{61, 331}, {61, 30}}, {{290, 170}, {26, 15}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.input.width << "x" << c.input.height << " to "
                                          << c.output.width << "x" << c.output.height);
        Graph graph;
        const NodeId source = rig.add_source(
            graph, palomir::testing::image_descriptor(c.input.width, c.input.height), 5);
        const NodeId node = *add_resample(graph, source, ResampleData{c.output});
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node));
    }
}

// Samples no picture should hold but a render must carry through (NaN, both
// infinities, values far below zero and far above one), and glints on a
// ground of zeros of both signs, whose ringing is held to a lobe of zeros:
// on rows whose outputs the horizontal pass sums four at a time and holds to
// their lobes lane by lane, every output gives its twin's bits, the sign of
// a held zero included.
TEST(ResampleNode, SpecialValuesAndSignedZerosAreHeldAsTheTwinHoldsThem) {
    palomir::testing::OperatorRig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {nan, inf, -inf, -0.0f, -1e30f, 1e30f, 0.0f, 7.0f};
    const ImageSize input{403, 5};
    const ImageDescriptor descriptor =
        palomir::testing::image_descriptor(input.width, input.height);
    // One special every 29 pixels, a different one on each channel.
    std::vector<float> scattered = palomir::testing::pattern_values(descriptor, 3);
    // 29 leaves 5 when divided by 8, so successive pixels step through all eight specials before
    // repeating, and the offset 3 * c gives the four channels of a pixel four different ones.
    for (std::size_t pixel = 0; pixel < scattered.size() / 4; pixel += 29) {
        for (std::size_t c = 0; c < 4; ++c) {
            scattered[4 * pixel + c] = specials[(pixel + 3 * c) % std::size(specials)];
        }
    }
    // Zeros whose sign changes every few pixels, a glint every 37.
    std::vector<float> glints(scattered.size());
    for (std::size_t i = 0; i < glints.size(); ++i) {
        const std::size_t pixel = i / 4;
        // The sign flips every three pixels and also from one channel to the next, as i alternates
        // between odd and even within a pixel. The pixel count runs on across rows, and 403 is no
        // multiple of 37, so the glints sit in other columns on the next row.
        glints[i] = pixel % 37 == 18 ? 50.0f : (pixel / 3 + i) % 2 == 0 ? 0.0f : -0.0f;
    }
    for (const std::vector<float>* values : {&scattered, &glints}) {
        // Reductions by about 10.9 and 3.1, giving long and short runs of taps over the same
        // input. The height stays at 5, so only the horizontal pass runs.
        for (const ImageSize output : {ImageSize{37, 5}, ImageSize{131, 5}}) {
            SCOPED_TRACE(::testing::Message() << (values == &glints ? "glints" : "specials")
                                              << " to " << output.width << "x" << output.height);
            Graph graph;
            const NodeId source = rig.add_values(graph, descriptor, *values);
            const NodeId node = *add_resample(graph, source, ResampleData{output});
            EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node));
        }
    }
}

TEST(ResampleNode, ARowPassEndsTheChainItReadsAndMatchesItsTwin) {
    // A white balance before the resampling: the horizontal pass reads the
    // adapted picture only along its own rows, so it ends the adaptation's
    // chain and the adapted picture never reaches memory; the vertical pass
    // reads across rows and stays out.
    palomir::testing::OperatorRig rig;
    const ImageSize outputs[] = {{31, 45}, {140, 20}, {67, 101}};
    for (const ImageSize output : outputs) {
        SCOPED_TRACE(::testing::Message() << output.width << "x" << output.height);
        Graph graph;
        const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 9);
        const NodeId adapted = *graph.add(std::make_shared<ChromaticAdaptationNode>(
                                              chromatic_adaptation_data({0.35, 0.36}).value()),
                                          std::vector{source});
        // The horizontal pass, if there is one, takes the id right after the adaptation, which the
        // chain's expected nodes rely on.
        const NodeId node = *add_resample(graph, adapted, ResampleData{output});
        const pipeline::SegmentPlan plan = pipeline::plan_segment(
            graph, node, pipeline::bounds(output), pipeline::CheckpointHandling::compute, {});
        const std::vector<pipeline::PixelChain> chains = pipeline::plan_pixel_chains(graph, plan);
        // A width of 67 is the source's own, so no horizontal pass exists and nothing is left to
        // chain with the adaptation. For 140x20 the chain still holds two nodes, although a
        // vertical pass follows.
        if (output.width != 67) {
            ASSERT_EQ(chains.size(), 1u);
            EXPECT_EQ(chains.front().nodes,
                      (std::vector<NodeId>{adapted, NodeId{adapted.value + 1}}));
            EXPECT_EQ(graph.node(chains.front().nodes.back()).name(), "resample.horizontal");
            // Transient marks the adapted picture as passed on within the chain instead of being
            // stored.
            EXPECT_TRUE(chains.front().transient.front());
        } else {
            EXPECT_TRUE(chains.empty()) << "only the vertical pass";
        }
        // Chaining may change where pixels are kept but not their values, so the twin's result has
        // to hold for all three sizes.
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node));
    }
}

// A horizontal pass that hands the kernel its taps and weights as the
// resample node does, with the lobes changed as the case says.
enum class Lobes { as_found, one_too_few, past_the_taps, longer_than_the_taps };

// Stands in for the horizontal pass in the lobe test below. It computes taps, weights and lobes as
// a correct pass would, then spoils the last lobe or drops it, so a render that fails does so
// because of that lobe.
class LobesNode final : public pipeline::Node {
  public:
    LobesNode(std::uint32_t width, Lobes lobes) : width_(width), lobes_(lobes) {}

    std::string_view name() const override { return "test.lobes"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 1; }
    CachePolicy cache_policy() const override { return CachePolicy::none; }
    Result<ImageDescriptor> output_descriptor(
        std::span<const ImageDescriptor> inputs) const override {
        // Only the width is replaced, so the pass must keep the rows and the pixel format of its
        // input.
        ImageDescriptor output = inputs[0];
        output.size.width = width_;
        return output;
    }
    pipeline::PixelRegion input_region(std::size_t, const pipeline::PixelRegion& output,
                                       std::span<const ImageDescriptor> inputs) const override {
        // Asks for whole input rows instead of clipping to the taps. That is more than a tile
        // needs, but it always contains the pixels its taps read.
        return {0, output.y, inputs[0].size.width, output.height};
    }
    // The case is hashed along with the width, so that nodes which differ only in their lobes do
    // not pass for the same node.
    void hash(Hasher& hasher) const override {
        hasher.add_uint32(width_);
        hasher.add_uint8(static_cast<std::uint8_t>(lobes_));
    }
    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        const pipeline::PixelRegion& region = context.output_region;
        const std::uint32_t in = context.inputs[0].descriptor->size.width;
        // Taps are computed for the region's own columns only, so entry 0 belongs to column
        // region.x and not to column 0 of the image.
        const ResampleTaps taps = resample_taps(in, width_, region.x, region.width);
        const kernels::shared::ResampleParameters parameters{detail::tile_geometry(context), 0, in,
                                                             taps.max_taps};
        std::vector<kernels::shared::ResampleTap> entries(taps.first_taps.size());
        std::vector<kernels::ResampleLobe> lobes(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i] = {taps.first_taps[i], taps.tap_counts[i]};
            // Each lobe is found from the weights in use, row i of the table, limited to the taps
            // that position really has.
            lobes[i] =
                kernels::resample_lobe(taps.weights.data() + i * taps.max_taps, taps.tap_counts[i]);
        }
        // The reference is no longer valid once pop_back has removed the element. lobes_ holds a
        // single case, so the two writes below do not run after it.
        kernels::ResampleLobe& last = lobes.back();
        if (lobes_ == Lobes::one_too_few) lobes.pop_back();
        // Lobes count from a position's first tap, starting at 0, so a start equal to the count is
        // one past the last tap.
        if (lobes_ == Lobes::past_the_taps) last = {entries.back().count, 1};
        // Starts correctly but is one tap too long, so the start and the end of a lobe are tested
        // apart.
        if (lobes_ == Lobes::longer_than_the_taps) last = {0, entries.back().count + 1};
        // The spans record address and length at this point, so they must be made after the lobes
        // were altered; made earlier, they would still show the dropped lobe.
        const gpu::BytesBinding bytes[] = {
            detail::bytes_binding(0, parameters),
            {1, std::as_bytes(std::span(entries))},
            {2, std::as_bytes(std::span(taps.weights))},
            {3, std::as_bytes(std::span(lobes))},
        };
        return detail::dispatch_kernel(context, "resample", {}, bytes);
    }
    // Writes nothing, so this node has no CPU result to be compared with; the test uses the
    // resample node's render instead.
    void run_cpu(pipeline::CpuNodeContext&) const override {}

  private:
    std::uint32_t width_;
    Lobes lobes_;
};

// The kernel takes each position's main lobe from the node; lobes it would
// read past a position's taps, or too few of them, end the render.
TEST(ResampleNode, TheKernelRefusesLobesOutsideTheTaps) {
    palomir::testing::OperatorRig rig;
    const struct {
        const char* name;
        Lobes lobes;
        bool renders;
    } cases[] = {
        {"the lobes of the weights", Lobes::as_found, true},
        {"one lobe too few", Lobes::one_too_few, false},
        {"a lobe past its taps", Lobes::past_the_taps, false},
        {"a lobe longer than its taps", Lobes::longer_than_the_taps, false},
    };
    // The height is the same on both sides, so add_resample adds the horizontal pass alone and its
    // render can be compared directly with the one from LobesNode.
    const ImageSize input{403, 6};
    const ImageSize output{37, 6};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Graph graph;
        const NodeId source =
            rig.add_source(graph, palomir::testing::image_descriptor(input.width, input.height));
        const NodeId inputs[] = {source};
        const NodeId node = *graph.add(std::make_shared<LobesNode>(output.width, c.lobes), inputs);
        const Result<pipeline::CpuImage> rendered =
            rig.render(graph, node, pipeline::bounds(output), 64);
        // The unaltered case has to render, which shows that the other three fail because of their
        // lobes and not because of the way LobesNode calls the kernel.
        ASSERT_EQ(rendered.ok(), c.renders);
        if (c.renders) {
            const NodeId resampled = *add_resample(graph, source, ResampleData{output});
            const Result<pipeline::CpuImage> expected =
                rig.render(graph, resampled, pipeline::bounds(output), 64);
            ASSERT_TRUE(expected.ok()) << describe_error(expected.error());
            EXPECT_TRUE(palomir::testing::same_image(*rendered, *expected));
        }
    }
}

using ResampleDeathTest = ::testing::Test;

// Covers an unchanged length, an output length of zero, and a run of two positions from 3 in an
// output of 4, which would include position 4 although the last one is 3.
TEST_F(ResampleDeathTest, TapsAreAskedOnlyOfAResampledAxis) {
    EXPECT_DEATH(resample_taps(8, 8, 0, 1), "the axis is resampled");
    EXPECT_DEATH(resample_taps(8, 0, 0, 0), "the axis is resampled");
    EXPECT_DEATH(resample_taps(8, 4, 3, 2), "the output positions lie within the output length");
}

}  // namespace
}  // namespace palomir::operators
