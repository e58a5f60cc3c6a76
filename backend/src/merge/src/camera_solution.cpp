/*
 * Turns homographies between pairs of frames into a camera solution, and a frame's border into
 * rays in the world. Without a focal prior, the median of the pairs' closed-form focal estimates
 * joins fixed multiples of a fallback as starting points. The bundle adjustment runs without lens
 * distortion first, then with it if a distortion radius is given; the second solution must lower
 * the cost significantly to be returned. Nothing is kept between calls.
 */
#include "palomir/merge/camera_solution.hpp"

#include <algorithm>
#include <cmath>

namespace palomir::merge::detail {
namespace {

// A focal estimate counts when it is positive and finite.
bool counts(double value) { return value > 0.0 && std::isfinite(value); }

// The significance of the distortion model's lower cost: the 0.999 quantile of
// a chi-square of two degrees of freedom (k1 and k2), in units of the
// distortion model's residual variance.
constexpr double k_distortion_significance = 13.8;

}  // namespace

// With centred image coordinates, a rotation R seen through focal length f has r02 and r12
// multiplied by f, and r20 and r21 divided by f. Undoing that in the conditions on R leaves
// equations linear in f^2. A turn about the viewing axis alone leaves those four elements at zero
// and gives nullopt.
std::optional<double> focal_estimate(const color::Matrix3& homography) {
    const auto& h = homography.elements;
    // Two independent estimates of f^2 from the orthogonality and equal length
    // of a pure rotation's columns.
    std::optional<double> first;
    {
        const double a1 = h[0] * h[3] + h[1] * h[4];
        const double a2 = h[0] * h[0] + h[1] * h[1] - h[3] * h[3] - h[4] * h[4];
        // Orthogonality and equal length each give f^2; dividing by the larger denominator keeps
        // rounding errors small. If both are near zero, this half has no estimate.
        const bool by_a1 = std::abs(a1) >= std::abs(a2);
        const double d = by_a1 ? a1 : a2;
        if (std::abs(d) > 1e-12) {
            const double q = by_a1 ? -h[2] * h[5] / d : (h[5] * h[5] - h[2] * h[2]) / d;
            if (counts(q)) {
                first = q;
            }
        }
    }
    // The same two conditions on the first two columns, where f^2 multiplies the bottom row's
    // terms.
    std::optional<double> second;
    {
        const double b1 = h[6] * h[7];
        const double b2 = h[6] * h[6] - h[7] * h[7];
        const bool by_b1 = std::abs(b1) >= std::abs(b2);
        const double e = by_b1 ? b1 : b2;
        if (std::abs(e) > 1e-12) {
            const double t = by_b1 ? -(h[0] * h[1] + h[3] * h[4]) / e
                                   : (h[1] * h[1] + h[4] * h[4] - h[0] * h[0] - h[3] * h[3]) / e;
            if (counts(t)) {
                second = t;
            }
        }
    }
    double squared = 0.0;
    if (first && second) {
        // Geometric mean of the squares: 1000000 and 4000000 give 2000000, a focal length of about
        // 1414.
        squared = std::sqrt(*first * *second);
    } else if (first) {
        squared = *first;
    } else if (second) {
        squared = *second;
    } else {
        return std::nullopt;
    }
    return std::sqrt(squared);
}

color::Matrix3 rotation_from_vector(double a, double b, double c) {
    const double theta = std::sqrt(a * a + b * b + c * c);
    // Too short to divide by; the first-order matrix is exact to rounding here, and a zero vector
    // gives the identity.
    if (theta < 1e-15) {
        return color::Matrix3{{1.0, -c, b, c, 1.0, -a, -b, a, 1.0}};
    }
    const double x = a / theta;
    const double y = b / theta;
    const double z = c / theta;
    const double cosine = std::cos(theta);
    const double sine = std::sin(theta);
    const double rest = 1.0 - cosine;
    return color::Matrix3{{
        cosine + rest * x * x,
        -sine * z + rest * x * y,
        sine * y + rest * x * z,
        sine * z + rest * y * x,
        cosine + rest * y * y,
        -sine * x + rest * y * z,
        -sine * y + rest * z * x,
        sine * x + rest * z * y,
        cosine + rest * z * z,
    }};
}

color::Matrix3 transposed(const color::Matrix3& m) {
    const auto& e = m.elements;
    return color::Matrix3{{e[0], e[3], e[6], e[1], e[4], e[7], e[2], e[5], e[8]}};
}

std::optional<CameraSolution> solve_cameras(std::span<const FramePair> pairs,
                                            std::size_t frame_count, std::size_t reference,
                                            std::optional<double> focal_prior,
                                            std::optional<double> distortion_radius,
                                            double fallback_focal) {
    std::vector<double> candidates;
    if (focal_prior) {
        candidates.push_back(*focal_prior);
    } else {
        std::vector<double> estimates;
        for (const FramePair& pair : pairs) {
            if (const auto estimate = focal_estimate(pair.homography)) {
                estimates.push_back(*estimate);
            }
        }
        if (!estimates.empty()) {
            // The upper median, such as the third smallest of four, so a few wild estimates hardly
            // move the starting point.
            const auto middle = estimates.begin() + std::ptrdiff_t(estimates.size() / 2);
            std::nth_element(estimates.begin(), middle, estimates.end());
            candidates.push_back(*middle);
        }
        for (const double factor : {0.6, 1.0, 1.6}) {
            candidates.push_back(factor * fallback_focal);
        }
    }

    auto plain = adjust_bundle(candidates, pairs, frame_count, reference, 1.0, false);
    if (!plain) {
        return std::nullopt;
    }
    if (distortion_radius) {
        auto distorted =
            adjust_bundle(candidates, pairs, frame_count, reference, *distortion_radius, true);
        // With 200 degrees of freedom and a distorted cost of 100, the drop must exceed 6.9: a
        // plain cost of 120 selects distortion, 105 does not. The test for positive degrees of
        // freedom comes first because it guards the division.
        if (distorted && distorted->degrees_of_freedom > 0.0 &&
            plain->cost - distorted->cost >
                k_distortion_significance * distorted->cost / distorted->degrees_of_freedom) {
            return std::move(distorted->solution);
        }
    }
    return std::move(plain->solution);
}

std::vector<color::Vector3> frame_outline_rays(const PanoramaFrame& frame,
                                               const color::Matrix3& rotation, double focal) {
    constexpr int steps = 32;
    const pipeline::ImageSize full = frame.description.full_size;
    const double w = full.width;
    const double h = full.height;
    std::vector<color::Vector3> rays;
    // 33 positions on four edges make at most 132 rays. Corners appear twice, and points that
    // cannot be undistorted are left out.
    rays.reserve(4 * (steps + 1));
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const operators::ImagePoint edges[] = {{t * w, 0.0}, {t * w, h}, {0.0, t * h}, {w, t * h}};
        for (operators::ImagePoint point : edges) {
            if (frame.geometry) {
                const auto undistorted = operators::undistorted_point(*frame.geometry, point);
                if (!undistorted) {
                    continue;
                }
                point = *undistorted;
            }
            rays.push_back(
                world_direction(rotation, camera_direction(centred_point(full, point), focal)));
        }
    }
    return rays;
}

}  // namespace palomir::merge::detail
