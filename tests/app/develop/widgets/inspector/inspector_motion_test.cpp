// The inspector's moving parts over the develop model on the scripted C
// interface, on the virtual clock: a block's content revealed with the quick
// spring as it unfolds and taken back as it folds, and the mask tool's list
// card coming in from above while it fades in and leaving the same way; all
// at once under reduce motion.

#include <gtest/gtest.h>

#include <QPointer>
#include <chrono>

#include "catalogue.hpp"
#include "develop_model_fixture.hpp"
#include "inspector_scene.hpp"
#include "palomir/design/card.hpp"
#include "palomir/develop/inspector/adjustment_block.hpp"
#include "palomir/develop/parts/view_transitions.hpp"
#include "palomir/style/motion_views.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop::testing {
namespace {

using namespace std::chrono_literals;
using palomir::viewport::testing::saveShot;

// Two blocks of two sliders each in the light group, one in the colour group.
InspectorLayout slidersLayout() {
    std::vector<v1::Adjustment> adjustments = catalogue({{"a", 1}, {"b", 1}, {"c", 2}});
    for (v1::Adjustment& adjustment : adjustments) {
        // The ids double as label keys, so no separate label strings are needed.
        adjustment.set_label_key(adjustment.id());
        for (const char* id : {"one", "two"}) {
            v1::Parameter& parameter = *adjustment.add_parameters();
            parameter.set_id(id);
            parameter.set_label_key(id);
            // Soft and hard ranges are the same, -1 to 1.
            parameter.mutable_number()->set_soft_minimum(-1);
            parameter.mutable_number()->set_soft_maximum(1);
            parameter.mutable_number()->set_hard_minimum(-1);
            parameter.mutable_number()->set_hard_maximum(1);
        }
    }
    return InspectorLayout(std::move(adjustments));
}

class InspectorMotionTest : public DevelopModelTest {
  protected:
    // The base fixture goes first because makeModel and the clock come from it. Layout, document
    // and open groups are all set before the scene is built over the model, and the closing layOut
    // settles the geometry, so a test can read heights straight away.
    void SetUp() override {
        DevelopModelTest::SetUp();
        DevelopModel& model = makeModel();
        model.catalogue().setLayout(slidersLayout());
        model.setDocument(v1::EditDocument());
        model.arrangement().setOpenGroups({1, 2});
        scene = std::make_unique<InspectorScene>(model, clock_, style::Ground::night, 700);
        layOut();
    }

    // The scene was built over the model and the clock, so it is destroyed before the base fixture
    // tears down.
    void TearDown() override {
        scene.reset();
        DevelopModelTest::TearDown();
    }

    // The layouts follow the moved heights.
    static void layOut() {
        // One pass can post further layout events, as when a child's new height makes its parent
        // lay out again, so several passes run. None of them moves the virtual clock.
        for (int round = 0; round < 4; ++round) QApplication::processEvents();
    }
    void advance(std::chrono::milliseconds by) {
        clock_.advance(by);
        layOut();
    }

    Inspector& inspector() { return *scene->inspector; }
    std::unique_ptr<InspectorScene> scene;
};

TEST_F(InspectorMotionTest, UnfoldingRevealsTheContentWithTheQuickSpringAndFoldingTakesItBack) {
    AdjustmentBlock* block = inspector().block("a");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->showsHeader());
    const int header = static_cast<int>(AdjustmentBlock::kHeaderHeight);
    // Taken before the first fold, this is the full height that both passes must return to.
    const int open = block->height();
    ASSERT_GT(open, header + 20) << "two slider rows under the header";
    // Each pass ends unfolded at the full height, which is the state the next one starts from.
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        scene->context->setAccessibility(reduce, false, false);

        // The same call folds here and unfolds further down, so it toggles, and its argument is
        // not the wanted state.
        block->fold(false);
        EXPECT_FALSE(block->isUnfolded()) << "the arrangement changes at once";
        if (!reduce) {
            advance(50ms);
            // Strict bounds on both sides prove the spring is under way without pinning its curve
            // to exact values.
            EXPECT_GT(block->reveal(), 0);
            EXPECT_LT(block->reveal(), 1);
            EXPECT_GT(block->height(), header);
            EXPECT_LT(block->height(), open);
            EXPECT_TRUE(block->panel()->isVisibleTo(block)) << "shown while it goes";
            EXPECT_GT(block->foldButton()->chevronDegrees(), 0);
            EXPECT_LT(block->foldButton()->chevronDegrees(), 90);
            saveShot(scene->root, "inspector-block-folding");
            advance(1s);
        } else {
            // The clock stays still here, so the end state checked below has to be reached without
            // any time passing.
            layOut();
        }
        // These are exact comparisons: the spring has to land on its end value, not merely come
        // near it.
        EXPECT_EQ(block->reveal(), 0);
        EXPECT_EQ(block->height(), header);
        EXPECT_FALSE(block->panel()->isVisibleTo(block));
        EXPECT_EQ(block->foldButton()->chevronDegrees(), 0);

        block->fold(false);
        EXPECT_TRUE(block->isUnfolded());
        EXPECT_TRUE(block->panel()->isVisibleTo(block)) << "shown from the start of its way in";
        if (!reduce) {
            advance(50ms);
            EXPECT_GT(block->reveal(), 0);
            EXPECT_LT(block->reveal(), 1);
            EXPECT_GT(block->height(), header);
            EXPECT_LT(block->height(), open);
            // The effect exists only during the fade; once the block is open the panel must have
            // none.
            EXPECT_NE(block->panel()->graphicsEffect(), nullptr) << "fading in";
            saveShot(scene->root, "inspector-block-unfolding");
            advance(1s);
        } else {
            layOut();
        }
        EXPECT_EQ(block->reveal(), 1);
        EXPECT_EQ(block->height(), open);
        EXPECT_EQ(block->panel()->graphicsEffect(), nullptr);
        EXPECT_EQ(block->foldButton()->chevronDegrees(), 90);
    }
}

TEST_F(InspectorMotionTest, TheMaskToolsListCardComesInFromAboveAsItFadesInAndLeavesTheSameWay) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        scene->context->setAccessibility(reduce, false, false);
        model_->setTool(Tool::mask);
        layOut();
        // A QPointer turns null when the card is destroyed, which lets the end of the test check
        // for deletion without touching freed memory.
        QPointer<design::Card> card = inspector().toolListCard();
        ASSERT_FALSE(card.isNull());
        // The search stops at direct children, so a mover deeper inside the card is not picked up.
        // Being a child, it dies with the card and must not be used after that.
        const auto* move = card->findChild<TopEdgeMove*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(move, nullptr);
        const style::MotionTransition* fade = style::MotionTransition::of(card);
        ASSERT_NE(fade, nullptr);
        int midway = 0;
        double midwayOffset = 0;
        if (!reduce) {
            advance(60ms);
            // Position and offset are read at the same instant so they can be compared once the
            // resting place is known.
            midway = card->y();
            midwayOffset = move->offset();
            EXPECT_GT(midwayOffset, 0);
            EXPECT_LT(midwayOffset, card->height());
            EXPECT_GT(fade->opacity(), 0);
            EXPECT_LT(fade->opacity(), 1);
            saveShot(scene->root, "inspector-mask-card-entering");
            advance(1s);
        }
        EXPECT_EQ(move->offset(), 0);
        EXPECT_EQ(fade->opacity(), 1);
        const int place = card->y();
        EXPECT_GT(place, inspector().headerCard()->geometry().bottom()) << "under the header card";
        if (!reduce) {
            // With a resting place of 100 and an offset of 12, the card stood at 88, and 100 - 88
            // gives 12 back. The tolerance of 1 allows for whole-pixel positions.
            EXPECT_NEAR(place - midway, midwayOffset, 1)
                << "it stood above its place by the offset";
        }

        model_->setTool(Tool::edit);
        layOut();
        if (!reduce) {
            advance(60ms);
            // This has to be an assertion that stops the test, since the next lines use the card
            // and its mover.
            ASSERT_FALSE(card.isNull()) << "still on its way out";
            EXPECT_LT(card->y(), place);
            EXPECT_GT(move->offset(), 0);
            advance(1s);
        }
        // With no event loop running, processEvents leaves deferred deletions pending, so they are
        // delivered by hand before the card is expected to be gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(card.isNull()) << "gone once it has left";
        EXPECT_EQ(inspector().toolListCard(), nullptr);
    }
}

}  // namespace
}  // namespace palomir::develop::testing
