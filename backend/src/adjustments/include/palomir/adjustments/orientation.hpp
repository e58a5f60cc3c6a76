#pragma once

// Functions of the orientation adjustment, for validated value maps. Pure; any
// thread.

#include <cstdint>

#include "palomir/adjustments/parameter.hpp"

namespace palomir::adjustments {

// Clockwise quarter turns: 0 for "none", 1 "right", 2 "half", 3 "left".
std::uint32_t quarter_turns_of(const AdjustmentValues& values);

// True when "mirror" is "horizontal".
bool is_mirrored(const AdjustmentValues& values);

}  // namespace palomir::adjustments
