/*
 * Renders small synthetic images through a shared test rig and checks what comes out at each
 * stage: raw float bands, finished integer pictures, and the quantising and colour lookups beneath
 * them. A rig supplies the executor, graph and nodes or plans, and a small tile size then splits
 * the image so that the seams can be checked. The band tests collect floats through a handler that
 * can fail or be cancelled, while the picture tests compare samples, progress fractions and cache
 * contents. The resume test is the one that depends on call order, because its second run
 * continues from the state left by the first.
 */
#include "palomir/engine/render_in_bands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "band_rig.hpp"
#include "palomir/operators/gaussian.hpp"

namespace palomir::engine {
namespace {

using palomir::testing::BandRig;

// One handler call as recorded by the test. Rows count from zero at the top of the image.
struct Band {
    std::uint32_t first_row;
    std::uint32_t rows;
};

// The 2500 rows split at a tile size of 1024 into bands of 1024, 1024 and 452 rows. The last band
// holds what is left over and is not padded to the tile height.
TEST(RenderInBands, ATallImageIsHandedOverInBandsOfTheTileHeight) {
    BandRig bands;
    const pipeline::NodeId node = bands.add_counting(3, 2500);
    std::vector<Band> seen;
    std::vector<float> joined;
    const Status rendered = detail::render_in_bands(
        bands.executor, bands.graph, node, {.tile_size = 1024}, CancellationToken(),
        [&](std::uint32_t first_row, std::uint32_t rows, std::span<const float> pixels) {
            seen.push_back({first_row, rows});
            // Pixels arrive as four floats each with no padding between rows, so a full band of
            // this 3-pixel-wide image is 3 * 1024 * 4 = 12288 floats.
            EXPECT_EQ(pixels.size(), std::size_t{3} * rows * 4);
            // Bands are appended in the order they arrive, so a band that came early, twice or not
            // at all would shift the values checked below.
            joined.insert(joined.end(), pixels.begin(), pixels.end());
            return Status();
        });
    ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[0].first_row, 0U);
    EXPECT_EQ(seen[1].first_row, 1024U);
    EXPECT_EQ(seen[2].first_row, 2048U);
    EXPECT_EQ(seen[0].rows, 1024U);
    EXPECT_EQ(seen[2].rows, 452U);
    ASSERT_EQ(joined.size(), std::size_t{3} * 2500 * 4);
    // The source numbers its floats in row order. Float 12288 is the first of the second band, so
    // a mistake at a seam shows up there. With 30000 floats in total the count stays below 65536
    // and does not wrap.
    for (std::size_t i = 0; i < joined.size(); ++i) {
        ASSERT_EQ(joined[i], static_cast<float>(i % 65536)) << "float " << i;
    }
}

TEST(RenderInBands, AFailingHandlerEndsTheLoop) {
    BandRig bands;
    const pipeline::NodeId node = bands.add_counting(2, 2500);
    int calls = 0;
    const Status rendered = detail::render_in_bands(
        bands.executor, bands.graph, node, {.tile_size = 1024}, CancellationToken(),
        [&](std::uint32_t, std::uint32_t, std::span<const float>) -> Status {
            // The counter goes up before the comparison, so the failing call is counted too. The
            // first band succeeds, the second fails, and a third would raise the count to 3.
            return ++calls == 2 ? Status(Error(ErrorCode::internal, "the consumer failed"))
                                : Status();
        });
    ASSERT_FALSE(rendered.ok());
    // The handler's own error comes back as the result, with its message unchanged.
    EXPECT_EQ(rendered.error().message(), "the consumer failed");
    EXPECT_EQ(calls, 2);
}

TEST(RenderInBands, ACancelledRenderHandsOverNothing) {
    BandRig bands;
    const pipeline::NodeId node = bands.add_counting(2, 40);
    CancellationToken cancelled;
    // The stop is requested before the render starts. Otherwise the 40 rows would be handed over
    // as bands of 16, 16 and 8.
    cancelled.request_stop();
    int calls = 0;
    const Status rendered =
        detail::render_in_bands(bands.executor, bands.graph, node, {.tile_size = 16}, cancelled,
                                [&](std::uint32_t, std::uint32_t, std::span<const float>) {
                                    ++calls;
                                    return Status();
                                });
    ASSERT_FALSE(rendered.ok());
    EXPECT_EQ(rendered.error().code(), ErrorCode::cancelled);
    EXPECT_EQ(calls, 0);
}

TEST(RenderPicture, ReportsTheFractionDoneAfterEachBand) {
    BandRig bands;
    const pipeline::NodeId node = bands.add_counting(2, 2500);
    const RenderPlan plan = bands.plan_of(node);
    std::vector<double> fractions;
    const Result<io::OutputPicture> picture = detail::render_picture(
        bands.executor, plan, {.tile_size = 1024}, 8, CancellationToken(),
        [&](double fraction) { fractions.push_back(fraction); }, detail::CellsBehind::kept);
    ASSERT_TRUE(picture.ok()) << describe_error(picture.error());
    // The doubles are compared exactly, so each fraction has to be the finished rows divided by
    // the height, not a sum of steps that could drift. The last one is 2500 / 2500, exactly 1.0.
    EXPECT_EQ(fractions, (std::vector<double>{1024.0 / 2500.0, 2048.0 / 2500.0, 1.0}));
    // Three 8-bit samples remain per pixel, since alpha is not stored: 2 * 2500 * 3 = 15000.
    EXPECT_EQ(picture->samples.size(), std::size_t{2} * 2500 * 3);
    EXPECT_FALSE(picture->hdr.has_value());
}

TEST(RenderPicture, RendersAPictureATileAtATimeIntoItsPlace) {
    // Three tiles across and two down, the last of each row and column cut
    // short by the picture's edge.
    constexpr std::uint32_t width = 150;
    constexpr std::uint32_t height = 70;
    // The steps differ by direction, so a tile put in the wrong place or swapped axes change the
    // numbers: pixel (1, 0) starts with 7, pixel (0, 1) with 13, and the next channel adds 101.
    // The modulo keeps the value within 8 bits.
    const auto value = [](std::size_t x, std::size_t y, std::size_t channel) {
        return static_cast<std::uint32_t>((x * 7 + y * 13 + channel * 101) % 256);
    };
    std::vector<float> pixels;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                // Dividing by 255 lets quantising to 8 bits give back the same integer, so the
                // samples can be compared without a tolerance.
                pixels.push_back(static_cast<float>(value(x, y, channel)) / 255.0f);
            }
            pixels.push_back(1.0f);
        }
    }
    BandRig bands;
    std::vector<double> fractions;
    const Result<io::OutputPicture> picture = detail::render_picture(
        bands.executor, bands.plan_of(std::move(pixels), width), {.tile_size = 64}, 8,
        CancellationToken(), [&](double fraction) { fractions.push_back(fraction); },
        detail::CellsBehind::kept);
    ASSERT_TRUE(picture.ok()) << describe_error(picture.error());
    // The last render was the picture's last tile alone, not a band of three.
    EXPECT_EQ(bands.executor.statistics().tiles, 1U);
    // Progress is reported once per row of tiles and not once per tile: six tiles give two
    // reports, after rows 64 and 70.
    EXPECT_EQ(fractions, (std::vector<double>{64.0 / 70.0, 1.0}));
    ASSERT_EQ(picture->samples.size(), std::size_t{width} * height * 3);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                ASSERT_EQ(picture->samples[(y * width + x) * 3 + channel], value(x, y, channel))
                    << "pixel (" << x << ", " << y << ") channel " << channel;
            }
        }
    }
}

TEST(RenderPicture, AnInterruptedRenderGoesOnWhereItStopped) {
    constexpr std::uint32_t width = 3;
    constexpr std::uint32_t height = 2500;
    std::vector<float> pixels;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                pixels.push_back(static_cast<float>((x * 7 + y * 13 + channel * 101) % 256) /
                                 255.0f);
            }
            pixels.push_back(1.0f);
        }
    }
    BandRig bands;
    const RenderPlan plan = bands.plan_of(std::move(pixels), width);
    // An uninterrupted render of the same plan serves as the reference for the resumed one.
    const Result<io::OutputPicture> whole =
        detail::render_picture(bands.executor, plan, {.tile_size = 1024}, 8, CancellationToken(),
                               {}, detail::CellsBehind::kept);
    ASSERT_TRUE(whole.ok()) << describe_error(whole.error());

    // Stopped after its first band, as a more urgent render stops it.
    detail::PictureResume resume;
    CancellationToken stopped;
    std::vector<double> fractions;
    const Result<io::OutputPicture> interrupted = detail::render_picture(
        bands.executor, plan, {.tile_size = 1024}, 8, stopped,
        [&](double fraction) {
            fractions.push_back(fraction);
            // Progress is reported once a band is finished, so a stop requested here leaves the
            // first band complete and takes effect before the second.
            stopped.request_stop();
        },
        detail::CellsBehind::kept, &resume);
    ASSERT_FALSE(interrupted.ok());
    EXPECT_EQ(interrupted.error().code(), ErrorCode::cancelled);
    EXPECT_EQ(resume.rows_done, 1024U);

    // The next run renders only the two bands left, into the same picture.
    const Result<io::OutputPicture> resumed = detail::render_picture(
        bands.executor, plan, {.tile_size = 1024}, 8, CancellationToken(),
        [&](double fraction) { fractions.push_back(fraction); }, detail::CellsBehind::kept,
        &resume);
    ASSERT_TRUE(resumed.ok()) << describe_error(resumed.error());
    // Both runs append to the same vector. The first adds 1024 / 2500 and the second the other
    // two, so a second run that started again from the top would leave four entries.
    EXPECT_EQ(fractions, (std::vector<double>{1024.0 / 2500.0, 2048.0 / 2500.0, 1.0}));
    EXPECT_EQ(resumed->samples, whole->samples);
    // A finished render clears the resume state, so a later run given the same object would not
    // take it for a half-done picture.
    EXPECT_EQ(resume.rows_done, 0U);
    EXPECT_FALSE(resume.picture.has_value());
}

TEST(RenderPicture, ReleasesTheCellsOfRowsItHasRenderedPastWhenAskedTo) {
    // A blur reads a blurred checkpoint around every tile; the checkpoint has
    // 3 x 10 cells of 16 pixels, and the last band needs only its last two
    // rows of cells.
    const auto render = [](detail::CellsBehind cells, std::size_t& cached) {
        BandRig bands;
        const pipeline::NodeId source =
            bands.rig.add_source(bands.graph, palomir::testing::image_descriptor(40, 150));
        const Result<pipeline::NodeId> kept = operators::add_gaussian_blur(
            bands.graph, source, pipeline::CachePolicy::checkpoint, 1.0);
        EXPECT_TRUE(kept.ok());
        const Result<pipeline::NodeId> sink =
            operators::add_gaussian_blur(bands.graph, *kept, pipeline::CachePolicy::none, 1.0);
        EXPECT_TRUE(sink.ok());
        Result<io::OutputPicture> picture =
            detail::render_picture(bands.executor, bands.plan_of(*sink), {.tile_size = 16}, 16,
                                   CancellationToken(), {}, cells);
        EXPECT_TRUE(picture.ok()) << describe_error(picture.error());
        // The count is read while the rig is still alive, after the last band has been rendered.
        cached = bands.executor.node_cache().size();
        return std::move(picture).value();
    };
    std::size_t all_cells = 0;
    std::size_t last_cells = 0;
    const io::OutputPicture kept = render(detail::CellsBehind::kept, all_cells);
    const io::OutputPicture released = render(detail::CellsBehind::released, last_cells);
    // 40 columns need 3 cells of 16 and 150 rows need 10, so keeping them leaves 30.
    EXPECT_EQ(all_cells, 30U);
    // The last band starts at row 144, in the tenth row of cells, and its blur reaches up into the
    // ninth, which leaves 2 * 3 = 6.
    EXPECT_EQ(last_cells, 6U);
    // Releasing cells may change only what stays cached. Comparing at 16 bits shows smaller
    // differences than 8 bits would.
    EXPECT_EQ(released.samples, kept.samples);
}

// An input float and the integer expected at each depth. The value is clamped to 0 to 1, scaled by
// 255 or 65535 and rounded to nearest, with halves going up: 0.5 gives 127.5 and so 128, or
// 32767.5 and so 32768. NaN becomes 0.
struct QuantiseCase {
    float value;
    std::uint32_t at_8_bits;
    std::uint32_t at_16_bits;
};

TEST(RenderPicture, ClampsAndRoundsEveryChannelAndDropsAlpha) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The value 0.0019607842 lies just under half an 8-bit step, so it gives 0 there but 128 at 16
    // bits.
    const std::vector<QuantiseCase> cases{
        {1.0f, 255, 65535},
        {0.5f, 128, 32768},
        {1.7f, 255, 65535},
        {-0.2f, 0, 0},
        {nan, 0, 0},
        {0.0f, 0, 0},
        {0.25f, 64, 16384},
        {1.0f / 255.0f, 1, 257},
        {0.0019607842f, 0, 128},
        {0.501960813f, 128, 32896},
    };
    for (const std::uint8_t bits : {std::uint8_t{8}, std::uint8_t{16}}) {
        BandRig bands;
        std::vector<float> pixels;
        for (const QuantiseCase& one : cases) {
            // The value in red, neighbours in green and blue, alpha ignored.
            pixels.insert(pixels.end(), {one.value, 0.0f, 1.0f, 0.3f});
        }
        // The picture is a single row with one pixel per case, so the case index is also the
        // pixel's column.
        const Result<io::OutputPicture> picture = detail::render_picture(
            bands.executor, bands.plan_of(pixels, static_cast<std::uint32_t>(cases.size())),
            {.tile_size = 64}, bits, CancellationToken(), {}, detail::CellsBehind::kept);
        ASSERT_TRUE(picture.ok()) << describe_error(picture.error());
        EXPECT_EQ(picture->bits, bits);
        const BulkBytes& samples = picture->samples;
        ASSERT_EQ(samples.size(), cases.size() * 3 * bits / 8);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto sample = [&](std::size_t channel) -> std::uint32_t {
                const std::size_t at = i * 3 + channel;
                // 16-bit samples are stored low byte first: 16384 is 0x4000, so its bytes are 0x00
                // and then 0x40.
                return bits == 8 ? samples[at] : samples[at * 2] | (samples[at * 2 + 1] << 8U);
            };
            const std::uint32_t expected = bits == 8 ? cases[i].at_8_bits : cases[i].at_16_bits;
            EXPECT_EQ(sample(0), expected) << cases[i].value << " at " << int{bits} << " bits";
            // The fixed neighbours show that the tested value does not leak into green or blue,
            // and that the alpha of 0.3 neither scales the colours nor takes a sample's place.
            EXPECT_EQ(sample(1), 0U);
            EXPECT_EQ(sample(2), bits == 8 ? 255U : 65535U);
        }
    }
}

TEST(QuantiseRow, EightBitRowsGiveEachChannelsSampleAndWriteNothingPastTheRow) {
    // Every value where rounding or clamping turns, a step either side, NaN,
    // infinities, signed zeros and subnormals, spread over the channels of
    // rows of every length up to forty (whole runs of sixteen, eight and four
    // pixels and every remainder after them), so that each channel and the
    // row's last pixel meet each value.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values{nan, inf, -inf, 0.0f, -0.0f, 1e-40f, -1e-40f, 1.0f, 2.0f, -1.0f};
    // For each level k this adds the level itself and the point halfway to the next. For k = 127
    // the halfway point is 127.5 / 255 = 0.5, where the result turns from 127 to 128.
    for (int k = 0; k <= 255; ++k) {
        for (const float at : {k / 255.0f, (k + 0.5f) / 255.0f}) {
            values.insert(values.end(), {at, std::nextafter(at, 2.0f), std::nextafter(at, -1.0f)});
        }
    }
    for (std::size_t count = 1; count <= 40; ++count) {
        // Each row takes the next 4 * count values, and the modulo below fills the end of the last
        // row from the start of the list.
        for (std::size_t start = 0; start < values.size(); start += 4 * count) {
            std::vector<float> pixels(4 * count);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                pixels[i] = values[(start + i) % values.size()];
            }
            // Four marker bytes follow the row, so a write that runs past its 3 * count bytes
            // changes one of them.
            std::vector<std::uint8_t> out(3 * count + 4, 0xA5);
            detail::quantise_row_8(pixels.data(), count, out.data());
            for (std::size_t i = 0; i < 3 * count; ++i) {
                // Maps an output byte back to its input float, stepping over alpha: byte 4 is
                // pixel 1, channel 1, which is float 5.
                const float value = pixels[4 * (i / 3) + i % 3];
                // The one-value conversion is the reference, so the row routine has to match it
                // exactly for every length.
                ASSERT_EQ(out[i], detail::sample_of(value, 255.0f))
                    << value << ", byte " << i << " of a row of " << count;
            }
            for (std::size_t i = 3 * count; i < out.size(); ++i) {
                ASSERT_EQ(out[i], 0xA5) << "past a row of " << count;
            }
        }
    }
}

TEST(PictureColorOf, EveryPictureColourIsFoundFromItsOutputColour) {
    // The loop casts the raw values 0 to 6, so a colour numbered above 6 is tested only once this
    // bound is raised. If two of these colours shared an output colour, one of them would fail to
    // come back.
    for (std::uint8_t value = 0; value <= 6; ++value) {
        const auto color = static_cast<io::PictureColor>(value);
        EXPECT_EQ(detail::picture_color_of(pipeline::output_color_of(color)), color);
    }
    // These two pairs are spelled out because the round trip alone would still pass if both
    // directions swapped the same two colours.
    EXPECT_EQ(detail::picture_color_of(
                  {pipeline::OutputPrimaries::display_p3, pipeline::TransferFunction::srgb}),
              io::PictureColor::display_p3);
    EXPECT_EQ(detail::picture_color_of(
                  {pipeline::OutputPrimaries::rec2020, pipeline::TransferFunction::linear}),
              io::PictureColor::linear_rec2020);
}

// Adobe RGB primaries with a linear transfer are a valid pair to ask about but match no picture
// colour, so the lookup returns an empty optional and not a nearby colour.
TEST(PictureColorOf, LinearAdobeRgbHasNoPictureColour) {
    EXPECT_EQ(detail::find_picture_color(
                  {pipeline::OutputPrimaries::adobe_rgb, pipeline::TransferFunction::linear}),
              std::nullopt);
}

}  // namespace
}  // namespace palomir::engine
