/*
 * Merges drawn night scenes from end to end through merge_photos and checks the written DNG, the
 * returned result and the readings recorded by the fake engine. Scenes are drawn frame by frame
 * into a Series, a NightRun merges them into a DNG, and quality tests compare its green channel
 * with a noiseless drawing of the reference frame. The recorded readings reveal the order of work
 * (star finding, then the reference, then the other frames), so several tests index or count them.
 * Separate cases cover failures, cancellation, lens corrections and the choice of frames for the
 * sky mask.
 */
#include "palomir/merge/night_sky.hpp"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "merge_series.hpp"
#include "merged_dng.hpp"
#include "night_sky_series.hpp"
#include "palomir/merge/merge_photos.hpp"
#include "palomir/merge/stars.hpp"
#include "temp_dir.hpp"

namespace palomir::merge {
namespace {

using palomir::testing::TempDir;
using testing::NightScene;
using testing::Series;
using testing::text_detail;

// Measured once: the merged sky lies 60.8 dB and the ground 63.5 dB from the
// noiseless reference; a single frame's noise alone gives about 50 dB.
constexpr double kSkyFloor = 59.0;
// The floors sit 1.8 dB (sky) and 2.5 dB (ground) under the measured values, yet well over the 50
// dB of one frame, so a merge that merely passed the reference through would fail.
constexpr double kGroundFloor = 61.0;
// The merge, true_reference and psnr_of must share this scale, or their pixels would not line up:
// a 512 x 384 frame becomes 256 x 192, and full-size coordinates are multiplied by 0.5.
constexpr double kScale = 0.5;
// Counted in merged pixels: of 192 rows, psnr_of compares rows 8 to 183.
constexpr std::uint32_t kMargin = 8;
// Rows this far (at the merge's scale) from the horizon count for neither.
constexpr double kHorizonBand = 6.0;
// Also in merged pixels, so it spans 16 pixels of the full-size frame.
constexpr double kHotReach = 8.0;
// How far the estimated lens geometry bends a line across the sky in the
// warp, pixels (measured once: 0.031 and more).
constexpr double kBentLine = 0.02;

// Full-resolution frames; star finding and the merge read them at half
// size, where the stars are about a pixel wide.
NightScene full_scene() {
    NightScene scene;
    scene.width = 512;
    scene.height = 384;
    scene.star_sigma = 2.0;
    scene.star_count = 450;
    scene.faintest = 1.6;
    scene.brightest = 16.0;
    scene.pole_x = 200;
    scene.pole_y = -300;
    scene.horizon = 280;
    scene.swing = 16;
    // For a peak of 1, noise of 0.003 means 20 * log10(1 / 0.003) = 50.5 dB, in line with the
    // single-frame figure above. A change here calls for newly measured floors.
    scene.noise = 0.003;
    return scene;
}

// The index chooses which frame of the scene is drawn, not the place in the series. The tests keep
// the two equal, so true_reference can redraw a frame from its place.
void add_frame(Series& series, const NightScene& scene, std::size_t index) {
    testing::FakePhoto photo;
    photo.full_size = {scene.width, scene.height};
    photo.picture = testing::night_frame(scene, index);
    // The first test looks for this model name in the merged facts.
    photo.facts.camera = {"Maker", "Night", "", ""};
    series.add(std::move(photo));
}

void add_frames(Series& series, const NightScene& scene, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        add_frame(series, scene, i);
    }
}

// Holds one merge's folder and its reported fractions. Use a new run for each merge: the target
// path is fixed, existing files are kept, and progress is not cleared between calls.
struct NightRun {
    TempDir dir;
    std::vector<double> progress;

    std::filesystem::path target() const { return dir / "night.dng"; }

    Result<MergedPhoto> merge(Series& series, std::stop_token stop = {}) {
        // The new variable's name is already in scope inside its own initializer and hides the
        // method, hence the explicit this.
        const MergeTarget target{.path = this->target(),
                                 .existing = ExistingFile::keep,
                                 .software = "Palomir test",
                                 .scratch_folder = {}};
        const MergeSettings settings{.kind = MergeKind::night_sky,
                                     .scale = kScale,
                                     .removes_movement = false,
                                     .aligns = true,
                                     .keeps_edges = false,
                                     .projection = 0};
        // The progress callback captures this, so the run has to stay in place while the merge is
        // reporting.
        return merge_photos(
            series.engine, series.frames, settings, target,
            [this](double fraction) { progress.push_back(fraction); }, stop);
    }
};

// The noiseless reference without its hot pixels, as the merge's reading
// sees it.
detail::Luminance true_reference(const NightScene& scene, std::size_t reference) {
    Series truth;
    testing::FakePhoto photo;
    photo.full_size = {scene.width, scene.height};
    NightScene clean = scene;
    clean.hot_pixels = 0;
    photo.picture = testing::night_frame(clean, reference, false);
    truth.add(std::move(photo));
    detail::Luminance picture;
    FrameReading reading;
    // Reading the clean drawing through the engine at the merge's scale gives it the same
    // reduction to half size as the merged frames, so the comparison measures the merge and not
    // the resampling.
    reading.scale = kScale;
    // Rows are simply appended and their offset is ignored, so the picture is right only if they
    // arrive from top to bottom without gaps.
    reading.take = [&picture](pipeline::ImageSize size, std::uint32_t, std::uint32_t rows,
                              std::span<const float> samples) -> Status {
        picture.width = size.width;
        picture.height = size.height;
        // Each pixel takes four samples and green is the second: pixel 2 is read from sample 9.
        for (std::size_t p = 0; p < std::size_t{rows} * size.width; ++p) {
            picture.values.push_back(samples[4 * p + 1]);
        }
        return {};
    };
    const auto read = truth.engine.read_frame(truth.frames[0].path, truth.frames[0].document,
                                              truth.frames[0].definitions, std::move(reading), {});
    // ASSERT_TRUE works only in functions that return void, so a failed read is recorded here and
    // the picture is still returned.
    EXPECT_TRUE(read.ok());
    return picture;
}

// PSNR of the merged picture against the truth over the sky (above the
// horizon) or the ground (below it), away from the edges and from the hot
// pixels (they keep their place in every frame, so the merged sky streaks
// them along its motion).
double psnr_of(const detail::Luminance& merged, const detail::Luminance& truth,
               const NightScene& scene, bool sky) {
    const std::vector<detail::Star> hot = testing::hot_pixels(scene);
    // Hot pixels are listed in full-size coordinates: one at (300, 200) excludes merged pixels
    // whose centres lie less than 8 from (150, 100).
    const auto near_hot = [&hot](double x, double y) {
        return std::any_of(hot.begin(), hot.end(), [x, y](const detail::Star& pixel) {
            return std::hypot(pixel.x * kScale - x, pixel.y * kScale - y) < kHotReach;
        });
    };
    double sum = 0;
    std::size_t count = 0;
    // The margin is added on the left side because height - kMargin would wrap round for a picture
    // lower than the margin.
    for (std::uint32_t y = kMargin; y + kMargin < merged.height; ++y) {
        for (std::uint32_t x = kMargin; x + kMargin < merged.width; ++x) {
            // The horizon is looked up at the pixel's centre in full-size coordinates and scaled
            // back: column 100 asks at 201. Where the answer is 280, the merged horizon is 140, so
            // the sky counts rows with centres up to 134 and the ground those from 146.
            const double horizon = testing::horizon_at(scene, (x + 0.5) / kScale) * kScale;
            const double row = y + 0.5;
            if ((sky ? row > horizon - kHorizonBand : row < horizon + kHorizonBand) ||
                near_hot(x + 0.5, row)) {
                continue;
            }
            // Both pictures must have the same size, since the loop's bounds come from the merged
            // one alone.
            const double d = static_cast<double>(merged.values[y * merged.width + x]) -
                             truth.values[y * truth.width + x];
            sum += d * d;
            ++count;
        }
    }
    // At least one pixel must have passed the tests above, as the mean divides by count.
    return testing::psnr(std::sqrt(sum / static_cast<double>(count)));
}

TEST(NightSkyMerge, SharpStarsOverAStillGround) {
    const NightScene scene = full_scene();
    Series series;
    add_frames(series, scene, 5);
    NightRun run;
    const Result<MergedPhoto> merged = run.merge(series);
    ASSERT_TRUE(merged.ok()) << merged.error().message();
    EXPECT_TRUE(merged->left_out.empty());
    EXPECT_EQ(merged->size, (pipeline::ImageSize{256, 192}));
    EXPECT_EQ(merged->facts.camera.model, "Night");

    const auto dng = testing::read_merged_dng(run.target());
    ASSERT_TRUE(dng);
    const detail::Luminance picture = testing::green_of(dng->width, dng->height, dng->light);
    // Of five frames the middle one, index 2, is the expected reference; the check on the sixth
    // reading below confirms it.
    const detail::Luminance truth = true_reference(scene, 2);
    const double sky = psnr_of(picture, truth, scene, true);
    const double ground = psnr_of(picture, truth, scene, false);
    EXPECT_GT(sky, kSkyFloor);
    EXPECT_GT(ground, kGroundFloor);
    RecordProperty("sky_psnr", std::to_string(sky));
    RecordProperty("ground_psnr", std::to_string(ground));

    // Five star readings, then the reference, four frames warped for the sky
    // and four as they are for the ground.
    const auto& readings = series.engine.readings();
    // Fatal on a mismatch, because the sixth reading is indexed next.
    ASSERT_EQ(readings.size(), 14u);
    EXPECT_EQ(readings[5].path, series.frames[2].path);
    EXPECT_FALSE(readings[5].aligned);
    EXPECT_EQ(std::count_if(readings.begin(), readings.end(),
                            [](const testing::FakeReadingRecord& r) { return r.aligned; }),
              4);

    ASSERT_FALSE(run.progress.empty());
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    // These two fractions must be reported as such, not just passed over. The small tolerance
    // allows for rounding in how they are summed.
    for (const double phase : {0.24, 0.3}) {
        EXPECT_NE(std::find_if(run.progress.begin(), run.progress.end(),
                               [phase](double p) { return std::abs(p - phase) < 1e-12; }),
                  run.progress.end());
    }
    EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);

    // A second, independent reader checks that the file opens and unpacks as a raw picture. The
    // LibRaw object is large, so it is kept off the stack.
    auto raw = std::make_unique<LibRaw>();
    ASSERT_EQ(raw->open_file(run.target().c_str()), LIBRAW_SUCCESS);
    EXPECT_EQ(raw->imgdata.sizes.raw_width, 256);
    EXPECT_EQ(raw->unpack(), LIBRAW_SUCCESS);
}

TEST(NightSkyMerge, AFrameWithoutStarsIsLeftOutOfTheSkyButFeedsTheGround) {
    const NightScene scene = full_scene();
    Series series;
    NightScene starless = scene;
    // Only the stars go; the ground stays as in the other frames, so this frame can still help to
    // average it.
    starless.star_count = 0;
    add_frame(series, scene, 0);
    add_frame(series, scene, 1);
    add_frame(series, scene, 2);
    add_frame(series, starless, 3);
    NightRun run;
    const Result<MergedPhoto> merged = run.merge(series);
    ASSERT_TRUE(merged.ok()) << merged.error().message();
    ASSERT_EQ(merged->left_out.size(), 1u);
    EXPECT_EQ(merged->left_out[0].index, 3u);
    EXPECT_EQ(merged->left_out[0].reason, detail::k_stars_did_not_move_together);
    // Read for its stars and, as it is, for the ground.
    const auto& readings = series.engine.readings();
    EXPECT_EQ(std::count_if(readings.begin(), readings.end(),
                            [&](const testing::FakeReadingRecord& r) {
                                return r.path == series.frames[3].path && !r.aligned;
                            }),
              2);
    const auto dng = testing::read_merged_dng(run.target());
    ASSERT_TRUE(dng);
    const detail::Luminance picture = testing::green_of(dng->width, dng->height, dng->light);
    EXPECT_GT(psnr_of(picture, true_reference(scene, 2), scene, false), kGroundFloor);
}

// With two frames the reference is the second. Five readings follow: two for stars, the reference,
// then the first frame once warped for the sky and once as it is for the ground.
TEST(NightSkyMerge, TwoFramesPlaceTheFirstOnTheSecond) {
    Series series;
    add_frames(series, full_scene(), 2);
    NightRun run;
    const Result<MergedPhoto> merged = run.merge(series);
    ASSERT_TRUE(merged.ok()) << merged.error().message();
    EXPECT_TRUE(merged->left_out.empty());
    const auto& readings = series.engine.readings();
    ASSERT_EQ(readings.size(), 5u);
    EXPECT_EQ(readings[2].path, series.frames[1].path);
    EXPECT_TRUE(readings[3].aligned);
}

TEST(NightSkyMerge, FramesOfAnotherSizeOrUnmatchedStarsFail) {
    const NightScene scene = full_scene();
    struct Case {
        const char* name;
        const char* problem;
        const char* message;
    };
    for (const Case& c : {Case{"sizes", "sizes_differ",
                               "frames that differ in size cannot be merged as a night sky"},
                          Case{"stars", "stars_unmatched", "an argument is not valid"}}) {
        Series series;
        NightScene other = scene;
        // Frames 0 and 2 are the odd ones and the middle frame stays normal. In the first case 380
        // rows meet 384; in the second only the middle frame has stars, so nothing can be matched
        // to it.
        if (std::string(c.name) == "sizes") {
            other.height = 380;
        } else {
            other.star_count = 0;
        }
        add_frame(series, other, 0);
        add_frame(series, scene, 1);
        add_frame(series, other, 2);
        NightRun run;
        const Result<MergedPhoto> merged = run.merge(series);
        ASSERT_FALSE(merged.ok()) << c.name;
        EXPECT_EQ(merged.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(merged.error().message(), c.message);
        // The problem detail is what tells the causes apart, as the message for unmatched stars is
        // a general one.
        EXPECT_EQ(text_detail(merged.error(), "problem"), c.problem);
        EXPECT_FALSE(std::filesystem::exists(run.target()));
    }
}

// How far the middle of three canvas points along a line across the top of
// the sky lands from the line through the other two in a warped reading's
// frame: 0 for a motion alone, more where a lens geometry bends lines.
double bend_of(const testing::FakeReadingRecord& reading) {
    // A distance cannot be negative, so -1 marks a reading without three usable probe points.
    if (reading.probed.size() != 3 || !reading.probed[0] || !reading.probed[1] ||
        !reading.probed[2]) {
        return -1.0;
    }
    const operators::ImagePoint a = *reading.probed[0];
    const operators::ImagePoint m = *reading.probed[1];
    const operators::ImagePoint b = *reading.probed[2];
    // The cross product divided by the length of a-b is the distance of m from that line. For a =
    // (0, 0), b = (100, 0) and m = (50, 0.03) it is 3 / 100 = 0.03, which counts as bent. The
    // outer points must differ.
    const double cross = (b.x - a.x) * (m.y - a.y) - (b.y - a.y) * (m.x - a.x);
    return std::abs(cross) / std::hypot(b.x - a.x, b.y - a.y);
}

TEST(NightSkyMerge, ALensCorrectionOnAnyFrameKeepsTheEstimateFromStarsAway) {
    // A lens that bends the sky enough for the estimate from stars.
    NightScene scene = full_scene();
    scene.width = 1024;
    scene.height = 768;
    scene.star_count = 900;
    scene.pole_x = 400;
    scene.pole_y = -600;
    scene.horizon = 600;
    scene.k1 = 0.08;
    // Only vignetting: a correction without a geometry of its own.
    io::LensCorrection vignetting;
    vignetting.vignetting = io::RadialProfile{.radii = {0.0, 1.0}, .values = {1.0, 0.8}};
    struct Case {
        const char* name;
        bool corrected;
    };
    for (const Case& c : {Case{"no correction", false}, Case{"one frame corrected", true}}) {
        Series series;
        const double half_width = scene.width / 2.0;
        const double top = 40.0 - scene.height / 2.0;
        series.engine.warp_probes = {
            {40.0 - half_width, top}, {0.0, top}, {half_width - 40.0, top}};
        for (std::size_t i = 0; i < 5; ++i) {
            testing::FakePhoto photo;
            photo.full_size = {scene.width, scene.height};
            photo.picture = testing::night_frame(scene, i);
            // The corrected frame is not the reference (index 2), yet all four warps must then
            // stay straight: one correction switches the estimate off for the whole series.
            if (c.corrected && i == 4) {
                photo.lens = vignetting;
            }
            series.add(std::move(photo));
        }
        NightRun run;
        const Result<MergedPhoto> merged = run.merge(series);
        ASSERT_TRUE(merged.ok()) << c.name << ": " << merged.error().message();
        std::size_t warped = 0;
        for (const testing::FakeReadingRecord& reading : series.engine.readings()) {
            if (!reading.aligned) {
                continue;
            }
            ++warped;
            const double bend = bend_of(reading);
            if (c.corrected) {
                EXPECT_LT(bend, 1e-6) << reading.path;
            } else {
                EXPECT_GT(bend, kBentLine) << reading.path;
            }
        }
        // Without this count the loop would pass even if no frame had been warped.
        EXPECT_EQ(warped, 4u) << c.name;
    }
}

TEST(SkyMaskInputs, AboutTwentyFiveFramesSpreadEvenlyPlusTheReference) {
    struct Case {
        std::size_t usable;
        std::size_t reference;
        std::size_t inputs;
    };
    // With 40 frames, reference 20 already belongs to the even choice and the total stays 25,
    // while 18 does not and makes it 26. Up to 25 frames are all used.
    for (const Case& c :
         {Case{2, 1, 2}, Case{25, 12, 25}, Case{40, 20, 25}, Case{40, 18, 26}, Case{100, 50, 26}}) {
        const std::vector<std::size_t> inputs = detail::sky_mask_inputs(c.usable, c.reference);
        EXPECT_EQ(inputs.size(), c.inputs) << c.usable << " frames";
        EXPECT_TRUE(std::is_sorted(inputs.begin(), inputs.end()));
        EXPECT_NE(std::find(inputs.begin(), inputs.end(), c.reference), inputs.end());
        // The list is sorted, so checking its last entry bounds the others too.
        EXPECT_LT(inputs.back(), c.usable);
        // Spread evenly: no run of left-out frames longer than the share of
        // each input.
        for (std::size_t k = 1; k < inputs.size(); ++k) {
            // The quotient is usable / 25 rounded up: 40 frames allow steps of 2, 100 frames steps
            // of 4, and 25 or fewer steps of 1.
            EXPECT_LE(inputs[k] - inputs[k - 1], (c.usable + 24) / 25) << c.usable << " frames";
        }
    }
}

TEST(NightSkyMerge, AStopRequestEndsTheMergeWithoutAFile) {
    Series series;
    add_frames(series, full_scene(), 3);
    std::stop_source stop;
    // Requested before the merge begins, so the stop has to be noticed before the first frame is
    // read; the empty list of readings below proves it.
    stop.request_stop();
    NightRun run;
    const Result<MergedPhoto> merged = run.merge(series, stop.get_token());
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().code(), ErrorCode::cancelled);
    EXPECT_EQ(merged.error().message(), "the merge was cancelled");
    EXPECT_TRUE(series.engine.readings().empty());
    EXPECT_FALSE(std::filesystem::exists(run.target()));
}

}  // namespace
}  // namespace palomir::merge
