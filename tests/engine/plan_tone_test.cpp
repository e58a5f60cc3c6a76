/*
 * Checks how the tone adjustments of an edit document become nodes of a render plan: which nodes
 * appear, how often, with what settings, and which values are refused. Nothing is rendered; a test
 * sets values in the document, plans it, and then counts nodes, reads a node's data or looks at
 * the error's details. Two tests leave the planner out and add the nodes to a small graph of their
 * own, which must hold a picture source first.
 */
#include "palomir/engine/plan_tone.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "palomir/engine/plan.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/operators/curves.hpp"
#include "palomir/operators/local_tone.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine::detail {
namespace {

using palomir::testing::count_nodes;
using palomir::testing::set_value;
using palomir::testing::text_detail;

class PlanTone : public ::testing::Test {
  protected:
    // Plans the document as it stands at the call, so a test can change a value and simply ask
    // again.
    Result<RenderPlan> planned(double scale = 0.5) const {
        return plan(source_, document_, palomir::testing::request(RenderPurpose::output, scale),
                    resources_, baked_);
    }

    Source source_ = palomir::testing::sized_picture(300, 200);
    document::EditDocument document_ = palomir::testing::default_document_of(source_);
    LibraryResources resources_;
    BakedResults baked_;
};

TEST_F(PlanTone, ExposureOfZeroIsSkippedAndAnUnrepresentableFactorRefused) {
    set_value(document_, "exposure", "exposure_ev", 0.0);
    ASSERT_TRUE(planned().ok());
    EXPECT_EQ(count_nodes(planned().value().graph, "exposure"), 0U);
    set_value(document_, "exposure", "exposure_ev", 1.5);
    EXPECT_EQ(count_nodes(planned().value().graph, "exposure"), 1U);
    // 1.5 stops give a factor of about 2.83; 200 stops give 2^200, far past the largest float of
    // just under 2^128, so the plan must fail instead of carrying an infinity.
    set_value(document_, "exposure", "exposure_ev", 200.0);
    const Result<RenderPlan> refused = planned();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(text_detail(refused.error(), "argument"), "exposure_ev");
    EXPECT_EQ(text_detail(refused.error(), "reason"),
              "the factor 2^exposure_ev is not a normal single-precision value");
}

TEST_F(PlanTone, TheToneControlsWeighTheNineZones) {
    // Gains run from the darkest zone to the brightest. Contrast is odd about the fifth zone,
    // which stays at 0: each dark zone falls by as much as its mirror rises, such as -0.8 in the
    // third and 0.8 in the seventh.
    constexpr std::array<double, 9> contrast{-1.0, -14.0 / 15.0, -0.8, -8.0 / 15.0, 0.0, 8.0 / 15.0,
                                             0.8,  14.0 / 15.0,  1.0};
    const struct {
        std::vector<std::pair<const char*, double>> controls;
        // Controls add up per zone. Whites at 100 put 0.3, 0.9 and 1.0 on top of contrast in the
        // last three zones, so the seventh becomes 0.8 + 0.3 = 1.1 and the ninth 1.0 + 1.0 = 2.0.
        std::array<double, 9> global;
        std::array<double, 9> local;
    } cases[] = {
        {{{"contrast", 100.0}}, contrast, {}},
        {{{"blacks", 100.0}, {"shadows", 100.0}},
         {1.5, 0.9, 0.3, 0, 0, 0, 0, 0, 0},
         {0.3, 1.05, 1.5, 0.9, 0.15, 0, 0, 0, 0}},
        {{{"contrast", 100.0}, {"whites", 100.0}},
         {-1.0, -14.0 / 15.0, -0.8, -8.0 / 15.0, 0.0, 8.0 / 15.0, 1.1, 14.0 / 15.0 + 0.9, 2.0},
         {}},
    };
    for (const auto& each : cases) {
        // Starting from the defaults keeps mask_diameter and edge_refinement present; the expected
        // data below reads them from the same values.
        adjustments::AdjustmentValues values = adjustments::default_values(descriptor_of("tone"));
        for (const auto& [name, value] : each.controls) {
            values[name] = value;
        }
        pipeline::Graph graph;
        const Result<pipeline::NodeId> source =
            graph.add(std::make_shared<operators::PictureSourceNode>(std::get<1>(source_)), {});
        const Result<pipeline::NodeId> toned = local_tone_nodes(graph, source.value(), values);
        ASSERT_TRUE(toned.ok()) << describe_error(toned.error());

        // The same nodes built from the expected gains.
        pipeline::Graph expected;
        const Result<pipeline::NodeId> base =
            expected.add(std::make_shared<operators::PictureSourceNode>(std::get<1>(source_)), {});
        const Result<operators::LocalToneData> data =
            operators::local_tone_data({.global_gains = each.global,
                                        .local_gains = each.local,
                                        .mask_diameter = values.number("mask_diameter") / 100.0,
                                        .edge_refinement = values.number("edge_refinement")});
        ASSERT_TRUE(data.ok());
        const Result<pipeline::NodeId> by_hand =
            operators::add_local_tone(expected, base.value(), data.value());
        ASSERT_TRUE(by_hand.ok());
        // Comparing hashes checks the gains without rendering. Both graphs start from the same
        // source, so that the gains are what can differ.
        EXPECT_EQ(graph.hash(toned.value()), expected.hash(by_hand.value()))
            << each.controls.front().first;
    }
}

TEST_F(PlanTone, TheToneCurvesModeComesFromPreserveColors) {
    adjustments::CurveValue lifted;
    lifted.points = {{0.0, 0.1}, {1.0, 1.0}};
    set_value(document_, "tone_curve", "curve", lifted);
    set_value(document_, "tone_curve", "preserve_colors", std::string("luminance"));
    const Result<RenderPlan> result = planned();
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    // The curves node is found by its place before the local adjustments. The reference cast
    // throws if another kind of node stands there, which fails the test too.
    const std::optional<pipeline::NodeId> curves = node_before(result.value(), "local_adjustments");
    ASSERT_TRUE(curves.has_value());
    const auto& node =
        dynamic_cast<const operators::CurvesNode&>(result.value().graph.node(*curves));
    EXPECT_EQ(node.data().settings.mode, operators::ColorPreservation::luminance);

    // Setting the unknown mode raises nothing here; the refusal comes with the plan.
    set_value(document_, "tone_curve", "preserve_colors", std::string("hue"));
    const Result<RenderPlan> refused = planned();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::invalid_parameter);
    EXPECT_EQ(text_detail(refused.error(), "adjustment"), "tone_curve");
    EXPECT_EQ(text_detail(refused.error(), "parameter"), "preserve_colors");
    EXPECT_EQ(text_detail(refused.error(), "reason"), "unknown mode 'hue'");
}

TEST_F(PlanTone, AFilmSimulationRendersInsteadOfTheToneMapping) {
    palomir::testing::set_enabled(document_, "rendering", true);
    ASSERT_TRUE(planned().ok());
    EXPECT_EQ(count_nodes(planned().value().graph, "tone_mapping"), 1U);
    // The rendering stays enabled, so the film alone must remove the tone_mapping node counted
    // above.
    set_value(document_, "film_simulation", "film", std::string("fujifilm_c200"));
    const Result<RenderPlan> filmed = planned();
    ASSERT_TRUE(filmed.ok()) << describe_error(filmed.error());
    EXPECT_EQ(count_nodes(filmed.value().graph, "tone_mapping"), 0U);
}

TEST_F(PlanTone, HighlightsAreMeasuredOnAtMost512Pixels) {
    const Source photo = palomir::testing::sized_picture(1024, 683);
    document::EditDocument document = palomir::testing::default_document_of(photo);
    palomir::testing::set_enabled(document, "rendering", true);
    // The long edge is 1024. At 0.5 it renders at 512, the size the highlights are measured at, so
    // one decode serves both. At 1.0 it is too large and at 0.25, 256 pixels, too small, and the
    // measurement gets a second decode.
    const struct {
        double scale;
        std::size_t decodes;  // 2: a reduced walk of its own
    } cases[] = {{1.0, 2}, {0.5, 1}, {0.25, 2}};
    for (const auto& each : cases) {
        const Result<RenderPlan> result =
            plan(photo, document, palomir::testing::request(RenderPurpose::output, each.scale),
                 resources_, baked_);
        ASSERT_TRUE(result.ok()) << describe_error(result.error());
        EXPECT_EQ(count_nodes(result.value().graph, "decode.picture"), each.decodes) << each.scale;
        EXPECT_EQ(count_nodes(result.value().graph, "tone_mapping"), 1U);
    }
    // A photo of at most 512 pixels is measured at full size.
    const Source small = palomir::testing::sized_picture(512, 300);
    document::EditDocument small_document = palomir::testing::default_document_of(small);
    palomir::testing::set_enabled(small_document, "rendering", true);
    const Result<RenderPlan> whole =
        plan(small, small_document, palomir::testing::request(RenderPurpose::output, 1.0),
             resources_, baked_);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(count_nodes(whole.value().graph, "decode.picture"), 1U);
    EXPECT_EQ(count_nodes(whole.value().graph, "tone_mapping"), 1U);
}

TEST_F(PlanTone, TheDefaultRenderingEndsInSrgb) {
    pipeline::Graph graph;
    const Result<pipeline::NodeId> source =
        graph.add(std::make_shared<operators::PictureSourceNode>(std::get<1>(source_)), {});
    const Result<pipeline::NodeId> rendered = default_rendering(graph, source.value());
    ASSERT_TRUE(rendered.ok());
    // The comparison is ordered, so the tone mapping must come before the output transform.
    EXPECT_EQ(palomir::testing::node_names(graph),
              (std::vector<std::string>{"decode.picture", "tone_mapping", "output_transform"}));
    EXPECT_EQ(
        graph.descriptor(rendered.value()).output_color,
        (pipeline::OutputColor{pipeline::OutputPrimaries::srgb, pipeline::TransferFunction::srgb}));
}

}  // namespace
}  // namespace palomir::engine::detail
