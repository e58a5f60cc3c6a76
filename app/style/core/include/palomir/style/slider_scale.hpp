#pragma once

// How a numeric control maps a value to a place on its track and back, how far
// the user may push it, how it snaps, and how it is written and read as text.
//
// A plain value: every operation is a pure function of the scale and its
// arguments, callable from any thread. Nothing fails: degenerate ranges and NaN
// inputs follow the clamping rules written at each operation.

#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace palomir::style {

// A closed interval [lower, upper]. Building one with lower > upper, or with a
// NaN bound, is a programming error (asserted in debug builds); the scale's
// operations still give defined results for it.
struct ClosedRange {
    double lower = 0.0;
    double upper = 0.0;

    constexpr ClosedRange() = default;
    constexpr ClosedRange(double lowerBound, double upperBound)
        : lower(lowerBound), upper(upperBound) {
        Q_ASSERT_X(lowerBound <= upperBound, "ClosedRange", "lower bound above upper bound");
    }

    friend bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

class SliderScale {
  public:
    // How the value is signed and suffixed in text. The numbers are the
    // declaration order.
    enum class Unit { none = 0, stops = 1, kelvin = 2, percent = 3, degrees = 4 };

    // How values are distributed along the track.
    enum class Spacing { linear = 0, logarithmic = 1, symmetricLogarithmic = 2 };

    // A step that is not above 0 (NaN included) is stored as 1, since every
    // operation divides by it. Without `hard`, the hard range is `soft`.
    SliderScale(ClosedRange soft, ClosedRange hard, double defaultValue, double step, Unit unit,
                Spacing spacing);
    SliderScale(ClosedRange soft, double defaultValue, double step, Unit unit, Spacing spacing);

    // The span of the track; dragging never leaves it.
    ClosedRange soft() const { return soft_; }
    // The span typed entry, arrow keys and accessibility steps accept; it may
    // reach beyond `soft`.
    ClosedRange hard() const { return hard_; }
    double defaultValue() const { return defaultValue_; }
    // The quantum every result snaps to, and the knee of the symmetric logarithm.
    double step() const { return step_; }
    Unit unit() const { return unit_; }
    Spacing spacing() const { return spacing_; }

    // The value's place on the track over `soft`, 0…1. A soft range whose
    // transformed ends are not strictly ascending gives 0; a NaN value sits at
    // the lower end.
    double position(double value) const;

    // The value at a place on the track (clamped to 0…1, NaN as 0), snapped to
    // `step` and clamped into `soft`.
    double value(double fraction) const;

    // The value snapped to `step`, then clamped into `hard` (NaN becomes its
    // lower bound).
    double clamped(double value) const;

    // Whether the default lies strictly inside `soft`.
    bool hasInteriorDefault() const;

    // Whether text shows a "+" on positive values: always for stops, otherwise
    // when `soft` straddles zero and the default is 0.
    bool isSigned() const;

    // Whether the value is at least half a step away from the default.
    bool differsFromDefault(double value) const;

    // The fraction digits the step needs, 0…6.
    int fractionDigits() const;

    // The value snapped to `step`, written with exactly `fractionDigits()`
    // digits after the locale's decimal separator and no grouping: U+2212
    // before negative values, "+" before positive ones on a signed scale, "°"
    // after degrees. Digits are always 0 to 9, so the text reads back through
    // `parse` in every locale.
    QString text(double value, const QLocale& locale) const;

    // A typed text as a value: digits are kept, both minus signs read as one,
    // ".", "," and the locale's decimal separator read as the decimal point, and
    // every other character is dropped. The rest must be one whole finite
    // decimal number, which is snapped to `step` and clamped into `hard`;
    // otherwise the result is none.
    std::optional<double> parse(const QString& text, const QLocale& locale) const;

    // Numeric comparison of all six fields: a NaN field makes a scale unequal
    // to itself.
    friend bool operator==(const SliderScale&, const SliderScale&) = default;

  private:
    ClosedRange soft_;
    ClosedRange hard_;
    double defaultValue_ = 0.0;
    double step_ = 1.0;
    Unit unit_ = Unit::none;
    Spacing spacing_ = Spacing::linear;
};

// The transform of a spacing, in which positions are linear, and its inverse.
// The logarithm maps every value at or below the smallest positive normal double
// to ln of that (about −708.4), so a soft range reaching 0 or below keeps a
// finite left end, and most of its track then lies near zero.
// `step` matters only to the symmetric logarithm, sign(v) · ln(1 + |v| ÷ step),
// which is nearly linear within a step of zero and logarithmic beyond; its
// inverse is step · sign(u) · (e^|u| − 1). Both are computed with log1p and expm1
// so that small values keep their precision. NaN gives NaN throughout; a
// negative sign is taken exactly for inputs below 0, so −0 maps to +0.
double transformed(SliderScale::Spacing spacing, double value, double step);
double untransformed(SliderScale::Spacing spacing, double transformedValue, double step);

}  // namespace palomir::style
