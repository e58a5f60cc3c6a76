/*
 * Checks how the engine hands over a frame's linear light in bands of rows. Most tests write a
 * small mosaic DNG with a ramp of light, read it through read_frame and compare what arrived with
 * the ramp or with a second, plain reading. The callbacks made by recording() collect the bands in
 * a Taken: take adds rows and pixels, and progress adds the share done. The fixture fixes the band
 * height, so the expected band starts follow from the frame's height. Other tests wrap or replace
 * a callback to provoke a preemption or an error in the middle of a reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "mosaic_dng.hpp"
#include "palomir/engine/bakes.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/operators/camera_color.hpp"
#include "plan_fixture.hpp"
#include "signal.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;

// Also the engine's tile size, which sets the height of a band: 48 rows come as bands at 0, 16 and
// 32, and 24 rows as one band of 16 and one of 8.
constexpr std::uint32_t k_band_rows = 16;

// What a reading handed over.
struct Taken {
    // One entry for each band taken, in step with `rows` and `sizes`. A band handed over twice
    // would show as a repeated start.
    std::vector<std::uint32_t> first_rows;
    std::vector<std::uint32_t> rows;
    std::vector<pipeline::ImageSize> sizes;
    std::vector<float> pixels;  // the bands one after another
    std::vector<double> progress;

    // Four floats of the delivered pixel.
    std::span<const float> at(std::uint32_t x, std::uint32_t y) const {
        // Counts from the start of the frame, so it needs bands that arrived from row 0 in order
        // and without gaps, and at least one of them, for the width. In a frame 64 wide, (10, 20)
        // starts at float (20 * 64 + 10) * 4 = 5160.
        return std::span(pixels).subspan((std::size_t{y} * sizes.front().width + x) * 4, 4);
    }
};

// Both callbacks keep a reference to `taken`, which must therefore outlive the reading. A test
// that needs other behaviour replaces `take` afterwards and can call this one from within.
Engine::FrameReading recording(Taken& taken, double scale = 1.0) {
    Engine::FrameReading reading;
    reading.scale = scale;
    reading.take = [&taken](pipeline::ImageSize size, std::uint32_t first_row, std::uint32_t rows,
                            std::span<const float> pixels) -> Status {
        // A band is tightly packed, with four floats a pixel and no padding between rows: 64 x 16
        // pixels make 4096 floats.
        EXPECT_EQ(pixels.size(), std::size_t{size.width} * rows * 4);
        taken.sizes.push_back(size);
        taken.first_rows.push_back(first_row);
        taken.rows.push_back(rows);
        taken.pixels.insert(taken.pixels.end(), pixels.begin(), pixels.end());
        return Status();
    };
    reading.progress = [&taken](double share) { taken.progress.push_back(share); };
    return reading;
}

// Camera light that changes across and down, so that a misplaced pixel shows.
std::array<float, 3> ramp(std::uint32_t x, std::uint32_t y) {
    // The values run from 0.05 at (0, 0) to 0.742 at (63, 47), so they stay above zero and below
    // one. The three channels are equal, so a mosaic site holds the same light whatever its
    // colour.
    const float value = 0.05f + 0.008f * static_cast<float>(x) + 0.004f * static_cast<float>(y);
    return {value, value, value};
}

class FrameReadingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EngineOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        options.budgets = MemoryBudgets{std::uint64_t{1} << 28, std::uint64_t{1} << 28,
                                        std::uint64_t{1} << 27, std::uint64_t{1} << 27};
        options.render_options.tile_size = k_band_rows;
        Result<std::unique_ptr<Engine>> made = detail::create_engine(
            options, [](gpu::Device&, pipeline::GpuExecutor&, RenderScheduler&,
                        const EngineOptions&, const MemoryBudgets&) {
                // The engine gets no working bakes, so a reading that waited for a baked result
                // could not deliver its bands.
                return Result<std::unique_ptr<detail::Bakes>>(detail::unavailable_bakes(nullptr));
            });
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // engine_ without checking it.
        ASSERT_TRUE(made.ok()) << describe_error(made.error());
        engine_ = std::move(made).value();
        frame_ = write_frame("frame.dng", palomir::testing::MosaicDng(), ramp);
    }

    fs::path write_frame(const std::string& name, const palomir::testing::MosaicDng& layout,
                         const palomir::testing::LinearPicture& picture) {
        fs::path path = folder_.path() / name;
        EXPECT_TRUE(palomir::testing::write_mosaic_dng(path, layout, picture).ok());
        return path;
    }

    document::EditDocument document_of(const fs::path& path) {
        Result<document::EditDocument> document = engine_->initial_document(path);
        EXPECT_TRUE(document.ok()) << describe_error(document.error());
        return std::move(document).value();
    }

    // Opens the photo's initial document first and then blocks until the reading has ended. The
    // stop token reaches the reading but not the opening of the document.
    Result<Engine::FrameDescription> read(const fs::path& path, Engine::FrameReading reading,
                                          std::stop_token stop = {}) {
        return engine_->read_frame(path, document_of(path), {}, std::move(reading), stop);
    }

    // Declared before engine_ and therefore destroyed after it, so the folder is still there while
    // the engine shuts down.
    palomir::testing::TempDir folder_;
    std::unique_ptr<Engine> engine_;
    fs::path frame_;
};

TEST_F(FrameReadingTest, HandsTheLightOverInBandsWithTheFramesDescription) {
    Taken taken;
    const Result<Engine::FrameDescription> read_ = read(frame_, recording(taken));
    ASSERT_TRUE(read_.ok()) << describe_error(read_.error());
    const Engine::FrameDescription& description = read_.value();
    EXPECT_EQ(description.size, (pipeline::ImageSize{64, 48}));
    EXPECT_EQ(description.full_size, description.size);
    EXPECT_EQ(taken.first_rows, (std::vector<std::uint32_t>{0, 16, 32}));
    EXPECT_EQ(taken.rows, (std::vector<std::uint32_t>{16, 16, 16}));
    EXPECT_EQ(taken.sizes, std::vector<pipeline::ImageSize>(3, description.size));
    ASSERT_EQ(taken.progress.size(), 3U);
    // Progress is the share of rows handed over: 16 of 48 after the first band and 48 of 48 after
    // the last.
    EXPECT_DOUBLE_EQ(taken.progress[0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(taken.progress[2], 1.0);
    EXPECT_EQ(description.metadata.camera.make, "Palomir");
    EXPECT_EQ(description.metadata.camera.model, "Test Mosaic");
    EXPECT_FALSE(description.lens.has_value());

    // The expected white is computed straight from the decoded raw image, so the description is
    // checked against the file's own data and not against a written constant.
    const Result<Source> source = engine_->sources().open(frame_);
    ASSERT_TRUE(source.ok());
    const Result<color::Chromaticity> as_shot =
        operators::as_shot_chromaticity(raw_source_of(source.value())->image);
    ASSERT_TRUE(as_shot.ok());
    EXPECT_EQ(description.as_shot, as_shot.value());

    // Linear light before the white balance: twice the camera light across
    // gives twice the light (the ramp is 0.05 + 0.008 x + 0.004 y).
    const double near = taken.at(10, 20)[1];
    const double far = taken.at(47, 20)[1];
    EXPECT_GT(near, 0.0);
    // The 0.08 is the share of row 20, 0.004 * 20, which makes the expected ratio 0.506 / 0.21,
    // about 2.41. A ratio is compared because a constant factor on the light cancels out.
    EXPECT_NEAR(far / near, (0.05 + 0.008 * 47 + 0.08) / (0.05 + 0.008 * 10 + 0.08), 0.05);
}

TEST_F(FrameReadingTest, AScaleOutsideTheUnitIntervalIsRefusedBeforeAnythingIsRead) {
    struct Case {
        double scale;
        std::string text;
    };
    // NaN fails every ordered comparison, so a check written as "at most 0 or above 1" would let
    // it pass. The scale has to be accepted for lying inside the interval.
    for (const Case& c : {Case{0.0, "0"}, Case{1.5, "1.5"}, Case{-0.25, "-0.25"},
                          Case{std::numeric_limits<double>::quiet_NaN(), "nan"}}) {
        std::optional<Result<Engine::FrameDescription>> reported;
        Taken taken;
        // The file does not exist, so a reading that opened it before checking the scale would
        // report a different error.
        engine_->read_frame_async(
            folder_.path() / "missing.dng", document_of(frame_), {}, recording(taken, c.scale),
            [&](Result<Engine::FrameDescription> result) { reported = std::move(result); }, {});
        // The result must be there as soon as the call returns: a bad scale is reported on the
        // caller's thread, without a job to wait for.
        ASSERT_TRUE(reported.has_value()) << c.text;
        ASSERT_FALSE(reported->ok());
        EXPECT_EQ(reported->error(),
                  invalid_argument("scale", "the scale " + c.text + " is not in (0, 1]",
                                   "an argument is not valid"));
    }
}

TEST_F(FrameReadingTest, APictureCannotBeMerged) {
    const fs::path picture = folder_.path() / "picture.png";
    io::OutputPicture grey{8, 8, 8, BulkBytes(8 * 8 * 3, 100), std::nullopt};
    ASSERT_TRUE(io::write_picture(picture, grey, io::PictureFormat::png, io::PictureColor::srgb, {},
                                  true, 1.0f)
                    .ok());
    Taken taken;
    // The picture opens well enough to get an initial document. The refusal comes from the reading
    // itself, before a band is taken.
    const Result<Engine::FrameDescription> read_ = read(picture, recording(taken));
    ASSERT_FALSE(read_.ok());
    EXPECT_EQ(read_.error(),
              Error(ErrorCode::decode_unsupported, "a picture cannot be merged")
                  .with_detail("reason", "the photo is a rendered picture, not camera raw data"));
    EXPECT_TRUE(taken.first_rows.empty());
}

TEST_F(FrameReadingTest, AReducedReadingDeliversTheReducedLight) {
    Taken taken;
    const Result<Engine::FrameDescription> read_ = read(frame_, recording(taken, 0.5));
    ASSERT_TRUE(read_.ok()) << describe_error(read_.error());
    EXPECT_EQ(read_.value().size, (pipeline::ImageSize{32, 24}));
    EXPECT_EQ(read_.value().full_size, (pipeline::ImageSize{64, 48}));
    EXPECT_EQ(taken.first_rows, (std::vector<std::uint32_t>{0, 16}));
    EXPECT_EQ(taken.rows, (std::vector<std::uint32_t>{16, 8}));
    // With 24 rows in bands of 16 and 8, the shares are uneven: two thirds and then the whole.
    EXPECT_EQ(taken.progress, (std::vector<double>{16.0 / 24.0, 1.0}));

    Taken full;
    ASSERT_TRUE(read(frame_, recording(full)).ok());
    // A reduced pixel holds the light of the two by two pixels it covers.
    const double covered =
        (full.at(20, 10)[1] + full.at(21, 10)[1] + full.at(20, 11)[1] + full.at(21, 11)[1]) / 4;
    // Reduced pixel (10, 5) covers columns 20 and 21 of rows 10 and 11, whose mean is `covered`.
    // The tolerance is two percent of that mean.
    EXPECT_NEAR(taken.at(10, 5)[1], covered, 0.02 * covered);
}

TEST_F(FrameReadingTest, ATransformPlacesTheReducedFrameOnTheReducedCanvas) {
    Taken plain;
    ASSERT_TRUE(read(frame_, recording(plain, 0.5)).ok());
    Taken aligned;
    Engine::FrameReading reading = recording(aligned, 0.5);
    // Eight pixels to the right and four down at full resolution, on a
    // wider canvas.
    reading.alignment = Engine::FrameReading::Alignment{
        color::Matrix3{{1, 0, 8, 0, 1, 4, 0, 0, 1}}, pipeline::ImageSize{80, 48}, {}};
    const Result<Engine::FrameDescription> read_ = read(frame_, std::move(reading));
    ASSERT_TRUE(read_.ok()) << describe_error(read_.error());
    // The canvas is given at full resolution and shrinks with the scale: 80 x 48 becomes 40 x 24.
    // The full size remains that of the frame, not of the canvas.
    EXPECT_EQ(read_.value().size, (pipeline::ImageSize{40, 24}));
    EXPECT_EQ(read_.value().full_size, (pipeline::ImageSize{64, 48}));
    // Canvas centre (20, 12), frame centre (16, 12): the reduced shift is
    // (4, 2), so canvas pixel (x, y) shows frame pixel (x - 8, y - 2).
    for (const auto& [x, y] : {std::pair{12U, 8U}, std::pair{30U, 15U}}) {
        // Canvas pixel (12, 8) is compared with frame pixel (4, 6), and (30, 15) with (22, 13). Of
        // the 8 columns, 4 come from the shift and 4 from the distance between the two centres.
        // Both x values are at least 8, as the unsigned subtraction would wrap below that.
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(aligned.at(x, y)[c], plain.at(x - 8, y - 2)[c], 1e-4) << x << "," << y;
        }
    }
}

TEST_F(FrameReadingTest, AMapWithoutPointsLeavesItsPartOfTheCanvasEmpty) {
    Taken plain;
    ASSERT_TRUE(read(frame_, recording(plain)).ok());
    Taken mapped;
    Engine::FrameReading reading = recording(mapped);
    reading.alignment = Engine::FrameReading::Alignment{
        color::Matrix3::identity(), pipeline::ImageSize{64, 48},
        [](operators::ImagePoint point) -> std::optional<operators::ImagePoint> {
            // Points are measured from the centre of the canvas, so this empties its left half.
            // Column 31 is the last empty one, since its centre lies at 31.5 - 32 = -0.5.
            if (point.x < 0.0) return std::nullopt;
            return point;
        }};
    const Result<Engine::FrameDescription> read_ = read(frame_, std::move(reading));
    ASSERT_TRUE(read_.ok()) << describe_error(read_.error());
    EXPECT_EQ(read_.value().size, (pipeline::ImageSize{64, 48}));
    for (const std::uint32_t y : {3U, 30U}) {
        for (std::size_t c = 0; c < 4; ++c) {
            // The fourth float must be zero too, which tells an empty pixel from a black one.
            EXPECT_EQ(mapped.at(5, y)[c], 0.0f);
            EXPECT_EQ(mapped.at(31, y)[c], 0.0f);
            EXPECT_NEAR(mapped.at(40, y)[c], plain.at(40, y)[c], 1e-4);
        }
    }
}

TEST_F(FrameReadingTest, APreemptedReadingHandsNoRowOverTwice) {
    Taken taken;
    Engine::FrameReading reading = recording(taken);
    bool preempted = false;
    // The capture copies the recording callback before the assignment replaces it, so the new one
    // can pass its bands on without calling itself.
    reading.take = [&, record = reading.take](pipeline::ImageSize size, std::uint32_t first_row,
                                              std::uint32_t rows,
                                              std::span<const float> pixels) -> Status {
        // One urgent job is enough. Without the flag, later bands would submit more and the count
        // of requeued jobs would no longer be 1.
        if (!preempted) {
            // A colour pick arrives: the reading steps aside and runs again.
            preempted = true;
            RenderJob urgent;
            urgent.priority = RenderPriority::interactive;
            urgent.work = [](const CancellationToken&) { return Status(); };
            // Submitted from inside `take`, while the reading occupies the render thread, so the
            // more urgent job finds it running and makes it step aside.
            engine_->impl().scheduler->submit(std::move(urgent));
        }
        return record(size, first_row, rows, pixels);
    };
    const Result<Engine::FrameDescription> read_ = read(frame_, std::move(reading));
    ASSERT_TRUE(read_.ok()) << describe_error(read_.error());
    // Proves that the reading really was interrupted. Without this check, the band list below
    // would also pass if no preemption had happened.
    EXPECT_EQ(engine_->impl().scheduler->statistics().requeued, 1U);
    // The second run goes on after the band already delivered: row 0 appears once, and the
    // progress does not start again.
    EXPECT_EQ(taken.first_rows, (std::vector<std::uint32_t>{0, 16, 32}));
    EXPECT_EQ(taken.progress, (std::vector<double>{1.0 / 3.0, 2.0 / 3.0, 1.0}));
}

TEST_F(FrameReadingTest, AFailingTakeEndsTheReadingWithItsError) {
    Taken taken;
    Engine::FrameReading reading = recording(taken);
    reading.take = [&, record = reading.take](pipeline::ImageSize size, std::uint32_t first_row,
                                              std::uint32_t rows,
                                              std::span<const float> pixels) -> Status {
        // The second band is refused before it is recorded, so `taken` holds the first band alone.
        if (first_row == k_band_rows) return Error(ErrorCode::out_of_memory, "the merge is full");
        return record(size, first_row, rows, pixels);
    };
    const Result<Engine::FrameDescription> read_ = read(frame_, std::move(reading));
    ASSERT_FALSE(read_.ok());
    EXPECT_EQ(read_.error(), Error(ErrorCode::out_of_memory, "the merge is full"));
    EXPECT_EQ(taken.first_rows, (std::vector<std::uint32_t>{0}));
    // Progress is reported after a band was accepted, so the refused one adds no entry.
    EXPECT_EQ(taken.progress, (std::vector<double>{1.0 / 3.0}));
}

TEST_F(FrameReadingTest, AStoppedReadingReadsNothing) {
    std::stop_source stop;
    // The stop is requested before the reading starts, so the test does not depend on timing and
    // no band may arrive.
    stop.request_stop();
    Taken taken;
    const Result<Engine::FrameDescription> read_ = read(frame_, recording(taken), stop.get_token());
    ASSERT_FALSE(read_.ok());
    EXPECT_EQ(testing::reason_of(read_.error()), "cancelled");
    EXPECT_TRUE(taken.first_rows.empty());
}

TEST_F(FrameReadingTest, TheFilesLensCorrectionIsTurnedWithThePhoto) {
    palomir::testing::MosaicDng layout;
    layout.orientation = io::Orientation::quarter_clockwise;
    io::LensCorrection lens;
    lens.source = io::LensCorrectionSource::dng;
    // Off the middle and with unequal coordinates, so that a turn moves it. A centre of (0.5, 0.5)
    // would map to itself and hide a missing rotation.
    lens.centre = {0.3, 0.6};
    lens.distortion = io::RadialProfile{{0.0, 0.5, 1.0}, {1.0, 1.01, 1.03}};
    lens.vignetting_centre = {0.3, 0.6};
    lens.vignetting = io::RadialProfile{{0.0, 0.5, 1.0}, {1.0, 0.9, 0.7}};
    layout.lens_correction = lens;
    const fs::path turned = write_frame("turned.dng", layout, ramp);

    Taken taken;
    const Result<Engine::FrameDescription> read_ = read(turned, recording(taken));
    ASSERT_TRUE(read_.ok()) << describe_error(read_.error());
    // The stored frame is 64 x 48, and the quarter turn swaps its sides.
    EXPECT_EQ(read_.value().full_size, (pipeline::ImageSize{48, 64}));
    ASSERT_TRUE(read_.value().lens.has_value());
    const io::LensCorrection& read_lens = *read_.value().lens;
    EXPECT_EQ(read_lens.source, io::LensCorrectionSource::dng);
    // A quarter turn clockwise shows the stored (x, y) at (1 - y, x).
    EXPECT_NEAR(read_lens.centre.x, 0.4, 1e-6);
    // The stored centre (0.3, 0.6) becomes (1 - 0.6, 0.3) = (0.4, 0.3), and the vignetting centre
    // has to follow in the same way.
    EXPECT_NEAR(read_lens.centre.y, 0.3, 1e-6);
    EXPECT_NEAR(read_lens.vignetting_centre.x, 0.4, 1e-6);
    EXPECT_NEAR(read_lens.vignetting_centre.y, 0.3, 1e-6);
    // The profiles depend on the distance from the centre, which a turn does not change, so their
    // presence is what is checked.
    EXPECT_TRUE(read_lens.distortion.has_value());
    EXPECT_TRUE(read_lens.vignetting.has_value());
}

TEST_F(FrameReadingTest, AiNoiseReductionIsNotWaitedFor) {
    document::EditDocument document = document_of(frame_);
    palomir::testing::set_enabled(document, "denoise", true);
    palomir::testing::set_value(document, "denoise", "method", std::string("ai"));
    Taken taken;
    // Calls read_frame directly because the `read` helper would use the photo's initial document
    // and lose the denoise settings made above.
    const Result<Engine::FrameDescription> read_ =
        engine_->read_frame(frame_, document, {}, recording(taken), {});
    ASSERT_TRUE(read_.ok()) << describe_error(read_.error());
    // The bands arrive in full although the engine has no bakes to supply the noise reduction the
    // document asks for.
    EXPECT_EQ(taken.first_rows, (std::vector<std::uint32_t>{0, 16, 32}));
}

}  // namespace
}  // namespace palomir::engine
