/*
 * Derives the colour description of a raw image from its metadata: the XYZ to camera matrix, the
 * as-shot multipliers and the chromaticity of the scene's neutral. A DNG profile takes precedence
 * over the plain matrix rows, and its calibrations are reduced to a single matrix for D65. The
 * neutral's chromaticity is taken from the metadata when recorded there; otherwise it is computed
 * from the matrix and the multipliers together. Metadata that cannot be used comes back as an
 * error on "image", and no state is kept between calls.
 */
#include "palomir/operators/camera_color.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "palomir/color/camera_color.hpp"
#include "palomir/color/temperature.hpp"

namespace palomir::operators {
namespace {

// Correlated colour temperature of each EXIF light source, by code; 0 means
// unknown, as for every code past the table (255 included).
constexpr std::array<double, 25> k_light_source_temperatures{
    0,     // unknown
    5500,  // daylight
    4150,  // fluorescent
    2850,  // tungsten
    5500,  // flash
    0,    0, 0, 0,
    5500,  // fine weather
    6500,  // cloudy
    7500,  // shade
    6400,  // daylight fluorescent
    5050,  // day white fluorescent
    4150,  // cool white fluorescent
    3525,  // white fluorescent
    2925,  // warm white fluorescent
    2850,  // standard light A
    5500,  // standard light B
    6500,  // standard light C
    5500,  // D55
    6500,  // D65
    7500,  // D75
    5000,  // D50
    3200,  // ISO studio tungsten
};

// An illuminant described by separate illuminant data, which has no code.
constexpr std::uint16_t k_other_light_source = 255;

// The bound is tested before indexing: code 24 reads the last entry, 3200, while 25 and above give
// 0.0 without touching the table.
double light_source_temperature(std::uint16_t code) {
    return code < k_light_source_temperatures.size() ? k_light_source_temperatures[code] : 0.0;
}

Error unusable_profile(std::string reason) {
    return invalid_argument("image", std::move(reason), "the DNG colour profile cannot be used");
}

// A DNG calibration reduced to what the blend needs. A kelvin of 0 means the illuminant has no
// tabulated temperature; the code is kept beside it to tell 255 from the other unknown codes.
struct Calibration {
    color::Matrix3 xyz_to_camera;
    double kelvin;
    std::uint16_t illuminant;
};

Calibration calibration_of(const io::DngCalibration& calibration,
                           const color::Vector3& analog_balance) {
    // Applied to an XYZ column vector the product works from right to left: colour matrix, then
    // camera calibration, then a gain per camera channel. The factors do not commute, so their
    // order must stay.
    return Calibration{color::Matrix3::diagonal(analog_balance) *
                           (calibration.camera_calibration * calibration.color_matrix),
                       light_source_temperature(calibration.illuminant), calibration.illuminant};
}

Result<color::Matrix3> profile_calibration(const io::DngColorProfile& profile) {
    const std::size_t count = profile.calibrations.size();
    // The indexing of calibrations 0 and 1 below relies on this check.
    if (count != 1 && count != 2) {
        return unusable_profile(fmt::format("{} calibrations", count));
    }
    Calibration first = calibration_of(profile.calibrations[0], profile.analog_balance);
    if (count == 1) {
        return first.xyz_to_camera;
    }
    Calibration second = calibration_of(profile.calibrations[1], profile.analog_balance);
    // Without two distinct, known temperatures there is nothing to interpolate along; equal ones
    // would also make the weight's denominator zero. Codes 0 and 21, for example, fall back to the
    // first calibration, but a 255 on either side is refused.
    if (first.kelvin <= 0.0 || second.kelvin <= 0.0 || first.kelvin == second.kelvin) {
        if (first.illuminant == k_other_light_source || second.illuminant == k_other_light_source) {
            return unusable_profile("an illuminant described by IlluminantData");
        }
        return first.xyz_to_camera;
    }
    // The weight below assumes that first is the lower temperature, whichever order the profile
    // lists them in.
    if (first.kelvin > second.kelvin) {
        std::swap(first, second);
    }
    const Result<color::ColorTemperature> d65 = color::temperature_of(color::k_d65_white);
    if (!d65) {
        return d65.error();
    }
    // Blend in reciprocal temperature (mired), the scale on which DNG
    // calibrations are interpolated.
    const double w = d65->kelvin;
    // The weight is the share of first, clamped so that a white outside the two temperatures takes
    // the nearer calibration instead of extrapolating. With calibrations at 2850 and 7500 and w at
    // 6500, the mired values give (153.8 - 133.3) / (350.9 - 133.3), about 0.09.
    const double weight = w <= first.kelvin    ? 1.0
                          : w >= second.kelvin ? 0.0
                                               : (1.0 / w - 1.0 / second.kelvin) /
                                                     (1.0 / first.kelvin - 1.0 / second.kelvin);
    color::Matrix3 blended;
    for (std::size_t i = 0; i < blended.elements.size(); ++i) {
        blended.elements[i] = weight * first.xyz_to_camera.elements[i] +
                              (1.0 - weight) * second.xyz_to_camera.elements[i];
    }
    return blended;
}

}  // namespace

// An unusable profile returns its error even if matrix rows are present; the rows are consulted
// only when there is no profile.
Result<color::Matrix3> camera_calibration(const io::RawMetadata& metadata) {
    if (metadata.dng_profile) {
        return profile_calibration(*metadata.dng_profile);
    }
    const std::vector<std::array<float, 3>>& rows = metadata.xyz_to_camera;
    if (rows.size() != 3) {
        return invalid_argument("image", fmt::format("{} matrix rows", rows.size()),
                                "the raw image has no 3x3 XYZ to camera matrix");
    }
    color::Matrix3 matrix;
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t column = 0; column < 3; ++column) {
            // Elements are stored row by row, so row 2, column 1 lands in element 7.
            matrix.elements[row * 3 + column] = rows[row][column];
        }
    }
    return matrix;
}

Result<color::Vector3> as_shot_multipliers_of(const io::RawMetadata& metadata) {
    if (!metadata.as_shot_multipliers) {
        return invalid_argument("image", "no as-shot multipliers",
                                "the raw image has no as-shot white balance");
    }
    const std::array<float, 4>& m = *metadata.as_shot_multipliers;
    // The metadata holds four multipliers; the fourth is dropped here.
    return color::Vector3{{m[0], m[1], m[2]}};
}

Result<color::Chromaticity> as_shot_chromaticity(const io::RawMetadata& metadata) {
    // A recorded chromaticity ends the search, so such an image needs neither a matrix nor
    // multipliers.
    if (metadata.neutral_chromaticity) {
        return *metadata.neutral_chromaticity;
    }
    Result<color::Matrix3> xyz_to_camera = camera_calibration(metadata);
    if (!xyz_to_camera) {
        return std::move(xyz_to_camera).error();
    }
    Result<color::Vector3> multipliers = as_shot_multipliers_of(metadata);
    if (!multipliers) {
        return std::move(multipliers).error();
    }
    return color::neutral_chromaticity(*xyz_to_camera, *multipliers);
}

Result<color::Chromaticity> as_shot_chromaticity(const io::RawImage& image) {
    return as_shot_chromaticity(image.metadata());
}

}  // namespace palomir::operators
