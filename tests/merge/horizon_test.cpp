/*
 * Checks the mask that separates sky from ground in a series of frames, where 1 marks sky and 0
 * ground. Rendered night frames go in together with one mapping per frame that follows the turning
 * sky, and the resulting mask is compared with the horizon the scene was drawn with. The mask's
 * sampling, the single-frame case and the preconditions that end the process are checked
 * separately.
 */
#include "palomir/merge/horizon.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "night_sky_series.hpp"
#include "palomir/merge/point_mapping.hpp"
#include "test_pictures.hpp"

namespace palomir::merge {
namespace {

using detail::Luminance;
using detail::Point;
using detail::SkySource;
using testing::NightScene;

// Measured once: 99.0% of the pixels agree with the true horizon.
constexpr double kAgreementFloor = 0.98;

TEST(SkyMaskAt, SamplesBilinearlyAndHoldsTheEdges) {
    const detail::SkyMask mask{.width = 2, .height = 2, .values = {0.0f, 1.0f, 1.0f, 1.0f}};
    struct Case {
        double x;
        double y;
        float value;
    };
    // Pixel centres lie at half coordinates. (1, 1) is equally far from all four, giving 3 / 4,
    // and (1, 0.5) is halfway between 0 and 1. The last three points lie beyond the outer centres
    // and take the nearest edge value.
    for (const Case& c : {Case{0.5, 0.5, 0.0f}, Case{1.0, 1.0, 0.75f}, Case{1.0, 0.5, 0.5f},
                          Case{-3.0, 0.0, 0.0f}, Case{5.0, 0.5, 1.0f}, Case{2.0, 2.0, 1.0f}}) {
        EXPECT_FLOAT_EQ(mask.at(c.x, c.y), c.value) << c.x << ", " << c.y;
    }
}

// One frame shows no movement by which sky could be told from ground, so the result is a full-size
// mask of zeros and not an error.
TEST(SkyMask, ASingleFrameIsAllGround) {
    const Luminance frame = testing::night_frame(NightScene{}, 0);
    const std::vector<SkySource> sources{
        [](double x, double y) { return std::optional<Point>(Point{.x = x, .y = y}); }};
    const Result<detail::SkyMask> mask = detail::sky_mask({&frame, 1}, sources, 0);
    ASSERT_TRUE(mask.ok());
    EXPECT_EQ(mask->width, frame.width);
    EXPECT_EQ(mask->height, frame.height);
    EXPECT_EQ(mask->values, std::vector<float>(frame.values.size(), 0.0f));
}

TEST(SkyMask, FindsTheHorizonOfATurningSky) {
    // Quarter-size frames of a sky turning by a degree a frame.
    NightScene scene;
    scene.width = 128;
    scene.height = 96;
    scene.star_count = 300;
    scene.pole_x = 50;
    scene.pole_y = -80;
    scene.degrees_per_frame = 1.0;
    scene.horizon = 66;
    scene.swing = 6;
    scene.hot_pixels = 2;
    constexpr std::size_t kFrames = 7;
    // The middle frame is the reference, so the sky is at most three frames, or 3 degrees, away
    // from it.
    constexpr std::size_t kReference = 3;
    std::vector<Luminance> frames;
    std::vector<SkySource> sources;
    for (std::size_t i = 0; i < kFrames; ++i) {
        frames.push_back(testing::night_frame(scene, i));
        // The turn is captured by value because the source is called after this loop iteration has
        // ended.
        sources.push_back([turn = testing::sky_turn(scene, kReference, i)](double x, double y) {
            return detail::map_point(turn, x, y);
        });
    }
    const Result<detail::SkyMask> mask = detail::sky_mask(frames, sources, kReference);
    ASSERT_TRUE(mask.ok());
    std::size_t agree = 0;
    for (std::uint32_t y = 0; y < scene.height; ++y) {
        for (std::uint32_t x = 0; x < scene.width; ++x) {
            const bool sky = y + 0.5 < testing::horizon_at(scene, x + 0.5);
            // Only a value of exactly 1 counts as sky; an in-between value is taken as ground. Of
            // the 128 x 96 = 12288 pixels, at most 245 may disagree.
            agree += (mask->values[y * scene.width + x] == 1.0f) == sky;
        }
    }
    EXPECT_GT(static_cast<double>(agree) / mask->values.size(), kAgreementFloor);
}

// EXPECT_DEATH runs its statement in a child process and matches the text against what that
// process writes to stderr, so one test can go through several failures.
TEST(SkyMaskDeathTest, FramesOfOneSizeWithASourceEach) {
    const std::vector<Luminance> frames{testing::night_frame(NightScene{}, 0),
                                        testing::night_frame(NightScene{}, 1)};
    const SkySource identity = [](double x, double y) {
        return std::optional<Point>(Point{.x = x, .y = y});
    };
    const std::vector<SkySource> one{identity};
    EXPECT_DEATH((void)detail::sky_mask(frames, one, 0),
                 "a source for each frame, and the reference among them");
    const std::vector<SkySource> two{identity, identity};
    // With two frames the valid references are 0 and 1, so 2 is the first index out of range.
    EXPECT_DEATH((void)detail::sky_mask(frames, two, 2),
                 "a source for each frame, and the reference among them");
    NightScene smaller;
    smaller.height = 180;
    const std::vector<Luminance> mixed{frames[0], testing::night_frame(smaller, 1)};
    EXPECT_DEATH((void)detail::sky_mask(mixed, two, 0), "the frames are of one size");
}

}  // namespace
}  // namespace palomir::merge
