#include "palomir/develop/schema_slider_scale.hpp"

#include <QLoggingCategory>
#include <atomic>
#include <cmath>

namespace palomir::develop {
namespace {

Q_LOGGING_CATEGORY(schemaLog, "palomir.develop.schema")

using style::ClosedRange;
using style::SliderScale;

SliderScale::Unit unitOf(int unit) {
    switch (unit) {
        case v1::UNIT_EV:
            return SliderScale::Unit::stops;
        case v1::UNIT_KELVIN:
            return SliderScale::Unit::kelvin;
        case v1::UNIT_PERCENT:
            return SliderScale::Unit::percent;
        case v1::UNIT_DEGREES:
            return SliderScale::Unit::degrees;
        default:  // unspecified, none, and numbers outside the enumeration
            return SliderScale::Unit::none;
    }
}

SliderScale::Spacing spacingOf(int scale) {
    switch (scale) {
        case v1::DISPLAY_SCALE_LOGARITHMIC:
            return SliderScale::Spacing::logarithmic;
        case v1::DISPLAY_SCALE_SYMMETRIC_LOGARITHMIC:
            return SliderScale::Spacing::symmetricLogarithmic;
        default:  // unspecified, linear, and numbers outside the enumeration
            return SliderScale::Spacing::linear;
    }
}

bool formsRange(double minimum, double maximum) { return minimum <= maximum; }

// The two bounds in order. The backend's catalogue never sends bounds that
// cannot form a range; should one arrive, the slider still gets a valid range.
ClosedRange orderedRange(double minimum, double maximum) {
    if (std::isnan(minimum)) minimum = std::isnan(maximum) ? 0.0 : maximum;
    if (std::isnan(maximum)) maximum = minimum;
    return minimum <= maximum ? ClosedRange(minimum, maximum) : ClosedRange(maximum, minimum);
}

// Once per run, so that a bad catalogue does not flood the log each time its
// sliders are built.
void reportDisorder(const v1::NumberSchema& schema) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) return;
    qCWarning(schemaLog) << "a number schema's bounds were put in order: soft"
                         << schema.soft_minimum() << schema.soft_maximum() << "hard"
                         << schema.hard_minimum() << schema.hard_maximum();
}

}  // namespace

style::SliderScale sliderScale(const v1::NumberSchema& schema) {
    if (!formsRange(schema.soft_minimum(), schema.soft_maximum()) ||
        !formsRange(schema.hard_minimum(), schema.hard_maximum())) {
        reportDisorder(schema);
    }
    const double step = schema.step() > 0.0 ? schema.step() : 1.0;
    return SliderScale(orderedRange(schema.soft_minimum(), schema.soft_maximum()),
                       orderedRange(schema.hard_minimum(), schema.hard_maximum()),
                       schema.default_value(), step, unitOf(schema.unit()),
                       spacingOf(schema.display_scale()));
}

}  // namespace palomir::develop
