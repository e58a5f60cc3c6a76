// Whole merges of synthetic series on the fake engine, measured against the
// truth they were made from. The floors were set once from measured values
// with a margin, so a regression fails.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "merge_series.hpp"
#include "merged_dng.hpp"
#include "palomir/merge/merge_photos.hpp"
#include "palomir/merge/screening.hpp"
#include "temp_dir.hpp"
#include "test_pictures.hpp"

namespace palomir::merge {
namespace {

using detail::Luminance;
using palomir::testing::TempDir;
using testing::kFull;
using testing::kQuarterHeight;
using testing::kQuarterWidth;
using testing::Series;

constexpr std::uint32_t kQualitySeed = 41;

MergeSettings quality_settings_of(MergeKind kind, bool removes_movement = false,
                                  bool aligns = true) {
    return MergeSettings{.kind = kind,
                         .scale = 0.25,
                         .removes_movement = removes_movement,
                         .aligns = aligns,
                         .keeps_edges = false,
                         .projection = 0};
}

// The merged picture (its green channel: the series are grey).
Luminance merged(Series& series, const MergeSettings& settings) {
    TempDir dir;
    const Result<MergedPhoto> photo = merge_photos(series.engine, series.frames, settings,
                                                   MergeTarget{.path = dir / "merged.dng",
                                                               .existing = ExistingFile::keep,
                                                               .software = {},
                                                               .scratch_folder = {}},
                                                   {}, {});
    EXPECT_TRUE(photo.ok()) << describe_error(photo.error());
    if (!photo.ok()) {
        return {};
    }
    const auto dng = testing::read_merged_dng(dir / "merged.dng");
    EXPECT_TRUE(dng);
    return dng ? testing::green_of(dng->width, dng->height, dng->light) : Luminance{};
}

// The quarter-size homography `to_plane` in screening's centred full-size
// coordinates, and the largest distance between two such mappings.
color::Matrix3 centred(const color::Matrix3& to_plane) {
    const auto diagonal = [](double s) {
        return color::Matrix3::diagonal(color::Vector3{{s, s, 1.0}});
    };
    return testing::translation(-(kFull.width / 2.0), -(kFull.height / 2.0)) * diagonal(4.0) *
           to_plane * diagonal(0.25) * testing::translation(kFull.width / 2.0, kFull.height / 2.0);
}

double centred_error(const color::Matrix3& estimated, const color::Matrix3& truth) {
    const color::Matrix3 corner = testing::translation(-(kFull.width / 2.0), -(kFull.height / 2.0));
    return testing::mapping_error(estimated * corner, truth * corner, kFull.width, kFull.height);
}

// Five views of the plane: the middle one straight, the others shifted and
// turned by a few pixels and a degree or two.
std::vector<color::Matrix3> camera_moves() {
    const double cx = kQuarterWidth / 2.0;
    const double cy = kQuarterHeight / 2.0;
    return {
        testing::translation(3.4, -2.1),
        testing::rotation_about(cx, cy, 1.2) * testing::translation(-1.7, 1.3),
        color::Matrix3::identity(),
        testing::rotation_about(cx, cy, -0.8) * testing::translation(2.2, 2.6),
        testing::translation(-3.1, -1.4),
    };
}

TEST(MergeQuality, NoiseMergeOfShiftedAndTurnedCrops) {
    constexpr double kSigma = 0.008;
    const std::vector<color::Matrix3> moves = camera_moves();
    Series series;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        series.add(testing::noisy_crop(kQualitySeed, moves[i], kQuarterWidth, kQuarterHeight,
                                       kSigma, 100 + i));
    }
    // The kept frames align within the alignment's floors.
    const Result<detail::Screening> screened = detail::screen_frames(
        series.engine, series.frames, quality_settings_of(MergeKind::noise), true, {}, {});
    ASSERT_TRUE(screened.ok());
    EXPECT_TRUE(screened->left_out.empty());
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (i != 2) {
            ASSERT_TRUE(screened->alignments[i]) << i;
            EXPECT_LT(centred_error(*screened->alignments[i], centred(moves[i])), 1.0) << i;
        }
    }

    const Luminance clean = testing::textured_picture(kQuarterWidth, kQuarterHeight, kQualitySeed);
    const Luminance result = merged(series, quality_settings_of(MergeKind::noise));
    ASSERT_EQ(result.values.size(), clean.values.size());
    const double error = testing::rms_difference(result, clean, 8);
    // One frame's noise falls to about 1 / sqrt(5) of it (0.45); resampling
    // the turned frames smooths their noise a little further.
    EXPECT_LT(error / kSigma, 0.47);
    EXPECT_GT(error / kSigma, 0.3);
    EXPECT_GT(testing::psnr(error), 48.0);
}

TEST(MergeQuality, RobustNoiseMergeRemovesAMovingObject) {
    constexpr double kSigma = 0.01;
    constexpr std::uint32_t kSide = 16;
    Series series;
    // A tripod series with a bright square crossing the scene: at another
    // place in every frame.
    const std::uint32_t places[] = {30, 70, 110, 150, 190};
    for (std::size_t i = 0; i < 5; ++i) {
        Luminance frame = testing::noisy_crop(kQualitySeed, color::Matrix3::identity(),
                                              kQuarterWidth, kQuarterHeight, kSigma, 200 + i);
        testing::paint_object(frame, places[i], 80, kSide, 0.9f);
        series.add(std::move(frame));
    }
    const Luminance clean = testing::textured_picture(kQuarterWidth, kQuarterHeight, kQualitySeed);
    const Luminance result = merged(series, quality_settings_of(MergeKind::noise, true));
    ASSERT_EQ(result.values.size(), clean.values.size());
    // Where the object stood in the frames other than the reference, the
    // background is back; the whole picture is close to the clean scene.
    double worst = 0.0;
    for (std::size_t i = 0; i < 5; ++i) {
        if (i == 2) {
            continue;
        }
        for (std::uint32_t y = 80; y < 80 + kSide; ++y) {
            for (std::uint32_t x = places[i]; x < places[i] + kSide; ++x) {
                const std::size_t p = std::size_t{y} * kQuarterWidth + x;
                worst = std::max(worst, std::abs(double{result.values[p]} - clean.values[p]));
            }
        }
    }
    EXPECT_LT(worst, 0.03);
    const double robust_psnr = testing::psnr(testing::rms_difference(result, clean, 8));
    EXPECT_GT(robust_psnr, 45.0);
    // The plain average keeps a ghost of the object wherever it passed.
    const Luminance mean = merged(series, quality_settings_of(MergeKind::noise, false));
    EXPECT_GT(robust_psnr, testing::psnr(testing::rms_difference(mean, clean, 8)) + 6.0);
}

PhotoFacts exposed(double time) {
    PhotoFacts facts;
    facts.capture.exposure_time = time;
    facts.capture.aperture = 8.0;
    facts.iso = 100;
    return facts;
}

TEST(MergeQuality, ExposureMergeOfABracketWithClipping) {
    const Luminance scene = testing::textured_picture(kQuarterWidth, kQuarterHeight, kQualitySeed);
    Series series;
    for (int stops = -2; stops <= 2; ++stops) {
        Luminance frame = testing::bracket(scene, stops, 1.0f);
        testing::add_gaussian_noise(frame.values, 0.002, 300 + stops);
        series.add(std::move(frame), exposed(std::exp2(stops) / 100.0));
    }
    const Luminance result = merged(series, quality_settings_of(MergeKind::exposure));
    ASSERT_EQ(result.values.size(), scene.values.size());
    EXPECT_GT(testing::psnr(testing::rms_difference(result, scene, 4)), 62.0);
}

TEST(MergeQuality, LightTrailsKeepTheWholeTrailOverAnUnchangedBackground) {
    constexpr std::uint32_t kSide = 8;
    Luminance background = testing::textured_picture(kQuarterWidth, kQuarterHeight, kQualitySeed);
    testing::scale_values(background.values, 0.25f);
    Series series;
    for (std::uint32_t i = 0; i < 5; ++i) {
        Luminance frame = background;
        testing::add_gaussian_noise(frame.values, 0.003, 400 + i);
        // The light moves its own width a frame: one unbroken trail.
        testing::paint_object(frame, 60 + i * kSide, 90, kSide, 1.0f);
        series.add(std::move(frame));
    }
    const Luminance result =
        merged(series, quality_settings_of(MergeKind::light_trails, false, false));
    ASSERT_EQ(result.values.size(), background.values.size());
    double dimmest = 1.0;
    double sum = 0.0;
    std::size_t count = 0;
    for (std::uint32_t y = 0; y < kQuarterHeight; ++y) {
        for (std::uint32_t x = 0; x < kQuarterWidth; ++x) {
            const std::size_t p = std::size_t{y} * kQuarterWidth + x;
            if (y >= 90 && y < 90 + kSide && x >= 60 && x < 60 + 5 * kSide) {
                dimmest = std::min<double>(dimmest, result.values[p]);
            } else {
                const double d = double{result.values[p]} - background.values[p];
                sum += d * d;
                ++count;
            }
        }
    }
    EXPECT_GT(dimmest, 0.99);
    EXPECT_GT(testing::psnr(std::sqrt(sum / static_cast<double>(count))), 54.0);
}

}  // namespace
}  // namespace palomir::merge
