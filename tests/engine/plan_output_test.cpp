/*
 * Checks the closing steps of a plan: output sharpening, dithering, the output colour and the
 * display of a mask over the picture. The first three tests plan a whole picture from a request
 * and look at the nodes of the graph. The mask tests call plan_mask_display directly on a small
 * graph of source nodes, handing it the mask weight and crop window through a PlanContext.
 */
#include "palomir/engine/plan_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "operator_rig.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/operators/mask_display.hpp"
#include "palomir/operators/sharpen.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine::detail {
namespace {

using palomir::testing::count_nodes;

// Document, resources and baked results are the same for every call, so a difference between two
// plans comes from the request alone.
Result<RenderPlan> plan_picture(const RenderRequest& asked) {
    const Source source = palomir::testing::sized_picture(120, 80);
    return plan(source, palomir::testing::default_document_of(source), asked, {}, {});
}

// Gives an empty result both when the operator is not listed and when it is listed without a node;
// callers cannot tell the two apart.
std::optional<pipeline::NodeId> node_of(const RenderPlan& planned, std::string_view id) {
    const auto found =
        std::find_if(planned.operators.begin(), planned.operators.end(),
                     [&](const PlannedOperator& entry) { return entry.descriptor->id == id; });
    return found == planned.operators.end() ? std::nullopt : found->node;
}

TEST(PlanOutput, OnlyExportsAreSharpenedAtTheirStrength) {
    // Strength counts only for the output purpose: a thumbnail or viewport asking for 3 gets
    // nothing, as does an export asking for 0.
    const struct {
        RenderPurpose purpose;
        std::uint8_t strength;
        double amount;  // 0: no sharpening
    } cases[] = {
        {RenderPurpose::thumbnail, 3, 0.0}, {RenderPurpose::viewport, 3, 0.0},
        {RenderPurpose::output, 0, 0.0},    {RenderPurpose::output, 1, 0.35},
        {RenderPurpose::output, 2, 0.7},    {RenderPurpose::output, 3, 1.2},
    };
    for (const auto& each : cases) {
        RenderRequest asked = palomir::testing::request(each.purpose);
        asked.output_sharpening = each.strength;
        const Result<RenderPlan> planned = plan_picture(asked);
        ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
        const std::optional<pipeline::NodeId> sharpened =
            node_of(planned.value(), "output_sharpen");
        if (each.amount == 0.0) {
            EXPECT_FALSE(sharpened.has_value());
            // Looks through the whole graph, so it also shows that the default document brings no
            // sharpening of its own that could be mistaken for the output step.
            EXPECT_EQ(count_nodes(planned.value().graph, "sharpen"), 0U);
            continue;
        }
        ASSERT_TRUE(sharpened.has_value());
        // The same nodes built by hand with the strength's settings.
        const std::optional<pipeline::NodeId> input =
            node_before(planned.value(), "output_sharpen");
        ASSERT_TRUE(input.has_value());
        // Copies the graph up to the node entering the sharpening, so the nodes added by hand
        // stand on the same input. A node's hash covers what feeds it, and on another input the
        // comparison below would fail even with the right settings.
        pipeline::Subgraph expected = pipeline::copy_ancestry(planned.value().graph, *input);
        // Radius and threshold are shared by the three strengths; only the amount changes, for
        // example 0.7 at strength 2.
        const Result<operators::SharpenData> data = operators::sharpen_data(
            {.amount = each.amount, .radius = 0.7, .threshold = 0.002}, color::rec2020_to_xyz());
        ASSERT_TRUE(data.ok());
        const Result<pipeline::NodeId> by_hand =
            operators::add_sharpen(expected.graph, expected.node, data.value(), 1.0);
        ASSERT_TRUE(by_hand.ok());
        // Equal hashes mean the same computation, so this compares every setting at once without
        // reading the planned node's data.
        EXPECT_EQ(expected.graph.hash(by_hand.value()), planned.value().graph.hash(*sharpened));
    }
}

TEST(PlanOutput, OnlyEightBitExportsAreDithered) {
    // Both conditions are needed: an export at 16 or 0 bits has no dither node, and neither has a
    // thumbnail at 8 bits.
    const struct {
        RenderPurpose purpose;
        std::uint8_t bits;
        std::size_t dithers;
    } cases[] = {
        {RenderPurpose::output, 8, 1},
        {RenderPurpose::output, 16, 0},
        {RenderPurpose::output, 0, 0},
        {RenderPurpose::thumbnail, 8, 0},
    };
    for (const auto& each : cases) {
        RenderRequest asked = palomir::testing::request(each.purpose);
        asked.bits = each.bits;
        const Result<RenderPlan> planned = plan_picture(asked);
        ASSERT_TRUE(planned.ok());
        EXPECT_EQ(count_nodes(planned.value().graph, "dither"), each.dithers)
            << static_cast<int>(each.bits);
    }
}

TEST(PlanOutput, EveryRenderEndsInItsOutputColour) {
    for (const RenderPurpose purpose : {RenderPurpose::viewport, RenderPurpose::thumbnail,
                                        RenderPurpose::output, RenderPurpose::sample}) {
        RenderRequest asked = palomir::testing::request(purpose);
        asked.output_color = {pipeline::OutputPrimaries::srgb, pipeline::TransferFunction::srgb};
        const Result<RenderPlan> planned = plan_picture(asked);
        ASSERT_TRUE(planned.ok());
        const pipeline::Graph& graph = planned.value().graph;
        EXPECT_EQ(count_nodes(graph, "output_transform"), 1U);
        // The transform must be the sink itself: a step planned after it would work on pixels
        // already in the output's encoding.
        EXPECT_EQ(graph.node(planned.value().sink).name(), "output_transform");
        EXPECT_EQ(graph.descriptor(planned.value().sink).output_color, asked.output_color);
    }
}

class PlanMaskDisplay : public ::testing::Test {
  protected:
    // A 60 x 40 picture, and its 60 x 40 selection weight.
    PlanMaskDisplay() {
        // The members below are already initialised when this body runs, so the rig and the graph
        // are ready to take sources.
        picture_ = rig_.add_source(graph_, palomir::testing::image_descriptor(60, 40));
        weight_ = rig_.add_source(
            graph_,
            palomir::testing::image_descriptor(60, 40, pipeline::PixelLayout::single_channel,
                                               pipeline::PixelEncoding::data),
            2);
        asked_.mask_view = MaskView{.local_adjustment_id = "sky",
                                    .part = std::nullopt,
                                    .mode = 0,
                                    .color = {1.0, 0.0, 0.0},
                                    .opacity = 0.5};
    }

    palomir::testing::OperatorRig rig_;
    pipeline::Graph graph_;
    pipeline::NodeId picture_;
    pipeline::NodeId weight_;
    Source source_ = palomir::testing::sized_picture(60, 40);
    document::EditDocument document_ = palomir::testing::default_document_of(source_);
    RenderRequest asked_ = palomir::testing::request(RenderPurpose::viewport);
    LibraryResources resources_;
    BakedResults baked_;
};

TEST_F(PlanMaskDisplay, ShowsTheWholeMaskOrTheCroppedPart) {
    // One context serves all three calls; the test sets the weight and then the crop window on it
    // between them, so the order of the steps matters.
    PlanContext context(source_, document_, asked_, resources_, baked_, nullptr);
    // Without a mask weight there is nothing to show.
    Result<pipeline::NodeId> unchanged = plan_mask_display(graph_, picture_, context);
    ASSERT_TRUE(unchanged.ok());
    // The same node comes back as a success, so a caller can go on with the result without
    // treating a missing mask as a special case.
    EXPECT_EQ(unchanged.value(), picture_);

    context.mask_weight = weight_;
    const Result<pipeline::NodeId> whole = plan_mask_display(graph_, picture_, context);
    ASSERT_TRUE(whole.ok()) << describe_error(whole.error());
    const auto& shown = dynamic_cast<const operators::MaskDisplayNode&>(graph_.node(whole.value()));
    // With no crop window set, the window spans the whole weight.
    EXPECT_EQ(shown.data().window, (pipeline::PixelRegion{0, 0, 60, 40}));
    // The order of the inputs is fixed: the picture first, the weight second.
    EXPECT_EQ(graph_.inputs(whole.value())[0], picture_);
    EXPECT_EQ(graph_.inputs(whole.value())[1], weight_);

    // The picture is already cropped to 20 by 10 while the weight keeps its 60 by 40. The window
    // bridges the two: it starts at 5, 6 in the weight and has the picture's size, so the
    // picture's first pixel meets the weight at 5, 6.
    const pipeline::NodeId cropped_picture =
        rig_.add_source(graph_, palomir::testing::image_descriptor(20, 10), 3);
    context.crop_window = pipeline::PixelRegion{5, 6, 20, 10};
    const Result<pipeline::NodeId> cropped = plan_mask_display(graph_, cropped_picture, context);
    ASSERT_TRUE(cropped.ok()) << describe_error(cropped.error());
    EXPECT_EQ(
        dynamic_cast<const operators::MaskDisplayNode&>(graph_.node(cropped.value())).data().window,
        (pipeline::PixelRegion{5, 6, 20, 10}));
}

TEST_F(PlanMaskDisplay, AnOpacityOfZeroIsTheBuildersError) {
    // Set before the context is built from the request, so the context starts out with the changed
    // opacity.
    asked_.mask_view->opacity = 0.0;
    PlanContext context(source_, document_, asked_, resources_, baked_, nullptr);
    // The weight is needed to get past the case with nothing to show, where the picture is
    // returned as it is.
    context.mask_weight = weight_;
    const Result<pipeline::NodeId> shown = plan_mask_display(graph_, picture_, context);
    ASSERT_FALSE(shown.ok());
    // The planner passes on the reason given by the operator's builder. The range excludes 0 and
    // includes 1, so a fully transparent overlay is an error and not an unchanged picture.
    EXPECT_EQ(palomir::testing::text_detail(shown.error(), "reason"),
              "the opacity is above 0 and at most 1");
}

}  // namespace
}  // namespace palomir::engine::detail
