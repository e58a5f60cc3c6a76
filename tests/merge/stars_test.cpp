/*
 * Checks the star functions in the order in which a merge of night frames can use them: finding
 * stars in a picture, dropping those that stay fixed to the sensor, and estimating how the sky
 * moved from each frame to the reference. Synthetic night scenes supply both the pictures and the
 * true positions and turns, so errors are measured in pixels against a known answer. Small
 * hand-made star lists cover the thresholds and the pairing rule, where the exact counts matter.
 */
#include "palomir/merge/stars.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "night_sky_series.hpp"
#include "test_pictures.hpp"

namespace palomir::merge {
namespace {

using detail::FrameStars;
using detail::Luminance;
using detail::Star;
using testing::NightScene;

// Measured once: the centroids of lone stars lie 0.008 pixels (root mean
// square) from the truth, the sky motions at most 0.094 pixels from it.
constexpr double kCentroidFloor = 0.02;
// Both constants are upper bounds that the measured errors must stay below, with room above the
// values noted: 0.15 is about 1.6 times 0.094.
constexpr double kMotionFloor = 0.15;

Luminance flat(std::uint32_t width, std::uint32_t height, float value = 0.0f) {
    return Luminance{.width = width,
                     .height = height,
                     .values = std::vector<float>(std::size_t{width} * height, value)};
}

// An empty list gives infinity. Checks that a star was found then fail, while checks that no star
// is near pass.
double nearest(const Star& star, std::span<const Star> others) {
    double best = std::numeric_limits<double>::infinity();
    for (const Star& other : others) {
        best = std::min(best, std::hypot(star.x - other.x, star.y - other.y));
    }
    return best;
}

std::vector<FrameStars> found_stars(const NightScene& scene, std::size_t frames) {
    std::vector<FrameStars> stars;
    for (std::size_t i = 0; i < frames; ++i) {
        stars.push_back(detail::find_stars(testing::night_frame(scene, i), detail::k_most_stars));
    }
    return stars;
}

TEST(FindStars, SmallPicturesAndFlatTops) {
    // A star needs four pixels on every side of its peak, so no pixel qualifies once either side
    // is shorter than 9; the 40 x 8 picture shows that one short side is enough.
    EXPECT_TRUE(detail::find_stars(flat(8, 8), 10).empty());
    EXPECT_TRUE(detail::find_stars(flat(40, 8), 10).empty());

    // A 9 x 9 picture tests its centre alone.
    Luminance nine = flat(9, 9);
    nine.values[4 * 9 + 4] = 1.0f;
    nine.values[4 * 9 + 3] = nine.values[4 * 9 + 5] = 0.3f;
    nine.values[3 * 9 + 4] = nine.values[5 * 9 + 4] = 0.3f;
    const std::vector<Star> centre = detail::find_stars(nine, 10);
    ASSERT_EQ(centre.size(), 1u);
    // Positions count from the picture's corner with pixel centres at halves, so the peak at index
    // 4 lies at 4.5. The four equal neighbours cancel out in the centroid but add to the flux: 1 +
    // 4 * 0.3 = 2.2.
    EXPECT_DOUBLE_EQ(centre[0].x, 4.5);
    EXPECT_DOUBLE_EQ(centre[0].y, 4.5);
    EXPECT_FLOAT_EQ(static_cast<float>(centre[0].flux), 2.2f);

    // Two equal neighbours at a peak are one star, found at the first.
    Luminance twins = flat(32, 32);
    twins.values[16 * 32 + 16] = twins.values[16 * 32 + 17] = 1.0f;
    const std::vector<Star> one = detail::find_stars(twins, 10);
    ASSERT_EQ(one.size(), 1u);
    // The centres of the two pixels are 16.5 and 17.5; the centroid may lie anywhere between them,
    // but not outside.
    EXPECT_GE(one[0].x, 16.5);
    EXPECT_LE(one[0].x, 17.5);
    EXPECT_DOUBLE_EQ(one[0].y, 16.5);
}

TEST(FindStars, CentroidsLieOnTheTrueStarsBrightestFirst) {
    NightScene scene;
    // The list of true stars holds no hot pixels, so they are switched off to keep the found list
    // comparable with it.
    scene.hot_pixels = 0;
    const std::vector<Star> found = detail::find_stars(testing::night_frame(scene, 0), 600);
    const FrameStars truth = testing::scene_stars(scene, 0);
    ASSERT_GT(found.size(), 40u);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(),
                               [](const Star& a, const Star& b) { return a.flux > b.flux; }));
    // Stars that stand alone (no other within 4 pixels) and away from the
    // horizon are found, and found where they are.
    double squares = 0;
    std::size_t measured = 0;
    for (const Star& star : truth) {
        // Rows count downwards, so the sky lies at smaller y than the horizon. Stars fainter than
        // a flux of 1 are not required to be found.
        if (star.x < 6 || star.y < 6 || star.x > scene.width - 6 ||
            star.y > testing::horizon_at(scene, star.x) - 6 || star.flux < 1.0) {
            continue;
        }
        bool alone = true;
        for (const Star& other : truth) {
            // Compares addresses, not values, to skip the star itself; both loops must therefore
            // run over the same vector by reference.
            if (&other != &star && std::hypot(other.x - star.x, other.y - star.y) < 4) {
                alone = false;
            }
        }
        if (!alone) {
            continue;
        }
        const double error = nearest(star, found);
        ASSERT_LT(error, 0.5) << "a star at " << star.x << ", " << star.y << " was not found";
        squares += error * error;
        ++measured;
    }
    // Guards the average below: without enough measured stars it would mean little, and with none
    // it would divide by zero.
    ASSERT_GE(measured, 12u);
    EXPECT_LT(std::sqrt(squares / measured), kCentroidFloor);

    const std::vector<Star> few = detail::find_stars(testing::night_frame(scene, 0), 5);
    ASSERT_EQ(few.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // A lower limit must return the head of the longer list, the five brightest stars, and not
        // the first five met in the picture.
        EXPECT_EQ(few[i].flux, found[i].flux);
    }
}

TEST(DropFixedStars, HotPixelsLeaveEveryList) {
    const NightScene scene;
    const std::vector<FrameStars> stars = found_stars(scene, 5);
    const std::vector<Star> hot = testing::hot_pixels(scene);
    // The hot pixels are found in every frame before.
    std::size_t seen = 0;
    for (const Star& pixel : hot) {
        // Hot pixels are given as pixel indices, while stars are placed at pixel centres, hence
        // the half added to each coordinate.
        seen += nearest(Star{.x = pixel.x + 0.5, .y = pixel.y + 0.5, .flux = 1}, stars[2]) < 1.5;
    }
    ASSERT_GE(seen, 3u);
    const std::vector<FrameStars> kept = detail::drop_fixed_stars(stars, 2);
    ASSERT_EQ(kept.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        for (const Star& pixel : hot) {
            EXPECT_GT(nearest(Star{.x = pixel.x + 0.5, .y = pixel.y + 0.5, .flux = 1}, kept[i]),
                      1.5);
        }
        // Beyond the hot pixels, at most two real stars may be lost per frame. The terms are added
        // on the left because a subtraction of unsigned sizes could wrap around.
        EXPECT_GE(kept[i].size() + hot.size() + 2, stars[i].size());
    }
}

TEST(DropFixedStars, KeepsEveryListWhenTheReferenceWouldKeepFewerThan12) {
    for (const std::size_t stars_in_reference : {12u, 13u}) {
        FrameStars reference;
        for (std::size_t s = 0; s < stars_in_reference; ++s) {
            reference.push_back(Star{.x = 10.0 + 20.0 * s, .y = 50, .flux = 1});
        }
        // Lies about 0.36 pixels from the reference's first star at (10, 50) and appears in both
        // other frames, so it counts as fixed. The star at (90, 90) is 40 pixels from the nearest
        // one in the reference and has to stay.
        const Star fixed{.x = 10.2, .y = 50.3, .flux = 1};
        const std::vector<FrameStars> stars{
            {fixed, {.x = 90, .y = 90, .flux = 1}}, reference, {fixed}};
        const std::vector<FrameStars> kept = detail::drop_fixed_stars(stars, 1);
        if (stars_in_reference == 12) {
            // Dropping the fixed star would leave 11 in the reference, so nothing is dropped from
            // any list. With 13 stars 12 remain, which is just enough, and the star goes from
            // every list, even where that empties one.
            EXPECT_EQ(kept[1].size(), 12u);
            EXPECT_EQ(kept[0].size(), 2u);
        } else {
            EXPECT_EQ(kept[1].size(), 12u);
            EXPECT_EQ(kept[0].size(), 1u);
            EXPECT_TRUE(kept[2].empty());
        }
    }
}

TEST(SkyMotions, CarryEveryFrameOntoTheReference) {
    const NightScene scene;
    // The lists go in with their hot pixels, without drop_fixed_stars, so the estimate has to hold
    // although some points do not move with the sky.
    const std::vector<FrameStars> stars = found_stars(scene, 5);
    const double diagonal = std::hypot(scene.width, scene.height);
    const std::vector<detail::SkyMotion> motions = detail::sky_motions(stars, 2, diagonal);
    ASSERT_EQ(motions.size(), 5u);
    EXPECT_EQ(motions[2].motion, color::Matrix3::identity());
    EXPECT_EQ(motions[2].matched, stars[2].size());
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(motions[i].motion) << "frame " << i << ": " << motions[i].reason;
        EXPECT_TRUE(motions[i].reason.empty());
        EXPECT_LT(testing::mapping_error(*motions[i].motion, testing::sky_turn(scene, i, 2),
                                         scene.width, 140),
                  kMotionFloor)
            << "frame " << i;
        if (i != 2) {
            EXPECT_GE(motions[i].matched, 12u);
            EXPECT_LT(motions[i].rms, 0.5);
        }
    }
}

TEST(SkyMotions, FramesThatCannotBePlacedAreSkippedByTheNext) {
    const NightScene scene;
    std::vector<FrameStars> stars = found_stars(scene, 5);
    // Frames 1 and 3 are the direct neighbours of the reference, so frames 0 and 4 can be placed
    // only by a step across the gap. An empty list gives no common movement at all, while a
    // different sky fails later, for want of matching stars.
    stars[1].clear();
    NightScene other = scene;
    other.seed = 99;
    other.hot_pixels = 0;
    stars[3] = detail::find_stars(testing::night_frame(other, 3), detail::k_most_stars);
    const std::vector<detail::SkyMotion> motions =
        detail::sky_motions(stars, 2, std::hypot(scene.width, scene.height));
    EXPECT_FALSE(motions[1].motion);
    EXPECT_EQ(motions[1].reason, detail::k_stars_did_not_move_together);
    EXPECT_FALSE(motions[3].motion);
    EXPECT_EQ(motions[3].reason, detail::k_too_few_stars_matched);
    for (const std::size_t i : {0u, 4u}) {
        ASSERT_TRUE(motions[i].motion) << "frame " << i << ": " << motions[i].reason;
        EXPECT_LT(testing::mapping_error(*motions[i].motion, testing::sky_turn(scene, i, 2),
                                         scene.width, 140),
                  kMotionFloor);
    }
}

TEST(SkyMotions, AStepNeedsThreeVotes) {
    // Two frames: the reference is the second, and stars far apart vote only
    // with their own partner.
    struct Case {
        std::size_t stars;
        const char* reason;
    };
    // All stars move by (3, 1) and stand 300 pixels apart, so n stars give n votes for that step.
    // Two are not enough to accept it; three are, but three matches are then too few for a motion,
    // so the reason changes.
    for (const Case& c : {Case{2, detail::k_stars_did_not_move_together},
                          Case{3, detail::k_too_few_stars_matched}}) {
        FrameStars first;
        FrameStars second;
        for (std::size_t s = 0; s < c.stars; ++s) {
            first.push_back(Star{.x = 100.0 + 300.0 * s, .y = 100, .flux = 1});
            second.push_back(Star{.x = 103.0 + 300.0 * s, .y = 101, .flux = 1});
        }
        const std::vector<FrameStars> stars{first, second};
        const std::vector<detail::SkyMotion> motions = detail::sky_motions(stars, 1, 1000);
        EXPECT_FALSE(motions[0].motion);
        EXPECT_EQ(motions[0].reason, c.reason) << c.stars << " stars";
        // The reference has a motion even when no other frame can be placed.
        EXPECT_TRUE(motions[1].motion);
    }
}

TEST(MatchStars, KeepsMutualNearestPairsWithFluxWeights) {
    const std::vector<Star> placed{{.x = 10, .y = 10, .flux = 2},
                                   {.x = 11, .y = 10, .flux = 1},
                                   {.x = 50, .y = 50, .flux = 1}};
    // The first two stars are both predicted near the other frame's star at 20.4, at distances 0.4
    // and 0.1. That star's nearest is the second, so the first stays unpaired. The third has no
    // prediction and is skipped, although a star stands exactly at its position.
    const std::vector<std::optional<detail::Point>> predicted{
        detail::Point{.x = 20, .y = 10}, detail::Point{.x = 20.5, .y = 10}, std::nullopt};
    const std::vector<Star> other{{.x = 20.4, .y = 10, .flux = 2}, {.x = 50, .y = 50, .flux = 1}};
    const std::vector<detail::FeatureMatch> matches =
        detail::match_stars(placed, predicted, other, 3);
    ASSERT_EQ(matches.size(), 1u);
    // The match carries the star's own position, 11, and not the predicted 20.5 that was used to
    // find its partner.
    EXPECT_EQ(matches[0].x1, 11);
    EXPECT_EQ(matches[0].x2, 20.4);
    EXPECT_DOUBLE_EQ(matches[0].weight, 4.0 / 5.0);
}

}  // namespace
}  // namespace palomir::merge
