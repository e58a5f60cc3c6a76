/*
 * Runs whole merges through merge_photos against a fake engine and checks both the outcome and how
 * the engine was asked to read. A Series supplies the engine and its frames, a MergeRun supplies a
 * fresh folder and collects the progress fractions, and each test then looks at the engine's log
 * of readings, the returned MergedPhoto or Error, and the DNG on disk. With three frames the
 * reference is the middle one, index 1, and many of the expected orders and indices rest on that.
 * Failing merges are also checked for leaving the folder empty.
 */
#include "palomir/merge/merge_photos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stop_token>
#include <string>
#include <vector>

#include "merge_series.hpp"
#include "merged_dng.hpp"
#include "palomir/merge/merged_light_writer.hpp"
#include "temp_dir.hpp"
#include "test_pictures.hpp"

namespace palomir::merge {
namespace {

using palomir::testing::TempDir;
using testing::FakeEngine;
using testing::FakePhoto;
using testing::integer_detail;
using testing::kFull;
using testing::kQuarterHeight;
using testing::kQuarterWidth;
using testing::read_merged_dng;
using testing::Series;
using testing::text_detail;

// Shared by the pictures of all frames, so that they show one scene and differ in mapping and
// noise.
constexpr std::uint32_t kSeed = 17;
// Reads the quarter-size pictures pixel for pixel.
constexpr double kScale = 0.25;

// `noise_seed` should differ between the frames of a series, so that their noise is independent
// while the scene stays the same.
detail::Luminance view(const color::Matrix3& to_plane, std::uint64_t noise_seed) {
    return testing::noisy_crop(kSeed, to_plane, kQuarterWidth, kQuarterHeight, 0.003, noise_seed);
}

// The model name serves as a label: a test reads it back from the merged facts to see which frame
// they were taken from.
PhotoFacts facts_of(const char* model) {
    PhotoFacts facts;
    facts.camera = {"Maker", model, "", ""};
    return facts;
}

// Use one run for one merge. The target is written with ExistingFile::keep, and `progress` is not
// cleared between calls, so a second merge would meet the first one's file and fractions.
struct MergeRun {
    TempDir dir;
    std::vector<double> progress;

    std::filesystem::path target() const { return dir / "merged.dng"; }

    Result<MergedPhoto> merge(Series& series, const MergeSettings& settings,
                              std::stop_token stop = {}) {
        // `this->` is needed: the local `target` is already in scope in its own initializer and
        // hides the member function of that name.
        const MergeTarget target{.path = this->target(),
                                 .existing = ExistingFile::keep,
                                 .software = "Palomir test",
                                 .scratch_folder = {}};
        // The progress callback holds `this`, so the run has to stay in place until the merge
        // returns.
        return merge_photos(
            series.engine, series.frames, settings, target,
            [this](double fraction) { progress.push_back(fraction); }, stop);
    }

    // Nothing but the folder's own entries: no target, no temporary file.
    bool wrote_nothing() const { return std::filesystem::is_empty(dir.path()); }
};

TEST(MergePhotos, RefusesTooFewFramesAndScalesOutsideTheRange) {
    struct Case {
        std::size_t frames;
        double scale;
        const char* argument;
        const char* reason;
        const char* problem;
    };
    // NaN has its own row because every ordered comparison with it is false: a check written as
    // "at most 0 or above 1" would let it through. An empty `problem` means that the error carries
    // no such text, since text_detail returns an empty string for a missing key.
    const Case cases[] = {
        {1, 1.0, "frames", "1 frames; a merge needs two or more", "too_few_frames"},
        {0, 1.0, "frames", "0 frames; a merge needs two or more", "too_few_frames"},
        {2, 0.0, "scale", "the scale 0 is not in (0, 1]", ""},
        {2, 1.5, "scale", "the scale 1.5 is not in (0, 1]", ""},
        {2, -0.25, "scale", "the scale -0.25 is not in (0, 1]", ""},
        {2, std::numeric_limits<double>::quiet_NaN(), "scale", "the scale nan is not in (0, 1]",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Series series;
        for (std::size_t i = 0; i < c.frames; ++i) {
            series.add(view(color::Matrix3::identity(), i));
        }
        // Both kinds share the series but get their own run. The arguments must be refused before
        // anything is read, so the log of readings is still empty in the second pass too.
        for (const MergeKind kind : {MergeKind::noise, MergeKind::focus}) {
            MergeRun run;
            const Result<MergedPhoto> merged =
                run.merge(series, MergeSettings{.kind = kind,
                                                .scale = c.scale,
                                                .removes_movement = false,
                                                .aligns = true,
                                                .keeps_edges = false,
                                                .projection = 0});
            ASSERT_FALSE(merged.ok());
            EXPECT_EQ(merged.error().code(), ErrorCode::invalid_argument);
            EXPECT_EQ(merged.error().message(), "an argument is not valid");
            EXPECT_EQ(text_detail(merged.error(), "argument"), c.argument);
            EXPECT_EQ(text_detail(merged.error(), "reason"), c.reason);
            EXPECT_EQ(text_detail(merged.error(), "problem"), c.problem);
            EXPECT_TRUE(series.engine.readings().empty());
            EXPECT_TRUE(run.wrote_nothing());
        }
    }
}

// Defaults to an aligned merge, which screens the frames first. Tests that count readings or bands
// of the merge alone pass false for `aligns`.
MergeSettings settings_of(MergeKind kind, bool aligns = true, bool removes_movement = false) {
    return MergeSettings{.kind = kind,
                         .scale = kScale,
                         .removes_movement = removes_movement,
                         .aligns = aligns,
                         .keeps_edges = false,
                         .projection = 0};
}

TEST(MergePhotos, ReadsTheReferenceFirstAndSkipsFramesLeftOut) {
    Series series;
    // Frame 0 is black, nothing to align; 1 (the reference) and 2 agree.
    series.add(detail::Luminance{kQuarterWidth, kQuarterHeight,
                                 std::vector<float>(std::size_t{kQuarterWidth} * kQuarterHeight)},
               facts_of("zero"));
    series.add(view(color::Matrix3::identity(), 2), facts_of("one"));
    series.add(view(testing::translation(3.0, -2.0), 3), facts_of("two"));
    MergeRun run;
    const Result<MergedPhoto> merged = run.merge(series, settings_of(MergeKind::noise));
    ASSERT_TRUE(merged.ok()) << describe_error(merged.error());

    // Screening read all three small, the merge two at its scale: the
    // reference, then the frame after it.
    const auto& readings = series.engine.readings();
    // Three screening readings at indices 0 to 2, then two for the merge at 3 and 4. The black
    // frame 0 is read once, by screening, and never again.
    ASSERT_EQ(readings.size(), 5u);
    EXPECT_EQ(readings[3].path, series.frames[1].path);
    // The reference sets the geometry of the result, so it is read as it is; the frame after it is
    // shifted and has to be mapped onto it.
    EXPECT_FALSE(readings[3].aligned);
    EXPECT_EQ(readings[4].path, series.frames[2].path);
    EXPECT_TRUE(readings[4].aligned);
    EXPECT_EQ(readings[3].scale, kScale);

    ASSERT_EQ(merged->left_out.size(), 1u);
    // The index counts in the caller's list of frames, not among the frames that were kept.
    EXPECT_EQ(merged->left_out[0].index, 0u);
    EXPECT_EQ(merged->size, (pipeline::ImageSize{kQuarterWidth, kQuarterHeight}));
    EXPECT_EQ(merged->facts.camera.model, "one");

    // Screening to 0.15, then each of the two readings half of the rest.
    ASSERT_FALSE(run.progress.empty());
    for (std::size_t i = 1; i < run.progress.size(); ++i) {
        EXPECT_LE(run.progress[i - 1], run.progress[i]);
    }
    // The point between the two readings is 0.15 + 0.425 = 0.575. The small tolerance allows for
    // rounding in the sum.
    EXPECT_NE(std::find_if(run.progress.begin(), run.progress.end(),
                           [](double p) { return std::abs(p - (0.15 + 0.85 / 2)) < 1e-12; }),
              run.progress.end());
    EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);

    const auto dng = read_merged_dng(run.target());
    ASSERT_TRUE(dng);
    EXPECT_EQ(dng->width, kQuarterWidth);
    EXPECT_EQ(dng->software, "Palomir test");
}

TEST(MergePhotos, LightTrailsWithoutAlignmentReadFromTheStart) {
    Series series;
    for (int i = 0; i < 3; ++i) {
        series.add(view(color::Matrix3::identity(), i));
    }
    MergeRun run;
    const Result<MergedPhoto> merged =
        run.merge(series, settings_of(MergeKind::light_trails, false));
    ASSERT_TRUE(merged.ok()) << describe_error(merged.error());
    const auto& readings = series.engine.readings();
    // Without alignment there is no screening pass, so three frames mean exactly three readings.
    ASSERT_EQ(readings.size(), 3u);
    // Reading starts at the reference, goes on to the frame after it and comes to the earlier
    // frame last: 1, 2, 0.
    EXPECT_EQ(readings[0].path, series.frames[1].path);
    EXPECT_EQ(readings[1].path, series.frames[2].path);
    EXPECT_EQ(readings[2].path, series.frames[0].path);
    // Bands of 64 rows: the first reported fraction is a third of the first
    // band's share of the first frame.
    ASSERT_FALSE(run.progress.empty());
    // 64 of 192 rows is a third of a frame, and a frame is a third of the work, so the first
    // fraction is 1/9. The 0.15 that screening takes in an aligned merge is not set aside here.
    EXPECT_DOUBLE_EQ(run.progress.front(), (64.0 / kQuarterHeight) / 3.0);
    EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);
}

TEST(MergePhotos, TheLensCorrectionAndFactsComeFromTheReference) {
    io::LensCorrection lens;
    lens.vignetting = io::RadialProfile{{0.0, 0.5, 1.0}, {1.0, 0.9, 0.7}};
    // The lens correction sits first on frame 0, which is not the reference and must not pass it
    // on, then on frame 1, which is and must.
    for (const std::size_t with_lens : {std::size_t{0}, std::size_t{1}}) {
        Series series;
        for (std::size_t i = 0; i < 3; ++i) {
            FakePhoto photo;
            photo.full_size = kFull;
            photo.picture = view(color::Matrix3::identity(), i);
            photo.facts = facts_of(i == 1 ? "reference" : "other");
            // The reference's white is far from D65 because D65 gives a neutral of three ones; a
            // neutral taken from another frame would therefore show.
            photo.white = i == 1 ? color::Chromaticity{0.4476, 0.4074} : color::k_d65_white;
            if (i == with_lens) {
                photo.lens = lens;
            }
            series.add(std::move(photo));
        }
        MergeRun run;
        const Result<MergedPhoto> merged =
            run.merge(series, settings_of(MergeKind::light_trails, false));
        ASSERT_TRUE(merged.ok()) << describe_error(merged.error());
        EXPECT_EQ(merged->facts.camera.model, "reference");
        const auto dng = read_merged_dng(run.target());
        ASSERT_TRUE(dng);
        EXPECT_EQ(dng->has_lens_opcodes, with_lens == 1);
        // The expected value comes from the same function the writer's own tests check, so this
        // test is about which frame's white was used, not about the conversion.
        const std::array<double, 3> neutral = detail::scene_neutral({0.4476, 0.4074});
        ASSERT_EQ(dng->as_shot_neutral.size(), 3u);
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(dng->as_shot_neutral[c], neutral[c], 1e-6);
        }
    }
}

TEST(MergePhotos, UnalignedFramesOfAnotherSizeFailOnTheirFirstBand) {
    Series series;
    series.add(view(color::Matrix3::identity(), 0));
    series.add(view(color::Matrix3::identity(), 1));
    // Half the width at full size as well: 512 x 768 at scale 0.25 gives the 128x192 named in the
    // reason below.
    series.add(testing::noisy_crop(kSeed, color::Matrix3::identity(), kQuarterWidth / 2,
                                   kQuarterHeight, 0.003, 2),
               {}, pipeline::ImageSize{kFull.width / 2, kFull.height});
    MergeRun run;
    const Result<MergedPhoto> merged =
        run.merge(series, settings_of(MergeKind::light_trails, false));
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(merged.error().message(), "frames that differ in size must be aligned to be merged");
    EXPECT_EQ(text_detail(merged.error(), "reason"), "frame 2 is 128x192, the merge 256x192");
    EXPECT_EQ(text_detail(merged.error(), "problem"), "sizes_differ");
    // The merge itself refuses this frame, so the index appears just in the reason text. Errors
    // from reading a frame carry it as the detail `frame`.
    EXPECT_FALSE(integer_detail(merged.error(), "frame"));
    // The reference was read, then frame 2 failed; frame 0, last in the order, was not reached.
    ASSERT_EQ(series.engine.readings().size(), 2u);
    // The size is found wrong on the first band handed over, and the reading ends there instead of
    // running through the frame.
    EXPECT_EQ(series.engine.readings()[1].bands, 1u);
    EXPECT_TRUE(run.wrote_nothing());
}

TEST(MergePhotos, ReadingErrorsNameTheFrame) {
    Series series;
    series.add(view(color::Matrix3::identity(), 0));
    series.add(view(color::Matrix3::identity(), 1));
    FakePhoto rendered;
    rendered.full_size = kFull;
    rendered.picture = view(color::Matrix3::identity(), 2);
    // Makes the fake engine fail this frame's reading with decode_unsupported.
    rendered.rendered = true;
    series.add(std::move(rendered));
    MergeRun run;
    const Result<MergedPhoto> merged =
        run.merge(series, settings_of(MergeKind::light_trails, false));
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().code(), ErrorCode::decode_unsupported);
    // The index in the caller's list. Frame 2 is the second to be read, so a position in the
    // reading order would give 1.
    EXPECT_EQ(integer_detail(merged.error(), "frame"), 2);
    EXPECT_TRUE(run.wrote_nothing());
}

TEST(MergePhotos, StopRequests) {
    enum class When { screening, between_frames, writing };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        {"during screening", When::screening},
        {"after the reference frame was read", When::between_frames},
        {"after the last frame was read: while writing", When::writing},
    };
    // Rounds up to whole bands of 64 rows: (192 + 63) / 64 = 3.
    const std::uint32_t bands = (kQuarterHeight + 63) / 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Series series;
        for (int i = 0; i < 3; ++i) {
            series.add(view(color::Matrix3::identity(), i));
        }
        std::stop_source stop;
        // Aligning is what brings in screening. With it the first reading belongs to screening,
        // without it to the reference, so the same trigger after one reading covers two different
        // phases.
        const bool aligns = c.when == When::screening;
        FakeEngine& engine = series.engine;
        // Runs after each band and asks for the stop once the wanted reading has delivered its
        // last one. The engine keeps this callback, which refers to locals of the loop body, so
        // they have to outlive the merge.
        engine.after_band = [&] {
            const auto& readings = engine.readings();
            // After the third reading's last band no frame is left to read, so the request can
            // only be noticed while the file is written.
            const std::size_t wanted = c.when == When::writing ? 3 : 1;
            if (readings.size() == wanted && readings.back().bands == bands) {
                stop.request_stop();
            }
        };
        MergeRun run;
        const Result<MergedPhoto> merged =
            run.merge(series, settings_of(MergeKind::light_trails, aligns), stop.get_token());
        ASSERT_FALSE(merged.ok());
        EXPECT_EQ(merged.error().code(), ErrorCode::cancelled);
        EXPECT_EQ(merged.error().message(), "the merge was cancelled");
        // The count has not grown past the reading that triggered the stop: no further frame was
        // begun.
        EXPECT_EQ(series.engine.readings().size(), c.when == When::writing ? 3u : 1u);
        EXPECT_TRUE(run.wrote_nothing());
    }
}

// An engine that reads every frame without handing over a band.
class SilentEngine final : public MergeEngine {
  public:
    // Reports success with an empty description and never touches the reading it was given, so the
    // merge cannot learn from the status that no light arrived.
    Result<FrameDescription> read_frame(const std::filesystem::path&, const document::EditDocument&,
                                        const engine::LibraryDefinitions&, FrameReading,
                                        std::stop_token) override {
        ++reads;
        return FrameDescription{};
    }
    Result<document::EditDocument> initial_document(const std::filesystem::path&) override {
        return document::default_document(document::DocumentSource{});
    }
    int reads = 0;
};

TEST(MergePhotos, FramesReadWithoutLightFail) {
    SilentEngine engine;
    // Two frames, the fewest that pass the check on the number of frames. They can share a path
    // because this engine ignores it.
    const std::vector<Frame> frames(
        2, Frame{.path = "a.raw",
                 .document = document::default_document(document::DocumentSource{}),
                 .definitions = {}});
    TempDir dir;
    // Passes no progress callback and a stop token without a source; a merge has to work with both
    // left empty.
    const Result<MergedPhoto> merged =
        merge_photos(engine, frames, settings_of(MergeKind::light_trails, false),
                     MergeTarget{.path = dir / "merged.dng",
                                 .existing = ExistingFile::keep,
                                 .software = {},
                                 .scratch_folder = {}},
                     {}, {});
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().code(), ErrorCode::internal);
    EXPECT_EQ(merged.error().message(), "the frames were read without their light");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace palomir::merge
