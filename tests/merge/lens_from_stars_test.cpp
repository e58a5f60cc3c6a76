/*
 * Checks that lens distortion can be estimated from star positions alone. A scene with a known k1
 * supplies star lists, sky_motions finds how the sky moved between each frame and the reference,
 * and distortion_from_stars turns what those motions leave unexplained into a table of radial
 * scales. The tests read coefficients back out of that table, and also cover the inputs for which
 * no geometry is returned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "night_sky_series.hpp"
#include "palomir/merge/stars.hpp"

namespace palomir::merge {
namespace {

using detail::FrameStars;
using detail::SkyMotion;
using detail::Star;
using testing::NightScene;

// Measured once: k1 = 0.08 comes back as 0.0820.
constexpr double kK1Tolerance = 0.005;

NightScene wide_scene(double k1) {
    NightScene scene;
    scene.width = 1024;
    scene.height = 768;
    scene.star_count = 600;
    scene.pole_x = 400;
    scene.pole_y = -600;
    scene.horizon = 700;
    scene.swing = 10;
    scene.k1 = k1;
    return scene;
}

// The recorded stars with a little measurement noise.
std::vector<FrameStars> measured_stars(const NightScene& scene, std::size_t frames) {
    // One generator runs through all frames, so the same star gets different noise in each, while
    // the fixed seed repeats the whole set on each call.
    std::mt19937_64 generator(5);
    std::normal_distribution<double> jitter(0.0, 0.05);
    std::vector<FrameStars> stars;
    for (std::size_t i = 0; i < frames; ++i) {
        FrameStars list = testing::scene_stars(scene, i);
        for (Star& star : list) {
            star.x += jitter(generator);
            star.y += jitter(generator);
        }
        stars.push_back(std::move(list));
    }
    return stars;
}

std::optional<operators::LensGeometry> estimate(const NightScene& scene,
                                                const std::vector<FrameStars>& stars,
                                                std::size_t reference) {
    const std::vector<SkyMotion> motions =
        detail::sky_motions(stars, reference, std::hypot(scene.width, scene.height));
    return detail::distortion_from_stars(stars, motions, reference, {scene.width, scene.height});
}

// k1 and k2 of a radial table, from its entries at about 0.5 and 1
// half-diagonals.
std::pair<double, double> coefficients(const operators::LensGeometry& geometry) {
    // The table has a step of 1.5 / 64 half-diagonals, so entries 21 and 42 lie at radii of about
    // 0.492 and 0.984.
    const double r1 = 1.5 * 21 / 64;
    const double r2 = 1.5 * 42 / 64;
    const double s1 = geometry.factors[1][21] - 1.0;
    const double s2 = geometry.factors[1][42] - 1.0;
    // s = k1 r^2 + k2 r^4 at both radii.
    const double a1 = r1 * r1;
    const double a2 = r2 * r2;
    // Dividing s by r^2 leaves k1 + k2 r^2, a straight line in r^2: its slope is k2 and its value
    // at 0 is k1. For k1 = 0.08 and k2 = 0, s1 is about 0.0194 and s2 about 0.0775; both quotients
    // are 0.08, which gives back (0.08, 0).
    const double k2 = (s2 / a2 - s1 / a1) / (a2 - a1);
    return {s1 / a1 - k2 * a1, k2};
}

TEST(DistortionFromStars, RecoversAKnownDistortion) {
    const NightScene scene = wide_scene(0.08);
    const std::optional<operators::LensGeometry> geometry =
        estimate(scene, measured_stars(scene, 5), 2);
    ASSERT_TRUE(geometry);
    EXPECT_DOUBLE_EQ(geometry->centre_x, 512);
    EXPECT_DOUBLE_EQ(geometry->centre_y, 384);
    // Half the diagonal of 1024 x 768 is 640, the unit in which the table's radii are measured.
    EXPECT_DOUBLE_EQ(geometry->radius, 640);
    EXPECT_DOUBLE_EQ(geometry->zoom, 1);
    EXPECT_DOUBLE_EQ(geometry->extent, 1.5);
    EXPECT_EQ(geometry->factors[0], geometry->factors[2]);
    const auto [k1, k2] = coefficients(*geometry);
    EXPECT_NEAR(k1, 0.08, kK1Tolerance) << "k2 " << k2;
    // The table follows the true scale across the picture.
    for (const double r : {0.25, 0.5, 0.9}) {
        // The index is rounded down, and the expected value uses the radius of that same entry.
        // For r = 0.9 this is entry 38 at radius 0.891, where the scale should be about 1.063.
        EXPECT_NEAR(geometry->factors[1][static_cast<std::size_t>(r * 64 / 1.5)],
                    1 + 0.08 * std::pow(std::floor(r * 64 / 1.5) * 1.5 / 64, 2), 0.004);
    }
}

TEST(DistortionFromStars, NothingWithoutDistortionOrUsableFrames) {
    const NightScene scene = wide_scene(0.0);
    // A scene without distortion yields no geometry at all, not a table of ones.
    EXPECT_FALSE(estimate(scene, measured_stars(scene, 5), 2));

    const NightScene bent = wide_scene(0.08);
    const std::vector<FrameStars> stars = measured_stars(bent, 3);
    // Default-made motions leave no frame to use, even though these stars do carry distortion.
    const std::vector<SkyMotion> none(3);
    EXPECT_FALSE(detail::distortion_from_stars(stars, none, 1, {bent.width, bent.height}));
}

TEST(DistortionFromStars, AFrameNeedsTwelveMatches) {
    const NightScene scene = wide_scene(0.15);
    const std::vector<FrameStars> all = measured_stars(scene, 2);
    // The motions come from the full star lists and serve both counts, so the number of matches is
    // what differs between the two runs.
    const std::vector<SkyMotion> motions =
        detail::sky_motions(all, 1, std::hypot(scene.width, scene.height));
    ASSERT_TRUE(motions[0].motion);
    // The stars of the frame placed on the reference's, farthest from the
    // centre first, so that a few of them show the distortion.
    for (const std::size_t count : {11u, 12u}) {
        std::vector<FrameStars> stars(2);
        for (const Star& star : all[0]) {
            const auto moved = detail::map_point(*motions[0].motion, star.x, star.y);
            for (const Star& other : all[1]) {
                if (stars[0].size() < count &&
                    std::hypot(other.x - moved->x, other.y - moved->y) < 1.0) {
                    // Both stars are added together, so equal indices in the two lists are the
                    // same star.
                    stars[0].push_back(star);
                    stars[1].push_back(other);
                }
            }
        }
        ASSERT_EQ(stars[0].size(), count);
        const std::optional<operators::LensGeometry> geometry =
            detail::distortion_from_stars(stars, motions, 1, {scene.width, scene.height});
        EXPECT_EQ(geometry.has_value(), count == 12) << count << " matches";
    }
}

// The distorted radius r (1 + k1 r^2 + k2 r^4) has the slope 1 + 3 k1 r^2 + 5 k2 r^4, which must
// stay above 0 up to r = 1.5. For k1 = -0.1 it is still 0.325 there.
TEST(RadialGeometry, ExistsOnlyWhereTheRadiusKeepsGrowing) {
    EXPECT_TRUE(detail::radial_geometry(0.0, 0.0, {100, 50}));
    EXPECT_TRUE(detail::radial_geometry(-0.1, 0.0, {100, 50}));
    // 1 + 3 k1 r^2 falls to 0 before r = 1.5.
    EXPECT_FALSE(detail::radial_geometry(-0.3, 0.0, {100, 50}));
    // With k2 alone the slope is 1 - 0.5 r^4, which reaches 0 at r of about 1.19.
    EXPECT_FALSE(detail::radial_geometry(0.0, -0.1, {100, 50}));
}

}  // namespace
}  // namespace palomir::merge
