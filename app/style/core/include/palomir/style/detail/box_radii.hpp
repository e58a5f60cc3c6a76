#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace palomir::style::detail {

// Box radii whose three passes come close to a Gaussian of deviation sigma.
// blurImage and the blurred layer both take theirs from here, so that the
// two give the same bytes. A box wider than any picture blurs it to the same
// mean, so the width is bounded (a feather scaled far past a small layer asks
// for millions of pixels), and the sums are taken in double: the widths'
// squares pass the range of int long before that bound.
inline std::array<int, 3> boxRadii(double sigma) {
    if (!(sigma > 0)) return {};
    constexpr double kWidest = 1 << 20;
    const double ideal = std::min(std::sqrt(12 * sigma * sigma / 3 + 1), kWidest);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double wide = lower;
    const double m =
        std::round((12 * sigma * sigma - 3 * wide * wide - 12 * wide - 9) / (-4 * wide - 4));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i) radii[i] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

}  // namespace palomir::style::detail
