#pragma once

// Tangents of a monotone piecewise cubic Hermite curve through control points:
// the curve passes through every point without overshoot, rising where the data
// rise and flat where they are flat. Tone curves and other user curves are
// evaluated with these tangents.
//
// A pure function: any thread may call it; the result belongs to the caller.

#include <span>
#include <vector>

namespace palomir::operators::detail {

// One tangent per point. `xs` and `ys` have the same length, at least 2, and
// `xs` strictly increases; anything else is a contract failure.
std::vector<double> monotone_tangents(std::span<const double> xs, std::span<const double> ys);

}  // namespace palomir::operators::detail
