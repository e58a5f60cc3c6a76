/*
 * Checks how image samples are sorted into histogram bins and marked as clipped, first by CPU
 * reference functions and then by the GPU analyzer. The axis tests fix the scale, hand-worked
 * pixels fix the reference functions on that scale, and the analyzer tests compare whole results
 * with the reference, so they are only as good as it is. The threshold test works one level lower
 * and holds table lookups to the direct kernel formula. Frame gives the analyzer tests a texture
 * together with the float samples that the reference reads.
 */
#include "palomir/operators/frame_analysis.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/frame_analysis.hpp"
#include "palomir/kernels/half.hpp"
#include "same_bits.hpp"

namespace palomir::operators {
namespace {

using pipeline::ImageSize;
using pipeline::OutputColor;
using pipeline::OutputPrimaries;
using pipeline::PixelRegion;
using pipeline::TransferFunction;

constexpr OutputColor k_linear_srgb{OutputPrimaries::srgb, TransferFunction::linear};

// The histogram of one grey pixel (v, v, v) on `axis`.
FrameHistogram grey_pixel(float v, const HistogramAxis& axis) {
    const std::vector<float> samples{v, v, v, 1.0f};
    return frame_histogram_reference(samples, {1, 1}, {0, 0, 1, 1}, axis);
}

// Finds the first occupied red bin, which for a one-pixel histogram is the only one. An empty
// histogram gives the bin count, an index no expected bin can equal.
std::size_t red_bin(const FrameHistogram& histogram) {
    for (std::size_t i = 0; i < histogram.red.size(); ++i) {
        if (histogram.red[i] != 0) return i;
    }
    return histogram.red.size();
}

TEST(HistogramAxes, CarryTheLuminanceOfTheirPrimaries) {
    const HistogramAxis display =
        display_axis({OutputPrimaries::srgb, TransferFunction::srgb}, 2.0);
    EXPECT_EQ(display.kind, HistogramAxis::Kind::display);
    EXPECT_EQ(display.transfer, TransferFunction::srgb);
    EXPECT_EQ(display.peak, 2.0);
    EXPECT_NEAR(display.luminance[0], 0.2126, 1e-4);
    EXPECT_NEAR(display.luminance[1], 0.7152, 1e-4);
    EXPECT_NEAR(display.luminance[2], 0.0722, 1e-4);

    const HistogramAxis photo =
        photo_axis({OutputPrimaries::display_p3, TransferFunction::linear}, 2.0);
    EXPECT_EQ(photo.kind, HistogramAxis::Kind::photo);
    // photo_axis takes stops above SDR white where display_axis takes the peak itself, so the same
    // argument 2.0 is stored as 2^2 = 4.
    EXPECT_EQ(photo.peak, 4.0);
    EXPECT_NEAR(photo.luminance[1], 0.6917, 1e-4);

    const HistogramAxis curve = curve_axis();
    EXPECT_EQ(curve.kind, HistogramAxis::Kind::curve);
    EXPECT_EQ(curve.transfer, TransferFunction::linear);
    EXPECT_EQ(curve.peak, 1.0);
    EXPECT_NEAR(curve.luminance[0], 0.2627, 1e-4);
    EXPECT_NEAR(curve.luminance[1], 0.678, 1e-4);
    EXPECT_NEAR(curve.luminance[2], 0.0593, 1e-4);
}

TEST(HistogramAxes, PlaceSdrWhite) {
    // White sits at the sRGB encoding of 1 / peak. A peak of 4 gives 0.25, on the power segment; a
    // peak of 1000 gives 0.001, on the linear segment, hence 12.92 / 1000. A peak of 0.5 would put
    // white past the end of the axis, and the result is held at 1.
    const struct {
        HistogramAxis axis;
        double white;
    } cases[] = {
        {display_axis(k_linear_srgb, 1.0), 1.0},
        {display_axis(k_linear_srgb, 0.5), 1.0},
        {display_axis(k_linear_srgb, 4.0), 1.055 * std::pow(0.25, 1.0 / 2.4) - 0.055},
        {display_axis(k_linear_srgb, 1000.0), 12.92 / 1000.0},
        {photo_axis(k_linear_srgb, 3.0), 0.75},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(reference_white(c.axis), c.white) << c.axis.peak;
    }
    EXPECT_NEAR(reference_white(display_axis(k_linear_srgb, 4.0)), 0.5371, 1e-4);
}

TEST(HistogramAxes, RefuseWhatHasNoPeak) {
    // curve_axis() has a peak of 1.0, so it is the kind that fails this condition and not the
    // peak.
    EXPECT_DEATH(reference_white(curve_axis()),
                 palomir::testing::contract_report(
                     "axis.kind != HistogramAxis::Kind::curve && axis.peak > 0.0",
                     "the axis reaches a peak"));
    // Zero stops would make the peak 2^0 = 1, which is SDR white itself and leaves no range above
    // it.
    EXPECT_DEATH(photo_axis(k_linear_srgb, 0.0),
                 palomir::testing::contract_report("stops > 0.0",
                                                   "the photo's axis reaches above SDR white"));
}

// The samples a frame may hold: every half float, and floats of a million
// bit patterns spread over the whole range (infinities, NaN and subnormals
// among them).
std::vector<float> every_kind_of_sample() {
    std::vector<float> samples;
    for (std::uint32_t bits = 0; bits < 65536; ++bits) {
        samples.push_back(kernels::half_to_float(static_cast<std::uint16_t>(bits)));
    }
    std::uint32_t state = 12345;
    for (int i = 0; i < 1000000; ++i) {
        // Unsigned arithmetic wraps at 2^32. The multiplier is one more than a multiple of 4 and
        // the increment is odd, so the state does not repeat within 2^32 steps and the million
        // patterns are distinct. The fixed seed gives the same samples on each run.
        state = state * 1664525u + 1013904223u;
        float f;
        std::memcpy(&f, &state, sizeof f);
        samples.push_back(f);
    }
    return samples;
}

TEST(FrameThresholds, GiveTheOutcomesOfTheAxisDefinition) {
    const std::vector<float> samples = every_kind_of_sample();
    for (const HistogramAxis& axis :
         {display_axis(k_linear_srgb, 1.0),
          display_axis({OutputPrimaries::display_p3, TransferFunction::srgb}, 2.5),
          display_axis({OutputPrimaries::adobe_rgb, TransferFunction::adobe_rgb}, 1.0),
          curve_axis(), photo_axis({OutputPrimaries::rec2020, TransferFunction::linear}, 2.0),
          photo_axis({OutputPrimaries::srgb, TransferFunction::srgb}, 3.5)}) {
        const auto kind = static_cast<std::uint32_t>(axis.kind);
        const auto transfer = static_cast<std::uint32_t>(axis.transfer);
        // The kernels take the peak as a float, so the tables and the direct formula get the same
        // rounded value; a double on one side could move a bin edge.
        const auto peak = static_cast<float>(axis.peak);
        const auto t = std::make_unique<kernels::FrameThresholds>();
        // The luminance weights go only to the table builder. The direct calls below do not
        // receive them, so the comparison is of bin edges and not of weighting.
        kernels::frame_thresholds({0, 0, 1, 1, kind, transfer, peak, {0.3f, 0.6f, 0.1f}}, *t);
        std::size_t mismatches = 0;
        for (const float s : samples) {
            const kernels::SampleOutcome direct = kernels::frame_sample(s, transfer, kind, peak);
            const std::uint32_t luminance = kernels::frame_luminance_bin(s, kind, peak);
            // The formula, the thresholds and the lookup that also takes a start table must name
            // the same bin, on the channel scale and on the luminance scale, which takes no
            // transfer. Clipping is compared between the formula and the thresholds.
            if (direct.bin != kernels::frame_threshold_bin(t->channel, s) ||
                direct.bin != kernels::frame_lookup_bin(t->channel, t->channel_start, s) ||
                direct.clipping != kernels::frame_threshold_clipping(*t, s) ||
                luminance != kernels::frame_threshold_bin(t->luminance, s) ||
                luminance != kernels::frame_lookup_bin(t->luminance, t->luminance_start, s)) {
                ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0u) << "axis " << kind << ", transfer " << transfer << ", peak "
                                  << peak;
    }
}

TEST(FrameHistogramReference, BinsAndClipsTheWorkedValues) {
    const HistogramAxis display = display_axis(k_linear_srgb, 1.0);
    const HistogramAxis curve = curve_axis();
    const HistogramAxis photo = photo_axis(k_linear_srgb, 2.0);
    // Display 0.5 encodes to about 0.7354 and lands in bin 188. On the curve, grey at 160 and the
    // top six stops higher agree with 16 bins a stop: 160 + 6 * 16 = 256, held to 255. On the
    // photo axis white is at 0.75 * 256 = 192 and two stops share the other 64 bins, so one stop
    // up is 192 + 32 = 224.
    const struct {
        const char* what;
        HistogramAxis axis;
        float value;
        std::size_t bin;
        std::uint64_t low;
        std::uint64_t high;
    } cases[] = {
        {"display white", display, 1.0f, 255, 0, 1},
        {"display half", display, 0.5f, 188, 0, 0},
        {"display below 8-bit black", display, 0.0001f, 0, 1, 0},
        {"display above black", display, 0.001f, 3, 0, 0},
        {"curve middle grey", curve, 0.1845f, 160, 0, 0},
        {"curve top", curve, 0.1845f * 64.0f, 255, 0, 0},
        {"curve above the top", curve, 0.1845f * 64.0f * 1.001f, 255, 0, 1},
        {"curve below the bottom", curve, 0.1845f / 2048.0f, 0, 1, 0},
        {"photo SDR white", photo, 1.0f, 192, 0, 0},
        {"photo peak", photo, 4.0f, 255, 0, 1},
        {"photo one stop up", photo, 2.0f, 224, 0, 0},
        {"display negative", display, -0.25f, 0, 1, 0},
        {"curve negative", curve, -0.25f, 0, 1, 0},
        {"photo zero", photo, 0.0f, 0, 1, 0},
    };
    for (const auto& c : cases) {
        const FrameHistogram h = grey_pixel(c.value, c.axis);
        EXPECT_EQ(red_bin(h), c.bin) << c.what;
        EXPECT_EQ(h.green, h.red) << c.what;
        EXPECT_EQ(h.blue, h.red) << c.what;
        EXPECT_EQ(h.low, (std::array<std::uint64_t, 3>{c.low, c.low, c.low})) << c.what;
        // Bin 255 alone does not mean clipping: the curve's top value lands there without counting
        // as high, and it takes a value past the top to do so, while the photo and display cases
        // count the peak itself.
        EXPECT_EQ(h.high, (std::array<std::uint64_t, 3>{c.high, c.high, c.high})) << c.what;
        EXPECT_EQ(h.pixels, 1u) << c.what;
    }
}

TEST(FrameHistogramReference, DecodesTheTransferAndWeighsLuminance) {
    // sRGB-encoded 0.6 is linear 0.318, which the display axis encodes back.
    const FrameHistogram srgb =
        grey_pixel(0.6f, display_axis({OutputPrimaries::srgb, TransferFunction::srgb}, 1.0));
    // The two curves cancel at a peak of 1, so the bin is that of 0.6 itself. Without the
    // decoding, 0.6 would be encoded a second time to about 0.798 and land above bin 200.
    EXPECT_EQ(red_bin(srgb), 153u);
    // Adobe RGB's curve keeps the sign: -0.5 decodes below 0.
    const FrameHistogram adobe = grey_pixel(
        -0.5f, display_axis({OutputPrimaries::adobe_rgb, TransferFunction::adobe_rgb}, 1.0));
    EXPECT_EQ(adobe.low[0], 1u);
    EXPECT_EQ(adobe.red[0], 1u);

    // Pure red 1.0 has luminance 0.2126 on sRGB primaries: bin of 0.2126.
    const HistogramAxis display = display_axis(k_linear_srgb, 1.0);
    const std::vector<float> red{1.0f, 0.0f, 0.0f, 1.0f};
    const FrameHistogram h = frame_histogram_reference(red, {1, 1}, {0, 0, 1, 1}, display);
    // The expected bin comes from a grey pixel whose channels equal the red weight, so the test
    // needs no bin number worked out by hand.
    const FrameHistogram grey = grey_pixel(static_cast<float>(display.luminance[0]), display);
    EXPECT_EQ(h.luminance, grey.red);
    EXPECT_EQ(h.green[0], 1u);
    EXPECT_EQ(h.low, (std::array<std::uint64_t, 3>{0, 1, 1}));
    EXPECT_EQ(h.high, (std::array<std::uint64_t, 3>{1, 0, 0}));
}

TEST(FrameHistogramReference, CountsOnlyTheRegion) {
    // A 3 x 2 image whose middle column is white; the region is that column.
    std::vector<float> samples(3 * 2 * 4, 0.5f);
    for (std::uint32_t y = 0; y < 2; ++y) {
        // The channel loop stops at 3, so alpha stays 0.5. For y = 1 the index is 4 * (1 * 3 + 1)
        // = 16, the middle pixel of the second row.
        for (std::size_t c = 0; c < 3; ++c) samples[4 * (y * 3 + 1) + c] = 1.0f;
    }
    const FrameHistogram h =
        frame_histogram_reference(samples, {3, 2}, {1, 0, 1, 2}, display_axis(k_linear_srgb, 1.0));
    EXPECT_EQ(h.pixels, 2u);
    EXPECT_EQ(h.red[255], 2u);
    // The grey of the outer columns would land in bin 188, so a count there would mean that pixels
    // outside the region were read.
    EXPECT_EQ(h.red[188], 0u);
    EXPECT_EQ(h.high[1], 2u);
}

TEST(FrameHistogramReference, RefusesRegionsItCannotCount) {
    const std::vector<float> none;
    // 65536 * 65536 is 2^32, one more than a 32-bit count can hold. The empty sample vector shows
    // that this check comes before the one on the number of samples.
    EXPECT_DEATH(
        frame_histogram_reference(none, {65536, 65536}, {0, 0, 65536, 65536}, curve_axis()),
        "the counts fit 32 bits");
    const std::vector<float> pixel(4, 0.5f);
    EXPECT_DEATH(frame_histogram_reference(pixel, {1, 1}, {0, 0, 2, 1}, curve_axis()),
                 "the region lies within the image");
    EXPECT_DEATH(frame_histogram_reference(pixel, {1, 1}, {0, 0, 0, 0}, curve_axis()),
                 "the region lies within the image");
    EXPECT_DEATH(
        frame_histogram_reference(pixel, {1, 1}, {0, 0, 1, 1}, display_axis(k_linear_srgb, 0.0)),
        "the display axis reaches a peak");
    // A 2 x 1 image needs 8 floats and 4 are given, although the region itself would fit in them.
    EXPECT_DEATH(frame_histogram_reference(pixel, {2, 1}, {0, 0, 1, 1}, curve_axis()),
                 "the samples are the image's");
}

TEST(ClippingMapReference, MarksBlackAndWhiteClipping) {
    const std::vector<float> samples{
        0.0f, 0.0001f, 0.5f,  0.3f,  // black, below 8-bit black, inside
        1.0f, 0.999f,  0.99f, 0.7f,  // white, within half a step of white, inside
    };
    const std::vector<float> map =
        clipping_map_reference(samples, {2, 1}, display_axis(k_linear_srgb, 1.0));
    // Each channel is marked by itself: -1 for black, 1 for white, 0 between. The fourth value is
    // a constant 1 and not the input's 0.3 or 0.7. The value 0.999 encodes to about 254.89 of 255,
    // past 254.5, and is marked; 0.99 encodes to about 253.88 and is not.
    const std::vector<float> expected{-1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    EXPECT_EQ(map, expected);
    EXPECT_DEATH(clipping_map_reference(samples, {2, 1}, photo_axis(k_linear_srgb, 1.0)),
                 "a clipping map is taken on the display axis");
}

// A frame texture of `width` x `height` in `format`, filled with values from
// -0.25 to 4.75, and the float samples it holds (after rounding to halves).
struct Frame {
    Frame(palomir::testing::OperatorRig& rig, std::uint32_t width, std::uint32_t height,
          gpu::PixelFormat format)
        : size{width, height} {
        const pipeline::ImageDescriptor descriptor =
            palomir::testing::image_descriptor(width, height);
        samples = palomir::testing::pattern_values(descriptor, 7);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // A stride of 5 against 4 channels moves on by one channel at each step, so the
            // enlarged values reach all four channels.
            if (i % 5 == 0) samples[i] *= 4.0f;
        }
        Result<gpu::Texture> created =
            rig.device().create_texture({width, height, format, gpu::StorageMode::shared,
                                         gpu::TextureUsage::shader_read, "frame"});
        PALOMIR_CHECK(created.ok(), "the test frame is made");
        texture.emplace(std::move(created).value());
        if (format == gpu::PixelFormat::rgba16_float) {
            std::vector<std::uint16_t> halves(samples.size());
            // The round trip replaces the samples by what the half texture can hold. Without it
            // the reference would bin unrounded values and could differ from the analyzer near a
            // bin edge.
            kernels::floats_to_halves(samples.data(), halves.data(), samples.size());
            kernels::halves_to_floats(halves.data(), samples.data(), samples.size());
            texture->write_pixels(std::as_bytes(std::span(halves)));
        } else {
            texture->write_pixels(std::as_bytes(std::span(samples)));
        }
    }

    ImageSize size;
    std::vector<float> samples;
    std::optional<gpu::Texture> texture;
};

std::vector<HistogramAxis> analysed_axes() {
    return {display_axis(k_linear_srgb, 1.0),
            display_axis({OutputPrimaries::display_p3, TransferFunction::srgb}, 2.5),
            display_axis({OutputPrimaries::adobe_rgb, TransferFunction::adobe_rgb}, 1.0),
            curve_axis(), photo_axis({OutputPrimaries::rec2020, TransferFunction::linear}, 2.0)};
}

TEST(FrameAnalyzer, HistogramsMatchTheReference) {
    palomir::testing::OperatorRig rig;
    // One analyzer serves both formats and all axes and regions, so state left over from an
    // earlier call could show as a mismatch.
    Result<FrameAnalyzer> analyzer = FrameAnalyzer::create(rig.device(), rig.kernels());
    ASSERT_TRUE(analyzer.ok()) << describe_error(analyzer.error());
    for (const gpu::PixelFormat format :
         {gpu::PixelFormat::rgba32_float, gpu::PixelFormat::rgba16_float}) {
        Frame frame(rig, 301, 37, format);
        for (const HistogramAxis& axis : analysed_axes()) {
            for (const PixelRegion& region : palomir::testing::region_table(frame.size)) {
                Result<FrameHistogram> measured = analyzer->histogram(*frame.texture, region, axis);
                ASSERT_TRUE(measured.ok()) << describe_error(measured.error());
                EXPECT_EQ(*measured,
                          frame_histogram_reference(frame.samples, frame.size, region, axis))
                    << region.width << "x" << region.height << " at (" << region.x << ", "
                    << region.y << "), axis " << static_cast<int>(axis.kind);
            }
        }
    }
}

TEST(FrameAnalyzer, ClippingMapsMatchTheReference) {
    palomir::testing::OperatorRig rig;
    Result<FrameAnalyzer> analyzer = FrameAnalyzer::create(rig.device(), rig.kernels());
    ASSERT_TRUE(analyzer.ok()) << describe_error(analyzer.error());
    for (const gpu::PixelFormat format :
         {gpu::PixelFormat::rgba32_float, gpu::PixelFormat::rgba16_float}) {
        Frame frame(rig, 97, 41, format);
        for (const HistogramAxis& axis :
             {display_axis(k_linear_srgb, 1.0),
              display_axis({OutputPrimaries::srgb, TransferFunction::srgb}, 2.0)}) {
            const std::vector<float> reference =
                clipping_map_reference(frame.samples, frame.size, axis);
            for (const PixelRegion& region : palomir::testing::region_table(frame.size)) {
                // The map must have exactly the region's size, so a new one is made for each
                // region.
                Result<gpu::Texture> map = rig.device().create_texture(
                    {region.width, region.height, gpu::PixelFormat::rgba32_float,
                     gpu::StorageMode::shared, gpu::TextureUsage::shader_write, "clipping map"});
                ASSERT_TRUE(map.ok());
                const Status marked = analyzer->clipping_map(*frame.texture, region, *map, axis);
                ASSERT_TRUE(marked.ok()) << describe_error(marked.error());
                std::vector<float> texels(std::size_t{region.width} * region.height * 4);
                map->read_pixels(std::as_writable_bytes(std::span(texels)));
                std::size_t mismatches = 0;
                for (std::uint32_t gy = 0; gy < region.height; ++gy) {
                    for (std::uint32_t gx = 0; gx < region.width; ++gx) {
                        // The reference is indexed by frame position and the map by region
                        // position. For a region at (3, 2) in the frame 97 wide, texel (1, 0) is
                        // compared with the reference from float 4 * (2 * 97 + 3 + 1) = 792, while
                        // its own data starts at float 4.
                        const std::size_t from =
                            4 * ((std::size_t{region.y} + gy) * frame.size.width + region.x + gx);
                        const std::size_t to = 4 * (std::size_t{gy} * region.width + gx);
                        if (!palomir::testing::same_bits(std::span(texels).subspan(to, 4),
                                                         std::span(reference).subspan(from, 4)))
                            ++mismatches;
                    }
                }
                EXPECT_EQ(mismatches, 0u) << region.width << "x" << region.height << " at ("
                                          << region.x << ", " << region.y << ")";
            }
        }
    }
}

TEST(FrameAnalyzer, RefusesMisusedRegionsAndMaps) {
    palomir::testing::OperatorRig rig;
    Result<FrameAnalyzer> analyzer = FrameAnalyzer::create(rig.device(), rig.kernels());
    ASSERT_TRUE(analyzer.ok());
    Frame frame(rig, 8, 4, gpu::PixelFormat::rgba32_float);
    Result<gpu::Texture> map =
        rig.device().create_texture({4, 4, gpu::PixelFormat::rgba32_float, gpu::StorageMode::shared,
                                     gpu::TextureUsage::shader_write, "clipping map"});
    ASSERT_TRUE(map.ok());
    const HistogramAxis display = display_axis(k_linear_srgb, 1.0);
    // This region also leaves the 8 x 4 frame, so the expected message shows that the count is
    // checked first.
    EXPECT_DEATH((void)analyzer->histogram(*frame.texture, {0, 0, 65536, 65536}, display),
                 "the counts fit 32 bits");
    EXPECT_DEATH((void)analyzer->histogram(*frame.texture, {5, 0, 4, 4}, display),
                 "the region lies within the image");
    EXPECT_DEATH((void)analyzer->clipping_map(*frame.texture, {0, 0, 4, 3}, *map, display),
                 "the map is the region's size");
    // Region and map fit each other here, which leaves the axis as the one reason to stop.
    EXPECT_DEATH((void)analyzer->clipping_map(*frame.texture, {0, 0, 4, 4}, *map, curve_axis()),
                 "a clipping map is taken on the display axis");
}

}  // namespace
}  // namespace palomir::operators
