/*
 * Checks a slider drawn as a row of ticks with a pointer on top, through its pixels, its write
 * callback and its accessibility interface. A rig puts one ruler in a panel, gives it the panel's
 * clock and logs what it writes; tests send pointer events, advance the clock by hand, then
 * compare the log or a painted image with computed values. Drawing spreads the ticks over the
 * width minus one, 300, while a gesture divides by the full width, 301. A final helper lays out
 * four rulers in different states and saves a picture for each ground.
 */
#include "palomir/design/ruler.hpp"

#include <gtest/gtest.h>

#include <QAccessible>

#include "palomir/style/theme.hpp"
#include "value_controls.hpp"

namespace palomir::design {
namespace {

using namespace testing;
using style::ClosedRange;
using Writes = std::vector<double>;

// A 301-point ruler: tick i of 30 at x = 10 i + 0.5.
struct RulerRig {
    RulerRig(double value, ClosedRange range = ClosedRange(60, 420), double defaultValue = 150,
             int divisions = 30, style::Ground ground = style::Ground::night)
        : panel(ground, {321, 38}),
          ruler(
              value, range, defaultValue, divisions, [this](double v) { writes.push_back(v); },
              &panel.root) {
        // Double-click timing follows this clock, so a test's wait is just an advance of it and
        // takes no real time.
        ruler.setClock(&panel.clock);
        ruler.setGeometry(10, 10, 301, 18);
        panel.show();
    }
    // Declaration order matters. The callback appends to writes, so writes must exist before the
    // ruler. The ruler, a member whose parent is panel.root, must be destroyed before the panel,
    // or the root would try to delete an object that was never allocated on its own.
    Panel panel;
    Writes writes;
    Ruler ruler;
    Pointer pointer{&ruler};
};

TEST(Ruler, TicksAndPointerFollowTheFraction) {
    const style::Theme theme(style::Ground::night, style::Backdrop::matching, false);
    struct Case {
        const char* name;
        double value;
        ClosedRange range;
        int divisions;
        int ticks;
        // Ticks at or behind the pointer. For 150 in 60 to 420 the fraction is 90 / 360 = 0.25,
        // which is 7.5 of 30 divisions, so ticks 0 to 7 are inked: 8.
        int inkedTicks;
        double fraction;
    };
    // Out-of-range values clamp to fraction 0 or 1, and tick 0 stays inked even at 0. Zero or
    // negative divisions count as one, which leaves the two end ticks. A single-point range has no
    // span to divide by and reads as fraction 0.
    const Case cases[] = {
        {"the thumbnail size", 150, ClosedRange(60, 420), 30, 31, 8, 0.25},
        {"above the range", 999, ClosedRange(60, 420), 30, 31, 31, 1},
        {"below the range", 0, ClosedRange(60, 420), 30, 31, 1, 0},
        {"no divisions: both ends", 150, ClosedRange(60, 420), 0, 2, 1, 0.25},
        {"negative divisions", 420, ClosedRange(60, 420), -3, 2, 2, 1},
        {"a single-point range", 7, ClosedRange(7, 7), 30, 31, 1, 0},
    };
    for (const Case& c : cases) {
        RulerRig rig(c.value, c.range, 150, c.divisions);
        EXPECT_EQ(rig.ruler.divisions(), c.ticks - 1) << c.name;
        EXPECT_DOUBLE_EQ(rig.ruler.fraction(), c.fraction) << c.name;
        rig.pointer.leave();  // wherever an earlier test left the cursor
        const QImage image = paintedImage(rig.ruler);
        // Row 2 lies above the ticks, so the bare ground shows there once the column is on the
        // half the pointer is not in.
        const QColor ground =
            image.pixelColor(c.fraction < 0.5 ? 290 : 10, 2);  // away from the pointer
        int inked = 0;
        for (int i = 0; i < c.ticks; ++i) {
            // The pixel column that holds the tick's centre: 10 i with 30 divisions, or columns 0
            // and 300 with one.
            const int x = int(300.0 * i / (c.ticks - 1));
            // The ruler is 18 high, so row 17 is the bottom row, which long and short ticks both
            // cross.
            const QColor bottom = image.pixelColor(x, 17);
            // Long ticks (every fifth) are 1 point wide and reach 8 points up,
            // short ones 0.75 wide and 4 up.
            const bool isLong = i % 5 == 0;
            // A tick 0.75 wide covers three quarters of its pixel column, so antialiasing blends
            // its colour at 0.75 of the opacity.
            const double cover = isLong ? 1 : 0.75;
            const QColor ink = over(withOpacity(theme.ink(), cover), ground);
            const QColor ahead = over(withOpacity(theme.secondaryInk(), 0.55 * cover), ground);
            const bool isInk = nearRgb(bottom, ink, 8);
            EXPECT_TRUE(isInk || nearRgb(bottom, ahead, 8))
                << c.name << " tick " << i << rgb(bottom);
            inked += isInk;
            // Long ticks fill rows 10 to 17 and short ones rows 14 to 17, so at row 12 only a long
            // tick differs from the ground.
            EXPECT_EQ(!nearRgb(image.pixelColor(x, 12), ground, 3), isLong)
                << c.name << " tick " << i;
            EXPECT_TRUE(nearRgb(image.pixelColor(x, 9), ground, 3) ||
                        image.pixelColor(x, 9) != bottom)
                << c.name << " tick " << i;
        }
        EXPECT_EQ(inked, c.inkedTicks) << c.name;
        // The pointer hangs from the top edge at f × (W − 1) − 4, 9 wide.
        EXPECT_EQ(rig.ruler.pointerRect(), QRectF(c.fraction * 300 - 4, 0, 9, 7)) << c.name;
        // At fraction 1 the centre is 296 + 4.5 = 300.5, and other values give whole columns after
        // the cast; the clamp keeps the sample within columns 0 to 300.
        const QPointF tip = rig.ruler.pointerRect().center();
        EXPECT_TRUE(
            nearRgb(image.pixelColor(int(std::clamp(tip.x(), 0.0, 300.0)), 1), theme.ink(), 8))
            << c.name;
    }
}

TEST(Ruler, PointerPathHasAFlatTopAndARoundedTip) {
    const QPainterPath path = Ruler::pointerPath(QRectF(0, 0, 9, 7));
    EXPECT_NEAR(path.boundingRect().top(), 0, 1e-9);
    EXPECT_NEAR(path.boundingRect().width(), 9, 1e-9);
    // The rounding ends the tip at 5.25, short of the rectangle's bottom at 7. The two points on
    // the centre line, 5.2 inside and 5.3 outside, bracket that end.
    EXPECT_NEAR(path.boundingRect().bottom(), 5.25, 1e-6) << "the tip";
    EXPECT_TRUE(path.contains(QPointF(4.5, 5.2)));
    EXPECT_FALSE(path.contains(QPointF(4.5, 5.3)));
    // The sides slope inwards, so a point near the left edge is already outside at this height.
    EXPECT_FALSE(path.contains(QPointF(0.5, 4)));
}

TEST(Ruler, GesturesWriteTheBinding) {
    struct Step {
        enum Kind { press, move, release, wait } kind;
        // For a wait, x holds milliseconds instead of a position. The default y of 9 is the middle
        // of the ruler's height.
        double x = 0, y = 9;
    };
    struct Case {
        const char* name;
        ClosedRange range;
        std::vector<Step> steps;
        // The full log in order. A release at the spot of the last press or move adds no write of
        // its own, except the default after a double click.
        Writes expected;
    };
    // A press at 100 gives 60 + 100 / 301 × 360, about 179.6; snapping to the 12-unit divisions
    // would have given 180. The second press may land 100 points away and still complete a double
    // click when it comes 200 ms after the first release, but not after 400 ms.
    const Case cases[] = {
        {"a press writes the value under the pointer, unsnapped",
         ClosedRange(60, 420),
         {{Step::press, 100}, {Step::release, 100}},
         {60 + 100.0 / 301 * 360}},
        {"a double click writes on each press and the default on the second release",
         ClosedRange(60, 420),
         {{Step::press, 100},
          {Step::release, 100},
          {Step::wait, 200},
          {Step::press, 200},
          {Step::release, 200}},
         {60 + 100.0 / 301 * 360, 60 + 200.0 / 301 * 360, 150}},
        {"vertical movement does not spoil the click",
         ClosedRange(60, 420),
         {{Step::press, 100},
          {Step::release, 100},
          {Step::wait, 200},
          {Step::press, 100, 5},
          {Step::move, 101, 16},
          {Step::release, 101, 16}},
         {60 + 100.0 / 301 * 360, 60 + 100.0 / 301 * 360, 60 + 101.0 / 301 * 360, 150}},
        {"slower than the interval never resets",
         ClosedRange(60, 420),
         {{Step::press, 100},
          {Step::release, 100},
          {Step::wait, 400},
          {Step::press, 100},
          {Step::release, 100}},
         {60 + 100.0 / 301 * 360, 60 + 100.0 / 301 * 360}},
        {"past either end writes exactly the bounds",
         ClosedRange(60, 420),
         {{Step::press, 150}, {Step::move, -40}, {Step::move, 340}, {Step::release, 340}},
         {60 + 150.0 / 301 * 360, 60, 420}},
        {"a single-point range writes that point",
         ClosedRange(7, 7),
         {{Step::press, 150}, {Step::move, 200}, {Step::release, 200}},
         {7, 7}},
    };
    for (const Case& c : cases) {
        RulerRig rig(150, c.range);
        for (const Step& s : c.steps) {
            const QPoint at(int(s.x), int(s.y));
            switch (s.kind) {
                case Step::press:
                    rig.pointer.press(at);
                    break;
                case Step::move:
                    rig.pointer.move(at);
                    break;
                case Step::release:
                    rig.pointer.release(at);
                    break;
                case Step::wait:
                    rig.panel.clock.advance(std::chrono::milliseconds(int(s.x)));
                    break;
            }
        }
        // The sizes must agree before the loop indexes writes, so a missing write stops the test
        // here.
        ASSERT_EQ(rig.writes.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(rig.writes[i], c.expected[i], 1e-9) << c.name;
        // Like a binding, the last write is what the ruler shows.
        EXPECT_NEAR(rig.ruler.value(), c.expected.back(), 1e-9) << c.name;
        EXPECT_FALSE(rig.ruler.isDragging());
    }
}

TEST(Ruler, AccessibilityReadsPercentAndStepsByADivision) {
    struct Case {
        double value;
        ClosedRange range;
        int divisions;
        QLocale locale;
        const char* text;
        double up;
        double down;
    };
    // One division is 360 / 30 = 12, so 150 steps to 162 or 138. Steps stop at the bounds: 415 +
    // 12 becomes 420 and 65 - 12 becomes 60. With no divisions one step spans the whole range. The
    // text is a whole percent: 355 / 360 reads as 99%.
    const Case cases[] = {
        {150, ClosedRange(60, 420), 30, QLocale(QLocale::English), "25%", 162, 138},
        {150, ClosedRange(60, 420), 30, QLocale(QLocale::German, QLocale::Germany), "25%", 162,
         138},
        {415, ClosedRange(60, 420), 30, QLocale(QLocale::English), "99%", 420, 403},
        {65, ClosedRange(60, 420), 30, QLocale(QLocale::English), "1%", 77, 60},
        {150, ClosedRange(60, 420), 0, QLocale(QLocale::English), "25%", 420, 60},
        {7, ClosedRange(7, 7), 30, QLocale(QLocale::English), "0%", 7, 7},
    };
    for (const Case& c : cases) {
        RulerRig rig(c.value, c.range, 150, c.divisions);
        rig.panel.context->setLocale(c.locale);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&rig.ruler);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Slider);
        EXPECT_EQ(face->childCount(), 0);
        EXPECT_EQ(face->text(QAccessible::Value), c.text) << c.value;
        face->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
        // The increase moved the ruler, so the start value is put back before the decrease.
        // setValue must not reach the callback, or the log would hold more than two writes.
        rig.ruler.setValue(c.value);
        face->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
        ASSERT_EQ(rig.writes.size(), 2u);
        EXPECT_NEAR(rig.writes[0], c.up, 1e-9) << c.value;
        EXPECT_NEAR(rig.writes[1], c.down, 1e-9) << c.value;
    }
}

TEST(Ruler, PointerInkFollowsHoverAndDrag) {
    const style::Theme theme(style::Ground::day, style::Backdrop::matching, false);
    RulerRig rig(150, ClosedRange(60, 420), 150, 30, style::Ground::day);
    // At fraction 0.25 the pointer spans 71 to 80, so column 75 falls inside it. Each call paints
    // afresh, so it sees the current state.
    const auto tipColour = [&] { return paintedImage(rig.ruler).pixelColor(75, 1); };
    rig.pointer.leave();
    EXPECT_TRUE(nearRgb(tipColour(), theme.ink(), 8)) << rgb(tipColour());
    rig.pointer.hover();
    EXPECT_TRUE(nearRgb(tipColour(), theme.primaryInk(), 8)) << rgb(tipColour());
    // This press writes 60 + 75 / 301 × 360, about 149.7, which shifts the pointer by only a
    // quarter point and leaves the sampled pixel inside it.
    rig.pointer.press(QPoint(75, 9));
    EXPECT_TRUE(rig.ruler.isDragging());
    EXPECT_TRUE(nearRgb(tipColour(), style::Theme::accent(), 8)) << rgb(tipColour());
    rig.pointer.release(QPoint(75, 9));
}

// Draws four rulers, one per row: at rest, hovered, dragged, and at rest with 500 clamped to the
// end. The panel's root owns them, so nothing here deletes them.
void grabRulerStates(style::Ground ground, const char* name) {
    Panel panel(ground, {240, 4 * 26 + 12});
    std::vector<Ruler*> rulers;
    for (const double value : {150.0, 240.0, 330.0, 500.0}) {
        auto* ruler = new Ruler(value, ClosedRange(60, 420), 150, 30, nullptr, &panel.root);
        ruler->setClock(&panel.clock);
        ruler->setGeometry(12, 8 + int(rulers.size()) * 26, 216, 18);
        rulers.push_back(ruler);
    }
    panel.show();
    // The real cursor may lie over one of the rows, so each ruler is first put in the unhovered
    // state.
    for (Ruler* ruler : rulers) Pointer(ruler).leave();
    Pointer(rulers[1]).hover();
    // The value 330 is fraction 0.75, so the press lands on the pointer at 0.75 × (216 - 1). It is
    // held until the picture is saved, so the drag state shows.
    Pointer(rulers[2]).press(QPoint(int(0.75 * 215), 9));
    saveShot(panel.root, name);
    Pointer(rulers[2]).release(QPoint(int(0.75 * 215), 9));
}

TEST(Ruler, GrabsOnNightAndDay) {
    grabRulerStates(style::Ground::night, "design_ruler_night");
    grabRulerStates(style::Ground::day, "design_ruler_day");
}

}  // namespace
}  // namespace palomir::design
