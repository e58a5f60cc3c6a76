// The numbers the tests feed to what must refuse or bound them.

#pragma once

#include <limits>

namespace palomir::testing {

inline constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double k_infinity = std::numeric_limits<double>::infinity();

}  // namespace palomir::testing
