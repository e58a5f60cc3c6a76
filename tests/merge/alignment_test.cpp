/*
 * Checks the path from RGBA samples to an alignment: samples become log2 luminance with a usable
 * flag per pixel, such pictures are halved into pyramids, and align_frames finds the homography
 * and brightness offset between two of them. The first tests fix the thresholds and the halving
 * rule on small pictures worked out by hand. Later ones make a frame from a known homography,
 * align it, and measure in pixels how far the found mapping lies from the known one. Refusals are
 * compared down to code, message and details, so a reworded error fails here too.
 */
#include "palomir/merge/alignment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "palomir/merge/alignment_pyramid.hpp"
#include "test_pictures.hpp"

namespace palomir::merge::detail {
namespace {

using testing::add_gaussian_noise;
using testing::mapping_error;
using testing::rotation_about;
using testing::textured_picture;
using testing::translation;

constexpr float kFloor = 0.00048828125f;  // 2^-11
constexpr float kClip = 0.9f;

// A zero in `covered` takes that pixel out of the comparison, which the tests of missing and small
// overlap rely on.
FrameLuminance frame_of(const Luminance& picture, const std::vector<std::uint8_t>& covered = {}) {
    return frame_luminance(testing::rgba_rendition(picture, covered), picture.width, picture.height,
                           kFloor, kClip);
}

// A missing key reads as an empty string, so the caller's comparison fails and shows the text it
// expected, and the end iterator is not dereferenced.
std::string detail_text(const Error& error, const char* key) {
    const auto found = error.details().find(key);
    return found == error.details().end() ? std::string() : std::get<std::string>(found->second);
}

// ASSERT_FALSE returns from this helper alone: error() is read only from a failed result, while
// the calling test goes on to its next check.
void expect_invalid(const Result<Alignment>& result, const std::string& argument,
                    const std::string& reason) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(result.error().message(), "an argument is not valid");
    EXPECT_EQ(detail_text(result.error(), "argument"), argument);
    EXPECT_EQ(detail_text(result.error(), "reason"), reason);
}

TEST(FrameLuminance, UsesRec2020LuminanceInLog2WithItsThresholds) {
    struct Case {
        float red, green, blue, coverage;
        bool usable;
    };
    // The luminance weights add up to 1, so a grey keeps its value: 0.001 lies above the floor of
    // about 0.00049, 0.0004 below it. The clip applies to single colours instead: green at 0.9
    // rules its pixel out although the luminance is only about 0.67.
    const Case cases[] = {
        {0.5f, 0.25f, 0.125f, 1.0f, true},
        {0.5f, 0.5f, 0.5f, 0.999f, false},  // coverage must exceed 0.999
        {0.5f, 0.5f, 0.5f, 0.9991f, true},
        {0.001f, 0.001f, 0.001f, 1.0f, true},
        {0.0004f, 0.0004f, 0.0004f, 1.0f, false},  // below the floor
        {0.2f, kClip, 0.2f, 1.0f, false},          // a colour at the clip
        {0.2f, 0.2f, 0.8999f, 1.0f, true},
        {0.0f, 0.0f, 0.0f, 1.0f, false},
    };
    std::vector<float> samples;
    for (const Case& c : cases) {
        samples.insert(samples.end(), {c.red, c.green, c.blue, c.coverage});
    }
    // The eight cases fill a 4 x 2 picture row by row, so case 5 is column 1 of row 1.
    const FrameLuminance frame = frame_luminance(samples, 4, 2, kFloor, kClip);
    ASSERT_EQ(frame.width, 4u);
    ASSERT_EQ(frame.height, 2u);
    for (std::size_t i = 0; i < 8; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(frame.usable[i] != 0, c.usable) << "case " << i;
        const float luminance = 0.2627f * c.red + 0.678f * c.green + 0.0593f * c.blue;
        // Unusable pixels carry a value too. Bounding the luminance at a quarter of the floor
        // keeps black from becoming minus infinity.
        EXPECT_FLOAT_EQ(frame.values[i], std::log2(std::max(luminance, kFloor * 0.25f)))
            << "case " << i;
    }
    // Black ends at that bound: 2^-11 / 4 is 2^-13, hence -13.
    EXPECT_FLOAT_EQ(frame.values[7], -13.0f);
}

TEST(FrameLuminance, LuminanceExactlyAtTheFloorIsUsable) {
    const std::vector<float> samples{0.3f, 0.2f, 0.1f, 1.0f};
    const float luminance = 0.2627f * 0.3f + 0.678f * 0.2f + 0.0593f * 0.1f;
    EXPECT_EQ(frame_luminance(samples, 1, 1, luminance, kClip).usable[0], 1);
    // Raising the floor by a single float step above the luminance must already rule the pixel
    // out, so the two lines together tell "at least the floor" from "more than the floor".
    EXPECT_EQ(frame_luminance(samples, 1, 1, std::nextafter(luminance, 1.0f), kClip).usable[0], 0);
}

FrameLuminance blank(std::uint32_t width, std::uint32_t height) {
    return {width, height, std::vector<float>(std::size_t{width} * height, 0.0f),
            std::vector<std::uint8_t>(std::size_t{width} * height, 1)};
}

TEST(AlignmentPyramid, LevelsAreAddedWhileBothSmallerSidesReach96) {
    // One picture of each pair has a smaller side of 95, one short of the limit. Neither picture
    // then gets a level, whichever of the two is the small one.
    EXPECT_TRUE(build_pyramids(blank(400, 95), blank(400, 300)).reference.empty());
    EXPECT_TRUE(build_pyramids(blank(400, 300), blank(95, 400)).frame.empty());

    const AlignmentPyramids square = build_pyramids(blank(96, 96), blank(96, 96));
    // A side of 96 still allows one halving; the resulting 48 is too small for another.
    ASSERT_EQ(square.reference.size(), 1u);
    ASSERT_EQ(square.frame.size(), 1u);
    EXPECT_EQ(square.reference[0].width, 48u);
    EXPECT_EQ(square.reference[0].height, 48u);

    // The frame stops the halving once its smaller side is below 96.
    const AlignmentPyramids uneven = build_pyramids(blank(1000, 800), blank(401, 201));
    // 1000 x 800 and 401 x 201 first become 500 x 400 and 200 x 100. As 100 still reaches 96, a
    // second halving gives 250 x 200 and 100 x 50, and the 50 ends it for both, so the two
    // pyramids keep equally many levels.
    ASSERT_EQ(uneven.reference.size(), 2u);
    EXPECT_EQ(uneven.reference[1].width, 250u);
    EXPECT_EQ(uneven.frame[1].width, 100u);
    EXPECT_EQ(uneven.frame[1].height, 50u);
}

TEST(AlignmentPyramid, HalvingAveragesUsableValuesOfEachBlock) {
    // Three blocks of 2 x 2 and an odd last column, which is dropped.
    FrameLuminance level{7,
                         2,
                         {1, 2, 4, 8, 1, 3, 100,  //
                          3, 4, 16, 32, 5, 7, 100},
                         {1, 1, 1, 0, 0, 0, 1,  //
                          1, 1, 0, 0, 0, 1, 1}};
    // Two rules meet here: the value is the mean of the block's usable pixels, and the flag is set
    // only when enough of them are usable. The third block holds 1, 3, 5 and 7 with only the 7
    // usable, so it keeps 7 but is itself unusable.
    const FrameLuminance half = halve_level(level);
    ASSERT_EQ(half.width, 3u);
    ASSERT_EQ(half.height, 1u);
    EXPECT_FLOAT_EQ(half.values[0], 2.5f);  // all four usable
    EXPECT_FLOAT_EQ(half.values[1], 4.0f);  // only one usable: its value
    EXPECT_FLOAT_EQ(half.values[2], 7.0f);  // one usable
    EXPECT_EQ(half.usable[0], 1);
    EXPECT_EQ(half.usable[1], 0);
    EXPECT_EQ(half.usable[2], 0);

    const FrameLuminance none{2, 2, {1, 2, 3, 6}, {0, 0, 0, 0}};
    EXPECT_FLOAT_EQ(halve_level(none).values[0], 3.0f);  // the mean of all four
    // Two usable pixels of four are enough: (2 + 3) / 2 gives 2.5 and the flag is set, where a
    // single one left it clear above.
    const FrameLuminance two{2, 2, {1, 2, 3, 6}, {0, 1, 1, 0}};
    EXPECT_FLOAT_EQ(halve_level(two).values[0], 2.5f);
    EXPECT_EQ(halve_level(two).usable[0], 1);
}

TEST(AlignFrames, IdenticalPicturesAlignExactly) {
    // By the limit of 96 these sizes allow three halvings, two and none, so a pair too small for
    // any pyramid is covered as well.
    for (const auto& [width, height] :
         {std::pair{512u, 384u}, std::pair{375u, 250u}, std::pair{95u, 130u}}) {
        const FrameLuminance frame = frame_of(textured_picture(width, height, 4));
        const Result<Alignment> result = align_frames(frame, frame, {}, std::nullopt);
        ASSERT_TRUE(result.ok()) << describe_error(result.error());
        // Exactly the identity up to the rounding of the normalisation.
        EXPECT_LT(mapping_error(result->homography, color::Matrix3::identity(), width, height),
                  1e-9)
            << width << " x " << height;
        EXPECT_EQ(result->offset, 0.0);
        EXPECT_EQ(result->residual, 0.0);
        EXPECT_EQ(result->overlap, 1.0) << width << " x " << height;
    }
}

TEST(AlignFrames, ConstantDifferenceBecomesTheOffset) {
    const FrameLuminance reference = frame_of(textured_picture(512, 384, 8));
    FrameLuminance frame = reference;
    for (float& value : frame.values) {
        // Adding 0.6 in log2 makes the frame brighter by a factor of about 1.52. The offset is
        // what has to be added to the frame to reach the reference, hence the negative sign below.
        value += 0.6f;
    }
    const Result<Alignment> result = align_frames(reference, frame, {}, std::nullopt);
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    EXPECT_NEAR(result->offset, -0.6, 1e-6);
    EXPECT_LT(mapping_error(result->homography, color::Matrix3::identity(), 512, 384), 1e-4);
    EXPECT_NEAR(result->residual, 0.0, 1e-6);
}

// Aligning a half-size view onto the full one; measured once and set a little
// above, in pixels of the half-size frame.
constexpr double kHalfSizeErrorCeiling = 0.015;

// `frame_to_reference` takes a frame pixel to the reference pixel showing the same point, the same
// direction as the homography that align_frames returns, so the two can be compared without
// inverting either.
struct WarpCase {
    const char* name;
    color::Matrix3 frame_to_reference;
    float gain;
    // Measured once on these pictures, then set a little above: a regression
    // in accuracy fails.
    double error_ceiling;
};

// The bottom row makes the divisor vary across the picture. With 2e-5 and -1.5e-5 it is 1 +
// 0.01024 - 0.00576 = 1.00448 at (512, 384), which moves that corner by nearly three pixels.
color::Matrix3 perspective(double g, double h) {
    return {{1.01, 0.004, -3.0, -0.006, 0.995, 2.0, g, h, 1.0}};
}

TEST(AlignFrames, RecoversKnownWarpsOfNoisyPictures) {
    const std::uint32_t width = 512;
    const std::uint32_t height = 384;
    const WarpCase cases[] = {
        {"identity", color::Matrix3::identity(), 1.0f, 0.018},
        {"brightness", color::Matrix3::identity(), 1.6f, 0.013},
        {"subpixel shift", translation(0.3, -0.45), 1.0f, 0.015},
        {"shift", translation(6.7, 4.2), 0.8f, 0.03},
        {"turn 2 degrees", translation(2.5, -1.0) * rotation_about(256, 192, 2.0), 1.0f, 0.029},
        {"turn -4 degrees", rotation_about(240, 200, -4.0), 1.2f, 0.012},
        {"perspective", perspective(2e-5, -1.5e-5), 1.0f, 0.023},
    };
    // Each case uses two seeds, 1000 and 1001 for the first, so the two pictures do not share a
    // noise pattern that could be aligned by itself. Reordering or inserting cases changes the
    // seeds of those after them, and with them the errors measured against the ceilings.
    std::uint64_t seed = 1000;
    for (const WarpCase& c : cases) {
        SCOPED_TRACE(c.name);
        Luminance reference_picture = textured_picture(width, height, 31);
        add_gaussian_noise(reference_picture.values, 0.002, seed++);
        testing::WarpedPicture frame_picture =
            testing::camera_view(31, c.frame_to_reference, width, height);
        testing::scale_values(frame_picture.picture.values, c.gain);
        // The noise is added after the gain and scaled with it, so both pictures are equally noisy
        // relative to their signal.
        add_gaussian_noise(frame_picture.picture.values, 0.002 * c.gain, seed++);

        const Result<Alignment> result =
            align_frames(frame_of(reference_picture),
                         frame_of(frame_picture.picture, frame_picture.covered), {}, std::nullopt);
        ASSERT_TRUE(result.ok()) << describe_error(result.error());
        const double error = mapping_error(result->homography, c.frame_to_reference, width, height);
        // Keeps the measured error in the test results, where it can be read when a ceiling has to
        // be set again.
        RecordProperty(c.name, std::to_string(error));
        EXPECT_LT(error, c.error_ceiling);
        // The offset undoes the gain in log2: a gain of 1.6 gives about -0.678, one of 0.8 about
        // +0.322.
        EXPECT_NEAR(result->offset, -std::log2(c.gain), 0.01);
        EXPECT_GT(result->overlap, 0.8);
        EXPECT_LT(result->residual, 0.1);
    }
}

TEST(AlignFrames, StartsFromAGivenHomography) {
    // A shift too large for the pyramid to find alone is found from a guess
    // within a few pixels.
    const Luminance scene = textured_picture(512, 384, 12);
    // The start passed below misses this shift by 3.3 pixels across and 2.6 down, about 4.2 in
    // all.
    const color::Matrix3 truth = translation(61.3, -38.6);
    const testing::WarpedPicture frame_picture = testing::camera_view(12, truth, 512, 384);
    const Result<Alignment> result =
        align_frames(frame_of(scene), frame_of(frame_picture.picture, frame_picture.covered), {},
                     translation(58.0, -36.0));
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    EXPECT_LT(mapping_error(result->homography, truth, 512, 384), 0.02);
}

TEST(AlignFrames, FramesOfDifferentSizesStartAtTheSameWidth) {
    // The frame shows the reference's view at half the resolution: without a
    // start they are laid centre on centre at the same width, which is
    // already the answer up to sampling.
    const Luminance reference = textured_picture(512, 384, 17);
    // Doubling both coordinates also puts centre on centre: (128, 96) in the frame lands on (256,
    // 192) in the reference.
    const color::Matrix3 half_to_full{{2, 0, 0, 0, 2, 0, 0, 0, 1}};
    const testing::WarpedPicture frame = testing::camera_view(17, half_to_full, 256, 192);
    const Result<Alignment> result =
        align_frames(frame_of(reference), frame_of(frame.picture, frame.covered), {}, std::nullopt);
    ASSERT_TRUE(result.ok()) << describe_error(result.error());
    const double error = mapping_error(result->homography, half_to_full, 256, 192);
    RecordProperty("error", std::to_string(error));
    EXPECT_LT(error, kHalfSizeErrorCeiling);
}

TEST(AlignFrames, FlatPicturesCannotBeCompared) {
    // 0.3 lies well between the floor and the clip, so it is the lack of any texture that leaves
    // nothing to compare.
    const FrameLuminance flat = frame_of(Luminance{200, 150, std::vector<float>(200 * 150, 0.3f)});
    expect_invalid(align_frames(flat, flat, {}, std::nullopt), "frames",
                   "too few pixels of the frames could be compared");
}

TEST(AlignFrames, PicturesWithNothingUsableCannotBeCompared) {
    const Luminance scene = textured_picture(200, 150, 2);
    const FrameLuminance usable = frame_of(scene);
    // The picture without coverage is tried in both roles, and then a frame without any pixels at
    // all; all three must end in the same error.
    const FrameLuminance covered_nowhere = frame_of(scene, std::vector<std::uint8_t>(200 * 150, 0));
    expect_invalid(align_frames(covered_nowhere, usable, {}, std::nullopt), "frames",
                   "too few pixels of the frames could be compared");
    expect_invalid(align_frames(usable, covered_nowhere, {}, std::nullopt), "frames",
                   "too few pixels of the frames could be compared");
    expect_invalid(align_frames(usable, FrameLuminance{}, {}, std::nullopt), "frames",
                   "too few pixels of the frames could be compared");
}

TEST(AlignFrames, SmallOverlapFailsWithItsPercentage) {
    // The frame shows the reference's picture but only its 35 leftmost of 500
    // columns may be compared: 7 % of the reference's usable pixels.
    const Luminance scene = textured_picture(500, 300, 6);
    // 35 x 300 is 10500 of 150000 pixels. That is enough to compare, so the refusal is the one
    // about overlap and not the one about too few pixels.
    std::vector<std::uint8_t> covered(500 * 300, 0);
    for (std::size_t y = 0; y < 300; ++y) {
        for (std::size_t x = 0; x < 35; ++x) {
            covered[y * 500 + x] = 1;
        }
    }
    expect_invalid(align_frames(frame_of(scene), frame_of(scene, covered), {}, std::nullopt),
                   "frames", "the frames share 7 % of their usable pixels");
}

TEST(AlignFrames, SingularStartIsRefused) {
    const FrameLuminance frame = frame_of(textured_picture(128, 128, 1));
    // The second row is twice the first, so the determinant is 0. The error names "start", not
    // "frames", because the pictures themselves would align.
    const color::Matrix3 singular{{1, 2, 3, 2, 4, 6, 0, 0, 1}};
    expect_invalid(align_frames(frame, frame, {}, singular), "start",
                   "the starting homography cannot be inverted");
}

TEST(AlignFrames, StopRequestedBeforeTheCallCancels) {
    const FrameLuminance frame = frame_of(textured_picture(128, 128, 1));
    std::stop_source source;
    // Requesting the stop before the call makes the outcome independent of timing. The two frames
    // are identical, so without the stop the alignment would succeed.
    source.request_stop();
    const Result<Alignment> result = align_frames(frame, frame, source.get_token(), std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), ErrorCode::cancelled);
    EXPECT_EQ(result.error().message(), "the alignment was cancelled");
}

}  // namespace
}  // namespace palomir::merge::detail
