/*
 * Checks that vertical wheel notches over a horizontal strip move it sideways, and that other
 * scrolling is left to the scroll area. StripWindow sets up a strip, its SidewaysWheel and a
 * virtual clock; the tests send events by hand and advance the clock to let the motion run. A
 * notch sets a target in the wheel's track, which the strip's scroll bar then approaches over
 * time, while pixel deltas move the bar at once. The wheel acts only after an enter event, so
 * tests call enter() before sending notches.
 */
#include "palomir/design/sideways_wheel.hpp"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "palomir/client/clock.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/design/window_anchor.hpp"
#include "palomir/style/view_context.hpp"
#include "wheel_events.hpp"

namespace palomir::design {
namespace {

using namespace std::chrono_literals;
using testing::notch;
using testing::Wheel;

TEST(TrackRange, FromTheScrollGeometry) {
    struct Case {
        // The expected range holds the offset, the lowest and the highest position. The lowest is
        // minus the leading inset and the highest is content + trailing - container, as in 1000 +
        // 12 - 300 = 712. In the last case that gives -80, which is raised to the lowest, -10.
        double offset, content, container, leading, trailing;
        Track::Range range;
    };
    const Case cases[] = {
        {0, 1000, 300, 0, 0, {0, 0, 700}},
        {120, 1000, 300, 8, 12, {120, -8, 712}},
        {0, 200, 300, 0, 0, {0, 0, 0}},        // narrower than the container
        {0, 200, 300, 10, 20, {0, -10, -10}},  // never below the lowest
    };
    for (const Case& c : cases)
        EXPECT_EQ(Track::rangeOf(c.offset, c.content, c.container, c.leading, c.trailing), c.range)
            << c.content;
}

// A strip of fixed-size cells that lays itself out on its scroll bar.
class Strip : public QAbstractScrollArea {
  public:
    static constexpr int kCell = 100;
    explicit Strip(int cells) : cells_(cells) {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        // The range depends on the viewport's width, so it is set again on each resize. 20 cells
        // in 300 points can scroll to 2000 - 300 = 1700; a strip narrower than its viewport gets 0
        // rather than a negative maximum.
        const int width = viewport()->width();
        horizontalScrollBar()->setPageStep(width);
        horizontalScrollBar()->setRange(0, std::max(0, cells_ * kCell - width));
    }
    void scrollContentsBy(int, int) override { viewport()->update(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(viewport()->rect(), QColor(0x2a, 0x2a, 0x2c));
        const int offset = horizontalScrollBar()->value();
        for (int cell = 0; cell < cells_; ++cell) {
            // The bar's value is subtracted by hand because painting is in viewport coordinates.
            // At offset 130 the second cell runs from 100 - 130 + 4 = -26 to 66, so it is cut at
            // the left edge.
            const QRectF box(cell * kCell - offset + 4, 4, kCell - 8, viewport()->height() - 8);
            painter.setBrush(QColor::fromHsv((cell * 37) % 360, 90, 200));
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(box, 8, 8);
            painter.setPen(Qt::black);
            painter.drawText(box, Qt::AlignCenter, QString::number(cell + 1));
        }
    }

  private:
    int cells_;
};

// The members' order matters: the ticker needs the clock, and the window, which owns the strip
// through its layout, is destroyed before both of them.
struct StripWindow {
    explicit StripWindow(int cells) : strip(new Strip(cells)) {
        window.setObjectName("strip window");
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(strip);
        window.resize(300, 120);
        style::ViewContext::install(&window);
        // The ticker runs on the virtual clock, so the strip's motion advances only when a test
        // moves the clock.
        wheel = new SidewaysWheel(strip, ticker);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Enter and leave are sent directly, which makes hovering independent of where the real
    // pointer is.
    void enter() {
        QEnterEvent event(QPointF(50, 50), QPointF(50, 50), QPointF(50, 50));
        QApplication::sendEvent(strip, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(strip, &event);
    }
    // The event goes to the viewport, the widget under the pointer in a scroll area, and not to
    // the strip itself.
    void send(const Wheel& wheel) {
        QWheelEvent event = testing::makeWheel(wheel, QPointF(50, 50));
        QApplication::sendEvent(strip->viewport(), &event);
    }
    // Long enough for the motion to end, so offsets can be compared exactly afterwards. No real
    // time passes.
    void settle() { clock.advance(2s); }
    int offset() const { return strip->horizontalScrollBar()->value(); }

    client::VirtualClock clock;
    style::FrameTicker ticker{clock};
    QWidget window;
    Strip* strip;
    SidewaysWheel* wheel = nullptr;
};

// Counts the wheel events that reach the strip's viewport.
class WheelCounter : public QObject {
  public:
    int seen = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Wheel) ++seen;
        // Returning false lets the event go on, so counting does not change what the strip does.
        return false;
    }
};

TEST(SidewaysWheel, QuickNotchesAddUpFromThePreviousTarget) {
    StripWindow strip(20);  // 2000 points of content in 300
    strip.enter();
    WheelCounter counter;
    // Qt runs the filter installed last on an object first, so a count of 0 means the event was
    // taken before it reached the viewport's own filters.
    strip.strip->viewport()->installEventFilter(&counter);
    // One line is 36 points. Each notch adds to the target of the one before, not to the offset
    // reached so far, so the targets are 36, 72 and 108.
    for (int i = 0; i < 3; ++i) {
        strip.send(notch(-1));
        strip.clock.advance(100ms);  // each within 0.25 s, no spring finished
    }
    EXPECT_EQ(counter.seen, 0);  // consumed: the scroll area never saw them
    ASSERT_TRUE(strip.wheel->track().heading);
    EXPECT_EQ(strip.wheel->track().heading->offset, 108);
    strip.settle();
    EXPECT_EQ(strip.offset(), 108);

    // A later notch starts from where the strip stands, whatever moved it.
    strip.strip->horizontalScrollBar()->setValue(50);
    // Past the 0.25 s in which notches add up, so the next one counts from the bar's value: 50 +
    // 36 = 86, not 108 + 36.
    strip.clock.advance(300ms);
    strip.send(notch(-1));
    strip.settle();
    EXPECT_EQ(strip.offset(), 86);
    // Positive deltas go back towards the start, held at the lowest offset.
    strip.send(notch(5));
    // Five lines ask for 180 points, and 86 - 180 = -94 is held at 0.
    strip.settle();
    EXPECT_EQ(strip.offset(), 0);

    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    strip.strip->horizontalScrollBar()->setValue(130);
    strip.window.grab().save(QString(PALOMIR_TEST_SHOTS_DIR) + "/design_sideways_wheel_strip.png");
}

TEST(SidewaysWheel, HeldAtTheEndAndStillWhenNarrow) {
    StripWindow strip(5);  // 500 in 300: highest 200
    strip.enter();
    // One notch would reach 190 + 36 = 226, beyond the highest offset of 200.
    strip.strip->horizontalScrollBar()->setValue(190);
    strip.send(notch(-1));
    strip.settle();
    EXPECT_EQ(strip.offset(), 200);
    strip.clock.advance(1s);
    // At the end already, a notch still sets a target, but it equals the present offset and
    // nothing moves.
    strip.send(notch(-1));
    EXPECT_EQ(strip.wheel->track().heading->offset, 200);
    strip.settle();
    EXPECT_EQ(strip.offset(), 200);

    StripWindow narrow(2);  // 200 in 300
    narrow.enter();
    EXPECT_EQ(narrow.wheel->track().range, (Track::Range{0, 0, 0}));
    narrow.send(notch(-3));
    narrow.settle();
    EXPECT_EQ(narrow.offset(), 0);
}

TEST(SidewaysWheel, PixelDeltasMoveAtOnce) {
    StripWindow strip(20);
    strip.enter();
    // The pixel delta of 7 decides the distance, not the angle of 56. The missing scroll phase
    // tells this event from a trackpad gesture.
    strip.send({{0, -56}, {0, -7}, Qt::NoScrollPhase});
    EXPECT_EQ(strip.offset(), 7);  // no time has passed
    strip.send({{0, -24}, {0, -3}, Qt::NoScrollPhase});
    EXPECT_EQ(strip.offset(), 10);
}

TEST(SidewaysWheel, GesturesMomentumAndTiltsStayWithTheScrollArea) {
    StripWindow strip(20);
    strip.enter();
    struct Case {
        const char* what;
        Wheel wheel;
    };
    // Each case breaks one condition for a sideways step: the first three carry a scroll phase,
    // the next two have a horizontal part and the last has no vertical part.
    const Case cases[] = {
        {"a trackpad swipe", {{0, -24}, {0, -3}, Qt::ScrollUpdate}},
        {"its start", {{0, -24}, {0, -3}, Qt::ScrollBegin}},
        {"a momentum tail", {{0, -16}, {0, -2}, Qt::ScrollMomentum}},
        {"a tilted wheel", {{30, -120}, {}, Qt::NoScrollPhase}},
        {"a sideways wheel", {{-120, 0}, {}, Qt::NoScrollPhase}},
        {"no vertical motion", {{0, 0}, {}, Qt::NoScrollPhase}},
    };
    for (const Case& c : cases) {
        QWheelEvent event = testing::makeWheel(c.wheel);
        // Called directly, so the answer itself is checked: false means that the event is not
        // consumed.
        EXPECT_FALSE(strip.wheel->wheelStep(event)) << c.what;
        EXPECT_FALSE(strip.wheel->track().heading) << c.what;
    }
    // Sent for real, a sideways notch scrolls the area its own way.
    WheelCounter counter;
    strip.strip->viewport()->installEventFilter(&counter);
    strip.send({{-120, 0}, {}, Qt::NoScrollPhase});
    EXPECT_EQ(counter.seen, 1);
    // The distance is the scroll area's own choice, so the test asks only for some movement.
    EXPECT_GT(strip.offset(), 0);
}

TEST(SidewaysWheel, MonitorsOnlyWhileHoveredUncoveredAndInItsWindow) {
    StripWindow strip(20);
    strip.leave();  // the offscreen pointer may rest over the new window
    EXPECT_FALSE(strip.wheel->monitor().isStarted());
    strip.send(notch(-1));
    EXPECT_FALSE(strip.wheel->track().heading);

    strip.enter();
    EXPECT_TRUE(strip.wheel->monitor().isStarted());
    // Another window's wheel events are not handed over.
    QWidget other;
    auto* otherArea = new QWidget(&other);
    otherArea->resize(100, 100);
    other.show();
    // The strip still counts as hovered here, so what keeps it still is that the event belongs to
    // another window.
    testing::sendWheel(otherArea, notch(-1));
    EXPECT_FALSE(strip.wheel->track().heading);

    // A sheet over the workspace stops the monitor until it goes.
    SheetPresenter::of(&strip.window)->present(new QLabel("card"), nullptr, nullptr);
    // The monitor has stopped by the time present returns; neither the clock nor the event loop
    // has to run.
    EXPECT_FALSE(strip.wheel->monitor().isStarted());
    SheetPresenter::of(&strip.window)->dismiss();
    EXPECT_TRUE(strip.wheel->monitor().isStarted());

    strip.leave();
    EXPECT_FALSE(strip.wheel->monitor().isStarted());
    strip.enter();
    // No leave event is sent by the test: hiding the strip has to be enough.
    strip.strip->hide();
    EXPECT_FALSE(strip.wheel->monitor().isStarted());

    // Removed from its strip, the wheel leaves nothing behind.
    strip.strip->show();
    strip.enter();
    // The struct keeps a plain pointer and never deletes it, so this is no double delete, but
    // strip.wheel must not be used from here on.
    delete strip.wheel;
    EXPECT_EQ(strip.strip->findChild<WindowAnchor*>(), nullptr);
    // Without the wheel a vertical notch goes to the vertical scroll bar, which has no range here,
    // so the offset stays 0.
    testing::sendWheel(strip.strip->viewport(), notch(-1));
    EXPECT_EQ(strip.offset(), 0);
}

}  // namespace
}  // namespace palomir::design
