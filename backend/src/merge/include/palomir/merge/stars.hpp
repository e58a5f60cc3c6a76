#pragma once

// Stars of a night sky and how the sky moved between frames. The sky turns
// between exposures while the ground stands still, so every frame's stars are
// found on its luminance, points that keep their place in every frame (hot
// pixels, lights on the ground) are set aside, and each frame's sky is placed
// on the reference frame's by a homography, stepping outward from the
// reference one frame at a time. The same stars give an estimate of the
// lens's radial distortion when no frame carries a lens correction.
//
// Positions are in pixels of the picture the stars were found in, the centre
// of pixel (column c, row r) at (c + 0.5, r + 0.5). Pure functions that keep
// nothing between calls: any thread may call them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/merge/features.hpp"
#include "palomir/merge/luminance.hpp"
#include "palomir/merge/point_mapping.hpp"
#include "palomir/operators/lens_geometry.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::merge::detail {

struct Star {
    double x = 0;
    double y = 0;
    // Light above the local background over the 5 x 5 pixels around the
    // peak; always above 0.
    double flux = 0;
};

// One frame's stars, brightest first.
using FrameStars = std::vector<Star>;

struct SkyMotion {
    // Takes a point of this frame to the reference frame's point that shows
    // the same sky; empty when none was found.
    std::optional<color::Matrix3> motion;
    // Why `motion` is empty; empty text when it is present.
    std::string reason;
    // Matches that agree with `motion`; the reference's own star count.
    std::uint64_t matched = 0;
    // Root mean square distance of those matches, pixels; 0 for the reference.
    double rms = 0;
};

// The most stars a night-sky merge keeps of a frame.
inline constexpr std::size_t k_most_stars = 600;

// Reasons of frames whose sky could not be placed.
inline constexpr const char* k_stars_did_not_move_together =
    "its stars did not move together with its neighbour's";
inline constexpr const char* k_too_few_stars_matched =
    "too few of its stars matched the middle frame's";

// At most `most` stars of the picture, brightest first: local peaks clearly
// above the local noise (five times a tile-wise robust sigma) and above their
// surroundings, centred by a Gaussian-windowed centroid. None for a picture of
// 8 pixels or less on a side.
std::vector<Star> find_stars(const Luminance& picture, std::uint64_t most);

// Every list without the points that the reference and two witness frames (the
// first and the last other than the reference) show within 1.5 pixels of one
// another; the lists unchanged when that would leave the reference fewer than
// 12 stars, or when there is a single frame.
// Contract: reference < stars.size().
std::vector<FrameStars> drop_fixed_stars(std::span<const FrameStars> stars, std::size_t reference);

// One motion a frame, in frame order: the reference's the identity, every
// other frame's found against the last placed frame of its sweep (first
// towards the start of the series, then towards its end) and confirmed on the
// reference's stars; a frame that cannot be placed gets one of the reasons
// above. `diagonal` is the full picture's diagonal in pixels.
// Contract: reference < stars.size() ("the reference is one of the frames").
std::vector<SkyMotion> sky_motions(std::span<const FrameStars> stars, std::size_t reference,
                                   double diagonal);

// How much a match between stars of fluxes f1 and f2 counts:
// f1^2 f2^2 / (f1^2 + f2^2), large only when both are bright.
double star_match_weight(double first_flux, double second_flux);

// Mutual nearest matching: each star of `placed` with a predicted point takes
// the star of `other` nearest to it within `radius` (the later on ties); the
// pair stays when, of all predicted points, that star's nearest is this one's
// (the earlier on ties). Matches run from the placed star's own position to
// the other star. Contract: one predicted point (or none) a placed star.
std::vector<FeatureMatch> match_stars(std::span<const Star> placed,
                                      std::span<const std::optional<Point>> predicted,
                                      std::span<const Star> other, double radius);

// The radial lens model s(r) = 1 + k1 r^2 + k2 r^4 (r the distance from the
// picture's centre in half-diagonals) as a lens geometry for a picture of
// `size`; empty where the scale or the growth of the moved radius is not
// positive somewhere up to 1.5 half-diagonals.
std::optional<operators::LensGeometry> radial_geometry(double k1, double k2,
                                                       pipeline::ImageSize size);

// The radial distortion that lets every placed frame's stars fall best onto
// the reference's through one homography; empty when no frame has 12 matches
// or the best model does not lower the misfit by a fifth. Stars are in
// full-resolution pixels of a picture of `size`.
// Contract: reference < stars.size() && motions.size() == stars.size().
std::optional<operators::LensGeometry> distortion_from_stars(std::span<const FrameStars> stars,
                                                             std::span<const SkyMotion> motions,
                                                             std::size_t reference,
                                                             pipeline::ImageSize size);

}  // namespace palomir::merge::detail
