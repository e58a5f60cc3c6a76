/*
 * Converts between a slider's values and its positions from 0 to 1. Both directions interpolate
 * linearly in a transformed space, which transformed enters and untransformed leaves, so the
 * spacing alone decides how values spread along the track. position and value work within the soft
 * range, while clamped, which parse uses for typed text, allows the hard range.
 */
#include "palomir/style/slider_scale.hpp"

#include <cmath>

namespace palomir::style {
namespace {

// The smallest positive normal double, the floor of the logarithmic spacing.
constexpr double kLogarithmicFloor = 2.2250738585072014e-308;

// Halves away from zero, as std::round does.
double snapped(double value, double step) { return step * std::round(value / step); }

// Written as comparisons so that a NaN value lands on the lower bound.
double clampedInto(double value, ClosedRange range) {
    const double atLeastLower = range.lower <= value ? value : range.lower;
    return atLeastLower < range.upper ? atLeastLower : range.upper;
}

}  // namespace

// A step that is zero, negative or NaN becomes 1, because other methods divide by the step.
SliderScale::SliderScale(ClosedRange soft, ClosedRange hard, double defaultValue, double step,
                         Unit unit, Spacing spacing)
    : soft_(soft),
      hard_(hard),
      defaultValue_(defaultValue),
      step_(step > 0.0 ? step : 1.0),
      unit_(unit),
      spacing_(spacing) {}

SliderScale::SliderScale(ClosedRange soft, double defaultValue, double step, Unit unit,
                         Spacing spacing)
    : SliderScale(soft, soft, defaultValue, step, unit, spacing) {}

double transformed(SliderScale::Spacing spacing, double value, double step) {
    switch (spacing) {
        case SliderScale::Spacing::linear:
            return value;
        case SliderScale::Spacing::logarithmic:
            // NaN stays NaN: it is not at or below the floor.
            return std::log(value > kLogarithmicFloor || std::isnan(value) ? value
                                                                           : kLogarithmicFloor);
        case SliderScale::Spacing::symmetricLogarithmic: {
            // Close to linear for values well below the step and logarithmic far above it, with
            // the sign kept. With step 1, the values 9 and -9 give about 2.303 and -2.303, and 0
            // stays 0.
            const double magnitude = std::log1p(std::fabs(value) / step);
            return value < 0.0 ? -magnitude : magnitude;
        }
    }
    return value;
}

double untransformed(SliderScale::Spacing spacing, double transformedValue, double step) {
    switch (spacing) {
        case SliderScale::Spacing::linear:
            return transformedValue;
        case SliderScale::Spacing::logarithmic:
            return std::exp(transformedValue);
        case SliderScale::Spacing::symmetricLogarithmic: {
            const double magnitude = step * std::expm1(std::fabs(transformedValue));
            return transformedValue < 0.0 ? -magnitude : magnitude;
        }
    }
    return transformedValue;
}

double SliderScale::position(double value) const {
    const double ta = transformed(spacing_, soft_.lower, step_);
    const double tb = transformed(spacing_, soft_.upper, step_);
    // Negated so that a NaN bound is caught as well as an empty or reversed range, before the
    // division by tb - ta.
    if (!(ta < tb)) {
        return 0.0;
    }
    const double v = clampedInto(value, soft_);
    const double t = (transformed(spacing_, v, step_) - ta) / (tb - ta);
    const double atLeastZero = t >= 0.0 ? t : 0.0;
    return atLeastZero <= 1.0 ? atLeastZero : 1.0;
}

double SliderScale::value(double fraction) const {
    // A NaN fraction fails the first comparison and counts as 0.
    const double p = fraction >= 0.0 ? (fraction < 1.0 ? fraction : 1.0) : 0.0;
    const double a = soft_.lower;
    const double b = soft_.upper;
    double v = 0.0;
    if (spacing_ == Spacing::linear) {
        v = a + p * (b - a);
    } else {
        const double ta = transformed(spacing_, a, step_);
        const double tb = transformed(spacing_, b, step_);
        v = untransformed(spacing_, ta + p * (tb - ta), step_);
    }
    // Clamping comes after snapping, because rounding can leave the range: with step 0.5 and an
    // upper bound of 10.3, the value 10.3 snaps to 10.5 and is brought back to 10.3.
    return clampedInto(snapped(v, step_), soft_);
}

double SliderScale::clamped(double value) const {
    return clampedInto(snapped(value, step_), hard_);
}

bool SliderScale::hasInteriorDefault() const {
    return soft_.lower < defaultValue_ && defaultValue_ < soft_.upper;
}

bool SliderScale::isSigned() const {
    return unit_ == Unit::stops || (soft_.lower < 0.0 && soft_.upper > 0.0 && defaultValue_ == 0.0);
}

// Less than half a step counts as no difference. With step 0.1 and default 0, 0.04 does not differ
// but 0.06 does.
bool SliderScale::differsFromDefault(double value) const {
    return std::fabs(value - defaultValue_) >= step_ * 0.5;
}

int SliderScale::fractionDigits() const {
    // One multiplication per digit rather than a power of ten: the two round
    // differently, and 1e-9 is the tolerance for the repeated product.
    double x = step_;
    // Counts how often the step must be multiplied by ten to become whole, up to 6: 0.25 goes to
    // 2.5 and then 25, which gives 2 digits.
    for (int digits = 0; digits < 6; ++digits) {
        if (std::fabs(x - std::round(x)) <= 1e-9) {
            return digits;
        }
        x *= 10.0;
    }
    return 6;
}

}  // namespace palomir::style
