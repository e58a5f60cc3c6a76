// The colour and detail plans: how adjustment values become the operators'
// settings, and which of them add nodes.

#include <gtest/gtest.h>

#include <string>

#include "palomir/engine/plan.hpp"
#include "palomir/engine/plan_color.hpp"
#include "palomir/engine/plan_detail.hpp"
#include "palomir/operators/color_balance.hpp"
#include "palomir/operators/hsl.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine::detail {
namespace {

using palomir::testing::count_nodes;
using palomir::testing::set_enabled;
using palomir::testing::set_value;
using palomir::testing::text_detail;

// Each test gets a fresh document with the default adjustments, changes it, and plans again.
// Nothing is rendered, so the tests read settings and node counts from the graph.
class PlanColorDetail : public ::testing::Test {
  protected:
    // Reads the document as it stands at the call, so a test can alter it between two plans.
    Result<RenderPlan> planned(double scale = 0.5) const {
        return plan(source_, document_, palomir::testing::request(RenderPurpose::output, scale),
                    resources_, baked_);
    }
    // The node the operator added, failing the test when it added none.
    const pipeline::Node* added_by(const RenderPlan& result, std::string_view id) const {
        // An operator without work is still listed but has no node, and is passed over here. The
        // pointer returned belongs to the graph of the given plan and lasts no longer than that.
        for (const PlannedOperator& entry : result.operators) {
            if (entry.descriptor->id == id && entry.node.has_value()) {
                return &result.graph.node(*entry.node);
            }
        }
        // The ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded and callers test for null.
        ADD_FAILURE() << id << " added no node";
        return nullptr;
    }

    // Must stay above document_, whose initial value is made from it: members are initialised in
    // the order they are declared.
    Source source_ = palomir::testing::sized_picture(300, 200);
    document::EditDocument document_ = palomir::testing::default_document_of(source_);
    LibraryResources resources_;
    BakedResults baked_;
};

TEST_F(PlanColorDetail, HueBandsBecomeShiftsAndFactors) {
    set_value(document_, "hsl", "saturation_red", -100.0);
    set_value(document_, "hsl", "saturation_orange", 100.0);
    set_value(document_, "hsl", "hue_purple", 30.0);
    const Result<RenderPlan> result = planned();
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    const auto* node = dynamic_cast<const operators::HslNode*>(added_by(result.value(), "hsl"));
    ASSERT_NE(node, nullptr);
    const operators::HslSettings& settings = node->data().settings;
    // Percentages become factors around 1: -100 gives 0, +100 gives 2, and a band left alone, such
    // as the brightness below, stays at 1. Hue is a shift and keeps its number.
    EXPECT_EQ(settings.saturation[0], 0.0);
    EXPECT_EQ(settings.saturation[1], 2.0);
    EXPECT_EQ(settings.brightness[5], 1.0);
    EXPECT_EQ(settings.hue[6], 30.0);
}

TEST_F(PlanColorDetail, ADisabledGradingContributesItsDefaults) {
    set_value(document_, "color_adjust", "vibrance", 50.0);
    set_value(document_, "color_grading", "shadows_hue", 360.0);
    set_value(document_, "color_grading", "shadows_saturation", 40.0);
    // Has to follow the values above, because set_value turns the adjustment on again.
    set_enabled(document_, "color_grading", false);
    Result<RenderPlan> result = planned();
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    const auto* node =
        dynamic_cast<const operators::ColorBalanceNode*>(added_by(result.value(), "color_balance"));
    ASSERT_NE(node, nullptr);
    // Both adjustments feed the one color_balance node, so it is still added for the vibrance, 50
    // / 100, while the grading's fields hold their defaults.
    EXPECT_EQ(node->data().settings.vibrance, 0.5);
    EXPECT_EQ(node->data().settings.shadows.hue, 0.0);
    EXPECT_EQ(node->data().settings.shadows.saturation, 0.0);
    EXPECT_EQ(node->data().settings.blending, 0.5);

    // Switching off left the stored values alone, so the hue of 360 and the saturation of 40 are
    // back without being set again.
    set_enabled(document_, "color_grading", true);
    // Replaces the plan that node points into, so node must not be read from here on.
    result = planned();
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    const auto* graded =
        dynamic_cast<const operators::ColorBalanceNode*>(added_by(result.value(), "color_balance"));
    ASSERT_NE(graded, nullptr);
    // A full turn is handed over as it stands.
    EXPECT_EQ(graded->data().settings.shadows.hue, 360.0);
    EXPECT_EQ(graded->data().settings.shadows.saturation, 0.4);

    set_enabled(document_, "color_grading", false);
    set_enabled(document_, "color_adjust", false);
    // With both contributors off there is nothing to balance and the node is left out.
    EXPECT_EQ(count_nodes(planned().value().graph, "color_balance"), 0U);
}

TEST_F(PlanColorDetail, TheDetailAdjustmentSharpensAndAddsLocalContrastSeparately) {
    const struct {
        double clarity;
        double sharpen;
        std::size_t contrast_nodes;
        std::size_t sharpen_nodes;
    } cases[] = {{0.0, 50.0, 0, 1}, {20.0, 0.0, 1, 0}, {20.0, 50.0, 1, 1}};
    // The document carries over from case to case, so each pass sets all three values. Texture
    // stays at 0 to leave clarity as the only value here that asks for local contrast.
    for (const auto& each : cases) {
        set_value(document_, "detail", "clarity", each.clarity);
        set_value(document_, "detail", "texture", 0.0);
        set_value(document_, "detail", "sharpen_amount", each.sharpen);
        const Result<RenderPlan> result = planned();
        ASSERT_TRUE(result.ok()) << describe_error(result.error());
        EXPECT_EQ(count_nodes(result.value().graph, "local_contrast"), each.contrast_nodes);
        EXPECT_EQ(count_nodes(result.value().graph, "sharpen"), each.sharpen_nodes);
    }
}

TEST_F(PlanColorDetail, OutOfRangeDetailValuesAreTheOperatorsRefusals) {
    const struct {
        const char* adjustment;
        const char* parameter;
        double value;
        const char* argument;  // empty: accepted
        const char* reason;
    } cases[] = {
        {"detail", "sharpen_radius", 10.0, "radius", "10 is not in [0.3, 8] pixels"},
        {"detail", "sharpen_threshold", 10.0, "", ""},
        {"dehaze", "amount", -100.0, "", ""},
        {"dehaze", "amount", -101.0, "amount", ""},
    };
    for (const auto& each : cases) {
        // Starts again from the defaults, or the radius refused in the first case would make every
        // later plan fail too.
        document_ = palomir::testing::default_document_of(source_);
        // Sharpening adds no node at amount 0, so it is switched on for its radius and threshold
        // to matter.
        set_value(document_, "detail", "sharpen_amount", 50.0);
        set_value(document_, each.adjustment, each.parameter, each.value);
        const Result<RenderPlan> result = planned();
        if (std::string(each.argument).empty()) {
            EXPECT_TRUE(result.ok()) << each.parameter << " " << each.value;
            continue;
        }
        ASSERT_FALSE(result.ok()) << each.parameter << " " << each.value;
        // The refusal names the operator's own argument, radius, and not the adjustment's
        // sharpen_radius. For dehaze, -100 is still accepted and -101 is not, so the limit belongs
        // to the range.
        EXPECT_EQ(text_detail(result.error(), "argument"), each.argument);
        // An empty reason in the table leaves the wording unchecked.
        if (std::string(each.reason).size() > 0) {
            EXPECT_EQ(text_detail(result.error(), "reason"), each.reason);
        }
    }
}

// A viewport keeps the denoised picture for the renders after it, also the
// one of the reduced walk on which tone mapping measures the highlights; an
// export keeps neither.
TEST_F(PlanColorDetail, AViewportKeepsEveryDenoisedPicture) {
    // Larger than the walk that measures highlights, so that it is a walk of its own.
    const Source source = palomir::testing::sized_picture(1200, 800);
    // These locals take the place of the fixture's picture and document, which are too small for
    // this case.
    document::EditDocument document = palomir::testing::default_document_of(source);
    set_enabled(document, "rendering", true);
    set_enabled(document, "denoise", true);
    set_value(document, "denoise", "luminance", 50.0);
    const struct {
        RenderPurpose purpose;
        pipeline::CachePolicy policy;
    } cases[] = {{RenderPurpose::viewport, pipeline::CachePolicy::checkpoint},
                 {RenderPurpose::output, pipeline::CachePolicy::none}};
    for (const auto& c : cases) {
        const Result<RenderPlan> result =
            plan(source, document, palomir::testing::request(c.purpose, 0.25), resources_, baked_);
        ASSERT_TRUE(result.ok()) << describe_error(result.error());
        const pipeline::Graph& graph = result.value().graph;
        std::size_t denoised = 0;
        // Goes over every node, because each denoised picture has to carry the policy, not just
        // the first one found.
        for (std::uint32_t i = 0; i < graph.size(); ++i) {
            if (graph.node({i}).name() != "denoise") continue;
            ++denoised;
            EXPECT_EQ(graph.node({i}).cache_policy(), c.policy);
        }
        // One is the picture itself, the other belongs to the walk that measures the highlights.
        // The export has both nodes as well and differs only in keeping neither.
        EXPECT_EQ(denoised, 2U);
    }
}

TEST_F(PlanColorDetail, DenoiseIsSkippedWhenItsMethodHasNothingToDo) {
    // The method decides which amounts count: with the AI method at amount 0, the classical
    // luminance of 50 asks for nothing. Changing the method alone then brings the node in.
    set_value(document_, "denoise", "method", std::string("ai"));
    set_value(document_, "denoise", "ai_amount", 0.0);
    set_value(document_, "denoise", "luminance", 50.0);
    EXPECT_EQ(count_nodes(planned().value().graph, "denoise"), 0U);
    set_value(document_, "denoise", "method", std::string("classical"));
    EXPECT_EQ(count_nodes(planned().value().graph, "denoise"), 1U);
    set_value(document_, "denoise", "luminance", 0.0);
    set_value(document_, "denoise", "color", 0.0);
    // Detail only refines a denoise that takes place, so with luminance and color at 0 it adds no
    // node by itself.
    set_value(document_, "denoise", "luminance_detail", 40.0);
    EXPECT_EQ(count_nodes(planned().value().graph, "denoise"), 0U);
}

TEST_F(PlanColorDetail, SuperResolutionEnlargesToTheDoubledSize) {
    set_value(document_, "super_resolution", "model", std::string("classic"));
    const Result<RenderPlan> result = planned(1.0);
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    // The source size is already the doubled one, 2 * 300 by 2 * 200, and the scale of 1 applies
    // to that, so the output is as large.
    EXPECT_EQ(result.value().source_size, (pipeline::ImageSize{600, 400}));
    EXPECT_EQ(result.value().output_size, (pipeline::ImageSize{600, 400}));
    EXPECT_EQ(count_nodes(result.value().graph, "resample.horizontal"), 1U);

    // With a crop and a straightened photo the sizes still meet.
    set_value(document_, "crop_rotate", "angle", 2.0);
    // Only the success of the plan is asked for here, at half scale, and not a particular size.
    set_value(document_, "crop_rotate", "crop_left", 10.0);
    EXPECT_TRUE(planned(0.5).ok());
}

}  // namespace
}  // namespace palomir::engine::detail
