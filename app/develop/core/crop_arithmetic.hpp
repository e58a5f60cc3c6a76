#pragma once

// Shared arithmetic of the crop operations, private to this library.

#include <algorithm>
#include <cmath>
#include <limits>

namespace palomir::develop::detail {

// Every division by a photo aspect or by a height first raises the divisor to
// at least this, so degenerate crops and photos stay finite.
inline constexpr double kDivisorFloor = 0.0001;

// A divisor raised to the floor; not a number counts as 0 and so gives the floor.
inline double floored(double divisor) { return divisor >= kDivisorFloor ? divisor : kDivisorFloor; }

// A photo aspect as the crop operations use it: raised to the floor, and held
// below infinity so that products with it stay finite.
inline double photoAspectOf(double aspect) {
    return std::min(floored(aspect), std::numeric_limits<double>::max());
}

}  // namespace palomir::develop::detail
