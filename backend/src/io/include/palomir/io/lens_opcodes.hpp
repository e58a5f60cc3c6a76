#pragma once

// The lens correction of a written DNG file as DNG opcodes: even polynomials
// fitted by least squares to the correction's radial curves, encoded as a
// WarpRectilinear opcode (geometry, per colour plane) and a FixVignetteRadial
// opcode (brightness) in one big-endian opcode list, stored as OpcodeList3.
//
// Pure computation on its argument: any thread, any number at once.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/io/lens_correction.hpp"

namespace palomir::io {

// The opcode list of the correction: its count (1 or 2), then WarpRectilinear
// when the correction has a geometric profile that can be fitted, then
// FixVignetteRadial when it has a vignetting profile that can be fitted. No
// bytes when neither opcode is made; never fails.
std::vector<std::byte> lens_opcodes(const LensCorrection& correction);

namespace detail {

// The m coefficients c0 … c(m−1) of c0 + c1 r² + … + c(m−1) r^(2(m−1)) that fit
// g(r, profile.at(r)) at r = i / 128, i = 0 to 128, by least squares; nothing
// when the normal equations are (nearly) singular. Contract: m is 4 or 6.
std::optional<std::vector<double>> fit_radial_polynomial(
    const RadialProfile& profile, const std::function<double(double, double)>& g, int m);

}  // namespace detail

}  // namespace palomir::io
