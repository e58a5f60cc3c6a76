#pragma once

// The spectral locus of the CIE 1931 observer and the set of real
// chromaticities (the convex hull of the locus in CIE 1960 uv): whether a
// chromaticity is physically real, and the limiting of a line through the uv
// plane to real chromaticities (white-balance tints use it).
//
// The locus and its hull are made once, on first use, under thread-safe
// one-time initialisation. Pure functions, callable from any thread. Every
// failure is a contract failure: callers pass checked arguments.

#include <span>

#include "palomir/color/color_space.hpp"

namespace palomir::color {

// CIE 1960 uv.
struct UvChromaticity {
    double u = 0.0;
    double v = 0.0;

    friend bool operator==(const UvChromaticity&, const UvChromaticity&) = default;
};

// u = 2x / d, v = 3y / d with d = 1.5 - x + 6y. Contract: x and y finite, d > 0.
UvChromaticity uv_of_chromaticity(const Chromaticity& chromaticity);

// x = 1.5u / e, y = v / e with e = u - 4v + 2. Contract: u and v finite, e > 0.
Chromaticity chromaticity_of_uv(const UvChromaticity& uv);

// The xy chromaticity of each row of the 1 nm observer table, 360 to 830 nm.
std::span<const Chromaticity> spectral_locus();

// Inside the hull or on its boundary.
bool is_inside_hull(const UvChromaticity& uv);

// Contract: finite coordinates. False for a negative coordinate.
bool is_real_chromaticity(const Chromaticity& chromaticity);

// False for non-finite coordinates or a point outside the real chromaticities.
bool is_real_uv(const UvChromaticity& uv);

// origin + direction * distance when that point is real; otherwise the real
// point nearest to where the segment from the origin leaves the real
// chromaticities. Contracts: the origin is finite and inside the hull, the
// direction finite and not zero, the distance finite.
Chromaticity limit_to_real_chromaticities(const UvChromaticity& origin,
                                          const UvChromaticity& direction, double distance);

namespace detail {
// The hull's vertices in uv, counter-clockwise, without a repeated closing
// point. Exposed for checks of the hull itself.
std::span<const UvChromaticity> real_chromaticity_hull();
}  // namespace detail

}  // namespace palomir::color
