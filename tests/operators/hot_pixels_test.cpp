/*
 * Checks when the hot-pixel node replaces a photosite that outshines its same-colour neighbours,
 * what value it writes, and which inputs and settings it refuses. For small mosaics, one helper
 * lays out the values, another fills in the settings, and a third builds a two-node graph, renders
 * it, compares the result with the reference renderer and returns one photosite. Larger cases
 * plant spikes in a smooth scene over Bayer and X-Trans patterns, or run decoded raw photos
 * through source, prepare and hot-pixel nodes in that order. The remaining tests pin the neighbour
 * offset table, the conversion of user settings, the input region, the hash and the constructor's
 * contract.
 */
#include "palomir/operators/hot_pixels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/io/raw_decoder.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/raw_source.hpp"
#include "raw_fixture.hpp"
#include "raw_mosaics.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;

// Builds the gains from an otherwise default image, so the maps are the only input a test sets.
// With no maps, thresholds apply as given; a map scales them.
SiteGains unit_gains(std::vector<io::GainMap> maps = {}) {
    io::RawImage image;
    image.gain_maps = std::move(maps);
    return site_gains_of(image).value();
}

// One threshold serves all three colours, so a test's outcome does not depend on which colour its
// photosite has.
HotPixelsData data_of(float threshold, float ratio, bool pairs, SiteGains gains = unit_gains()) {
    return HotPixelsData{{threshold, threshold, threshold}, ratio, pairs, std::move(gains)};
}

// The encoding has to be linear_raw: the node's output_descriptor refuses a raw_sensor mosaic.
ImageDescriptor prepared(std::uint32_t width, std::uint32_t height,
                         io::CfaPattern cfa = palomir::testing::rggb()) {
    return palomir::testing::mosaic_descriptor(width, height, PixelEncoding::linear_raw, cfa);
}

// The value of photosite (x, y) after the node, over a 9 x 9 Bayer mosaic of
// `values` (row-major).
float after(const HotPixelsData& data, const std::vector<float>& values, std::uint32_t width,
            std::uint32_t height, std::uint32_t x, std::uint32_t y) {
    Graph graph;
    palomir::testing::OperatorRig rig;
    const NodeId source = rig.add_values(graph, prepared(width, height), values);
    const NodeId node = *graph.add(std::make_shared<HotPixelsNode>(data), std::span(&source, 1));
    const pipeline::CpuImage rendered = rig.render(graph, node, {0, 0, width, height}, 7).value();
    // Every small case thus also checks that the two renderers agree. The expectation is not
    // fatal, so the photosite is still returned and the caller's own check still runs.
    EXPECT_TRUE(palomir::testing::same_image(
        rendered, palomir::testing::reference_render(graph, node, {0, 0, width, height})));
    return rendered.value(x, y, 0);
}

// A 9 x 9 mosaic of 0.05 with photosite (4, 4) at `centre` and its four
// same-colour neighbours (left, up, right, down) at `n`.
std::vector<float> cross(float centre, std::array<float, 4> n) {
    // Rows are 9 wide, so (x, y) is at y * 9 + x. In a 2x2 pattern the nearest photosites of the
    // same colour along a row or column are two away, hence the 2 and 6 around the centre at 4.
    std::vector<float> values(81, 0.05f);
    values[4 * 9 + 4] = centre;
    values[4 * 9 + 2] = n[0];
    values[2 * 9 + 4] = n[1];
    values[4 * 9 + 6] = n[2];
    values[6 * 9 + 4] = n[3];
    return values;
}

TEST(HotPixelsNode, ReplacesAPhotositeFarBrighterThanItsNeighbours) {
    const HotPixelsData single = data_of(0.1f, 2.0f, false);
    // The brightest neighbour, 0.3, decides: 0.3 * 2 = 0.6 is below 0.8 and 0.8 is above the
    // threshold 0.1, so the photosite takes the value 0.3.
    EXPECT_EQ(after(single, cross(0.8f, {0.1f, 0.2f, 0.15f, 0.3f}), 9, 9, 4, 4), 0.3f);
    // Now the brightest neighbour gives 0.5 * 2 = 1.0, which is above 0.8, so the photosite keeps
    // its value.
    EXPECT_EQ(after(single, cross(0.8f, {0.1f, 0.2f, 0.15f, 0.5f}), 9, 9, 4, 4), 0.8f);
    // With pairs its hot partner may be as bright; the darker three decide.
    const HotPixelsData pairs = data_of(0.1f, 2.0f, true);
    // The 0.5 is set aside as the partner. The brightest of the other three gives 0.2 * 2 = 0.4,
    // below 0.8, and 0.2 is also the replacement, not the partner's 0.5.
    EXPECT_EQ(after(pairs, cross(0.8f, {0.1f, 0.2f, 0.15f, 0.5f}), 9, 9, 4, 4), 0.2f);
    // Only one bright neighbour is excused. The second 0.5 is among the three that decide, and 0.5
    // * 2 = 1.0 keeps the photosite.
    EXPECT_EQ(after(pairs, cross(0.8f, {0.1f, 0.5f, 0.15f, 0.5f}), 9, 9, 4, 4), 0.8f);
    // Both comparisons are strict.
    EXPECT_EQ(after(single, cross(0.8f, {0.1f, 0.4f, 0.15f, 0.3f}), 9, 9, 4, 4), 0.8f);
    EXPECT_EQ(after(data_of(0.8f, 2.0f, false), cross(0.8f, {0.1f, 0.2f, 0.15f, 0.3f}), 9, 9, 4, 4),
              0.8f);
    // Neighbours below black never make the replacement negative.
    EXPECT_EQ(after(single, cross(0.8f, {-0.1f, -0.2f, -0.15f, -0.3f}), 9, 9, 4, 4), 0.0f);
}

TEST(HotPixelsNode, ThresholdScalesWithTheGain) {
    const std::vector<float> values = cross(0.15f, {0.01f, 0.02f, 0.01f, 0.03f});
    // With unit gain 0.15 is above 0.1, and 0.03 * 2 = 0.06 is below 0.15, so it is replaced.
    EXPECT_EQ(after(data_of(0.1f, 2.0f, false), values, 9, 9, 4, 4), 0.03f);
    // A map of 2 over the whole mosaic doubles the level there.
    const SiteGains doubled = unit_gains({palomir::testing::gain_map(0, 0, 9, 9, 1, 1, 1, {2.0f})});
    // The gain raises the threshold to 0.1 * 2 = 0.2, above 0.15. The ratio test would still pass,
    // so the level alone keeps the photosite.
    EXPECT_EQ(after(data_of(0.1f, 2.0f, false, doubled), values, 9, 9, 4, 4), 0.15f);
}

TEST(HotPixelsNode, EdgesNeedEveryPresentNeighbourDarker) {
    // (0, 0) has two neighbours: (2, 0) and (0, 2).
    std::vector<float> values(36, 0.05f);
    values[0] = 0.9f;
    const HotPixelsData pairs = data_of(0.1f, 2.0f, true);
    // Both neighbours are 0.05, and 0.05 * 2 = 0.1 is below 0.9.
    EXPECT_EQ(after(pairs, values, 6, 6, 0, 0), 0.05f);
    // One of the two is now bright: 0.6 * 2 = 1.2 exceeds 0.9. Although pairs are on, no partner
    // is excused here as it is with four neighbours.
    values[2] = 0.6f;
    EXPECT_EQ(after(pairs, values, 6, 6, 0, 0), 0.9f);
    // In a 3 x 1 mosaic, (0, 0) has a single neighbour: never replaced.
    EXPECT_EQ(after(pairs, {0.9f, 0.01f, 0.01f}, 3, 1, 0, 0), 0.9f);
}

TEST(HotPixelsNode, FindsPlantedHotPixelsAndInventsNone) {
    struct Case {
        const char* name;
        io::CfaPattern cfa;
        bool pairs;
    };
    const Case cases[] = {{"bayer", palomir::testing::rggb(), false},
                          {"bayer, pairs", palomir::testing::cfa_of(2, 2, "GRBG"), true},
                          {"x-trans", palomir::testing::xtrans(), false},
                          {"x-trans, pairs", palomir::testing::xtrans(), true}};
    constexpr std::uint32_t width = 67;
    constexpr std::uint32_t height = 45;
    for (const Case& c : cases) {
        // A smooth scene with hot photosites at chosen places.
        std::vector<float> values;
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                values.push_back(
                    0.3f + 0.1f * std::sin(0.05f * x) * std::cos(0.07f * y) +
                    0.05f * static_cast<float>(palomir::testing::site_colors_at(c.cfa, x, y)));
            }
        }
        // The copy must be taken before the spikes are written: it is what each unplanted
        // photosite is compared with, exactly.
        const std::vector<float> clean = values;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> planted = {
            {10, 10}, {33, 21}, {0, 0}, {64, 42}, {50, 3}, {7, 40}};
        // The last corner has two neighbours in a Bayer pattern.
        if (c.cfa.width() == 2) planted.emplace_back(66, 44);
        // Two hot neighbours hide each other unless pairs are on: each would need 1.0 * 1.5 to be
        // below 1.0. So the partner is planted only in those cases.
        if (c.pairs) {
            // A hot photosite next to (33, 21): its nearest of the same colour.
            const std::vector<std::int32_t> offsets = neighbour_offsets(c.cfa).value();
            // The table holds eight integers per pattern site, four (dx, dy) steps with the
            // nearest first, and sites run row by row. For the 2x2 pattern (33, 21) falls on site
            // 1 + 2 * 1 = 3, whose first step is (-2, 0), so the partner is (31, 21).
            const std::size_t site = 33 % c.cfa.width() + c.cfa.width() * (21 % c.cfa.height());
            planted.emplace_back(33 + offsets[8 * site], 21 + offsets[8 * site + 1]);
        }
        for (const auto& [x, y] : planted) values[std::size_t{y} * width + x] = 1.0f;

        palomir::testing::OperatorRig rig;
        Graph graph;
        const NodeId source = rig.add_values(graph, prepared(width, height, c.cfa), values);
        const NodeId node = *graph.add(
            std::make_shared<HotPixelsNode>(data_of(0.05f, 1.5f, c.pairs)), std::span(&source, 1));
        // Once the rig is known to match the reference, checking the reference output below is
        // enough for both.
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node)) << c.name;
        const pipeline::CpuImage out =
            palomir::testing::reference_render(graph, node, {0, 0, width, height});
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const float v = out.value(x, y, 0);
                const float original = values[std::size_t{y} * width + x];
                // Exactly 1.0 marks a planted photosite, so the smooth scene must never reach that
                // value itself.
                if (original == 1.0f) {
                    EXPECT_LT(v, 0.8f) << c.name << " left a hot pixel at " << x << ", " << y;
                } else {
                    EXPECT_EQ(v, clean[std::size_t{y} * width + x])
                        << c.name << " " << x << ", " << y;
                }
            }
        }
    }
}

// The photosites the default settings change on real photos, with their
// values before and after.
std::vector<std::string> changed_photosites(const std::string& file, const std::string& extension) {
    io::RawImage image = io::decode_raw(palomir::testing::raw_fixture(file), extension).value();
    // The prepare data and the size have to be read before the image is moved into the raw source
    // below.
    const RawPrepareData prepare = raw_prepare_data(image).value();
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    palomir::testing::OperatorRig rig;
    const auto source = make_raw_source(rig.device(), std::move(image), Hash128{1, 2}).value();
    Graph graph;
    const NodeId raw = *graph.add(std::make_shared<RawSourceNode>(source), {});
    const NodeId ready = *graph.add(std::make_shared<RawPrepareNode>(prepare), std::span(&raw, 1));
    const NodeId node =
        *graph.add(std::make_shared<HotPixelsNode>(hot_pixels_data(prepare, 5.0, 8.0, "single")),
                   std::span(&ready, 1));
    const pipeline::PixelRegion all{0, 0, width, height};
    // The baseline is the prepared mosaic that feeds the hot-pixel node, not the raw values, so
    // changes made by preparing are not counted.
    const pipeline::CpuImage before = palomir::testing::reference_render(graph, ready, all);
    const pipeline::CpuImage out = rig.render(graph, node, all, 512).value();
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < out.values.size(); ++i) {
        // The comparison is exact and the two sides come from different renderers, so any rounding
        // difference between them would be listed as a change too.
        if (out.values[i] == before.values[i]) continue;
        // Each entry is "x,y", in row-major order. Expected lists must be sorted by y and then x,
        // since they are compared as whole vectors.
        changed.push_back(std::to_string(i % width) + "," + std::to_string(i / width));
    }
    return changed;
}

TEST(HotPixelsNode, ChangesOnlyRareSpikesOnPhotos) {
    // A photograph mosaicked from a smaller JPEG: points of fine detail that
    // are bright in one colour only meet the same test; they stay rare.
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_bayer_rggb_1200.dng");
    EXPECT_LE(changed_photosites("synthetic_bayer_rggb_1200.dng", "dng").size(), 20u);
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("nikon_d1.nef");
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("canon_eos_d30.crw");
    EXPECT_EQ(changed_photosites("nikon_d1.nef", "nef"), std::vector<std::string>{});
    // A 5 s night exposure: three photosites 8 to 14 times brighter than their
    // four same-colour neighbours (1.956 among 0.136 to 0.182, 0.665 among
    // 0.027 to 0.079, 0.930 among 0.026 to 0.080).
    EXPECT_EQ(changed_photosites("canon_eos_d30.crw", "crw"),
              (std::vector<std::string>{"1290,398", "721,454", "86,657"}));
}

TEST(HotPixelsData, ScalesTheThresholdByEachCoefficient) {
    RawPrepareData prepare{
        io::BlackLevels(1, 1, 1, {0.0f}), 1000.0f, {2.0f, 1.0f, 1.5f}, unit_gains()};
    // The threshold setting is a percentage: 10 / 100 times the coefficients 2, 1 and 1.5 gives
    // 0.2, 0.1 and 0.15.
    const HotPixelsData data = hot_pixels_data(prepare, 10.0, 4.0, "single_and_pairs");
    EXPECT_EQ(data.thresholds, (std::array<float, 3>{0.2f, 0.1f, 0.15f}));
    EXPECT_EQ(data.ratio, 4.0f);
    EXPECT_TRUE(data.pairs);
    EXPECT_FALSE(hot_pixels_data(prepare, 10.0, 4.0, "single").pairs);
}

TEST(NeighbourOffsets, BayerTakesTheFourPhotositesTwoAway) {
    const std::vector<std::int32_t> offsets = neighbour_offsets(palomir::testing::rggb()).value();
    ASSERT_EQ(offsets.size(), 32u);
    // The four steps are equally far, so this pins the order of ties: left, up, right, down.
    for (std::size_t site = 0; site < 4; ++site) {
        EXPECT_EQ(
            std::vector<std::int32_t>(offsets.begin() + 8 * site, offsets.begin() + 8 * site + 8),
            (std::vector<std::int32_t>{-2, 0, 0, -2, 2, 0, 0, 2}));
    }
}

TEST(NeighbourOffsets, XTransTakesTheNearestOfTheSameColour) {
    const io::CfaPattern cfa = palomir::testing::xtrans();
    const std::vector<std::int32_t> offsets = neighbour_offsets(cfa).value();
    ASSERT_EQ(offsets.size(), 36u * 8u);
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 6; ++x) {
            const std::int32_t* o = offsets.data() + 8 * (x + 6 * y);
            int previous = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                const std::int32_t dx = o[2 * k];
                const std::int32_t dy = o[2 * k + 1];
                EXPECT_LE(std::abs(dx), 2);
                EXPECT_LE(std::abs(dy), 2);
                // Adding one period of 6 keeps the unsigned coordinates from wrapping below zero:
                // at x = 0 a step of -2 reads column 4, which has the same colour as column -2.
                EXPECT_EQ(cfa.at(x + 6 + dx, y + 6 + dy), cfa.at(x, y)) << x << ", " << y;
                // Squared distances may repeat but not fall, so the nearest neighbour comes first.
                // The planted partner above relies on that.
                EXPECT_GE(dx * dx + dy * dy, previous);
                previous = dx * dx + dy * dy;
            }
        }
    }
    // Green (0, 0) has greens right of it and below it: right first, then down.
    EXPECT_EQ(std::vector<std::int32_t>(offsets.begin(), offsets.begin() + 4),
              (std::vector<std::int32_t>{1, 0, 0, 1}));
}

TEST(NeighbourOffsets, RefusesOtherPatterns) {
    const auto expect_reason = [](const io::CfaPattern& cfa, const std::string& reason) {
        const auto offsets = neighbour_offsets(cfa);
        // A fatal assertion leaves only this lambda, before error() is read from a result that
        // holds a value; the later patterns are still checked.
        ASSERT_FALSE(offsets.ok()) << reason;
        EXPECT_EQ(offsets.error().message(),
                  "hot pixels cannot be found in this colour filter array");
        EXPECT_EQ(offsets.error().details().at("argument"), DetailValue(std::string("cfa")));
        EXPECT_EQ(offsets.error().details().at("reason"), DetailValue(reason));
    };
    expect_reason(palomir::testing::cfa_of(4, 4, "RGRGGBGBRGRGGBGB"),
                  "a 4x4 pattern is neither a 2x2 Bayer nor a 6x6 X-Trans pattern");
    expect_reason(palomir::testing::cfa_of(2, 2, "CGGB"),
                  "the pattern has sites that are not red, green, or blue");
    // A single blue site in a 6 x 6 pattern of greens and reds.
    expect_reason(palomir::testing::cfa_of(6, 6,
                                           "GGRGGR"
                                           "GGRGGR"
                                           "RRBRRG"
                                           "GGRGGR"
                                           "GGRGGR"
                                           "RRGRRG"),
                  "site (2, 2) has fewer than four neighbours of its colour within two photosites");

    const HotPixelsNode node(data_of(0.1f, 2.0f, false));
    const ImageDescriptor refused[] = {
        prepared(8, 8, palomir::testing::cfa_of(4, 4, "RGRGGBGBRGRGGBGB")),
        prepared(8, 8, palomir::testing::cfa_of(2, 2, "CGGB")),
        palomir::testing::mosaic_descriptor(8, 8, PixelEncoding::raw_sensor),
        palomir::testing::image_descriptor(8, 8),
    };
    // The node gives one message for a bad pattern, a wrong encoding and an image that is no
    // mosaic; the detailed reasons come only from neighbour_offsets.
    for (const ImageDescriptor& bad : refused) {
        EXPECT_EQ(
            node.output_descriptor({&bad, 1}).error(),
            detail::input_error("hot_pixels",
                                "expected single-channel linear raw data with a 2x2 Bayer or "
                                "6x6 X-Trans colour filter array of red, green, and blue sites"));
    }
}

TEST(HotPixelsNode, DescribesAndHashes) {
    const HotPixelsNode node(data_of(0.1f, 2.0f, true));
    EXPECT_EQ(node.name(), "hot_pixels");
    EXPECT_EQ(node.version(), 4u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    const ImageDescriptor input = prepared(30, 20);
    EXPECT_EQ(node.output_descriptor({&input, 1}).value().encoding, PixelEncoding::linear_raw);
    // Regions are x, y, width, height. Neighbours lie up to two photosites away, so each side
    // grows by 2: 5 - 2 = 3, 6 - 2 = 4, 7 + 4 = 11, 8 + 4 = 12.
    EXPECT_EQ(node.input_region(0, {5, 6, 7, 8}, {&input, 1}),
              (pipeline::PixelRegion{3, 4, 11, 12}));
    // The grown region is clipped to the 30 x 20 image: no columns are left to add, and rows 17 to
    // 19 remain, 3 in height.
    EXPECT_EQ(node.input_region(0, {0, 19, 30, 1}, {&input, 1}),
              (pipeline::PixelRegion{0, 17, 30, 3}));

    Hasher expected;
    // The feeding order is part of the contract: three thresholds, the ratio, the pairs flag, then
    // the gains.
    expected.add_float(0.1f).add_float(0.1f).add_float(0.1f).add_float(2.0f).add_bool(true);
    hash_site_gains(expected, unit_gains());
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

using HotPixelsDeathTest = ::testing::Test;

TEST_F(HotPixelsDeathTest, DataBreakingTheInvariantsAreContractFailures) {
    EXPECT_DEATH(HotPixelsNode(data_of(-0.1f, 2.0f, false)),
                 palomir::testing::contract_report(
                     "thresholds_valid(data_.thresholds)",
                     "the thresholds of hot pixels are finite and not negative"));
    EXPECT_DEATH(
        HotPixelsNode(data_of(0.1f, 0.9f, false)),
        palomir::testing::contract_report("std::isfinite(data_.ratio) && data_.ratio >= 1.0f",
                                          "a hot pixel is at least as bright as its neighbours"));
    // Negative zero compares equal to zero, so a check of the sign bit would wrongly refuse it.
    // The ratio of exactly 1 is the lowest one accepted.
    HotPixelsNode negative_zero(data_of(-0.0f, 1.0f, false));  // -0 passes
}

}  // namespace
}  // namespace palomir::operators
