#pragma once

// What a DNG file records about the colour of its camera (the calibrations and
// analog balance) and the gain maps of its second opcode list, as read and
// checked by the DNG reader. Plain values, copied and read from any thread.

#include <cstdint>
#include <vector>

#include "palomir/color/matrix.hpp"

namespace palomir::io {

// The colour data of one calibration illuminant.
struct DngCalibration {
    // The EXIF light-source code of the illuminant; 0 (unknown) when the file
    // names none, 255 for a light described by separate illuminant data.
    std::uint16_t illuminant = 0;
    // XYZ to the reference camera space (ColorMatrix1 or 2).
    color::Matrix3 color_matrix;
    // CameraCalibration1 or 2 when the file's signatures let it be used,
    // otherwise the identity.
    color::Matrix3 camera_calibration = color::Matrix3::identity();

    friend bool operator==(const DngCalibration&, const DngCalibration&) = default;
};

struct DngColorProfile {
    // One or two calibrations, in the file's illuminant order.
    std::vector<DngCalibration> calibrations;
    // Positive; (1, 1, 1) when the file has none.
    color::Vector3 analog_balance{{1.0, 1.0, 1.0}};

    friend bool operator==(const DngColorProfile&, const DngColorProfile&) = default;
};

// One GainMap opcode: a grid of gains over an area of the mosaic, applied to
// every row_pitch-th row and col_pitch-th column of the area.
struct GainMap {
    std::uint32_t top = 0;  // top < bottom, left < right
    std::uint32_t left = 0;
    std::uint32_t bottom = 0;
    std::uint32_t right = 0;
    std::uint32_t row_pitch = 1;  // at least 1
    std::uint32_t col_pitch = 1;
    std::uint32_t points_v = 1;  // grid size, at least 1
    std::uint32_t points_h = 1;
    // Grid spacing and first point, in the relative image coordinates that DNG
    // defines for them: finite, the spacing positive unless the grid has one
    // point in that direction.
    double spacing_v = 0.0;
    double spacing_h = 0.0;
    double origin_v = 0.0;
    double origin_h = 0.0;
    // points_v x points_h gains, row by row, each finite and above 0.
    std::vector<float> gains;

    friend bool operator==(const GainMap&, const GainMap&) = default;
};

}  // namespace palomir::io
