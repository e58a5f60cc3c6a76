#pragma once

// IEEE 754 half floats held as their 16-bit patterns: the form of float16
// picture samples. Internal to the io module; pure functions, any thread.

#include <cstddef>
#include <cstdint>

namespace palomir::io::detail {

// The float a half float stands for, exactly.
float float_from_half(std::uint16_t half);

// The half float nearest to `value`, ties to even; beyond the largest half
// float the result is infinity, NaN stays NaN, the sign is kept.
std::uint16_t half_from_float(float value);

// `count` floats as half floats, rounded as half_from_float does; uses the
// processor's conversion instructions where it has them.
void halves_from_floats(const float* from, std::uint16_t* to, std::size_t count);

}  // namespace palomir::io::detail
