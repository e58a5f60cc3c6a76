#pragma once

// Functions of the super resolution adjustment. Pure; any thread.

#include <optional>
#include <string_view>

namespace palomir::adjustments {

// The id of the machine-learning model that carries out the enlargement for a
// validated value of the parameter "model"; nothing for "classic".
std::optional<std::string_view> super_resolution_model_id(std::string_view value);

}  // namespace palomir::adjustments
