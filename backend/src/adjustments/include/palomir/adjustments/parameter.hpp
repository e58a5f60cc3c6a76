#pragma once

// Parameter schemas of the global adjustments, the values a document stores
// for them, and the one test that decides whether a value map is acceptable.
//
// Schemas are constant data made of string views, numbers and spans over
// constant arrays: nothing in them is allocated, they live for the whole
// process and any thread may read them. Values are ordinary owning values with
// no internal locking; their owner decides who may touch them.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::adjustments {

struct AdjustmentDescriptor;

enum class Unit : std::uint8_t { none = 0, ev = 1, kelvin = 2, percent = 3, degrees = 4 };

enum class DisplayScale : std::uint8_t { linear = 0, logarithmic = 1, symmetric_logarithmic = 2 };

enum class CurveInterpolation : std::uint8_t {
    monotone_spline = 0,
    cubic_spline = 1,
    hermite_spline = 2,
};

enum class ReferenceKind : std::uint8_t { lut = 0, lens_profile = 1 };

// Both axes run from 0 to 1: x is the input, y the output.
struct CurvePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

// The hard range is what a value must lie in; the soft range, step, unit and
// display scale are presentation hints for clients and play no part in
// validation. hard_minimum <= soft_minimum <= default_value <= soft_maximum <=
// hard_maximum holds for every schema of the catalogue.
struct NumberSchema {
    double hard_minimum = 0;
    double hard_maximum = 0;
    double soft_minimum = 0;
    double soft_maximum = 0;
    double default_value = 0;
    double step = 0;
    Unit unit = Unit::none;
    DisplayScale display_scale = DisplayScale::linear;
};

// Choosing an enumeration value stands for this number of a number parameter
// of the same adjustment (white balance presets imply a temperature and tint).
struct ImpliedValue {
    std::string_view parameter = {};
    double number = 0;
};

// Values of one section stand together and carry the same section; section and
// note are empty when the value has none.
struct EnumerationValue {
    std::string_view id = {};
    std::string_view label_key = {};
    std::string_view label_en = {};
    std::span<const ImpliedValue> implies = {};
    std::string_view section_key = {};
    std::string_view section_en = {};
    std::string_view note_key = {};
    std::string_view note_en = {};
};

struct EnumerationSchema {
    std::span<const EnumerationValue> values = {};  // in presentation order
    std::string_view default_value = {};            // the id of one of the values
};

struct CurveSchema {
    std::span<const CurvePoint> default_points = {};
    CurveInterpolation default_interpolation = CurveInterpolation::monotone_spline;
};

struct ReferenceSchema {
    ReferenceKind kind = ReferenceKind::lut;
};

// The parameter is shown only while the enumeration parameter `parameter`
// holds one of `values`. A hint only: hidden parameters still have values and
// are still validated.
struct Visibility {
    std::string_view parameter = {};
    std::span<const std::string_view> values = {};
};

// Alternatives in this order: code switches on the index.
using ParameterSchema = std::variant<NumberSchema, EnumerationSchema, CurveSchema, ReferenceSchema>;

struct ParameterDescriptor {
    std::string_view id = {};
    std::string_view label_key = {};
    std::string_view label_en = {};
    std::string_view description_key = {};
    std::string_view description_en = {};
    ParameterSchema schema = {};
    std::optional<Visibility> visibility = {};
};

struct CurveValue {
    std::vector<CurvePoint> points;
    CurveInterpolation interpolation = CurveInterpolation::monotone_spline;
    friend bool operator==(const CurveValue&, const CurveValue&) = default;
};

// The id of a library resource (a lookup table or a lens profile): empty when
// nothing is referenced, else 32 lower-case hexadecimal digits once validated.
class Reference {
  public:
    Reference() = default;
    explicit Reference(std::string id) : id_(std::move(id)) {}

    const std::string& id() const { return id_; }
    bool empty() const { return id_.empty(); }

    friend bool operator==(const Reference&, const Reference&) = default;

  private:
    std::string id_;
};

// Alternatives mirror the schema: a number, the id of an enumeration value, a
// curve, a reference.
using ParameterValue = std::variant<double, std::string, CurveValue, Reference>;

// The value map of one adjustment, ordered by parameter id in byte order. A
// valid map holds exactly one entry per parameter of its descriptor.
//
// The typed accessors are for validated maps only: a missing entry or one of
// another kind is a programming error and ends the process.
class AdjustmentValues : public std::map<std::string, ParameterValue, std::less<>> {
  public:
    using map::map;

    double number(std::string_view parameter) const;
    const std::string& enumeration(std::string_view parameter) const;
    const CurveValue& curve(std::string_view parameter) const;
    const Reference& reference(std::string_view parameter) const;
};

// The first parameter of the descriptor with that id, or null.
const ParameterDescriptor* find_parameter(const AdjustmentDescriptor& descriptor,
                                          std::string_view parameter);

// The schema's default; an empty reference for reference parameters.
ParameterValue default_value(const ParameterDescriptor& parameter);

// default_value of every parameter of the descriptor.
AdjustmentValues default_values(const AdjustmentDescriptor& descriptor);

// `value` clamped into the hard range of a number parameter, without rounding
// to the step. The parameter must exist and be a number; the value must not be
// NaN.
double nearest_value(const AdjustmentDescriptor& descriptor, std::string_view parameter,
                     double value);

// The number that the enumeration value `value` implies for `parameter`, if any.
std::optional<double> implied_value(const EnumerationSchema& schema, std::string_view value,
                                    std::string_view parameter);

// Exactly 32 characters, each 0-9 or a-f.
bool is_reference_id(std::string_view text);

// "lut" or "lens_profile".
std::string_view reference_kind_name(ReferenceKind kind);

// Nothing when the value is finite and inside the hard range (bounds
// included), otherwise the reason it is not.
std::optional<std::string> check_number(const NumberSchema& schema, double value);

// INVALID_PARAMETER "invalid adjustment parameter" with the details
// "adjustment", "parameter" and "reason".
Error invalid_parameter(const AdjustmentDescriptor& descriptor, std::string_view parameter,
                        std::string reason);

// Success when the map holds exactly one acceptable value for every parameter
// of the descriptor and nothing else; otherwise the first failure found.
Status validate(const AdjustmentDescriptor& descriptor, const AdjustmentValues& values);

}  // namespace palomir::adjustments
