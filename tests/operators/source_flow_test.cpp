// Real files from source node to the linear working space: a LinearRaw DNG,
// a mosaic DNG and a picture, each rendered through the executor.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/io/raw_decoder.hpp"
#include "palomir/kernels/half.hpp"
#include "palomir/operators/camera_color.hpp"
#include "palomir/operators/chromatic_adaptation.hpp"
#include "palomir/operators/lens_vignetting.hpp"
#include "palomir/operators/picture_source.hpp"
#include "palomir/operators/raw_source.hpp"
#include "raw_fixture.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelRegion;

using palomir::testing::raw_fixture;

// A region at odd coordinates, cut into many tiles, rendered through the
// executor, must equal the CPU twins' values.
void expect_region_matches(palomir::testing::OperatorRig& rig, const Graph& graph, NodeId node,
                           const PixelRegion& region) {
    const Result<pipeline::CpuImage> rendered = rig.render(graph, node, region, 16);
    ASSERT_TRUE(rendered.ok()) << rendered.error().message();
    EXPECT_TRUE(palomir::testing::same_image(
        *rendered, palomir::testing::reference_render(graph, node, region)));
}

// The file is decoded, wrapped in a source node and balanced from its own as-shot white. The
// result must be a four-channel scene-linear image of the decoded size with its white at 1.
TEST(SourceFlow, ALinearRawDngReachesTheWorkingSpace) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("canon_eos_6d_linearraw_lossy.dng");
    const std::vector<std::byte> bytes = raw_fixture("canon_eos_6d_linearraw_lossy.dng");
    ASSERT_FALSE(bytes.empty());
    io::RawImage image = io::decode_raw(bytes, "dng").value();
    // The size and the as-shot white are read now because image is moved into the source below.
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    const color::Chromaticity as_shot = as_shot_chromaticity(image).value();

    palomir::testing::OperatorRig rig;
    const std::shared_ptr<const RawSource> source =
        make_raw_source(rig.device(), std::move(image), hash_bytes(bytes)).value();
    ASSERT_TRUE(source->developed());
    Graph graph;
    const NodeId raw = *graph.add(std::make_shared<RawSourceNode>(source), {});
    const NodeId balanced = *graph.add(
        std::make_shared<ChromaticAdaptationNode>(chromatic_adaptation_data(as_shot).value()),
        std::span(&raw, 1));
    const ImageDescriptor descriptor = graph.descriptor(balanced);
    EXPECT_EQ(descriptor.size, (pipeline::ImageSize{width, height}));
    EXPECT_EQ(descriptor.layout, pipeline::PixelLayout::four_channel);
    EXPECT_EQ(descriptor.encoding, pipeline::PixelEncoding::scene_linear);
    EXPECT_EQ(descriptor.white, 1.0f);

    expect_region_matches(rig, graph, balanced, {301, 207, 93, 61});
    // This region ends exactly at the bottom right corner of the image, where tiles are cut short
    // by both edges.
    expect_region_matches(rig, graph, balanced, {width - 37, height - 19, 37, 19});

    // A developed photo: finite values, opaque, mostly within the white, and
    // not a blank frame.
    const pipeline::CpuImage all =
        palomir::testing::reference_render(graph, balanced, {0, 0, width, height});
    double sum = 0.0;
    std::size_t above_white = 0;
    for (std::size_t i = 0; i < all.values.size(); i += 4) {
        for (std::size_t k = 0; k < 3; ++k) {
            // Checked before adding, since one NaN would make the whole sum and the mean NaN.
            ASSERT_TRUE(std::isfinite(all.values[i + k])) << i;
            sum += all.values[i + k];
            above_white += all.values[i + k] > 1.5f ? 1 : 0;
        }
        ASSERT_EQ(all.values[i + 3], 1.0f) << i;
    }
    // The 3.0 comes first so that the product is formed in double and cannot wrap in 32 bits.
    const double mean = sum / (3.0 * width * height);
    EXPECT_GT(mean, 0.01);
    EXPECT_LT(mean, 0.9);
    // values.size() counts alpha too, so for 10000 pixels the limit is 400 of 30000 colour values,
    // about 1.3 percent.
    EXPECT_LT(above_white, all.values.size() / 100);
}

// The source node alone must hand out the sensor's numbers as they are, with no black level taken
// off and no scaling to the white.
TEST(SourceFlow, AMosaicDngKeepsItsRawValues) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_bayer_rggb_1200.dng");
    const std::vector<std::byte> bytes = raw_fixture("synthetic_bayer_rggb_1200.dng");
    ASSERT_FALSE(bytes.empty());
    io::RawImage image = io::decode_raw(bytes, "dng").value();
    // A copy, because the decoded image is moved into the source before its samples are compared.
    const std::vector<std::uint16_t> samples(image.uint16_samples().begin(),
                                             image.uint16_samples().end());
    const std::uint32_t width = image.width;

    palomir::testing::OperatorRig rig;
    const std::shared_ptr<const RawSource> source =
        make_raw_source(rig.device(), std::move(image), hash_bytes(bytes)).value();
    Graph graph;
    const NodeId raw = *graph.add(std::make_shared<RawSourceNode>(source), {});
    const ImageDescriptor descriptor = graph.descriptor(raw);
    EXPECT_EQ(descriptor.encoding, pipeline::PixelEncoding::raw_sensor);
    EXPECT_EQ(descriptor.white, 16383.0f);
    ASSERT_TRUE(descriptor.cfa.has_value());

    // Both origins are odd, so the region starts on another Bayer phase than the image does.
    // Swapped or shifted coordinates would then show up as wrong values.
    const PixelRegion region{511, 303, 77, 45};
    const pipeline::CpuImage rendered = rig.render(graph, raw, region, 16).value();
    for (std::uint32_t y = 0; y < region.height; ++y) {
        for (std::uint32_t x = 0; x < region.width; ++x) {
            // A mosaic has one value per photosite, so the index has no channel factor. The first
            // value compares with the sample at row 303, column 511. Each 16-bit integer has an
            // exact float, so equality is fair here; the std::size_t factor keeps the product out
            // of 32-bit arithmetic.
            ASSERT_EQ(rendered.values[std::size_t{y} * region.width + x],
                      static_cast<float>(samples[std::size_t{region.y + y} * width + region.x + x]))
                << x << ", " << y;
        }
    }
}

// The values go through the encoder, the decoder, the source node and an adaptation that changes
// nothing, so they can be compared with the numbers written here. A vignetting correction is then
// added on top and checked by its effect.
TEST(SourceFlow, APictureReachesTheWorkingSpace) {
    // A 16-bit linear Rec.2020 PNG: decoded, its values come back as written.
    constexpr std::uint32_t width = 48;
    constexpr std::uint32_t height = 32;
    io::OutputPicture written;
    written.width = width;
    written.height = height;
    written.bits = 16;
    std::vector<float> expected;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The factors keep the channels in 16 bits without wrapping: at most 47 * 1365 =
            // 64155, 31 * 2047 = 63457 and 47 * 31 * 37 = 53909. Each channel varies differently,
            // so swapped channels or axes are noticed.
            const std::uint16_t rgb[3] = {static_cast<std::uint16_t>(x * 1365),
                                          static_cast<std::uint16_t>(y * 2047),
                                          static_cast<std::uint16_t>((x * y * 37) % 65536)};
            for (const std::uint16_t value : rgb) {
                // Samples are stored low byte first: 1365 is 0x0555 and is written as 0x55, 0x05.
                written.samples.push_back(static_cast<std::uint8_t>(value & 0xff));
                written.samples.push_back(static_cast<std::uint8_t>(value >> 8));
                expected.push_back(static_cast<float>(value) / 65535.0f);
            }
            // The written picture has three channels, but the graph delivers four, with alpha at
            // 1.
            expected.push_back(1.0f);
        }
    }
    const std::vector<std::uint8_t> png =
        io::encode_picture(written, io::PictureFormat::png, io::PictureColor::linear_rec2020, {},
                           1.0f)
            .value();
    // bytes only views png, so png has to live until the last use of bytes, which is the hash
    // below.
    const std::span<const std::byte> bytes = std::as_bytes(std::span(png));
    io::Image picture = io::decode_with_image_io(bytes, io::SampleType::float32).value();

    palomir::testing::OperatorRig rig;
    const std::shared_ptr<const PictureSource> source =
        make_picture_source(rig.device(), std::move(picture), hash_bytes(bytes)).value();
    Graph graph;
    const NodeId decoded = *graph.add(std::make_shared<PictureSourceNode>(source), {});
    // White balance "as shot" of a picture is the D65 white: nothing changes.
    const NodeId balanced = *graph.add(std::make_shared<ChromaticAdaptationNode>(
                                           chromatic_adaptation_data(color::k_d65_white).value()),
                                       std::span(&decoded, 1));
    io::LensCorrection lens;
    // Light falls from 1.0 at the centre to 0.6 at radius 1. The centre lies off the middle, by
    // different amounts to the right and down, so a correction that ignores it or swaps its axes
    // differs.
    lens.vignetting = io::RadialProfile{{0.0, 1.0}, {1.0, 0.6}};
    lens.vignetting_centre = {0.45, 0.55};
    const NodeId corrected =
        *graph.add(std::make_shared<LensVignettingNode>(lens_vignetting_data(lens).value().value()),
                   std::span(&balanced, 1));

    // The sizes must agree before the loop, which indexes both arrays. The tolerance of 1e-3 is
    // about 65 steps of 1/65535.
    const pipeline::CpuImage plain = rig.render(graph, balanced, {0, 0, width, height}, 16).value();
    ASSERT_EQ(plain.values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NEAR(plain.values[i], expected[i], 1e-3f) << i;
    }
    // The reference is rendered from the node before the adaptation, so agreement shows that
    // adapting from D65 leaves the picture as it was.
    const pipeline::CpuImage source_values =
        palomir::testing::reference_render(graph, decoded, {0, 0, width, height});
    EXPECT_TRUE(palomir::testing::same_image(plain, source_values));

    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, corrected));
    const pipeline::CpuImage brightened =
        rig.render(graph, corrected, {0, 0, width, height}, 16).value();
    // Brighter towards the corners, alpha kept.
    const std::size_t corner = 4 * (std::size_t{width} * height - 1);
    EXPECT_GT(brightened.values[corner], plain.values[corner]);
    EXPECT_EQ(brightened.values[corner + 3], 1.0f);
}

}  // namespace
}  // namespace palomir::operators
