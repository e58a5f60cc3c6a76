/*
 * Checks the steps around a denoising model without running one. A gain is taken from the
 * picture's median luminance, the gained pixels become clipped sRGB codes in three planes, and the
 * model's answer becomes a per-pixel change in Rec.2020, stored as half floats. The tests write
 * the model's answer by hand, so each expected change can be worked out on paper. Input is
 * interleaved RGBA; codes and changes are planar.
 */
#include "palomir/operators/ai_denoise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "palomir/kernels/half.hpp"
#include "palomir/operators/model_colors.hpp"

namespace palomir::operators {
namespace {

// `pixels` grey pixels of value v (alpha 1).
std::vector<float> grey(std::size_t pixels, float v) {
    std::vector<float> rgba;
    rgba.reserve(4 * pixels);
    for (std::size_t i = 0; i < pixels; ++i) rgba.insert(rgba.end(), {v, v, v, 1.0f});
    return rgba;
}

TEST(AiDenoiseGain, BringsTheMedianToMiddleGreyWithinOneTo16) {
    const struct {
        float value;
        float gain;
    } cases[] = {
        {0.045f, 4.0f}, {0.5f, 1.0f},   {0.001f, 16.0f},
        {0.0f, 16.0f},  {-0.2f, 16.0f}, {std::numeric_limits<float>::quiet_NaN(), 16.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(ai_denoise_gain(grey(9, c.value), 9), c.gain) << c.value;
    }
    // The upper middle value of an even count.
    std::vector<float> four = grey(4, 0.09f);
    // Without green, two pixels fall to a luminance of about 0.0256. The upper middle of the four
    // is still 0.09, giving 2; the lower one would give about 7.
    for (std::size_t i = 0; i < 2; ++i) four[4 * i + 1] = 0.0f;
    EXPECT_FLOAT_EQ(ai_denoise_gain(four, 4),
                    0.18f / (0.2126f * 0.09f + 0.7152f * 0.09f + 0.0722f * 0.09f));
}

TEST(AiDenoiseGain, SamplesLargePictures) {
    // 4 x 10^6 pixels: every third is used. Those are at 0.09, the others
    // darker, so the gain is 2 only when the sampling is right.
    const std::size_t pixels = 4000000;
    // Two thirds of the pixels are dark, so a median over the whole picture would be 0.01 and its
    // gain 16.
    std::vector<float> rgba(4 * pixels, 0.01f);
    for (std::size_t i = 0; i < pixels; i += 3) {
        for (std::size_t c = 0; c < 3; ++c) rgba[4 * i + c] = 0.09f;
    }
    EXPECT_NEAR(ai_denoise_gain(rgba, pixels), 2.0f, 1e-5f);
}

// Codes lie plane by plane: 0 and 1 are the reds of both pixels, 2 and 3 the greens, 4 and 5 the
// blues.
TEST(AiDenoiseCodes, GainClipAndEncodeIntoPlanes) {
    // Pixel 0: 0.002, 1.5, -1; pixel 1: NaN, 0.5, 0.
    const std::vector<float> linear{
        0.002f, 1.5f, -1.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0f, 1.0f};
    std::vector<float> codes(6);
    ai_denoise_codes(linear, 2, 1.0f, codes);
    EXPECT_FLOAT_EQ(codes[0], 12.92f * 0.002f);
    EXPECT_NEAR(codes[0], 0.02584f, 1e-7f);
    EXPECT_FLOAT_EQ(codes[1], 1.0f);  // NaN becomes 1
    EXPECT_FLOAT_EQ(codes[2], 1.0f);  // 1.5 clips at 1
    EXPECT_NEAR(codes[3], 1.055f * std::pow(0.5f, 0.41666666f) - 0.055f, 1e-7f);
    EXPECT_EQ(codes[4], 0.0f);
    EXPECT_EQ(codes[5], 0.0f);

    std::vector<float> gained(6);
    ai_denoise_codes(linear, 2, 1.5f, gained);
    // Exact equality fixes the order of the products: the gain is applied before the 12.92 slope.
    EXPECT_EQ(gained[0], 12.92f * (1.5f * 0.002f));
    EXPECT_NEAR(gained[3], 1.055f * std::pow(0.75f, 0.41666666f) - 0.055f, 1e-7f);
}

std::vector<float> change_of(const std::vector<std::uint16_t>& change) {
    std::vector<float> values(change.size());
    kernels::halves_to_floats(change.data(), values.data(), change.size());
    return values;
}

// Feeding the codes back as the model's answer must cancel out, which needs the same gain in both
// calls.
TEST(AiDenoiseChange, AModelThatChangesNothingGivesNoChange) {
    const std::uint32_t width = 11;
    const std::uint32_t height = 5;
    const std::size_t pixels = width * height;
    std::vector<float> linear(4 * pixels);
    for (std::size_t i = 0; i < linear.size(); ++i)
        linear[i] = 0.02f + 0.2f * std::fabs(std::sin(0.3f * i));
    const float gain = ai_denoise_gain(linear, pixels);
    std::vector<float> codes(3 * pixels);
    ai_denoise_codes(linear, pixels, gain, codes);
    // The non-zero fill keeps an element that was left unwritten from passing as no change.
    std::vector<std::uint16_t> change(3 * pixels, 0x7e00);
    ai_denoise_change(linear, codes, {width, height}, gain, change);
    for (const float value : change_of(change)) EXPECT_NEAR(value, 0.0f, 1e-6f);
}

// The code 1 decodes to 1, the excess 3 - 1 is added back, and 3 - 3 leaves nothing.
TEST(AiDenoiseChange, KeepsClippedHighlightsWhereTheModelReachesTheClip) {
    // A 1 x 1 picture of value 3 whose denoised codes are 1: change 0.
    const std::vector<float> linear{3.0f, 3.0f, 3.0f, 1.0f};
    const std::vector<float> denoised{1.0f, 1.0f, 1.0f};
    std::vector<std::uint16_t> change(3, 0x7e00);
    ai_denoise_change(linear, denoised, {1, 1}, 1.0f, change);
    for (const float value : change_of(change)) EXPECT_EQ(value, 0.0f);
}

TEST(AiDenoiseChange, RestoresHighlightsWithinSevenBySevenOfTheClip) {
    // Red input 2 everywhere; the model's red is 0 but for code 1 at (4, 4).
    const std::uint32_t size = 9;
    const std::size_t pixels = size * size;
    std::vector<float> linear(4 * pixels, 0.0f);
    for (std::size_t i = 0; i < pixels; ++i) linear[4 * i] = 2.0f;
    std::vector<float> denoised(3 * pixels, 0.0f);
    // The first plane is red, so this sets row 4, column 4; the window around it spans columns and
    // rows 1 to 7.
    denoised[4 * size + 4] = 1.0f;
    std::vector<std::uint16_t> change(3 * pixels);
    ai_denoise_change(linear, denoised, {size, size}, 1.0f, change);
    const std::vector<float> values = change_of(change);

    const color::Matrix3& to_rec2020 = detail::srgb_primaries_to_rec2020();
    // Within the window: t + (2 - 1) - 2, with t 1 at the clip and 0 around
    // it; outside: 0 - 2.
    const struct {
        std::uint32_t x, y;
        double red;
    } cases[] = {{4, 4, 0.0},  {4, 1, -1.0}, {1, 7, -1.0}, {7, 7, -1.0},
                 {4, 0, -2.0}, {0, 4, -2.0}, {8, 8, -2.0}, {0, 0, -2.0}};
    for (const auto& c : cases) {
        const std::size_t i = std::size_t{c.y} * size + c.x;
        for (std::size_t p = 0; p < 3; ++p) {
            // Only red differs, so each output plane is the red change times the matrix's first
            // column. The tolerance leaves room for half-float rounding.
            EXPECT_NEAR(values[p * pixels + i], c.red * to_rec2020.at(p, 0), 2e-3)
                << c.x << ", " << c.y << " plane " << p;
        }
    }
}

TEST(AiDenoiseContracts, RefuseSpansThatMissPixels) {
    const std::vector<float> pixel{0.5f, 0.5f, 0.5f, 1.0f};
    // One pixel needs three codes, so two are one short.
    std::vector<float> codes(2);
    std::vector<std::uint16_t> change(3);
    EXPECT_DEATH(ai_denoise_gain(pixel, 0), "the image has pixels and holds every one");
    EXPECT_DEATH(ai_denoise_gain(pixel, 2), "the image has pixels and holds every one");
    EXPECT_DEATH(ai_denoise_codes(pixel, 1, 1.0f, codes),
                 "the image and the codes hold every pixel");
    EXPECT_DEATH(ai_denoise_change(pixel, codes, {1, 1}, 1.0f, change),
                 "the model's input, output, and the change hold every pixel");
    EXPECT_DEATH(ai_denoise_change(pixel, codes, {0, 1}, 1.0f, change),
                 "the model's input, output, and the change hold every pixel");
}

}  // namespace
}  // namespace palomir::operators
