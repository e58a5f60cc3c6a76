/*
 * Drives a ParameterSlider with simulated pointer, key, focus and accessibility input and compares
 * what its callback reports, as strings such as "50 ongoing", with an expected list. Most tests
 * build a SliderRig, which holds the panel with its clock, the slider and a pointer aimed at it;
 * the gap between two clicks is made by advancing that clock, not by waiting. The rig's own
 * callback records reports and does not call setValue, so the slider keeps the value it was given
 * and each gesture is judged against that value. The painting tests read pixels through
 * TrackProbe, and the last one saves pictures of the slider's states.
 */
#include "palomir/design/parameter_slider.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "palomir/design/standard_widgets.hpp"
#include "palomir/style/theme.hpp"
#include "value_controls.hpp"

namespace palomir::design {
namespace {

using namespace testing;
using style::ChangePhase;
using style::ClosedRange;
using style::SliderScale;
using Reports = std::vector<std::string>;

// The accessibility test compares the accessible name with "Exposure", so the two texts have to
// change together.
const client::LocalizedText kLabel{"PalomirDevelopCore", "Exposure"};
// German writes a decimal comma, which tells parsing by the panel's locale apart from parsing with
// a fixed decimal point.
const QLocale kGerman(QLocale::German, QLocale::Germany);

// Label 60 wide, track 200 wide from x = 70 to 270, value box from 280 to 328.
constexpr int kLabelWidth = 60;
// The label's 60 points and a gap of 10. The tests aim at fixed coordinates, so a change to the
// slider's layout has to be followed here.
constexpr int kTrackLeft = 70;
// 70 + 200 + 10 + 48: the track, a second gap and the value box follow the left edge. The track's
// round 200 points keep the expected values simple.
constexpr int kWidth = 328;
// Half of the 26 points that each row is high.
constexpr int kMid = 13;

// The soft range 0 to 100 is what the track spans, while keys, typed text and accessibility
// actions may go on to the hard range, -50 to 150. The default is 0 and the step 1. On the 200
// point track one point is worth 0.5, so x = 150 gives 75.
SliderScale percentScale() {
    return SliderScale(ClosedRange(0, 100), ClosedRange(-50, 150), 0, 1, SliderScale::Unit::percent,
                       SliderScale::Spacing::linear);
}

// One slider on a shown panel, with its reports collected. The callback captures this, so a rig
// has to stay where it was built.
struct SliderRig {
    explicit SliderRig(SliderScale scale, double value = 0,
                       style::Ground ground = style::Ground::night)
        : panel(ground, {kWidth + 20, 46}),
          slider(
              kLabel, scale, value, kLabelWidth,
              [this](double v, ChangePhase phase) { reports.push_back(report(v, phase)); },
              &panel.root) {
        // Double clicks are timed by this clock, so a test decides the gap between two clicks and
        // the result does not depend on the speed of the machine.
        slider.setClock(&panel.clock);
        slider.setGeometry(10, 10, kWidth, 26);
        panel.show();
    }
    // A point on the track at `x` points from its left end.
    static QPoint track(double x) { return QPoint(int(kTrackLeft + x), kMid); }
    // The order of the members matters. The slider is a child of the panel's root, so it is
    // declared after the panel and destroyed before it; otherwise the root would delete a child
    // that is not on the heap. The reports also outlive the slider whose callback writes to them.
    Panel panel;
    Reports reports;
    ParameterSlider slider;
    Pointer pointer{&slider};
};

// Each case plays a list of steps on a new rig and compares the complete list of reports, so a
// report too many fails just as a missing one does.
TEST(ParameterSlider, TrackGesturesReportValuesAndPhasesInOrder) {
    struct Step {
        enum Kind { press, move, release, wait, altDown, altUp, ctrlDown, ctrlUp } kind;
        // In a wait step the same field holds milliseconds instead of a position; steps for the
        // modifier keys leave it at 0.
        double x = 0;  // on the track
    };
    struct Case {
        const char* name;
        SliderScale scale;
        double value;
        std::vector<Step> steps;
        Reports expected;
    };
    // 0 to 1 over 200 points makes one point worth 0.005, or 0.0005 at a tenth. With Alt held from
    // the start, 100 points give 0.05; once it is let go, the 101 points from the same origin give
    // 0.505. For Alt pressed mid-drag the origin is the press at x = 20, value 0.1, so 40 points
    // at a tenth add 0.02 and give 0.12. The release then ends with that last reported value,
    // although Alt is already up and factor 1 would give 0.3.
    const SliderScale fine(ClosedRange(0, 1), 0, 0.001, SliderScale::Unit::none,
                           SliderScale::Spacing::linear);
    const Case cases[] = {
        {"a press and release without movement reports the value under the pointer twice",
         percentScale(),
         0,
         {{Step::press, 100}, {Step::release, 100}},
         {"50 ongoing", "50 ended"}},
        {"two clicks in the interval end with the default, wherever they were",
         percentScale(),
         30,
         {{Step::press, 50},
          {Step::release, 50},
          {Step::wait, 100},
          {Step::press, 150},
          {Step::release, 151}},
         {"25 ongoing", "25 ended", "75 ongoing", "0 ended"}},
        {"two clicks slower than the interval never reset",
         percentScale(),
         30,
         {{Step::press, 50},
          {Step::release, 50},
          {Step::wait, 400},
          {Step::press, 150},
          {Step::release, 150}},
         {"25 ongoing", "25 ended", "75 ongoing", "75 ended"}},
        {"a drag of 2 points or more never resets",
         percentScale(),
         30,
         {{Step::press, 50},
          {Step::release, 50},
          {Step::wait, 100},
          {Step::press, 150},
          {Step::move, 152},
          {Step::release, 152}},
         {"25 ongoing", "25 ended", "75 ongoing", "76 ongoing", "76 ended"}},
        {"dragging past either end stops at the soft bound",
         percentScale(),
         30,
         {{Step::press, 100}, {Step::move, -40}, {Step::move, 260}, {Step::release, 260}},
         {"50 ongoing", "0 ongoing", "100 ongoing", "100 ended"}},
        {"Alt at the start makes the drag relative at a tenth; releasing it switches to factor 1 "
         "from the same origin",
         fine,
         0,
         {{Step::altDown},
          {Step::press, 100},
          {Step::move, 200},
          {Step::altUp},
          {Step::move, 201},
          {Step::release, 201}},
         {"0 ongoing", "0.05 ongoing", "0.505 ongoing", "0.505 ended"}},
        {"Alt pressed mid-drag slows it from the same origin",
         fine,
         0.8,
         {{Step::press, 20},
          {Step::move, 40},
          {Step::altDown},
          {Step::move, 60},
          {Step::altUp},
          {Step::release, 60}},
         {"0.1 ongoing", "0.2 ongoing", "0.12 ongoing", "0.12 ended"}},
        {"Ctrl gives the same tenth, for desktops that move the window on an Alt drag",
         fine,
         0,
         {{Step::ctrlDown},
          {Step::press, 100},
          {Step::move, 200},
          {Step::ctrlUp},
          {Step::move, 201},
          {Step::release, 201}},
         {"0 ongoing", "0.05 ongoing", "0.505 ongoing", "0.505 ended"}},
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps the time of an earlier click from pairing with the first
        // press of the next case.
        SliderRig rig(c.scale, c.value);
        for (const Step& s : c.steps) {
            switch (s.kind) {
                case Step::press:
                    rig.pointer.press(SliderRig::track(s.x));
                    break;
                case Step::move:
                    rig.pointer.move(SliderRig::track(s.x));
                    break;
                case Step::release:
                    rig.pointer.release(SliderRig::track(s.x));
                    break;
                case Step::wait:
                    // The clock moves on between the release and the second press: 100 ms still
                    // makes a double click, 400 ms makes two single ones.
                    rig.panel.clock.advance(std::chrono::milliseconds(int(s.x)));
                    break;
                case Step::altDown:
                    rig.pointer.holdAlt();
                    break;
                case Step::altUp:
                    rig.pointer.releaseAlt();
                    break;
                case Step::ctrlDown:
                    rig.pointer.holdControl();
                    break;
                case Step::ctrlUp:
                    rig.pointer.releaseControl();
                    break;
            }
        }
        EXPECT_EQ(rig.reports, c.expected) << c.name;
        // Each list of steps ends with a release, which has to close the drag whether it reset the
        // value or not.
        EXPECT_FALSE(rig.slider.isDragging()) << c.name;
        EXPECT_EQ(rig.slider.value(), c.value)
            << c.name << ": the slider never keeps a value of its own";
    }
}

// Qt may deliver the second press as a double click event instead of a press. The slider has to
// treat it as the start of a press, with "75 ongoing", so that the release after it can end with
// the default.
TEST(ParameterSlider, ADoubleClickDeliveredAsSuchResetsToo) {
    SliderRig rig(percentScale(), 30);
    rig.pointer.click(SliderRig::track(50));
    rig.panel.clock.advance(100ms);
    // The platform turns the second press into a double click.
    QTest::mouseDClick(&rig.slider, Qt::LeftButton, {}, SliderRig::track(150));
    rig.pointer.release(SliderRig::track(150));
    EXPECT_EQ(rig.reports, (Reports{"25 ongoing", "25 ended", "75 ongoing", "0 ended"}));
}

// While the button is down the pointer owns the shown value; a value given by the caller is stored
// and appears once the drag is over.
TEST(ParameterSlider, DuringADragItShowsItsOwnValue) {
    SliderRig rig(percentScale(), 30);
    rig.pointer.press(SliderRig::track(100));
    rig.slider.setValue(80);
    // x = 100 stands for 50, and the 80 given during the drag must not make the knob jump away
    // from the pointer.
    EXPECT_EQ(rig.slider.shownValue(), 50);
    EXPECT_EQ(rig.slider.valueText(), "50");
    rig.pointer.move(SliderRig::track(120));
    rig.slider.setValue(10);
    EXPECT_EQ(rig.slider.shownValue(), 60);
    rig.pointer.release(SliderRig::track(120));
    // The drag's own 60 is gone and the latest value given, 10, shows. A caller that wants to keep
    // the dragged value has to pass it back through setValue.
    EXPECT_EQ(rig.slider.shownValue(), 10);
    // Losing the grab ends the drag with its value, so a draft is never left open.
    rig.reports.clear();
    rig.pointer.press(SliderRig::track(40));
    // Sent by hand to stand for a grab taken away by something else, with no release from the
    // mouse. The drag ends with its last value, 20 at x = 40.
    QEvent ungrab(QEvent::UngrabMouse);
    QApplication::sendEvent(&rig.slider, &ungrab);
    EXPECT_EQ(rig.reports, (Reports{"20 ongoing", "20 ended"}));
    EXPECT_FALSE(rig.slider.isDragging());
    // Only the grab was lost, so the simulated button is still down; letting it go keeps the press
    // from reaching into later tests.
    QTest::mouseRelease(&rig.slider, Qt::LeftButton, {}, SliderRig::track(40));
}

// A key press is a complete change, so it reports "ended" at once with no "ongoing" before it. The
// step is added first, then the sum is snapped and held to the hard range: 2.4 + 10 = 12.4 becomes
// 12, and 145 + 10 = 155 becomes 150.
TEST(ParameterSlider, ArrowKeysStepHeldToTheHardRangeAndAreHandled) {
    struct Case {
        const char* name;
        double value;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        const char* expected;
    };
    const Case cases[] = {
        {"right, one step", 30, Qt::Key_Right, {}, false, "31 ended"},
        {"left, one step", 30, Qt::Key_Left, {}, false, "29 ended"},
        {"shift right, ten steps, snapped from between steps", 2.4, Qt::Key_Right,
         Qt::ShiftModifier, false, "12 ended"},
        {"a key repeat counts", 30, Qt::Key_Right, {}, true, "31 ended"},
        {"beyond the soft range", 100, Qt::Key_Right, Qt::ShiftModifier, false, "110 ended"},
        {"held to the hard range", 145, Qt::Key_Right, Qt::ShiftModifier, false, "150 ended"},
        {"held to the hard range below", -48, Qt::Key_Left, Qt::ShiftModifier, false, "-50 ended"},
    };
    for (const Case& c : cases) {
        SliderRig rig(percentScale(), c.value);
        rig.slider.setFocus();
        // Built by hand because the event's auto-repeat flag has to be set and its accepted state
        // read after delivery.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
        QApplication::sendEvent(&rig.slider, &press);
        EXPECT_TRUE(press.isAccepted()) << c.name;
        EXPECT_EQ(rig.reports, Reports{c.expected}) << c.name;
    }
    // Other keys pass on.
    SliderRig rig(percentScale(), 30);
    // Qt offers a key that a widget ignores to its parent. If the slider accepted Up, whatever
    // handles that key further out would not get it.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(&rig.slider, &up);
    EXPECT_FALSE(up.isAccepted());
    EXPECT_TRUE(rig.reports.empty());
}

// Each key press steps from the value last given by the caller, not from the value last reported.
// With the rig's own callback four presses would report "31 ended" four times.
TEST(ParameterSlider, AutorepeatedKeysStepFromTheValueGiven) {
    SliderRig rig(percentScale(), 30);
    rig.slider.setFocus();
    // A caller that feeds each value back moves on by a step per repeat.
    rig.slider.setOnChange([&](double v, ChangePhase phase) {
        rig.reports.push_back(report(v, phase));
        rig.slider.setValue(v);
    });
    QTest::keyPress(&rig.slider, Qt::Key_Right);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&rig.slider, &repeat);
    }
    QTest::keyRelease(&rig.slider, Qt::Key_Right);
    EXPECT_EQ(rig.reports, (Reports{"31 ended", "32 ended", "33 ended", "34 ended"}));
}

// Typed text is read in the locale, snapped to the step and held to the hard range, then reported
// as one finished change. For example, -2.25 lies between two steps of 0.1 and becomes -2.3, and
// 37 becomes 10.
TEST(ParameterSlider, TypedTextIsParsedInTheLocaleAndHeldToTheHardRange) {
    const SliderScale tenths(ClosedRange(-5, 5), ClosedRange(-10, 10), 0, 0.1,
                             SliderScale::Unit::stops, SliderScale::Spacing::linear);
    struct Case {
        const char* name;
        QString typed;
        Reports expected;
    };
    const Case cases[] = {
        {"plus, one, comma, five", "+1,5", {"1.5 ended"}},
        {"the minus sign", QString::fromUtf8("\u22122,25"), {"-2.3 ended"}},
        {"beyond the hard range is clamped", "37", {"10 ended"}},
        {"letters only report nothing", "abc", {}},
        {"nothing typed reports nothing", "", {}},
        {"spaces and a lone sign report nothing", "+ ", {}},
    };
    for (const Case& c : cases) {
        SliderRig rig(tenths, 0.5);
        // The locale changes after the slider was built, so this also shows that the slider
        // follows its context instead of keeping the locale it started with.
        rig.panel.context->setLocale(kGerman);
        EXPECT_EQ(rig.slider.valueText(), "+0,5");
        // x = 300 lies in the value box, which runs from 280 to 328; a click there opens the
        // field.
        rig.pointer.click(QPoint(300, kMid));
        ASSERT_TRUE(rig.slider.isTyping()) << c.name;
        QLineEdit* field = rig.slider.field();
        ASSERT_NE(field, nullptr);
        // The field starts with the value without "+" or "°".
        EXPECT_EQ(field->text(), "0,5") << c.name;
        EXPECT_TRUE(field->hasFocus()) << c.name;
        // One Backspace empties the field only if the whole text is selected. Without the
        // selection the typed text would be joined to the old "0,5".
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_TRUE(field->text().isEmpty()) << "the text starts selected";
        typeText(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_FALSE(rig.slider.isTyping()) << c.name;
        EXPECT_EQ(rig.reports, c.expected) << c.name;
        EXPECT_EQ(rig.slider.valueText(), "+0,5")
            << c.name << ": the value shown is still the caller's";
    }
}

// Escape is the one way out here that drops the text; moving the focus, pressing on the track and
// hiding the row all report it.
TEST(ParameterSlider, EscapeDropsTheTypedTextWhileTabAndClicksElsewhereTakeIt) {
    const SliderScale degrees(ClosedRange(-45, 45), 0, 0.1, SliderScale::Unit::degrees,
                              SliderScale::Spacing::linear);
    // The ways to leave the field, each carried out in the switch below.
    enum class Leave { escape, focusElsewhere, clickTrack, hidden };
    struct Case {
        Leave leave;
        const char* name;
        Reports expected;
    };
    const Case cases[] = {
        {Leave::escape, "Escape drops the text", {}},
        {Leave::focusElsewhere, "Tab to another field takes it", {"33 ended"}},
        {Leave::clickTrack,
         "a click on the track takes it, then sets the value under the pointer",
         {"33 ended", "0 ongoing", "0 ended"}},
        {Leave::hidden, "a row that goes away while typing takes it", {"33 ended"}},
    };
    for (const Case& c : cases) {
        SliderRig rig(degrees, -12.5);
        // A second widget that can take the focus. It belongs to the panel's root, which deletes
        // it with the panel.
        auto* other = new TextField(&rig.panel.root);
        other->setGeometry(10, 38, 100, 6);
        other->show();
        rig.pointer.click(QPoint(320, kMid));
        ASSERT_TRUE(rig.slider.isTyping()) << c.name;
        EXPECT_EQ(rig.slider.field()->text(), QString::fromUtf8("\u221212.5"));
        QTest::keyClicks(rig.slider.field(), "33");
        switch (c.leave) {
            case Leave::escape:
                QTest::keyClick(rig.slider.field(), Qt::Key_Escape);
                break;
            case Leave::focusElsewhere:
                other->setFocus(Qt::TabFocusReason);
                break;
            case Leave::clickTrack:
                // x = 100 is the middle of -45 to 45, so it gives 0. The typed 33 has to be
                // reported before the press reports its own value; in the other order the older
                // text would win.
                rig.pointer.click(SliderRig::track(100));
                break;
            case Leave::hidden:
                rig.slider.hide();
                break;
        }
        EXPECT_EQ(rig.reports, c.expected) << c.name;
        EXPECT_FALSE(rig.slider.isTyping()) << c.name;
        // The field exists only while typing, so a pointer to it must not be kept beyond that.
        EXPECT_EQ(rig.slider.field(), nullptr) << c.name;
        // A hidden row cannot be clicked, so the second round of typing is left out for it.
        if (c.leave == Leave::hidden) continue;
        // Typing again starts from the caller's value, not from the text.
        rig.pointer.click(QPoint(320, kMid));
        ASSERT_TRUE(rig.slider.isTyping()) << c.name;
        EXPECT_EQ(rig.slider.field()->text(), QString::fromUtf8("\u221212.5")) << c.name;
    }
}

// takeTyped lets a caller finish the typing without a key or a change of focus. It returns true
// when a field was open with text to report, and false, with no report, when nothing was being
// typed.
TEST(ParameterSlider, TakingTheTypedTextActsAsReturnAndSaysWhetherThereWasAny) {
    SliderRig rig(percentScale(), 30);
    EXPECT_FALSE(rig.slider.takeTyped());
    EXPECT_TRUE(rig.reports.empty());
    rig.pointer.click(QPoint(300, kMid));
    ASSERT_TRUE(rig.slider.isTyping());
    QTest::keyClicks(rig.slider.field(), "42");
    EXPECT_TRUE(rig.slider.takeTyped());
    EXPECT_EQ(rig.reports, (Reports{"42 ended"}));
    EXPECT_FALSE(rig.slider.isTyping());
    EXPECT_FALSE(rig.slider.takeTyped());
}

// Hiding a row takes the typed text, but destroying it must not: the callback would otherwise run
// while the slider is being torn down, perhaps into an owner that is going away too.
TEST(ParameterSlider, ARowDestroyedWhileTypingReportsNothing) {
    // Declared before the panel so that it outlives the slider, even when a failed assertion
    // leaves the test early and the panel deletes its child.
    Reports reports;
    Panel panel(style::Ground::night, {kWidth + 20, 46});
    auto* slider = new ParameterSlider(
        kLabel, percentScale(), 30, kLabelWidth,
        [&](double v, ChangePhase phase) { reports.push_back(report(v, phase)); }, &panel.root);
    slider->setGeometry(10, 10, kWidth, 26);
    panel.show();
    Pointer(slider).click(QPoint(300, kMid));
    ASSERT_TRUE(slider->isTyping());
    QTest::keyClicks(slider->field(), "42");
    delete slider;
    EXPECT_TRUE(reports.empty());
}

// A reset is reported even if the value is already the default, so the caller hears of the gesture
// in both cases. The clicks may lie apart, here at 20 and 40, as long as both hit the label, and a
// single click on the label reports nothing.
TEST(ParameterSlider, ALabelDoubleClickResetsEvenAtTheDefault) {
    struct Case {
        double value;
        int waitMs;
        Reports expected;
    };
    const Case cases[] = {
        {30, 100, {"0 ended"}},
        {0, 100, {"0 ended"}},
        {30, 450, {}},
    };
    for (const Case& c : cases) {
        SliderRig rig(percentScale(), c.value);
        rig.pointer.click(QPoint(20, kMid));
        rig.panel.clock.advance(std::chrono::milliseconds(c.waitMs));
        rig.pointer.click(QPoint(40, kMid));
        EXPECT_EQ(rig.reports, c.expected) << c.value << " after " << c.waitMs;
    }
}

// Assistive tools see a single slider with no children, so the label and the value box do not turn
// up as separate elements.
TEST(ParameterSlider, AccessibilityIsOneAdjustableSlider) {
    SliderRig rig(percentScale(), 99.6);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&rig.slider);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Slider);
    EXPECT_EQ(face->text(QAccessible::Name), "Exposure");
    EXPECT_EQ(face->text(QAccessible::Value), "100");
    EXPECT_EQ(face->childCount(), 0);
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    // The value is still 99.6, since the first action was not fed back. Up gives 100.6, which
    // snaps to 101, past the soft bound; down gives 98.6, which snaps to 99.
    face->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    // Snapped, held to the hard range, reported once each.
    EXPECT_EQ(rig.reports, (Reports{"101 ended", "99 ended"}));
}

// Pixels on the track's line. The probes widen the track to 201 points, so
// that the tick of a default in the middle covers whole pixels, and take the
// focus away, which brightens the fill.
struct TrackProbe {
    // Making a probe changes the slider: it is resized and loses the focus and the hover. The
    // image is taken once, so later changes to the slider do not show in it.
    explicit TrackProbe(ParameterSlider& slider) : image(grab(slider)), left(kTrackLeft) {}
    static QImage grab(ParameterSlider& slider) {
        slider.resize(kWidth + 1, 26);
        slider.clearFocus();
        Pointer(&slider).leave();  // wherever an earlier test left the cursor
        return paintedImage(slider);
    }
    // Takes x from the left end of the track and y from the top of the row; both are cut down to
    // whole pixels.
    QColor at(double x, double y = kMid) const { return image.pixelColor(int(left + x), int(y)); }
    QImage image;
    double left;
};

// Colours are compared with a tolerance, since layers and smoothed edges blend. The expected fill
// is built the way it is layered: ink at 0.6 over the track's colour over the ground.
TEST(ParameterSlider, FillTickKnobAndChevronFollowTheScale) {
    const style::Theme theme(style::Ground::night, style::Backdrop::matching, false);
    const SliderScale fromZero(ClosedRange(-100, 100), 0, 1, SliderScale::Unit::none,
                               SliderScale::Spacing::linear);
    const SliderScale fromLeft(ClosedRange(0, 100), 0, 1, SliderScale::Unit::none,
                               SliderScale::Spacing::linear);
    {
        // Interior default: a tick at the middle and a fill from it to 50 (x = 150).
        SliderRig rig(fromZero, 50);
        TrackProbe probe(rig.slider);
        // Row 3 lies above the track, the tick and the knob, so it gives the plain ground under
        // the translucent layers.
        const QColor ground = probe.at(50, 3);
        EXPECT_TRUE(nearRgb(probe.at(100, kMid - 2.5), theme.secondaryInk(), 10))
            << rgb(probe.at(100, kMid - 2.5));
        const QColor fill = over(withOpacity(theme.ink(), 0.6), over(theme.trackFill(), ground));
        EXPECT_TRUE(nearRgb(probe.at(125), fill, 10)) << rgb(probe.at(125)) << " vs " << rgb(fill);
        EXPECT_TRUE(nearRgb(probe.at(50), over(theme.trackFill(), ground), 10))
            << "no fill left of the default";
        // The knob, centred on 150, in its fill colour.
        EXPECT_TRUE(nearRgb(probe.at(150), theme.knobFill(), 4)) << rgb(probe.at(150));
        // 6.5 points above the centre is just outside a knob with a radius of 5.5.
        EXPECT_FALSE(nearRgb(probe.at(150, kMid - 6.5), theme.knobFill(), 30))
            << "11 points across";
    }
    {
        // Default at the left end: no tick, a fill from the left end.
        SliderRig rig(fromLeft, 50);
        TrackProbe probe(rig.slider);
        const QColor ground = probe.at(50, 3);
        EXPECT_TRUE(nearRgb(probe.at(1, kMid - 2.5), ground, 3)) << "no tick";
        const QColor fill = over(withOpacity(theme.ink(), 0.6), over(theme.trackFill(), ground));
        EXPECT_TRUE(nearRgb(probe.at(40), fill, 10)) << rgb(probe.at(40));
        EXPECT_TRUE(nearRgb(probe.at(150), over(theme.trackFill(), ground), 10))
            << "no fill right of the value";
    }
    // Beyond the soft range the knob rests at the nearer end and a chevron
    // shows on that side in the accent.
    const auto accentColumns = [](const QImage& image, int from, int to) {
        int count = 0;
        for (int x = from; x < to; ++x)
            for (int y = 4; y < 22; ++y)
                if (nearRgb(image.pixelColor(x, y), style::Theme::accent(), 40)) {
                    ++count;
                    break;
                }
        return count;
    };
    // One value beyond each end of the soft range, and 60 inside it, where neither side may show a
    // chevron.
    for (const double value : {130.0, -30.0, 60.0}) {
        SliderRig rig(SliderScale(ClosedRange(0, 100), ClosedRange(-50, 150), 0, 1,
                                  SliderScale::Unit::none, SliderScale::Spacing::linear),
                      value);
        TrackProbe probe(rig.slider);
        // Both searches stay inside the 10 point gaps beside the track, so neither the label nor
        // the value box can add to the count.
        const int right = accentColumns(probe.image, kTrackLeft + 204, kTrackLeft + 210);
        const int left = accentColumns(probe.image, kTrackLeft - 9, kTrackLeft - 3);
        EXPECT_EQ(right > 0, value > 100) << value;
        EXPECT_EQ(left > 0, value < 0) << value;
        if (value > 100) {
            EXPECT_TRUE(nearRgb(probe.at(200), theme.knobFill(), 4)) << "knob at the right end";
        }
        if (value < 0) {
            EXPECT_TRUE(nearRgb(probe.at(0), theme.knobFill(), 4)) << "knob at the left end";
        }
    }
}

TEST(ParameterSlider, DraggingPaintsTheAccent) {
    SliderRig rig(percentScale(), 0);
    rig.pointer.press(SliderRig::track(100));
    // The probe is taken with the button still down; its resize and the leave it sends must not
    // end the drag, or the accent would be gone.
    TrackProbe probe(rig.slider);
    EXPECT_TRUE(nearRgb(probe.at(40), style::Theme::accent(), 12)) << rgb(probe.at(40));
    // The ring inside the enlarged knob's edge.
    EXPECT_TRUE(nearRgb(probe.at(100 + 5.2), style::Theme::accent(), 40)) << rgb(probe.at(105.2));
    EXPECT_TRUE(nearRgb(probe.at(100), style::ViewContext::themeOf(&rig.slider).knobFill(), 4))
        << rgb(probe.at(100));
    rig.pointer.release(SliderRig::track(100));
}

// Idle, hovered, dragging and beyond the soft range, on one ground.
void grabSliderStates(style::Ground ground, const char* name) {
    Panel panel(ground, {360, 4 * 30 + 16});
    const SliderScale exposure(ClosedRange(-5, 5), ClosedRange(-10, 10), 0, 0.01,
                               SliderScale::Unit::stops, SliderScale::Spacing::linear);
    const SliderScale temperature(ClosedRange(2000, 50000), 5500, 10, SliderScale::Unit::kelvin,
                                  SliderScale::Spacing::logarithmic);
    std::vector<ParameterSlider*> sliders;
    const struct {
        const char* label;
        SliderScale scale;
        double value;
    } rows[] = {
        {"Exposure", exposure, 0.35},
        {"Temperature", temperature, 6500},
        {"Contrast", percentScale(), 42},
        {"Exposure", exposure, 7.5},
    };
    int y = 8;
    for (const auto& row : rows) {
        // There is no callback here, so a press has to work without one. The panel's root owns the
        // rows.
        auto* slider = new ParameterSlider({"PalomirDevelopCore", row.label}, row.scale, row.value,
                                           84, nullptr, &panel.root);
        slider->setClock(&panel.clock);
        slider->setGeometry(12, y, 336, 26);
        sliders.push_back(slider);
        y += 30;
    }
    panel.show();
    // Clears focus and hover from all rows first, so that the states set next are the only ones in
    // the picture.
    for (ParameterSlider* slider : sliders) {
        slider->clearFocus();
        Pointer(slider).leave();
    }
    Pointer(sliders[1]).hover();
    // Local to the row: a label of 84, a gap of 10, then 80 points along the track. The button is
    // let go only after the picture is saved, which keeps the dragging look in it.
    Pointer(sliders[2]).press(QPoint(84 + 10 + 80, 13));
    saveShot(panel.root, name);
    Pointer(sliders[2]).release(QPoint(84 + 10 + 80, 13));
}

TEST(ParameterSlider, GrabsOnNightAndDay) {
    grabSliderStates(style::Ground::night, "design_parameter_slider_night");
    grabSliderStates(style::Ground::day, "design_parameter_slider_day");
}

}  // namespace
}  // namespace palomir::design
