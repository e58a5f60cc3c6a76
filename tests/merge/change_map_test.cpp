/*
 * Checks how a frame is compared with the reference it was aligned to, giving a weight per
 * reference pixel and the share of pixels that changed. Two building blocks come first: the
 * clipped window mean, held against a plain count, and the noise estimate. The change map tests
 * then work mostly on flat pictures with a painted block, where each marked, widened and feathered
 * pixel can be counted by hand. The last one moves an object across a noisy textured picture and
 * accepts ranges instead of exact numbers.
 */
#include "palomir/merge/change_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "test_pictures.hpp"

namespace palomir::merge::detail {
namespace {

using testing::add_gaussian_noise;
using testing::paint_object;
using testing::textured_picture;
using testing::translation;

constexpr float kChangeFloor = 0x1p-11f;
constexpr float kChangeClip = 0.9f;

// A picture of log2 values with every pixel usable.
FrameLuminance flat(std::uint32_t width, std::uint32_t height, float value) {
    return FrameLuminance{
        .width = width,
        .height = height,
        .values = std::vector<float>(std::size_t{width} * height, value),
        .usable = std::vector<std::uint8_t>(std::size_t{width} * height, 1),
    };
}

// Goes through the same luminance step as real samples, so pixels under the floor or at the clip
// become unusable here, unlike in flat().
FrameLuminance change_frame_of(const Luminance& picture) {
    return frame_luminance(testing::rgba_rendition(picture, {}), picture.width, picture.height,
                           kChangeFloor, kChangeClip);
}

// Writes without checking bounds: left + side and top + side must not exceed the picture's width
// and height.
void set_block(FrameLuminance& picture, std::uint32_t left, std::uint32_t top, std::uint32_t side,
               float value) {
    for (std::uint32_t y = top; y < top + side; ++y) {
        for (std::uint32_t x = left; x < left + side; ++x) {
            picture.values[std::size_t{y} * picture.width + x] = value;
        }
    }
}

// The mean of the window of `radius`, clipped to the picture, counted out.
float window_mean(const std::vector<float>& values, int width, int height, int x, int y,
                  int radius) {
    double sum = 0;
    int count = 0;
    // Clipping shrinks the divisor along with the window: at a corner, radius 1 averages 4 values,
    // not 9.
    for (int j = std::max(y - radius, 0); j <= std::min(y + radius, height - 1); ++j) {
        for (int i = std::max(x - radius, 0); i <= std::min(x + radius, width - 1); ++i) {
            sum += values[static_cast<std::size_t>(j * width + i)];
            ++count;
        }
    }
    // The window needs at least its centre pixel, or this divides by zero. That is why the caller
    // below raises negative radii to 0.
    return static_cast<float>(sum / count);
}

TEST(LocalMean, IsTheClippedWindowMeanForEveryRadius) {
    const int width = 13;
    const int height = 7;
    std::vector<float> values(width * height);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Repeats -3.5, 0.5, 4.5, -2.5 and so on, so neighbours differ in both directions and a
        // window misplaced by one pixel shows in the mean.
        values[i] = static_cast<float>((i * 37) % 11) - 3.5f;
    }
    // -2 must act like 0 and return the values themselves. A radius of 5 spans 11 rows where there
    // are 7, and 40 takes in the whole picture from everywhere.
    for (const int radius : {-2, 0, 1, 2, 5, 40}) {
        const std::vector<float> means = local_mean(values, width, height, radius);
        ASSERT_EQ(means.size(), values.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                EXPECT_NEAR(means[static_cast<std::size_t>(y * width + x)],
                            window_mean(values, width, height, x, y, std::max(radius, 0)), 1e-5)
                    << "radius " << radius << " at " << x << ", " << y;
            }
        }
    }
    EXPECT_TRUE(local_mean({}, 0, 5, 1).empty());
}

TEST(NoiseLevel, MeasuresTheNoiseOfASmoothPicture) {
    // A gentle ramp with noise of sigma 0.05 log units: the 3 x 3 differences
    // hold the noise alone.
    FrameLuminance picture = flat(200, 150, 0.0f);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            // On a straight ramp a 3 x 3 mean equals its centre, so the slope cancels out. Only in
            // the first and last column does the clipped window shift the mean, by 0.01.
            picture.values[std::size_t{y} * picture.width + x] = -6.0f + 0.02f * x;
        }
    }
    add_gaussian_noise(picture.values, 0.05, 7);
    EXPECT_NEAR(noise_level(picture), 0.05, 0.005);
}

TEST(NoiseLevel, NeedsAHundredAndTwentyEightUsablePixels) {
    FrameLuminance picture = flat(16, 16, 0.0f);
    add_gaussian_noise(picture.values, 0.1, 3);
    // Leaves the pixels 0 to 126 usable, one short of the limit. The exact 0.0 stands for "not
    // measured", as the noise itself is there.
    std::fill(picture.usable.begin() + 127, picture.usable.end(), 0);
    EXPECT_EQ(noise_level(picture), 0.0);
    picture.usable[127] = 1;
    EXPECT_GT(noise_level(picture), 0.0);
}

TEST(NoiseLevel, IsTheQuietestOfEightBrightnessBands) {
    // 128 usable pixels, eight bands of 16 by brightness: the darkest band's
    // pixels lie side by side at one value, so (but for its last pixel) they
    // equal their 3 x 3 means; the other bands are noisy. The quietest decides.
    FrameLuminance picture = flat(128, 1, 0.0f);
    add_gaussian_noise(picture.values, 0.2, 5);
    for (std::size_t i = 0; i < 16; ++i) {
        // -100 lies far below anything noise of sigma 0.2 around 0 produces, so these 16 pixels
        // are certain to form the darkest band.
        picture.values[i] = -100.0f;
    }
    EXPECT_LT(noise_level(picture), 1e-6);
}

TEST(ChangeMap, AnIdenticalFrameChangesNothing) {
    const FrameLuminance reference = change_frame_of(textured_picture(64, 48, 3));
    const ChangeMap map = change_map(reference, reference, Alignment{});
    EXPECT_EQ(map.width, 64u);
    EXPECT_EQ(map.height, 48u);
    EXPECT_EQ(map.changed, 0.0);
    EXPECT_TRUE(
        std::all_of(map.weights.begin(), map.weights.end(), [](float w) { return w == 1.0f; }));
}

TEST(ChangeMap, ABrightnessStepTheOffsetMissesIsAbsorbed) {
    const FrameLuminance reference = change_frame_of(textured_picture(64, 48, 3));
    FrameLuminance frame = reference;
    for (float& value : frame.values) {
        // The default alignment knows nothing of this step, so the comparison has to take out a
        // brightness difference common to the whole picture by itself.
        value += 0.7f;
    }
    const ChangeMap map = change_map(reference, frame, Alignment{});
    EXPECT_EQ(map.changed, 0.0);
    EXPECT_TRUE(
        std::all_of(map.weights.begin(), map.weights.end(), [](float w) { return w == 1.0f; }));
}

TEST(ChangeMap, ASingleChangedPixelIsNoise) {
    const FrameLuminance reference = flat(20, 20, 0.0f);
    FrameLuminance frame = reference;
    // The pixel differs by as much as the block in the next test. Only its standing alone makes it
    // count as noise.
    set_block(frame, 9, 9, 1, 1.0f);
    const ChangeMap map = change_map(reference, frame, Alignment{});
    EXPECT_EQ(map.changed, 0.0);
    EXPECT_TRUE(
        std::all_of(map.weights.begin(), map.weights.end(), [](float w) { return w == 1.0f; }));
}

TEST(ChangeMap, AChangedBlockIsWidenedByTwoAndFeathered) {
    const FrameLuminance reference = flat(20, 20, 0.0f);
    FrameLuminance frame = reference;
    set_block(frame, 8, 8, 2, 1.0f);
    const ChangeMap map = change_map(reference, frame, Alignment{});
    // Marked: the 2 x 2 block; widened: columns and rows 6 to 11.
    std::vector<float> widened(400, 0.0f);
    for (int y = 6; y <= 11; ++y) {
        for (int x = 6; x <= 11; ++x) {
            widened[static_cast<std::size_t>(y * 20 + x)] = 1.0f;
        }
    }
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            // The weight is one minus the share of widened pixels in the 5 x 5 window. At (6, 6)
            // that window holds 3 x 3 of them, giving 1 - 9 / 25 = 0.64.
            EXPECT_NEAR(map.weights[static_cast<std::size_t>(y * 20 + x)],
                        1.0f - window_mean(widened, 20, 20, x, y, 2), 1e-6)
                << x << ", " << y;
        }
    }
    // The windows around both block pixels lie wholly within 6 to 11, so the weight reaches 0
    // exactly; the window around (3, 3) ends at column 5 and touches nothing.
    EXPECT_EQ(map.weights[8 * 20 + 8], 0.0f);
    EXPECT_EQ(map.weights[9 * 20 + 9], 0.0f);
    EXPECT_EQ(map.weights[3 * 20 + 3], 1.0f);
    // The share counts the 6 x 6 widened pixels, not the wider feathered rim.
    EXPECT_DOUBLE_EQ(map.changed, 36.0 / 400.0);
}

TEST(ChangeMap, PixelsOutsideTheFrameKeepWeightOneAndDoNotCount) {
    // The frame shows the reference shifted 5 pixels left: reference columns
    // 0 to 4 lie outside it.
    const FrameLuminance reference = flat(20, 20, 0.0f);
    FrameLuminance frame = reference;
    set_block(frame, 1, 8, 2, 1.0f);  // reference columns 6 and 7
    // The homography leads from frame to reference, so frame column 1 lands on reference column 6.
    const Alignment alignment{.homography = translation(5, 0)};
    const ChangeMap map = change_map(reference, frame, alignment);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Column 4 lies inside the widened area but outside the frame, and still has to keep
            // its full weight.
            EXPECT_EQ(map.weights[static_cast<std::size_t>(y * 20 + x)], 1.0f);
        }
    }
    // The window here spans columns 4 to 8. The weight reaches 0 only if column 4 does not count
    // as unchanged, even though the frame does not cover it.
    EXPECT_EQ(map.weights[8 * 20 + 6], 0.0f);
    // Widened columns 4 to 9, of which 5 to 9 are covered, rows 6 to 11.
    EXPECT_DOUBLE_EQ(map.changed, 30.0 / 300.0);
}

TEST(ChangeMap, NothingToCompareGivesTheNeutralMap) {
    const FrameLuminance reference = flat(20, 20, 0.0f);
    FrameLuminance frame = reference;
    set_block(frame, 8, 8, 4, 1.0f);
    const Alignment singular{.homography = color::Matrix3{}};
    // With 127 usable pixels there is one too few for a noise level. The frame does contain a
    // changed block, so a map computed regardless would show it.
    FrameLuminance sparse = reference;
    std::fill(sparse.usable.begin() + 127, sparse.usable.end(), 0);
    for (const ChangeMap& map :
         {change_map(reference, frame, singular), change_map(sparse, frame, Alignment{})}) {
        EXPECT_EQ(map.changed, 0.0);
        EXPECT_EQ(map.weights.size(), 400u);
        EXPECT_TRUE(
            std::all_of(map.weights.begin(), map.weights.end(), [](float w) { return w == 1.0f; }));
    }
}

TEST(ChangeMap, AMovedObjectIsMarkedWhereItWasAndWhereItWent) {
    const std::uint32_t width = 160;
    const std::uint32_t height = 120;
    Luminance first = textured_picture(width, height, 11);
    // Copied before anything is painted, so the two pictures differ only by the object's place
    // and, through separate seeds, by their noise.
    Luminance second = first;
    paint_object(first, 20, 30, 16, 0.8f);
    paint_object(second, 100, 60, 16, 0.8f);
    add_gaussian_noise(first.values, 0.004, 1);
    add_gaussian_noise(second.values, 0.004, 2);
    const ChangeMap map = change_map(change_frame_of(first), change_frame_of(second), Alignment{});
    const auto weight = [&](std::uint32_t x, std::uint32_t y) {
        return map.weights[std::size_t{y} * width + x];
    };
    // Inside both places, a little away from the object's edges.
    for (const auto& [left, top] : {std::pair{20u, 30u}, std::pair{100u, 60u}}) {
        for (std::uint32_t y = top + 2; y < top + 14; ++y) {
            for (std::uint32_t x = left + 2; x < left + 14; ++x) {
                EXPECT_LT(weight(x, y), 0.05f) << x << ", " << y;
            }
        }
    }
    // Far from both, nothing changed.
    std::size_t far_pixels = 0;
    std::size_t far_changed = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The margin of 8 pixels makes this columns 12 to 43 and rows 22 to 53. Widening by 2
            // and feathering by 2 reach 4 pixels beyond a marked area, so they end well inside it.
            const bool near_first =
                x + 8 >= 20 && x < 20 + 16 + 8 && y + 8 >= 30 && y < 30 + 16 + 8;
            const bool near_second =
                x + 8 >= 100 && x < 100 + 16 + 8 && y + 8 >= 60 && y < 60 + 16 + 8;
            if (!near_first && !near_second) {
                ++far_pixels;
                far_changed += weight(x, y) < 1.0f ? 1 : 0;
            }
        }
    }
    // A few pixels may be marked by noise alone: 19200 less two areas of 32 x 32 leaves 17152, so
    // fewer than 171 are accepted.
    EXPECT_LT(far_changed, far_pixels / 100);
    const double share = 2.0 * 16 * 16 / (width * height);
    // Both places together cover 512 of 19200 pixels, about 0.027, and widening must push the
    // share above that. The upper bound allows 20 x 20 pixels for each place plus a fifth, 0.05 in
    // all.
    EXPECT_GT(map.changed, share);
    EXPECT_LT(map.changed, 2.0 * 20 * 20 / (width * height) * 1.2);
}

}  // namespace
}  // namespace palomir::merge::detail
