/*
 * Runs opacity transitions and spring-driven values on a virtual clock, so no real time passes and
 * a frame comes only when a test advances the clock. The clock drives a FrameTicker, which the
 * transition and the modifier share for their steps. Transitions take their animation from an
 * enclosing withMotion call, while the modifier reads reduce motion from the view context. The
 * tests then look at opacity, visibility, signals and whether the ticker has gone idle.
 */
#include "palomir/style/motion_views.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QSignalSpy>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::style {
namespace {

using namespace std::chrono_literals;

// Member order matters. The ticker needs the clock, and the context and view need the root. On
// destruction the root and its child view go first, while the ticker and clock still exist.
struct Scene {
    Scene() {
        root.resize(200, 100);
        view->setGeometry(10, 10, 80, 40);
        // Showing a parent also shows its children unless they were hidden explicitly. Without
        // this the view would already be visible before insert() is called.
        view->hide();
        root.show();
    }
    client::VirtualClock clock;
    FrameTicker ticker{clock};
    QWidget root;
    ViewContext* context = ViewContext::install(&root);
    QWidget* view = new QWidget(&root);

    // The opacity the view is drawn with: its effect's, or 1 without one.
    double drawnOpacity() const {
        // The cast gives null both for no effect and for an effect of another type, so both read
        // as fully opaque.
        const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    }
};

TEST(MotionTransition, FadesOnlyInsideAnAnimatedTransaction) {
    struct Case {
        const char* name;
        bool transaction;
        bool reduceMotion;
        bool fades;
    };
    const std::vector<Case> cases{
        {"inside withMotion", true, false, true},
        {"inside withMotion under reduce motion", true, true, false},
        {"outside any transaction", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        MotionTransition* transition = motionTransition(scene.view, scene.ticker);
        // Asking again for the same view returns the existing transition, so repeated calls do not
        // stack effects on it.
        EXPECT_EQ(motionTransition(scene.view, scene.ticker), transition);
        EXPECT_EQ(MotionTransition::of(scene.view), transition);
        QSignalSpy finished(transition, &MotionTransition::finished);
        const auto perform = [&](const std::function<void()>& action) {
            if (c.transaction)
                withMotion(Motion::dismiss(), c.reduceMotion, action);
            else
                action();
        };

        perform([&] { transition->insert(); });
        EXPECT_FALSE(scene.view->isHidden());
        if (c.fades) {
            EXPECT_TRUE(transition->isRunning());
            EXPECT_EQ(scene.drawnOpacity(), 0);
            // 160 ms falls inside the fade. The wide bounds check that it is under way without
            // fixing its exact curve.
            scene.clock.advance(160ms);
            EXPECT_GT(scene.drawnOpacity(), 0.2);
            EXPECT_LT(scene.drawnOpacity(), 0.8);
            EXPECT_EQ(finished.count(), 0);
            scene.clock.advance(1s);
        }
        EXPECT_FALSE(transition->isRunning());
        EXPECT_EQ(scene.view->graphicsEffect(), nullptr);
        EXPECT_EQ(transition->opacity(), 1);
        // The signal also comes when the change is immediate, so the count is 1 after the insert
        // and 2 after the removal in all three cases.
        EXPECT_EQ(finished.count(), 1);

        perform([&] { transition->remove(); });
        if (c.fades) {
            // A fading removal keeps the view visible until the fade ends. Hiding it at the start
            // would leave nothing to fade.
            EXPECT_FALSE(scene.view->isHidden());
            scene.clock.advance(160ms);
            EXPECT_FALSE(scene.view->isHidden());
            EXPECT_GT(scene.drawnOpacity(), 0.2);
            EXPECT_LT(scene.drawnOpacity(), 0.8);
            scene.clock.advance(1s);
        }
        EXPECT_TRUE(scene.view->isHidden());
        EXPECT_EQ(scene.view->graphicsEffect(), nullptr);
        EXPECT_EQ(finished.count(), 2);
        EXPECT_FALSE(scene.ticker.isTicking());
    }
}

TEST(MotionTransition, InsertTurnsARemovalBackAndDestroyDeletesTheView) {
    Scene scene;
    MotionTransition* transition = motionTransition(scene.view, scene.ticker);
    // Outside a transaction the view is shown at once at full opacity, so the removal that follows
    // starts from 1.
    transition->insert();
    withMotion(Motion::dismiss(), false, [&] { transition->remove(); });
    scene.clock.advance(100ms);
    const double midway = transition->opacity();
    EXPECT_LT(midway, 1);
    withMotion(Motion::dismiss(), false, [&] { transition->insert(); });
    // One frame is enough to expose a restart: a fade beginning again from 0 would fall below the
    // midway value.
    scene.clock.advance(FrameTicker::kFrame);
    EXPECT_GE(transition->opacity(), midway);  // back up from where it stood, never hidden
    EXPECT_FALSE(scene.view->isHidden());
    scene.clock.advance(1s);
    EXPECT_EQ(transition->opacity(), 1);
    EXPECT_FALSE(scene.view->isHidden());

    QPointer<QWidget> view(scene.view);
    withMotion(Motion::quick(), false,
               [&] { transition->remove(MotionTransition::Removal::destroy); });
    scene.clock.advance(1s);
    // No event loop runs in the test, so a deferred deletion stays queued until it is delivered by
    // hand. After this scene.view no longer points to a live widget, and only the QPointer may be
    // asked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
}

TEST(MotionModifier, SpringsChangesUnlessTheContextReducesMotion) {
    Scene scene;
    scene.view->show();
    MotionModifier* modifier = motion(scene.view, scene.ticker, Motion::quick(), 0.0);
    QSignalSpy presented(modifier, &MotionModifier::presentedChanged);

    modifier->setValue(0.0);  // equal: nothing starts
    EXPECT_FALSE(modifier->isAnimating());
    EXPECT_EQ(presented.count(), 0);

    modifier->setValue(10.0);
    EXPECT_TRUE(modifier->isAnimating());
    // value() is the target and changes at once, while presented() is what is shown and catches up
    // frame by frame.
    EXPECT_EQ(modifier->value().toDouble(), 10);
    double peak = 0;
    // The loop ends when the spring settles or after 60 frames, so the isAnimating() check below
    // also proves that it settled within that limit.
    for (int frame = 0; frame < 60 && modifier->isAnimating(); ++frame) {
        scene.clock.advance(FrameTicker::kFrame);
        peak = std::max(peak, modifier->presented().toDouble());
    }
    // The quick spring (damping 0.85) passes its target a little, then settles on it.
    EXPECT_GT(peak, 10);
    // From rest, a damping ratio of 0.85 overshoots by exp(-0.85π / √(1 - 0.85²)), about 0.6
    // percent, so a move from 0 to 10 peaks near 10.06.
    EXPECT_LT(peak, 10.1);
    EXPECT_FALSE(modifier->isAnimating());
    // Exact equality: once settled, the shown value is the target itself and not a close
    // approximation.
    EXPECT_EQ(modifier->presented().toDouble(), 10);

    // Reduce motion is read at the next change, which then shows at once.
    scene.context->setAccessibility(true, false, false);
    modifier->setValue(20.0);
    EXPECT_FALSE(modifier->isAnimating());
    EXPECT_EQ(modifier->presented().toDouble(), 20);
    scene.context->setAccessibility(false, false, false);
    modifier->setValue(30.0);
    EXPECT_TRUE(modifier->isAnimating());
    scene.clock.advance(1s);
    EXPECT_EQ(modifier->presented().toDouble(), 30);
}

}  // namespace
}  // namespace palomir::style
