#pragma once

// What a camera's XYZ-to-camera matrix M says about colour: the camera's
// response to the D65 white, the multipliers that make D65 neutral, the matrix
// from D65-balanced camera RGB to XYZ, and the chromaticity of the light that a
// set of white-balance multipliers makes neutral.
//
// Pure functions of their arguments, callable from any thread; nothing is
// cached. An unusable matrix is an invalid-argument error with argument
// "xyz_to_camera" and the message "the camera matrix is not usable: " followed
// by the reason.

#include "palomir/color/color_space.hpp"
#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::color {

// M times the D65 white. Fails when an element of M is not finite or a
// component of the response is not positive.
Result<Vector3> camera_response_to_d65(const Matrix3& xyz_to_camera);

// With r the response to D65: (r_green / r_red, 1, r_green / r_blue).
Result<Vector3> d65_multipliers(const Matrix3& xyz_to_camera);

// The inverse of M; fails when there is none (a non-finite element included).
Result<Matrix3> invert_camera_matrix(const Matrix3& xyz_to_camera);

// M^-1 * diagonal(r): takes camera RGB in which D65 has equal channels to XYZ,
// so that (1, 1, 1) maps to the D65 white.
Result<Matrix3> camera_to_xyz(const Matrix3& xyz_to_camera);

// The chromaticity of the light that `multipliers` (red, green, blue) make
// neutral. The multipliers are checked first (argument "as_shot_multipliers"),
// then the matrix.
Result<Chromaticity> neutral_chromaticity(const Matrix3& xyz_to_camera, const Vector3& multipliers);

}  // namespace palomir::color
