#pragma once

#include <array>
#include <cmath>

namespace palomir::style::detail {

// Box radii whose three passes come close to a Gaussian of deviation sigma.
// blurImage and the blurred layer both take theirs from here, so that the
// two give the same bytes.
inline std::array<int, 3> boxRadii(double sigma) {
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m =
        std::round((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4 * lower - 4));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i) radii[i] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

}  // namespace palomir::style::detail
