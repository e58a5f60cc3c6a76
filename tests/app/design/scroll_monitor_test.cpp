/*
 * Checks a monitor that sees a window's wheel events before its widgets do, and a predicate that
 * tells wheel notches from trackpad scrolling. An anchor widget, the recorder, tells the monitor
 * which window it sits in; events of that window go to the handler, whose return value decides
 * whether they travel on. The fixture supplies two windows with counting widgets, so a test can
 * see both what the handler took and what got past it. Starting and recording may come in either
 * order.
 */
#include "palomir/design/scroll_monitor.hpp"

#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "palomir/design/window_anchor.hpp"
#include "wheel_events.hpp"

namespace palomir::design {
namespace {

using testing::makeWheel;
using testing::sendWheel;
using testing::Wheel;

// Both conditions must hold: no scroll phase and an empty pixel delta. The last two cases break
// one each, and either is enough to make the event not discrete.
TEST(IsDiscreteScrollWheel, OnlyANotchWithNoPhaseAndNoPixels) {
    struct Case {
        const char* what;
        Wheel wheel;
        bool discrete;
    };
    // Each wheel lists its angle delta, pixel delta and phase. Qt counts angles in eighths of a
    // degree, so 120 is the usual 15-degree notch.
    const Case cases[] = {
        {"a notch", {{0, 120}, {}, Qt::NoScrollPhase}, true},
        {"a sideways notch", {{-120, 0}, {}, Qt::NoScrollPhase}, true},
        {"a trackpad start", {{0, 24}, {0, 3}, Qt::ScrollBegin}, false},
        {"a trackpad move", {{0, 24}, {0, 3}, Qt::ScrollUpdate}, false},
        {"a trackpad end", {{}, {}, Qt::ScrollEnd}, false},
        {"a momentum tail", {{0, 16}, {0, 2}, Qt::ScrollMomentum}, false},
        {"pixels without a phase", {{0, 16}, {0, 2}, Qt::NoScrollPhase}, false},
        {"a phase without pixels", {{0, 120}, {}, Qt::ScrollUpdate}, false},
    };
    for (const Case& c : cases) {
        QWheelEvent event = makeWheel(c.wheel);
        EXPECT_EQ(isDiscreteScrollWheel(event), c.discrete) << c.what;
    }
}

// A widget that takes every wheel event it sees.
class WheelTarget : public QWidget {
  public:
    explicit WheelTarget(QWidget* parent, bool accepts = true)
        : QWidget(parent), accepts_(accepts) {
        setGeometry(0, 0, 200, 120);
    }
    int wheels = 0;

  protected:
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        // Accepting ends Qt's propagation; an ignored wheel event would go on to the parent
        // widget.
        event->setAccepted(accepts_);
    }

  private:
    bool accepts_;
};

struct TwoWindows : ::testing::Test {
    TwoWindows() {
        first.setObjectName("first");
        second.setObjectName("second");
        first.resize(240, 160);
        second.resize(240, 160);
    }
    // The windows come before the targets because the initialisers below use them as parents. Each
    // window then deletes its own target. Both stay hidden until a test shows them, which lets a
    // test look at the time before a window is recorded.
    QWidget first, second;
    WheelTarget* firstTarget = new WheelTarget(&first);
    WheelTarget* secondTarget = new WheelTarget(&second);
};

TEST_F(TwoWindows, OnlyTheRecordedWindowsEventsReachTheHandler) {
    ScrollMonitor monitor;
    int handled = 0;
    bool consume = true;
    // Returning true consumes the event. The flag is captured by reference, so the test can flip
    // it later without starting again.
    monitor.start([&](QWheelEvent&) {
        ++handled;
        return consume;
    });
    monitor.windowRecorder(firstTarget);

    // Before the anchor reports a window, nothing reaches the handler.
    EXPECT_TRUE(sendWheel(firstTarget, testing::notch(1)));
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(firstTarget->wheels, 1);

    first.show();
    second.show();
    ASSERT_EQ(monitor.window(), &first);

    // Notches, trackpad moves, momentum and diagonal scrolls: the monitor itself filters by window
    // and not by kind of scroll.
    const Wheel kinds[] = {
        testing::notch(-1),
        {{0, 24}, {0, 3}, Qt::ScrollUpdate},
        {{0, 16}, {0, 2}, Qt::ScrollMomentum},
        {{0, 16}, {0, 2}, Qt::NoScrollPhase},
        {{60, -120}, {}, Qt::NoScrollPhase},
    };
    for (const Wheel& wheel : kinds) {
        sendWheel(firstTarget, wheel);
        sendWheel(secondTarget, wheel);
    }
    // Consumed events of the recorded window reach no widget; the other
    // window's reach its widgets untouched.
    EXPECT_EQ(handled, 5);
    // Still the single event from before the window was recorded.
    EXPECT_EQ(firstTarget->wheels, 1);
    EXPECT_EQ(secondTarget->wheels, 5);

    // Declined events go on to the views.
    consume = false;
    EXPECT_TRUE(sendWheel(firstTarget, testing::notch(1)));
    EXPECT_EQ(handled, 6);
    EXPECT_EQ(firstTarget->wheels, 2);
}

TEST_F(TwoWindows, StartReplacesStopIsIdempotentAndDestroyingRemovesTheFilter) {
    first.show();
    auto monitor = std::make_unique<ScrollMonitor>();
    monitor->stop();  // idle: nothing happens
    EXPECT_FALSE(monitor->isStarted());
    monitor->windowRecorder(&first);
    ASSERT_EQ(monitor->window(), &first);

    int firstHandler = 0, secondHandler = 0;
    // The comma operator counts the event and then returns true, so these handlers consume what
    // they see.
    monitor->start([&](QWheelEvent&) { return ++firstHandler, true; });
    monitor->start([&](QWheelEvent&) { return ++secondHandler, true; });
    sendWheel(firstTarget, testing::notch(1));
    // The second start took the place of the first handler; had both stayed, one event would have
    // counted in each.
    EXPECT_EQ(firstHandler, 0);
    EXPECT_EQ(secondHandler, 1);
    EXPECT_EQ(firstTarget->wheels, 0);

    monitor->stop();
    monitor->stop();
    sendWheel(firstTarget, testing::notch(1));
    EXPECT_EQ(secondHandler, 1);
    EXPECT_EQ(firstTarget->wheels, 1);

    // A monitor destroyed while started leaves no filter behind, and its
    // recorder outlives it harmlessly.
    monitor->start([&](QWheelEvent&) { return ++secondHandler, true; });
    monitor.reset();
    sendWheel(firstTarget, testing::notch(1));
    EXPECT_EQ(secondHandler, 1);
    EXPECT_EQ(firstTarget->wheels, 2);
    // Moving the recorder to the other window makes it change windows once its monitor is gone,
    // which must not touch the destroyed monitor. The new parent belongs to second, which then
    // deletes both.
    auto* moved = new QWidget(&second);
    first.findChild<WindowAnchor*>()->setParent(moved);
}

TEST_F(TwoWindows, TheWindowGoesWhenTheAnchorLeaves) {
    first.show();
    ScrollMonitor monitor;
    int handled = 0;
    monitor.start([&](QWheelEvent&) { return ++handled, true; });
    WindowAnchor* recorder = monitor.windowRecorder(firstTarget);
    ASSERT_EQ(monitor.window(), &first);
    // Without a parent the recorder is no longer in first, so the monitor forgets the window. It
    // is still started, yet the next event goes straight to the widget.
    recorder->setParent(nullptr);
    EXPECT_EQ(monitor.window(), nullptr);
    sendWheel(firstTarget, testing::notch(1));
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(firstTarget->wheels, 1);
    // No parent is left to delete the recorder, so the test does it.
    delete recorder;
}

}  // namespace
}  // namespace palomir::design
