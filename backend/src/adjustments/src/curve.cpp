/*
 * Tests whether a curve leaves its input unchanged by comparing the two coordinates of its points
 * exactly.
 */
#include "src/curve.hpp"

#include <algorithm>

namespace palomir::adjustments::detail {

bool is_identity_curve(const CurveValue& curve) {
    // The size is tested as well because all_of is true for an empty range.
    return curve.points.size() >= 2 &&
           std::all_of(curve.points.begin(), curve.points.end(),
                       [](const CurvePoint& point) { return point.x == point.y; });
}

}  // namespace palomir::adjustments::detail
