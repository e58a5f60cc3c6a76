#pragma once

// The fixed table of the 14 parameters of a local adjustment, and the test of
// a local adjustment's settings. The table is constant data for the whole
// process; settings maps are plain values owned by their local adjustment.

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::adjustments {

// Every local parameter is a number without visibility.
struct LocalParameter {
    ParameterDescriptor parameter;
    UiGroup ui_group = UiGroup::light;
};

// Any subset of the local parameters, ordered by id in byte order; an absent
// setting counts as the parameter's default.
using LocalSettings = std::map<std::string, double, std::less<>>;

// The 14 parameters in inspector order.
std::span<const LocalParameter> local_parameters();

// The local parameter with exactly that id, or null.
const LocalParameter* find_local_parameter(std::string_view id);

const NumberSchema& number_schema(const LocalParameter& parameter);

// The stored setting, or the parameter's default when the map has none. The id
// must name a local parameter.
double local_value(const LocalSettings& settings, std::string_view parameter);

// True when every entry names a local parameter and equals its default.
bool local_settings_neutral(const LocalSettings& settings);

// INVALID_PARAMETER "invalid local adjustment setting" with the details
// "adjustment" ("local_adjustments"), "parameter" and "reason".
Error invalid_local_setting(std::string_view parameter, std::string reason);

// Success when every entry names a local parameter and lies in its hard range;
// otherwise the first failing entry in id order.
Status validate_local_settings(const LocalSettings& settings);

}  // namespace palomir::adjustments
