/*
 * Checks two readings of the parameter schema by table: whether a visibility rule shows a
 * parameter for the values an adjustment holds, and which SliderScale a NumberSchema turns into.
 * Small helpers build the protobuf messages, so that each case states just what sets it apart.
 * Schemas with bounds in order are kept apart from those with inverted or NaN bounds, because the
 * latter log a warning that one test has to count. That test swaps in its own Qt message handler
 * for the time of its conversions and collects the texts through a file-level pointer.
 */
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "palomir/develop/parameter_visibility.hpp"
#include "palomir/develop/schema_slider_scale.hpp"
#include "special_numbers.hpp"

namespace palomir::style {

// Failure messages show the whole scale.
void PrintTo(const SliderScale& scale, std::ostream* out) {
    *out << "soft [" << scale.soft().lower << ", " << scale.soft().upper << "] hard ["
         << scale.hard().lower << ", " << scale.hard().upper << "] default " << scale.defaultValue()
         << " step " << scale.step() << " unit " << static_cast<int>(scale.unit()) << " spacing "
         << static_cast<int>(scale.spacing());
}

}  // namespace palomir::style

namespace palomir::develop {
namespace {

using style::ClosedRange;
using style::SliderScale;
using Unit = SliderScale::Unit;
using Spacing = SliderScale::Spacing;

using palomir::testing::k_nan;

// An empty values list still leaves a rule on the parameter, since mutable_visibility() creates
// the message. That is what separates a rule listing nothing, which hides the parameter, from no
// rule, which shows it.
v1::Parameter ruled(const std::string& on, const std::vector<std::string>& values) {
    v1::Parameter parameter;
    parameter.set_id("strength");
    v1::Visibility* rule = parameter.mutable_visibility();
    rule->set_parameter(on);
    for (const std::string& value : values) rule->add_values(value);
    return parameter;
}

v1::ParameterValue enumeration(const std::string& id) {
    v1::ParameterValue value;
    value.set_enumeration(id);
    return value;
}

v1::ParameterValue number(double n) {
    v1::ParameterValue value;
    value.set_number(n);
    return value;
}

// One point is enough: the visibility cases only need a value that is not an enumeration.
v1::ParameterValue curve() {
    v1::ParameterValue value;
    v1::CurvePoint* point = value.mutable_curve()->add_points();
    point->set_x(0.5);
    point->set_y(0.5);
    return value;
}

// Carries a text like an enumeration does, so a case can show that the kind of value counts and
// not just its text.
v1::ParameterValue reference(const std::string& text) {
    v1::ParameterValue value;
    value.set_reference(text);
    return value;
}

// What "method" holds in the adjustment's values: none means no values at
// all, an unset value means an entry that holds nothing.
struct Held {
    const char* name;
    std::optional<ParameterValues> values;
};

// A map with a single entry; under another id than the rule's it stands for values in which the
// ruling parameter is missing.
ParameterValues holding(const std::string& id, const v1::ParameterValue& value) {
    ParameterValues values;
    values[id] = value;
    return values;
}

// The rule compares its list with one text: the enumeration's id, or the empty text when there are
// no values, no entry or another kind of value. With "ai" and "" listed, number(1) reads as "" and
// shows the parameter, while the enumeration "AI" reads as "AI" and hides it, as case matters. A
// reference holding "ai" also reads as "", so a rule listing just "ai" hides the parameter.
TEST(ParameterVisibilityTest, TheRuleListsTheEnumerationTextOrTheEmptyText) {
    const Held held[] = {
        {"noValues", std::nullopt},
        {"noEntry", holding("amount", number(3))},
        {"ai", holding("method", enumeration("ai"))},
        {"classical", holding("method", enumeration("classical"))},
        {"AI", holding("method", enumeration("AI"))},
        {"emptyEnumeration", holding("method", enumeration(""))},
        {"number", holding("method", number(1))},
        {"curve", holding("method", curve())},
        {"referenceAi", holding("method", reference("ai"))},
        {"unset", holding("method", v1::ParameterValue())},
    };
    struct RuleCase {
        const char* name;
        std::optional<v1::Parameter> parameter;  // none: a parameter without a rule
        QStringList visibleFor;                  // the names of `held` that show it
    };
    // The last case rules on "mode", which no held state contains, so its text is empty in all of
    // them and "ai" never matches.
    const RuleCase cases[] = {
        {"noRule",
         std::nullopt,
         {"noValues", "noEntry", "ai", "classical", "AI", "emptyEnumeration", "number", "curve",
          "referenceAi", "unset"}},
        {"ai", ruled("method", {"ai"}), {"ai"}},
        {"aiOrEmpty",
         ruled("method", {"ai", ""}),
         {"noValues", "noEntry", "ai", "emptyEnumeration", "number", "curve", "referenceAi",
          "unset"}},
        {"nothingListed", ruled("method", {}), {}},
        {"anotherParameter", ruled("mode", {"ai"}), {}},
    };
    for (const RuleCase& c : cases) {
        // Without a rule in the case, this plain parameter with nothing but an id is what gets
        // tested.
        v1::Parameter parameter;
        parameter.set_id("strength");
        if (c.parameter) parameter = *c.parameter;
        for (const Held& h : held) {
            SCOPED_TRACE(std::string(c.name) + " with " + h.name);
            // Comparing with contains() checks the hidden combinations as strictly as the visible
            // ones. A misspelt name in visibleFor would make the test fail, not pass unnoticed, as
            // long as the parameter is shown for that state.
            EXPECT_EQ(isVisible(parameter, h.values ? &*h.values : nullptr),
                      c.visibleFor.contains(QString::fromLatin1(h.name)));
        }
    }
}

// Unit and display scale are plain ints so that cases can pass numbers outside the enums, such as
// 42, 9 or -2, as a message with unknown enum values would hold them.
v1::NumberSchema schema(double softMinimum, double softMaximum, double hardMinimum,
                        double hardMaximum, double defaultValue, double step, int unit = 0,
                        int displayScale = 0) {
    v1::NumberSchema s;
    s.set_soft_minimum(softMinimum);
    s.set_soft_maximum(softMaximum);
    s.set_hard_minimum(hardMinimum);
    s.set_hard_maximum(hardMaximum);
    s.set_default_value(defaultValue);
    s.set_step(step);
    s.set_unit(static_cast<v1::Unit>(unit));
    s.set_display_scale(static_cast<v1::DisplayScale>(displayScale));
    return s;
}

// The expected scale is built directly with SliderScale's constructor, so a case compares the
// conversion with a scale that never went through a schema.
struct ScaleCase {
    const char* name;
    v1::NumberSchema schema;
    SliderScale scale;
};

// A step of zero, below zero or NaN becomes 1, since a slider cannot move by it. Unknown units
// fall back to none and unknown display scales to linear, so a schema with newer enum numbers
// still gives a usable slider.
TEST(SchemaSliderScaleTest, RangesDefaultStepUnitAndSpacingComeFromTheSchema) {
    const ScaleCase cases[] = {
        {"exposure", schema(-5, 5, -10, 10, 0, 0.01, v1::UNIT_EV, v1::DISPLAY_SCALE_LINEAR),
         SliderScale({-5, 5}, {-10, 10}, 0, 0.01, Unit::stops, Spacing::linear)},
        {"stepZero", schema(0, 100, 0, 100, 50, 0),
         SliderScale({0, 100}, {0, 100}, 50, 1, Unit::none, Spacing::linear)},
        {"stepNegative", schema(0, 100, 0, 100, 50, -0.5),
         SliderScale({0, 100}, {0, 100}, 50, 1, Unit::none, Spacing::linear)},
        {"stepNaN", schema(0, 100, 0, 100, 50, k_nan),
         SliderScale({0, 100}, {0, 100}, 50, 1, Unit::none, Spacing::linear)},
        {"unitUnspecified", schema(0, 1, 0, 1, 0, 0.1, v1::UNIT_UNSPECIFIED),
         SliderScale({0, 1}, {0, 1}, 0, 0.1, Unit::none, Spacing::linear)},
        {"unitNone", schema(0, 1, 0, 1, 0, 0.1, v1::UNIT_NONE),
         SliderScale({0, 1}, {0, 1}, 0, 0.1, Unit::none, Spacing::linear)},
        {"unitKelvin", schema(2000, 12000, 1000, 50000, 5500, 10, v1::UNIT_KELVIN),
         SliderScale({2000, 12000}, {1000, 50000}, 5500, 10, Unit::kelvin, Spacing::linear)},
        {"unitPercent", schema(-100, 100, -100, 100, 0, 1, v1::UNIT_PERCENT),
         SliderScale({-100, 100}, {-100, 100}, 0, 1, Unit::percent, Spacing::linear)},
        {"unitDegrees", schema(-45, 45, -180, 180, 0, 0.01, v1::UNIT_DEGREES),
         SliderScale({-45, 45}, {-180, 180}, 0, 0.01, Unit::degrees, Spacing::linear)},
        {"unit42", schema(0, 1, 0, 1, 0, 0.1, 42),
         SliderScale({0, 1}, {0, 1}, 0, 0.1, Unit::none, Spacing::linear)},
        {"scaleUnspecified", schema(0, 1, 0, 1, 0, 0.1, 0, v1::DISPLAY_SCALE_UNSPECIFIED),
         SliderScale({0, 1}, {0, 1}, 0, 0.1, Unit::none, Spacing::linear)},
        {"scaleLogarithmic", schema(0.1, 10, 0.01, 100, 1, 0.01, 0, v1::DISPLAY_SCALE_LOGARITHMIC),
         SliderScale({0.1, 10}, {0.01, 100}, 1, 0.01, Unit::none, Spacing::logarithmic)},
        {"scaleSymmetricLogarithmic",
         schema(-50, 50, -100, 100, 0, 0.5, 0, v1::DISPLAY_SCALE_SYMMETRIC_LOGARITHMIC),
         SliderScale({-50, 50}, {-100, 100}, 0, 0.5, Unit::none, Spacing::symmetricLogarithmic)},
        {"scale9", schema(0, 1, 0, 1, 0, 0.1, 0, 9),
         SliderScale({0, 1}, {0, 1}, 0, 0.1, Unit::none, Spacing::linear)},
        {"scaleNegative", schema(0, 1, 0, 1, 0, 0.1, -1, -2),
         SliderScale({0, 1}, {0, 1}, 0, 0.1, Unit::none, Spacing::linear)},
        // A soft range wider than the hard one is kept as given.
        {"softBeyondHard", schema(-10, 10, -5, 5, 0, 1),
         SliderScale({-10, 10}, {-5, 5}, 0, 1, Unit::none, Spacing::linear)},
        {"singlePoint", schema(3, 3, 3, 3, 3, 1),
         SliderScale({3, 3}, {3, 3}, 3, 1, Unit::none, Spacing::linear)},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sliderScale(c.schema), c.scale);
    }
}

// A Qt message handler is a plain function and cannot capture the test's list, so the list is
// reached through this pointer. Null means that nothing is being collected.
QStringList* warnings = nullptr;

// Keeps warnings of the schema category alone; everything else that arrives while it is installed
// is dropped, not passed on to the previous handler.
void keepWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (warnings && type == QtWarningMsg &&
        QString::fromLatin1(context.category) == QLatin1String("palomir.develop.schema")) {
        warnings->append(message);
    }
}

// The only test of this program that converts bounds out of order, so the
// single warning of the run is its own.
TEST(SchemaSliderScaleTest, BoundsOutOfOrderComeOutOrderedAndAreLoggedOnce) {
    // Inverted bounds are swapped: soft 5 to -5 becomes -5 to 5. If one bound is NaN the other is
    // used for both, so NaN to 5 becomes 5 to 5; if both are NaN the range is 0 to 0. Soft and
    // hard ranges are repaired independently, and the default value stays as given.
    const ScaleCase cases[] = {
        {"softInverted", schema(5, -5, -10, 10, 0, 0.1, v1::UNIT_EV),
         SliderScale({-5, 5}, {-10, 10}, 0, 0.1, Unit::stops, Spacing::linear)},
        {"hardInverted", schema(-5, 5, 10, -10, 0, 0.1),
         SliderScale({-5, 5}, {-10, 10}, 0, 0.1, Unit::none, Spacing::linear)},
        {"bothInverted", schema(100, 0, 200, -200, 50, 1, v1::UNIT_PERCENT),
         SliderScale({0, 100}, {-200, 200}, 50, 1, Unit::percent, Spacing::linear)},
        {"softMinimumNaN", schema(k_nan, 5, -10, 10, 0, 1),
         SliderScale({5, 5}, {-10, 10}, 0, 1, Unit::none, Spacing::linear)},
        {"hardMaximumNaN", schema(-5, 5, -10, k_nan, 0, 1),
         SliderScale({-5, 5}, {-10, -10}, 0, 1, Unit::none, Spacing::linear)},
        {"softNaN", schema(k_nan, k_nan, -10, 10, 0, 1),
         SliderScale({0, 0}, {-10, 10}, 0, 1, Unit::none, Spacing::linear)},
    };
    QStringList logged;
    // Set before the handler is installed, so the first warning already has a list to go to.
    warnings = &logged;
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SliderScale scale = sliderScale(c.schema);
        EXPECT_EQ(scale, c.scale);
        // Comparisons with NaN are false, so these two checks also fail if a NaN bound gets
        // through.
        EXPECT_LE(scale.soft().lower, scale.soft().upper);
        EXPECT_LE(scale.hard().lower, scale.hard().upper);
    }
    // The handler is restored and the pointer cleared before the assertion below, which may leave
    // the test early; otherwise later messages would be appended to a list that no longer exists.
    qInstallMessageHandler(previous);
    warnings = nullptr;
    // All six schemas need repair, yet one warning is expected: the logging happens once, not once
    // per schema. The assertion also guards the access to logged[0].
    ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
    EXPECT_TRUE(logged[0].contains("put in order")) << logged[0].toStdString();
}

}  // namespace
}  // namespace palomir::develop
