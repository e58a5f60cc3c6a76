#include "palomir/merge/focus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stop_token>
#include <string>
#include <vector>

#include "merge_series.hpp"
#include "merged_dng.hpp"
#include "palomir/merge/filters.hpp"
#include "palomir/merge/merge_photos.hpp"
#include "temp_dir.hpp"
#include "test_pictures.hpp"

namespace palomir::merge::detail {
namespace {

using palomir::testing::TempDir;
using testing::kQuarterHeight;
using testing::kQuarterWidth;
using testing::Series;
using testing::text_detail;

TEST(MajorityFilter, APixelTakesTheValueMoreFrequentThanItsOwn) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::vector<std::uint8_t> values;
        std::vector<std::uint8_t> filtered;
    };
    const Case cases[] = {
        {"a lone pixel joins its eight neighbours",
         3,
         3,
         {1, 1, 1,  //
          1, 5, 1,  //
          1, 1, 1},
         {1, 1, 1,  //
          1, 1, 1,  //
          1, 1, 1}},
        {"equally frequent values: the first in window order wins",
         3,
         3,
         {2, 3, 2,  //
          3, 0, 2,  //
          3, 2, 3},
         // Centre: 2 and 3 four times each, 2 comes first. Corners keep their
         // own value against a tie or win outright.
         {3, 2, 2,  //
          3, 2, 2,  //
          3, 3, 2}},
        {"a value as frequent as the centre's does not replace it",
         2,
         2,
         {1, 2,  //
          2, 1},
         {1, 2,  //
          2, 1}},
        {"a single row clips the window", 4, 1, {7, 8, 7, 7}, {7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(majority_filter(c.values, c.width, c.height), c.filtered);
    }
}

TEST(FocusChoice, TiesKeepTheEarlierFrameAndFlatAreasTheReference) {
    FocusChoice choice{.best = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f}, .frame = {1, 1, 1, 1, 1}};
    take_sharper(choice, std::vector<float>{0.5f, 2.0f, -1.0f, 1.0f, 4.0f}, 0);
    take_sharper(choice, std::vector<float>{0.5f, 3.0f, -1.0f, 0.9f, 4.0f}, 2);
    EXPECT_EQ(choice.frame, (std::vector<std::uint8_t>{0, 2, 1, 0, 0}));
    EXPECT_EQ(choice.best, (std::vector<float>{0.5f, 3.0f, -1.0f, 1.0f, 4.0f}));

    // The reference's non-negative values 0.1, 0.2, 0.3, 0.4 (NaN skipped):
    // the upper median 0.3, the threshold 0.9.
    FocusChoice flat = choice;
    keep_reference_where_flat(flat, std::vector<float>{0.4f, 0.2f, 0.1f, std::nanf(""), 0.3f}, 1);
    // Best 0.5 and -1 fall below.
    EXPECT_EQ(flat.frame, (std::vector<std::uint8_t>{1, 2, 1, 0, 0}));

    FocusChoice marked = choice;
    keep_reference_where_flat(marked, std::vector<float>(5, -1.0f), 1);
    EXPECT_EQ(marked.frame, choice.frame);
}

TEST(FocusSharpness, MarksPixelsNotFullyCoveredAndMeasuresTheLaplacian) {
    constexpr std::uint32_t kSide = 16;
    std::vector<float> luminance(kSide * kSide, 0.25f);
    std::vector<float> coverage(kSide * kSide, 1.0f);
    // A flat picture has no sharpness; one pixel not quite covered marks
    // itself and its four neighbours.
    coverage[3 * kSide + 3] = 0.998f;
    std::vector<float> flat = focus_sharpness(luminance, coverage, kSide, kSide);
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const bool marked = (x == 3 && y >= 2 && y <= 4) || (y == 3 && x >= 2 && x <= 4);
            // The Laplacian of a flat picture leaves float rounding at most.
            EXPECT_NEAR(flat[y * kSide + x], marked ? -1.0f : 0.0f, 1e-9) << x << ", " << y;
        }
    }
    // A single bright pixel far from the mark: its Laplacian is 4 x the log
    // step, squared, spread over the 7 x 7 window, and the four neighbours'
    // squared steps add to it.
    coverage.assign(kSide * kSide, 1.0f);
    luminance[8 * kSide + 8] = 1.0f;
    const std::vector<float> sharp = focus_sharpness(luminance, coverage, kSide, kSide);
    const double step = std::log2(1.0 + 0x1p-12) - std::log2(0.25 + 0x1p-12);
    EXPECT_NEAR(sharp[8 * kSide + 8], (16 * step * step + 4 * step * step) / 49.0, 1e-5);
    EXPECT_NEAR(sharp[0], 0.0f, 1e-9);
}

Result<MergedPhoto> merge_focus_of(Series& series, const std::filesystem::path& target,
                                   std::vector<double>* progress = nullptr,
                                   std::stop_token stop = {}) {
    MergeProgress report;
    if (progress != nullptr) {
        report = [progress](double fraction) { progress->push_back(fraction); };
    }
    return merge_photos(series.engine, series.frames,
                        MergeSettings{.kind = MergeKind::focus,
                                      .scale = 0.25,
                                      .removes_movement = false,
                                      .aligns = false,
                                      .keeps_edges = false,
                                      .projection = 0},
                        MergeTarget{.path = target,
                                    .existing = ExistingFile::keep,
                                    .software = "Palomir test",
                                    .scratch_folder = {}},
                        report, stop);
}

TEST(FocusMerge, TakesAtMost255Frames) {
    Series series;
    for (int i = 0; i < 256; ++i) {
        series.add(Luminance{1, 1, {0.5f}});
    }
    TempDir dir;
    const Result<MergedPhoto> merged = merge_focus_of(series, dir / "a.dng");
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(merged.error().message(), "too many frames to merge their focus");
    EXPECT_EQ(text_detail(merged.error(), "argument"), "frames");
    EXPECT_EQ(text_detail(merged.error(), "reason"), "256 frames; a focus merge takes at most 255");
    EXPECT_EQ(text_detail(merged.error(), "problem"), "too_many_frames");
    EXPECT_TRUE(series.engine.readings().empty());

    // 255 frames pass the check: screening asks for the first of them, which
    // this engine does not know.
    series.frames.pop_back();
    series.frames[0].path = "missing.raw";
    const Result<MergedPhoto> accepted = merge_focus_of(series, dir / "a.dng");
    ASSERT_FALSE(accepted.ok());
    EXPECT_EQ(accepted.error().code(), ErrorCode::file_missing);
    EXPECT_EQ(testing::integer_detail(accepted.error(), "frame"), 0);
}

// The scene sharp in the halves asked for, blurred in the others.
Luminance partly_sharp(const Luminance& scene, const Luminance& blurred, bool left, bool right) {
    Luminance frame = scene;
    for (std::uint32_t y = 0; y < scene.height; ++y) {
        for (std::uint32_t x = 0; x < scene.width; ++x) {
            const bool sharp = x < scene.width / 2 ? left : right;
            if (!sharp) {
                frame.values[y * scene.width + x] = blurred.values[y * scene.width + x];
            }
        }
    }
    return frame;
}

TEST(FocusMerge, JoinsTheSharpPartsAndReadsAFrameThatWinsNothingOnce) {
    const Luminance scene = testing::textured_picture(kQuarterWidth, kQuarterHeight, 23);
    const Luminance blurred =
        Luminance{kQuarterWidth, kQuarterHeight,
                  gaussian_blur(scene.values, kQuarterWidth, kQuarterHeight, 3.0)};
    Series series;
    // Frame 0 is blurred throughout: it wins nothing. The reference (1) is
    // sharp on the left, frame 2 on the right.
    series.add(blurred);
    series.add(partly_sharp(scene, blurred, true, false));
    series.add(partly_sharp(scene, blurred, false, true));
    TempDir dir;
    std::vector<double> progress;
    const Result<MergedPhoto> merged = merge_focus_of(series, dir / "focus.dng", &progress);
    ASSERT_TRUE(merged.ok()) << describe_error(merged.error());
    EXPECT_EQ(merged->size, (pipeline::ImageSize{kQuarterWidth, kQuarterHeight}));
    EXPECT_TRUE(merged->left_out.empty());

    // Screening read each frame once, the first pass each again, the second
    // only the frames that won pixels.
    std::vector<std::size_t> reads(3, 0);
    for (const auto& reading : series.engine.readings()) {
        for (std::size_t i = 0; i < 3; ++i) {
            reads[i] += reading.path == series.frames[i].path ? 1 : 0;
        }
    }
    EXPECT_EQ(reads, (std::vector<std::size_t>{2, 3, 3}));

    const auto dng = testing::read_merged_dng(dir / "focus.dng");
    ASSERT_TRUE(dng);
    const Luminance result = testing::green_of(dng->width, dng->height, dng->light);
    const double error = testing::rms_difference(result, scene, 4);
    const double blurred_error = testing::rms_difference(blurred, scene, 4);
    // The all-sharp picture back within the half floats' rounding and the
    // seam's soft weights; the blurred one is far off.
    EXPECT_GT(testing::psnr(error), 49.0);
    EXPECT_GT(testing::psnr(error), testing::psnr(blurred_error) + 8.0);

    // Screening to 0.1, the first pass to 0.55, the second to 1 (its share
    // of the frame that won nothing never reported).
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_LE(progress[i - 1], progress[i]);
    }
    EXPECT_NE(std::find_if(progress.begin(), progress.end(),
                           [](double p) { return std::abs(p - 0.1) < 1e-12; }),
              progress.end());
    EXPECT_NE(std::find_if(progress.begin(), progress.end(),
                           [](double p) { return std::abs(p - 0.55) < 1e-12; }),
              progress.end());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST(FocusMerge, AStopBetweenFramesWritesNothing) {
    const Luminance scene = testing::textured_picture(kQuarterWidth, kQuarterHeight, 23);
    Series series;
    for (int i = 0; i < 3; ++i) {
        series.add(scene);
    }
    std::stop_source stop;
    const std::uint32_t bands = (kQuarterHeight + 63) / 64;
    // After the first frame of the first pass (the fourth reading).
    series.engine.after_band = [&] {
        const auto& readings = series.engine.readings();
        if (readings.size() == 4 && readings.back().bands == bands) {
            stop.request_stop();
        }
    };
    TempDir dir;
    const Result<MergedPhoto> merged =
        merge_focus_of(series, dir / "a.dng", nullptr, stop.get_token());
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().code(), ErrorCode::cancelled);
    EXPECT_EQ(merged.error().message(), "the merge was cancelled");
    EXPECT_EQ(series.engine.readings().size(), 4u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace palomir::merge::detail
