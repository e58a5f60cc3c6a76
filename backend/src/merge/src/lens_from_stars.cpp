/*
 * Estimates radial lens distortion from stars matched between a reference frame and the others.
 * distortion_from_stars pairs the stars once, then searches k1 and k2 in turn. Each trial goes
 * through distortion_cost, which builds a table with radial_geometry, straightens the matches and
 * measures how well one homography per frame explains them. Pairing comes before the search so
 * that every trial is judged on the same matches. The result is empty when no frame brings enough
 * matches or the best pair hardly improves on no distortion.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/merge/homography_fit.hpp"
#include "palomir/merge/stars.hpp"

namespace palomir::merge::detail {
namespace {

// In units of half the picture's diagonal, so the table reaches half as far again as the corners,
// which lie at 1.
constexpr double kTableExtent = 1.5;
constexpr double kMatchRadius = 5.0;
constexpr std::size_t kFewestMatches = 12;
constexpr double kRefitBelow = 3.0;
constexpr double kLargestCounted = 1.5;
constexpr double kGolden = 0.6180339887498949;
constexpr double kNarrowest = 0.0001;
constexpr double kK1Reach = 0.3;
constexpr double kK2Reach = 0.2;
// The estimate must lower the misfit by a fifth.
constexpr double kAcceptedShare = 0.8;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The misfit of the frames' matches after the radial model (k1, k2) is undone:
// the weighted mean of each match's squared distance (capped at 1.5 pixels)
// under the homography fitted to its frame.
double distortion_cost(double k1, double k2, const std::vector<std::vector<FeatureMatch>>& frames,
                       pipeline::ImageSize size) {
    const std::optional<operators::LensGeometry> geometry = radial_geometry(k1, k2, size);
    // Infinity makes the search turn away from a pair whose mapping folds back or reaches zero
    // scale.
    if (!geometry) {
        return kInfinity;
    }
    double sum = 0;
    double total = 0;
    std::vector<FeatureMatch> undistorted;
    std::vector<FeatureMatch> close;
    for (const std::vector<FeatureMatch>& matches : frames) {
        undistorted.clear();
        for (const FeatureMatch& match : matches) {
            const auto first = operators::undistorted_point(*geometry, {match.x1, match.y1});
            const auto second = operators::undistorted_point(*geometry, {match.x2, match.y2});
            // A match counts only if both of its ends can be undistorted; half a pair says nothing
            // about the fit.
            if (first && second) {
                undistorted.push_back(FeatureMatch{.x1 = first->x,
                                                   .y1 = first->y,
                                                   .x2 = second->x,
                                                   .y2 = second->y,
                                                   .weight = match.weight});
            }
        }
        std::optional<color::Matrix3> fit = fit_homography(undistorted);
        // A frame without a fit adds to neither sum, so it doesn't change the mean of the others.
        if (!fit) {
            continue;
        }
        close.clear();
        // Matches far from the first fit are dropped and the homography is fitted again, so wrong
        // pairs pull on it less. If the second fit fails, the first one stands.
        for (const FeatureMatch& match : undistorted) {
            if (reprojection_distance(*fit, match) < kRefitBelow) {
                close.push_back(match);
            }
        }
        if (std::optional<color::Matrix3> refit = fit_homography(close)) {
            fit = refit;
        }
        // The cost runs over all undistorted matches, not just the close ones. Otherwise a trial
        // could look better by pushing matches out of the refit. With the cap, a wrong pair costs
        // at most 1.5 * 1.5 = 2.25 times its weight.
        for (const FeatureMatch& match : undistorted) {
            const double distance = std::min(reprojection_distance(*fit, match), kLargestCounted);
            sum += match.weight * distance * distance;
            total += match.weight;
        }
    }
    return total > 0 ? sum / total : kInfinity;
}

// The point of [a, b] where `cost` is least, by golden-section search down to
// a bracket of 0.0001.
template <typename Cost>
double golden_section(double a, double b, const Cost& cost) {
    // With this ratio one inner point of the shrunken bracket falls on an old one, so each step
    // needs a single new cost. From [-0.3, 0.3] the points are about -0.071 and 0.071; if the left
    // is cheaper, the bracket becomes [-0.3, 0.071] and its right point is -0.071 again.
    double c = b - kGolden * (b - a);
    double d = a + kGolden * (b - a);
    double cost_c = cost(c);
    double cost_d = cost(d);
    while (b - a > kNarrowest) {
        if (cost_c < cost_d) {
            b = d;
            d = c;
            cost_d = cost_c;
            c = b - kGolden * (b - a);
            cost_c = cost(c);
        } else {
            a = c;
            c = d;
            cost_c = cost_d;
            d = a + kGolden * (b - a);
            cost_d = cost(d);
        }
    }
    return (a + b) / 2;
}

}  // namespace

std::optional<operators::LensGeometry> radial_geometry(double k1, double k2,
                                                       pipeline::ImageSize size) {
    operators::LensGeometry geometry{
        .centre_x = size.width / 2.0,
        .centre_y = size.height / 2.0,
        .radius = std::hypot(static_cast<double>(size.width), static_cast<double>(size.height)) / 2,
        .zoom = 1.0,
        .extent = kTableExtent,
        .factors = {},
    };
    constexpr std::size_t kLast = operators::LensFactorTable{}.size() - 1;
    for (std::size_t j = 0; j <= kLast; ++j) {
        // Dividing by the last index puts the last entry exactly at the extent of 1.5.
        const double r = kTableExtent * static_cast<double>(j) / static_cast<double>(kLast);
        const double r2 = r * r;
        const double scale = 1 + k1 * r2 + k2 * r2 * r2;
        // The scale stays positive and the moved radius keeps growing.
        if (!(scale > 0) || !(1 + 3 * k1 * r2 + 5 * k2 * r2 * r2 > 0)) {
            return std::nullopt;
        }
        for (operators::LensFactorTable& table : geometry.factors) {
            table[j] = static_cast<float>(scale);
        }
    }
    return geometry;
}

std::optional<operators::LensGeometry> distortion_from_stars(std::span<const FrameStars> stars,
                                                             std::span<const SkyMotion> motions,
                                                             std::size_t reference,
                                                             pipeline::ImageSize size) {
    PALOMIR_CHECK(reference < stars.size() && motions.size() == stars.size(),
                  "a motion for each frame");
    const std::vector<FrameStars> lists = drop_fixed_stars(stars, reference);
    std::vector<std::vector<FeatureMatch>> frames;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (i == reference || !motions[i].motion) {
            continue;
        }
        // One entry for each star, in the list's order, so that match_stars can pair predictions
        // with stars by index.
        std::vector<std::optional<Point>> predicted;
        predicted.reserve(lists[i].size());
        for (const Star& star : lists[i]) {
            predicted.push_back(map_point(*motions[i].motion, star.x, star.y));
        }
        std::vector<FeatureMatch> matches =
            match_stars(lists[i], predicted, lists[reference], kMatchRadius);
        if (matches.size() >= kFewestMatches) {
            frames.push_back(std::move(matches));
        }
    }
    if (frames.empty()) {
        return std::nullopt;
    }
    double k1 = 0;
    double k2 = 0;
    // Both searches capture k1 and k2 by reference, so each holds the other coefficient at its
    // latest value. The two influence each other's best value, which is why they alternate.
    const auto search_k1 = [&] {
        k1 = golden_section(-kK1Reach, kK1Reach,
                            [&](double k) { return distortion_cost(k, k2, frames, size); });
    };
    const auto search_k2 = [&] {
        k2 = golden_section(-kK2Reach, kK2Reach,
                            [&](double k) { return distortion_cost(k1, k, frames, size); });
    };
    search_k1();
    search_k2();
    search_k1();
    search_k2();
    search_k1();
    search_k2();
    search_k1();
    // With a misfit of 0.50 for no distortion, the found pair must come below 0.40. The comparison
    // is strict, so two infinite or two zero costs give no estimate.
    if (!(distortion_cost(k1, k2, frames, size) <
          kAcceptedShare * distortion_cost(0, 0, frames, size))) {
        return std::nullopt;
    }
    return radial_geometry(k1, k2, size);
}

}  // namespace palomir::merge::detail
