#pragma once

// The lens correction of a photo made concrete for its size in pixels: the
// optical centre in pixels, the radius unit, a zoom that makes the corrected
// picture fill the frame again and three tables of radial factors (red, green,
// blue) that the warp's kernels and the point mappings sample. Also the
// settings-level steps that come before it: the manual correction, the
// correction turned with the photo's orientation, scaled by the user's
// strengths and combined with the manual one.
//
// Plain values and pure functions without state: any thread.

#include <array>
#include <cstdint>
#include <optional>

#include "palomir/foundation/error.hpp"
#include "palomir/io/lens_correction.hpp"
#include "palomir/io/raw_metadata.hpp"
#include "palomir/kernels/warp.hpp"
#include "palomir/operators/image_point.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

// Images and canvases are at most this many pixels on a side: the float
// parameters of the kernels keep whole pixel positions exact up to there.
inline constexpr std::uint32_t k_max_geometry_side = 16777216;

using LensFactorTable = std::array<float, kernels::shared::k_lens_factor_count>;

struct LensGeometry {
    double centre_x = 0.0;  // optical centre in pixels of the image it was made for
    double centre_y = 0.0;
    double radius = 1.0;  // pixels from the centre to the farthest corner
    // Applied to every output offset from the centre before the lens mapping
    // (below 1 enlarges the picture).
    double zoom = 1.0;
    // The zoomed normalised radius of each table's last entry; always equal
    // to zoom.
    double extent = 1.0;
    // Red, green, blue: entry k multiplies a zoomed offset of radius
    // extent * k / 64.
    std::array<LensFactorTable, 3> factors{};

    friend bool operator==(const LensGeometry&, const LensGeometry&) = default;
};

// Fractions from 0 to 2 (1 leaves a profile as it is).
struct LensStrengths {
    double distortion = 1.0;
    double chromatic_aberration = 1.0;
    double vignetting = 1.0;
};

// The manual lens settings as fractions: distortion, vignetting, red and blue
// in [-1, 1], vignetting_midpoint in [0, 1].
struct ManualLensSettings {
    double distortion = 0.0;
    double vignetting = 0.0;
    double vignetting_midpoint = 0.0;
    double red = 0.0;
    double blue = 0.0;
};

// The geometry of `correction` for an image of `size`; nothing when it has
// none of distortion, chromatic_red and chromatic_blue. Errors
// (invalid_argument, "the lens correction is not usable"): argument "size"
// with "the image is empty" or "the image is larger than 16777216 pixels on a
// side"; argument "correction" with "the optical centre lies outside the
// image", "it does not map radii to increasing radii" (also for factors that
// are not finite and positive) or "no zoom fills the frame".
Result<std::optional<LensGeometry>> lens_geometry(const io::LensCorrection& correction,
                                                  pipeline::ImageSize size);

// The factor of `channel` (0 red, 1 green, 2 and above blue) at a zoomed
// normalised radius, interpolated in its table; the last entry beyond it.
double radial_factor(const LensGeometry& geometry, std::uint32_t channel, double radius);

// The point of the recorded photo that shows, in `channel`, the corrected
// output's point (x, y).
ImagePoint distorted_point(const LensGeometry& geometry, std::uint32_t channel, ImagePoint point);

// The corrected output's point (green channel) that the recorded photo shows
// at `point`; nothing when no radius maps there or the point is not finite.
std::optional<ImagePoint> undistorted_point(const LensGeometry& geometry, ImagePoint point);

// The correction with each profile's deviation scaled by its strength (a
// profile of strength 0 is dropped). Errors (invalid_argument, "the lens
// correction is not usable"): the strength's name with "the strength is not
// in [0, 2]".
Result<io::LensCorrection> scaled_lens_correction(const io::LensCorrection& correction,
                                                  const LensStrengths& strengths);

// The correction of the manual settings, about the image centre. Errors
// (invalid_argument, "the lens correction is not usable"): the setting's name
// with "not in [-1, 1]" or, for vignetting_midpoint, "not in [0, 1]".
Result<io::LensCorrection> manual_lens_correction(const ManualLensSettings& settings);

// Both corrections applied together: profiles present in both multiply;
// source and centres come from `a`.
io::LensCorrection combined_lens_correction(const io::LensCorrection& a,
                                            const io::LensCorrection& b);

// The correction with both centres carried from the stored photo into the
// upright photo. Contract: an orientation from 1 to 8.
io::LensCorrection oriented_lens_correction(const io::LensCorrection& correction,
                                            io::Orientation orientation);

}  // namespace palomir::operators
