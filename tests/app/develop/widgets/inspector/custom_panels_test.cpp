// The custom panels of the tone curve, colour grading, hue-saturation-
// brightness and white balance blocks over the develop model on the scripted
// C interface, with definitions and documents the tests make: which controls
// each shows, how values of every kind read, and what a change writes.

#include <gtest/gtest.h>

#include <QApplication>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "develop_model_fixture.hpp"
#include "palomir/design/band_picker.hpp"
#include "palomir/design/curve_editor.hpp"
#include "palomir/design/grading_wheel.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/inspector/curves_panel.hpp"
#include "palomir/develop/inspector/grading_panel.hpp"
#include "palomir/develop/inspector/hsl_panel.hpp"
#include "palomir/develop/inspector/inspector_panels.hpp"
#include "palomir/develop/inspector/white_balance_panel.hpp"
#include "palomir/develop/parts/custom_panel.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/style/view_context.hpp"
#include "qt_printers.hpp"

namespace palomir::develop::testing {
namespace {

// The setter also selects the value's kind, so number(0) is a stored number that happens to be
// zero, which differs from having no value at all.
v1::ParameterValue number(double n) {
    v1::ParameterValue value;
    value.set_number(n);
    return value;
}

// Holds an enumeration id. The grading and band tests use it as a value of the wrong kind, in a
// place where the panel expects a number.
v1::ParameterValue text(const std::string& t) {
    v1::ParameterValue value;
    value.set_enumeration(t);
    return value;
}

// The interpolation comes in as a plain int so that a test can pass numbers the schema has no name
// for, such as 42.
v1::CurveValue curve(const std::vector<std::pair<double, double>>& points, int interpolation) {
    v1::CurveValue value;
    for (const auto& [x, y] : points) {
        v1::CurvePoint* point = value.add_points();
        point->set_x(x);
        point->set_y(y);
    }
    // The cast lets an unnamed number through as it is; the edit test later expects 42 to come
    // back from the model unchanged.
    value.set_interpolation(static_cast<v1::CurveInterpolation>(interpolation));
    return value;
}

// Wraps a curve as a parameter value, the form that both documents and drafts hold.
v1::ParameterValue curveValue(const v1::CurveValue& c) {
    v1::ParameterValue value;
    *value.mutable_curve() = c;
    return value;
}

// Soft and hard limits are the same here, so a range has one lowest and one highest number. The
// order of the calls matters: the tests compare the rows as ordered lists.
void addNumber(v1::Adjustment& adjustment, const std::string& id, double minimum = -100,
               double maximum = 100) {
    v1::Parameter* parameter = adjustment.add_parameters();
    parameter->set_id(id);
    parameter->mutable_number()->set_soft_minimum(minimum);
    parameter->mutable_number()->set_soft_maximum(maximum);
    parameter->mutable_number()->set_hard_minimum(minimum);
    parameter->mutable_number()->set_hard_maximum(maximum);
}

// Returns the parameter so that the caller can add a default curve to it. The adjustment owns it,
// so the pointer must not outlive the adjustment.
v1::Parameter* addCurve(v1::Adjustment& adjustment, const std::string& id) {
    v1::Parameter* parameter = adjustment.add_parameters();
    parameter->set_id(id);
    // Called only for its effect: it makes the parameter a curve, with an empty definition and no
    // default points.
    parameter->mutable_curve();
    return parameter;
}

// Builds a document with one switched-on adjustment that stores just the given values. A parameter
// left out of the map has no value in the document, which is how a test reaches the schema's
// default.
v1::EditDocument documentWith(const std::string& adjustment,
                              const std::map<std::string, v1::ParameterValue>& values) {
    v1::EditDocument document;
    v1::AdjustmentState& state = (*document.mutable_adjustments())[adjustment];
    state.set_enabled(true);
    for (const auto& [id, value] : values) (*state.mutable_parameters())[id] = value;
    return document;
}

// Keeps the coordinates and drops the points' ids, so that an expected list can be written as
// plain number pairs.
std::vector<std::pair<double, double>> pointsOf(const design::CurveEditor& editor) {
    std::vector<std::pair<double, double>> points;
    for (const style::CurvePoint& point : editor.points()) points.emplace_back(point.x, point.y);
    return points;
}

// Gives the tests one root widget as the parent of their panels. The tests make panels as local
// variables, so these end before the root does and take themselves off its child list; the root
// then has nothing left to delete twice.
class CustomPanelsTest : public DevelopModelTest {
  protected:
    void SetUp() override {
        DevelopModelTest::SetUp();
        // The context goes onto the root before a test makes a panel under it, so each panel is
        // built below a widget that already has one.
        style::ViewContext::install(&root);
        root.resize(300, 600);
    }
    QWidget root;
};

// The number stands between two curves on purpose: the panel has to gather red, green and blue as
// channels across it and still leave "amount" as a row. Only blue has a default curve, for the
// case without a stored value.
v1::Adjustment rgbCurves() {
    v1::Adjustment adjustment;
    adjustment.set_id("rgb_curves");
    adjustment.set_ui_hint("custom:curves");
    addCurve(adjustment, "red");
    addNumber(adjustment, "amount");
    addCurve(adjustment, "green");
    *addCurve(adjustment, "blue")->mutable_curve()->mutable_default_value() =
        curve({{0, 0.1}, {1, 0.9}}, v1::CURVE_INTERPOLATION_HERMITE_SPLINE);
    return adjustment;
}

TEST(CurvesPanelValues, StrokesByExactIdAndInterpolationsAsShown) {
    // The match is exact. "Red" differs from "red" by case alone and gets no colour, and an id
    // that names no channel gives nullopt instead of some fallback colour.
    const std::pair<const char*, std::optional<QColor>> strokes[] = {
        {"red", QColor(224, 71, 60)},   {"green", QColor(63, 184, 107)},
        {"blue", QColor(61, 123, 224)}, {"Red", std::nullopt},
        {"curve", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& [id, colour] : strokes) EXPECT_EQ(CurvesPanel::strokeColor(id), colour) << id;
    // Unspecified and unnamed numbers are all drawn as a monotone spline. This concerns the
    // drawing only: the stored number must survive an edit, as the test of curve edits checks.
    const std::pair<int, style::CurveInterpolation> interpolations[] = {
        {v1::CURVE_INTERPOLATION_UNSPECIFIED, style::CurveInterpolation::monotoneSpline},
        {v1::CURVE_INTERPOLATION_MONOTONE_SPLINE, style::CurveInterpolation::monotoneSpline},
        {v1::CURVE_INTERPOLATION_CUBIC_SPLINE, style::CurveInterpolation::cubicSpline},
        {v1::CURVE_INTERPOLATION_HERMITE_SPLINE, style::CurveInterpolation::hermiteSpline},
        {42, style::CurveInterpolation::monotoneSpline},
        {-1, style::CurveInterpolation::monotoneSpline},
    };
    for (const auto& [wire, shown] : interpolations)
        EXPECT_EQ(CurvesPanel::shownInterpolation(wire), shown) << wire;
}

// The panel is made before there is a document, so the checks up to setDocument see the schema
// alone. After that, each case selects a channel and reads the editor.
TEST_F(CustomPanelsTest, TheCurvesPanelShowsTheSelectedChannelsCurveOfEveryKindOfValue) {
    DevelopModel& model = makeModel();
    CurvesPanel panel(model, rgbCurves(), &root);
    ASSERT_NE(panel.channelControl(), nullptr);
    ASSERT_NE(panel.editor(), nullptr);
    EXPECT_EQ(panel.editor()->height(), 200);
    // Three of the four parameters are curves, hence three segments; the fourth must turn up among
    // the rows instead.
    EXPECT_EQ(panel.channelControl()->options().size(), 3u);
    EXPECT_EQ(panel.channelControl()->selectedIndex(), 0);
    EXPECT_EQ(panel.controls()->shownParameters(), (std::vector<std::string>{"amount"}));

    // One document covers three ways of reading: red holds a curve, green holds a number where a
    // curve belongs, and blue holds nothing.
    model.setDocument(documentWith(
        "rgb_curves",
        {{"red", curveValue(curve({{0, 0}, {0.5, 0.7}, {1, 1}}, 0))}, {"green", number(3)}}));
    struct Case {
        const char* name;
        QString channel;
        std::vector<std::pair<double, double>> points;
        style::CurveInterpolation interpolation;
        std::optional<QColor> stroke;
        int segment;
    };
    // The first and last cases expect the same picture by different routes: one names no channel,
    // the other a channel the adjustment lacks.
    const Case cases[] = {
        {"nothing chosen shows the first channel",
         "",
         {{0, 0}, {0.5, 0.7}, {1, 1}},
         style::CurveInterpolation::monotoneSpline,
         QColor(224, 71, 60),
         0},
        {"a number in a curve's place is an empty curve",
         "green",
         {},
         style::CurveInterpolation::monotoneSpline,
         QColor(63, 184, 107),
         1},
        {"no value shows the schema's default",
         "blue",
         {{0, 0.1}, {1, 0.9}},
         style::CurveInterpolation::hermiteSpline,
         QColor(61, 123, 224),
         2},
        {"a stale channel shows the first",
         "gone",
         {{0, 0}, {0.5, 0.7}, {1, 1}},
         style::CurveInterpolation::monotoneSpline,
         QColor(224, 71, 60),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.setChannel(c.channel);
        // The fallback happens when the channel is read, not when it is set: "gone" stays the
        // panel's channel while segment 0 and red's points are shown.
        EXPECT_EQ(panel.channel(), c.channel) << "kept as stored";
        EXPECT_EQ(pointsOf(*panel.editor()), c.points);
        EXPECT_EQ(panel.editor()->points().size(), c.points.size());
        EXPECT_EQ(panel.channelControl()->selectedIndex(), c.segment);
    }
    // A draft shows at once; the histogram is the editor's background.
    panel.setChannel("red");
    model.liveDrafts().setDraft(
        {{Key{"rgb_curves", "red"}, curveValue(curve({{0, 0.2}, {1, 1}}, 0))}});
    // The document still holds red's three points, so seeing two proves that the draft wins over
    // it.
    EXPECT_EQ(pointsOf(*panel.editor()),
              (std::vector<std::pair<double, double>>{{0, 0.2}, {1, 1}}));
}

// The edits use the ongoing phase, so they land in the live draft; model.value reads them from
// there without a commit.
TEST_F(CustomPanelsTest, ACurveEditWritesTheWholeListWithTheInterpolationAsRead) {
    DevelopModel& model = makeModel();
    CurvesPanel panel(model, rgbCurves(), &root);
    const std::pair<const char*, int> interpolations[] = {
        {"unspecified stays unspecified", v1::CURVE_INTERPOLATION_UNSPECIFIED},
        {"a number the schema does not name stays", 42},
        {"a named one stays", v1::CURVE_INTERPOLATION_CUBIC_SPLINE},
    };
    for (const auto& [name, wire] : interpolations) {
        SCOPED_TRACE(name);
        // The draft of the previous pass would otherwise cover the new document: the pass with 42
        // would still read the unspecified curve written before it.
        model.liveDrafts().setDraft({});
        model.setDocument(documentWith(
            "rgb_curves",
            {{"green", curveValue(curve({{0, 0}, {1, 1}}, wire))}, {"red", number(1)}}));
        panel.setChannel("green");
        std::vector<style::CurvePoint> edited = panel.editor()->points();
        // The new point goes between (0, 0) and (1, 1), so x keeps rising through the list and the
        // point is found again at index 1 of three.
        edited.insert(edited.begin() + 1, style::CurvePoint(QUuid::createUuid(), 0.4, 0.6));
        panel.setPoints(edited, style::ChangePhase::ongoing);
        const std::optional<v1::ParameterValue> written = model.value("rgb_curves", "green");
        ASSERT_TRUE(written && written->has_curve());
        EXPECT_EQ(int(written->curve().interpolation()), wire);
        ASSERT_EQ(written->curve().points_size(), 3);
        EXPECT_EQ(written->curve().points(1).x(), 0.4);
        EXPECT_EQ(written->curve().points(1).y(), 0.6);
        // Red holds a plain number in this document. Reading 1 afterwards shows that the edit of
        // green left its neighbour's value and kind alone.
        EXPECT_EQ(model.value("rgb_curves", "red")->number(), 1)
            << "the other channels are not touched";
    }
    // A number in the channel's place is replaced by a curve at the first edit.
    model.liveDrafts().setDraft({});
    panel.setChannel("red");
    // With the draft gone, red is again the number 1 of the last document, and this reads as a
    // curve without points.
    EXPECT_TRUE(panel.editor()->points().empty());
    panel.setPoints({style::CurvePoint(QUuid::createUuid(), 0.3, 0.2)},
                    style::ChangePhase::ongoing);
    ASSERT_TRUE(model.value("rgb_curves", "red")->has_curve());
    // There was no earlier curve to take an interpolation from, so the new one is written as
    // unspecified.
    EXPECT_EQ(model.value("rgb_curves", "red")->curve().interpolation(),
              v1::CURVE_INTERPOLATION_UNSPECIFIED);
}

// Two adjustments cover the small counts: one curve gives an editor without a channel control, and
// no curve gives neither, so callers have to expect null from both getters.
TEST_F(CustomPanelsTest, TheChannelControlShowsFromTwoCurvesOnAndTheEditorFromOne) {
    DevelopModel& model = makeModel();
    v1::Adjustment one;
    one.set_id("tone_curve");
    addCurve(one, "curve");
    addNumber(one, "amount");
    CurvesPanel single(model, one, &root);
    EXPECT_EQ(single.channelControl(), nullptr);
    ASSERT_NE(single.editor(), nullptr);
    EXPECT_EQ(single.controls()->shownParameters(), (std::vector<std::string>{"amount"}));

    v1::Adjustment none;
    none.set_id("flat");
    addNumber(none, "amount");
    CurvesPanel flat(model, none, &root);
    EXPECT_EQ(flat.channelControl(), nullptr);
    EXPECT_EQ(flat.editor(), nullptr);
    EXPECT_EQ(flat.selectedChannel(), nullptr);
    // Without a selected channel there is no parameter to write to, so the call has to return
    // without making a draft.
    flat.setPoints({style::CurvePoint(QUuid::createUuid(), 0.3, 0.2)}, style::ChangePhase::ongoing);
    EXPECT_TRUE(model.liveDrafts().draft().empty()) << "nothing is written";
}

// Besides the nine range parameters this adds near misses for the row filter. "shadows_extra"
// begins with "shadows_" and is left out of the rows although no wheel uses it; "shadowsless"
// lacks the underscore and stays, and so does "global_hue", since "global" is not a range.
v1::Adjustment colorGrading() {
    v1::Adjustment adjustment;
    adjustment.set_id("color_grading");
    adjustment.set_ui_hint("custom:color_grading");
    addNumber(adjustment, "global_hue", 0, 360);
    for (const char* range : {"shadows", "midtones", "highlights"}) {
        addNumber(adjustment, std::string(range) + "_hue", 0, 360);
        addNumber(adjustment, std::string(range) + "_saturation", 0, 100);
        addNumber(adjustment, std::string(range) + "_luminance");
    }
    addNumber(adjustment, "shadows_extra");
    addNumber(adjustment, "shadowsless");
    addNumber(adjustment, "balance");
    return adjustment;
}

TEST_F(CustomPanelsTest, TheGradingWheelsReadTheirRangesAndTheRowsLeaveThemOut) {
    DevelopModel& model = makeModel();
    GradingPanel panel(model, colorGrading(), &root);
    EXPECT_EQ(panel.controls()->shownParameters(),
              (std::vector<std::string>{"global_hue", "shadowsless", "balance"}));
    for (const char* range : GradingPanel::kRanges) {
        ASSERT_NE(panel.wheel(range), nullptr);
        EXPECT_EQ(panel.wheel(range)->value(), style::WheelValue{}) << range;
    }
    // The stored numbers hold one case each: a plain hue, a text in a number's place, ranges with
    // values missing, a negative luminance and a hue beyond its limit.
    model.setDocument(documentWith("color_grading", {{"shadows_hue", number(180)},
                                                     {"shadows_saturation", text("much")},
                                                     {"midtones_saturation", number(50)},
                                                     {"highlights_luminance", number(-25)},
                                                     {"highlights_hue", number(720)}}));
    struct Case {
        const char* range;
        style::WheelValue shown;
    };
    // Hue is divided by 360, saturation and luminance by 100: 180 gives 0.5, 50 gives 0.5 and -25
    // gives -0.25. The hue of 720 gives 2, so reading neither wraps nor clamps. The text and the
    // missing values read as 0.
    const Case cases[] = {
        {"shadows", {0.5, 0, 0}},
        {"midtones", {0, 0.5, 0}},
        {"highlights", {2, 0, -0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        EXPECT_EQ(panel.wheelValue(c.range), c.shown);
        EXPECT_EQ(panel.wheel(c.range)->value(), c.shown);
    }
    // One change writes the range's three numbers in one draft, unclamped,
    // replacing a value of another kind.
    panel.setWheel({0.25, 1.5, 0.1}, "shadows", style::ChangePhase::ongoing);
    // Three entries mean that the change touched no other range. The way back multiplies: 0.25 *
    // 360 = 90, 1.5 * 100 = 150 although the parameter ends at 100, and 0.1 * 100 = 10.
    EXPECT_EQ(model.liveDrafts().draft().size(), 3u);
    EXPECT_DOUBLE_EQ(model.value("color_grading", "shadows_hue")->number(), 90);
    EXPECT_DOUBLE_EQ(model.value("color_grading", "shadows_saturation")->number(), 150);
    EXPECT_DOUBLE_EQ(model.value("color_grading", "shadows_luminance")->number(), 10);
    // The wheel reads the draft back as the same value, so the two conversions are each other's
    // inverse even outside the limits.
    EXPECT_EQ(panel.wheel("shadows")->value(), (style::WheelValue{0.25, 1.5, 0.1}));
    EXPECT_EQ(GradingPanel::swatch(0.5), QColor::fromHsvF(0.5f, 0.55f, 0.8f));
}

// Ids are made as kind and band, such as "hue_red", for seven bands; magenta gets no parameter.
// Within a band brightness is added before hue and saturation, so the order the tests expect, hue,
// saturation, brightness, cannot come from the adjustment itself. The flag leaves out
// "brightness_cyan" alone.
v1::Adjustment hsl(bool withBrightnessCyan) {
    v1::Adjustment adjustment;
    adjustment.set_id("hsl");
    adjustment.set_ui_hint("custom:hsl");
    // Kinds first, bands inside, as the backend orders them: the rows still
    // come in kind order.
    for (const char* band : {"red", "orange", "yellow", "green", "cyan", "blue", "purple"})
        for (const char* kind : {"brightness", "hue", "saturation"})
            if (withBrightnessCyan || std::string(kind) + "_" + band != "brightness_cyan")
                addNumber(adjustment, std::string(kind) + "_" + band);
    return adjustment;
}

TEST_F(CustomPanelsTest, TheBandMarksFollowEveryValueAboveTheThreshold) {
    DevelopModel& model = makeModel();
    HSLPanel panel(model, hsl(true), &root);
    EXPECT_EQ(panel.band(), QStringLiteral("orange"));
    EXPECT_EQ(panel.picker()->selection(), QStringLiteral("orange"));
    // The picker shows eight bands although the adjustment has parameters for seven, so its bands
    // do not come from the parameters.
    ASSERT_EQ(panel.picker()->bands().size(), 8u);
    EXPECT_EQ(panel.picker()->bands()[1].id, QStringLiteral("orange"));
    EXPECT_DOUBLE_EQ(panel.picker()->bands()[4].hue, 0.5);
    EXPECT_EQ(panel.controls()->shownParameters(),
              (std::vector<std::string>{"hue_orange", "saturation_orange", "brightness_orange"}));
    EXPECT_TRUE(panel.changedBands().isEmpty());

    struct Case {
        const char* name;
        v1::ParameterValue value;
        bool marked;
    };
    // The size counts and not the sign: -0.5 marks the band, while 1e-10 is too small to count as
    // a change.
    const Case cases[] = {
        {"5 marks", number(5), true},
        {"1e-10 does not", number(1e-10), false},
        {"-0.5 does", number(-0.5), true},
        {"back to 0 does not", number(0), false},
        {"a text counts as 0", text("lots"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass replaces the whole document, so a mark left over from the case before would
        // make the count of changed bands wrong.
        model.setDocument(documentWith("hsl", {{"saturation_green", c.value}}));
        EXPECT_EQ(panel.changedBands().contains("green"), c.marked);
        EXPECT_EQ(panel.picker()->isChanged(3), c.marked);
        EXPECT_EQ(panel.changedBands().size(), c.marked ? 1 : 0);
    }
    // A draft marks its band before any commit.
    model.liveDrafts().setDraft({{Key{"hsl", "hue_magenta"}, number(2)}});
    // Index 7 is magenta, for which hsl() adds no parameter. The mark therefore follows the id of
    // the value and not the adjustment's definition.
    EXPECT_TRUE(panel.picker()->isChanged(7));
}

// The definition lacks one parameter of cyan and all of magenta's, so the same selection code is
// seen with two rows, three rows and none.
TEST_F(CustomPanelsTest, TheRowsAreTheSelectedBandsInKindOrderMissingOnesLeftOut) {
    DevelopModel& model = makeModel();
    HSLPanel panel(model, hsl(false), &root);
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"cyan", {"hue_cyan", "saturation_cyan"}},
        {"red", {"hue_red", "saturation_red", "brightness_red"}},
        {"magenta", {}},
    };
    for (const auto& [band, rows] : cases) {
        SCOPED_TRACE(band);
        // The picker takes an index, found here as the distance from the start of kBands. The
        // capture is written as "&band = band" because C++17 does not let a lambda capture a
        // structured binding by its name alone.
        panel.picker()->press(int(std::find_if(HSLPanel::kBands.begin(), HSLPanel::kBands.end(),
                                               [&band = band](const HSLPanel::Band& b) {
                                                   return b.id == std::string(band);
                                               }) -
                                  HSLPanel::kBands.begin()));
        EXPECT_EQ(panel.band(), QString::fromLatin1(band));
        EXPECT_EQ(panel.controls()->shownParameters(), rows);
    }
}

// The state of picking lives in the model. The button changes it there and shows what the model
// says, so both have to agree after every step.
TEST_F(CustomPanelsTest, TheEyedropperTogglesPickingAndFollowsTheModel) {
    DevelopModel& model = makeModel();
    v1::Adjustment adjustment;
    adjustment.set_id("white_balance");
    addNumber(adjustment, "temperature_k", 2000, 50000);
    addNumber(adjustment, "tint");
    WhiteBalancePanel panel(model, adjustment, &root);
    EXPECT_EQ(panel.controls()->shownParameters(),
              (std::vector<std::string>{"temperature_k", "tint"}));
    ASSERT_NE(panel.eyedropper(), nullptr);
    EXPECT_EQ(panel.eyedropper()->side(), 24);
    EXPECT_FALSE(panel.eyedropper()->isOn());
    panel.eyedropper()->click();
    EXPECT_TRUE(model.whiteBalancePick().picksWhiteBalance());
    EXPECT_TRUE(panel.eyedropper()->isOn());
    panel.eyedropper()->click();
    EXPECT_FALSE(model.whiteBalancePick().picksWhiteBalance());
    EXPECT_FALSE(panel.eyedropper()->isOn());
    // Picking is a mode beside the tools: turning it on and off leaves the edit tool selected.
    EXPECT_EQ(model.tool(), Tool::edit);
    // Picking turned on or off elsewhere shows on the button.
    model.whiteBalancePick().setPicksWhiteBalance(true);
    EXPECT_TRUE(panel.eyedropper()->isOn());
    // Picking a point ends the mode by itself, so the button goes off without another click.
    model.whiteBalancePick().pickWhiteBalance(0.5, 0.5);
    EXPECT_FALSE(panel.eyedropper()->isOn());
}

TEST_F(CustomPanelsTest, TheBlockChoosesThePanelByItsExactHint) {
    DevelopModel& model = makeModel();
    const std::pair<const char*, const char*> cases[] = {
        {"custom:curves", "palomir::develop::CurvesPanel"},
        {"custom:color_grading", "palomir::develop::GradingPanel"},
        {"custom:hsl", "palomir::develop::HSLPanel"},
        {"custom:white_balance", "palomir::develop::WhiteBalancePanel"},
        {"custom:Curves", "palomir::develop::ParameterControls"},
        {"", "palomir::develop::ParameterControls"},
    };
    for (const auto& [hint, className] : cases) {
        // Every case starts from the same curves adjustment, so the hint alone decides.
        // "custom:Curves" gets the general controls although the adjustment holds curves.
        v1::Adjustment adjustment = rgbCurves();
        adjustment.set_ui_hint(hint);
        // The panel is also a child of the root. The unique_ptr deletes it at the end of each
        // pass, and a deleted widget leaves its parent, so the root does not delete it again.
        std::unique_ptr<QWidget> panel(makeAdjustmentPanel(model, adjustment, &root));
        // Qt's class name includes the namespaces and tells the panel types apart without a cast
        // for each.
        EXPECT_STREQ(panel->metaObject()->className(), className) << hint;
    }
}

}  // namespace
}  // namespace palomir::develop::testing
