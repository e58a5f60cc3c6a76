/*
 * Checks the motion curves by sampling their progress at chosen times, then the animator that
 * plays them. The animator tests run on a virtual clock: advancing it fires the frame ticker,
 * which moves the animator's value, so a test can read the value right after each advance without
 * waiting. A curve reaches the animator either as an argument or through the scope of withMotion.
 * The clock's pending count shows whether ticking has really stopped once a move is over.
 */
#include "palomir/style/motion.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSignalSpy>
#include <QSizeF>
#include <chrono>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::style {
namespace {

using namespace std::chrono_literals;

TEST(Motion, MembersHaveTheirCurvesAndAreShared) {
    struct Case {
        const MotionCurve& curve;
        MotionCurve expected;
    };
    const std::vector<Case> cases{
        {Motion::quick(), MotionCurve::spring(0.2, 0.85)},
        {Motion::gentle(), MotionCurve::spring(0.26, 0.85)},
        {Motion::backdropFade(), MotionCurve::easeInOut(0.35)},
        {Motion::reveal(), MotionCurve::spring(0.62, 0.9)},
        {Motion::dismiss(), MotionCurve::easeInOut(0.32)},
        {Motion::grid(), MotionCurve::spring(0.48, 0.9)},
        {Motion::lens(), MotionCurve::spring(0.52, 0.86)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.curve, c.expected);
    // Equal values would not prove sharing, so the addresses are compared: two calls must give the
    // very same object.
    EXPECT_EQ(&Motion::quick(), &Motion::quick());
}

// Samples every millisecond up to three settle times.
struct Trace {
    // The largest progress sampled, counted from 0; a value above 1 means the curve overshot its
    // target.
    double peak;
    double settle;
    bool settled;
};
Trace trace(const MotionCurve& curve) {
    Trace result{0, curve.settleSeconds(), true};
    for (double t = 0; t <= 3 * result.settle; t += 0.001) {
        const double x = curve.progress(t);
        result.peak = std::max(result.peak, x);
        // From the settle time on, every sample must stay strictly within the threshold of 1. One
        // later swing outside it clears the flag for good.
        if (t >= result.settle && std::abs(1 - x) >= kSettleThreshold) result.settled = false;
    }
    return result;
}

TEST(Motion, SpringsSettleAndOvershootOnlyWhenUnderdamped) {
    struct Case {
        MotionCurve curve;
        bool overshoots;
        // Bounds in seconds for the settle time, which is not the same as the spring's first
        // argument: a spring of 0.2 with damping 1 may take up to 0.4.
        double minSettle, maxSettle;
    };
    const std::vector<Case> cases{
        {MotionCurve::spring(0.2, 1), false, 0.2, 0.4},
        {MotionCurve::spring(0.5, 1), false, 0.5, 1.0},
        {MotionCurve::spring(0.2, 0.85), true, 0.15, 0.4},
        {MotionCurve::spring(0.62, 0.9), true, 0.4, 1.2},
        {MotionCurve::spring(0.3, 0.3), true, 0.3, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve.seconds);
        SCOPED_TRACE(c.curve.dampingFraction);
        EXPECT_EQ(c.curve.progress(0), 0);
        const Trace t = trace(c.curve);
        EXPECT_TRUE(t.settled);
        // Compared with exactly 1, without tolerance, so a critically damped spring may not pass
        // its target even slightly.
        EXPECT_EQ(t.peak > 1, c.overshoots) << t.peak;
        EXPECT_GE(t.settle, c.minSettle);
        EXPECT_LE(t.settle, c.maxSettle);
    }
    // A critically damped spring rises monotonically.
    const MotionCurve critical = MotionCurve::spring(0.2, 1);
    // Starts one step in, so that the earlier sample is taken at 0 and not at a negative time.
    for (double t = 0.001; t < 0.5; t += 0.001)
        EXPECT_GE(critical.progress(t), critical.progress(t - 0.001));
}

TEST(Motion, EaseInAndOutIsSymmetricAndEndsOnTime) {
    const MotionCurve ease = MotionCurve::easeInOut(0.4);
    EXPECT_EQ(ease.settleSeconds(), 0.4);
    EXPECT_EQ(ease.progress(0.4), 1);
    EXPECT_EQ(ease.progress(1), 1);
    EXPECT_NEAR(ease.progress(0.2), 0.5, 1e-9);
    // Times equally far from the middle must add up to 1: 0.1 s and 0.3 s are a quarter and three
    // quarters of 0.4 s.
    EXPECT_NEAR(ease.progress(0.1) + ease.progress(0.3), 1, 1e-9);
    // 0.04 s is a tenth of the duration, where a straight line would stand at 0.1; the ease must
    // be below half of that, 0.05.
    EXPECT_LT(ease.progress(0.04), 0.1 * 0.5);  // slow at the start
}

TEST(Motion, EaseOutIsFastAtTheStartAndEndsOnTime) {
    const MotionCurve ease = MotionCurve::easeOut(0.18);
    EXPECT_EQ(ease.settleSeconds(), 0.18);
    EXPECT_EQ(ease.progress(0.18), 1);
    EXPECT_EQ(ease.progress(0), 0);
    // Ahead of a straight line all the way, and most of the way at half time.
    for (double t = 0.009; t < 0.18; t += 0.009) EXPECT_GT(ease.progress(t), t / 0.18);
    EXPECT_GT(ease.progress(0.09), 0.6);
    for (double t = 0.001; t <= 0.18; t += 0.001)
        EXPECT_GE(ease.progress(t), ease.progress(t - 0.001));
}

TEST(Motion, WithMotionRunsOnceAndScopesTheCurve) {
    int runs = 0;
    std::optional<MotionCurve> seen;
    withMotion(Motion::gentle(), false, [&] {
        ++runs;
        seen = currentMotion();
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, Motion::gentle());
    // With motion reduced the body still runs once, but sees no curve. The value left in `seen` by
    // the first call makes the empty result meaningful.
    withMotion(Motion::gentle(), true, [&] {
        ++runs;
        seen = currentMotion();
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(seen, std::nullopt);
    EXPECT_EQ(currentMotion(), std::nullopt);
}

class AnimatorTest : public ::testing::Test {
  protected:
    // Must be declared before the ticker, which is built from it: members are constructed in this
    // order and destroyed in reverse.
    client::VirtualClock clock;
    FrameTicker ticker{clock};
};

TEST_F(AnimatorTest, SpringsToTheTargetFrameByFrameThenStops) {
    Animator animator(ticker, 0.0);
    QSignalSpy changes(&animator, &Animator::valueChanged);
    QSignalSpy finished(&animator, &Animator::finished);
    animator.animateTo(100.0, Motion::quick());
    EXPECT_TRUE(animator.isRunning());
    // Starting a move does not change the value; the first step comes with the first frame.
    EXPECT_EQ(animator.value().toDouble(), 0);
    clock.advance(FrameTicker::kFrame);
    const double first = animator.value().toDouble();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 100);
    clock.advance(100ms);
    EXPECT_GT(animator.value().toDouble(), first);
    clock.advance(1s);
    // Exactly 100 and not merely close: the last frame has to land on the target, although the
    // spring itself only approaches it.
    EXPECT_EQ(animator.value().toDouble(), 100);
    EXPECT_FALSE(animator.isRunning());
    EXPECT_FALSE(ticker.isTicking());
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_EQ(finished.size(), 1);
    const auto frames = changes.size();
    clock.advance(1s);
    EXPECT_EQ(changes.size(), frames);
}

TEST_F(AnimatorTest, ReduceMotionAndEqualTargets) {
    Animator animator(ticker, QPointF(0, 0));
    QSignalSpy changes(&animator, &Animator::valueChanged);
    // A target equal to the current value starts nothing and signals nothing, even with a curve
    // given.
    animator.animateTo(QPointF(0, 0), Motion::quick());
    EXPECT_FALSE(animator.isRunning());
    EXPECT_EQ(changes.size(), 0);

    animator.animateTo(QPointF(10, 20), Motion::quick(), true);
    EXPECT_FALSE(animator.isRunning());
    EXPECT_EQ(animator.value().toPointF(), QPointF(10, 20));
    // The jump is still announced, once, so listeners learn of it as they would of a frame.
    EXPECT_EQ(changes.size(), 1);

    // Without any curve the change shows at once too.
    animator.animateTo(QPointF(5, 5));
    EXPECT_EQ(animator.value().toPointF(), QPointF(5, 5));
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(AnimatorTest, TakesTheCurveOfWithMotionAndRetargetsFromWhereItStands) {
    Animator animator(ticker, 0.0);
    withMotion(Motion::dismiss(), false, [&] { animator.animateTo(1.0); });
    ASSERT_TRUE(animator.isRunning());
    // The ease lasts 0.32 s. The tolerance below leaves room for the last frame falling a little
    // before the halfway time.
    clock.advance(160ms);  // half the ease
    EXPECT_NEAR(animator.value().toDouble(), 0.5, 0.06);
    const double halfway = animator.value().toDouble();
    // There is no curve in scope here, and a new target without one would jump at once. The equal
    // target has to be recognised before that.
    animator.animateTo(1.0);  // equal target: the move goes on unchanged
    animator.animateTo(-1.0, Motion::dismiss());
    clock.advance(FrameTicker::kFrame);
    // One frame after turning round, the value is just below where it stood. A restart from 0
    // would already be negative, and a jump would show -1.
    EXPECT_LT(animator.value().toDouble(), halfway);
    EXPECT_GT(animator.value().toDouble(), 0);
    clock.advance(1s);
    EXPECT_EQ(animator.value().toDouble(), -1);

    withMotion(Motion::dismiss(), true, [&] { animator.animateTo(3.0); });
    EXPECT_EQ(animator.value().toDouble(), 3);
}

TEST(AnimatorInterpolate, ValueKinds) {
    EXPECT_EQ(Animator::interpolate(0.0, 10.0, 0.25).toDouble(), 2.5);
    EXPECT_EQ(Animator::interpolate(QRectF(0, 0, 10, 10), QRectF(10, 20, 30, 50), 0.5).toRectF(),
              QRectF(5, 10, 20, 30));
    // A fraction above 1 must extrapolate, not clamp, or the overshoot of a spring would be lost:
    // 1.5 times 4 and 8 gives 6 and 12.
    EXPECT_EQ(Animator::interpolate(QSizeF(0, 0), QSizeF(4, 8), 1.5).toSizeF(), QSizeF(6, 12));
    const QColor mid =
        Animator::interpolate(QColor(0, 0, 0), QColor(255, 255, 255), 0.5).value<QColor>();
    // Finer than one 8-bit step: 127/255 and 128/255 both miss 0.5 by about 0.002, so channels
    // rounded to whole bytes would fail.
    EXPECT_NEAR(mid.redF(), 0.5, 1e-3);
}

TEST(FrameTicker, TicksOnlyWhileListened) {
    client::VirtualClock clock;
    FrameTicker ticker(clock);
    EXPECT_EQ(clock.pending(), 0u);
    std::vector<std::chrono::nanoseconds> seen;
    // Declared ahead of the call because the listener captures it by reference and needs it to
    // remove itself, while listen returns it only afterwards.
    FrameTicker::Listener id = 0;
    id = ticker.listen([&](std::chrono::nanoseconds now) {
        seen.push_back(now);
        if (seen.size() == 3) ticker.remove(id);
    });
    clock.advance(1s);
    ASSERT_EQ(seen.size(), 3u);
    // Times are counted from the clock's start at zero, and the first tick comes a whole frame
    // after listening, not at once.
    EXPECT_EQ(seen[0], FrameTicker::kFrame);
    EXPECT_EQ(seen[2], 3 * FrameTicker::kFrame);
    EXPECT_FALSE(ticker.isTicking());
    EXPECT_EQ(clock.pending(), 0u);
}

}  // namespace
}  // namespace palomir::style
