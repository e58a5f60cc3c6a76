/*
 * Turns an XYZ-to-camera matrix, and where given a set of multipliers, into white-balance facts,
 * reporting unusable input as an error result. The response to D65 is the common gate: the
 * multipliers, the camera-to-XYZ matrix and the neutral chromaticity all pass through it before
 * using the matrix further. Those that need the inverse then take it from one helper, so a
 * singular matrix gives the same error everywhere. No state is kept between calls.
 */
#include "palomir/color/camera_color.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace palomir::color {
namespace {

Error unusable_matrix(const std::string& reason) {
    return invalid_argument("xyz_to_camera", reason, "the camera matrix is not usable: " + reason);
}

Error unusable_white_balance(const std::string& reason) {
    return invalid_argument("as_shot_multipliers", reason,
                            "the as-shot white balance is not usable: " + reason);
}

Result<Matrix3> inverse_or_error(const Matrix3& xyz_to_camera) {
    const std::optional<Matrix3> inverted = inverse(xyz_to_camera);
    if (!inverted) {
        return unusable_matrix("the matrix is not invertible");
    }
    return *inverted;
}

}  // namespace

Result<Vector3> camera_response_to_d65(const Matrix3& xyz_to_camera) {
    const auto& e = xyz_to_camera.elements;
    // Testing the elements before the product lets a NaN or infinity be reported as such, not as a
    // response that is not positive.
    if (!std::all_of(e.begin(), e.end(), [](double x) { return std::isfinite(x); })) {
        return unusable_matrix("an element is not finite");
    }
    const Vector3 response = xyz_to_camera * xyz_of(k_d65_white);
    // Written as a negated "greater than" so that a NaN, which finite elements can still produce
    // by overflow, is rejected as well.
    if (!(response[0] > 0.0 && response[1] > 0.0 && response[2] > 0.0)) {
        return unusable_matrix("the camera response to D65 white is not positive in every channel");
    }
    return response;
}

Result<Vector3> d65_multipliers(const Matrix3& xyz_to_camera) {
    Result<Vector3> response = camera_response_to_d65(xyz_to_camera);
    if (!response) {
        return std::move(response).error();
    }
    const Vector3& r = *response;
    // Green is the reference channel. A response of (0.5, 1, 0.8) gives (2, 1, 1.25), and
    // multiplying the two channel by channel gives (1, 1, 1). The positive response checked above
    // keeps both divisions defined.
    return Vector3{{r[1] / r[0], 1.0, r[1] / r[2]}};
}

Result<Matrix3> invert_camera_matrix(const Matrix3& xyz_to_camera) {
    return inverse_or_error(xyz_to_camera);
}

Result<Matrix3> camera_to_xyz(const Matrix3& xyz_to_camera) {
    Result<Vector3> response = camera_response_to_d65(xyz_to_camera);
    if (!response) {
        return std::move(response).error();
    }
    Result<Matrix3> inverted = inverse_or_error(xyz_to_camera);
    if (!inverted) {
        return std::move(inverted).error();
    }
    // The diagonal acts first: it turns (1, 1, 1) into the camera's response to D65, which the
    // inverse then takes back to the white's XYZ.
    return *inverted * Matrix3::diagonal(*response);
}

Result<Chromaticity> neutral_chromaticity(const Matrix3& xyz_to_camera,
                                          const Vector3& multipliers) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (!std::isfinite(multipliers[i]) || !(multipliers[i] > 0.0)) {
            return unusable_white_balance("a multiplier is not finite and positive");
        }
    }
    // Only the check matters here; the response value is dropped.
    if (Result<Vector3> response = camera_response_to_d65(xyz_to_camera); !response) {
        return std::move(response).error();
    }
    Result<Matrix3> inverted = inverse_or_error(xyz_to_camera);
    if (!inverted) {
        return std::move(inverted).error();
    }
    // The camera colour that the multipliers turn into (1, 1, 1).
    const Vector3 neutral{{1.0 / multipliers[0], 1.0 / multipliers[1], 1.0 / multipliers[2]}};
    // Only the ratios of the multipliers matter, since chromaticity ignores scale: the result of
    // d65_multipliers gives back D65, up to rounding. An empty result is blamed on the multipliers
    // because the matrix has already passed its checks.
    const std::optional<Chromaticity> chromaticity = chromaticity_of(*inverted * neutral);
    if (!chromaticity) {
        return unusable_white_balance(
            "the colour that the multipliers make neutral has no chromaticity");
    }
    return *chromaticity;
}

}  // namespace palomir::color
