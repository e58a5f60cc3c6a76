// The pinch helper: a Ctrl+wheel run is one pinch from its first event's
// position, 1.1 per notch, ending on Ctrl's release, on a wheel event without
// Ctrl or 400 ms after its last event on the clock; the native zoom gesture
// multiplies its steps from begin to end.

#include "palomir/library/pinch_gesture.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>
#include <vector>

namespace palomir::library {
namespace {

using namespace std::chrono_literals;

// Feeds hand-made Qt wheel, key and native gesture events to one PinchGesture and records what it
// reports: the change callback appends a Change, the end callback raises a counter. The tests
// advance a virtual clock themselves, so the idle limit is probed to the millisecond without real
// waiting. Each test then compares the recorded starts, magnifications and ends with values it
// works out itself.
struct Change {
    QPointF start;
    double magnification;
};

class PinchGestureTest : public ::testing::Test {
  protected:
    // The defaults make the common case, Ctrl held and no pixel delta. Angles are in eighths of a
    // degree, so 120 is one notch.
    static QWheelEvent wheel(QPointF at, QPoint angle,
                             Qt::KeyboardModifiers modifiers = Qt::ControlModifier,
                             QPoint pixels = QPoint()) {
        return QWheelEvent(at, at, pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                           false);
    }
    static QNativeGestureEvent native(Qt::NativeGestureType type, QPointF at, double value) {
        return QNativeGestureEvent(type, QPointingDevice::primaryPointingDevice(), 2, at, at, at,
                                   value, QPointF());
    }

    // Members are built in this order and destroyed in reverse, so the clock, the list and the
    // counter exist before the pinch that uses them and outlive it.
    client::VirtualClock clock;
    std::vector<Change> changes;
    int ends = 0;
    PinchGesture pinch{clock,
                       [this](QPointF start, double m) {
                           changes.push_back({start, m});
                       },
                       [this] { ++ends; }};
};

TEST_F(PinchGestureTest, ACtrlWheelRunIsOnePinchFromItsFirstPosition) {
    struct Step {
        QPointF at;
        QPoint angle;
        QPoint pixels;
        double magnification;
    };
    // Magnifications are running totals, not single steps: the notches +1, +2, -1, +0.5 and +1 add
    // up to the exponents 1, 3, 2, 2.5 and 3.5.
    const Step steps[] = {
        {{100, 50}, {0, 120}, {}, 1.1},
        {{130, 80}, {0, 240}, {}, std::pow(1.1, 3)},
        {{90, 20}, {0, -120}, {}, std::pow(1.1, 2)},
        {{90, 20}, {0, 60}, {}, std::pow(1.1, 2.5)},
        // A touchpad without angles: its pixels count the same.
        {{90, 20}, {}, {0, 120}, std::pow(1.1, 3.5)},
    };
    for (const Step& step : steps) {
        QWheelEvent event = wheel(step.at, step.angle, Qt::ControlModifier, step.pixels);
        EXPECT_TRUE(pinch.handleWheel(event));
        // Five waits of 100 ms pass the 400 ms limit in total, so the run is still active at the
        // end only because each event restarts the wait.
        clock.advance(100ms);
    }
    ASSERT_EQ(changes.size(), std::size(steps));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].start, QPointF(100, 50)) << i;
        EXPECT_NEAR(changes[i].magnification, steps[i].magnification, 1e-12) << i;
    }
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(pinch.isActive());
}

TEST_F(PinchGestureTest, ARunEndsAfterItsIdleTimeAndTheNextStartsAfresh) {
    QWheelEvent first = wheel({10, 10}, {0, 120});
    pinch.handleWheel(first);
    clock.advance(399ms);
    EXPECT_EQ(ends, 0);
    QWheelEvent second = wheel({20, 20}, {0, 120});
    pinch.handleWheel(second);
    // This is 798 ms after the first event but 399 ms after the second, one short of the limit.
    clock.advance(399ms);
    EXPECT_EQ(ends, 0) << "each event restarts the wait";
    clock.advance(1ms);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(pinch.isActive());

    QWheelEvent third = wheel({30, 40}, {0, 120});
    pinch.handleWheel(third);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2].start, QPointF(30, 40));
    // A run carried on would give 1.1 cubed, about 1.331, here.
    EXPECT_NEAR(changes[2].magnification, 1.1, 1e-12);
}

TEST_F(PinchGestureTest, ReleasingCtrlOrAPlainWheelEndsTheRun) {
    QWidget target;
    QWheelEvent first = wheel({10, 10}, {0, 120});
    pinch.handleWheel(first);
    QKeyEvent shift(QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier);
    QApplication::sendEvent(&target, &shift);
    EXPECT_EQ(ends, 0) << "another key leaves the run alone";
    QKeyEvent ctrl(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    // The target was never handed to the pinch, and sendEvent delivers before it returns, so the
    // end can be checked at once.
    QApplication::sendEvent(&target, &ctrl);
    EXPECT_EQ(ends, 1) << "Ctrl's release ends it, whichever widget hears it";
    EXPECT_EQ(clock.pending(), 0u) << "and its idle wait";

    pinch.handleWheel(first);
    QWheelEvent plain = wheel({10, 10}, {0, 120}, Qt::NoModifier);
    EXPECT_FALSE(pinch.handleWheel(plain)) << "a plain wheel event scrolls";
    EXPECT_EQ(ends, 2);
    // One change for each of the two Ctrl events; the plain one ends the run without adding a
    // change.
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(PinchGestureTest, TheNativeZoomMultipliesItsStepsUntilItsEnd) {
    QNativeGestureEvent begin = native(Qt::BeginNativeGesture, {50, 60}, 0);
    EXPECT_FALSE(pinch.handleNativeGesture(begin));
    const double steps[] = {0.1, 0.2, -0.5};
    double product = 1;
    for (const double step : steps) {
        QNativeGestureEvent zoom = native(Qt::ZoomNativeGesture, {70, 90}, step);
        EXPECT_TRUE(pinch.handleNativeGesture(zoom));
        // The steps give 1.1 * 1.2 * 0.5 = 0.66; adding them up instead would give 0.8.
        product *= 1 + step;
    }
    ASSERT_EQ(changes.size(), 3u);
    // The start comes from the zoom events, not from the begin event at (50, 60), which was
    // reported as unhandled and recorded no change.
    EXPECT_EQ(changes.back().start, QPointF(70, 90));
    EXPECT_NEAR(changes.back().magnification, product, 1e-12);
    clock.advance(1s);
    EXPECT_EQ(ends, 0) << "a native pinch has no idle end";
    QNativeGestureEvent end = native(Qt::EndNativeGesture, {70, 90}, 0);
    EXPECT_TRUE(pinch.handleNativeGesture(end));
    EXPECT_EQ(ends, 1);
    QNativeGestureEvent rotate = native(Qt::RotateNativeGesture, {70, 90}, 10);
    EXPECT_FALSE(pinch.handleNativeGesture(rotate));
}

}  // namespace
}  // namespace palomir::library
