/*
 * Checks the measurement of how many stops a picture reaches above white, and the HDR rendition
 * that carries this headroom with unclamped linear values and luminance weights. The first two
 * tests measure packed RGB buffers directly; the others turn RGBA pixels into a plan and render it
 * through the rig's executor. Expected headrooms come from bins 1/64 stop wide, summed from the
 * brightest down until they hold a thousandth of the pixels.
 */
#include "palomir/engine/hdr_rendition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "band_rig.hpp"

namespace palomir::engine {
namespace {

// `total` pixels of which `bright` have `value` as their largest channel (in
// green) and the rest are mid grey.
std::vector<float> pixels_with(std::size_t total, std::size_t bright, float value) {
    std::vector<float> values(total * 3, 0.5f);
    for (std::size_t pixel = 0; pixel < bright; ++pixel) {
        // Offset 1 is green in packed RGB. `bright` must not exceed `total`, as the write is
        // unchecked.
        values[pixel * 3 + 1] = value;
    }
    return values;
}

struct HeadroomCase {
    const char* what;
    std::size_t total;
    std::size_t bright;
    float value;
    double headroom;
};

// A value v above white falls in bin floor(64 · log2 v): 2.0 is one stop, bin 64, upper edge
// 65/64. Edges under 1/16 stop count as 0, so bin 2 (3/64) gives 0 and bin 3 (4/64) gives 0.0625.
// Multiples of 1/64 are exact in a double, which is why EXPECT_EQ fits.
TEST(HdrHeadroomStops, IsTheUpperEdgeOfTheBrightestBinHoldingATenthOfAPercent) {
    const HeadroomCase cases[] = {
        {"nothing above white", 1000, 0, 1.0f, 0.0},
        {"fewer than a thousandth above white", 10000, 9, 4.0f, 0.0},
        {"exactly a thousandth at 2", 10000, 10, 2.0f, 65.0 / 64.0},
        {"one pixel of a thousand reaches the threshold", 1000, 1, 2.0f, 65.0 / 64.0},
        {"16 and above land in the last bin", 1000, 5, 1000.0f, 4.0},
        {"bin 2 is below a sixteenth of a stop", 1000, 5, std::exp2(2.5f / 64.0f), 0.0},
        {"bin 3 is a sixteenth of a stop", 1000, 5, std::exp2(3.5f / 64.0f), 0.0625},
        {"NaN is never above white", 1000, 5, std::numeric_limits<float>::quiet_NaN(), 0.0},
    };
    for (const HeadroomCase& one : cases) {
        EXPECT_EQ(hdr_headroom_stops(pixels_with(one.total, one.bright, one.value)), one.headroom)
            << one.what;
    }
}

TEST(HdrHeadroomStops, CountsFromTheBrightestBinDownwards) {
    // Two pixels at 8 (bin 192) stay below the threshold of 3 pixels (of
    // 3000); one more at 2 (bin 64) brings the running sum to it there.
    std::vector<float> values = pixels_with(3000, 2, 8.0f);
    // Red of a pixel past the two bright ones: the largest channel counts, whichever it is.
    values[10 * 3] = 2.0f;
    EXPECT_EQ(hdr_headroom_stops(values), 65.0 / 64.0);
}

TEST(RenderHdrRendition, KeepsTheLinearValuesUnclampedAndMeasuresThem) {
    palomir::testing::BandRig bands;
    // 2 × 1000 pixels, 4 of them at 4 (two stops): enough for the threshold of 2.
    std::vector<float> pixels(std::size_t{2} * 1000 * 4, 0.25f);
    for (std::size_t pixel = 0; pixel < 4; ++pixel) {
        pixels[pixel * 4] = 4.0f;
    }
    // Four floats per pixel go in and three come out, so this blue value is read back at 5 * 3 +
    // 2.
    pixels[5 * 4 + 2] = -0.5f;
    const RenderPlan plan = bands.plan_of(pixels, 2);
    std::vector<double> fractions;
    const Result<io::HdrRendition> rendition = detail::render_hdr_rendition(
        bands.executor, plan, {.tile_size = 256}, pipeline::OutputPrimaries::display_p3,
        CancellationToken(), [&](double fraction) { fractions.push_back(fraction); });
    ASSERT_TRUE(rendition.ok()) << describe_error(rendition.error());
    ASSERT_EQ(rendition->values.size(), std::size_t{2} * 1000 * 3);
    EXPECT_EQ(rendition->values[0], 4.0f);
    EXPECT_EQ(rendition->values[5 * 3 + 2], -0.5f);
    EXPECT_EQ(rendition->values[7 * 3 + 1], 0.25f);
    // 4.0 is two stops, bin 128, with its upper edge at 129/64.
    EXPECT_EQ(rendition->headroom, 129.0 / 64.0);
    // The 1000 rows are rendered in bands of 256, so progress follows 256, 512, 768 and 1000
    // finished rows.
    EXPECT_EQ(fractions, (std::vector<double>{0.256, 0.512, 0.768, 1.0}));
    // Display P3's Y row with the D65 white.
    EXPECT_NEAR(rendition->luminance[0], 0.2290, 1e-4);
    EXPECT_NEAR(rendition->luminance[1], 0.6917, 1e-4);
    EXPECT_NEAR(rendition->luminance[2], 0.0793, 1e-4);
}

TEST(RenderHdrRendition, TheLuminanceWeightsFollowThePrimaries) {
    palomir::testing::BandRig bands;
    const RenderPlan plan = bands.plan_of(std::vector<float>(16, 0.5f), 2);
    const Result<io::HdrRendition> rec2020 =
        detail::render_hdr_rendition(bands.executor, plan, {.tile_size = 256},
                                     pipeline::OutputPrimaries::rec2020, CancellationToken(), {});
    ASSERT_TRUE(rec2020.ok()) << describe_error(rec2020.error());
    EXPECT_NEAR(rec2020->luminance[0], 0.2627, 1e-4);
    EXPECT_NEAR(rec2020->luminance[1], 0.6780, 1e-4);
    EXPECT_NEAR(rec2020->luminance[2], 0.0593, 1e-4);
    // White has luminance 1, so the three weights add up to 1.
    EXPECT_NEAR(rec2020->luminance[0] + rec2020->luminance[1] + rec2020->luminance[2], 1.0, 1e-9);
    EXPECT_EQ(rec2020->headroom, 0.0);
}

}  // namespace
}  // namespace palomir::engine
