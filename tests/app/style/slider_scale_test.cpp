/*
 * Checks how SliderScale turns a value into a place on a slider track and back, and how it rounds
 * and limits values on the way. The free functions transformed() and untransformed() carry the
 * spacing formulas, and position() and value() are tested on top of them with the same spacings.
 * Tables hold the inputs and hand-worked results, with NaN, infinities and zero-width ranges
 * beside ordinary numbers. SCOPED_TRACE names the row in a failure message, because the rows of a
 * table share one assertion.
 */
#include "palomir/style/slider_scale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "special_numbers.hpp"

namespace palomir::style {
namespace {

using Unit = SliderScale::Unit;
using Spacing = SliderScale::Spacing;

using palomir::testing::k_infinity;
using palomir::testing::k_nan;
// ln of the smallest positive normal double.
constexpr double kLogarithmicLeftEnd = -708.3964185322641;

// Unit, spacing and the default of 0 are fixed here, so tests that use this helper depend on the
// range and the step alone.
SliderScale linear(double lower, double upper, double step) {
    return SliderScale({lower, upper}, 0.0, step, Unit::none, Spacing::linear);
}

// NaN belongs in this list because a comparison with it is false: a guard written as "step <= 0"
// would let it through, while "not above zero" catches it. The 0.25 case shows that a valid step
// is kept unchanged.
TEST(SliderScale, AStepNotAboveZeroIsStoredAsOne) {
    for (const double step : {0.0, -0.5, k_nan, -k_infinity}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(linear(0, 10, step).step(), 1.0);
    }
    EXPECT_EQ(linear(0, 10, 0.25).step(), 0.25);
}

// The shorter constructor must give the same object as naming the soft range twice. The two
// inequalities then show that the hard range and the unit both take part in equality.
TEST(SliderScale, TheHardRangeDefaultsToTheSoftOne) {
    const SliderScale scale({-1, 1}, 0.0, 0.1, Unit::stops, Spacing::linear);
    EXPECT_EQ(scale.hard(), (ClosedRange{-1, 1}));
    EXPECT_EQ(scale, SliderScale({-1, 1}, {-1, 1}, 0.0, 0.1, Unit::stops, Spacing::linear));
    EXPECT_NE(scale, SliderScale({-1, 1}, {-2, 2}, 0.0, 0.1, Unit::stops, Spacing::linear));
    EXPECT_NE(scale, SliderScale({-1, 1}, 0.0, 0.1, Unit::none, Spacing::linear));
}

// Equality follows floating-point rules, under which NaN differs from itself. Code that compares
// an old scale with a new one to detect a change will therefore see a change whenever a field is
// NaN.
TEST(SliderScale, ANaNFieldMakesAScaleUnequalToItself) {
    const SliderScale scale({0, 1}, k_nan, 0.1, Unit::none, Spacing::linear);
    EXPECT_FALSE(scale == scale);
}

// The logarithmic spacing raises its input to the smallest positive normal double before taking
// ln, so zero, negatives and subnormals share one finite left end instead of giving minus infinity
// or NaN. The symmetric spacing is sign(v) · ln(1 + |v| / step): -1.5 with step 0.5 gives -ln(1 +
// 3) = -ln 4. NaN passes through each of the three spacings.
TEST(SliderScale, TransformsAtOrdinaryDegenerateAndNaNInputs) {
    struct Case {
        const char* name;
        Spacing spacing;
        double value;
        double step;
        double expected;
    };
    const std::vector<Case> cases = {
        {"linear is the identity", Spacing::linear, -3.5, 1, -3.5},
        {"linear NaN", Spacing::linear, k_nan, 1, k_nan},
        {"log of e", Spacing::logarithmic, std::exp(1.0), 1, 1.0},
        {"log of the floor", Spacing::logarithmic, 2.2250738585072014e-308, 1, kLogarithmicLeftEnd},
        {"log of zero sits at the floor", Spacing::logarithmic, 0.0, 1, kLogarithmicLeftEnd},
        {"log of a negative value", Spacing::logarithmic, -5.0, 1, kLogarithmicLeftEnd},
        {"log of minus infinity", Spacing::logarithmic, -k_infinity, 1, kLogarithmicLeftEnd},
        {"log of a subnormal", Spacing::logarithmic, 1e-310, 1, kLogarithmicLeftEnd},
        {"log NaN", Spacing::logarithmic, k_nan, 1, k_nan},
        {"log infinity", Spacing::logarithmic, k_infinity, 1, k_infinity},
        {"symmetric at one step", Spacing::symmetricLogarithmic, 0.5, 0.5, std::log(2.0)},
        {"symmetric below zero", Spacing::symmetricLogarithmic, -1.5, 0.5, -std::log(4.0)},
        // log1p keeps a tiny value; log(1 + x) would give 0.
        {"symmetric tiny value", Spacing::symmetricLogarithmic, 1e-20, 1, 1e-20},
        {"symmetric NaN", Spacing::symmetricLogarithmic, k_nan, 1, k_nan},
        {"symmetric infinity", Spacing::symmetricLogarithmic, -k_infinity, 1, -k_infinity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double result = transformed(c.spacing, c.value, c.step);
        // NaN equals nothing, itself included, so it needs its own check before the numeric
        // comparison.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(result)) << result;
        } else {
            EXPECT_DOUBLE_EQ(result, c.expected);
        }
    }
    // Negative only below zero: −0 maps to +0.
    EXPECT_FALSE(std::signbit(transformed(Spacing::symmetricLogarithmic, -0.0, 1)));
}

TEST(SliderScale, InverseTransformsUndoTheTransforms) {
    struct Case {
        Spacing spacing;
        double value;
        double step;
    };
    // The logarithmic rows include the floor itself but nothing below it: lower values are merged
    // into the floor, so no inverse could bring them back.
    const std::vector<Case> cases = {
        {Spacing::linear, -42.0, 1},
        {Spacing::logarithmic, 6500.0, 50},
        {Spacing::logarithmic, 2.2250738585072014e-308, 1},
        {Spacing::symmetricLogarithmic, -3.75, 0.01},
        {Spacing::symmetricLogarithmic, 4.0e-18, 1},
        {Spacing::symmetricLogarithmic, 1e6, 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const double there = transformed(c.spacing, c.value, c.step);
        // The tolerance scales with the value. A fixed 1e-12 would accept any result near zero for
        // the 4.0e-18 row and prove nothing there.
        EXPECT_NEAR(untransformed(c.spacing, there, c.step), c.value, std::fabs(c.value) * 1e-12);
    }
    // expm1 keeps a tiny value; exp(u) − 1 would give 0.
    EXPECT_EQ(untransformed(Spacing::symmetricLogarithmic, 1e-20, 2), 2e-20);
    EXPECT_TRUE(std::isnan(untransformed(Spacing::symmetricLogarithmic, k_nan, 1)));
    EXPECT_TRUE(std::isnan(untransformed(Spacing::logarithmic, k_nan, 1)));
}

// position() is the share of the transformed range that lies left of the value, and value() runs
// the other way and then snaps to the step. Inputs outside the track are held to its ends, and NaN
// goes to the left end in both directions.
TEST(SliderScale, PositionsAndValuesAlongTheTrack) {
    const SliderScale bipolar = linear(-100, 100, 1);
    // In logarithmic spacing the middle of the track is the geometric mean of its ends: sqrt(2000
    // · 50000) = 10000.
    const SliderScale temperature({2000, 50000}, 6500, 50, Unit::kelvin, Spacing::logarithmic);
    const SliderScale fromZero({0, 100}, 0, 1, Unit::none, Spacing::logarithmic);
    const SliderScale exposure({-5, 5}, 0, 0.01, Unit::stops, Spacing::symmetricLogarithmic);
    const SliderScale point = linear(0.3, 0.3, 1);
    // Both ends of this range are raised to the same logarithmic floor, so the transformed width
    // is zero although the range itself is 10 wide.
    const SliderScale belowFloor({-10, 0}, -5, 1, Unit::none, Spacing::logarithmic);

    struct Case {
        const char* name;
        SliderScale scale;
        double position;  // position(of: value)
        double value;
    };
    // The last three rows have no transformed width, so dividing by it would give NaN or infinity.
    // The expected answer is 0, whatever the value.
    const std::vector<Case> positions = {
        {"middle of a bipolar track", bipolar, 0.5, 0},
        {"beyond the right end", bipolar, 1, 250},
        {"beyond the left end", bipolar, 0, -250},
        {"NaN sits at the left end", bipolar, 0, k_nan},
        {"log left end", temperature, 0, 2000},
        {"log right end", temperature, 1, 50000},
        {"log geometric mean", temperature, 0.5, 10000},
        {"log zero at a left end of zero", fromZero, 0, 0},
        {"symmetric middle", exposure, 0.5, 0},
        {"one-point range", point, 0, 0.3},
        {"one-point range, any value", point, 0, 17},
        {"log range wholly below the floor", belowFloor, 0, -5},
    };
    for (const Case& c : positions) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.scale.position(c.value), c.position, 1e-12);
    }

    // Fraction 0.503 of the range -100 to 100 is -100 + 0.503 · 200 = 0.6, which snaps to 1. In
    // the one-point rows the step of 1 would turn 0.3 into 0, so the range must win over the step.
    const std::vector<Case> values = {
        {"0.6 snaps to 1", bipolar, 0.503, 1},
        {"a fraction below 0", bipolar, -0.2, -100},
        {"a fraction above 1", bipolar, 7, 100},
        {"a NaN fraction", bipolar, k_nan, -100},
        {"log middle is the geometric mean", temperature, 0.5, 10000},
        {"log right end", temperature, 1, 50000},
        {"symmetric right end", exposure, 1, 5},
        {"symmetric left end", exposure, 0, -5},
        {"one-point range, left", point, 0, 0.3},
        {"one-point range, right", point, 1, 0.3},
    };
    for (const Case& c : values) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.scale.value(c.position), c.value);
    }
}

// The left end sits at ln = -708.4 and the right end at ln 100 = 4.6, a width of about 713. Value
// 1 (ln = 0) therefore lies at 708.4 / 713 = 0.9935. Fraction 0.99 gives about e^-2.5 = 0.08, and
// fraction 0.9 gives about e^-66.7, which snaps to exactly 0.
TEST(SliderScale, ALogTrackWhoseLeftEndIsZeroMapsAlmostAllOfItselfNearZero) {
    const SliderScale scale({0, 100}, 0, 0.01, Unit::none, Spacing::logarithmic);
    EXPECT_GT(scale.position(1), 0.99);
    EXPECT_LT(scale.value(0.99), 0.1);
    EXPECT_EQ(scale.value(0.9), 0.0);
}

TEST(SliderScale, SymmetricTrackGivesOppositeValuesAtEqualDistancesFromTheMiddle) {
    const SliderScale scale({-5, 5}, 0, 0.01, Unit::stops, Spacing::symmetricLogarithmic);
    for (const double offset : {0.1, 0.25, 0.37, 0.5}) {
        SCOPED_TRACE(offset);
        const double right = scale.value(0.5 + offset);
        EXPECT_GT(right, 0.0);
        // Exact equality is asked for on purpose: snapping both sides to the step must not favour
        // one sign.
        EXPECT_EQ(scale.value(0.5 - offset), -right);
        // Snapping to the step moves the value, most near the middle.
        EXPECT_NEAR(scale.position(right), 0.5 + offset, 0.02);
    }
}

// The order matters when a hard end is not a multiple of the step. Here 97 snaps to 100 and is
// then held to 95; clamping first would give 95, which snaps to 100 and leaves the hard range. The
// soft end of 50 does not limit anything, as 60 stays 60, and NaN becomes the lower hard end.
TEST(SliderScale, ClampingSnapsFirstThenHoldsToTheHardRange) {
    const SliderScale scale({0, 50}, {-10, 95}, 0, 10, Unit::percent, Spacing::linear);
    struct Case {
        double value;
        double expected;
    };
    const std::vector<Case> cases = {
        {44, 40}, {45, 50},    {-4.9, 0},        {-15, -10},   {-25, -10},         {60, 60},
        {97, 95}, {1e300, 95}, {k_infinity, 95}, {k_nan, -10}, {-k_infinity, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(scale.clamped(c.value), c.expected);
    }
}

// An interior default lies strictly between the soft ends, so a default on an end or outside does
// not count. A scale is signed when its unit is stops, or when zero lies strictly inside the soft
// range and is also the default.
TEST(SliderScale, DefaultSignAndDistanceQueries) {
    struct Case {
        const char* name;
        SliderScale scale;
        bool interiorDefault;
        bool isSigned;
    };
    const std::vector<Case> cases = {
        {"bipolar with default 0", SliderScale({-1, 1}, 0, 0.1, Unit::none, Spacing::linear), true,
         true},
        {"bipolar with another default",
         SliderScale({-1, 1}, 0.5, 0.1, Unit::none, Spacing::linear), true, false},
        {"default at the left end", SliderScale({0, 100}, 0, 1, Unit::percent, Spacing::linear),
         false, false},
        {"default at the right end", SliderScale({0, 100}, 100, 1, Unit::none, Spacing::linear),
         false, false},
        {"stops without zero inside", SliderScale({0, 5}, 0, 0.1, Unit::stops, Spacing::linear),
         false, true},
        {"range ending at 0", SliderScale({-5, 0}, 0, 0.1, Unit::none, Spacing::linear), false,
         false},
        {"default outside", SliderScale({-1, 1}, 3, 0.1, Unit::degrees, Spacing::linear), false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.scale.hasInteriorDefault(), c.interiorDefault);
        EXPECT_EQ(c.scale.isSigned(), c.isSigned);
    }

    // A value counts as different once it is at least half a step from the default: with step 0.1
    // the limit is 0.05, and 0.05 itself counts. NaN is reported as not different.
    const SliderScale scale({-1, 1}, 0, 0.1, Unit::none, Spacing::linear);
    EXPECT_FALSE(scale.differsFromDefault(0.04));
    EXPECT_TRUE(scale.differsFromDefault(0.05));
    EXPECT_TRUE(scale.differsFromDefault(-0.05));
    EXPECT_FALSE(scale.differsFromDefault(0));
    EXPECT_FALSE(scale.differsFromDefault(k_nan));
}

TEST(SliderScale, FractionDigitsFollowTheStep) {
    struct Case {
        double step;
        int digits;
    };
    const std::vector<Case> cases = {
        {1, 0},     {50, 0},   {0.5, 1},  {0.1, 1},  {0.25, 2}, {0.01, 2},      {0.005, 3},
        {0.001, 3}, {1e-4, 4}, {1e-5, 5}, {1e-6, 6}, {1e-7, 6}, {1.0 / 3.0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(linear(0, 1, c.step).fractionDigits(), c.digits);
    }
}

}  // namespace
}  // namespace palomir::style
