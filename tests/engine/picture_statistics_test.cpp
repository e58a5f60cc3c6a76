/*
 * Measures small pictures whose statistics can be worked out by hand and compares histograms,
 * means and clipped shares with them. A larger pseudo-random picture is checked against
 * defined_level, which computes the luminance level directly from the colour space's primaries and
 * curve. The last tests cover pictures that cannot be measured: check_measured_picture returns an
 * error for them, while measure_picture ends the process with the same reason.
 */
#include "palomir/engine/picture_statistics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/color/matrix.hpp"

namespace palomir::engine {
namespace {

// The samples are three interleaved bytes per pixel, row after row. Their number is not compared
// with the size, which lets the refusal tests build a picture that is too short.
io::OutputPicture picture_of(std::uint32_t width, std::uint32_t height,
                             std::vector<std::uint8_t> samples) {
    return io::OutputPicture{width, height, 8, BulkBytes(samples.begin(), samples.end()),
                             std::nullopt};
}

// Relative luminance of the primaries' red in each space (the Y row of the
// RGB-to-XYZ matrix with the D65 white).
constexpr double k_srgb_red_weight = 0.2126390058715102;

// Expects linear light from 0 to 1. Values up to 0.0031308 lie on the straight part of the curve,
// the rest on the power part: 0.2126 becomes about 0.4985, which is level 127 of 255.
double srgb_encode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

TEST(PictureStatistics, OneBlackPixelIsAShadow) {
    const PictureStatistics statistics =
        measure_picture(picture_of(1, 1, {0, 0, 0}), io::PictureColor::srgb);
    EXPECT_EQ(statistics.pixels, 1U);
    for (const auto* histogram : {&statistics.red_histogram, &statistics.green_histogram,
                                  &statistics.blue_histogram, &statistics.luminance_histogram}) {
        EXPECT_EQ((*histogram)[0], 1U);
    }
    EXPECT_EQ(statistics.mean_red, 0.0);
    EXPECT_EQ(statistics.mean_luminance, 0.0);
    // The clipped values are shares of the pixels, not counts, so one black pixel out of one gives
    // 1.
    EXPECT_EQ(statistics.clipped_shadows, 1.0);
    EXPECT_EQ(statistics.clipped_highlights, 0.0);
}

TEST(PictureStatistics, OneWhitePixelIsAHighlightInEverySpace) {
    for (const io::PictureColor color : {io::PictureColor::srgb, io::PictureColor::display_p3,
                                         io::PictureColor::adobe_rgb, io::PictureColor::rec2020}) {
        SCOPED_TRACE(static_cast<int>(color));
        const PictureStatistics statistics =
            measure_picture(picture_of(1, 1, {255, 255, 255}), color);
        for (const auto* histogram :
             {&statistics.red_histogram, &statistics.green_histogram, &statistics.blue_histogram,
              &statistics.luminance_histogram}) {
            EXPECT_EQ((*histogram)[255], 1U);
        }
        EXPECT_EQ(statistics.mean_red, 1.0);
        EXPECT_EQ(statistics.mean_green, 1.0);
        EXPECT_EQ(statistics.mean_blue, 1.0);
        // Exact equality holds because the mean is taken from the rounded level, 255 / 255. A sum
        // of luminance weights that is off by a rounding error does not show.
        EXPECT_EQ(statistics.mean_luminance, 1.0);
        EXPECT_EQ(statistics.clipped_highlights, 1.0);
        EXPECT_EQ(statistics.clipped_shadows, 0.0);
    }
}

TEST(PictureStatistics, PureRedIsAHighlightWhoseLuminanceIsTheRedWeight) {
    const PictureStatistics statistics =
        measure_picture(picture_of(1, 1, {255, 0, 0}), io::PictureColor::srgb);
    const auto level = static_cast<std::size_t>(std::round(255.0 * srgb_encode(k_srgb_red_weight)));
    EXPECT_EQ(level, 127U);
    EXPECT_EQ(statistics.luminance_histogram[level], 1U);
    // The mean uses the whole level, 127 / 255 or about 0.4980, and not the unrounded 0.4985 the
    // curve gives.
    EXPECT_DOUBLE_EQ(statistics.mean_luminance, static_cast<double>(level) / 255.0);
    // One channel at 255 is enough to count as a highlight, whatever the luminance. Two channels
    // at 0 do not make a shadow while the third is above it.
    EXPECT_EQ(statistics.clipped_highlights, 1.0);
    EXPECT_EQ(statistics.clipped_shadows, 0.0);
}

TEST(PictureStatistics, GreyKeepsItsLevelAsLuminanceInEverySpace) {
    // One pixel of each grey from 0 to 255, which fills the 16 x 16 picture exactly and puts 1 in
    // every place of each histogram.
    std::vector<std::uint8_t> samples;
    for (int level = 0; level < 256; ++level) {
        samples.insert(samples.end(), 3, static_cast<std::uint8_t>(level));
    }
    for (const io::PictureColor color : {io::PictureColor::srgb, io::PictureColor::display_p3,
                                         io::PictureColor::adobe_rgb, io::PictureColor::rec2020}) {
        SCOPED_TRACE(static_cast<int>(color));
        const PictureStatistics statistics = measure_picture(picture_of(16, 16, samples), color);
        EXPECT_EQ(statistics.luminance_histogram, statistics.red_histogram);
        // The levels 0 to 255 add up to 32640, and 32640 / (256 * 255) is one half.
        EXPECT_DOUBLE_EQ(statistics.mean_luminance, 0.5);
        // Only the white pixel is a highlight and only the black one a shadow, one of 256 each.
        EXPECT_DOUBLE_EQ(statistics.clipped_highlights, 1.0 / 256.0);
        EXPECT_DOUBLE_EQ(statistics.clipped_shadows, 1.0 / 256.0);
    }
}

// The luminance level by its definition: the colour's relative luminance in
// its own space, re-encoded with its curve.
std::size_t defined_level(io::PictureColor color, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const bool adobe = color == io::PictureColor::adobe_rgb;
    // Adobe RGB is a plain power curve without a straight part near black. The other three spaces
    // all use the sRGB curve here, Rec. 2020 included.
    const auto decode = [&](std::uint8_t byte) {
        const double v = byte / 255.0;
        if (adobe) return std::pow(v, 563.0 / 256.0);
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // Any colour not named in the chain gets the Rec. 2020 primaries, so the function holds only
    // for the four spaces the tests pass.
    const color::Primaries primaries = color == io::PictureColor::srgb ? color::k_srgb_primaries
                                       : color == io::PictureColor::display_p3
                                           ? color::k_display_p3_primaries
                                       : adobe ? color::k_adobe_rgb_primaries
                                               : color::k_rec2020_primaries;
    const color::Matrix3 to_xyz = *color::rgb_to_xyz(primaries, color::xyz_of(color::k_d65_white));
    // Row 1 of the matrix gives Y, the luminance. The clamp keeps a rounding error for white from
    // passing 1 before the curve is applied.
    const double luminance = std::clamp(
        to_xyz.at(1, 0) * decode(r) + to_xyz.at(1, 1) * decode(g) + to_xyz.at(1, 2) * decode(b),
        0.0, 1.0);
    const double encoded = adobe ? std::pow(luminance, 256.0 / 563.0) : srgb_encode(luminance);
    return static_cast<std::size_t>(std::round(std::clamp(encoded, 0.0, 1.0) * 255.0));
}

TEST(PictureStatistics, TheLuminanceHistogramFollowsTheDefinitionInEverySpace) {
    std::vector<std::uint8_t> samples;
    // The fixed start value gives the same samples on every run, so a failure can be repeated. The
    // unsigned arithmetic wraps at 32 bits, which is well defined.
    std::uint32_t state = 99;
    for (int i = 0; i < 3 * 65536; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        samples.push_back(static_cast<std::uint8_t>(state >> 24));
    }
    for (const io::PictureColor color : {io::PictureColor::srgb, io::PictureColor::display_p3,
                                         io::PictureColor::adobe_rgb, io::PictureColor::rec2020}) {
        SCOPED_TRACE(static_cast<int>(color));
        // Every pixel goes through the definition on its own, and all 256 counts are then compared
        // at once: a single pixel that lands one level off changes two of them and fails the test.
        std::array<std::uint64_t, 256> expected{};
        for (std::size_t i = 0; i < samples.size(); i += 3) {
            ++expected[defined_level(color, samples[i], samples[i + 1], samples[i + 2])];
        }
        EXPECT_EQ(measure_picture(picture_of(256, 256, samples), color).luminance_histogram,
                  expected);
    }
}

TEST(PictureStatistics, MeansAndCountsCoverEveryPixel) {
    // Two rows of two: red, green / blue, a dark grey.
    const PictureStatistics statistics = measure_picture(
        picture_of(2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 51, 51, 51}), io::PictureColor::srgb);
    EXPECT_EQ(statistics.pixels, 4U);
    EXPECT_EQ(statistics.red_histogram[255], 1U);
    // The green and the blue pixel both have no red.
    EXPECT_EQ(statistics.red_histogram[0], 2U);
    EXPECT_EQ(statistics.red_histogram[51], 1U);
    // Green and blue add nothing to the sum but still count in the divisor: 306 / 1020 is 0.3.
    EXPECT_DOUBLE_EQ(statistics.mean_red, (255.0 + 51.0) / (4 * 255.0));
    // Three of the four pixels have a channel at 255. Each of them also has channels at 0, yet
    // none is a shadow.
    EXPECT_DOUBLE_EQ(statistics.clipped_highlights, 0.75);
    EXPECT_EQ(statistics.clipped_shadows, 0.0);
    EXPECT_EQ(statistics.luminance_histogram[51], 1U);
}

TEST(PictureStatistics, TheCheckRefusesWhatTheMeasureWouldAbortOn) {
    struct Case {
        io::OutputPicture picture;
        io::PictureColor color;
        std::string argument;
        std::string reason;
    };
    // Each case breaks one rule. Six bytes are the right amount for one sixteen-bit pixel, so only
    // the depth is refused there. The 2 x 1 picture needs six bytes and has three. The empty
    // picture has as many samples as its size asks for and is refused for having no pixels.
    const std::vector<Case> cases{
        {io::OutputPicture{1, 1, 16, BulkBytes(6, 0), std::nullopt}, io::PictureColor::srgb,
         "picture", "statistics are measured on 8-bit pictures"},
        {picture_of(2, 1, {1, 2, 3}), io::PictureColor::srgb, "picture",
         "a measured picture has pixels and their samples"},
        {picture_of(0, 0, {}), io::PictureColor::srgb, "picture",
         "a measured picture has pixels and their samples"},
        {picture_of(1, 1, {1, 2, 3}), io::PictureColor::linear_srgb, "color",
         "statistics are measured on 8-bit encodings, which are not linear"},
        {picture_of(1, 1, {1, 2, 3}), static_cast<io::PictureColor>(7), "color",
         "statistics are measured on 8-bit encodings, which are not linear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const Status checked = check_measured_picture(c.picture, c.color);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error(),
                  invalid_argument(c.argument, c.reason, "an argument is not valid"));
    }
    // A valid picture has to pass, or a check that refuses everything would satisfy the cases
    // above.
    EXPECT_TRUE(
        check_measured_picture(picture_of(1, 1, {1, 2, 3}), io::PictureColor::adobe_rgb).ok());
}

// The reasons are the ones the check returns, so both entry points must keep the same wording.
// EXPECT_DEATH reads its second argument as a regular expression, which is why the texts go
// through literally.
TEST(PictureStatisticsDeathTest, UnmeasurablePicturesAreContractFailures) {
    EXPECT_DEATH(measure_picture(io::OutputPicture{1, 1, 16, BulkBytes(6, 0), std::nullopt},
                                 io::PictureColor::srgb),
                 palomir::testing::literally("statistics are measured on 8-bit pictures"));
    EXPECT_DEATH(measure_picture(picture_of(2, 1, {1, 2, 3}), io::PictureColor::srgb),
                 palomir::testing::literally("a measured picture has pixels and their samples"));
    EXPECT_DEATH(measure_picture(picture_of(1, 1, {1, 2, 3}), io::PictureColor::linear_rec2020),
                 palomir::testing::literally(
                     "statistics are measured on 8-bit encodings, which are not linear"));
}

}  // namespace
}  // namespace palomir::engine
