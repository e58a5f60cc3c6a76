/*
 * Reads, builds and checks the values of adjustment parameters against the schemas in the
 * descriptors. Two kinds of failure are kept apart: validate() reports bad data as an Error that
 * names the adjustment, the parameter and the reason, while the typed getters of AdjustmentValues
 * treat an absent or wrongly typed entry as a broken precondition and fail a PALOMIR_CHECK. Maps
 * from outside therefore go through validate() before the getters are used on them.
 * default_values() builds a complete map to start from, and nearest_value() brings a single number
 * into its range.
 */
#include "palomir/adjustments/parameter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::adjustments {
namespace {

// Both limits are inclusive, and check_curve() also prints them in its message.
constexpr std::size_t k_minimum_curve_points = 2;
constexpr std::size_t k_maximum_curve_points = 20;
// Curve inputs must rise by at least this much from point to point, so that
// the interpolation never divides by a vanishing step.
constexpr double k_minimum_curve_step = 0.001;

// Doubles in their shortest exact form; every NaN as "nan", whatever its sign bit.
std::string number_text(double value) {
    return std::isnan(value) ? std::string("nan") : fmt::format("{}", value);
}

// Shared lookup of the four typed getters. The reference points into the map, so it lasts only as
// long as that entry does.
const ParameterValue& entry(const AdjustmentValues& values, std::string_view parameter) {
    const auto found = values.find(parameter);
    // The end iterator is turned into a null pointer first, so that nothing is dereferenced before
    // the check below.
    const ParameterValue* value = found == values.end() ? nullptr : &found->second;
    PALOMIR_CHECK(value != nullptr, "the parameter has no value");
    return *value;
}

bool in_unit_range(double value) {
    return value >= 0 && value <= 1;  // false for NaN
}

// Returns the reason for the first problem found, or nullopt for a valid curve. Points are
// numbered from 0 in the messages. Only the inputs have to rise; the outputs may fall or repeat,
// so an inverted curve (0, 1), (1, 0) is valid.
std::optional<std::string> check_curve(const CurveValue& curve) {
    const std::size_t count = curve.points.size();
    if (count < k_minimum_curve_points || count > k_maximum_curve_points) {
        return fmt::format("a curve has {} to {} points, not {}", k_minimum_curve_points,
                           k_maximum_curve_points, count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const CurvePoint& point = curve.points[i];
        if (!in_unit_range(point.x) || !in_unit_range(point.y)) {
            return fmt::format("point {} ({}, {}) is not within [0, 1] on both axes", i,
                               number_text(point.x), number_text(point.y));
        }
        // Equal and falling inputs are refused along with steps that are too small: after x = 0.5,
        // the next point fails at 0.5005 (a step of 0.0005) and passes at 0.502. The test i >= 1
        // comes first because i - 1 would wrap round for the unsigned index 0.
        if (i >= 1 && !(point.x - curve.points[i - 1].x >= k_minimum_curve_step)) {
            return fmt::format("the input of point {} is not at least {} above the last", i,
                               k_minimum_curve_step);
        }
    }
    return std::nullopt;
}

// Joins the ids in table order, for example "classic, realesrgan_x2, swinir_real_x2" for the super
// resolution model. An empty schema gives an empty string.
std::string value_ids(const EnumerationSchema& schema) {
    std::string ids;
    for (const EnumerationValue& value : schema.values) {
        if (!ids.empty()) {
            ids += ", ";
        }
        ids += value.id;
    }
    return ids;
}

// Checks first that the value holds the type its schema calls for, then that its content is
// allowed. An empty Status means success. No conversion is tried: the text "5" for a number
// parameter is refused as not a number.
Status check_parameter(const AdjustmentDescriptor& descriptor, const ParameterDescriptor& parameter,
                       const ParameterValue& value) {
    // The case numbers are positions in the schema variant: 0 number, 1 enumeration, 2 curve, and
    // anything else is handled as a reference. If the alternatives were reordered, the cases here
    // and in default_value() would have to follow, or std::get would throw
    // std::bad_variant_access.
    switch (parameter.schema.index()) {
        case 0: {
            const auto& schema = std::get<NumberSchema>(parameter.schema);
            const double* number = std::get_if<double>(&value);
            if (number == nullptr) {
                return invalid_parameter(descriptor, parameter.id, "the value is not a number");
            }
            // The hard limits travel as separate details too, so that a reader of the error need
            // not parse them out of the text.
            if (auto reason = check_number(schema, *number)) {
                return invalid_parameter(descriptor, parameter.id, std::move(*reason))
                    .with_detail("minimum", schema.hard_minimum)
                    .with_detail("maximum", schema.hard_maximum);
            }
            return {};
        }
        case 1: {
            const auto& schema = std::get<EnumerationSchema>(parameter.schema);
            const std::string* name = std::get_if<std::string>(&value);
            if (name == nullptr) {
                return invalid_parameter(descriptor, parameter.id,
                                         "the value is not an enumeration value");
            }
            // Ids are compared exactly, so "Classic", which is a label, does not match the id
            // "classic".
            const bool known = std::any_of(
                schema.values.begin(), schema.values.end(),
                [&](const EnumerationValue& candidate) { return candidate.id == *name; });
            if (!known) {
                return invalid_parameter(descriptor, parameter.id,
                                         fmt::format("'{}' is not a value", *name))
                    .with_detail("values", value_ids(schema));
            }
            return {};
        }
        case 2: {
            const CurveValue* curve = std::get_if<CurveValue>(&value);
            if (curve == nullptr) {
                return invalid_parameter(descriptor, parameter.id, "the value is not a curve");
            }
            if (auto reason = check_curve(*curve)) {
                return invalid_parameter(descriptor, parameter.id, std::move(*reason));
            }
            return {};
        }
        default: {
            const Reference* reference = std::get_if<Reference>(&value);
            if (reference == nullptr) {
                return invalid_parameter(descriptor, parameter.id, "the value is not a reference");
            }
            // An empty reference is allowed and stands for no choice. For the others only the form
            // of the id is tested, not whether something with that id exists.
            if (!reference->empty() && !is_reference_id(reference->id())) {
                return invalid_parameter(
                    descriptor, parameter.id,
                    "the reference is not empty or 32 lower-case hexadecimal digits");
            }
            return {};
        }
    }
}

}  // namespace

// The getters differ only in the type they ask for. Each takes the address of the stored value,
// because get_if on a pointer returns null for another alternative instead of throwing.
double AdjustmentValues::number(std::string_view parameter) const {
    const double* number = std::get_if<double>(&entry(*this, parameter));
    PALOMIR_CHECK(number != nullptr, "the parameter is not a number");
    return *number;
}

// Returns a reference into the map, not a copy; it must not outlive the entry or a change of its
// type. The same holds for curve() and reference().
const std::string& AdjustmentValues::enumeration(std::string_view parameter) const {
    const std::string* name = std::get_if<std::string>(&entry(*this, parameter));
    PALOMIR_CHECK(name != nullptr, "the parameter is not an enumeration value");
    return *name;
}

const CurveValue& AdjustmentValues::curve(std::string_view parameter) const {
    const CurveValue* curve = std::get_if<CurveValue>(&entry(*this, parameter));
    PALOMIR_CHECK(curve != nullptr, "the parameter is not a curve");
    return *curve;
}

const Reference& AdjustmentValues::reference(std::string_view parameter) const {
    const Reference* reference = std::get_if<Reference>(&entry(*this, parameter));
    PALOMIR_CHECK(reference != nullptr, "the parameter is not a reference");
    return *reference;
}

// The pointer leads into the descriptor's own table; an unknown id gives null.
const ParameterDescriptor* find_parameter(const AdjustmentDescriptor& descriptor,
                                          std::string_view parameter) {
    for (const ParameterDescriptor& candidate : descriptor.parameters) {
        if (candidate.id == parameter) {
            return &candidate;
        }
    }
    return nullptr;
}

// Builds a value of the type that check_parameter() expects for the same schema, using the same
// variant positions.
ParameterValue default_value(const ParameterDescriptor& parameter) {
    switch (parameter.schema.index()) {
        case 0:
            return std::get<NumberSchema>(parameter.schema).default_value;
        case 1:
            // The conversion to std::string matters, since that is the type check_parameter() and
            // enumeration() look for.
            return std::string(std::get<EnumerationSchema>(parameter.schema).default_value);
        case 2: {
            const auto& schema = std::get<CurveSchema>(parameter.schema);
            return CurveValue{
                .points = {schema.default_points.begin(), schema.default_points.end()},
                .interpolation = schema.default_interpolation,
            };
        }
        default:
            return Reference{};
    }
}

// Gives each parameter in the table an entry, which validate() requires. For the perspective
// adjustment the result is vertical, horizontal and aspect, each 0.
AdjustmentValues default_values(const AdjustmentDescriptor& descriptor) {
    AdjustmentValues values;
    for (const ParameterDescriptor& parameter : descriptor.parameters) {
        values.emplace(std::string(parameter.id), default_value(parameter));
    }
    return values;
}

// Clamps to the hard range only and does not round to the step. For the tone parameter
// "mask_diameter", 0.2 becomes 0.5, 60 becomes 50, and 7.03 stays as it is. An infinity becomes
// the limit on its side.
double nearest_value(const AdjustmentDescriptor& descriptor, std::string_view parameter,
                     double value) {
    const ParameterDescriptor* schema = find_parameter(descriptor, parameter);
    // The null test has to come first, since the second operand dereferences the pointer.
    PALOMIR_CHECK(schema != nullptr && std::holds_alternative<NumberSchema>(schema->schema),
                  "the parameter is a number");
    // A NaN would make both comparisons below false and be returned as if it were in range.
    PALOMIR_CHECK(!std::isnan(value), "the value is a number");
    const auto& number = std::get<NumberSchema>(schema->schema);
    if (value < number.hard_minimum) {
        return number.hard_minimum;
    }
    if (value > number.hard_maximum) {
        return number.hard_maximum;
    }
    return value;
}

// Looks up the number that choosing an enumeration value implies for another parameter. An unknown
// value and a known value that implies nothing for that parameter both give nullopt, so the caller
// cannot tell them apart.
std::optional<double> implied_value(const EnumerationSchema& schema, std::string_view value,
                                    std::string_view parameter) {
    for (const EnumerationValue& candidate : schema.values) {
        if (candidate.id != value) {
            continue;
        }
        for (const ImpliedValue& implied : candidate.implies) {
            if (implied.parameter == parameter) {
                return implied.number;
            }
        }
        // Ends the search at the first value with this id, as later entries are not consulted.
        return std::nullopt;
    }
    return std::nullopt;
}

// Upper-case digits are refused, so the same id cannot be spelled in two ways.
bool is_reference_id(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string_view reference_kind_name(ReferenceKind kind) {
    switch (kind) {
        case ReferenceKind::lut:
            return "lut";
        case ReferenceKind::lens_profile:
            return "lens_profile";
    }
    // A kind without a case above ends here and fails the check, so a new ReferenceKind needs its
    // name added to the switch.
    PALOMIR_CHECK(false, "unknown reference kind");
    return {};
}

// Returns nullopt for an accepted number and a reason otherwise. Both hard limits are themselves
// valid, and the soft limits and the step are ignored: with limits of -100 and 100, the value
// 99.95 passes even if the step is 1.
std::optional<std::string> check_number(const NumberSchema& schema, double value) {
    // Has to precede the range test, because a NaN is neither below the minimum nor above the
    // maximum and would pass it.
    if (!std::isfinite(value)) {
        return fmt::format("{} is not finite", number_text(value));
    }
    if (value < schema.hard_minimum || value > schema.hard_maximum) {
        return fmt::format("{} is outside [{}, {}]", value, schema.hard_minimum,
                           schema.hard_maximum);
    }
    return std::nullopt;
}

// Gives the failures in validate() one shape, with the variable part in the details rather than in
// the message. Callers can chain further details onto the result.
Error invalid_parameter(const AdjustmentDescriptor& descriptor, std::string_view parameter,
                        std::string reason) {
    return Error(ErrorCode::invalid_parameter, "invalid adjustment parameter")
        .with_detail("adjustment", std::string(descriptor.id))
        .with_detail("parameter", std::string(parameter))
        .with_detail("reason", std::move(reason));
}

// Requires the map to hold exactly the descriptor's parameters, and stops at the first fault.
// Unknown ids are looked for before missing ones, so a map with a misspelt "vertcal" in place of
// "vertical" is reported for the unknown name, not for the missing value.
Status validate(const AdjustmentDescriptor& descriptor, const AdjustmentValues& values) {
    for (const auto& [id, value] : values) {
        if (find_parameter(descriptor, id) == nullptr) {
            return invalid_parameter(descriptor, id, "the adjustment has no such parameter");
        }
    }
    // Walks the table rather than the map, since a missing parameter can only be noticed from this
    // side.
    for (const ParameterDescriptor& parameter : descriptor.parameters) {
        const auto found = values.find(parameter.id);
        if (found == values.end()) {
            return invalid_parameter(descriptor, parameter.id, "the value is missing");
        }
        if (Status status = check_parameter(descriptor, parameter, found->second); !status) {
            return status;
        }
    }
    return {};
}

}  // namespace palomir::adjustments
