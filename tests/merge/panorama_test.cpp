/*
 * Runs whole panorama merges from synthetic photos to the written DNG, and checks the picture, the
 * refusals and the files left behind. Helpers render views at given yaws into a fake engine that
 * also records its readings, so a test can tell which files were read and whether anything was
 * rendered. Where several frames share a view, the merge first joins each such position into a
 * hidden temporary file and then builds the panorama from those files. That is why many tests list
 * the folder afterwards: on success, failure or cancellation the temporary files must be gone.
 * Frames are identified by their index in the shoot, so the order in which views are added
 * matters.
 */
#include "palomir/merge/panorama.hpp"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include "merge_series.hpp"
#include "merged_dng.hpp"
#include "palomir/merge/camera_solution.hpp"
#include "palomir/merge/merge_photos.hpp"
#include "palomir/merge/panorama_projection.hpp"
#include "panorama_views.hpp"
#include "temp_dir.hpp"

namespace palomir::merge::detail {
namespace {

using palomir::testing::TempDir;
using testing::camera_rotation;
using testing::Environment;
using testing::FakePhoto;
using testing::PanoramaShoot;
using testing::text_detail;
using testing::ViewOptics;

constexpr double kPanoramaPi = std::numbers::pi;
// Views of 320 x 240 pixels with a 60 degree field of view, read pixel for
// pixel.
constexpr std::uint32_t kPanoramaWidth = 320;
constexpr std::uint32_t kPanoramaHeight = 240;
// Half the width over the tangent of half the field, about 277.1 pixels. It is const and not
// constexpr because std::tan is not required to be usable in constant expressions.
const double kPanoramaFocal = 160.0 / std::tan(kPanoramaPi / 6.0);

// A full turn at this focal length is 2 pi x 277.1, about 1741 pixels, close to the 1740 passed
// below.
const Environment& panorama_environment_of() {
    // As sharp as the views at the horizon.
    static const Environment shared = testing::panorama_environment(1740, 43);
    return shared;
}

ViewOptics panorama_optics(double gain = 1.0) {
    return ViewOptics{.width = kPanoramaWidth,
                      .height = kPanoramaHeight,
                      .focal = kPanoramaFocal,
                      .k1 = 0.0,
                      .k2 = 0.0,
                      .radius = 0.0,
                      .vignetting = 0.0,
                      .gain = gain};
}

// Adds a view with its own exposure facts (exposure time from the gain).
void add_exposed_view(PanoramaShoot& shoot, const std::string& name, double yaw, double gain) {
    // Aperture and ISO are fixed and the exposure time follows the gain, so the recorded exposure
    // agrees with the rendered light: a gain of 0.25 gives 1/400 s and a gain of 4 gives 1/25 s.
    PhotoFacts facts;
    facts.camera = {"Maker", "Model X", "", ""};
    facts.capture.exposure_time = gain / 100.0;
    facts.capture.aperture = 4.0;
    facts.iso = 100;
    const color::Matrix3 rotation = camera_rotation(yaw, 0.0);
    shoot.engine.add_photo(
        name, FakePhoto{.full_size = {kPanoramaWidth, kPanoramaHeight},
                        .picture = testing::render_view(panorama_environment_of(), rotation,
                                                        panorama_optics(gain)),
                        .tint = {1.0f, 1.0f, 1.0f},
                        .facts = facts,
                        .white = {0.3457, 0.3585},
                        .lens = std::nullopt,
                        .rendered = false});
    // The frame and its rotation are added together, so both lists share one index.
    shoot.frames.push_back(Frame{.path = name,
                                 .document = document::default_document(document::DocumentSource{}),
                                 .definitions = {}});
    shoot.rotations.push_back(rotation);
}

// All views have the same exposure and lie on the horizon, so only their yaws decide which of them
// overlap.
std::unique_ptr<PanoramaShoot> shoot_yaws(const std::vector<double>& yaws) {
    auto shoot = std::make_unique<PanoramaShoot>();
    for (double yaw : yaws) {
        testing::add_view(*shoot, panorama_environment_of(), camera_rotation(yaw, 0.0),
                          panorama_optics(), {kPanoramaWidth, kPanoramaHeight});
    }
    return shoot;
}

// A projection of 1 asks for the flat one, as the full-turn test does; the other tests leave it at
// 0.
MergeSettings panorama_settings(bool keeps_edges = false, std::uint8_t projection = 0) {
    return MergeSettings{.kind = MergeKind::panorama,
                         .scale = 1.0,
                         .removes_movement = false,
                         .aligns = true,
                         .keeps_edges = keeps_edges,
                         .projection = projection};
}

// An existing file is kept, so a merge onto an occupied path has to fail. With no scratch folder
// given, the temporary position files are placed beside the target.
MergeTarget target_in(const TempDir& dir, const std::string& name = "Harbour.dng") {
    return MergeTarget{.path = dir / name,
                       .existing = ExistingFile::keep,
                       .software = "Palomir test",
                       .scratch_folder = {}};
}

// Sorted because a directory is listed in no particular order. Hidden files and folders are
// included, but the contents of subfolders are not.
std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Twelve views 30 degrees apart close the circle, so the last overlaps the first as any two
// neighbours do, by about half of their field.
TEST(PanoramaMerge, AFullTurnWrapsSeamlesslyAndMatchesTheEnvironment) {
    auto shoot = std::make_unique<PanoramaShoot>();
    for (int i = 0; i < 12; ++i) {
        add_exposed_view(*shoot, "turn-" + std::to_string(i) + ".raw", 30.0 * i, 1.0);
    }
    TempDir dir;
    std::vector<double> reports;
    const auto merged =
        merge_photos(shoot->engine, shoot->frames, panorama_settings(true), target_in(dir),
                     [&reports](double f) { reports.push_back(f); }, {});
    ASSERT_TRUE(merged.ok()) << merged.error().message();
    EXPECT_TRUE(merged->left_out.empty());
    // The multiple of four nearest to 1741 is 1740, well within the 8 pixels allowed below.
    EXPECT_EQ(merged->size.width % 4, 0u);
    // A turn at the views' focal length.
    EXPECT_NEAR(merged->size.width, 2.0 * kPanoramaPi * kPanoramaFocal, 8.0);
    // The reports must be there before the last one is read, since back() on an empty vector is
    // undefined.
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);

    const auto dng = testing::read_merged_dng(dir / "Harbour.dng");
    ASSERT_TRUE(dng.has_value());
    ASSERT_EQ(dng->width, merged->size.width);
    // Across column 0 the picture continues as it does between any two
    // neighbouring columns.
    double seam = 0.0;
    double inside = 0.0;
    std::size_t rows = 0;
    // Only the middle half of the rows is measured, because the edges were kept and the top and
    // bottom may include uncovered pixels.
    for (std::uint32_t y = dng->height / 4; y < 3 * dng->height / 4; ++y) {
        const auto at = [&](std::uint32_t x) {
            // Light is stored as three values per pixel, row by row; the offset of 1 picks the
            // second channel.
            return double(dng->light[(std::size_t{y} * dng->width + x) * 3 + 1]);
        };
        // In a full turn the last column and column 0 are neighbours, so their difference is
        // measured in the same way as that of two columns in the middle.
        seam += std::abs(at(0) - at(dng->width - 1));
        inside += std::abs(at(dng->width / 2) - at(dng->width / 2 - 1));
        ++rows;
    }
    // The seam may differ by twice the ordinary step between columns plus a small allowance: a
    // mean step of 0.01 allows 0.025.
    EXPECT_LT(seam / double(rows), 2.0 * inside / double(rows) + 0.005);

    // The reference (frame 6, turned 180 degrees) looks straight ahead.
    // 53.7 dB when the floor was set.
    EXPECT_GT(testing::full_turn_psnr(*dng, panorama_environment_of(), shoot->rotations[6], 2),
              45.0);

    // LibRaw reads the file independently of the test's own reader. Its object is large, so it is
    // kept on the heap.
    auto raw = std::make_unique<LibRaw>();
    ASSERT_EQ(raw->open_file((dir / "Harbour.dng").c_str()), LIBRAW_SUCCESS);
    EXPECT_EQ(raw->imgdata.sizes.raw_width, merged->size.width);
    EXPECT_EQ(raw->unpack(), LIBRAW_SUCCESS);

    // Shown flat, the same turn is refused.
    const auto flat = merge_photos(shoot->engine, shoot->frames, panorama_settings(false, 1),
                                   target_in(dir, "flat.dng"), {}, {});
    ASSERT_FALSE(flat.ok());
    EXPECT_EQ(flat.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(text_detail(flat.error(), "problem"), "too_wide_flat");
    EXPECT_EQ(text_detail(flat.error(), "argument"), "settings.projection");
    EXPECT_EQ(flat.error().message(), "the panorama is too wide to be shown flat");
    const std::string reason = text_detail(flat.error(), "reason");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the vertical angle that follows is left open.
    EXPECT_EQ(reason.rfind("the panorama spans 360° x ", 0), 0u) << reason;
    // A refusal must not leave a target file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "flat.dng"));
}

TEST(PanoramaMerge, AFrameSharingNothingIsLeftOutAndEdgesAreKeptOnRequest) {
    // Frame 4 looks the other way.
    auto shoot = shoot_yaws({0.0, 30.0, 60.0, 90.0, 220.0});
    TempDir dir;
    const auto cropped = merge_photos(shoot->engine, shoot->frames, panorama_settings(false),
                                      target_in(dir, "cropped.dng"), {}, {});
    ASSERT_TRUE(cropped.ok()) << cropped.error().message();
    // Checked with ASSERT because the next line reads the first element.
    ASSERT_EQ(cropped->left_out.size(), 1u);
    EXPECT_EQ(cropped->left_out[0],
              (LeftOutFrame{.index = 4, .reason = "it shares nothing with the others"}));
    const auto edges = merge_photos(shoot->engine, shoot->frames, panorama_settings(true),
                                    target_in(dir, "edges.dng"), {}, {});
    ASSERT_TRUE(edges.ok()) << edges.error().message();
    // The crop removes the ragged border on both axes, so the version with edges has to be larger
    // in width and in height.
    EXPECT_GT(edges->size.width, cropped->size.width);
    EXPECT_GT(edges->size.height, cropped->size.height);

    const auto whole = testing::read_merged_dng(dir / "edges.dng");
    const auto inner = testing::read_merged_dng(dir / "cropped.dng");
    ASSERT_TRUE(whole && inner);
    // Kept edges include uncovered corners; the crop is covered throughout.
    EXPECT_EQ(whole->light[1], 0.0f);
    EXPECT_EQ(std::count(inner->light.begin(), inner->light.end(), 0.0f), 0);
}

TEST(PanoramaMerge, FramesThatShareNothingFail) {
    // Views 60 degrees wide that look in opposite directions cannot overlap.
    auto shoot = shoot_yaws({0.0, 180.0});
    TempDir dir;
    const auto merged =
        merge_photos(shoot->engine, shoot->frames, panorama_settings(), target_in(dir), {}, {});
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(text_detail(merged.error(), "reason"), "no two frames overlap");
    EXPECT_EQ(text_detail(merged.error(), "problem"), "no_overlap");
    EXPECT_EQ(merged.error().message(), "the photos share nothing to join them by");
    // The empty folder shows that neither the target nor a temporary file was left.
    EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST(PanoramaMerge, FramesThatAllShowOneViewAreRefusedForHavingNothingToJoin) {
    // Three frames of one view overlap wholly: what they lack is a second view.
    auto shoot = shoot_yaws({30.0, 30.0, 30.0});
    TempDir dir;
    const auto merged =
        merge_photos(shoot->engine, shoot->frames, panorama_settings(), target_in(dir), {}, {});
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(text_detail(merged.error(), "reason"), "the 3 frames all show one view");
    EXPECT_EQ(text_detail(merged.error(), "problem"), "one_view");
    EXPECT_EQ(merged.error().message(),
              "the photos all show one view: a panorama has nothing to join");
    EXPECT_TRUE(files_in(dir.path()).empty());
    // Refused before the view's frames were merged into a position of their own.
    for (const auto& reading : shoot->engine.readings())
        EXPECT_EQ(reading.path.filename().string().find("-position-"), std::string::npos);
}

// At full size the focal length is about 16628 pixels. Four views span 3 x 20 + 60 = 120 degrees,
// or about 34800 columns, and with 12800 rows that is some 446 megapixels. One frame has about
// 246, so it is the joined canvas that passes the limit.
TEST(PanoramaMerge, ACanvasOfMoreThan400MegapixelsIsRefusedBeforeItIsMade) {
    // Views of 1200 x 800 stretched over frames of 19200 x 12800 pixels,
    // 20 degrees apart: a cylinder of about 35000 x 12800 pixels.
    auto shoot = std::make_unique<PanoramaShoot>();
    // Half as sharp as the views: enough texture for their features.
    const Environment environment_of_large_views = testing::panorama_environment(3264, 43);
    for (double yaw : {0.0, 20.0, 40.0, 60.0}) {
        ViewOptics large = panorama_optics();
        large.width = 1200;
        large.height = 800;
        // The focal length grows with the width, so these views keep the 60 degree field of the
        // others.
        large.focal = 600.0 / std::tan(kPanoramaPi / 6.0);
        testing::add_view(*shoot, environment_of_large_views, camera_rotation(yaw, 0.0), large,
                          {19200, 12800});
    }
    TempDir dir;
    const auto merged =
        merge_photos(shoot->engine, shoot->frames, panorama_settings(), target_in(dir), {}, {});
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(text_detail(merged.error(), "problem"), "too_large");
    EXPECT_EQ(merged.error().message(), "the panorama would be too large");
    const std::string reason = text_detail(merged.error(), "reason");
    // Only the fixed end of the reason is compared, so the exact canvas size may vary.
    EXPECT_NE(reason.find("pixels, more than 400 megapixels"), std::string::npos) << reason;
    // Nothing was rendered: every reading was an analysis.
    for (const auto& reading : shoot->engine.readings()) {
        EXPECT_FALSE(reading.aligned);
    }
}

// Three camera positions 30 degrees apart, three frames at each.
std::unique_ptr<PanoramaShoot> bracketed_shoot(const std::vector<double>& gains) {
    auto shoot = std::make_unique<PanoramaShoot>();
    // Frames of one position are added one after another, so the index is position x gains.size()
    // + k. With three gains, frame 4 is the middle one of the second position.
    for (int position = 0; position < 3; ++position) {
        for (std::size_t k = 0; k < gains.size(); ++k) {
            add_exposed_view(*shoot,
                             "p" + std::to_string(position) + "-" + std::to_string(k) + ".raw",
                             30.0 * position, gains[k]);
        }
    }
    return shoot;
}

TEST(PanoramaMerge, BracketedPositionsAreMergedFirstAndTheirFilesRemoved) {
    // The gains are two stops apart, giving exposure times of 1/400, 1/100 and 1/25 s.
    auto shoot = bracketed_shoot({0.25, 1.0, 4.0});
    TempDir dir;
    std::vector<double> reports;
    const auto merged =
        merge_photos(shoot->engine, shoot->frames, panorama_settings(), target_in(dir),
                     [&reports](double f) { reports.push_back(f); }, {});
    ASSERT_TRUE(merged.ok()) << merged.error().message();
    EXPECT_TRUE(merged->left_out.empty());
    // The target is the only file left, although the readings checked below show that three
    // position files existed during the merge.
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"Harbour.dng"});
    // The inner panorama read the three position files.
    std::vector<std::string> positions;
    for (const auto& reading : shoot->engine.readings()) {
        const std::string name = reading.path.filename().string();
        // One file may be read several times, so a name is recorded at its first reading only, and
        // the list keeps that order.
        if (name.find("-position-") != std::string::npos &&
            std::find(positions.begin(), positions.end(), name) == positions.end()) {
            positions.push_back(name);
        }
    }
    // A position file is named after the target, with a leading dot and a number counted from 1.
    EXPECT_EQ(positions,
              (std::vector<std::string>{".Harbour-position-1.dng", ".Harbour-position-2.dng",
                                        ".Harbour-position-3.dng"}));
    // Progress has to pass through one half on the way, within rounding, and end at 1.
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                            [](double f) { return std::abs(f - 0.5) < 1e-9; }));
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);

    const auto dng = testing::read_merged_dng(dir / "Harbour.dng");
    ASSERT_TRUE(dng.has_value());
    // The brackets were merged for exposure, onto the middle frame's light.
    double sum = 0.0;
    // Averages the second channel over the whole picture by starting at 1 and stepping by 3.
    for (std::size_t i = 1; i < dng->light.size(); i += 3) {
        sum += dng->light[i];
    }
    const std::size_t pixels = dng->light.size() / 3;
    const double mean = sum / double(pixels);
    // The bounds are wide on purpose. They catch a result that is nearly black or blown out, not a
    // small shift in exposure.
    EXPECT_GT(mean, 0.05);
    EXPECT_LT(mean, 0.6);
}

// The positions are merged at full size and the panorama of them at the
// asked scale, so a preview's scale is applied once.
TEST(PanoramaMerge, APanoramaOfBracketedPositionsComesOutAtTheAskedScale) {
    auto shoot = bracketed_shoot({0.25, 1.0, 4.0});
    TempDir dir;
    const auto full = merge_photos(shoot->engine, shoot->frames, panorama_settings(),
                                   target_in(dir, "Full.dng"), {}, {});
    ASSERT_TRUE(full.ok()) << full.error().message();
    MergeSettings quarter = panorama_settings();
    quarter.scale = 0.25;
    const auto small =
        merge_photos(shoot->engine, shoot->frames, quarter, target_in(dir, "Quarter.dng"), {}, {});
    ASSERT_TRUE(small.ok()) << small.error().message();
    // The crop may come out slightly different at another scale, so 3 percent of the full size is
    // allowed. Applying the scale twice would give 0.0625 of the full size, missing the expected
    // quarter by far more than that.
    EXPECT_NEAR(small->size.width, 0.25 * full->size.width, 0.03 * full->size.width);
    EXPECT_NEAR(small->size.height, 0.25 * full->size.height, 0.03 * full->size.height);
}

TEST(PanoramaMerge, BurstsAreMergedAndPositionsLeftOutNameTheirFrames) {
    // Four positions of two equal frames; the last looks the other way.
    auto shoot = std::make_unique<PanoramaShoot>();
    // The last view is 140 degrees from its nearest neighbour, so its position joins nothing.
    const double yaws[] = {0.0, 30.0, 60.0, 200.0};
    for (int position = 0; position < 4; ++position) {
        for (int k = 0; k < 2; ++k) {
            add_exposed_view(*shoot,
                             "b" + std::to_string(position) + "-" + std::to_string(k) + ".raw",
                             yaws[position], 1.0);
        }
    }
    TempDir dir;
    MergeTarget target = target_in(dir);
    // The test does not create these nested folders; the merge has to do so before it writes the
    // first position.
    target.scratch_folder = dir / "scratch" / "inner";
    const auto merged =
        merge_photos(shoot->engine, shoot->frames, panorama_settings(), target, {}, {});
    ASSERT_TRUE(merged.ok()) << merged.error().message();
    // The panorama drops its fourth position, but the caller knows only photos, so the result must
    // name both frames of that position: 3 x 2 + 0 = 6 and 3 x 2 + 1 = 7.
    const std::vector<LeftOutFrame> expected{
        {.index = 6, .reason = "it shares nothing with the others"},
        {.index = 7, .reason = "it shares nothing with the others"}};
    EXPECT_EQ(merged->left_out, expected);
    // The scratch folder stays, empty, for the caller to remove.
    EXPECT_TRUE(files_in(target.scratch_folder).empty());
    // Only the target and the scratch folder are here, so no position file was written beside the
    // target.
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"Harbour.dng", "scratch"}));
}

TEST(PanoramaMerge, ACancellationRemovesThePositionFilesWritten) {
    // Two equal frames at each position are enough to make the merge write position files first.
    auto shoot = bracketed_shoot({1.0, 1.0});
    TempDir dir;
    std::stop_source stop;
    // Stops during the second position's merge.
    shoot->engine.after_band = [&] {
        // Frame 3 is the second frame of the second position, so the first position is already
        // finished when the stop is requested and its file has to be cleaned up.
        if (shoot->engine.readings().back().path == shoot->frames[3].path) {
            stop.request_stop();
        }
    };
    const auto merged = merge_photos(shoot->engine, shoot->frames, panorama_settings(),
                                     target_in(dir), {}, stop.get_token());
    ASSERT_FALSE(merged.ok());
    // The caller must be able to tell a cancellation from a failed merge by its code.
    EXPECT_EQ(merged.error().code(), ErrorCode::cancelled);
    EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST(PanoramaMerge, AUsersFileOfAPositionsNameIsNeitherReplacedNorRemoved) {
    auto shoot = bracketed_shoot({1.0, 1.0});
    TempDir dir;
    // This is the name the merge would use for its second position, so the first position is
    // written before the conflict is met.
    const std::filesystem::path mine = dir / ".Harbour-position-2.dng";
    {
        // The inner scope closes the stream, which puts the text on disk before the merge starts.
        std::ofstream out(mine);
        out << "the user's own file";
    }
    const auto merged =
        merge_photos(shoot->engine, shoot->frames, panorama_settings(), target_in(dir), {}, {});
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(text_detail(merged.error(), "reason"), "a file exists at the path");
    // The merge removed its own first position file and wrote no target, while the file it did not
    // create is still there.
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{".Harbour-position-2.dng"});
    std::ifstream in(mine);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // The name alone would not show an overwritten file, so the content is compared as well.
    EXPECT_EQ(content, "the user's own file");
}

TEST(PanoramaMerge, FramesOfAnotherSizeAreRefused) {
    auto shoot = shoot_yaws({0.0, 30.0});
    ViewOptics small = panorama_optics();
    small.width = 160;
    small.height = 120;
    // Halving the focal length along with the size keeps the field of view, so this frame would
    // overlap its neighbour and only its pixel size is at odds.
    small.focal = kPanoramaFocal / 2.0;
    testing::add_view(*shoot, panorama_environment_of(), camera_rotation(60.0, 0.0), small,
                      {160, 120});
    TempDir dir;
    const auto merged =
        merge_photos(shoot->engine, shoot->frames, panorama_settings(), target_in(dir), {}, {});
    ASSERT_FALSE(merged.ok());
    // Frames are counted from 0 here, so the third photo is frame 2.
    EXPECT_EQ(text_detail(merged.error(), "reason"), "frame 2 is 160x120, the first 320x240");
    EXPECT_EQ(text_detail(merged.error(), "problem"), "sizes_differ");
    EXPECT_EQ(merged.error().message(), "the photos of a panorama must be of one size");
    EXPECT_TRUE(files_in(dir.path()).empty());
}

// The two frames of a position differ by two stops, so they have to be recognised as one view in
// spite of their different light.
TEST(PanoramaMerge, PositionsJoinFramesOfTheSameView) {
    auto shoot = bracketed_shoot({0.5, 2.0});
    std::vector<PanoramaFrame> frames;
    std::vector<std::vector<Feature>> features;
    for (const Frame& frame : shoot->frames) {
        auto read = read_panorama_frame(shoot->engine, frame, 1.0, {});
        ASSERT_TRUE(read.ok());
        // The features are copied before the frame is moved on the next line; the other way round,
        // the list would be taken from an emptied frame.
        features.push_back(read->features);
        frames.push_back(std::move(*read));
    }
    const auto positions = panorama_positions(frames, match_frame_pairs(features, 2.0));
    // Each inner list holds frame indices in ascending order. Neighbouring positions overlap too,
    // by about 30 degrees, yet must stay apart, because overlapping is not the same as showing one
    // view.
    EXPECT_EQ(positions, (std::vector<std::vector<std::size_t>>{{0, 1}, {2, 3}, {4, 5}}));
}

}  // namespace
}  // namespace palomir::merge::detail
