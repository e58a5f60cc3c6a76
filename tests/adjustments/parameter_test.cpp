/*
 * Tests the functions that work on one adjustment's values: defaults, validation, clamping,
 * implied values, reference ids and the typed accessors. Most validation tests take
 * default_values() of a descriptor, change one or two entries and look at the status that
 * validate() returns. Bad input to validate() comes back as an Error that names the parameter and
 * the reason. Misuse of nearest_value, reference_kind_name and the accessors is a programming
 * error instead and ends the process, so those cases are death tests.
 */
#include "palomir/adjustments/parameter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "palomir/adjustments/descriptor.hpp"
#include "special_numbers.hpp"

namespace palomir::adjustments {
namespace {

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

// Builds the part that the refusals share. Cases about a number's range add minimum and maximum,
// and the enumeration case adds the list of values.
Error parameter_error(std::string_view adjustment, std::string_view parameter, std::string reason) {
    return Error(ErrorCode::invalid_parameter, "invalid adjustment parameter")
        .with_detail("adjustment", std::string(adjustment))
        .with_detail("parameter", std::string(parameter))
        .with_detail("reason", std::move(reason));
}

// Leaves the interpolation at the default that CurveValue gives it, so the tests using it vary
// nothing but the points.
CurveValue curve_of(std::vector<CurvePoint> points) {
    return CurveValue{.points = std::move(points)};
}

// Points on the diagonal from (0, 0) to (1, 1). The count must be 2 or more for a usable curve:
// with 1, the division is 0 / 0 and the point is NaN. For 21 points the inputs are 0.05 apart, far
// above the minimum spacing of 0.001, so such a curve can be refused for its count alone.
std::vector<CurvePoint> evenly_spaced(std::size_t count) {
    std::vector<CurvePoint> points;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(count - 1);
        points.push_back({x, x});
    }
    return points;
}

// One change to an adjustment's defaults and the error it must cause. The descriptor is held by
// reference, so it has to outlive the test run; the cases are built before the tests start and
// read when they run.
struct RefusalCase {
    std::string name;
    const AdjustmentDescriptor& descriptor;
    std::string parameter;                // the entry to change
    std::optional<ParameterValue> value;  // nothing removes the entry
    Error expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name. Without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// Starts from defaults that are valid by themselves, so the changed entry is the sole fault and
// the error can be compared whole.
TEST_P(Refusals, NameTheParameterAndTheReason) {
    const RefusalCase& c = GetParam();
    AdjustmentValues values = default_values(c.descriptor);
    if (c.value) {
        // Replaces the entry or adds it when the id is absent; the stray_entry case relies on the
        // adding, as exposure has no brightness.
        values.insert_or_assign(c.parameter, *c.value);
    } else {
        values.erase(c.parameter);
    }
    const Status status = validate(c.descriptor, values);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.expected) << describe_error(status.error());
}

// The text expected in the values detail of the error. The order of the modes and the comma with a
// space are part of the comparison.
const std::string k_white_balance_modes =
    "as_shot, daylight, cloudy, shade, tungsten, fluorescent, flash, custom";

// The cases just outside a range use std::nextafter, so the bounds are tested to the last bit: the
// next double above 50000 prints as 50000.00000000001. Infinities and NaN are reported as not
// finite, and a negative NaN prints without its sign. Points are counted from 0, so inputs 0.2 and
// 0.2005, a gap of 0.0005 where 0.001 is needed, blame point 1. The last argument turns each name
// into part of the test's name, so names must be unique and keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Validate, Refusals,
    ::testing::Values(
        RefusalCase{
            "stray_entry", exposure_descriptor(), "brightness", 1.0,
            parameter_error("exposure", "brightness", "the adjustment has no such parameter")},
        RefusalCase{"missing", tone_descriptor(), "shadows", std::nullopt,
                    parameter_error("tone", "shadows", "the value is missing")},
        RefusalCase{"number_of_another_kind", exposure_descriptor(), "exposure_ev",
                    std::string("bright"),
                    parameter_error("exposure", "exposure_ev", "the value is not a number")},
        RefusalCase{"above_maximum", white_balance_descriptor(), "temperature_k",
                    std::nextafter(50000.0, k_infinity),
                    parameter_error("white_balance", "temperature_k",
                                    "50000.00000000001 is outside [2000, 50000]")
                        .with_detail("minimum", 2000.0)
                        .with_detail("maximum", 50000.0)},
        RefusalCase{
            "below_minimum", exposure_descriptor(), "exposure_ev",
            std::nextafter(-18.0, -k_infinity),
            parameter_error("exposure", "exposure_ev", "-18.000000000000004 is outside [-18, 18]")
                .with_detail("minimum", -18.0)
                .with_detail("maximum", 18.0)},
        RefusalCase{
            "fraction_outside", highlight_recovery_descriptor(), "clipping_threshold", 49.9,
            parameter_error("highlight_recovery", "clipping_threshold", "49.9 is outside [50, 100]")
                .with_detail("minimum", 50.0)
                .with_detail("maximum", 100.0)},
        RefusalCase{"positive_infinity", exposure_descriptor(), "exposure_ev", k_infinity,
                    parameter_error("exposure", "exposure_ev", "inf is not finite")
                        .with_detail("minimum", -18.0)
                        .with_detail("maximum", 18.0)},
        RefusalCase{"negative_infinity", exposure_descriptor(), "exposure_ev", -k_infinity,
                    parameter_error("exposure", "exposure_ev", "-inf is not finite")
                        .with_detail("minimum", -18.0)
                        .with_detail("maximum", 18.0)},
        RefusalCase{"nan", exposure_descriptor(), "exposure_ev", k_nan,
                    parameter_error("exposure", "exposure_ev", "nan is not finite")
                        .with_detail("minimum", -18.0)
                        .with_detail("maximum", 18.0)},
        RefusalCase{"negative_nan", exposure_descriptor(), "exposure_ev", -k_nan,
                    parameter_error("exposure", "exposure_ev", "nan is not finite")
                        .with_detail("minimum", -18.0)
                        .with_detail("maximum", 18.0)},
        RefusalCase{
            "enumeration_of_another_kind", white_balance_descriptor(), "mode", 1.0,
            parameter_error("white_balance", "mode", "the value is not an enumeration value")},
        RefusalCase{"enumeration_letter_case", white_balance_descriptor(), "mode",
                    std::string("Daylight"),
                    parameter_error("white_balance", "mode", "'Daylight' is not a value")
                        .with_detail("values", k_white_balance_modes)},
        RefusalCase{"curve_of_another_kind", tone_curve_descriptor(), "curve", 0.5,
                    parameter_error("tone_curve", "curve", "the value is not a curve")},
        RefusalCase{"curve_of_one_point", tone_curve_descriptor(), "curve", curve_of({{0.5, 0.5}}),
                    parameter_error("tone_curve", "curve", "a curve has 2 to 20 points, not 1")},
        RefusalCase{"curve_of_21_points", rgb_curves_descriptor(), "green",
                    curve_of(evenly_spaced(21)),
                    parameter_error("rgb_curves", "green", "a curve has 2 to 20 points, not 21")},
        RefusalCase{"curve_inputs_too_close", tone_curve_descriptor(), "curve",
                    curve_of({{0.2, 0}, {0.2005, 1}}),
                    parameter_error("tone_curve", "curve",
                                    "the input of point 1 is not at least 0.001 above the last")},
        RefusalCase{"curve_inputs_falling", tone_curve_descriptor(), "curve",
                    curve_of({{0.5, 0}, {0.4, 1}}),
                    parameter_error("tone_curve", "curve",
                                    "the input of point 1 is not at least 0.001 above the last")},
        RefusalCase{"curve_point_out_of_range", tone_curve_descriptor(), "curve",
                    curve_of({{0, 0}, {0.1, 0.1}, {0.2, 0.2}, {0.5, 1.5}, {1, 1}}),
                    parameter_error("tone_curve", "curve",
                                    "point 3 (0.5, 1.5) is not within [0, 1] on both axes")},
        // The range of a point is tested before its spacing.
        RefusalCase{"curve_range_before_spacing", tone_curve_descriptor(), "curve",
                    curve_of({{0.5, 0}, {0.5, -0.25}}),
                    parameter_error("tone_curve", "curve",
                                    "point 1 (0.5, -0.25) is not within [0, 1] on both axes")},
        RefusalCase{"curve_point_nan", tone_curve_descriptor(), "curve",
                    curve_of({{0, k_nan}, {1, 1}}),
                    parameter_error("tone_curve", "curve",
                                    "point 0 (0, nan) is not within [0, 1] on both axes")},
        RefusalCase{"reference_of_another_kind", lut_descriptor(), "lut", std::string("abc"),
                    parameter_error("lut", "lut", "the value is not a reference")},
        RefusalCase{"reference_upper_case", lens_correction_descriptor(), "profile",
                    Reference("0123456789ABCDEF0123456789ABCDEF"),
                    parameter_error("lens_correction", "profile",
                                    "the reference is not empty or 32 lower-case hexadecimal "
                                    "digits")},
        RefusalCase{"reference_too_short", lut_descriptor(), "lut",
                    Reference("0123456789abcdef0123456789abcde"),
                    parameter_error("lut", "lut",
                                    "the reference is not empty or 32 lower-case hexadecimal "
                                    "digits")}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(Validate, AStrayEntryIsReportedBeforeAMissingOne) {
    // One stray id sorts before contrast, the missing parameter, and the other after it. Both must
    // win, which shows that stray entries are looked for first and not in one walk over the sorted
    // ids.
    for (const std::string stray : {"aaa", "zzz"}) {
        AdjustmentValues values = default_values(tone_descriptor());
        values.erase("contrast");
        values.emplace(stray, 0.0);
        const Status status = validate(tone_descriptor(), values);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(),
                  parameter_error("tone", stray, "the adjustment has no such parameter"));
    }
}

TEST(Validate, StrayEntriesAreVisitedInIdOrder) {
    AdjustmentValues values = default_values(exposure_descriptor());
    values.emplace("zeta", 0.0);
    // Added last but sorts first, so the report must follow the order of the ids and not that of
    // insertion.
    values.emplace("alpha", 0.0);
    const Status status = validate(exposure_descriptor(), values);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().details().at("parameter"), DetailValue(std::string("alpha")));
}

TEST(Validate, ParametersAreTestedInDeclarationOrder) {
    // hot_pixels declares ratio before detection, though "detection" sorts first.
    AdjustmentValues values = default_values(hot_pixels_descriptor());
    values.insert_or_assign("detection", std::string("pairs"));
    // The hard maximum of ratio is 64, so 100 is refused. Reporting detection instead would mean
    // that the map's order was followed.
    values.insert_or_assign("ratio", 100.0);
    const Status status = validate(hot_pixels_descriptor(), values);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().details().at("parameter"), DetailValue(std::string("ratio")));
}

TEST(Validate, AcceptsTheEdgesOfEveryRange) {
    AdjustmentValues values = default_values(white_balance_descriptor());
    // The upper bound of one parameter and the lower bound of another: both ends of a range belong
    // to it.
    values.insert_or_assign("temperature_k", 50000.0);
    values.insert_or_assign("tint", -150.0);
    EXPECT_TRUE(validate(white_balance_descriptor(), values).ok());

    values = default_values(crop_rotate_descriptor());
    values.insert_or_assign("crop_left", -0.0);  // negative zero counts as 0
    EXPECT_TRUE(validate(crop_rotate_descriptor(), values).ok());

    values = default_values(tone_curve_descriptor());
    // 20 points is the largest count allowed; the refusal cases use 21.
    values.insert_or_assign("curve", curve_of(evenly_spaced(20)));
    EXPECT_TRUE(validate(tone_curve_descriptor(), values).ok());
    // The inputs are exactly 0.001 apart, the smallest gap allowed, and the first is a negative
    // zero, which is within [0, 1]. The outputs fall from 1 to 0, as the rising order is asked of
    // the inputs alone.
    values.insert_or_assign("curve", curve_of({{-0.0, 1}, {0.001, 0}}));
    EXPECT_TRUE(validate(tone_curve_descriptor(), values).ok());
    // The interpolation is not tested.
    values.insert_or_assign("curve",
                            CurveValue{.points = {{0, 0}, {1, 1}},
                                       .interpolation = static_cast<CurveInterpolation>(9)});
    EXPECT_TRUE(validate(tone_curve_descriptor(), values).ok());

    values = default_values(lut_descriptor());
    values.insert_or_assign("lut", Reference("0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE(validate(lut_descriptor(), values).ok());
}

// A mode can imply a temperature, but validate() tests each value against its own schema and does
// not compare the two. So 9000, inside [2000, 50000], passes next to tungsten.
TEST(Validate, PresetModesMayHoldAnyValidTemperature) {
    AdjustmentValues values = default_values(white_balance_descriptor());
    values.insert_or_assign("mode", std::string("tungsten"));
    values.insert_or_assign("temperature_k", 9000.0);
    EXPECT_TRUE(validate(white_balance_descriptor(), values).ok());
}

// The refusal cases depend on this: if some defaults were invalid, their single change would no
// longer be the sole fault. The equal sizes show that there is one entry per parameter and none
// besides.
TEST(DefaultValues, EveryAdjustmentsDefaultsValidate) {
    for (const AdjustmentDescriptor* descriptor : adjustment_catalogue()) {
        const AdjustmentValues values = default_values(*descriptor);
        EXPECT_EQ(values.size(), descriptor->parameters.size()) << descriptor->id;
        EXPECT_TRUE(validate(*descriptor, values).ok()) << descriptor->id;
    }
}

TEST(DefaultValues, FollowTheSchemas) {
    const AdjustmentValues lens = default_values(lens_correction_descriptor());
    // The default reference is the empty one, which validate() accepts although
    // is_reference_id("") is false.
    EXPECT_EQ(lens.reference("profile"), Reference());
    EXPECT_EQ(lens.number("distortion"), 100);
    const AdjustmentValues curve = default_values(tone_curve_descriptor());
    EXPECT_EQ(curve.curve("curve"),
              (CurveValue{{{0, 0}, {1, 1}}, CurveInterpolation::monotone_spline}));
    EXPECT_EQ(curve.enumeration("preserve_colors"), "luminance");
}

// Values outside move to the nearer bound, 60000 to 50000 and 1000 to 2000, while 5503.7 comes
// back untouched instead of being rounded to a step. An infinity is clamped like a large number.
TEST(NearestValue, ClampsIntoTheHardRangeWithoutRounding) {
    const AdjustmentDescriptor& wb = white_balance_descriptor();
    EXPECT_EQ(nearest_value(wb, "temperature_k", 60000), 50000);
    EXPECT_EQ(nearest_value(wb, "temperature_k", 1000), 2000);
    EXPECT_EQ(nearest_value(wb, "temperature_k", 5503.7), 5503.7);
    EXPECT_EQ(nearest_value(wb, "tint", -k_infinity), -150);
}

// GoogleTest runs suites whose names end in DeathTest first, before other tests can start threads.
// The expected texts are regular expressions, hence the escaped parentheses.
TEST(NearestValueDeathTest, RefusesNanAndParametersThatAreNoNumbers) {
    const AdjustmentDescriptor& wb = white_balance_descriptor();
    EXPECT_DEATH(nearest_value(wb, "temperature_k", k_nan),
                 "assertion failed: !std::isnan\\(value\\): the value is a number");
    EXPECT_DEATH(nearest_value(wb, "mode", 1),
                 "assertion failed: schema != nullptr && "
                 "std::holds_alternative<NumberSchema>\\(schema->schema\\): "
                 "the parameter is a number");
    // An unknown parameter trips the same assertion as one of another kind, through the null check
    // in its first half.
    EXPECT_DEATH(nearest_value(wb, "warmth", 1), "the parameter is a number");
}

// The result is optional, which keeps an implied 0, as for the tint of tungsten, apart from no
// implied value at all. There are three ways to get nothing: the value implies nothing for that
// parameter, the value is unknown, or the parameter is not among those it implies.
TEST(ImpliedValue, ReadsThePresetsOfTheWhiteBalance) {
    const auto& mode =
        std::get<EnumerationSchema>(find_parameter(white_balance_descriptor(), "mode")->schema);
    EXPECT_EQ(implied_value(mode, "fluorescent", "temperature_k"), 3800);
    EXPECT_EQ(implied_value(mode, "fluorescent", "tint"), 21);
    EXPECT_EQ(implied_value(mode, "tungsten", "tint"), 0);
    EXPECT_EQ(implied_value(mode, "as_shot", "temperature_k"), std::nullopt);
    EXPECT_EQ(implied_value(mode, "moonlight", "temperature_k"), std::nullopt);
    EXPECT_EQ(implied_value(mode, "daylight", "exposure"), std::nullopt);
}

// The empty string is no id here, though an empty reference is valid as a parameter's value. The
// other refusals are 33 digits, a letter g, and upper case in the first half.
TEST(IsReferenceId, AcceptsExactlyThirtyTwoLowerCaseHexDigits) {
    EXPECT_TRUE(is_reference_id("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(is_reference_id(""));
    EXPECT_FALSE(is_reference_id("0123456789abcdef0123456789abcdef0"));
    EXPECT_FALSE(is_reference_id("0123456789abcdeg0123456789abcdef"));
    EXPECT_FALSE(is_reference_id("0123456789ABCDEF0123456789abcdef"));
}

TEST(ReferenceKindName, NamesBothKinds) {
    EXPECT_EQ(reference_kind_name(ReferenceKind::lut), "lut");
    EXPECT_EQ(reference_kind_name(ReferenceKind::lens_profile), "lens_profile");
    // The cast makes a value that neither enumerator has, to reach the assertion behind the known
    // kinds.
    EXPECT_DEATH(reference_kind_name(static_cast<ReferenceKind>(2)),
                 "assertion failed: false: unknown reference kind");
}

// A wrong read of the value map and the assertion text it must leave. The report is used as a
// regular expression, so special characters in a new one need escaping.
struct AccessorCase {
    std::string name;
    std::function<void(const AdjustmentValues&)> read;
    std::string report;
};

void PrintTo(const AccessorCase& c, std::ostream* os) { *os << c.name; }

class AccessorDeathTest : public ::testing::TestWithParam<AccessorCase> {};

// Two entries are enough for both sorts of misuse: an id that is absent, and an id whose value is
// of another kind than the accessor wants. The read happens in the child process, so the abort
// does not end the test run.
TEST_P(AccessorDeathTest, AMissOfAValidatedMapIsAProgrammingError) {
    AdjustmentValues values;
    values.emplace("number", 1.0);
    values.emplace("text", std::string("a"));
    EXPECT_DEATH(GetParam().read(values), GetParam().report);
}

// Each lambda drops the result, since the call itself must abort. The reports differ by cause: an
// absent id is reported as having no value, and a value of the wrong kind by the kind that was
// asked for.
INSTANTIATE_TEST_SUITE_P(
    Accessors, AccessorDeathTest,
    ::testing::Values(
        AccessorCase{"number_missing", [](const auto& v) { v.number("absent"); },
                     "assertion failed: value != nullptr: the parameter has no value"},
        AccessorCase{"enumeration_missing", [](const auto& v) { v.enumeration("absent"); },
                     "assertion failed: value != nullptr: the parameter has no value"},
        AccessorCase{"number_of_text", [](const auto& v) { v.number("text"); },
                     "assertion failed: number != nullptr: the parameter is not a number"},
        AccessorCase{"enumeration_of_number", [](const auto& v) { v.enumeration("number"); },
                     "assertion failed: name != nullptr: the parameter is not an enumeration "
                     "value"},
        AccessorCase{"curve_of_number", [](const auto& v) { v.curve("number"); },
                     "assertion failed: curve != nullptr: the parameter is not a curve"},
        AccessorCase{"reference_of_text", [](const auto& v) { v.reference("text"); },
                     "assertion failed: reference != nullptr: the parameter is not a "
                     "reference"}),
    [](const ::testing::TestParamInfo<AccessorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace palomir::adjustments
