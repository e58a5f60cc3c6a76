/*
 * Plans documents with retouch spots and inspects the resulting graph and its pending bakes,
 * without rendering anything. Heal and clone spots become "retouch.spot" nodes, while a removal
 * needs a stored fill and otherwise leads to a request for a bake. The fixture keeps one document
 * and one set of baked results, so a test that wants fills must store them before it plans. The
 * scale matters too: below full resolution a removal reads a separate full-resolution branch,
 * which repeats the spots before it.
 */
#include "palomir/engine/plan_retouch.hpp"

#include <gtest/gtest.h>

#include <string>

#include "palomir/engine/plan.hpp"
#include "palomir/operators/removal.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine::detail {
namespace {

using palomir::testing::count_nodes;

// Makes an enabled spot at full opacity, so tests switch off just what they examine. The x
// position keeps the spots of one test apart.
document::RetouchSpot spot(std::string id, document::RetouchMode mode, double x) {
    document::RetouchSpot made;
    made.id = std::move(id);
    made.mode = mode;
    made.shape = document::RetouchEllipse{{x, 0.5}, 0.05, 0.05, 0.0};
    // Heal and clone copy from another place and need an offset; a removal is filled by a model
    // and keeps the default one.
    made.source_offset = mode == document::RetouchMode::remove ? document::SourcePoint{}
                                                               : document::SourcePoint{0.2, 0.0};
    made.feather = 50.0;
    made.opacity = 100.0;
    return made;
}

class PlanRetouch : public ::testing::Test {
  protected:
    void SetUp() override {
        Result<gpu::Device> made = gpu::create_device();
        // A fatal failure in SetUp keeps gtest from running the test body, so tests can use
        // device_ without checking it.
        ASSERT_TRUE(made.ok());
        device_.emplace(std::move(made).value());
    }

    // Replaces the document's spots before planning, and they stay there afterwards. Because the
    // list is taken by value, a test may pass the document's own spots back in to plan them again.
    Result<RenderPlan> planned(std::vector<document::RetouchSpot> spots, double scale) {
        document_.set_retouch_spots(std::move(spots));
        return plan(source_, document_, palomir::testing::request(RenderPurpose::viewport, scale),
                    {}, baked_);
    }

    // Fills every removal with a flat grey of the box's cells.
    void store_fills() {
        // The key is ignored, so whichever removal asks gets a fill. The lambda holds this, which
        // is valid because baked_ belongs to the same fixture.
        baked_.removal_fill =
            [this](Hash128, double left, double top, double right,
                   double bottom) -> Result<std::shared_ptr<const operators::RemovalFill>> {
            // Room for three channels of 4 x 4 cells at two bytes a value, 96 bytes, matching the
            // 4 x 4 size given to ModelChange below.
            Result<gpu::Buffer> buffer = device_->create_buffer(3 * 4 * 4 * 2, "fill");
            if (!buffer.ok()) return buffer.error();
            // Giving the bytes one value makes the cells equal, whatever order the channels are
            // laid out in.
            std::fill(buffer.value().bytes().begin(), buffer.value().bytes().end(),
                      std::byte{0x38});
            auto fill = std::make_shared<operators::RemovalFill>(operators::RemovalFill{
                operators::ModelChange{4, 4, std::move(buffer).value(), Hash128{3, 4}}, left, top,
                right, bottom});
            return std::shared_ptr<const operators::RemovalFill>(std::move(fill));
        };
    }

    std::optional<gpu::Device> device_;
    Source source_ = palomir::testing::sized_picture(1200, 800);
    // Built from source_, so it must stay declared after it: members are initialised in
    // declaration order.
    document::EditDocument document_ = palomir::testing::default_document_of(source_);
    BakedResults baked_;
};

// Covers both ways to be inactive: switched off, and switched on with an opacity of zero.
TEST_F(PlanRetouch, InactiveSpotsAddNothing) {
    document::RetouchSpot disabled = spot("a", document::RetouchMode::heal, 0.3);
    disabled.enabled = false;
    document::RetouchSpot transparent = spot("b", document::RetouchMode::clone, 0.3);
    transparent.opacity = 0.0;
    const Result<RenderPlan> result = planned({disabled, transparent}, 0.5);
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    EXPECT_EQ(count_nodes(result.value().graph, "retouch.spot"), 0U);
}

TEST_F(PlanRetouch, AMissingFillLeavesItsSpotOutAndAsksForItsBake) {
    const Result<RenderPlan> result = planned({spot("heal", document::RetouchMode::heal, 0.3),
                                               spot("r1", document::RetouchMode::remove, 0.6),
                                               spot("r2", document::RetouchMode::remove, 0.8)},
                                              0.5);
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    // The heal on the render and on the full-resolution branch the removal reads.
    EXPECT_EQ(count_nodes(result.value().graph, "retouch.spot"), 2U);
    EXPECT_EQ(count_nodes(result.value().graph, "retouch.removal"), 0U);
    // Two removals lack a fill, yet one bake is requested, for the first of them. The check is
    // fatal because the element is read next.
    ASSERT_EQ(result.value().pending_bakes.size(), 1U);
    const PendingBake& bake = result.value().pending_bakes[0];
    EXPECT_EQ(bake.model->id, "big-lama");
    EXPECT_EQ(bake.stage, "retouch");
    EXPECT_EQ(bake.item, "r1");
    ASSERT_TRUE(bake.removal_window.has_value());
    // The bake carries its own graph, whose node is already the square input of the model:
    // analysis pixels on both sides, as the removal window says.
    EXPECT_EQ(bake.graph->descriptor(bake.node).size,
              (pipeline::ImageSize{bake.removal_window->analysis, bake.removal_window->analysis}));

    // The fill's key does not depend on the render's scale.
    const Result<RenderPlan> smaller = planned(document_.retouch_spots(), 0.25);
    ASSERT_TRUE(smaller.ok());
    ASSERT_EQ(smaller.value().pending_bakes.size(), 1U);
    // Were the scale part of the key, a fill baked for one zoom would not be found at another.
    EXPECT_EQ(smaller.value().pending_bakes[0].key, bake.key);
}

TEST_F(PlanRetouch, AStoredFillIsAppliedAfterTheSpotsBeforeIt) {
    store_fills();
    const Result<RenderPlan> result = planned({spot("heal", document::RetouchMode::heal, 0.3),
                                               spot("r1", document::RetouchMode::remove, 0.6)},
                                              0.5);
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    EXPECT_TRUE(result.value().pending_bakes.empty());
    // The last node added before the warp is the end of the retouch chain, so finding the removal
    // there shows that it follows the heal.
    const std::optional<pipeline::NodeId> retouched = node_before(result.value(), "warp");
    ASSERT_TRUE(retouched.has_value());
    EXPECT_EQ(result.value().graph.node(*retouched).name(), "retouch.removal");
}

TEST_F(PlanRetouch, AtFullResolutionEverySpotIsAddedOnce) {
    store_fills();
    const Result<RenderPlan> result = planned({spot("heal", document::RetouchMode::heal, 0.3),
                                               spot("r1", document::RetouchMode::remove, 0.6)},
                                              1.0);
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    // The render is itself at full resolution here, so the removal needs no second branch; at half
    // scale the same heal is counted twice.
    EXPECT_EQ(count_nodes(result.value().graph, "retouch.spot"), 1U);
    EXPECT_EQ(count_nodes(result.value().graph, "retouch.removal"), 1U);
}

}  // namespace
}  // namespace palomir::engine::detail
