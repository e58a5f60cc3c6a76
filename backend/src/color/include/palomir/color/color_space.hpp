#pragma once

// Chromaticities, the primaries of the RGB spaces the system knows, the
// derivation of an RGB space's matrix to XYZ, the working-space matrices, von
// Kries chromatic adaptation and the distance limits of the output transform.
//
// The working space is linear Rec.2020 with the D65 white; XYZ is CIE 1931 XYZ
// with Y = 1 for the white. Everything here is pure and callable from any
// thread; the working-space matrices are derived once, on first use, under
// thread-safe one-time initialisation, and never change afterwards.

#include <optional>

#include "palomir/color/matrix.hpp"

namespace palomir::color {

// CIE 1931 xy.
struct Chromaticity {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Chromaticity&, const Chromaticity&) = default;
};

struct Primaries {
    Chromaticity red;
    Chromaticity green;
    Chromaticity blue;

    friend bool operator==(const Primaries&, const Primaries&) = default;
};

inline constexpr Primaries k_rec2020_primaries{{0.708, 0.292}, {0.17, 0.797}, {0.131, 0.046}};
inline constexpr Primaries k_srgb_primaries{{0.64, 0.33}, {0.3, 0.6}, {0.15, 0.06}};
inline constexpr Primaries k_display_p3_primaries{{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};
inline constexpr Primaries k_adobe_rgb_primaries{{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}};

// The white of every RGB space above. As XYZ it is always xyz_of(k_d65_white),
// never a tabulated value, so that every derivation agrees to the last bit.
inline constexpr Chromaticity k_d65_white{0.3127, 0.329};

// Cone-response matrices for adaptation_matrix. Bradford serves the LUT
// encodings; CAT16 serves white balance and the film simulation.
inline constexpr Matrix3 k_bradford{{0.8951, 0.2664, -0.1614,  //
                                     -0.7502, 1.7135, 0.0367,  //
                                     0.0389, -0.0685, 1.0296}};
inline constexpr Matrix3 k_cat16{{0.401288, 0.650173, -0.051461,  //
                                  -0.250268, 1.204414, 0.045854,  //
                                  -0.002079, 0.048952, 0.953127}};

// (x / y, 1, (1 - x - y) / y). The caller guarantees y != 0.
Vector3 xyz_of(const Chromaticity& chromaticity);

// (X / s, Y / s) with s = X + Y + Z; empty unless X, Y, Z are finite and s > 0.
std::optional<Chromaticity> chromaticity_of(const Vector3& xyz);

// The matrix from the space's linear RGB to XYZ that maps RGB (1, 1, 1) to
// `white` (XYZ). Empty when a primary has a non-finite coordinate or y = 0, or
// when the primaries form no space (their XYZ matrix has no inverse).
std::optional<Matrix3> rgb_to_xyz(const Primaries& primaries, const Vector3& white);

// Working-space matrices with the D65 white, derived once per process.
const Matrix3& rec2020_to_xyz();
const Matrix3& srgb_to_xyz();
const Matrix3& xyz_to_rec2020();

// Von Kries adaptation in XYZ from colours seen under `source_white` to the
// corresponding colours under `destination_white` (both XYZ). Empty when the
// cone matrix has no inverse or a cone response of either white is not finite
// and positive. The same white on both sides gives exactly the identity.
std::optional<Matrix3> adaptation_matrix(const Matrix3& cone, const Vector3& source_white,
                                         const Vector3& destination_white);

// For each channel of the target space that `rec2020_to_target` maps into, the
// largest relative distance (m - v_k) / m below the largest channel m that any
// Rec.2020 colour on the upper faces of the unit cube reaches. Empty when an
// element is not finite or some examined colour has no positive target channel.
std::optional<Vector3> distance_limits(const Matrix3& rec2020_to_target);

}  // namespace palomir::color
