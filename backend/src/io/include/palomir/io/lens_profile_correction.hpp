#pragma once

// The lens correction of one photo from an imported lens profile: the
// measurements that fit the photo are chosen, their models evaluated along the
// radius of the photo's own frame and blended. Distortion and lateral
// chromatic aberration blend the two measurements that bracket the photo's
// focal length; vignetting blends every measurement with a vignetting model,
// weighted by how near it was taken to the photo's focal length, aperture and
// focus distance.
//
// A free function without state over values the caller owns and that are only
// read during the call: any thread, any number at once.

#include <cstdint>
#include <optional>

#include "palomir/io/lens_correction.hpp"
#include "palomir/io/lens_profile.hpp"

namespace palomir::io {

// One photo as its metadata describe it.
struct LensShot {
    bool raw = false;         // camera raw data rather than a rendered picture
    std::uint32_t width = 0;  // pixels of the picture to correct
    std::uint32_t height = 0;
    std::optional<double> focal_length;          // millimetres
    std::optional<double> aperture;              // f-number
    std::optional<double> focus_distance;        // in the unit of the profile's focus distances
    std::optional<double> sensor_format_factor;  // crop factor of the camera
};

// The correction (source profile) for `shot`: every profile it holds has 65
// points at the radii 0, 1/64 ... 1. Nothing when the shot has no size or
// when no distortion, chromatic aberration or vignetting could be made.
std::optional<LensCorrection> lens_profile_correction(const LensProfile& profile,
                                                      const LensShot& shot);

}  // namespace palomir::io
