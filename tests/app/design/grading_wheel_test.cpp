/*
 * Drives a GradingWheel with synthetic mouse events, accessibility actions and paints, and
 * compares what it reports and draws with worked values. WheelRig sets the wheel in a Panel with a
 * virtual clock, and its callback turns each reported value and phase into a line of text in
 * `reports`. A gesture runs from Pointer through the wheel into that list, so one comparison
 * checks values, phases and order together. The callback doesn't hand the value back through
 * setValue, so the wheel's committed value stays the one it was built with. Several expectations
 * rest on that.
 */
#include "palomir/design/grading_wheel.hpp"

#include <gtest/gtest.h>

#include <QAccessible>

#include "palomir/style/theme.hpp"
#include "value_controls.hpp"

namespace palomir::design {
namespace {

using namespace testing;
using style::ChangePhase;
using style::WheelValue;
using Reports = std::vector<std::string>;

// Four significant digits hide rounding noise, so the expected lines can be written by hand:
// {0.25, 0.5, -0.4} while dragging gives "0.25 0.5 -0.4 ongoing". Noise around zero would still
// show, as 'g' switches to an exponent for very small numbers.
std::string wheelText(const WheelValue& v, ChangePhase phase) {
    return QString("%1 %2 %3 ")
               .arg(v.hue, 0, 'g', 4)
               .arg(v.amount, 0, 'g', 4)
               .arg(v.luminance, 0, 'g', 4)
               .toStdString() +
           phaseName(phase);
}

// Full saturation and value, so a painted pixel's hue can be read back and compared with the angle
// it lies at.
QColor rainbow(double hue) { return QColor::fromHsvF(float(hue), 1, 1); }

// A 140-point wheel: centre (70, 70), usable radius 64; the bar from x = 6
// to 134 at y = 147 to 157.
struct WheelRig {
    // The panel is 20 wider than the wheel, which leaves a margin of 10 on both sides. The height
    // comes from heightForWidth, so the wheel, bar and title get the room the widget itself asks
    // for.
    explicit WheelRig(WheelValue value = {}, int width = 140,
                      style::Ground ground = style::Ground::night)
        : panel(ground, {width + 20, 220}),
          wheel(
              {"PalomirDevelopCore", "Shadows"}, value, rainbow,
              [this](const WheelValue& v, ChangePhase phase) {
                  // Captures `this`, so a rig has to stay where it was built; a copy or a move
                  // would leave the callback writing to the old object.
                  reports.push_back(wheelText(v, phase));
              },
              &panel.root) {
        // Double clicks are judged by this clock, so a wait step decides the interval and the
        // speed of the test run doesn't.
        wheel.setClock(&panel.clock);
        wheel.setGeometry(10, 10, width, wheel.heightForWidth(width));
        panel.show();
    }
    // The order of these members matters. The wheel is a child of panel.root but is held by value,
    // so it must be destroyed before the panel, or the root would try to delete it. `reports`
    // comes before the wheel because the wheel's callback writes to it.
    Panel panel;
    Reports reports;
    GradingWheel wheel;
    Pointer pointer{&wheel};
};

// One step of a gesture in the wheel's own coordinates. For `wait`, x is a time in milliseconds
// and y is unused.
struct WheelStep {
    enum Kind { press, move, release, wait } kind;
    double x = 0, y = 0;
};

TEST(GradingWheel, GeometryOfTheStack) {
    WheelRig rig;
    EXPECT_EQ(rig.wheel.wheelRect(), QRectF(0, 0, 140, 140));
    EXPECT_EQ(rig.wheel.barRect(), QRectF(6, 147, 128, 10));
    // The title starts 7 below the bar's end at 157, the same gap as between the wheel's end at
    // 140 and the bar's top at 147.
    EXPECT_EQ(rig.wheel.titleRect().top(), 164);
    // Wider than tall: the wheel stays square and centred.
    rig.wheel.resize(300, rig.wheel.height());
    // The spare width is split evenly: (300 − 140) ÷ 2 = 80.
    EXPECT_EQ(rig.wheel.wheelRect(), QRectF(80, 0, 140, 140));
}

// On the disc, hue is the counter-clockwise angle from the right as a part of a full turn, and
// amount is the distance from the centre over 64, held at 1. (70, 38) lies 32 straight up, so hue
// 0.25 and amount 0.5. (-90, 230) lies 160 left and 160 down, which is 225 degrees or 0.625, far
// past the rim. On the bar, luminance is 2 × (x − 6) ÷ 128 − 1, so x = 70 gives 0.
TEST(GradingWheel, GesturesReportValuesAndPhasesInOrder) {
    struct Case {
        const char* name;
        WheelValue value;
        std::vector<WheelStep> steps;
        Reports expected;
    };
    // A double click still reports its second press at the place pressed, and only the release
    // reports the reset, with luminance kept. The waits of 300 and 400 put the interval's limit
    // between them. In the last case each new gesture starts again from the built value, which is
    // why the bar reports hue 0.3 after a wheel click at 0.25. The two wheel clicks there are 150
    // ms apart and still pair up across the bar clicks.
    const Case cases[] = {
        {"the exact centre gives hue 0 and amount 0",
         {0.3, 0.5, 0.2},
         {{WheelStep::press, 70, 70}, {WheelStep::release, 70, 70}},
         {"0 0 0.2 ongoing", "0 0 0.2 ended"}},
        {"beyond the usable radius gives amount 1",
         {},
         {{WheelStep::press, 136, 70}, {WheelStep::release, 136, 70}},
         {"0 1 0 ongoing", "0 1 0 ended"}},
        {"straight up is hue 0.25, down 0.75, left 0.5",
         {},
         {{WheelStep::press, 70, 38},
          {WheelStep::move, 70, 102},
          {WheelStep::move, 38, 70},
          {WheelStep::release, 38, 70}},
         {"0.25 0.5 0 ongoing", "0.75 0.5 0 ongoing", "0.5 0.5 0 ongoing", "0.5 0.5 0 ended"}},
        {"two clicks in the interval reset hue and amount, wherever the second was",
         {0, 0, -0.4},
         {{WheelStep::press, 70, 38},
          {WheelStep::release, 70, 38},
          {WheelStep::wait, 300},
          {WheelStep::press, 102, 70},
          {WheelStep::release, 102, 70}},
         {"0.25 0.5 -0.4 ongoing", "0.25 0.5 -0.4 ended", "0 0.5 -0.4 ongoing", "0 0 -0.4 ended"}},
        {"two clicks slower than the interval never reset",
         {},
         {{WheelStep::press, 70, 38},
          {WheelStep::release, 70, 38},
          {WheelStep::wait, 400},
          {WheelStep::press, 102, 70},
          {WheelStep::release, 102, 70}},
         {"0.25 0.5 0 ongoing", "0.25 0.5 0 ended", "0 0.5 0 ongoing", "0 0.5 0 ended"}},
        {"a drag then a quick click resets on the click",
         {},
         {{WheelStep::press, 70, 38},
          {WheelStep::move, 70, 22},
          {WheelStep::release, 70, 22},
          {WheelStep::wait, 100},
          {WheelStep::press, 38, 70},
          {WheelStep::release, 38, 70}},
         {"0.25 0.5 0 ongoing", "0.25 0.75 0 ongoing", "0.25 0.75 0 ended", "0.5 0.5 0 ongoing",
          "0 0 0 ended"}},
        {"a drag beyond the rim keeps going at amount 1",
         {},
         {{WheelStep::press, 102, 70},
          {WheelStep::move, 400, 70},
          {WheelStep::move, 70, -200},
          {WheelStep::move, -90, 230},
          {WheelStep::release, -90, 230}},
         {"0 0.5 0 ongoing", "0 1 0 ongoing", "0.25 1 0 ongoing", "0.625 1 0 ongoing",
          "0.625 1 0 ended"}},
        {"a press outside the disc does nothing",
         {0.1, 0.2, 0.3},
         {{WheelStep::press, 3, 3}, {WheelStep::move, 70, 70}, {WheelStep::release, 70, 70}},
         {}},
        {"the bar: left end −1, middle 0, right end 1, beyond held; hue and amount as shown",
         {0.3, 0.5, 0.2},
         {{WheelStep::press, 6, 150},
          {WheelStep::move, 70, 150},
          {WheelStep::move, 134, 150},
          {WheelStep::move, 300, 150},
          {WheelStep::move, -50, 150},
          {WheelStep::release, -50, 150}},
         {"0.3 0.5 -1 ongoing", "0.3 0.5 0 ongoing", "0.3 0.5 1 ongoing", "0.3 0.5 1 ongoing",
          "0.3 0.5 -1 ongoing", "0.3 0.5 -1 ended"}},
        {"the bar has no double click and leaves the wheel's alone",
         {0.3, 0.5, 0.2},
         {{WheelStep::press, 70, 38},
          {WheelStep::release, 70, 38},
          {WheelStep::wait, 50},
          {WheelStep::press, 70, 150},
          {WheelStep::release, 70, 150},
          {WheelStep::wait, 50},
          {WheelStep::press, 70, 150},
          {WheelStep::release, 70, 150},
          {WheelStep::wait, 50},
          {WheelStep::press, 70, 38},
          {WheelStep::release, 70, 38}},
         {"0.25 0.5 0.2 ongoing", "0.25 0.5 0.2 ended", "0.3 0.5 0 ongoing", "0.3 0.5 0 ended",
          "0.3 0.5 0 ongoing", "0.3 0.5 0 ended", "0.25 0.5 0.2 ongoing", "0 0 0.2 ended"}},
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps an earlier click or clock time from pairing with the first
        // press of the next.
        WheelRig rig(c.value);
        for (const WheelStep& s : c.steps) {
            // Pointer works in whole points, so the coordinates in the table have to be whole
            // numbers too.
            const QPoint at(int(s.x), int(s.y));
            switch (s.kind) {
                case WheelStep::press:
                    rig.pointer.press(at);
                    break;
                case WheelStep::move:
                    rig.pointer.move(at);
                    break;
                case WheelStep::release:
                    rig.pointer.release(at);
                    break;
                case WheelStep::wait:
                    rig.panel.clock.advance(std::chrono::milliseconds(int(s.x)));
                    break;
            }
        }
        EXPECT_EQ(rig.reports, c.expected) << c.name;
        // Holds for the press outside the disc as well: it must not start a drag that the later
        // move into the disc would continue.
        EXPECT_FALSE(rig.wheel.isDragging()) << c.name;
    }
}

TEST(GradingWheel, ANarrowBarMapsWithoutScaling) {
    // The bar loses 6 at each end, so a width of 12 leaves it 0 wide. The mapping then has to
    // divide by at least 1.
    WheelRig rig({}, 12);
    EXPECT_EQ(rig.wheel.barRect().width(), 0);
    const double y = rig.wheel.barRect().center().y();
    // Builds the events by hand because the positions are fractions of a point. Qt's convention is
    // kept: a move names no button of its own and carries the held ones in `buttons`, while a
    // release names the left button and no longer holds it.
    const auto send = [&](QEvent::Type type, double x, Qt::MouseButtons buttons) {
        const QPointF at(x, y);
        QMouseEvent event(type, at, rig.wheel.mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&rig.wheel, &event);
    };
    // Luminance is 2u − 1, so u = 0, 0.5 and 0.8 give −1, 0 and 0.6.
    send(QEvent::MouseButtonPress, 6, Qt::LeftButton);
    send(QEvent::MouseMove, 6.5, Qt::LeftButton);
    send(QEvent::MouseMove, 6.8, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 6.8, Qt::NoButton);
    // u = (x − 6) ÷ 1.
    EXPECT_EQ(rig.reports,
              (Reports{"0 0 -1 ongoing", "0 0 0 ongoing", "0 0 0.6 ongoing", "0 0 0.6 ended"}));
}

// A value set from outside during a drag must not move the puck under the pointer, yet it must not
// be lost. The press shows {0.25, 0.5, 0}, and setValue leaves that alone until the release, when
// the newly set 0.9s appear instead of the dragged value.
TEST(GradingWheel, DuringADragItShowsItsOwnValue) {
    WheelRig rig({0.5, 0.5, 0});
    rig.pointer.press(QPoint(70, 38));
    rig.wheel.setValue({0.9, 0.9, 0.9});
    EXPECT_EQ(rig.wheel.shownValue(), (WheelValue{0.25, 0.5, 0}));
    EXPECT_EQ(rig.wheel.puckCentre(), QPointF(70, 38));
    rig.pointer.release(QPoint(70, 38));
    EXPECT_EQ(rig.wheel.shownValue(), (WheelValue{0.9, 0.9, 0.9}));
}

// The bar is a child slider of the wheel's interface. A step is 0.05, held within −1 and 1: from
// 0.98 up gives 1 and down gives 0.93. A step reports once, as ended, since no drag is going on.
TEST(GradingWheel, AccessibilityOfTheLuminanceBar) {
    struct Case {
        double luminance;
        const char* text;
        const char* up;
        const char* down;
    };
    const Case cases[] = {
        {0, "0%", "0.1 0.2 0.05 ended", "0.1 0.2 -0.05 ended"},
        {-0.25, "-25%", "0.1 0.2 -0.2 ended", "0.1 0.2 -0.3 ended"},
        {0.98, "98%", "0.1 0.2 1 ended", "0.1 0.2 0.93 ended"},
        {-1, "-100%", "0.1 0.2 -0.95 ended", "0.1 0.2 -1 ended"},
    };
    for (const Case& c : cases) {
        WheelRig rig({0.1, 0.2, c.luminance});
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&rig.wheel);
        // Asserted rather than expected, because the lines below use the pointer.
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), "Shadows");
        ASSERT_EQ(face->childCount(), 1);
        QAccessibleInterface* bar = face->child(0);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->role(), QAccessible::Slider);
        EXPECT_EQ(bar->text(QAccessible::Name), "Luminance");
        EXPECT_EQ(bar->text(QAccessible::Value), c.text);
        EXPECT_EQ(face->indexOfChild(bar), 0);
        bar->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
        bar->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
        // Both steps start from the committed value.
        EXPECT_EQ(rig.reports, (Reports{c.up, c.down})) << c.luminance;
    }
}

// The hue of a pixel in degrees.
double hueAt(const QImage& image, QPointF at) {
    // A grey pixel has no hue and hsvHueF gives −1 for it, so probes must lie on clearly coloured
    // pixels.
    return image.pixelColor(at.toPoint()).hsvHueF() * 360;
}

TEST(GradingWheel, HuesRunCounterClockwiseFromTheRight) {
    WheelRig rig;
    const QImage image = paintedImage(rig.wheel);
    // Near the rim, where the pale centre has faded.
    const struct {
        // The probes lie about 60 from the centre, inside the radius of 64. The last one is 42.4
        // right and 42.4 up, which is 45 degrees.
        QPointF at;
        double degrees;
    } probes[] = {
        {{130, 70}, 0}, {{70, 10}, 90}, {{10, 70}, 180}, {{70, 130}, 270}, {{112.4, 27.6}, 45},
    };
    for (const auto& p : probes) {
        const double hue = hueAt(image, p.at);
        // Takes the shorter way round the circle: a pixel at 358 degrees is 2 away from 0, not
        // 358.
        const double off = std::min(std::abs(hue - p.degrees), 360 - std::abs(hue - p.degrees));
        EXPECT_LT(off, 6) << p.degrees << ": " << hue;
    }
    // The swatch is asked for each of the 25 hues of a paint.
    int calls = 0;
    // Replaces the swatch given in the constructor, so the count starts at zero for the paint that
    // follows.
    rig.wheel.setSwatch([&](double hue) {
        ++calls;
        return rainbow(hue);
    });
    paintedImage(rig.wheel);
    EXPECT_EQ(calls, 25);
}

TEST(GradingWheel, PuckAndBarKnob) {
    const style::Theme theme(style::Ground::night, style::Backdrop::matching, false);
    for (const double amount : {0.0, 0.5}) {
        // Luminance 0.5 is three quarters along the bar, and 128 × 0.75 gives the 96 used for the
        // knob below.
        WheelRig rig({0.25, amount, 0.5});
        const QImage image = paintedImage(rig.wheel);
        const QPointF puck = rig.wheel.puckCentre();
        EXPECT_EQ(puck, QPointF(70, 70 - 64 * amount));
        // The puck is filled with plain ink at amount 0 and with the primary ink once there is
        // some colour.
        const QColor fill = amount > 0 ? theme.primaryInk() : theme.ink();
        EXPECT_TRUE(nearRgb(image.pixelColor(puck.toPoint()), fill, 4))
            << amount << rgb(image.pixelColor(puck.toPoint()));
        // The ring at the puck's edge in the well fill.
        const QColor ring = image.pixelColor((puck + QPointF(3.25, 0)).toPoint());
        EXPECT_FALSE(nearRgb(ring, fill, 20)) << amount;
        // The bar's knob centred on w × t: luminance 0.5 puts it at 6 + 96.
        EXPECT_TRUE(nearRgb(image.pixelColor(102, 152), theme.primaryInk(), 6))
            << rgb(image.pixelColor(102, 152));
    }
    // Dragging: the ring and the knob turn accent yellow.
    WheelRig rig({0, 0, 0});
    // The press is held while the image is taken, since the accent colour belongs to the drag.
    // Luminance stays 0, so the knob is at the bar's middle, x = 70.
    rig.pointer.press(QPoint(70, 38));
    const QImage image = paintedImage(rig.wheel);
    EXPECT_TRUE(nearRgb(image.pixelColor(QPoint(70 + 3, 38)), style::Theme::accent(), 40))
        << rgb(image.pixelColor(QPoint(73, 38)));
    EXPECT_TRUE(nearRgb(image.pixelColor(70, 152), style::Theme::accent(), 6))
        << rgb(image.pixelColor(70, 152));
    rig.pointer.release(QPoint(70, 38));
}

// Saves one picture with three wheels side by side: at rest, hovered and pressed. Each takes a
// column of 130, 120 for the wheel and 10 for the gap.
void grabWheelStates(style::Ground ground, const char* name) {
    Panel panel(ground, {3 * 130 + 10, 190});
    const auto swatch = [](double hue) { return QColor::fromHsvF(float(hue), 0.55f, 0.9f); };
    std::vector<GradingWheel*> wheels;
    const WheelValue values[] = {{0.6, 0.55, -0.2}, {0.08, 0, 0}, {0.25, 0.8, 0.4}};
    const char* titles[] = {"Shadows", "Midtones", "Highlights"};
    for (int i = 0; i < 3; ++i) {
        // No callback is needed for a picture. The panel's root owns the wheels, so nothing here
        // deletes them.
        auto* wheel = new GradingWheel({"PalomirDevelopCore", titles[i]}, values[i], swatch,
                                       nullptr, &panel.root);
        wheel->setClock(&panel.clock);
        wheel->setGeometry(10 + i * 130, 10, 120, wheel->heightForWidth(120));
        wheels.push_back(wheel);
    }
    panel.show();
    Pointer(wheels[1]).hover();
    // (60, 12) is straight above the centre of a wheel 120 wide. The press lasts until after the
    // shot, so the drag look is in it.
    Pointer(wheels[2]).press(QPoint(60, 12));
    saveShot(panel.root, name);
    Pointer(wheels[2]).release(QPoint(60, 12));
}

TEST(GradingWheel, GrabsOnNightAndDay) {
    grabWheelStates(style::Ground::night, "design_grading_wheel_night");
    grabWheelStates(style::Ground::day, "design_grading_wheel_day");
}

}  // namespace
}  // namespace palomir::design
