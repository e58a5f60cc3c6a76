#include "palomir/operators/tone_mapping.hpp"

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
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

using palomir::testing::k_nan;

TEST(ToneMappingData, RefusesInTheOrderOfItsChecks) {
    const struct {
        ToneMappingSettings settings;
        double white;
        const char* argument;
        const char* reason;
    } cases[] = {
        {{0.4, 2.0, 0.2}, 0.5, "contrast", "not in [0.5, 3]"},
        {{k_nan, 0.0, 0.0}, 1.0, "contrast", "not in [0.5, 3]"},
        {{1.0, -1.5, 0.2}, 0.5, "balance", "not in [-1, 1]"},
        {{1.0, 0.0, 0.16}, 1.0, "black_level", "not in [0, 0.15]"},
        {{1.0, 0.0, -0.01}, 1.0, "black_level", "not in [0, 0.15]"},
        {{1.0, 0.0, 0.0}, 0.99, "target_white", "not in [1, 16]"},
        {{1.0, 0.0, 0.0}, k_nan, "target_white", "not in [1, 16]"},
    };
    for (const auto& c : cases) {
        const Result<ToneMappingData> data = tone_mapping_data(c.settings, c.white);
        ASSERT_FALSE(data.ok()) << c.reason;
        EXPECT_EQ(data.error(),
                  invalid_argument(c.argument, c.reason, "a rendering setting is not usable"));
    }
    EXPECT_TRUE(tone_mapping_data({1.0, 0.0, -0.0}, 1.0).ok());
    EXPECT_EQ(tone_mapping_data({1.0, 1.0, 0.0}, 1.0)->balance_exponent, 0.25);
    EXPECT_EQ(tone_mapping_data({1.0, -1.0, 0.0}, 1.0)->balance_exponent, 4.0);
}

TEST(ToneMappingCurve, KeepsGreyAndReachesWhite) {
    const ToneMappingData data = *tone_mapping_data({1.0, 0.0, 0.0}, 1.0);
    EXPECT_DOUBLE_EQ(data.scene_white, 2.952);
    EXPECT_EQ(data.shoulder, 3.0);
    const kernels::shared::ToneMappingParameters p = tone_mapping_parameters(data);
    EXPECT_NEAR(kernels::tone_mapping::curve(p, 0.1845f), 0.1845f, 2e-6f);
    EXPECT_EQ(kernels::tone_mapping::curve(p, 2.952f), 1.0f);
    EXPECT_EQ(kernels::tone_mapping::curve(p, 40.0f), 1.0f);
    EXPECT_EQ(kernels::tone_mapping::curve(p, 0.0f), 0.0f);
    EXPECT_NEAR(kernels::tone_mapping::curve(p, 2.9f), 1.0f, 1e-3f);
}

// Each stop of the shadows keeps the contrast the curve has at grey, down to
// black: a photo whose light lies four or six stops under grey is rendered
// that many contrast-stops under grey, not a stop and a half further down by
// a foot that steepens towards black. Above grey the curve is its own.
TEST(ToneMappingCurve, TheShadowsKeepTheContrastOfGrey) {
    const ToneMappingSettings settings[] = {
        {1.2, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.6, 0.3, 0.02}, {0.7, -0.5, 0.1}};
    for (const ToneMappingSettings& s : settings) {
        const kernels::shared::ToneMappingParameters p =
            tone_mapping_parameters(*tone_mapping_data(s, 1.0));
        const float black = static_cast<float>(s.black_level);
        for (const double stops : {0.5, 1.0, 2.0, 4.0, 6.0, 10.0}) {
            const auto v = static_cast<float>(0.1845 * std::exp2(-stops));
            const double expected = 0.1845 * std::exp2(-stops * s.contrast);
            const double rendered = kernels::tone_mapping::curve(p, v) - black;
            EXPECT_NEAR(std::log2(rendered / (0.1845 - s.black_level)),
                        std::log2(expected / 0.1845), 2e-3)
                << "contrast " << s.contrast << ", " << stops << " stops under grey";
            // The row of many pixels renders a grey pixel the same.
            const float in[4] = {v, v, v, 1.0f};
            float out[4] = {};
            kernels::tone_mapping_row(p, 0.0f, in, out, 1);
            EXPECT_NEAR(out[1], kernels::tone_mapping::curve(p, v), 2e-5f * out[1] + 1e-7f);
        }
    }
    // The default contrast's curve keeps its own shape above grey.
    const kernels::shared::ToneMappingParameters p =
        tone_mapping_parameters(*tone_mapping_data({1.2, 0.0, 0.0}, 1.0));
    EXPECT_NEAR(kernels::tone_mapping::curve(p, 1.0f), 0.74596f, 1e-4f);
}

// A rendition for a brighter display adds highlights only: below middle grey
// it gives the picture's own values, whatever the settings, at every width.
TEST(ToneMappingCurve, AHigherWhiteKeepsTheShadowsOfWhiteOne) {
    const ToneMappingSettings settings[] = {{1.0, 0.0, 0.0}, {1.6, 0.3, 0.02}, {0.7, -0.5, 0.1}};
    std::vector<float> pixels;
    for (const float v : {0.002f, 0.01f, 0.03f, 0.06f, 0.1f, 0.15f, 0.18f}) {
        pixels.insert(pixels.end(), {v, 0.7f * v, 0.4f * v, 1.0f});
    }
    const std::size_t count = pixels.size() / 4;
    for (const ToneMappingSettings& s : settings) {
        const auto p = [&](double white) {
            return tone_mapping_parameters(*tone_mapping_data(s, white));
        };
        std::vector<float> sdr(pixels.size());
        kernels::tone_mapping_row(p(1.0), 0.0f, pixels.data(), sdr.data(), count);
        for (const double white : {2.0, 16.0}) {
            std::vector<float> hdr(pixels.size());
            kernels::tone_mapping_row(p(white), 0.0f, pixels.data(), hdr.data(), count);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                EXPECT_NEAR(hdr[i], sdr[i], 1e-5f * sdr[i] + 1e-7f)
                    << "contrast " << s.contrast << ", white " << white << ", value " << i;
            }
            EXPECT_NEAR(kernels::tone_mapping::curve(p(white), 0.03f),
                        kernels::tone_mapping::curve(p(1.0), 0.03f), 1e-6f);
            // Grey stays grey and the highlights go on to the higher white.
            EXPECT_NEAR(kernels::tone_mapping::curve(p(white), 0.1845f), 0.1845f, 2e-6f);
            const auto scene_white = static_cast<float>(2.952 * white);
            EXPECT_EQ(kernels::tone_mapping::curve(p(white), scene_white),
                      static_cast<float>(white));
        }
    }
}

TEST(ToneMappingCurve, CompressesAMeasuredWhiteOntoTheCurvesWhite) {
    const kernels::shared::ToneMappingParameters p =
        tone_mapping_parameters(*tone_mapping_data({1.0, 0.0, 0.0}, 1.0));
    EXPECT_FLOAT_EQ(p.white_stops, 4.0f);
    EXPECT_NEAR(kernels::tone_mapping::compressed(p, 0.1845f * 64.0f, 6.0f), 0.1845f * 16.0f,
                1e-4f);
    EXPECT_EQ(kernels::tone_mapping::compressed(p, 0.369f, 6.0f), 0.369f);
    // No measured highlights, or a white below the curve's: unchanged.
    EXPECT_EQ(kernels::tone_mapping::compressed(p, 11.8f, 0.0f), 11.8f);
    EXPECT_EQ(kernels::tone_mapping::compressed(p, 11.8f, 3.5f), 11.8f);
}

TEST(ToneMappingNode, PullsNegativesAndBlacksOutNoLight) {
    const ToneMappingData data = *tone_mapping_data({1.2, 0.1, 0.05}, 1.0);
    const kernels::shared::ToneMappingParameters p = tone_mapping_parameters(data);
    const float pixels[] = {0.3f, -0.05f, 0.1f, 0.5f, -0.2f, -0.1f, 0.0f, 1.0f};
    float out[8];
    kernels::tone_mapping_row(p, 0.0f, pixels, out, 2);
    EXPECT_NEAR(std::min({out[0], out[1], out[2]}), 0.0f, 1e-6f);
    EXPECT_GT(out[0], out[2]);
    EXPECT_EQ(out[3], 0.5f);
    EXPECT_EQ(std::vector<float>(out + 4, out + 8),
              (std::vector<float>{0.05f, 0.05f, 0.05f, 1.0f}));
}

TEST(ToneMappingNode, ANanPixelIsBlackAndMarksNoLevel) {
    const ToneMappingData data = *tone_mapping_data({1.2, 0.1, 0.05}, 1.0);
    const kernels::shared::ToneMappingParameters p = tone_mapping_parameters(data);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float pixels[] = {nan, 0.5f, 0.5f, 0.25f, 100.0f, 100.0f, nan, 1.0f};
    float out[8];
    kernels::tone_mapping_row(p, 0.0f, pixels, out, 2);
    EXPECT_EQ(std::vector<float>(out, out + 8),
              (std::vector<float>{0.05f, 0.05f, 0.05f, 0.25f, 0.05f, 0.05f, 0.05f, 1.0f}));

    kernels::shared::HighlightMarksParameters marks{};
    for (int c = 0; c < 3; ++c) marks.luminance[c] = p.luminance[c];
    float levels[8];
    kernels::highlight_marks_row(marks, pixels, levels, 2);
    EXPECT_EQ(std::vector<float>(levels, levels + 8), std::vector<float>(8, 0.0f));
}

TEST(ToneMappingNode, DescribesItselfAndChecksItsInputs) {
    const ToneMappingData data = *tone_mapping_data({1.0, 0.0, 0.0}, 2.0);
    const ToneMappingNode measured(data, true);
    EXPECT_EQ(measured.name(), "tone_mapping");
    EXPECT_EQ(measured.version(), 6u);
    EXPECT_EQ(measured.input_count(), 2u);
    const ImageDescriptor scene = palomir::testing::image_descriptor(20, 10);
    const ImageDescriptor white =
        palomir::testing::image_descriptor(1, 1, PixelLayout::four_channel, PixelEncoding::data);
    const ImageDescriptor inputs[] = {scene, white};
    const Result<ImageDescriptor> output = measured.output_descriptor(inputs);
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->encoding, PixelEncoding::display_linear);
    EXPECT_EQ(output->white, 1.0f);
    EXPECT_EQ(measured.input_region(1, {3, 4, 5, 6}, inputs), (pipeline::PixelRegion{0, 0, 1, 1}));

    const ImageDescriptor wide[] = {
        scene,
        palomir::testing::image_descriptor(2, 1, PixelLayout::four_channel, PixelEncoding::data)};
    EXPECT_EQ(measured.output_descriptor(wide).error(),
              detail::input_error("tone_mapping", "expected the white of the photo's highlights"));
    const ImageDescriptor display[] = {
        palomir::testing::image_descriptor(20, 10, PixelLayout::four_channel,
                                           PixelEncoding::display_linear),
        white};
    EXPECT_EQ(measured.output_descriptor(display).error(),
              detail::input_error("tone_mapping", "expected four-channel linear Rec.2020"));

    Hasher expected;
    for (const double v :
         {data.target_white, data.black_level, data.power, data.scale, data.balance_exponent,
          data.scene_white, data.shoulder, data.shadow_power, data.shadow_scale}) {
        expected.add_double(v);
    }
    expected.add_uint8(1);
    Hasher actual;
    measured.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

TEST(ToneMappingNode, MatchesItsTwinOverTheRegionTable) {
    palomir::testing::OperatorRig rig;
    const ToneMappingData data = *tone_mapping_data({1.4, 0.3, 0.02}, 1.0);
    for (const bool measured : {false, true}) {
        Graph graph;
        const NodeId scene = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 9);
        std::vector<NodeId> inputs{scene};
        if (measured) {
            inputs.push_back(
                rig.add_values(graph,
                               palomir::testing::image_descriptor(1, 1, PixelLayout::four_channel,
                                                                  PixelEncoding::data),
                               {6.5f, 0.0f, 0.0f, 0.0f}));
        }
        const NodeId node = *graph.add(std::make_shared<ToneMappingNode>(data, measured), inputs);
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, node)) << measured;
    }
}

TEST(HighlightWhite, InterpolatesWhereTheShareFallsBelowATenthOfAPercent) {
    const double none[8] = {9, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(kernels::highlight_white(none, 10000.0f), 0.0f);
    const double all[8] = {100, 100, 100, 100, 100, 100, 100, 10};
    EXPECT_EQ(kernels::highlight_white(all, 10000.0f), 8.0f);
    const double some[8] = {100, 50, 5, 0, 0, 0, 0, 0};
    const double t1 = 4.0 + 4.0 / 7.0;
    EXPECT_NEAR(kernels::highlight_white(some, 10000.0f), t1 + 0.004 * (4.0 / 7.0) / 0.0045, 1e-5);
    EXPECT_EQ(kernels::highlight_white(some, 0.0f), 0.0f);
}

TEST(AddHighlightMeasure, MeasuresThePhotosWhite) {
    palomir::testing::OperatorRig rig;
    const struct {
        float bright;
        std::uint32_t count;
        float white;
    } cases[] = {
        {0.1845f * 512.0f, 20, 8.0f},  // 0.2 % at 9 stops
        {0.1845f * 512.0f, 5, 0.0f},   // 0.05 %: no highlights
        {0.1845f * 4.0f, 5000, 0.0f},  // bright, but below 4 stops
    };
    for (const auto& c : cases) {
        Graph graph;
        const ImageDescriptor descriptor = palomir::testing::image_descriptor(100, 100);
        std::vector<float> values;
        for (std::uint32_t i = 0; i < 100 * 100; ++i) {
            const float v = i < c.count ? c.bright : 0.1845f;
            values.insert(values.end(), {v, v, v, 1.0f});
        }
        const NodeId scene = rig.add_values(graph, descriptor, values);
        const Result<NodeId> white = add_highlight_measure(graph, scene);
        ASSERT_TRUE(white.ok()) << describe_error(white.error());
        EXPECT_EQ(graph.node(*white).name(), "tone_mapping.highlight_white");
        EXPECT_EQ(graph.node(*white).cache_policy(), pipeline::CachePolicy::checkpoint);
        Result<pipeline::CpuImage> image = rig.render(graph, *white, {0, 0, 1, 1}, 16);
        ASSERT_TRUE(image.ok()) << describe_error(image.error());
        EXPECT_EQ(image->values, (std::vector<float>{c.white, 0.0f, 0.0f, 0.0f})) << c.count;
        EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, *white));
    }
    Graph graph;
    const NodeId display =
        rig.add_source(graph, palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                                                 PixelEncoding::display_linear));
    EXPECT_EQ(add_highlight_measure(graph, display).error(),
              invalid_argument("scene", "expected four-channel linear Rec.2020",
                               "an argument is not valid"));
}

using ToneMappingDeathTest = ::testing::Test;

TEST_F(ToneMappingDeathTest, TheDataAreFiniteWithWhiteAboveBlack) {
    ToneMappingData data = *tone_mapping_data({1.0, 0.0, 0.0}, 1.0);
    data.black_level = 1.0;
    EXPECT_DEATH(ToneMappingNode(data, false), "the tone mapping data is finite");
    data.black_level = 0.0;
    data.power = k_nan;
    EXPECT_DEATH(ToneMappingNode(data, false), "the tone mapping data is finite");
}

}  // namespace
}  // namespace palomir::operators
