#pragma once

// The colour description of a RAW photo, read from its metadata: the
// XYZ-to-camera matrix (interpolated between two DNG calibrations), the as-shot
// white-balance multipliers and the chromaticity of the as-shot white.
//
// Pure functions of the metadata, callable from any thread; nothing is cached,
// so a later call with corrected metadata succeeds. Failures are
// invalid-argument errors, passed on unchanged by the white-balance plan and
// the default edit document.

#include "palomir/color/color_space.hpp"
#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/raw_image.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::operators {

// The photo's XYZ-to-camera matrix: the decoder's three rows, or for a DNG
// colour profile diagonal(analog balance) * camera calibration * colour matrix,
// blended between two calibrations by the temperature of D65.
Result<color::Matrix3> camera_calibration(const io::RawMetadata& metadata);

// The red, green and blue as-shot multipliers.
Result<color::Vector3> as_shot_multipliers_of(const io::RawMetadata& metadata);

// The recorded as-shot chromaticity when there is one (even if the camera
// matrix is unusable); otherwise the chromaticity of the light that the
// as-shot multipliers make neutral.
Result<color::Chromaticity> as_shot_chromaticity(const io::RawMetadata& metadata);
// The same of the image's metadata.
Result<color::Chromaticity> as_shot_chromaticity(const io::RawImage& image);

}  // namespace palomir::operators
