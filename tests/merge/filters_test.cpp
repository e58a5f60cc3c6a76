/*
 * Checks gaussian_blur and box_mean against slow versions that sum the whole window for each pixel
 * in double precision. Random pictures of awkward sizes go through both, and the results must
 * agree to within 2e-6. The two filters treat borders differently: the blur repeats the edge
 * pixels, while the mean leaves out what lies outside and divides by what remains. Small hand-made
 * pictures then pin down single properties, such as the reach of a narrow blur.
 */
#include "palomir/merge/filters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace palomir::merge::detail {
namespace {

// The fixed seed makes a failure repeatable. Values run from -1 to 3, so a filter that clipped to
// 0..1 would be caught.
std::vector<float> random_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-1.0f, 3.0f);
    std::vector<float> picture(std::size_t{width} * height);
    for (float& v : picture) {
        v = value(generator);
    }
    return picture;
}

// The blur written out as a double sum over the whole clamped window.
std::vector<double> reference_blur(const std::vector<float>& picture, int width, int height,
                                   double sigma) {
    // Three sigmas, rounded up, but at least one pixel: sigma 0.2 gives 1, 2.5 gives 8 and 4.5
    // gives 14. The tested blur has to cut off at the same radius to agree.
    const int radius = static_cast<int>(std::max(std::ceil(3.0 * sigma), 1.0));
    std::vector<double> taps;
    double total = 0;
    for (int i = -radius; i <= radius; ++i) {
        taps.push_back(std::exp(-i * i / (2.0 * sigma * sigma)));
        total += taps.back();
    }
    // Dividing by the total makes the taps add up to 1, so a flat picture keeps its level.
    for (double& tap : taps) {
        tap /= total;
    }
    std::vector<double> result(picture.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int j = -radius; j <= radius; ++j) {
                for (int i = -radius; i <= radius; ++i) {
                    // A position outside the picture reads the nearest edge pixel, whose weight
                    // grows accordingly. In a 1 x 1 picture all taps read the one pixel and return
                    // its value.
                    const int sx = std::clamp(x + i, 0, width - 1);
                    const int sy = std::clamp(y + j, 0, height - 1);
                    sum += taps[i + radius] * taps[j + radius] * picture[sy * width + sx];
                }
            }
            result[y * width + x] = sum;
        }
    }
    return result;
}

// The mean of the pixels that lie inside both the window and the picture. A radius below zero
// counts as zero, which gives back the pixel itself.
std::vector<double> reference_mean(const std::vector<float>& picture, int width, int height,
                                   int radius) {
    const int r = std::max(radius, 0);
    std::vector<double> result(picture.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            int count = 0;
            for (int sy = std::max(y - r, 0); sy <= std::min(y + r, height - 1); ++sy) {
                for (int sx = std::max(x - r, 0); sx <= std::min(x + r, width - 1); ++sx) {
                    sum += picture[sy * width + sx];
                    // Counted instead of computed as (2r + 1) squared, because a clipped window
                    // holds fewer pixels. The centre is always inside, so the division is never by
                    // zero.
                    ++count;
                }
            }
            result[y * width + x] = sum / count;
        }
    }
    return result;
}

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};

// Single rows and columns, a single pixel, pictures smaller than the window and
// odd sizes.
const Size kSizes[] = {{1, 1}, {1, 37}, {41, 1}, {2, 3}, {7, 5}, {33, 19}, {64, 48}, {130, 9}};

TEST(GaussianBlur, MatchesTheWindowSumOnRandomPictures) {
    std::uint32_t seed = 1;
    for (const Size size : kSizes) {
        // These sigmas give radii of 1, 2, 3, 5, 8 and 14, so for many of the sizes the window
        // reaches past both sides of the picture.
        for (const double sigma : {0.2, 0.5, 1.0, 1.5, 2.5, 4.5}) {
            const std::vector<float> picture = random_picture(size.width, size.height, seed++);
            const std::vector<float> blurred =
                gaussian_blur(picture, size.width, size.height, sigma);
            const std::vector<double> expected = reference_blur(
                picture, static_cast<int>(size.width), static_cast<int>(size.height), sigma);
            ASSERT_EQ(blurred.size(), expected.size());
            for (std::size_t i = 0; i < blurred.size(); ++i) {
                ASSERT_NEAR(blurred[i], expected[i], 2e-6)
                    << size.width << " x " << size.height << " sigma " << sigma << " pixel " << i;
            }
        }
    }
}

TEST(GaussianBlur, SmallSigmaSpreadsOverThreeTaps) {
    // An impulse in the middle of a 9 x 9 picture reaches exactly its 3 x 3
    // neighbourhood: sigma 0.2 still has one tap on either side.
    std::vector<float> picture(81, 0.0f);
    // Index 40 is row 4, column 4.
    picture[40] = 1.0f;
    const std::vector<float> blurred = gaussian_blur(picture, 9, 9, 0.2);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            const bool near = std::abs(x - 4) <= 1 && std::abs(y - 4) <= 1;
            // Pixels two steps away must be exactly zero, while the corners of the 3 x 3 block,
            // near exp(-25) of the centre, must still be above zero as floats.
            EXPECT_EQ(blurred[y * 9 + x] > 0.0f, near) << x << ", " << y;
        }
    }
    // The outer taps are exp(-12.5) of the centre before normalisation.
    EXPECT_NEAR(blurred[40 + 1] / blurred[40], std::exp(-12.5), 1e-9);
}

TEST(GaussianBlur, KeepsAFlatPictureFlatAndTheSumOfAnImpulse) {
    const std::vector<float> flat(20 * 10, 0.75f);
    for (const float value : gaussian_blur(flat, 20, 10, 2.5)) {
        EXPECT_NEAR(value, 0.75f, 1e-6);
    }
    std::vector<float> impulse(61 * 61, 0.0f);
    // Row 30, column 30 is 30 pixels from each edge, beyond the radius of 14 for sigma 4.5. No
    // edge pixel is repeated, so the full weight of the impulse stays in the sum.
    impulse[30 * 61 + 30] = 1.0f;
    double sum = 0;
    for (const float value : gaussian_blur(impulse, 61, 61, 4.5)) {
        sum += value;
    }
    EXPECT_NEAR(sum, 1.0, 1e-5);
}

TEST(GaussianBlur, EmptyPictureGivesEmptyResult) {
    EXPECT_TRUE(gaussian_blur({}, 0, 5, 1.0).empty());
}

TEST(BoxMean, MatchesTheClippedWindowMeanOnRandomPictures) {
    std::uint32_t seed = 100;
    for (const Size size : kSizes) {
        for (const int radius : {-3, 0, 1, 2, 5, 40, 1 << 30}) {
            const std::vector<float> picture = random_picture(size.width, size.height, seed++);
            const std::vector<float> mean = box_mean(picture, size.width, size.height, radius);
            // The reference gets at most radius 1000. That already covers the largest side here,
            // 130, so it means the same window as 1 << 30.
            const std::vector<double> expected =
                reference_mean(picture, static_cast<int>(size.width), static_cast<int>(size.height),
                               std::min(radius, 1000));
            ASSERT_EQ(mean.size(), expected.size());
            for (std::size_t i = 0; i < mean.size(); ++i) {
                ASSERT_NEAR(mean[i], expected[i], 2e-6)
                    << size.width << " x " << size.height << " radius " << radius << " pixel " << i;
            }
        }
    }
}

// Compared for exact equality: with a one-pixel window the values must come back without any
// rounding.
TEST(BoxMean, RadiusZeroOrBelowReturnsThePicture) {
    const std::vector<float> picture = random_picture(13, 7, 7);
    EXPECT_EQ(box_mean(picture, 13, 7, 0), picture);
    EXPECT_EQ(box_mean(picture, 13, 7, -4), picture);
}

TEST(BoxMean, CornerAveragesTheNinePixelsInside) {
    std::vector<float> picture(6 * 5);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        // Irregular values, so that a window shifted by a pixel would be likely to change the
        // mean.
        picture[i] = static_cast<float>(i * i % 17);
    }
    // Radius 2 spans five columns and rows, but at the top-left corner only columns and rows 0 to
    // 2 exist: 9 pixels instead of 25.
    const std::vector<float> mean = box_mean(picture, 6, 5, 2);
    double sum = 0;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            sum += picture[y * 6 + x];
        }
    }
    EXPECT_NEAR(mean[0], sum / 9.0, 1e-6);
}

}  // namespace
}  // namespace palomir::merge::detail
