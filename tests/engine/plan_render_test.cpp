// Default documents of real RAW files and of a picture, planned and rendered
// end to end into 8-bit pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine {
namespace {

// Renders the plan's sink and checks it is a usable display picture; returns
// it quantised to 8 bits a channel.
io::OutputPicture render_to_8_bits(palomir::testing::OperatorRig& rig, const RenderPlan& planned) {
    const pipeline::PixelRegion whole = pipeline::bounds(planned.output_size);
    Result<pipeline::CpuImage> rendered = rig.render(planned.graph, planned.sink, whole, 512);
    EXPECT_TRUE(rendered.ok()) << describe_error(rendered.error());
    // The helper returns a value, so a fatal gtest assertion, which needs a void function, cannot
    // stop it here. It hands back an empty picture instead, and callers assert on the samples
    // before they measure anything.
    if (!rendered.ok()) {
        return {};
    }
    const pipeline::CpuImage& image = rendered.value();
    // The values are already display encoded in these primaries, which is why the code below just
    // scales them to bytes and the PNG test can label them display P3.
    EXPECT_EQ(image.descriptor.output_color,
              (pipeline::OutputColor{pipeline::OutputPrimaries::display_p3,
                                     pipeline::TransferFunction::srgb}));
    io::OutputPicture picture{.width = whole.width,
                              .height = whole.height,
                              .bits = 8,
                              .samples = {},
                              .hdr = std::nullopt};
    // Widening the width first makes the whole product a std::size_t, so it cannot wrap in 32
    // bits.
    picture.samples.reserve(std::size_t{whole.width} * whole.height * 3);
    std::size_t non_finite = 0;
    // The rendered image holds four floats a pixel and the picture three samples, so the fourth
    // float is skipped: pixel 2 reads values 8, 9 and 10.
    for (std::size_t pixel = 0; pixel < std::size_t{whole.width} * whole.height; ++pixel) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
            const float value = image.values[pixel * 4 + channel];
            // Bad values are counted and reported once after the loop, so a broken render does not
            // print a failure for thousands of samples.
            non_finite += std::isfinite(value) ? 0 : 1;
            // std::clamp passes NaN through and std::lround has no defined result for it, so a
            // non-finite value becomes 0 before both.
            const float clamped = std::clamp(std::isfinite(value) ? value : 0.0f, 0.0f, 1.0f);
            // Rounds to the nearest level, halves upwards: 0.5 gives 127.5 and is stored as 128.
            picture.samples.push_back(static_cast<std::uint8_t>(std::lround(clamped * 255.0f)));
        }
    }
    EXPECT_EQ(non_finite, 0U);
    return picture;
}

// Averages the samples of the three channels together, on the 0 to 255 scale. An empty picture
// gives 0.0 rather than a division by zero.
double mean_of(const io::OutputPicture& picture) {
    double sum = 0.0;
    for (const std::uint8_t sample : picture.samples) {
        sum += sample;
    }
    return picture.samples.empty() ? 0.0 : sum / static_cast<double>(picture.samples.size());
}

// Counts the different levels used, whichever channel they occur in. A flat grey picture gives 1,
// and one pixel of 10, 20, 30 gives 3; the result cannot exceed 256.
std::size_t distinct_of(const io::OutputPicture& picture) {
    std::vector<bool> seen(256, false);
    for (const std::uint8_t sample : picture.samples) {
        seen[sample] = true;
    }
    return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), true));
}

class PlanRender : public ::testing::TestWithParam<const char*> {};

// Follows one file through the whole chain: load, default document, plan at a quarter scale for 8
// bits, render, quantise and encode as PNG.
TEST_P(PlanRender, ADefaultDocumentRendersToAnEightBitPicture) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE(GetParam());
    palomir::testing::OperatorRig rig;
    const Source source = palomir::testing::raw_fixture(rig.device(), GetParam());
    const document::EditDocument document = palomir::testing::default_document_of(source);
    RenderRequest asked = palomir::testing::request(RenderPurpose::output, 0.25);
    asked.bits = 8;
    const Result<RenderPlan> planned = plan(source, document, asked, {}, {});
    ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
    // An 8-bit output request must put exactly one dither node in the graph.
    EXPECT_EQ(palomir::testing::count_nodes(planned.value().graph, "dither"), 1U);

    const io::OutputPicture picture = render_to_8_bits(rig, planned.value());
    // Stops here when the render failed, since the statistics of an empty picture would only add
    // misleading failures.
    ASSERT_FALSE(picture.samples.empty());
    // A real scene: neither black nor white, and not flat.
    EXPECT_GT(mean_of(picture), 5.0);
    EXPECT_LT(mean_of(picture), 250.0);
    // A picture that passes the mean check could still be one flat tone; more than 32 different
    // levels rules that out.
    EXPECT_GT(distinct_of(picture), 32U);
    const Result<std::vector<std::uint8_t>> png =
        io::encode_picture(picture, io::PictureFormat::png, io::PictureColor::display_p3, {}, 1.0f);
    ASSERT_TRUE(png.ok()) << describe_error(png.error());
    EXPECT_FALSE(png.value().empty());
}

INSTANTIATE_TEST_SUITE_P(RawFixtures, PlanRender,
                         ::testing::Values("nikon_d1.nef", "blackmagic_pocket_cinema_4k.dng",
                                           "canon_eos_6d_linearraw_lossy.dng",
                                           "synthetic_bayer_rggb_1200.dng",
                                           "synthetic_xtrans_1200.dng", "canon_eos_d30.crw",
                                           "nikon_coolscan_iv_scanner.nef"),
                         [](const auto& info) {
                             // gtest accepts only letters, digits and underscores in a parameter's
                             // test name, so the dot has to go: nikon_d1.nef becomes nikon_d1_nef.
                             // The names must also stay distinct after the replacement.
                             std::string name = info.param;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                                 '_');
                             return name;
                         });

TEST(PlanRenderMosaic, AnExportRendersTheViewportsPixels) {
    // The export keeps the demosaiced picture after its colour matrices, the
    // viewport at the demosaic; without output steps, the same pixels.
    palomir::testing::MissingRawFixtures missing;
    palomir::testing::OperatorRig rig;
    for (const char* file : {"synthetic_bayer_rggb_1200.dng", "synthetic_xtrans_1200.dng"}) {
        // A missing file is noted and passed over, so the other one is still compared; the test is
        // marked as skipped after the loop.
        if (missing.leave_out(file)) continue;
        SCOPED_TRACE(file);
        const Source source = palomir::testing::raw_fixture(rig.device(), file);
        const document::EditDocument document = palomir::testing::default_document_of(source);
        std::vector<std::vector<float>> pixels;
        // The order fixes the indices used below: pixels[0] is the viewport's render and pixels[1]
        // the export's.
        for (const RenderPurpose purpose : {RenderPurpose::viewport, RenderPurpose::output}) {
            const Result<RenderPlan> planned =
                plan(source, document, palomir::testing::request(purpose, 0.5), {}, {});
            ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
            const RenderPlan& rendered_plan = planned.value();
            Result<pipeline::CpuImage> rendered =
                rig.render(rendered_plan.graph, rendered_plan.sink,
                           pipeline::bounds(rendered_plan.output_size), 256);
            ASSERT_TRUE(rendered.ok()) << describe_error(rendered.error());
            // Takes the float buffer out of the result instead of copying it, which is why the
            // result is not const.
            pixels.push_back(std::move(rendered.value().values));
        }
        // Must be fatal: memcmp below reads as many bytes from the second buffer as the first one
        // holds.
        ASSERT_EQ(pixels[0].size(), pixels[1].size());
        // Compares bits, not values, so even 0.0 against -0.0 counts as a difference. The two
        // purposes must agree exactly, without a tolerance.
        EXPECT_EQ(std::memcmp(pixels[0].data(), pixels[1].data(), pixels[0].size() * sizeof(float)),
                  0);
    }
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
}

// The stored picture is 40 x 20 and its orientation asks for a quarter turn, so the plan must
// report 20 x 40 and the pixels must be turned the same way.
TEST(PlanRenderPicture, AnOrientedPictureRendersUpright) {
    palomir::testing::OperatorRig rig;
    const Source source =
        testing::picture_source(rig.device(), 40, 20, io::Orientation::quarter_clockwise);
    const Result<RenderPlan> planned =
        plan(source, palomir::testing::default_document_of(source),
             palomir::testing::request(RenderPurpose::viewport), {}, {});
    ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
    EXPECT_EQ(planned.value().output_size, (pipeline::ImageSize{20, 40}));
    const io::OutputPicture picture = render_to_8_bits(rig, planned.value());
    // The lambda below indexes without a bounds check, so the size of 2400 samples has to hold
    // first.
    ASSERT_EQ(picture.samples.size(), 20U * 40U * 3U);
    // Red grows along the stored rows, which run downwards once turned.
    const auto red = [&](std::uint32_t x, std::uint32_t y) {
        // Red is the first of three samples in a row-major picture 20 pixels wide: (10, 37) is at
        // (37 * 20 + 10) * 3 = 2250.
        return picture.samples[(std::size_t{y} * 20 + x) * 3];
    };
    // Both samples lie in one column, so a picture that was not turned would give no rise here,
    // and one turned the other way would give a fall.
    EXPECT_LT(red(10, 2), red(10, 37));
}

}  // namespace
}  // namespace palomir::engine
