#pragma once

#include "palomir/adjustments/parameter.hpp"

namespace palomir::adjustments::detail {

// True for a curve of at least two points that all lie on the diagonal, which
// maps every input to itself whatever the interpolation.
bool is_identity_curve(const CurveValue& curve);

}  // namespace palomir::adjustments::detail
