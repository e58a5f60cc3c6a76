#pragma once

// Single-precision floats as IEEE 754 binary16 bit patterns, the sample form of
// merged pictures. Pure: any thread may call it.

#include <cstdint>

namespace palomir::merge::detail {

// The half-precision value nearest to `value`, ties to even. Magnitudes of
// 65520 and above become infinity (0x7C00 with the sign); results below the
// smallest normal half are subnormal; NaN stays a quiet NaN; the sign is kept,
// also for zeros.
std::uint16_t half_bits(float value);

// The float a half-precision bit pattern stands for (exact: every half is a
// float).
float half_value(std::uint16_t bits);

}  // namespace palomir::merge::detail
