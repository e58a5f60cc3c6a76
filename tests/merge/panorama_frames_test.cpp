/*
 * Checks how a photo becomes a frame ready for joining, and how frames that overlap are found.
 * Synthetic views rendered from one shared environment go into a fake engine, are read back at
 * half scale, and their features are compared with values worked out independently in the test.
 * Features leave the reader in full-resolution pixels measured from the picture's centre, so
 * thresholds and expected positions are converted from the analysis scale. The pairing tests then
 * hand the feature lists, in frame order, to the matcher, whose pairs name frames by their place
 * in that order.
 */
#include "palomir/merge/panorama_frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fake_engine.hpp"
#include "palomir/merge/filters.hpp"
#include "palomir/merge/homography_fit.hpp"
#include "panorama_views.hpp"
#include "test_pictures.hpp"

namespace palomir::merge::detail {
namespace {

using testing::add_view;
using testing::camera_rotation;
using testing::Environment;
using testing::FakeEngine;
using testing::FakePhoto;
using testing::PanoramaShoot;
using testing::ViewOptics;

// Views of 480 x 320 pixels with a 60 degree field of view, read at half the
// full size of 960 x 640.
constexpr std::uint32_t kWidth = 480;
constexpr std::uint32_t kHeight = 320;
constexpr double kFramesFocal = 415.0;
constexpr pipeline::ImageSize kFull{2 * kWidth, 2 * kHeight};
constexpr double kScale = 0.5;

// The static local is rendered on the first call and shared after that, so a view rendered again
// inside a test comes from the same surroundings as the photo it is compared with.
const Environment& environment() {
    static const Environment shared = testing::panorama_environment(2608, 29);
    return shared;
}

// Every distortion and vignetting term is zero and the gain is one, so positions and light can be
// compared directly. Half the width over the focal length, 240 / 415, gives half of the 60 degree
// field.
ViewOptics optics() {
    return ViewOptics{.width = kWidth,
                      .height = kHeight,
                      .focal = kFramesFocal,
                      .k1 = 0.0,
                      .k2 = 0.0,
                      .radius = 0.0,
                      .vignetting = 0.0,
                      .gain = 1.0};
}

// Frames keep the order of the shoot, which lets pair indices be read as view numbers. A gtest
// ASSERT needs a function returning void, so a failed read is recorded with EXPECT here.
std::vector<PanoramaFrame> read_all(PanoramaShoot& shoot) {
    std::vector<PanoramaFrame> frames;
    for (const Frame& frame : shoot.frames) {
        auto read = read_panorama_frame(shoot.engine, frame, kScale, {});
        EXPECT_TRUE(read.ok());
        frames.push_back(std::move(*read));
    }
    return frames;
}

// Copies the features out and leaves the frames whole; list i belongs to frame i.
std::vector<std::vector<Feature>> features_of(const std::vector<PanoramaFrame>& frames) {
    std::vector<std::vector<Feature>> features;
    for (const PanoramaFrame& frame : frames) {
        features.push_back(frame.features);
    }
    return features;
}

TEST(PanoramaFrames, ReadingKeepsTheSmoothedLuminanceAndCentredFullResolutionFeatures) {
    auto shoot = std::make_unique<PanoramaShoot>();
    add_view(*shoot, environment(), camera_rotation(0, 0), optics(), kFull);
    const auto frame = read_panorama_frame(shoot->engine, shoot->frames[0], kScale, {});
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame->description.full_size, kFull);
    // With no lens correction there is no geometry. Reading does not place a frame or balance its
    // exposure either, so the rotation is empty and the gain is neutral.
    EXPECT_FALSE(frame->geometry.has_value());
    EXPECT_FALSE(frame->rotation.has_value());
    EXPECT_EQ(frame->gain, 1.0);
    ASSERT_EQ(frame->luminance.width, kWidth);
    ASSERT_EQ(frame->luminance.height, kHeight);

    // The features were found on the unsmoothed luminance and moved to the
    // centred full-resolution frame.
    const Luminance picture = testing::render_view(environment(), camera_rotation(0, 0), optics());
    // The features are compared index by index, which works only while this call uses the same
    // picture and the same argument as the reader does.
    const std::vector<Feature> found = find_features(picture, 600);
    ASSERT_EQ(frame->features.size(), found.size());
    // Guards against a comparison that passes because there was next to nothing to compare.
    ASSERT_GT(found.size(), 100u);
    // Twice the analysis position minus half the full size gives the centred position: x = 240
    // becomes 480 - 480 = 0, and x = 0 becomes -480.
    for (std::size_t i = 0; i < found.size(); ++i) {
        // The engine's sampling rounds its light to single precision.
        EXPECT_NEAR(frame->features[i].x, 2.0 * found[i].x - kFull.width / 2.0, 1e-3);
        EXPECT_NEAR(frame->features[i].y, 2.0 * found[i].y - kFull.height / 2.0, 1e-3);
    }
    const std::vector<float> smoothed = gaussian_blur(picture.values, kWidth, kHeight, 1.5);
    ASSERT_EQ(frame->luminance.values.size(), smoothed.size());
    for (std::size_t i = 0; i < smoothed.size(); ++i) {
        // ASSERT stops at the first differing pixel; EXPECT could print up to 153600 failures.
        ASSERT_NEAR(frame->luminance.values[i], smoothed[i], 1e-6);
    }
}

TEST(PanoramaFrames, ALensCorrectionGivesAGeometryAndUndistortedFeatures) {
    FakeEngine engine;
    const Luminance picture = testing::render_view(environment(), camera_rotation(0, 0), optics());
    io::LensCorrection lens;
    // The first list holds radii and the second the factors at them, so the correction grows from
    // none at the centre to 4 percent at radius 1.
    lens.distortion = io::RadialProfile{{0.0, 1.0}, {1.0, 1.04}};
    // Both photos hold the same picture, so the same features are found in each and any difference
    // in position comes from the lens alone.
    for (const bool with_lens : {false, true}) {
        engine.add_photo(with_lens ? "lens.raw" : "plain.raw",
                         FakePhoto{.full_size = kFull,
                                   .picture = picture,
                                   .tint = {1.0f, 1.0f, 1.0f},
                                   .facts = {},
                                   .white = {0.3457, 0.3585},
                                   .lens = with_lens ? std::optional(lens) : std::nullopt,
                                   .rendered = false});
    }
    const auto read = [&](const char* path) {
        return read_panorama_frame(
            engine,
            Frame{.path = path,
                  .document = document::default_document(document::DocumentSource{}),
                  .definitions = {}},
            kScale, {});
    };
    const auto plain = read("plain.raw");
    const auto corrected = read("lens.raw");
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(corrected.ok());
    ASSERT_TRUE(corrected->geometry.has_value());
    // Equal counts allow comparison by index, and show that the correction moves features without
    // adding or dropping one.
    ASSERT_EQ(plain->features.size(), corrected->features.size());
    for (std::size_t i = 0; i < plain->features.size(); ++i) {
        // The geometry works in pixel coordinates, so the centred feature is converted to a pixel,
        // undistorted, and converted back before the comparison.
        const auto undistorted = operators::undistorted_point(
            *corrected->geometry, pixel_point(kFull, {plain->features[i].x, plain->features[i].y}));
        ASSERT_TRUE(undistorted.has_value());
        const operators::ImagePoint expected = centred_point(kFull, *undistorted);
        EXPECT_NEAR(corrected->features[i].x, expected.x, 1e-9);
        EXPECT_NEAR(corrected->features[i].y, expected.y, 1e-9);
    }
}

TEST(PanoramaFrames, ReadingErrorsAreTheEnginesAndTheLensGeometrys) {
    FakeEngine engine;
    const auto frame = [](const char* path) {
        return Frame{.path = path,
                     .document = document::default_document(document::DocumentSource{}),
                     .definitions = {}};
    };
    // No photo was added under this path, so the engine itself has to fail.
    const auto missing = read_panorama_frame(engine, frame("missing.raw"), kScale, {});
    ASSERT_FALSE(missing.ok());

    io::LensCorrection lens;
    lens.centre = {2.0, 0.5};  // outside the picture
    lens.distortion = io::RadialProfile{{0.0, 1.0}, {1.0, 1.04}};
    engine.add_photo("lens.raw", FakePhoto{.full_size = kFull,
                                           .picture = testing::textured_picture(kWidth, kHeight, 3),
                                           .tint = {1.0f, 1.0f, 1.0f},
                                           .facts = {},
                                           .white = {0.3457, 0.3585},
                                           .lens = lens,
                                           .rendered = false});
    const auto bad_lens = read_panorama_frame(engine, frame("lens.raw"), kScale, {});
    ASSERT_FALSE(bad_lens.ok());
    // The expected error comes from asking for the geometry directly, so the test requires it to
    // be passed on unchanged without fixing its wording here.
    const auto expected = operators::lens_geometry(lens, kFull);
    ASSERT_FALSE(expected.ok());
    EXPECT_EQ(bad_lens.error(), expected.error());
}

// Neighbours 35 degrees apart share about 25 of their 60 degrees. Views two steps apart differ by
// 70 degrees and share nothing, and the last view is at least 125 degrees from the others.
TEST(PanoramaFrames, PairsAreTheOverlappingFramesAndNoneForAFrameOverlappingNothing) {
    auto shoot = std::make_unique<PanoramaShoot>();
    // Four views 35 degrees apart, then one looking back.
    for (const double yaw : {-50.0, -15.0, 20.0, 55.0, 180.0}) {
        add_view(*shoot, environment(), camera_rotation(yaw, 5.0), optics(), kFull);
    }
    const auto frames = read_all(*shoot);
    // Features are in full-resolution pixels, so a tolerance of 2 analysis pixels becomes 2 / 0.5
    // = 4.
    const auto pairs = match_frame_pairs(features_of(frames), 2.0 / kScale);

    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (const FramePair& pair : pairs) {
        found.emplace_back(pair.first, pair.second);
        EXPECT_GE(pair.inliers.size(), 20u);
        // The homography explains its inliers within the threshold.
        for (const FeatureMatch& match : pair.inliers) {
            EXPECT_LE(reprojection_distance(pair.homography, match), 2.0 / kScale + 1e-9);
        }
    }
    // The comparison includes order: the lower index comes first in a pair, and pairs are sorted
    // by it.
    const std::vector<std::pair<std::size_t, std::size_t>> expected{{0, 1}, {1, 2}, {2, 3}};
    EXPECT_EQ(found, expected);
}

TEST(PanoramaFrames, FramesWithoutFeaturesFormNoPairs) {
    // The third list is left empty from the start, beside two lists that come from a real search.
    std::vector<std::vector<Feature>> features(3);
    const Luminance tiny = testing::textured_picture(52, 52, 4);
    features[0] = find_features(tiny, 600);
    features[1] = features[0];
    // Confirms the premise that the small picture yields no features. Without it, the two
    // identical lists could be expected to match each other.
    EXPECT_TRUE(features[0].empty());
    EXPECT_TRUE(match_frame_pairs(features, 4.0).empty());
}

}  // namespace
}  // namespace palomir::merge::detail
