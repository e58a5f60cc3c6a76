// What a viewport keeps while a draft moves global settings: the image
// entering the first operator that reads a moved setting, and the shapes of
// masks, whose cells do not depend on the picture beneath them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palomir/engine/plan.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine::detail {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

class PlanMoving : public ::testing::Test {
  protected:
    void SetUp() override {
        // A finished photo: turned and cropped, clarity and sharpening, a
        // gradient and a luminance-range mask.
        using palomir::testing::set_value;
        set_value(document_, "exposure", "exposure_ev", 0.3);
        set_value(document_, "crop_rotate", "angle", 2.5);
        set_value(document_, "crop_rotate", "crop_top", 12.5);
        set_value(document_, "crop_rotate", "crop_bottom", 87.5);
        set_value(document_, "detail", "clarity", 24.0);
        set_value(document_, "detail", "sharpen_amount", 48.0);
        document::LocalAdjustment gradient;
        gradient.id = "gradient";
        gradient.amount = 100.0;
        gradient.selection = {
            {document::SelectionPart{document::LinearGradient{{0.5, 0.1}, {0.5, 0.5}},
                                     document::SelectionMode::add, false}},
            false};
        gradient.settings = {{"exposure", -0.5}};
        document::LocalAdjustment range = gradient;
        range.id = "range";
        range.selection = {{document::SelectionPart{document::LuminanceRange{10.0, 40.0, 20.0},
                                                    document::SelectionMode::add, false}},
                           false};
        // A setting beyond colour steps, so that the range is a selection
        // node of its own rather than a row of a stack.
        range.settings = {{"contrast", 30.0}};
        document_.set_local_adjustments({gradient, range});
    }

    RenderPlan planned(const document::EditDocument& document, RenderPurpose purpose,
                       Settings moving) const {
        RenderRequest request = palomir::testing::request(purpose, 0.5);
        request.moving_settings = std::move(moving);
        Result<RenderPlan> result = plan(source_, document, request, resources_, baked_);
        EXPECT_TRUE(result.ok()) << describe_error(result.error());
        return result.ok() ? std::move(result).value() : RenderPlan{};
    }

    // Whether the image entering the operator is kept: a node of the same
    // computation as the one before it that keeps its cells.
    static bool kept_before(const RenderPlan& plan, std::string_view id) {
        const std::optional<pipeline::NodeId> before = node_before(plan, id);
        EXPECT_TRUE(before.has_value()) << id;
        if (!before) return false;
        for (std::uint32_t i = 0; i < plan.graph.size(); ++i) {
            if (plan.graph.hash({i}) == plan.graph.hash(*before) &&
                plan.graph.node({i}).cache_policy() == pipeline::CachePolicy::checkpoint) {
                return true;
            }
        }
        return false;
    }

    Source source_ = palomir::testing::sized_picture(300, 200);
    document::EditDocument document_ = palomir::testing::default_document_of(source_);
    LibraryResources resources_;
    BakedResults baked_;
};

TEST_F(PlanMoving, AViewportKeepsTheImageEnteringTheFirstOperatorThatReadsAMovedSetting) {
    const struct {
        Settings moving;
        // Kept before the local contrast, before the sharpening.
        bool local_contrast;
        bool sharpen;
    } cases[] = {
        {{}, false, false},
        {{{"detail", "clarity"}}, true, false},
        // The sharpening's own parameters leave the local contrast before it.
        {{{"detail", "sharpen_amount"}}, false, true},
        // Switching the adjustment moves both of its operators.
        {{{"detail", ""}}, true, false},
        // The first of several.
        {{{"detail", "sharpen_amount"}, {"detail", "texture"}}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.moving));
        const RenderPlan viewport = planned(document_, RenderPurpose::viewport, c.moving);
        EXPECT_EQ(kept_before(viewport, "local_contrast"), c.local_contrast);
        EXPECT_EQ(kept_before(viewport, "sharpen"), c.sharpen);
        // The picture is the one planned without them.
        const RenderPlan still = planned(document_, RenderPurpose::viewport, {});
        EXPECT_EQ(viewport.graph.hash(viewport.sink), still.graph.hash(still.sink));
        // An export keeps nothing for a next render.
        const RenderPlan output = planned(document_, RenderPurpose::output, c.moving);
        EXPECT_FALSE(kept_before(output, "local_contrast"));
        EXPECT_FALSE(kept_before(output, "sharpen"));
    }
}

// While a drag moves the sharpening's amount or the clarity over the image
// kept before them, what those operators take from that image alone (the
// sharpening's lightness and its blur, the local contrast's stops) keeps its
// cells too, under a hash the amount leaves alone: each step renders only
// what reads the amount. A change before them (the exposure) gives those
// images new hashes, and where the input is not kept (another drag, an
// export) they keep nothing.
TEST_F(PlanMoving, ADragOfAnAmountKeepsWhatItsOperatorTakesFromTheKeptImage) {
    const auto derived = [](const RenderPlan& plan, std::string_view name) {
        std::vector<const pipeline::Graph::Entry*> found;
        for (std::uint32_t i = 0; i < plan.graph.size(); ++i) {
            const pipeline::Graph::Entry& entry = plan.graph.entry({i});
            // The blur's vertical pass, on its horizontal pass of the lightness.
            const bool blur_of_lightness =
                name == "sharpen.lightness" && entry.node->name() == "filters.gaussian_vertical" &&
                plan.graph.node(plan.graph.inputs(entry.inputs.front()).front()).name() == name;
            if (entry.node->name() == name || blur_of_lightness) found.push_back(&entry);
        }
        return found;
    };
    const auto policy_of = [](const pipeline::Graph::Entry* entry) {
        return entry->node->cache_policy();
    };
    const struct {
        const char* parameter;
        double other_amount;
        const char* name;
        std::size_t count;  // the lightness and its blur; the stops
    } cases[] = {
        {"sharpen_amount", 80.0, "sharpen.lightness", 2},
        {"clarity", 40.0, "local_contrast.stops", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        const Settings moving{{"detail", c.parameter}};
        document::EditDocument stronger = document_;
        palomir::testing::set_value(stronger, "detail", c.parameter, c.other_amount);
        document::EditDocument brighter = document_;
        palomir::testing::set_value(brighter, "exposure", "exposure_ev", 0.7);
        const RenderPlan step = planned(document_, RenderPurpose::viewport, moving);
        const RenderPlan next = planned(stronger, RenderPurpose::viewport, moving);
        const RenderPlan upstream = planned(brighter, RenderPurpose::viewport, moving);
        const auto kept = derived(step, c.name);
        const auto kept_next = derived(next, c.name);
        const auto kept_upstream = derived(upstream, c.name);
        ASSERT_EQ(kept.size(), c.count);
        ASSERT_EQ(kept_next.size(), c.count);
        ASSERT_EQ(kept_upstream.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(policy_of(kept[i]), pipeline::CachePolicy::checkpoint);
            // The next step finds the cells; an exposure before it does not.
            EXPECT_EQ(kept[i]->hash, kept_next[i]->hash);
            EXPECT_NE(kept[i]->hash, kept_upstream[i]->hash);
        }
        EXPECT_NE(step.graph.hash(step.sink), next.graph.hash(next.sink));
        // The picture is the one planned without the drag.
        const RenderPlan still = planned(document_, RenderPurpose::viewport, {});
        EXPECT_EQ(step.graph.hash(step.sink), still.graph.hash(still.sink));
        // An exposure drag changes the image entering them, an export keeps
        // nothing for a next render: nothing of theirs is kept.
        for (const RenderPlan& other :
             {planned(document_, RenderPurpose::viewport, {{"exposure", "exposure_ev"}}),
              planned(document_, RenderPurpose::output, moving), still}) {
            for (const pipeline::Graph::Entry* entry : derived(other, c.name)) {
                EXPECT_EQ(policy_of(entry), pipeline::CachePolicy::none);
            }
        }
    }
}

// A gradient is drawn at the picture's size whatever the picture holds, so a
// new exposure beneath it finds its cells kept; a luminance range reads the
// picture and is measured again.
TEST_F(PlanMoving, AMaskShapeKeepsItsHashWhileThePictureBeneathItChanges) {
    document::EditDocument brighter = document_;
    palomir::testing::set_value(brighter, "exposure", "exposure_ev", 0.7);
    const Settings moving{{"exposure", "exposure_ev"}};
    const RenderPlan before = planned(document_, RenderPurpose::viewport, moving);
    const RenderPlan after = planned(brighter, RenderPurpose::viewport, moving);
    const auto selections = [](const RenderPlan& plan) {
        std::vector<const pipeline::Graph::Entry*> found;
        for (std::uint32_t i = 0; i < plan.graph.size(); ++i) {
            if (plan.graph.node({i}).name() == "selection") found.push_back(&plan.graph.entry({i}));
        }
        return found;
    };
    const auto shapes_before = selections(before);
    const auto shapes_after = selections(after);
    ASSERT_EQ(shapes_before.size(), 2U);
    ASSERT_EQ(shapes_after.size(), 2U);
    // In the order the masks are planned: the gradient, then the range.
    EXPECT_EQ(shapes_before[0]->hash, shapes_after[0]->hash);
    EXPECT_NE(shapes_before[1]->hash, shapes_after[1]->hash);
    EXPECT_NE(before.graph.hash(before.sink), after.graph.hash(after.sink));
}

}  // namespace
}  // namespace palomir::engine::detail
