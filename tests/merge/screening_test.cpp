/*
 * Exercises screen_frames, which picks a reference frame, aligns the others to it, measures gains
 * and change maps, and leaves out frames that do not fit. Each test fills a Series, whose fake
 * engine and frame list grow together, and runs it through the helper screen(). The engine serves
 * the small pictures as quarter-scale readings and records them, so a test can check what was read
 * as well as what came back. Known view homographies go through centred() and centred_error() to
 * be compared with the estimated alignments. Frame indices in the results follow the order in
 * which the frames were added.
 */
#include "palomir/merge/screening.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "fake_engine.hpp"
#include "test_pictures.hpp"

namespace palomir::merge::detail {
namespace {

using testing::bracket;
using testing::FakeEngine;
using testing::FakePhoto;
using testing::noisy_crop;
using testing::paint_object;
using testing::rotation_about;
using testing::textured_picture;
using testing::translation;

// Frames of 1024 x 768 pixels, made as quarter-size pictures of 256 x 192,
// which screening reads pixel for pixel.
constexpr std::uint32_t kQuarterWidth = 256;
constexpr std::uint32_t kQuarterHeight = 192;
constexpr pipeline::ImageSize kFull{4 * kQuarterWidth, 4 * kQuarterHeight};
// Pictures made with the same seed show the same scene, which is what lets separately made views
// align with each other.
constexpr std::uint32_t kSeed = 17;

// The aperture is fixed, so the exposures of two frames differ only by time and ISO speed: 1/50 s
// against 1/200 s at ISO 100 is two stops.
PhotoFacts facts_of(double exposure_time, std::uint32_t iso) {
    PhotoFacts facts;
    facts.capture.exposure_time = exposure_time;
    facts.capture.aperture = 4.0;
    facts.iso = iso;
    return facts;
}

// Holds the fake photos together with the frames that name them by path. Both live in the series,
// so it must outlive the call that screens it.
struct Series {
    FakeEngine engine;
    std::vector<Frame> frames;

    void add(Luminance picture, PhotoFacts facts = {}, pipeline::ImageSize full = kFull) {
        // The number is the count of frames held before this one, so paths are unique and match
        // the frame's index: the third call makes frame-2.raw.
        const std::filesystem::path path = "frame-" + std::to_string(frames.size()) + ".raw";
        // The full size is given apart from the picture's own size, so a test can pair an ordinary
        // quarter picture with a frame of other dimensions.
        engine.add_photo(
            path,
            FakePhoto{.full_size = full, .picture = std::move(picture), .facts = std::move(facts)});
        frames.push_back(Frame{.path = path,
                               .document = document::default_document(document::DocumentSource{}),
                               .definitions = {}});
    }
};

// Views that should show the same scene need different noise seeds; with equal seeds even their
// noise would agree, and alignment and change maps would be tested on identical pixels.
Luminance noisy_view(const color::Matrix3& to_plane, std::uint64_t noise_seed) {
    return noisy_crop(kSeed, to_plane, kQuarterWidth, kQuarterHeight, 0.003, noise_seed);
}

// The homography of a quarter-size view (`to_plane`, quarter pixels) in the
// centred full-resolution coordinates of screening.
color::Matrix3 centred(const color::Matrix3& to_plane) {
    // The last entry stays 1, so this scales x and y and leaves the homogeneous coordinate alone.
    const auto diagonal = [](double s) {
        return color::Matrix3::diagonal(color::Vector3{{s, s, 1.0}});
    };
    // Read from right to left: move the origin from the centre to the corner, shrink to quarter
    // pixels, apply the view, enlarge again and move back to the centre. A view shifted by 6.3
    // quarter pixels thus becomes a shift of 4 * 6.3 = 25.2 full-resolution pixels.
    return translation(-(kFull.width / 2.0), -(kFull.height / 2.0)) * diagonal(4.0) * to_plane *
           diagonal(0.25) * translation(kFull.width / 2.0, kFull.height / 2.0);
}

// How far apart two centred homographies put the points of the frame.
double centred_error(const color::Matrix3& estimated, const color::Matrix3& truth) {
    // The frame's points are counted from its corner, while both homographies expect centred
    // input. Applying the same shift first to each of them converts the points; the outputs stay
    // centred, which does not alter the distance between them.
    const color::Matrix3 corner = translation(-(kFull.width / 2.0), -(kFull.height / 2.0));
    return testing::mapping_error(estimated * corner, truth * corner, kFull.width, kFull.height);
}

// A missing key gives an empty string, so the caller's comparison fails with a readable message
// instead of dereferencing end(). A detail that holds something other than a string makes std::get
// throw.
std::string text_detail(const Error& error, const char* key) {
    const auto found = error.details().find(key);
    return found == error.details().end() ? std::string() : std::get<std::string>(found->second);
}

// The parameter `align` is not the setting `aligns`: with `align` false no frame is read at all,
// while `aligns` false still reads and compares the frames but without a warp.
Result<Screening> screen(Series& series, const MergeSettings& settings, bool align = true,
                         const MergeProgress& progress = {}, std::stop_token stop = {}) {
    return screen_frames(series.engine, series.frames, settings, align, progress, stop);
}

TEST(Screening, WithoutAlignmentReadsNothing) {
    Series series;
    for (int i = 0; i < 3; ++i) {
        series.add(noisy_view(color::Matrix3::identity(), i));
    }
    const Result<Screening> screened = screen(series, MergeSettings{}, false);
    ASSERT_TRUE(screened.ok());
    EXPECT_TRUE(series.engine.readings().empty());
    // The reference is chosen even though nothing was read: index 3 / 2 = 1.
    EXPECT_EQ(screened->reference, 1u);
    EXPECT_EQ(screened->size, pipeline::ImageSize{});
    EXPECT_EQ(screened->gains, std::vector<double>(3, 1.0));
    // The per-frame vectors have one entry per frame even here, so callers can index them by frame
    // without checking their length first.
    EXPECT_EQ(screened->alignments.size(), 3u);
    EXPECT_EQ(screened->change_maps.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(screened->alignments[i]);
        EXPECT_FALSE(screened->change_maps[i]);
    }
    EXPECT_EQ(screened->moved, 0.0);
    EXPECT_TRUE(screened->left_out.empty());
}

// The reference is the entry at position n / 2, either in frame order or, for exposure merges, in
// order of rising exposure. For times 1, 0.5, 0.25 and 2 the rising order is frames 2, 1, 0, 3,
// and position 2 holds frame 0. With 0.5, 1, 0.5 and 0.25 it is frames 3, 0, 2, 1 when ties keep
// their order, which gives frame 2.
TEST(Screening, ChoosesTheMiddleFrameOrTheMiddleExposure) {
    struct Case {
        const char* name;
        MergeKind kind;
        // Exposure times; 0 stands for a frame without an ISO speed.
        std::vector<double> times;
        std::size_t reference;
    };
    const Case cases[] = {
        {"noise: index two of four", MergeKind::noise, {1, 0.5, 0.25, 2}, 2},
        {"exposure: third-lowest value", MergeKind::exposure, {1, 0.5, 0.25, 2}, 0},
        {"exposure: equal values keep frame order", MergeKind::exposure, {0.5, 1, 0.5, 0.25}, 2},
        {"exposure: a frame without ISO", MergeKind::exposure, {1, 0.5, 0, 2}, 2},
        {"light trails", MergeKind::light_trails, {2, 1, 0.5}, 1},
    };
    const Luminance scene = textured_picture(kQuarterWidth, kQuarterHeight, kSeed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Series series;
        for (const double time : c.times) {
            // A time of 0 in the table becomes a one-second exposure with ISO 0, so only the ISO
            // speed is missing from that frame.
            series.add(scene, facts_of(time == 0 ? 1.0 : time, time == 0 ? 0 : 100));
        }
        const Result<Screening> screened = screen(series, MergeSettings{.kind = c.kind});
        ASSERT_TRUE(screened.ok()) << describe_error(screened.error());
        EXPECT_EQ(screened->reference, c.reference);
        EXPECT_EQ(screened->size, kFull);
        // One reading per frame means that choosing the reference costs no second pass over the
        // photos.
        EXPECT_EQ(series.engine.readings().size(), c.times.size());
        for (const auto& reading : series.engine.readings()) {
            EXPECT_EQ(reading.scale, 0.25);
            EXPECT_FALSE(reading.aligned);
            EXPECT_TRUE(reading.on_engine_thread);
        }
    }
}

TEST(Screening, AlignsShiftedAndTurnedFramesInCentredFullResolutionPixels) {
    Series series;
    // The middle frame is the reference and its view is the identity. The alignment expected of
    // another frame is therefore that frame's own view homography, once centred() has converted
    // it.
    const color::Matrix3 shifted = translation(6.3, -4.1);
    const color::Matrix3 turned =
        rotation_about(kQuarterWidth / 2.0, kQuarterHeight / 2.0, 1.5) * translation(-2.2, 3.4);
    series.add(noisy_view(shifted, 1));
    series.add(noisy_view(color::Matrix3::identity(), 2));
    series.add(noisy_view(turned, 3));
    const Result<Screening> screened = screen(series, MergeSettings{.kind = MergeKind::noise});
    ASSERT_TRUE(screened.ok()) << describe_error(screened.error());
    EXPECT_TRUE(screened->left_out.empty());
    EXPECT_FALSE(screened->alignments[1]);
    ASSERT_TRUE(screened->alignments[0]);
    ASSERT_TRUE(screened->alignments[2]);
    // The bound is one full-resolution pixel, a quarter of a pixel in the pictures that are
    // compared, so the estimate has to be finer than the pixel grid.
    EXPECT_LT(centred_error(*screened->alignments[0], centred(shifted)), 1.0);
    EXPECT_LT(centred_error(*screened->alignments[2], centred(turned)), 1.0);
    // Noise merges keep a change map for each aligned frame, none for the
    // reference; the frames agree.
    EXPECT_FALSE(screened->change_maps[1]);
    ASSERT_TRUE(screened->change_maps[0]);
    ASSERT_TRUE(screened->change_maps[2]);
    EXPECT_LT(screened->change_maps[0]->changed, 0.05);
    // The change map has the size of the quarter-scale reading, not that of the full frame.
    EXPECT_EQ(screened->change_maps[0]->width, kQuarterWidth);
    for (const double gain : screened->gains) {
        EXPECT_NEAR(gain, 1.0, 0.02);
    }
}

TEST(Screening, FramesThatDidNotMoveNeedNoWarp) {
    Series series;
    const Luminance scene = textured_picture(kQuarterWidth, kQuarterHeight, kSeed);
    const color::Matrix3 shifted = translation(0.5, 0.0);
    series.add(scene);
    // Shifted by half a quarter pixel: two full-resolution pixels.
    series.add(testing::camera_view(kSeed, shifted, kQuarterWidth, kQuarterHeight).picture);
    series.add(scene);
    // The reference's view with a quarter pixel more on each side: the same
    // centre, another full size.
    series.add(
        testing::camera_view(kSeed, translation(-1.0, 0.0), kQuarterWidth + 2, kQuarterHeight)
            .picture,
        {}, pipeline::ImageSize{kFull.width + 8, kFull.height});
    const Result<Screening> screened =
        screen(series, MergeSettings{.kind = MergeKind::light_trails});
    ASSERT_TRUE(screened.ok()) << describe_error(screened.error());
    ASSERT_EQ(screened->reference, 2u);
    EXPECT_TRUE(screened->left_out.empty());
    // Frame 0 is the same picture as the reference and has the same size, so its alignment is left
    // empty rather than set to an identity matrix.
    EXPECT_FALSE(screened->alignments[0]);
    ASSERT_TRUE(screened->alignments[1]);
    EXPECT_LT(centred_error(*screened->alignments[1], centred(shifted)), 0.5);
    // Widened by two quarter pixels and shifted by one, this frame has its centre at 129 - 1 =
    // 128, the reference's centre. The mapping is close to the identity, yet an alignment is
    // present, as the frame is 1032 pixels wide against 1024.
    ASSERT_TRUE(screened->alignments[3]);
    EXPECT_LT(centred_error(*screened->alignments[3], color::Matrix3::identity()), 0.5);
    // Light trails take no gains and no change maps.
    EXPECT_EQ(screened->gains, std::vector<double>(4, 1.0));
    for (const auto& map : screened->change_maps) {
        EXPECT_FALSE(map);
    }
}

TEST(Screening, GainsOfABracketedSeriesAreTheExposureRatios) {
    Series series;
    const Luminance scene = textured_picture(kQuarterWidth, kQuarterHeight, kSeed);
    // The stops given to bracket() and the exposure times have to agree: -1, 1, 0 and 2 stops go
    // with 1/200, 1/50, 1/100 and 1/25 s, each step being a factor of two.
    series.add(bracket(scene, -1.0), facts_of(1.0 / 200, 100));
    series.add(bracket(scene, 1.0), facts_of(1.0 / 50, 100));
    series.add(bracket(scene, 0.0), facts_of(1.0 / 100, 100));
    series.add(bracket(scene, 2.0), facts_of(1.0 / 25, 100));
    const Result<Screening> screened = screen(series, MergeSettings{.kind = MergeKind::exposure});
    ASSERT_TRUE(screened.ok()) << describe_error(screened.error());
    // Sorted by exposure value the frames run 0, 2, 1, 3: the reference is 1.
    ASSERT_EQ(screened->reference, 1u);
    // A gain brings a frame to the reference's brightness. The reference lies at +1 stop, so the
    // frame at -1 needs 2^2 = 4, the one at 0 needs 2 and the one at +2 needs 0.5. Each tolerance
    // is one percent of its value.
    EXPECT_NEAR(screened->gains[0], 4.0, 0.04);
    EXPECT_EQ(screened->gains[1], 1.0);
    EXPECT_NEAR(screened->gains[2], 2.0, 0.02);
    EXPECT_NEAR(screened->gains[3], 0.5, 0.005);
    for (const auto& map : screened->change_maps) {
        EXPECT_FALSE(map);
    }
}

TEST(Screening, LeavesOutFramesThatDoNotFitWithTheirReasons) {
    Series series;
    series.add(noisy_view(color::Matrix3::identity(), 1));
    // Black: nothing to compare.
    series.add(Luminance{kQuarterWidth, kQuarterHeight,
                         std::vector<float>(std::size_t{kQuarterWidth} * kQuarterHeight, 0.0f)});
    series.add(noisy_view(color::Matrix3::identity(), 2));
    // The same view on a frame four times as large: it aligns at the same
    // width, but its corners land far beyond the reference's.
    series.add(noisy_view(color::Matrix3::identity(), 3), {},
               pipeline::ImageSize{4 * kFull.width, 4 * kFull.height});
    series.add(noisy_view(color::Matrix3::identity(), 4));
    const Result<Screening> screened = screen(series, MergeSettings{.kind = MergeKind::noise});
    ASSERT_TRUE(screened.ok()) << describe_error(screened.error());
    ASSERT_EQ(screened->reference, 2u);
    const std::vector<LeftOutFrame> expected = {
        {1, "too few pixels of the frames could be compared"},
        {3, "it does not align with the middle frame"},
    };
    // Comparing the whole list also shows that frames 0, 2 and 4 stayed and that the entries come
    // in frame order, each with its own reason.
    EXPECT_EQ(screened->left_out, expected);
    // A frame that is left out keeps its place in the vectors with neutral values: no alignment,
    // no map and a gain of 1. Later frames therefore keep their indices.
    EXPECT_FALSE(screened->alignments[1]);
    EXPECT_FALSE(screened->change_maps[1]);
    EXPECT_EQ(screened->gains[1], 1.0);
}

// Three frames of which the outer two carry a grid of objects the middle one
// lacks: once widened, the change covers them whole.
void add_grid_series(Series& series) {
    // The objects are 6 pixels wide on a pitch of 10, which leaves gaps of 4; growing a change by
    // 2 pixels on each side closes them. The loop conditions keep every object inside the picture:
    // the last column starts at 242 and ends before 248 of 256.
    for (std::uint64_t i = 0; i < 3; ++i) {
        Luminance view = noisy_view(color::Matrix3::identity(), i);
        if (i != 1) {
            for (std::uint32_t y = 2; y + 6 < kQuarterHeight; y += 10) {
                for (std::uint32_t x = 2; x + 6 < kQuarterWidth; x += 10) {
                    paint_object(view, x, y, 6, 0.7f);
                }
            }
        }
        series.add(std::move(view));
    }
}

// The same series makes a noise merge fail, as FailsWhenFewerThanTwoFramesRemain shows. Here no
// frame may be dropped, no map kept and no moved share reported, since changes between frames are
// not measured for these kinds.
TEST(Screening, OnlyNoiseMergesLeaveFramesOutForAChangedScene) {
    for (const MergeKind kind : {MergeKind::exposure, MergeKind::light_trails}) {
        Series series;
        add_grid_series(series);
        const Result<Screening> screened = screen(series, MergeSettings{.kind = kind});
        ASSERT_TRUE(screened.ok()) << describe_error(screened.error());
        EXPECT_TRUE(screened->left_out.empty());
        for (const auto& map : screened->change_maps) {
            EXPECT_FALSE(map);
        }
        EXPECT_EQ(screened->moved, 0.0);
    }
}

TEST(Screening, ATripodMergeComparesWithoutTheWarpButKeepsTheGain) {
    Series series;
    const Luminance scene = textured_picture(kQuarterWidth, kQuarterHeight, kSeed);
    series.add(
        testing::camera_view(kSeed, translation(3.0, 0.0), kQuarterWidth, kQuarterHeight).picture);
    series.add(scene);
    series.add(bracket(scene, -0.5));
    const Result<Screening> screened =
        screen(series, MergeSettings{.kind = MergeKind::noise, .aligns = false});
    ASSERT_TRUE(screened.ok()) << describe_error(screened.error());
    for (const auto& alignment : screened->alignments) {
        EXPECT_FALSE(alignment);
    }
    // The frame is half a stop darker than the reference, so its gain is 2^0.5, about 1.414.
    // Without this gain the brightness difference itself would count as a change in the map
    // checked below.
    EXPECT_NEAR(screened->gains[2], std::sqrt(2.0), 0.01);
    // Compared in place, the shifted frame differs everywhere.
    const std::vector<LeftOutFrame> expected = {
        {0, "it differs too much from the middle frame: the scene moved or changed"},
    };
    EXPECT_EQ(screened->left_out, expected);
    EXPECT_FALSE(screened->change_maps[0]);
    ASSERT_TRUE(screened->change_maps[2]);
    EXPECT_LT(screened->change_maps[2]->changed, 0.01);
}

// Both ways of running out of frames give the same error code and argument; only the reason and
// the problem tell them apart. The reference counts as one remaining frame, so at least one other
// has to stay.
TEST(Screening, FailsWhenFewerThanTwoFramesRemain) {
    {
        Series series;
        series.add(
            Luminance{kQuarterWidth, kQuarterHeight,
                      std::vector<float>(std::size_t{kQuarterWidth} * kQuarterHeight, 0.0f)});
        // Of two frames the second is the reference (2 / 2 = 1), so the black one is the frame
        // that has to be aligned, and it fails.
        series.add(noisy_view(color::Matrix3::identity(), 1));
        const Result<Screening> screened = screen(series, MergeSettings{.kind = MergeKind::noise});
        ASSERT_FALSE(screened.ok());
        EXPECT_EQ(screened.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(screened.error().message(), "an argument is not valid");
        EXPECT_EQ(text_detail(screened.error(), "argument"), "frames");
        EXPECT_EQ(text_detail(screened.error(), "reason"),
                  "fewer than two frames could be aligned");
        EXPECT_EQ(text_detail(screened.error(), "problem"), "unaligned");
    }
    {
        Series series;
        // Frames 0 and 2 align with the middle frame but are dropped for the grid of objects,
        // which leaves the reference alone.
        add_grid_series(series);
        const Result<Screening> screened = screen(series, MergeSettings{.kind = MergeKind::noise});
        ASSERT_FALSE(screened.ok());
        EXPECT_EQ(screened.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(text_detail(screened.error(), "reason"),
                  "fewer than two frames show the same scene");
        EXPECT_EQ(text_detail(screened.error(), "problem"), "changed");
    }
}

TEST(Screening, MeasuresTheShareThatMovedInNoisyNoiseMerges) {
    Series series;
    for (std::uint64_t i = 0; i < 3; ++i) {
        Luminance view = textured_picture(kQuarterWidth, kQuarterHeight, kSeed);
        // The object stands at x = 30, 90 and 150, so its places never overlap and each of the
        // three adds its full area to the share.
        paint_object(view, 30 + 60 * static_cast<std::uint32_t>(i), 80, 20, 0.7f);
        // Noise goes on after the object is painted, so the object's pixels are as noisy as the
        // rest, and each frame has its own seed.
        testing::add_gaussian_noise(view.values, 0.01, 100 + i);
        series.add(std::move(view));
    }
    const Result<Screening> screened = screen(series, MergeSettings{.kind = MergeKind::noise});
    ASSERT_TRUE(screened.ok()) << describe_error(screened.error());
    EXPECT_TRUE(screened->left_out.empty());
    // The object's three places, each 20 x 20 and a little more, of 256 x 192.
    const double share = 3.0 * 20 * 20 / (kQuarterWidth * kQuarterHeight);
    // The share is 1200 / 49152, about 0.024, so the result must lie between roughly 0.020 and
    // 0.039. The upper bound is wider because the changed area grows a little beyond the objects.
    EXPECT_GT(screened->moved, share * 0.8);
    EXPECT_LT(screened->moved, share * 1.6);

    // The same scene without noise and of a tenth of the contrast (in stops):
    // too quiet to tell movement from detail.
    Series clean;
    for (std::uint32_t i = 0; i < 3; ++i) {
        Luminance view = textured_picture(kQuarterWidth, kQuarterHeight, kSeed);
        for (float& value : view.values) {
            // Raising the ratio to 0.2 to the power 0.1 divides its distance in stops by ten: 0.8
            // is two stops above 0.2 and becomes about 0.23, which is 0.2 stops above.
            value = 0.2f * std::pow(value / 0.2f, 0.1f);
        }
        // Painted after the contrast is lowered, so the object itself keeps its full value and
        // moves as clearly as before; the result must still be exactly 0.
        paint_object(view, 30 + 60 * i, 80, 20, 0.7f);
        clean.add(std::move(view));
    }
    const Result<Screening> quiet = screen(clean, MergeSettings{.kind = MergeKind::noise});
    ASSERT_TRUE(quiet.ok()) << describe_error(quiet.error());
    EXPECT_EQ(quiet->moved, 0.0);
}

TEST(Screening, PassesOnTheEnginesErrorWithTheFrame) {
    Series series;
    series.add(noisy_view(color::Matrix3::identity(), 1));
    series.add(noisy_view(color::Matrix3::identity(), 2));
    // add() makes only raw photos, so the rendered one is registered with the engine and the frame
    // list by hand, under the same path.
    series.engine.add_photo(
        "picture.jpg",
        FakePhoto{.full_size = kFull, .picture = textured_picture(8, 8, 1), .rendered = true});
    series.frames.push_back(
        Frame{.path = "picture.jpg",
              .document = document::default_document(document::DocumentSource{}),
              .definitions = {}});
    const Result<Screening> screened = screen(series, MergeSettings{.kind = MergeKind::noise});
    ASSERT_FALSE(screened.ok());
    EXPECT_EQ(screened.error().code(), ErrorCode::decode_unsupported);
    EXPECT_EQ(screened.error().message(), "a picture cannot be merged");
    EXPECT_EQ(text_detail(screened.error(), "reason"),
              "the photo is a rendered picture, not camera raw data");
    // The frame is given as a signed integer counted from zero; 2 is the one pushed last.
    EXPECT_EQ(screened.error().details().at("frame"), DetailValue(std::int64_t{2}));
}

TEST(Screening, ReportsProgressWhileReadingAndAligning) {
    struct Case {
        std::size_t frames;
        std::vector<double> expected;
    };
    // Reading fills the first half in n equal steps and aligning the second half. The reference
    // takes its step without a report, so with three frames 0.5 + 2/6 is missing. With two frames
    // the reference is the last, and the reports end at 0.75, not at 1.
    const Case cases[] = {
        {2, {0.25, 0.5, 0.75}},
        {3, {1.0 / 6, 2.0 / 6, 0.5, 0.5 + 1.0 / 6, 1.0}},
    };
    for (const Case& c : cases) {
        Series series;
        for (std::size_t i = 0; i < c.frames; ++i) {
            series.add(noisy_view(color::Matrix3::identity(), i));
        }
        std::vector<double> reported;
        const Result<Screening> screened =
            screen(series, MergeSettings{.kind = MergeKind::noise}, true,
                   [&](double fraction) { reported.push_back(fraction); });
        ASSERT_TRUE(screened.ok()) << describe_error(screened.error());
        ASSERT_EQ(reported.size(), c.expected.size());
        for (std::size_t i = 0; i < reported.size(); ++i) {
            EXPECT_NEAR(reported[i], c.expected[i], 1e-12) << i;
        }
    }
}

TEST(Screening, StopsWhenAskedBeforeAFrameIsReadOrAligned) {
    // The three values stop the merge before the first reading, after one of three frames, and
    // after the last reading but before any alignment.
    for (const std::size_t stop_after : {0u, 1u, 3u}) {
        SCOPED_TRACE(stop_after);
        Series series;
        for (std::uint64_t i = 0; i < 3; ++i) {
            series.add(noisy_view(color::Matrix3::identity(), i));
        }
        // One band a frame: a stop during a reading ends it with its last band.
        series.engine.band_rows = kQuarterHeight;
        std::stop_source source;
        std::size_t bands = 0;
        series.engine.after_band = [&] {
            // The counter is 1 at the first band, so a `stop_after` of 0 never matches here and is
            // requested before the call instead.
            if (++bands == stop_after) {
                source.request_stop();
            }
        };
        if (stop_after == 0) {
            source.request_stop();
        }
        const Result<Screening> screened =
            screen(series, MergeSettings{.kind = MergeKind::noise}, true, {}, source.get_token());
        ASSERT_FALSE(screened.ok());
        EXPECT_EQ(screened.error().code(), ErrorCode::cancelled);
        EXPECT_EQ(screened.error().message(), "the merge was cancelled");
        EXPECT_EQ(series.engine.readings().size(), stop_after);
    }
}

}  // namespace
}  // namespace palomir::merge::detail
