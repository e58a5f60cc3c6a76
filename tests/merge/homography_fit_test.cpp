/*
 * Checks the fitting of a 3 x 3 plane mapping to matched points, both by a direct weighted fit and
 * by consensus when many matches are wrong. Matches are made by sending points through a known
 * matrix such as kTruth, so a fit is judged by how far it carries points from where that matrix
 * puts them. noisy_matches adds noise and wrong pairs from a fixed seed, which keeps the measured
 * errors the same from run to run. Other cases pin down when no mapping comes back: too few
 * matches, or first points on one line.
 */
#include "palomir/merge/homography_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "palomir/merge/point_mapping.hpp"
#include "test_pictures.hpp"

namespace palomir::merge::detail {
namespace {

using testing::mapping_error;

// Largest corner-and-grid error over a 1500 x 1000 frame of the consensus
// estimate from 600 matches, half of them wrong, the rest with 0.3 pixels of
// noise. Measured once, then set a little above.
constexpr double kRansacErrorCeiling = 0.2;

// The last element is 1, the scale in which a fit is returned. Over the 1500 x 1000 frame the
// divisor 1 + 1.5e-5 x - 2e-5 y stays between 0.98 and 1.0225, so each point of the frame has an
// image.
const color::Matrix3 kTruth{{1.02, 0.03, 25.0, -0.025, 0.99, -14.0, 1.5e-5, -2.0e-5, 1.0}};

FeatureMatch exact_match(const color::Matrix3& h, double x, double y, double weight = 1.0) {
    // The optional is read unchecked, so callers must pass a point that has an image under h.
    const auto mapped = map_point(h, x, y);
    return {x, y, mapped->x, mapped->y, weight};
}

std::vector<FeatureMatch> noisy_matches(std::size_t count, double outlier_share, double noise,
                                        std::uint32_t seed,
                                        std::vector<bool>* is_outlier = nullptr) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> x_of(0.0, 1500.0);
    std::uniform_real_distribution<double> y_of(0.0, 1000.0);
    std::normal_distribution<double> jitter(0.0, noise);
    std::vector<FeatureMatch> matches;
    for (std::size_t i = 0; i < count; ++i) {
        // Wrong matches lead each run of 100 instead of being drawn by chance, so their number is
        // exact: a share of 0.5 over 600 matches marks indices 0 to 49, 100 to 149 and so on, 300
        // in all.
        const bool outlier = static_cast<double>(i % 100) < outlier_share * 100.0;
        FeatureMatch match = exact_match(kTruth, x_of(generator), y_of(generator));
        if (outlier) {
            // The replacement comes from the same frame, so the coordinates alone do not give a
            // wrong match away.
            match.x2 = x_of(generator);
            match.y2 = y_of(generator);
        } else {
            match.x2 += jitter(generator);
            match.y2 += jitter(generator);
        }
        matches.push_back(match);
        if (is_outlier != nullptr) {
            is_outlier->push_back(outlier);
        }
    }
    return matches;
}

TEST(ReprojectionDistance, MeasuresFromTheSecondPoint) {
    // The shift takes (1, 1) to (4, 0), which is 4 away from the second point (4, 4).
    const color::Matrix3 shift{{1, 0, 3, 0, 1, -1, 0, 0, 1}};
    EXPECT_DOUBLE_EQ(reprojection_distance(shift, {1, 1, 4, 4, 1}), 4.0);
    // At x = -100 the divisor 0.01 x + 1 is 0. The point has no image and counts as infinitely
    // far, beyond a finite inlier threshold.
    const color::Matrix3 horizon{{1, 0, 0, 0, 1, 0, 0.01, 0, 1}};
    EXPECT_EQ(reprojection_distance(horizon, {-100, 0, 0, 0, 1}),
              std::numeric_limits<double>::infinity());
}

TEST(FitHomography, RecoversAHomographyFromExactMatches) {
    // Four matches give eight equations for the eight elements left once the last is fixed at 1.
    // No three of these points share a line, so the solution is unique.
    const std::vector<FeatureMatch> four{exact_match(kTruth, 10, 20), exact_match(kTruth, 1400, 35),
                                         exact_match(kTruth, 1300, 900),
                                         exact_match(kTruth, 50, 950)};
    const auto fit = fit_homography(four);
    ASSERT_TRUE(fit.has_value());
    EXPECT_LT(mapping_error(*fit, kTruth, 1500, 1000), 1e-7);
    EXPECT_EQ(fit->elements[8], 1.0);

    EXPECT_FALSE(fit_homography(std::span(four).first(3)).has_value());
    EXPECT_FALSE(fit_homography({}).has_value());
}

// The truth puts (700, 500) near (754, 463), so the extra pair is about 750 pixels off. With any
// real weight it would push the error far above 1e-6.
TEST(FitHomography, WeightsDecideWhatCounts) {
    std::vector<FeatureMatch> matches = noisy_matches(40, 0.0, 0.0, 3);
    // A wrong match of weight 0 changes nothing.
    matches.push_back({700, 500, 100, 100, 0.0});
    const auto fit = fit_homography(matches);
    ASSERT_TRUE(fit.has_value());
    EXPECT_LT(mapping_error(*fit, kTruth, 1500, 1000), 1e-6);
}

// The matches are exact, but points on a single line are fitted equally well by a whole family of
// homographies, so the fit must refuse rather than pick one.
TEST(FitHomography, FirstPointsOnOneRowGiveNothing) {
    std::vector<FeatureMatch> matches;
    for (int i = 0; i < 10; ++i) {
        matches.push_back(exact_match(kTruth, 100.0 + 37.0 * i, 200.0));
    }
    EXPECT_FALSE(fit_homography(matches).has_value());
}

TEST(RansacHomography, RecoversTheMappingWithHalfTheMatchesWrong) {
    std::vector<bool> is_outlier;
    const std::vector<FeatureMatch> matches = noisy_matches(600, 0.5, 0.3, 11, &is_outlier);
    // The 1.5 pixel limit is five times the noise on each axis, so nearly all good matches fall
    // within it.
    const auto fit = ransac_homography(matches, 12, 1.5);
    ASSERT_TRUE(fit.has_value());
    const double error = mapping_error(fit->homography, kTruth, 1500, 1000);
    RecordProperty("error", std::to_string(error));
    EXPECT_LT(error, kRansacErrorCeiling);
    ASSERT_EQ(fit->inliers.size(), matches.size());
    std::size_t flagged = 0;
    std::size_t flagged_outliers = 0;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        // Flags are added up as numbers, so the comparison with inlier_count also requires them to
        // be 0 or 1.
        flagged += fit->inliers[i];
        flagged_outliers += fit->inliers[i] != 0 && is_outlier[i] ? 1 : 0;
    }
    EXPECT_EQ(flagged, fit->inlier_count);
    EXPECT_GE(fit->inlier_count, 285u);  // of the 300 good matches
    EXPECT_LE(flagged_outliers, 2u);     // a wrong match can land near by chance
    // Noise of 0.3 pixels on both axes gives an rms distance of about 0.3 * sqrt(2) = 0.42,
    // between these bounds.
    EXPECT_GT(fit->rms, 0.2);
    EXPECT_LT(fit->rms, 0.6);
}

TEST(RansacHomography, GivesTheSameResultOnEveryRun) {
    const std::vector<FeatureMatch> matches = noisy_matches(300, 0.6, 0.5, 5);
    const auto first = ransac_homography(matches, 8, 2.0);
    const auto second = ransac_homography(matches, 8, 2.0);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    // Equality is exact, with no tolerance, so the sampling has to make the same choices in both
    // calls.
    EXPECT_EQ(first->homography, second->homography);
    EXPECT_EQ(first->inliers, second->inliers);
    EXPECT_EQ(first->rms, second->rms);
}

TEST(RansacHomography, TooFewMatchesGiveNothing) {
    const std::vector<FeatureMatch> matches = noisy_matches(3, 0.0, 0.0, 1);
    EXPECT_FALSE(ransac_homography(matches, 0, 1.0).has_value());
    // These 20 matches are exact; it is the requested minimum of 21 that cannot be met.
    EXPECT_FALSE(ransac_homography(noisy_matches(20, 0.0, 0.0, 1), 21, 1.0).has_value());
}

TEST(RansacHomography, MinimumBelowFourIsRaisedToFour) {
    // Four exact matches are enough, whatever smaller minimum is asked for; and
    // every match being an inlier ends the sampling at once.
    const std::vector<FeatureMatch> four{exact_match(kTruth, 10, 20), exact_match(kTruth, 1400, 35),
                                         exact_match(kTruth, 1300, 900),
                                         exact_match(kTruth, 50, 950)};
    for (const std::size_t minimum : {0u, 1u, 4u}) {
        const auto fit = ransac_homography(four, minimum, 0.5);
        ASSERT_TRUE(fit.has_value());
        EXPECT_EQ(fit->inlier_count, 4u);
        EXPECT_LT(mapping_error(fit->homography, kTruth, 1500, 1000), 1e-6);
    }
    EXPECT_FALSE(ransac_homography(four, 5, 0.5).has_value());
}

TEST(RansacHomography, CollinearFirstPointsGiveNothing) {
    std::vector<FeatureMatch> matches;
    std::mt19937 generator(8);
    std::uniform_real_distribution<double> along(0.0, 1000.0);
    for (int i = 0; i < 50; ++i) {
        const double t = along(generator);
        matches.push_back({t, 0.5 * t + 10.0, along(generator), along(generator), 1.0});
    }
    EXPECT_FALSE(ransac_homography(matches, 4, 3.0).has_value());
}

TEST(RansacHomography, PointsWithoutAnImageAreNeverInliers) {
    // The first points left of x = -100 lie behind the horizon of this mapping.
    const color::Matrix3 tilted{{1, 0, 0, 0, 1, 0, 0.01, 0, 1}};
    std::vector<FeatureMatch> matches;
    for (int i = 0; i < 30; ++i) {
        const int row = i / 6;
        // x runs from 0 to 137 here, so the divisor 0.01 x + 1 stays between 1 and 2.37 and each
        // of the 30 points has an image.
        matches.push_back(exact_match(tilted, 10.0 * (i % 6) + 3.0 * i, 20.0 * row + 1.0 * i));
    }
    // The divisor at x = -150 is -0.5. The match still takes a place in the flags, which run
    // parallel to the input, and that place must hold 0.
    matches.push_back({-150, 10, -150, 10, 1});
    const auto fit = ransac_homography(matches, 4, 0.5);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->inlier_count, 30u);
    EXPECT_EQ(fit->inliers.back(), 0);
}

}  // namespace
}  // namespace palomir::merge::detail
