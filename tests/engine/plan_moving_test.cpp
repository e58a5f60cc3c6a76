// What a viewport keeps while a draft moves global settings: the image
// entering the first operator that reads a moved setting, and the shapes of
// masks, whose cells do not depend on the picture beneath them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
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
