// Local adjustments: which ones are planned, how their selections are joined
// and what their settings become.

#include "palomir/engine/plan_local.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "palomir/color/temperature.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/engine/plan_selection.hpp"
#include "palomir/operators/brush_colors.hpp"
#include "palomir/operators/chromatic_adaptation.hpp"
#include "palomir/operators/exposure.hpp"
#include "palomir/operators/hsl.hpp"
#include "palomir/operators/selection_combine.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine::detail {
namespace {

using document::LocalAdjustment;
using document::SelectionMode;
using document::SelectionPart;
using palomir::testing::count_nodes;
using palomir::testing::text_detail;

// A part whose shape does not depend on the image. The gradient is the same each time, so tests
// vary only how it is joined and whether it is inverted.
SelectionPart linear(SelectionMode mode = SelectionMode::add, bool invert = false) {
    return SelectionPart{document::LinearGradient{{0.1, 0.1}, {0.9, 0.9}}, mode, invert};
}

// A part that has to measure the image: luminance(30.0) selects from 30 to 50. It is added and not
// inverted, which lets it stand alone in an adjustment.
SelectionPart luminance(double low) {
    return SelectionPart{document::LuminanceRange{low, low + 20.0, 10.0}, SelectionMode::add,
                         false};
}

// The defaults make an adjustment that takes effect: fully applied, with an exposure of 1. The
// invert given here turns the joined selection around and is separate from the inversion each part
// carries. An amount is a percentage, so 60.0 ends up as 0.6 in the nodes.
LocalAdjustment local(std::string id, std::vector<SelectionPart> parts, bool invert = false,
                      double amount = 100.0,
                      adjustments::LocalSettings settings = {{"exposure", 1.0}}) {
    LocalAdjustment adjustment;
    adjustment.id = std::move(id);
    adjustment.amount = amount;
    adjustment.selection = {std::move(parts), invert};
    adjustment.settings = std::move(settings);
    return adjustment;
}

// Plans lists of local adjustments on a 300 by 200 picture without pixels. It can also run
// local_settings_nodes on its own, so that what a full plan holds can be compared with what the
// builder makes apart from it.
class PlanLocal : public ::testing::Test {
  protected:
    Result<RenderPlan> planned(std::vector<LocalAdjustment> adjustments,
                               const std::optional<MaskView>& view = std::nullopt) {
        // Replaces the document's whole list, so calls that follow one another in a test don't add
        // up.
        document_.set_local_adjustments(std::move(adjustments));
        RenderRequest request = palomir::testing::request(RenderPurpose::viewport, 0.5);
        request.mask_view = view;
        return plan(source_, document_, request, resources_, baked_);
    }
    // The nodes of that name in the plan's graph, in order.
    static std::vector<const pipeline::Node*> nodes_named(const RenderPlan& result,
                                                          std::string_view name) {
        // The pointers lead into the plan's graph, so the plan has to outlive them; callers keep
        // the result in a local variable.
        std::vector<const pipeline::Node*> found;
        for (std::uint32_t i = 0; i < result.graph.size(); ++i) {
            // Names are compared in full: "selection" finds neither "selection.combine" nor
            // "selection.lightness", and "local_blend" does not find "local_blend.stack".
            if (result.graph.node({i}).name() == name) found.push_back(&result.graph.node({i}));
        }
        return found;
    }
    // The same search in the same order, but giving ids, which tests need in order to ask the
    // graph for a node's inputs.
    static std::vector<pipeline::NodeId> ids_named(const RenderPlan& result,
                                                   std::string_view name) {
        std::vector<pipeline::NodeId> found;
        for (std::uint32_t i = 0; i < result.graph.size(); ++i) {
            if (result.graph.node({i}).name() == name) found.push_back({i});
        }
        return found;
    }

    // The photo's source node in `graph`, adjusted by the local settings.
    Result<pipeline::NodeId> adjusted_by(pipeline::Graph& graph,
                                         adjustments::LocalSettings settings) const {
        // The fixture's source is a picture, the second alternative of Source. The node has no
        // inputs and is the first in the graph; steps_made_by and the test of the settings' order
        // both rely on that.
        const Result<pipeline::NodeId> photo =
            graph.add(std::make_shared<operators::PictureSourceNode>(std::get<1>(source_)), {});
        // The same purpose and scale as in planned(), so that nodes made here can be compared with
        // those of a plan.
        const RenderRequest request = palomir::testing::request(RenderPurpose::viewport, 0.5);
        const PlanContext context(source_, document_, request, resources_, baked_, nullptr);
        // Only the settings matter here; the id, the selection and the amount just complete the
        // adjustment. The id returned is that of the last node in the chain the settings make.
        return local_settings_nodes(graph, photo.value(),
                                    local("a", {linear()}, false, 100.0, std::move(settings)),
                                    context);
    }

    // The white balance shift and the exposure local_settings_nodes makes
    // of colour settings, as a blend's steps.
    operators::LocalColorSteps steps_made_by(adjustments::LocalSettings settings) const {
        // The graph is only a place to run the builder; the data are taken from its nodes and it
        // is then dropped.
        pipeline::Graph apart;
        const Result<pipeline::NodeId> adjusted = adjusted_by(apart, std::move(settings));
        EXPECT_TRUE(adjusted.ok());
        operators::LocalColorSteps steps;
        // Walks back from the last node through first inputs and stops at the source, the node
        // without inputs. With an exposure alone it visits one node and leaves the adaptation
        // empty.
        for (pipeline::NodeId node = adjusted.value(); !apart.inputs(node).empty();
             node = apart.inputs(node)[0]) {
            if (const auto* exposure =
                    dynamic_cast<const operators::ExposureNode*>(&apart.node(node))) {
                steps.exposure = exposure->data();
            } else {
                // A cast to a reference throws for any other type, so this function may only be
                // given settings that make exposure and white balance nodes. A contrast of 10
                // would make it throw; a contrast of 0 adds no node and is accepted.
                steps.adaptation =
                    dynamic_cast<const operators::ChromaticAdaptationNode&>(apart.node(node))
                        .data();
            }
        }
        return steps;
    }

    // Members are initialised in the order they are declared, and the document is made from the
    // source, so source_ has to stay first.
    Source source_ = palomir::testing::sized_picture(300, 200);
    document::EditDocument document_ = palomir::testing::default_document_of(source_);
    LibraryResources resources_;
    BakedResults baked_;
};

// An adjustment that can't alter a pixel must cost nothing: neither a blend nor a selection may be
// planned for it.
TEST_F(PlanLocal, AdjustmentsThatChangeNothingAreLeftOut) {
    LocalAdjustment disabled = local("a", {linear()});
    disabled.enabled = false;
    // In turn: no adjustment, a disabled one, an amount of 0, an exposure of 0, no settings, no
    // parts, and a brush without strokes. Apart from the first, each differs from one that would
    // take effect in a single point.
    const std::vector<LocalAdjustment> cases[] = {
        {},
        {disabled},
        {local("b", {linear()}, false, 0.0)},
        {local("c", {linear()}, false, 100.0, {{"exposure", 0.0}})},
        {local("d", {linear()}, false, 100.0, {})},
        {local("e", {})},
        {local("f", {SelectionPart{document::BrushSelection{}, SelectionMode::add, false}})},
    };
    for (const auto& adjustments : cases) {
        const Result<RenderPlan> result = planned(adjustments);
        ASSERT_TRUE(result.ok()) << describe_error(result.error());
        EXPECT_EQ(count_nodes(result.value().graph, "local_blend"), 0U);
        EXPECT_EQ(count_nodes(result.value().graph, "selection"), 0U);
    }
}

// With no parts the selection is empty, and inverted it is everything. Compare case e of the test
// above, which is left out because it isn't inverted.
TEST_F(PlanLocal, AnInvertedEmptySelectionCoversTheWholePhotoAtTheAmount) {
    const Result<RenderPlan> result = planned({local("a", {}, true, 40.0)});
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    const auto selections = nodes_named(result.value(), "selection");
    ASSERT_EQ(selections.size(), 1U);
    const auto& data = dynamic_cast<const operators::SelectionNode&>(*selections[0]).data();
    EXPECT_TRUE(std::holds_alternative<operators::WholeImage>(data.shape));
    // The inversion has already been used to turn nothing into the whole image; were it still set,
    // it would give nothing again.
    EXPECT_FALSE(data.invert);
    EXPECT_DOUBLE_EQ(data.amount, 0.4);
    EXPECT_EQ(count_nodes(result.value().graph, "local_blend"), 1U);
}

// With a single part there is no join to carry the inversion and the amount, so the selection node
// takes both: 60 percent becomes 0.6.
TEST_F(PlanLocal, OnePartCarriesTheInversionAndTheAmountItself) {
    const Result<RenderPlan> result =
        planned({local("a", {linear(SelectionMode::add, true)}, true, 60.0)});
    ASSERT_TRUE(result.ok());
    const auto selections = nodes_named(result.value(), "selection");
    ASSERT_EQ(selections.size(), 1U);
    const auto& data = dynamic_cast<const operators::SelectionNode&>(*selections[0]).data();
    EXPECT_FALSE(data.invert);  // its own inversion and the selection's cancel
    EXPECT_DOUBLE_EQ(data.amount, 0.6);
    EXPECT_EQ(count_nodes(result.value().graph, "selection.combine"), 0U);
}

TEST_F(PlanLocal, PartsAreJoinedInOrderAndTheLastJoinInvertsAndScales) {
    // A subtraction has nothing to take from when it comes first. What remains is a gradient,
    // joined with a range, minus an inverted gradient.
    const Result<RenderPlan> result =
        planned({local("a",
                       {linear(SelectionMode::subtract), linear(), luminance(30.0),
                        linear(SelectionMode::subtract, true)},
                       true, 60.0)});
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    // The leading subtraction is ignored: three parts, two joins.
    const auto selections = nodes_named(result.value(), "selection");
    ASSERT_EQ(selections.size(), 3U);
    // The parts keep an amount of 1 because the last join applies the adjustment's 0.6. If the
    // parts were scaled as well, a full selection would come out at 0.6 x 0.6 = 0.36.
    for (const pipeline::Node* node : selections) {
        EXPECT_DOUBLE_EQ(dynamic_cast<const operators::SelectionNode&>(*node).data().amount, 1.0);
    }
    // The last part keeps its own inversion, which has to happen before it is subtracted and so
    // can't be merged with the inversion of the whole.
    EXPECT_TRUE(dynamic_cast<const operators::SelectionNode&>(*selections[2]).data().invert);
    const auto joins = nodes_named(result.value(), "selection.combine");
    ASSERT_EQ(joins.size(), 2U);
    const auto& first = dynamic_cast<const operators::SelectionCombineNode&>(*joins[0]).data();
    const auto& last = dynamic_cast<const operators::SelectionCombineNode&>(*joins[1]).data();
    // The first join only unites two parts. It must neither invert nor scale, since its result is
    // still the input of the next join.
    EXPECT_EQ(first.combination, operators::k_combine_union);
    EXPECT_FALSE(first.invert);
    EXPECT_DOUBLE_EQ(first.amount, 1.0);
    // The last join does three things: it subtracts the third part, inverts the result for the
    // whole selection and applies the amount.
    EXPECT_EQ(last.combination, operators::k_combine_subtract);
    EXPECT_TRUE(last.invert);
    EXPECT_DOUBLE_EQ(last.amount, 0.6);
}

TEST_F(PlanLocal, SelectionsReadTheImageThatEnteredTheStage) {
    // Settings beyond colour steps: each adjustment has nodes of its own.
    const adjustments::LocalSettings contrast{{"exposure", 1.0}, {"contrast", 10.0}};
    const Result<RenderPlan> result =
        planned({local("a", {luminance(10.0)}, false, 100.0, contrast),
                 local("b", {luminance(60.0)}, false, 100.0, contrast)});
    ASSERT_TRUE(result.ok());
    const std::vector<pipeline::NodeId> selections = ids_named(result.value(), "selection");
    const std::vector<pipeline::NodeId> blends = ids_named(result.value(), "local_blend");
    ASSERT_EQ(selections.size(), 2U);
    ASSERT_EQ(blends.size(), 2U);
    // The image that goes into the local adjustments. Reading it, and not the first blend, keeps
    // b's selection from shifting when a brightens the photo.
    const std::optional<pipeline::NodeId> stage = node_before(result.value(), "local_adjustments");
    // Both ranges read the one lightness of the stage's input.
    const std::vector<pipeline::NodeId> lightness =
        ids_named(result.value(), "selection.lightness");
    // One measurement serves both ranges, although they belong to different adjustments.
    ASSERT_EQ(lightness.size(), 1U);
    EXPECT_EQ(result.value().graph.inputs(lightness[0])[0], *stage);
    EXPECT_EQ(result.value().graph.inputs(selections[0])[0], lightness[0]);
    EXPECT_EQ(result.value().graph.inputs(selections[1])[0], lightness[0]);
    // The second blend starts from the first one's result.
    EXPECT_EQ(result.value().graph.inputs(blends[1])[0], blends[0]);
}

// Adjustments in a row that each select by one luminance range and set only
// colour steps are blended by one node that measures the stage's input
// itself, from the records their own nodes would have; any other adjustment
// ends the row.
TEST_F(PlanLocal, RunsOfLuminanceRangesWithColourStepsAreBlendedByOneNode) {
    // Two colour steps, so that b's record has both an adaptation and an exposure; the contrast
    // below is a setting a stack can't take.
    const adjustments::LocalSettings warm{{"temperature", 30.0}, {"exposure", 0.5}};
    const adjustments::LocalSettings contrast{{"exposure", 1.0}, {"contrast", 10.0}};
    // a and b form the first row and c's gradient ends it. d stands alone because e sets a
    // contrast, and f stands alone because g has two parts.
    const Result<RenderPlan> result =
        planned({local("a", {luminance(10.0)}), local("b", {luminance(40.0)}, true, 70.0, warm),
                 local("c", {linear()}), local("d", {luminance(20.0)}),
                 local("e", {luminance(30.0)}, false, 100.0, contrast),
                 local("f", {luminance(50.0)}), local("g", {luminance(60.0), linear()})});
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    const pipeline::Graph& graph = result.value().graph;
    const std::vector<pipeline::NodeId> stacks = ids_named(result.value(), "local_blend.stack");
    ASSERT_EQ(stacks.size(), 3U);
    // One stack for a and b, one for d and one for f.
    const std::vector<std::size_t> sizes{2, 1, 1};
    const pipeline::NodeId stage = *node_before(result.value(), "local_adjustments");
    // The ranges of e and g read the one lightness of the stage's input.
    const std::vector<pipeline::NodeId> lightness =
        ids_named(result.value(), "selection.lightness");
    ASSERT_EQ(lightness.size(), 1U);
    EXPECT_EQ(graph.inputs(lightness[0])[0], stage);
    for (std::size_t i = 0; i < stacks.size(); ++i) {
        EXPECT_EQ(dynamic_cast<const operators::LocalStackNode&>(graph.node(stacks[i])).size(),
                  sizes[i]);
        // The second input is what a stack measures. It is the stage's image for all three, also
        // for those that blend over the result of earlier adjustments.
        EXPECT_EQ(graph.inputs(stacks[i])[1], stage);
    }
    // The first input is the image blended over; nothing comes before the first stack, so it is
    // the stage's image as well.
    EXPECT_EQ(graph.inputs(stacks[0])[0], stage);
    // c, e and g have blends of their own, and ranges for e and g.
    EXPECT_EQ(count_nodes(graph, "local_blend"), 3U);
    // One gradient for c, one range for e and two parts for g make 4. The ranges inside the stacks
    // need no selection nodes.
    EXPECT_EQ(count_nodes(graph, "selection"), 4U);
    // The first stack holds a's and b's ranges and steps as their own nodes
    // would hold them (a range's record does not hash its mapping).
    const operators::SourceMapping mapping{{300, 200}};
    // The amounts are 100 and 70 percent as fractions, and b's range is inverted because its
    // selection is. The order matters: entries have to follow the document.
    const std::vector<operators::LocalStackEntry> expected{
        {*operators::selection_data(shape_of(luminance(10.0)), false, 1.0, mapping),
         steps_made_by({{"exposure", 1.0}})},
        {*operators::selection_data(shape_of(luminance(40.0)), true, 0.7, mapping),
         steps_made_by(warm)},
    };
    // Makes sure that both of b's steps were really found; otherwise the hashes could agree on a
    // record that lacks one.
    ASSERT_TRUE(expected[1].steps.adaptation.has_value() && expected[1].steps.exposure.has_value());
    // The records are compared through the node's hash, which takes in ranges and steps together.
    Hasher planned_hash;
    graph.node(stacks[0]).hash(planned_hash);
    Hasher expected_hash;
    operators::LocalStackNode(expected).hash(expected_hash);
    EXPECT_EQ(planned_hash.finish(), expected_hash.finish());
}

// While a draft moves an adjustment, a viewport keeps the image the
// adjustments before it blend: the stack is cut before the first moving one
// in the document's order and its first part kept. Nothing before it, no
// moving adjustment of the document, or an export that renders once: no cut.
TEST_F(PlanLocal, AViewportKeepsTheStackBeforeTheFirstAdjustmentADraftMoves) {
    // The names for the two policies keep the table below readable: a checkpoint is held between
    // frames, none is not.
    const pipeline::CachePolicy none = pipeline::CachePolicy::none;
    const pipeline::CachePolicy kept = pipeline::CachePolicy::checkpoint;
    // `measured`: whether the stacks from the first moving one on read the
    // stage's lightness, kept between frames, instead of the stage's image.
    const struct {
        // One entry per expected stack in sizes, policies and measured, so the three lists of a
        // case have the same length. In the case of d and b, b comes first in the document, so the
        // cut falls after a and gives stacks of 1 and 3, whatever order the request lists them in.
        RenderPurpose purpose;
        std::vector<std::string> moving;
        std::vector<std::size_t> sizes;
        std::vector<pipeline::CachePolicy> policies;
        std::vector<bool> measured;
    } cases[] = {
        {RenderPurpose::viewport, {}, {4}, {none}, {false}},
        {RenderPurpose::viewport, {"c"}, {2, 2}, {kept, none}, {false, true}},
        {RenderPurpose::viewport, {"d", "b"}, {1, 3}, {kept, none}, {false, true}},
        {RenderPurpose::viewport, {"a"}, {4}, {none}, {true}},
        {RenderPurpose::viewport, {"elsewhere"}, {4}, {none}, {false}},
        {RenderPurpose::output, {"c"}, {4}, {none}, {false}},
    };
    // Set once for all cases, as only the request changes. Four single ranges with an exposure
    // each form one stack as long as nothing cuts it.
    document_.set_local_adjustments({local("a", {luminance(10.0)}), local("b", {luminance(20.0)}),
                                     local("c", {luminance(30.0)}), local("d", {luminance(40.0)})});
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.moving));
        RenderRequest request = palomir::testing::request(c.purpose, 0.5);
        // Holds ids, not positions. One the document does not have, such as "elsewhere", cuts
        // nothing.
        request.moving_local_adjustments = c.moving;
        const Result<RenderPlan> result = plan(source_, document_, request, resources_, baked_);
        ASSERT_TRUE(result.ok()) << describe_error(result.error());
        const pipeline::Graph& graph = result.value().graph;
        const pipeline::NodeId stage = *node_before(result.value(), "local_adjustments");
        // The stage's lightness, when a stack reads it: kept, and measured
        // on the stage's image.
        std::optional<pipeline::NodeId> lightness;
        // Looks for the lightness measured on the stage's own image; one that reads another node
        // is passed over.
        for (const pipeline::NodeId id : ids_named(result.value(), "selection.lightness")) {
            if (graph.inputs(id)[0] == stage) lightness = id;
        }
        // The stacks of the stage, each over the one before.
        std::vector<pipeline::NodeId> chain;
        for (const pipeline::NodeId id : ids_named(result.value(), "local_blend.stack")) {
            // Comparing an id with an empty optional is false, so when no lightness was found only
            // stacks that read the stage's image directly are taken.
            if (graph.inputs(id)[1] == stage || graph.inputs(id)[1] == lightness) {
                chain.push_back(id);
            }
        }
        // Has to hold before the loop, which uses the same index for the chain and for the lists
        // of the case.
        ASSERT_EQ(chain.size(), c.sizes.size());
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const auto& stack =
                dynamic_cast<const operators::LocalStackNode&>(graph.node(chain[i]));
            EXPECT_EQ(stack.size(), c.sizes[i]);
            // Only the part before the cut is kept. It stays the same while the draft moves what
            // comes after it, so later frames can start from its result.
            EXPECT_EQ(graph.node(chain[i]).cache_policy(), c.policies[i]);
            // The first stack blends over the stage's image and each later one over the stack
            // before it; otherwise the cut would lose adjustments.
            EXPECT_EQ(graph.inputs(chain[i])[0], i == 0 ? stage : chain[i - 1]);
            EXPECT_EQ(stack.measure() == operators::StackMeasure::lightness, c.measured[i]);
            // The measured lightness doesn't change while an adjustment moves either, so it must
            // be a checkpoint for the stacks that read it.
            if (c.measured[i]) {
                ASSERT_TRUE(lightness.has_value());
                EXPECT_EQ(graph.inputs(chain[i])[1], *lightness);
                EXPECT_EQ(graph.node(*lightness).cache_policy(), kept);
            } else {
                EXPECT_EQ(graph.inputs(chain[i])[1], stage);
            }
        }
        // When no stack reads the lightness, none may be planned for this stage.
        if (std::find(c.measured.begin(), c.measured.end(), true) == c.measured.end()) {
            EXPECT_FALSE(lightness.has_value());
        }
    }
}

// In each of these adjustments the selection has two parts, so none is taken into a stack and its
// selections and joins appear as nodes of their own.
TEST_F(PlanLocal, LuminanceRangesAndTheirJoinsAreComputedWhereTheyAreRead) {
    const Result<RenderPlan> result = planned(
        {local("a", {luminance(10.0), luminance(50.0)}), local("b", {linear(), luminance(30.0)}),
         local("c", {linear(), linear(SelectionMode::subtract)})});
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    const auto policy = [&](pipeline::NodeId id) {
        return result.value().graph.node(id).cache_policy();
    };
    const std::vector<pipeline::NodeId> selections = ids_named(result.value(), "selection");
    ASSERT_EQ(selections.size(), 6U);
    const pipeline::CachePolicy none = pipeline::CachePolicy::none;
    const pipeline::CachePolicy kept = pipeline::CachePolicy::checkpoint;
    // In the order of the parts: two ranges of a, then b's gradient and range, then c's two
    // gradients. Gradients are kept and ranges are not.
    const pipeline::CachePolicy expected[] = {none, none, kept, none, kept, kept};
    for (std::size_t i = 0; i < selections.size(); ++i)
        EXPECT_EQ(policy(selections[i]), expected[i]) << i;
    // A join with a range is computed where it is read; one of gradients alone is kept.
    const std::vector<pipeline::NodeId> joins = ids_named(result.value(), "selection.combine");
    ASSERT_EQ(joins.size(), 3U);
    // In b one range is enough to leave the join uncached, although the gradient joined with it is
    // kept.
    EXPECT_EQ(policy(joins[0]), none);
    EXPECT_EQ(policy(joins[1]), none);
    EXPECT_EQ(policy(joins[2]), kept);
    // The three ranges, of a and of b, share one lightness.
    EXPECT_EQ(count_nodes(result.value().graph, "selection.lightness"), 1U);
}

// The strokes come in a fixed order, three plain points and then two automatic ones, so an index
// into the positions tells which stroke it belongs to.
TEST_F(PlanLocal, BrushColoursArePickedOnlyForAutomaticStrokes) {
    document::BrushStroke plain{.id = "s1",
                                .mode = document::BrushMode::paint,
                                .radius = 0.05,
                                .feather = 50,
                                .flow = 100,
                                .points = {{0.1, 0.1, 1}, {0.2, 0.1, 1}, {0.3, 0.1, 1}},
                                .auto_mask = false};
    // A copy, so that the strokes differ only in id, points and the automatic mask.
    document::BrushStroke automatic = plain;
    automatic.id = "s2";
    automatic.points = {{0.5, 0.5, 1}, {0.6, 0.5, 1}};
    automatic.auto_mask = true;
    const Result<RenderPlan> result =
        planned({local("a", {SelectionPart{document::BrushSelection{{plain, automatic}},
                                           SelectionMode::add, false}})});
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    const auto colours = nodes_named(result.value(), "selection.brush_colors");
    ASSERT_EQ(colours.size(), 1U);
    const auto& positions =
        dynamic_cast<const operators::BrushColorsNode&>(*colours[0]).data().positions;
    // Every point has an entry, also where no colour is picked. The empty entries keep later
    // points at their index, here 3 and 4 for the automatic stroke.
    ASSERT_EQ(positions.size(), 5U);
    EXPECT_FALSE(positions[0] || positions[1] || positions[2]);
    ASSERT_TRUE(positions[3].has_value());
    // Points are stored as fractions of the photo and planned as pixels at half scale: 0.5 of 150
    // is 75 across, and 0.5 of 100 is 50 down.
    EXPECT_DOUBLE_EQ(positions[3]->x, 0.5 * 150);
    EXPECT_DOUBLE_EQ(positions[4]->y, 0.5 * 100);
}

TEST_F(PlanLocal, AMaskViewShowsTheSelectionOrOnePart) {
    // Disabled and with an amount of 0, either of which would leave it out of a normal render, so
    // anything that appears is there for the mask view alone.
    LocalAdjustment adjustment = local("sky", {linear(), luminance(20.0)}, false, 0.0);
    adjustment.enabled = false;
    // Without a part the view shows the joined selection, which is why a combine node is expected
    // first.
    MaskView view{.local_adjustment_id = "sky",
                  .part = std::nullopt,
                  .mode = 0,
                  .color = {1.0, 0.0, 0.0},
                  .opacity = 0.5};
    Result<RenderPlan> result = planned({adjustment}, view);
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    // Disabled and at amount 0, it is not applied, but its mask is shown whole.
    EXPECT_EQ(count_nodes(result.value().graph, "local_blend"), 0U);
    EXPECT_EQ(count_nodes(result.value().graph, "mask_display"), 1U);
    const auto joins = nodes_named(result.value(), "selection.combine");
    ASSERT_EQ(joins.size(), 1U);
    // The amount is taken as 1 for display. The adjustment's own 0 would make the mask empty and
    // hide the selection the view is meant to show.
    EXPECT_DOUBLE_EQ(dynamic_cast<const operators::SelectionCombineNode&>(*joins[0]).data().amount,
                     1.0);

    // Parts are counted from 0, so this is the second one, the range. It is shown alone: one
    // selection instead of two.
    view.part = 1;
    result = planned({adjustment}, view);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(count_nodes(result.value().graph, "selection"), 1U);

    // The first index past the end of two parts. The error states how many there are instead of
    // showing some other part.
    view.part = 2;
    result = planned({adjustment}, view);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(text_detail(result.error(), "argument"), "mask_view");
    EXPECT_EQ(text_detail(result.error(), "reason"), "the local adjustment 'sky' has 2 parts");

    // An id that isn't in the document is an error as well; the view does not fall back to an
    // image without a mask.
    view.local_adjustment_id = "ground";
    result = planned({adjustment}, view);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(text_detail(result.error(), "reason"),
              "the document has no local adjustment 'ground'");
}

TEST_F(PlanLocal, AnAiSelectionWaitsForItsMasks) {
    // baked_ is empty, so the masks of the person selection aren't there yet. The gradient beside
    // it could be planned, but applying it alone would show a wrong selection.
    const Result<RenderPlan> result = planned({local(
        "people", {SelectionPart{document::AiSelection{document::AiSelectionTask::person, {}},
                                 SelectionMode::add, false},
                   linear()})});
    // Planning succeeds, so the photo can be shown without this adjustment until the masks exist.
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    // Not baked: the adjustment is left out of this render and its bake is asked for.
    EXPECT_EQ(count_nodes(result.value().graph, "local_blend"), 0U);
    ASSERT_EQ(result.value().pending_bakes.size(), 1U);
    const PendingBake& bake = result.value().pending_bakes[0];
    EXPECT_EQ(bake.model->id, "vision-person-instances");
    EXPECT_EQ(bake.stage, "local_adjustments");
    // The request for the bake carries the adjustment's id, which ties the result to the
    // adjustment that waits for it.
    EXPECT_EQ(bake.item, "people");
}

TEST_F(PlanLocal, AnImageMaskTheRenderLacksIsNotFound) {
    // resources_ holds no mask images. Unlike masks that can still be baked, a missing image can't
    // be made by the engine, so the whole plan fails.
    const Result<RenderPlan> result = planned(
        {local("a", {SelectionPart{document::ImageMask{
                                       "0123456789abcdef0123456789abcdef", {0.5, 0.5}, 1.0, 0.0},
                                   SelectionMode::add, false}})});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "the render was not given a mask image the document uses");
    EXPECT_EQ(text_detail(result.error(), "entity"), "mask_image");
}

TEST_F(PlanLocal, SettingsRunThroughTheGlobalBuildersInOrder) {
    // The order of the nodes comes from the builder and not from how the settings are written: the
    // last case names the saturation first, yet the adaptation precedes the colour balance.
    const struct {
        adjustments::LocalSettings settings;
        std::vector<std::string> added;  // between the stage's input and the blend
    } cases[] = {
        {{{"sharpness", 50.0}}, {"sharpen.lightness", "filters.gaussian", "sharpen"}},
        {{{"exposure", 1.0}, {"hue", 30.0}}, {"exposure", "hsl"}},
        {{{"saturation", 20.0}, {"temperature", 100.0}}, {"chromatic_adaptation", "color_balance"}},
    };
    for (const auto& each : cases) {
        // Each case has a graph of its own, so the node names belong to its settings alone.
        pipeline::Graph graph;
        const Result<pipeline::NodeId> adjusted = adjusted_by(graph, each.settings);
        ASSERT_TRUE(adjusted.ok()) << describe_error(adjusted.error());
        std::vector<std::string> names = palomir::testing::node_names(graph);
        // The first node is the photo's source, which adjusted_by adds and the settings do not.
        names.erase(names.begin());
        // Blurs are named by their passes; keep one name per kind.
        names.erase(std::unique(names.begin(), names.end(),
                                [](const std::string& a, const std::string& b) {
                                    // A search that may only match at position 0 is a test for the
                                    // prefix. Only neighbours are merged, so two blurs with
                                    // another node between them would still count as two.
                                    return a.rfind("filters.gaussian", 0) == 0 &&
                                           b.rfind("filters.gaussian", 0) == 0;
                                }),
                    names.end());
        // The name left from a run of passes still has its own ending, so it is cut back to the
        // common prefix before the comparison.
        for (std::string& name : names) {
            if (name.rfind("filters.gaussian", 0) == 0) name = "filters.gaussian";
        }
        EXPECT_EQ(names, each.added);
    }
}

// A white balance shift and an exposure alone are made by the blend itself,
// from the very steps local_settings_nodes makes of them; any other setting
// gives the blend its adjusted image.
TEST_F(PlanLocal, AWhiteBalanceShiftAndAnExposureAloneAreMadeByTheBlend) {
    const struct {
        adjustments::LocalSettings settings;
        // 3 when the blend is given an adjusted image as a further input, 2 when it makes the
        // colour steps itself. A contrast of 0 changes nothing and leaves the count at 2.
        std::size_t blend_inputs;
    } cases[] = {
        {{{"exposure", 1.0}}, 2},
        {{{"temperature", 40.0}, {"tint", -10.0}}, 2},
        {{{"temperature", 40.0}, {"exposure", -0.5}, {"contrast", 0.0}}, 2},
        {{{"exposure", 1.0}, {"contrast", 10.0}}, 3},
        {{{"tint", 5.0}, {"saturation", 20.0}}, 3},
    };
    for (const auto& each : cases) {
        const Result<RenderPlan> result =
            planned({local("a", {linear()}, false, 100.0, each.settings)});
        ASSERT_TRUE(result.ok()) << describe_error(result.error());
        const std::vector<pipeline::NodeId> blends = ids_named(result.value(), "local_blend");
        ASSERT_EQ(blends.size(), 1U);
        const pipeline::Graph& graph = result.value().graph;
        ASSERT_EQ(graph.inputs(blends[0]).size(), each.blend_inputs);
        // In both forms the first input is the image that entered the stage, since there is only
        // one adjustment.
        EXPECT_EQ(graph.inputs(blends[0])[0], *node_before(result.value(), "local_adjustments"));
        // The blends with three inputs hold no steps to compare, and steps_made_by would throw on
        // their contrast and saturation nodes.
        if (each.blend_inputs == 3) continue;
        // The steps local_settings_nodes makes, in a blend of their own.
        Hasher expected;
        // A blend built by hand from the builder's steps has to hash like the planned one, so a
        // different exposure or adaptation in the plan would be noticed.
        operators::LocalColorBlendNode(steps_made_by(each.settings)).hash(expected);
        Hasher planned_hash;
        graph.node(blends[0]).hash(planned_hash);
        EXPECT_EQ(planned_hash.finish(), expected.finish());
    }
}

// A local adjustment has one hue for all colours, while the operator takes one per band, so the
// value has to be copied into all eight.
TEST_F(PlanLocal, ALocalHueTurnsEveryBand) {
    pipeline::Graph graph;
    const Result<pipeline::NodeId> turned = adjusted_by(graph, {{"hue", 30.0}});
    ASSERT_TRUE(turned.ok());
    // The hue is the only setting, so the last node of the chain is the HslNode itself.
    const auto& settings =
        dynamic_cast<const operators::HslNode&>(graph.node(turned.value())).data().settings;
    for (std::size_t band = 0; band < 8; ++band) {
        // Saturation and brightness are factors that stay at 1, so the turn changes nothing but
        // the hue.
        EXPECT_EQ(settings.hue[band], 30.0);
        EXPECT_EQ(settings.saturation[band], 1.0);
        EXPECT_EQ(settings.brightness[band], 1.0);
    }
}

TEST_F(PlanLocal, ALocalTemperatureMovesTheLightFiftyMired) {
    // The starting point is the D65 white, expressed as a temperature and a tint, since the shifts
    // are applied to those two.
    const Result<color::ColorTemperature> d65 =
        color::temperature_of(color::Chromaticity{0.3127, 0.329});
    ASSERT_TRUE(d65.ok());
    // Full deflection is 50 either way: a temperature of 100 lowers the mired value by 50 and -100
    // raises it by 50, while a tint of 100 adds 50 to the tint.
    const struct {
        double temperature;
        double tint;
        double mired_shift;
        double tint_shift;
    } cases[] = {{100.0, 0.0, -50.0, 0.0}, {-100.0, 0.0, 50.0, 0.0}, {0.0, 100.0, 0.0, 50.0}};
    for (const auto& each : cases) {
        pipeline::Graph graph;
        const Result<pipeline::NodeId> shifted =
            adjusted_by(graph, {{"temperature", each.temperature}, {"tint", each.tint}});
        ASSERT_TRUE(shifted.ok()) << describe_error(shifted.error());
        // Mired is a million divided by kelvin. D65 is near 6500 K, or 153.8 mired; 50 less is
        // 103.8, about 9630 K, and 50 more is 203.8, about 4900 K. Equal steps in mired are thus
        // unequal steps in kelvin.
        const double kelvin = 1e6 / (1e6 / d65.value().kelvin + each.mired_shift);
        const Result<color::Chromaticity> light =
            color::chromaticity_of_temperature(kelvin, d65.value().tint + each.tint_shift);
        const Result<operators::ChromaticAdaptationData> expected =
            operators::chromatic_adaptation_data(light.value());
        // The adaptations are compared exactly, with no tolerance, so a change in how the planner
        // calculates the light can fail here through rounding alone.
        EXPECT_EQ(
            dynamic_cast<const operators::ChromaticAdaptationNode&>(graph.node(shifted.value()))
                .data()
                .rec2020_adaptation,
            expected.value().rec2020_adaptation);
    }
}

}  // namespace
}  // namespace palomir::engine::detail
