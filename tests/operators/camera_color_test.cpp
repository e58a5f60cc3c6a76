/*
 * Checks how a raw file's metadata becomes an XYZ to camera matrix and an as-shot white. A DNG
 * profile takes precedence over the decoder's matrix, and two calibrations are blended at the
 * temperature of D65. The as-shot chromaticity then needs that matrix and the multipliers, unless
 * the file records a chromaticity itself. Failures are compared by code, message and details, so a
 * changed wording breaks these tests.
 */
#include "palomir/operators/camera_color.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "palomir/color/temperature.hpp"

namespace palomir::operators {
namespace {

using color::Matrix3;

// Two clearly different colour matrices, so that a blend shows.
const Matrix3 k_matrix_a{{1.0, 0.1, 0.0, 0.0, 1.0, 0.1, 0.1, 0.0, 1.0}};
const Matrix3 k_matrix_b{{2.0, -0.2, 0.1, -0.1, 1.5, 0.2, 0.0, 0.3, 0.8}};

// The identity in the last place drops out of the product, so the result depends on the colour
// matrix alone.
io::DngCalibration calibration(std::uint16_t illuminant, const Matrix3& color_matrix) {
    return io::DngCalibration{illuminant, color_matrix, Matrix3::identity()};
}

// An analog balance of ones leaves the calibrations unscaled; a test that needs another balance
// sets it afterwards.
io::RawMetadata dng(std::vector<io::DngCalibration> calibrations) {
    io::RawMetadata metadata;
    metadata.dng_profile = io::DngColorProfile{std::move(calibrations), {{1.0, 1.0, 1.0}}};
    return metadata;
}

// Checks the whole error, since the reason in the details tells apart failures that share one
// message.
void expect_error(const Error& error, const std::string& argument, const std::string& reason,
                  const std::string& message) {
    EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
    EXPECT_EQ(error.message(), message);
    EXPECT_EQ(error.details().at("argument"), DetailValue(argument));
    EXPECT_EQ(error.details().at("reason"), DetailValue(reason));
}

TEST(CameraCalibration, WidensTheDecodersThreeRows) {
    io::RawMetadata metadata;
    // These values are exact in binary, so widening them from float to double loses nothing and
    // the matrices can be compared for equality. The rows follow one another in the result.
    metadata.xyz_to_camera = {{0.5f, 0.25f, 0.125f}, {1, 2, 3}, {-1, 0, 1.5f}};
    EXPECT_EQ(camera_calibration(metadata).value(),
              (Matrix3{{0.5, 0.25, 0.125, 1, 2, 3, -1, 0, 1.5}}));
}

TEST(CameraCalibration, RefusesADecoderMatrixOfOtherThanThreeRows) {
    // Two and four rows bracket the accepted count, and zero is metadata with no matrix; the
    // reason carries the count found.
    for (const std::size_t rows : {0u, 2u, 4u}) {
        io::RawMetadata metadata;
        metadata.xyz_to_camera.assign(rows, {1, 0, 0});
        expect_error(camera_calibration(metadata).error(), "image",
                     std::to_string(rows) + " matrix rows",
                     "the raw image has no 3x3 XYZ to camera matrix");
    }
}

TEST(CameraCalibration, OfOneCalibrationIsBalanceTimesCalibrationTimesColourMatrix) {
    io::RawMetadata metadata = dng({io::DngCalibration{21, k_matrix_a, k_matrix_b}});
    metadata.dng_profile->analog_balance = color::Vector3{{1.25, 1.0, 0.8}};
    // The profile wins over the decoder's matrix.
    metadata.xyz_to_camera = {{9, 9, 9}};
    // The order matters because matrices do not commute: the top left element of k_matrix_b *
    // k_matrix_a is 2.01, against 1.99 the other way round. The balance then scales whole rows,
    // making it 1.25 * 2.01 = 2.5125. The brackets keep the rounding equal for the exact
    // comparison.
    EXPECT_EQ(camera_calibration(metadata).value(),
              Matrix3::diagonal(color::Vector3{{1.25, 1.0, 0.8}}) * (k_matrix_b * k_matrix_a));
}

TEST(CameraCalibration, BeyondTheWarmerIlluminantUsesTheD65CalibrationExactly) {
    // D65 itself lies at about 6503.7 K, just above the 6500 K of code 21.
    const io::RawMetadata a_then_d65 =
        dng({calibration(17, k_matrix_a), calibration(21, k_matrix_b)});
    const io::RawMetadata d65_then_a =
        dng({calibration(21, k_matrix_b), calibration(17, k_matrix_a)});
    // Equality, not nearness, shows that the weight is clamped: extrapolating past 6500 K would
    // give k_matrix_a a small negative weight. Swapping the calibrations must not change which one
    // is chosen.
    EXPECT_EQ(camera_calibration(a_then_d65).value(), k_matrix_b);
    EXPECT_EQ(camera_calibration(d65_then_a).value(), k_matrix_b);
}

TEST(CameraCalibration, BlendsTwoCalibrationsInReciprocalTemperature) {
    // D50 (5000 K) and D75 (7500 K), in either file order.
    const double w = color::temperature_of(color::k_d65_white)->kelvin;
    // The weight belongs to the 5000 K matrix: 1 at 5000 K, 0 at 7500 K. Blending in kelvin
    // instead would give about 0.40 rather than 0.306, so the two rules cannot be confused. The
    // first element comes to about 0.306 * 1 + 0.694 * 2 = 1.694.
    const double weight = (1.0 / w - 1.0 / 7500.0) / (1.0 / 5000.0 - 1.0 / 7500.0);
    EXPECT_NEAR(weight, 0.306, 1e-3);
    for (const auto& order : {dng({calibration(23, k_matrix_a), calibration(22, k_matrix_b)}),
                              dng({calibration(22, k_matrix_b), calibration(23, k_matrix_a)})}) {
        const Matrix3 blended = camera_calibration(order).value();
        for (std::size_t i = 0; i < 9; ++i) {
            EXPECT_NEAR(blended.elements[i],
                        weight * k_matrix_a.elements[i] + (1 - weight) * k_matrix_b.elements[i],
                        1e-15);
        }
    }
}

// A blend divides by the difference of the reciprocal temperatures, which is zero for equal ones
// and undefined for an unknown one. The first calibration in file order is then taken whole, even
// when only the second has a known temperature.
TEST(CameraCalibration, UsesTheFirstCalibrationWhenTemperaturesDoNotOrderThem) {
    struct Case {
        std::uint16_t first;
        std::uint16_t second;
    };
    // Unknown codes, and two codes of the same temperature (D65 and cloudy).
    for (const Case c : {Case{0, 0}, Case{0, 21}, Case{21, 10}, Case{30, 17}}) {
        EXPECT_EQ(camera_calibration(
                      dng({calibration(c.first, k_matrix_a), calibration(c.second, k_matrix_b)}))
                      .value(),
                  k_matrix_a)
            << c.first << ", " << c.second;
    }
}

// Code 255 is refused in either position, even though the other calibration could be used alone.
TEST(CameraCalibration, RefusesAnIlluminantDescribedByIlluminantData) {
    for (const auto& metadata :
         {dng({calibration(255, k_matrix_a), calibration(21, k_matrix_b)}),
          dng({calibration(17, k_matrix_a), calibration(255, k_matrix_b)})}) {
        expect_error(camera_calibration(metadata).error(), "image",
                     "an illuminant described by IlluminantData",
                     "the DNG colour profile cannot be used");
    }
}

// One or two calibrations are accepted, so these are the counts just outside that range.
TEST(CameraCalibration, RefusesZeroOrThreeCalibrations) {
    expect_error(camera_calibration(dng({})).error(), "image", "0 calibrations",
                 "the DNG colour profile cannot be used");
    expect_error(camera_calibration(dng({calibration(17, k_matrix_a), calibration(21, k_matrix_b),
                                         calibration(23, k_matrix_a)}))
                     .error(),
                 "image", "3 calibrations", "the DNG colour profile cannot be used");
}

TEST(AsShotMultipliersOf, TakesTheFirstThreeMultipliers) {
    io::RawMetadata metadata;
    // The fourth multiplier is dropped; the other three keep their order.
    metadata.as_shot_multipliers = std::array<float, 4>{2.0f, 1.0f, 1.5f, 1.0f};
    EXPECT_EQ(as_shot_multipliers_of(metadata).value(), (color::Vector3{{2.0, 1.0, 1.5}}));
    metadata.as_shot_multipliers.reset();
    expect_error(as_shot_multipliers_of(metadata).error(), "image", "no as-shot multipliers",
                 "the raw image has no as-shot white balance");
}

TEST(AsShotChromaticity, IsTheNeutralOfTheMultipliersThroughTheCameraMatrix) {
    io::RawMetadata metadata;
    metadata.xyz_to_camera = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    metadata.as_shot_multipliers = std::array<float, 4>{2.0f, 1.0f, 1.5f, 1.0f};
    // The neutral is the reciprocal of the multipliers, (0.5, 1, 0.667). The identity matrix makes
    // that XYZ directly, so x = 0.5 / 2.167 and y = 1 / 2.167.
    const color::Chromaticity xy = as_shot_chromaticity(metadata).value();
    EXPECT_NEAR(xy.x, 0.2308, 1e-4);
    EXPECT_NEAR(xy.y, 0.4615, 1e-4);
}

TEST(AsShotChromaticity, ReturnsARecordedChromaticityUnchanged) {
    io::RawMetadata metadata;
    // The NaN matrix and the absent multipliers would spoil a computed answer, so getting the
    // recorded value back shows that neither was used.
    metadata.xyz_to_camera = {
        {std::numeric_limits<float>::quiet_NaN(), 0, 0}, {0, 1, 0}, {0, 0, 1}};
    metadata.neutral_chromaticity = color::Chromaticity{0.3457, 0.3585};
    EXPECT_EQ(as_shot_chromaticity(metadata).value(), (color::Chromaticity{0.3457, 0.3585}));
}

// Adds one usable piece at a time, so each call gets past the previous failure and meets the next:
// the matrix's shape, the multipliers, then the matrix's response to white.
TEST(AsShotChromaticity, PassesOnTheFirstErrorInOrder) {
    // No matrix and no multipliers: the matrix is reported.
    io::RawMetadata metadata;
    expect_error(as_shot_chromaticity(metadata).error(), "image", "0 matrix rows",
                 "the raw image has no 3x3 XYZ to camera matrix");
    // A matrix but no multipliers.
    metadata.xyz_to_camera = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    expect_error(as_shot_chromaticity(metadata).error(), "image", "no as-shot multipliers",
                 "the raw image has no as-shot white balance");
    // An unusable matrix with usable multipliers.
    metadata.xyz_to_camera = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    metadata.as_shot_multipliers = std::array<float, 4>{2.0f, 1.0f, 1.5f, 1.0f};
    expect_error(as_shot_chromaticity(metadata).error(), "xyz_to_camera",
                 "the camera response to D65 white is not positive in every channel",
                 "the camera matrix is not usable: the camera response to D65 white is not "
                 "positive in every channel");
}

}  // namespace
}  // namespace palomir::operators
