#pragma once

// IEEE 754 binary16 ("half float") values held as their 16-bit patterns, the
// form in which model results are stored as planar changes.
//
// Pure functions: any thread may call them.

#include <cstdint>

namespace palomir::operators::detail {

// The half float nearest to `value`, ties to even, rounded once from the double
// (not through float, which could round twice). Magnitudes that would round
// beyond the largest half float, infinities included, give the largest finite
// one (65504), as the kernels' conversion does: an infinite change would turn
// the pixels it is added to into NaN later on. NaN stays a (quiet) NaN, and the
// sign is kept, also for zeros.
std::uint16_t half_from_double(double value);

}  // namespace palomir::operators::detail
