// The numbers the tests feed to what must refuse or bound them.

#pragma once

#include <cfloat>
#include <limits>

namespace palomir::testing {

inline constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double k_infinity = std::numeric_limits<double>::infinity();

// Floats a pixel kernel must carry through as the reference does: signed
// zeros, a subnormal, the smallest normal, huge values, an infinity and NaN.
inline constexpr float k_awkward_floats[] = {0.0f,
                                             -0.0f,
                                             FLT_MIN / 4.0f,
                                             -FLT_MIN,
                                             1e30f,
                                             -1e30f,
                                             std::numeric_limits<float>::infinity(),
                                             std::numeric_limits<float>::quiet_NaN()};

}  // namespace palomir::testing
