/*
 * Checks the fake engine that stands in for a real one in the merge tests: what it delivers, how
 * it warps, and what it refuses. Each test registers a photo under a name, then asks for it by
 * that name through read_frame, which pushes bands of four-float pixels into a callback. The
 * helper read() gathers those bands into a Delivered, so a test can compare the joined samples
 * with the picture the photo was made from. Results arrive while read_frame runs, so they are
 * inspected after it returns.
 */
#include "fake_engine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stop_token>
#include <string>
#include <vector>

#include "test_pictures.hpp"

namespace palomir::merge::testing {
namespace {

// At scale 0.25 this becomes 64 x 32, exactly the size of the picture add_photo registers, so no
// resampling blurs the comparison.
constexpr pipeline::ImageSize kFull{256, 128};

// Collects what the callbacks receive. The size is overwritten by each band while the lists grow,
// so comparing samples by index needs a fresh object for each reading.
struct Delivered {
    pipeline::ImageSize size;
    std::vector<float> samples;
    std::vector<std::uint32_t> first_rows;
    std::vector<double> progress;
};

// Without an alignment the frame is read unwarped, and the default stop token can never ask for a
// stop. The callbacks hold a reference to `delivered`, which therefore has to outlive the reading.
Result<FrameDescription> read(FakeEngine& engine, Delivered& delivered, double scale,
                              std::optional<FrameReading::Alignment> alignment = std::nullopt,
                              std::stop_token stop = {}) {
    FrameReading reading;
    reading.scale = scale;
    reading.alignment = std::move(alignment);
    reading.take = [&](pipeline::ImageSize size, std::uint32_t first, std::uint32_t,
                       std::span<const float> band) -> Status {
        delivered.size = size;
        delivered.first_rows.push_back(first);
        delivered.samples.insert(delivered.samples.end(), band.begin(), band.end());
        return {};
    };
    reading.progress = [&](double fraction) { delivered.progress.push_back(fraction); };
    return engine.read_frame("frame.raw", document::default_document(document::DocumentSource{}),
                             {}, std::move(reading), stop);
}

// With 16 rows to a band, the 32 rows of a quarter-size reading arrive as two bands: enough to
// check their order, and to stop between them.
void add_photo(FakeEngine& engine) {
    engine.band_rows = 16;
    engine.add_photo("frame.raw", FakePhoto{.full_size = kFull,
                                            .picture = textured_picture(64, 32, 4),
                                            .tint = {1.0f, 0.5f, 0.25f},
                                            .white = {0.31, 0.33}});
}

TEST(FakeEngine, ReadsAQuarterSizePicturePixelForPixelInBandsFromTheTop) {
    FakeEngine engine;
    add_photo(engine);
    Delivered delivered;
    const Result<FrameDescription> description = read(engine, delivered, 0.25);
    ASSERT_TRUE(description.ok());
    EXPECT_EQ(description->size, (pipeline::ImageSize{64, 32}));
    EXPECT_EQ(description->full_size, kFull);
    EXPECT_EQ(description->as_shot, (color::Chromaticity{0.31, 0.33}));
    EXPECT_EQ(delivered.first_rows, (std::vector<std::uint32_t>{0, 16}));
    EXPECT_EQ(delivered.progress, (std::vector<double>{0.5, 1.0}));
    const detail::Luminance picture = textured_picture(64, 32, 4);
    // Four floats per pixel: the grey picture times the tint (1 for red, 0.5 for green), and
    // coverage in the fourth, which is 1 because nothing was warped.
    for (std::size_t i = 0; i < picture.values.size(); ++i) {
        EXPECT_FLOAT_EQ(delivered.samples[4 * i], picture.values[i]);
        EXPECT_FLOAT_EQ(delivered.samples[4 * i + 1], 0.5f * picture.values[i]);
        EXPECT_EQ(delivered.samples[4 * i + 3], 1.0f);
    }
    ASSERT_EQ(engine.readings().size(), 1u);
    EXPECT_TRUE(engine.readings()[0].on_engine_thread);
}

TEST(FakeEngine, WarpsByAHomographyOrAPointFunctionInCentredFullResolutionPixels) {
    FakeEngine engine;
    add_photo(engine);
    Delivered plain;
    ASSERT_TRUE(read(engine, plain, 0.25).ok());
    // Carried 8 full-resolution pixels to the right: 2 pixels at a quarter.
    Delivered shifted;
    ASSERT_TRUE(read(engine, shifted, 0.25,
                     FrameReading::Alignment{
                         .transform = translation(8.0, 0.0), .canvas = kFull, .map = {}})
                    .ok());
    Delivered mapped;
    // Runs the other way from the transform: it takes a canvas point back to the frame, so moving
    // the content 8 pixels to the right means subtracting 8.
    const auto back = [](operators::ImagePoint p) -> std::optional<operators::ImagePoint> {
        return operators::ImagePoint{p.x - 8.0, p.y};
    };
    ASSERT_TRUE(read(engine, mapped, 0.25,
                     FrameReading::Alignment{
                         .transform = color::Matrix3::identity(), .canvas = kFull, .map = back})
                    .ok());
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            const std::size_t i = (std::size_t{y} * 64 + x) * 4;
            // The two left columns would come from outside the frame, so their coverage is 0.
            // Skipping them also keeps `source` from reaching into the row above, or below zero in
            // the first row.
            if (x < 2) {
                EXPECT_EQ(shifted.samples[i + 3], 0.0f);
                continue;
            }
            const std::size_t source = i - 2 * 4;
            EXPECT_NEAR(shifted.samples[i], plain.samples[source], 1e-6);
            EXPECT_EQ(shifted.samples[i + 3], 1.0f);
            EXPECT_NEAR(mapped.samples[i], plain.samples[source], 1e-6);
        }
    }
}

TEST(FakeEngine, RefusesWhatTheEngineRefuses) {
    FakeEngine engine;
    add_photo(engine);
    engine.add_photo(
        "picture.jpg",
        FakePhoto{.full_size = kFull, .picture = textured_picture(8, 8, 1), .rendered = true});
    Delivered delivered;
    const Result<FrameDescription> scale = read(engine, delivered, 1.5);
    ASSERT_FALSE(scale.ok());
    EXPECT_EQ(scale.error(), invalid_argument("scale", "the scale 1.5 is not in (0, 1]",
                                              "an argument is not valid"));
    FrameReading reading;
    // A valid scale, so that the refusal can come only from the photo being a rendered one.
    reading.scale = 0.5;
    reading.take = [](pipeline::ImageSize, std::uint32_t, std::uint32_t, std::span<const float>) {
        return Status();
    };
    const Result<FrameDescription> picture =
        engine.read_frame("picture.jpg", document::default_document(document::DocumentSource{}), {},
                          std::move(reading), {});
    ASSERT_FALSE(picture.ok());
    EXPECT_EQ(picture.error().code(), ErrorCode::decode_unsupported);
    EXPECT_EQ(picture.error().message(), "a picture cannot be merged");

    std::stop_source source;
    // Asks for the stop once the first of the two bands is out, so the reading is cut short midway
    // instead of being refused at its start.
    engine.after_band = [&] { source.request_stop(); };
    const Result<FrameDescription> stopped =
        read(engine, delivered, 0.25, std::nullopt, source.get_token());
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().code(), ErrorCode::cancelled);
}

}  // namespace
}  // namespace palomir::merge::testing
