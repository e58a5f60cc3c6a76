#pragma once

// Homographies from point matches: the distance of a match under a homography,
// a weighted least-squares fit and a consensus (RANSAC) estimate that resists
// wrong matches. Homographies map the matches' first points to their second.
// Pure functions that keep nothing between calls: any thread may call them, and
// the consensus estimate seeds its own generator on every call, so the same
// matches always give the same result.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/merge/features.hpp"

namespace palomir::merge::detail {

struct HomographyFit {
    color::Matrix3 homography = color::Matrix3::identity();
    // One flag a match, in the order of the matches: 1 for an inlier.
    std::vector<std::uint8_t> inliers;
    std::size_t inlier_count = 0;
    // Root mean square distance of the inliers, pixels.
    double rms = 0;
};

// Pixels between the match's second point and the image of its first; +infinity
// when the first point has no image.
double reprojection_distance(const color::Matrix3& homography, const FeatureMatch& match);

// The weighted least-squares homography (h8 = 1) over Hartley-normalised
// points; empty with fewer than four matches or when the fit fails.
std::optional<color::Matrix3> fit_homography(std::span<const FeatureMatch> matches);

// The homography that most matches agree with to within `threshold` pixels,
// refined on its inliers; empty when none has max(min_inliers, 4) inliers.
std::optional<HomographyFit> ransac_homography(std::span<const FeatureMatch> matches,
                                               std::size_t min_inliers, double threshold);

}  // namespace palomir::merge::detail
