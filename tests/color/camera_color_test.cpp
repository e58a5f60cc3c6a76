/*
 * Checks what is derived from a camera's XYZ to RGB matrix: its response to D65, the white balance
 * multipliers, the inverse matrices and the chromaticity that given multipliers make neutral. The
 * first tests use a plausible camera, the later ones matrices and multipliers that must be
 * refused. A refusal blames either the matrix or the as-shot multipliers, and the tests also fix
 * which reason wins when several apply.
 */
#include "palomir/color/camera_color.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "special_numbers.hpp"

namespace palomir::color {
namespace {

using palomir::testing::k_nan;

// A plausible camera: XYZ to camera RGB with crosstalk between channels.
const Matrix3 k_camera{{1.7, -0.6, -0.1,  //
                        -0.5, 1.5, 0.05,  //
                        0.05, -0.2, 1.1}};

// The reason is expected twice, as the end of the message and alone in the details, so both must
// change together.
void expect_error(const Error& error, const std::string& argument, const std::string& reason,
                  const std::string& message_start) {
    EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
    EXPECT_EQ(error.message(), message_start + reason);
    EXPECT_EQ(error.details().at("argument"), DetailValue(argument));
    EXPECT_EQ(error.details().at("reason"), DetailValue(reason));
}

void expect_matrix_error(const Error& error, const std::string& reason) {
    expect_error(error, "xyz_to_camera", reason, "the camera matrix is not usable: ");
}

TEST(CameraColor, D65MultipliersMakeTheD65ResponseNeutral) {
    const Vector3 response = camera_response_to_d65(k_camera).value();
    EXPECT_EQ(response, k_camera * xyz_of(k_d65_white));
    const Vector3 m = d65_multipliers(k_camera).value();
    // Green is the reference: its multiplier is exactly 1, and red and blue are scaled to match
    // the green response.
    EXPECT_EQ(m[1], 1.0);
    EXPECT_NEAR(response[0] * m[0], response[1], 1e-15);
    EXPECT_NEAR(response[2] * m[2], response[1], 1e-15);
}

TEST(CameraColor, CameraToXyzTakesBalancedWhiteToD65) {
    const Matrix3 to_xyz = camera_to_xyz(k_camera).value();
    const Vector3 white = to_xyz * Vector3{{1, 1, 1}};
    const Vector3 d65 = xyz_of(k_d65_white);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(white[i], d65[i], 1e-15);
    }
    const Matrix3 inverted = invert_camera_matrix(k_camera).value();
    // The plain inverse without any white balance, equal to the last bit to what inverse() gives.
    EXPECT_EQ(inverted, inverse(k_camera).value());
}

TEST(CameraColor, NonFiniteElementMakesEveryMatrixFunctionFail) {
    Matrix3 bad = k_camera;
    bad.elements[4] = k_nan;
    const std::string reason = "an element is not finite";
    expect_matrix_error(camera_response_to_d65(bad).error(), reason);
    expect_matrix_error(d65_multipliers(bad).error(), reason);
    expect_matrix_error(camera_to_xyz(bad).error(), reason);
    expect_matrix_error(neutral_chromaticity(bad, Vector3{{2, 1, 1.5}}).error(), reason);
    // Alone, the inversion names its own reason.
    expect_matrix_error(invert_camera_matrix(bad).error(), "the matrix is not invertible");
}

TEST(CameraColor, ResponseToD65MustBePositiveInEveryChannel) {
    // The zero third row makes the blue response 0 and the matrix singular as well. The reason
    // expected is the response, so that check has to come before the inversion.
    const Matrix3 no_blue{{1, 0, 0, 0, 1, 0, 0, 0, 0}};
    const std::string reason = "the camera response to D65 white is not positive in every channel";
    expect_matrix_error(d65_multipliers(no_blue).error(), reason);
    expect_matrix_error(camera_to_xyz(no_blue).error(), reason);
    expect_matrix_error(neutral_chromaticity(no_blue, Vector3{{1, 1, 1}}).error(), reason);
}

TEST(CameraColor, SingularMatrixWithAPositiveResponseIsNotInvertible) {
    // The first two rows are equal, so there is no inverse, yet the D65 response is about (0.95,
    // 0.95, 1.09) and passes the earlier check.
    const Matrix3 singular{{1, 0, 0, 1, 0, 0, 0, 0, 1}};
    // The multipliers need the response alone, so a singular matrix does not stop them.
    ASSERT_TRUE(d65_multipliers(singular));
    const std::string reason = "the matrix is not invertible";
    expect_matrix_error(camera_to_xyz(singular).error(), reason);
    expect_matrix_error(invert_camera_matrix(singular).error(), reason);
    expect_matrix_error(neutral_chromaticity(singular, Vector3{{1, 1, 1}}).error(), reason);
}

TEST(NeutralChromaticity, IsTheChromaticityOfTheInverseMultipliers) {
    // Identity camera: XYZ (0.5, 1, 0.6667).
    const Chromaticity xy = neutral_chromaticity(Matrix3::identity(), Vector3{{2, 1, 1.5}}).value();
    // The multipliers (2, 1, 1.5) make the camera colour of their reciprocals neutral. The sum is
    // 2.1667, so x is 0.5 / 2.1667 = 0.2308 and y is 1 / 2.1667 = 0.4615.
    EXPECT_NEAR(xy.x, 0.5 / (0.5 + 1 + 1 / 1.5), 1e-15);
    EXPECT_NEAR(xy.y, 1.0 / (0.5 + 1 + 1 / 1.5), 1e-15);
    EXPECT_NEAR(xy.x, 0.2308, 1e-4);
    EXPECT_NEAR(xy.y, 0.4615, 1e-4);
}

TEST(NeutralChromaticity, ChecksTheMultipliersBeforeTheMatrix) {
    Matrix3 bad = k_camera;
    // The matrix is unusable too, so the error can name the multipliers only if they are checked
    // first.
    bad.elements[0] = k_nan;
    for (const Vector3& m : {Vector3{{0, 1, 1}}, Vector3{{1, -1, 1}}, Vector3{{1, 1, k_nan}},
                             Vector3{{std::numeric_limits<double>::infinity(), 1, 1}}}) {
        expect_error(neutral_chromaticity(bad, m).error(), "as_shot_multipliers",
                     "a multiplier is not finite and positive",
                     "the as-shot white balance is not usable: ");
    }
}

TEST(NeutralChromaticity, FailsWhenTheNeutralColourHasNoChromaticity) {
    // Its inverse takes camera (1, 100, 1) to XYZ (-199, 100, 1), whose sum is
    // negative, while its response to D65 is positive.
    const Matrix3 camera{{1, 2, 0, 0, 1, 0, 0, 0, 1}};
    // The multiplier 0.01 stands for a green of 100, so X is 1 - 2 * 100 = -199 and the sum -98.
    // The matrix passes its own checks, hence the multipliers are blamed.
    expect_error(neutral_chromaticity(camera, Vector3{{1, 0.01, 1}}).error(), "as_shot_multipliers",
                 "the colour that the multipliers make neutral has no chromaticity",
                 "the as-shot white balance is not usable: ");
}

}  // namespace
}  // namespace palomir::color
