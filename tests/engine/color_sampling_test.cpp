/*
 * Samples colours from a small PNG through a real engine and compares them with values computed
 * from the formula that drew the picture. The fixture builds the engine, writes the picture and
 * only then asks for its initial document, which the samplings share. Most tests go through a
 * blocking helper that wraps the points in a request; the refusal of a non-finite point is tested
 * through the asynchronous call. Points are fractions of the picture's width and height, and a
 * point outside the picture gives an empty entry, not an error.
 */
#include "palomir/engine/color_sampling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "palomir/engine/bakes.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t k_width = 40;
constexpr std::uint32_t k_height = 30;

// The bytes of the test picture at (x, y): a ramp in red across, in green
// down, a constant blue.
std::array<std::uint8_t, 3> pixel_at(std::uint32_t x, std::uint32_t y) {
    // Both ramps stay within a byte at this picture size: red ends at 40 + 4 * 39 = 196 and green
    // at 50 + 5 * 29 = 195, so the casts never wrap. A larger picture would need smaller steps.
    return {static_cast<std::uint8_t>(40 + 4 * x), static_cast<std::uint8_t>(50 + 5 * y), 128};
}

// The sRGB transfer curve from an encoded value to linear light, both in [0, 1], with its straight
// segment near black.
double srgb_decode(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// The mean of the picture's bytes over a window, in [0, 1].
std::array<double, 3> window_mean(std::uint32_t left, std::uint32_t top, std::uint32_t right,
                                  std::uint32_t bottom) {
    // Right and bottom are exclusive: radius 2 around pixel (10, 7) is the window 8 to 13 by 5 to
    // 10, or 25 pixels. The mean is taken over encoded bytes, not linear light. The window must
    // not be empty, since the sum is divided by its area.
    std::array<double, 3> sums{};
    for (std::uint32_t y = top; y < bottom; ++y) {
        for (std::uint32_t x = left; x < right; ++x) {
            const std::array<std::uint8_t, 3> bytes = pixel_at(x, y);
            for (std::size_t c = 0; c < 3; ++c) sums[c] += bytes[c] / 255.0;
        }
    }
    for (double& sum : sums) sum /= static_cast<double>((right - left) * (bottom - top));
    return sums;
}

class ColorSamplingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EngineOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        options.budgets = MemoryBudgets{std::uint64_t{1} << 28, std::uint64_t{1} << 28,
                                        std::uint64_t{1} << 27, std::uint64_t{1} << 27};
        options.render_options.tile_size = 256;
        // The factory ignores its arguments and hands the engine unavailable_bakes, so these tests
        // set up no working bakes.
        Result<std::unique_ptr<Engine>> made = detail::create_engine(
            options, [](gpu::Device&, pipeline::GpuExecutor&, RenderScheduler&,
                        const EngineOptions&, const MemoryBudgets&) {
                return Result<std::unique_ptr<detail::Bakes>>(detail::unavailable_bakes(nullptr));
            });
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // dereference engine_ and document_ without checking them.
        ASSERT_TRUE(made.ok()) << describe_error(made.error());
        engine_ = std::move(made).value();

        // Eight bits a channel and three samples a pixel, appended row by row: 40 * 30 * 3 = 3600
        // bytes.
        io::OutputPicture picture{k_width, k_height, 8, {}, std::nullopt};
        for (std::uint32_t y = 0; y < k_height; ++y) {
            for (std::uint32_t x = 0; x < k_width; ++x) {
                const std::array<std::uint8_t, 3> bytes = pixel_at(x, y);
                picture.samples.insert(picture.samples.end(), bytes.begin(), bytes.end());
            }
        }
        path_ = folder_.path() / "ramp.png";
        ASSERT_TRUE(io::write_picture(path_, picture, io::PictureFormat::png,
                                      io::PictureColor::srgb, {}, true, 1.0f)
                        .ok());
        Result<document::EditDocument> document = engine_->initial_document(path_);
        ASSERT_TRUE(document.ok()) << describe_error(document.error());
        document_.emplace(std::move(document).value());
    }

    // Reads path_ at the time of the call, so a test can point it at another file first. The
    // colour target is sRGB in both primaries and transfer function, which lets output samples be
    // compared with the PNG's own bytes.
    Result<ColorSamples> sample(SampleStage stage, std::vector<SamplePoint> points,
                                std::uint32_t radius, std::stop_token stop = {}) {
        Engine::ColorSampling sampling{
            stage, std::move(points), radius,
            ColorTarget{{pipeline::OutputPrimaries::srgb, pipeline::TransferFunction::srgb}, 1.0}};
        return engine_->sample_colors(path_, *document_, {}, std::move(sampling), stop);
    }

    // The point at the centre of pixel (x, y).
    static SamplePoint centre_of(std::uint32_t x, std::uint32_t y) {
        // The half pixel keeps the point away from the border between two pixels: (10, 7) becomes
        // (10.5 / 40, 7.5 / 30) = (0.2625, 0.25).
        return {(x + 0.5) / k_width, (y + 0.5) / k_height};
    }

    // Declared before engine_ and therefore destroyed after it, so the folder object outlives the
    // engine that reads from it.
    palomir::testing::TempDir folder_;
    std::unique_ptr<Engine> engine_;
    fs::path path_;
    std::optional<document::EditDocument> document_;
};

// The fatal check protects the dereference below, but it leaves only this helper; the calling test
// carries on.
void expect_near(const std::optional<std::array<double, 3>>& sample,
                 const std::array<double, 3>& expected, double tolerance) {
    ASSERT_TRUE(sample.has_value());
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR((*sample)[c], expected[c], tolerance) << c;
}

TEST_F(ColorSamplingTest, TheOutputStageAveragesTheWindowCutToThePicture) {
    const Result<ColorSamples> samples = sample(
        SampleStage::output,
        {centre_of(10, 7), centre_of(0, 0), {0.0, 0.0}, centre_of(20, 15), centre_of(10, 7)}, 2);
    ASSERT_TRUE(samples.ok()) << describe_error(samples.error());
    ASSERT_EQ(samples.value().size(), 5U);
    // One step of an 8-bit channel.
    constexpr double k_tolerance = 1.0 / 255.0;
    expect_near(samples.value()[0], window_mean(8, 5, 13, 10), k_tolerance);
    // At a corner a radius of 2 averages 3 × 3 pixels.
    expect_near(samples.value()[1], window_mean(0, 0, 3, 3), k_tolerance);
    // The corner point (0, 0) falls in the same pixel as that pixel's centre, so both must average
    // the same window and agree exactly.
    EXPECT_EQ(samples.value()[2], samples.value()[1]);
    expect_near(samples.value()[3], window_mean(18, 13, 23, 18), k_tolerance);
    // The same point twice gives the same colour twice.
    EXPECT_EQ(samples.value()[4], samples.value()[0]);
}

TEST_F(ColorSamplingTest, RadiusZeroReadsOnePixelAndTheLastEdgeLiesOutside) {
    // The largest double below 1 must still fall in the last pixel, (39, 29), whose bytes are 196,
    // 195 and 128.
    const double below_one = std::nextafter(1.0, 0.0);
    const Result<ColorSamples> samples =
        sample(SampleStage::output,
               {{below_one, below_one}, {1.0, 0.5}, {0.5, 1.0}, {-0.001, 0.5}, {0.5, 1e300}}, 0);
    ASSERT_TRUE(samples.ok()) << describe_error(samples.error());
    ASSERT_EQ(samples.value().size(), 5U);
    const std::array<std::uint8_t, 3> last = pixel_at(k_width - 1, k_height - 1);
    expect_near(samples.value()[0], {last[0] / 255.0, last[1] / 255.0, last[2] / 255.0},
                1.0 / 255.0);
    // Exactly 1.0 is already outside, on either axis. 1e300 is finite, so it is not refused, but
    // it is far beyond what an integer pixel index can hold.
    for (std::size_t i = 1; i < 5; ++i) EXPECT_FALSE(samples.value()[i].has_value()) << i;
}

TEST_F(ColorSamplingTest, EarlierStagesHoldLinearLightNotClamped) {
    const Result<ColorSamples> scene = sample(SampleStage::scene, {centre_of(5, 5)}, 0);
    const Result<ColorSamples> working = sample(SampleStage::working, {centre_of(5, 5)}, 0);
    ASSERT_TRUE(scene.ok()) << describe_error(scene.error());
    ASSERT_TRUE(working.ok()) << describe_error(working.error());
    // Linear Rec. 2020 of the sRGB pixel: its luminance is kept, its
    // channels are not the sRGB ones.
    const std::array<std::uint8_t, 3> bytes = pixel_at(5, 5);
    const double luminance = 0.2126390058715102 * srgb_decode(bytes[0] / 255.0) +
                             0.7151686787677560 * srgb_decode(bytes[1] / 255.0) +
                             0.0721923153607337 * srgb_decode(bytes[2] / 255.0);
    const std::array<double, 3>& light = *scene.value()[0];
    // These are the Rec. 2020 luminance weights, while those above belong to linear sRGB. The same
    // light has the same luminance in either set of primaries, so the two sums must agree.
    EXPECT_NEAR(0.2627 * light[0] + 0.6780 * light[1] + 0.0593 * light[2], luminance, 2e-3);
    // Guards against plain linear sRGB passing the luminance check. For the bytes 60, 75, 128, red
    // is about 0.045 in linear sRGB and about 0.061 in Rec. 2020.
    EXPECT_GT(std::abs(light[0] - srgb_decode(bytes[0] / 255.0)), 0.01);
    expect_near(working.value()[0], light, 0.02);
}

TEST_F(ColorSamplingTest, AnEmptyListStillOpensThePhoto) {
    const Result<ColorSamples> samples = sample(SampleStage::scene, {}, 3);
    ASSERT_TRUE(samples.ok()) << describe_error(samples.error());
    EXPECT_TRUE(samples.value().empty());

    // No file of this name was written. The error despite an empty list shows that the photo is
    // opened even when there is nothing to sample.
    path_ = folder_.path() / "gone.png";
    const Result<ColorSamples> missing = sample(SampleStage::scene, {}, 3);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::file_missing);
}

TEST_F(ColorSamplingTest, ANonFinitePointIsRefusedAtOnce) {
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        std::optional<Result<ColorSamples>> reported;
        std::thread::id reporter;
        // One bad coordinate refuses the whole list, although the first point is valid. The result
        // is read right after the call without waiting, so the callback must have run before the
        // call returned, and on this thread.
        engine_->sample_colors_async(
            path_, *document_, {},
            Engine::ColorSampling{SampleStage::output, {{0.5, 0.5}, {0.5, bad}}, 0, {}},
            [&](Result<ColorSamples> result) {
                reported = std::move(result);
                reporter = std::this_thread::get_id();
            },
            {});
        ASSERT_TRUE(reported.has_value());
        EXPECT_EQ(reporter, std::this_thread::get_id());
        ASSERT_FALSE(reported->ok());
        EXPECT_EQ(reported->error(),
                  invalid_argument("points", "a point is not finite", "an argument is not valid"));
    }
}

TEST_F(ColorSamplingTest, AStoppedSamplingReportsThatNothingWasSampled) {
    // The stop is requested before the sampling begins, so the outcome does not depend on timing.
    std::stop_source stop;
    stop.request_stop();
    const Result<ColorSamples> samples =
        sample(SampleStage::output, {{0.5, 0.5}}, 0, stop.get_token());
    ASSERT_FALSE(samples.ok());
    EXPECT_EQ(samples.error(), Error(ErrorCode::cancelled, "the colours were not sampled"));
}

}  // namespace
}  // namespace palomir::engine
