#pragma once

// Writing a merged photo as a linear DNG file: scene-referred RGB light in
// 16-bit floating point, uncompressed, little-endian, one main image without a
// preview, with the camera and capture facts, a colour matrix and, when there
// is one, the lens correction as opcodes. Rows are streamed from the caller's
// row source 256 at a time to a temporary file beside the target, which is
// moved into place only once complete.
//
// A free function without state: any thread, any number at once (on different
// targets). The caller owns the description and the row source for the length
// of the call; the row source runs on the calling thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/io/lens_correction.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::io {

struct DngDescription {
    std::uint32_t width = 0;  // both at least 1
    std::uint32_t height = 0;
    // make and model go to Make, Model and UniqueCameraModel.
    CameraNames camera;
    CaptureDetails capture;  // the Exif and GPS directories
    std::uint32_t iso = 0;   // 0: unknown
    Orientation orientation = Orientation::upright;
    // XYZ to the file's RGB (ColorMatrix1).
    color::Matrix3 color_matrix = color::Matrix3::identity();
    // An Exif LightSource value: 21 for D65.
    std::uint16_t calibration_illuminant = 21;
    // The file's RGB of the neutral white.
    std::array<double, 3> as_shot_neutral{1.0, 1.0, 1.0};
    double baseline_exposure = 0.0;  // stops
    std::optional<LensCorrection> lens_correction;
    std::string software;
};

// Fills `samples` (exactly width × rows × 3 half-precision patterns: rows top
// to bottom, pixels left to right, red, green, blue; 1.0 is white) with rows
// first to first + rows − 1 (rows from 1 to 256). The span starts at one
// buffer, reused for every band, that was zeroed once.
using DngRowSource = std::function<Status(std::uint32_t first, std::uint32_t rows,
                                          std::span<std::uint16_t> samples)>;

// Rows per strip of written files: one band of the row source.
inline constexpr std::uint32_t k_dng_rows_per_strip = 256;

// Writes the picture to `path`. Errors: invalid_argument for a picture without
// pixels or too large for 32-bit offsets; file_write_failed ("the DNG file
// cannot be written", details "path" and "reason"); the row source's own
// error unchanged; the move's error (an existing file under ExistingFile::keep).
// After a failure the target is untouched and no temporary file remains.
Status write_dng(const std::filesystem::path& path, const DngDescription& description,
                 const DngRowSource& rows, ExistingFile existing);

}  // namespace palomir::io
