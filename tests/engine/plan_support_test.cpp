/*
 * Tests the helpers the planner's stages share: building errors, reading adjustments, working out
 * sizes and recording bakes. An operator's error is turned into one that names the adjustment, the
 * parameter and the reason, and breaking the contract ends the process. Adjustments are read
 * through a PlanContext, which refers to the document and gives the defaults for a disabled
 * adjustment. Missing model results go into the context's list, keyed by model and input, and a
 * context without a list drops them.
 */
#include "palomir/engine/plan_support.hpp"

#include <gtest/gtest.h>

#include "death_pattern.hpp"
#include "palomir/ai/model_manifest.hpp"
#include "palomir/operators/exposure.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine::detail {
namespace {

using palomir::testing::text_detail;

TEST(CannotRender, NamesTheAdjustmentParameterAndReason) {
    const Error error =
        cannot_render("perspective", "vertical", "the transform cannot be inverted");
    EXPECT_EQ(error.code(), ErrorCode::invalid_parameter);
    EXPECT_EQ(error.message(), "the engine cannot render this value");
    // The count makes sure that no detail beyond the three checked below is attached.
    EXPECT_EQ(error.details().size(), 3U);
    EXPECT_EQ(text_detail(error, "adjustment"), "perspective");
    EXPECT_EQ(text_detail(error, "parameter"), "vertical");
    EXPECT_EQ(text_detail(error, "reason"), "the transform cannot be inverted");
}

TEST(ReasonOf, IsTheTextReasonElseTheMessage) {
    const Error base(ErrorCode::invalid_argument, "the lut is not usable");
    // Error(base) makes a copy to extend, so base stays without details for the last check.
    EXPECT_EQ(reason_of(Error(base).with_detail("reason", "too few entries")), "too few entries");
    // A reason that is not text cannot be shown, so the number 7 is passed over and the message is
    // used.
    EXPECT_EQ(reason_of(Error(base).with_detail("reason", std::int64_t{7})),
              "the lut is not usable");
    EXPECT_EQ(reason_of(base), "the lut is not usable");
}

// The operator's "argument" detail becomes the "parameter" of the new error, and the code becomes
// invalid_parameter. The adjustment comes from the caller, as the operator's error does not carry
// it.
TEST(Rejected, CarriesTheOperatorsArgumentAndReason) {
    const Error with_reason =
        invalid_argument("strength", "not in [0, 2]", "the look is not usable");
    const Error named = rejected("film_simulation", with_reason);
    EXPECT_EQ(named.code(), ErrorCode::invalid_parameter);
    EXPECT_EQ(text_detail(named, "adjustment"), "film_simulation");
    EXPECT_EQ(text_detail(named, "parameter"), "strength");
    EXPECT_EQ(text_detail(named, "reason"), "not in [0, 2]");

    // With an argument but no reason, the text falls back to the operator's message, as in the
    // test of reason_of.
    const Error without_reason = Error(ErrorCode::invalid_argument, "the look is not usable")
                                     .with_detail("argument", "grain");
    EXPECT_EQ(text_detail(rejected("film_simulation", without_reason), "reason"),
              "the look is not usable");
}

TEST(RejectedDeathTest, AnOperatorErrorWithoutATextArgumentIsAContractFailure) {
    // The pattern quotes the checked condition and its message, so rewording either one in the
    // planner must be repeated here. The condition tests for the end first, because looking at the
    // value of a detail that was not found would be invalid.
    const std::string report = palomir::testing::contract_report(
        "found != error.details().end() && std::holds_alternative<std::string>(found->second)",
        "an operator names the setting it rejects");
    const Error unnamed(ErrorCode::invalid_argument, "the look is not usable");
    EXPECT_DEATH((void)rejected("film_simulation", unnamed), report);
    // An argument that is present but is a number must fail as well, since it cannot name a
    // setting.
    EXPECT_DEATH((void)rejected("film_simulation", Error(unnamed).with_detail("argument", 3.0)),
                 report);
}

TEST(DescriptorOfDeathTest, AnAdjustmentOutsideTheCatalogueIsAContractFailure) {
    // A known id is looked up first, which shows that the failure below comes from the id and not
    // from the lookup as such.
    EXPECT_EQ(descriptor_of("vignette").id, "vignette");
    EXPECT_DEATH((void)descriptor_of("no_such_adjustment"),
                 palomir::testing::contract_report(
                     "descriptor != nullptr", "the planner reads adjustments of the catalogue"));
}

// Both conditions are needed: an amount of 40 has no effect while disabled, and an enabled
// vignette with amount 0 is neutral.
TEST(AdjustmentActive, IsEnabledAndNotNeutral) {
    struct Case {
        const char* name;
        bool enabled;
        double amount;
        bool active;
    };
    const Case cases[] = {
        {"enabled with an effect", true, 40.0, true},
        {"enabled but neutral", true, 0.0, false},
        {"disabled with an effect", false, 40.0, false},
    };
    for (const Case& c : cases) {
        // A fresh document for each case keeps the state of the previous one from leaking in.
        document::EditDocument document = document::default_document({});
        // This is a copy, so the edits reach the document only through set_adjustment below.
        document::AdjustmentState state = document.adjustment("vignette");
        state.enabled = c.enabled;
        state.values["amount"] = c.amount;
        document.set_adjustment("vignette", state);
        EXPECT_EQ(adjustment_active(document, "vignette"), c.active) << c.name;
    }
}

// The photo is 6000 x 4000. A quarter turn or a transposition swaps the sides to 4000 x 6000, a
// half turn keeps them, and super resolution doubles both, giving 8000 x 12000.
TEST(WorkingSize, TurnsByTheSourceAndDoublesForSuperResolution) {
    const struct {
        io::Orientation orientation;
        bool super_resolution;
        pipeline::ImageSize size;
    } cases[] = {
        {io::Orientation::quarter_clockwise, true, {8000, 12000}},
        {io::Orientation::quarter_clockwise, false, {4000, 6000}},
        {io::Orientation::half_turn, false, {6000, 4000}},
        {io::Orientation::transposed, true, {8000, 12000}},
    };
    for (const auto& each : cases) {
        const Source source = palomir::testing::sized_picture(6000, 4000, each.orientation);
        document::EditDocument document = palomir::testing::default_document_of(source);
        palomir::testing::set_enabled(document, "super_resolution", each.super_resolution);
        const RenderRequest request;
        const LibraryResources resources;
        const BakedResults baked;
        const PlanContext context(source, document, request, resources, baked, nullptr);
        EXPECT_EQ(working_size(context), each.size);
        // The factor applies to one side, so a factor of 2 means four times the pixels.
        EXPECT_EQ(super_resolution_factor(context), each.super_resolution ? 2U : 1U);
    }
}

TEST(AdjustmentValues, ADisabledAdjustmentGivesItsDefaults) {
    const Source source = palomir::testing::sized_picture(60, 40);
    document::EditDocument document = palomir::testing::default_document_of(source);
    // The curve must differ from the default; otherwise the enabled and the disabled answers would
    // be equal and the test would prove nothing.
    adjustments::CurveValue bent;
    bent.points = {{0.0, 0.1}, {1.0, 0.9}};
    palomir::testing::set_value(document, "tone_curve", "curve", bent);
    const RenderRequest request;
    const LibraryResources resources;
    const BakedResults baked;
    const PlanContext context(source, document, request, resources, baked, nullptr);
    EXPECT_EQ(adjustment_values(context, "tone_curve"), document.adjustment("tone_curve").values);

    // The context was made before this change and is used again after it, so it has to see the
    // live document and not a copy.
    palomir::testing::set_enabled(document, "tone_curve", false);
    // The bent curve is still in the document, but a disabled adjustment is read as if it had not
    // been edited.
    EXPECT_EQ(adjustment_values(context, "tone_curve"),
              adjustments::default_values(descriptor_of("tone_curve")));
    EXPECT_FALSE(adjustment_active(context, "tone_curve"));
}

// A one-node graph whose image depends on `exposure`.
pipeline::Graph graph_of(double exposure, pipeline::NodeId& node) {
    pipeline::Graph graph;
    const Source source = palomir::testing::sized_picture(16, 16);
    const Result<pipeline::NodeId> decoded =
        graph.add(std::make_shared<operators::PictureSourceNode>(std::get<1>(source)), {});
    const Result<pipeline::NodeId> exposed =
        add_node(graph,
                 std::make_shared<operators::ExposureNode>(
                     operators::ExposureData{static_cast<float>(exposure)}),
                 decoded.value());
    node = exposed.value();
    return graph;
}

TEST(PendingBakes, KeysNameTheModelAndTheInput) {
    const ai::ModelManifest denoise{
        .id = "denoise", .version = 3, .task = ai::ModelTask::denoise_rgb};
    // Differs from the first manifest in the task alone, as the next one differs in the version
    // alone, so each inequality below tests one field.
    const ai::ModelManifest upscale{
        .id = "denoise", .version = 3, .task = ai::ModelTask::super_resolution};
    const ai::ModelManifest newer{
        .id = "denoise", .version = 4, .task = ai::ModelTask::denoise_rgb};
    // The span covers the literal's closing zero byte as well. That does no harm here, because the
    // hash just has to be a repeatable input.
    const Hash128 input = hash_bytes(std::as_bytes(std::span("input")));
    const Hash128 key = baked_result_key(denoise, input);

    // Rebuilds the key by hand to pin the fields and their order. If the layout changed, results
    // stored under the old keys would no longer be found.
    Hasher expected;
    expected.add_string("baked_result")
        .add_string("denoise")
        .add_uint32(3)
        .add_uint32(2)
        .add_hash(input);
    EXPECT_EQ(key, expected.finish());
    EXPECT_EQ(key, baked_result_key(denoise, input));
    EXPECT_NE(key, baked_result_key(upscale, input));
    EXPECT_NE(key, baked_result_key(newer, input));
    EXPECT_NE(key, baked_result_key(denoise, hash_bytes(std::as_bytes(std::span("other")))));
}

TEST(PendingBakes, AreRecordedOncePerKeyWithACopyOfTheirInput) {
    const ai::ModelManifest model{
        .id = "denoise", .version = 1, .task = ai::ModelTask::denoise_rgb};
    pipeline::NodeId first_node;
    pipeline::NodeId second_node;
    const pipeline::Graph first = graph_of(0.5, first_node);
    const pipeline::Graph second = graph_of(1.0, second_node);

    const Source source = palomir::testing::sized_picture(16, 16);
    const document::EditDocument document = palomir::testing::default_document_of(source);
    const RenderRequest request;
    const LibraryResources resources;
    const BakedResults baked;
    std::vector<PendingBake> bakes;
    const PlanContext context(source, document, request, resources, baked, &bakes);

    // The key uses the hash of the node's image rather than its id, because different graphs can
    // give different images the same id.
    const Hash128 key = baked_result_key(model, first.hash(first_node));
    request_bake(context, first, model, first_node, key, "denoise", "");
    request_bake(context, first, model, first_node, key, "denoise", "");
    // The exposure differs, so the input hash and the key differ, and this becomes a second entry.
    add_pending_bake(context, make_pending_bake(second, model, second_node,
                                                baked_result_key(model, second.hash(second_node)),
                                                "retouch", "spot-1"));
    // Repeats the first key under another stage and item. The key alone decides, so this entry is
    // dropped and the first one keeps its "denoise" stage.
    add_pending_bake(context, make_pending_bake(first, model, first_node, key, "x", "y"));
    ASSERT_EQ(bakes.size(), 2U);
    EXPECT_EQ(bakes[0].key, key);
    // Compares addresses: the bake points at the caller's manifest, which therefore has to outlive
    // it.
    EXPECT_EQ(bakes[0].model, &model);
    EXPECT_EQ(bakes[0].stage, "denoise");
    EXPECT_EQ(bakes[1].stage, "retouch");
    EXPECT_EQ(bakes[1].item, "spot-1");
    // The copy computes the same image as the plan's node.
    ASSERT_NE(bakes[0].graph, nullptr);
    // The bake owns a separate graph with the two nodes its input needs, so it does not rely on
    // the plan's graph.
    EXPECT_EQ(bakes[0].graph->size(), 2U);
    EXPECT_EQ(bakes[0].graph->hash(bakes[0].node), first.hash(first_node));

    // A context without a list records nothing.
    const PlanContext silent(source, document, request, resources, baked, nullptr);
    request_bake(silent, first, model, first_node, key, "denoise", "");
    add_pending_bake(silent, make_pending_bake(first, model, first_node, key, "denoise", ""));
    // Still the two entries from before, so a silent context neither fails nor writes to another
    // context's list.
    EXPECT_EQ(bakes.size(), 2U);
}

}  // namespace
}  // namespace palomir::engine::detail
