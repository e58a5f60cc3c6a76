// HDR exports of real camera files: the JPEG file opens as an ordinary JPEG
// picture, the one the same export without HDR writes, and carries the gain
// map of the rendition measured above white.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_fixture.hpp"
#include "gain_map_reader.hpp"
#include "outside_tool.hpp"
#include "palomir/engine/export_render.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/io/xml.hpp"
#include "plan_fixture.hpp"
#include "raw_fixtures.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;

constexpr float k_quality = 0.9f;

// The photo exported at full size as an export writes a JPEG file: encoded
// while it renders without HDR, whole with it.
Status export_jpeg(Engine& engine, const fs::path& photo, const document::EditDocument& document,
                   bool hdr, const fs::path& target) {
    PictureOutput output;
    output.output_color = pipeline::output_color_of(io::PictureColor::srgb);
    output.bits_per_channel = 8;
    output.jpeg_quality = k_quality;
    output.hdr = hdr;
    Result<ExportedPicture> exported = engine.render_export(photo, document, {}, 1.0, output, {});
    if (!exported.ok()) return exported.error();
    if (exported->jpeg)
        return io::write_jpeg_stream(target, *exported->jpeg, exported->metadata, true);
    return io::write_picture(target, exported->picture, io::PictureFormat::jpeg,
                             io::PictureColor::srgb, exported->metadata, true, k_quality);
}

double srgb_code(double linear) {
    const double encoded =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return 255.0 * encoded;
}

double srgb_light(std::uint8_t code) {
    const double v = code / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The headroom in stops that the map picture, applied in full as readers
// apply it to each channel (gains from GainMapMin to GainMapMax through
// Gamma, with the offsets), takes the file's picture to: the brightest
// channel of the brightest pixel.
double applied_peak(const io::testing::DecodedJpeg& base, const io::testing::DecodedJpeg& map,
                    const io::testing::IsoGainMapMetadata& iso) {
    double peak = 0.0;
    for (std::size_t i = 0; i < map.samples.size(); ++i) {
        const double weight = std::pow(map.samples[i] / 255.0, 1.0 / iso.gamma);
        const double gain =
            std::exp2(iso.gain_map_min + weight * (iso.gain_map_max - iso.gain_map_min));
        for (std::size_t c = 0; c < 3; ++c) {
            const double light = srgb_light(base.samples[3 * i + c]);
            peak = std::max(peak, (light + iso.base_offset) * gain - iso.alternate_offset);
        }
    }
    return std::log2(peak);
}

// A RAW photo a stop brighter has deep shadows and highlights past white: the
// rendition adds the highlights and leaves the shadows as the
// picture has them, and its gain map, applied in full to the file's picture
// as readers decode it, reaches the headroom the file states and no further.
TEST(HdrExport, TheRenditionAddsHighlightsOnlyAndItsMapReachesTheStatedHeadroom) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_bayer_rggb_1200.dng");
    const fs::path photo = palomir::testing::raw_fixture_path("synthetic_bayer_rggb_1200.dng");
    const palomir::testing::TempDir folder;
    palomir::testing::EngineRig rig = palomir::testing::make_engine();
    ASSERT_NE(rig.engine, nullptr);
    Result<document::EditDocument> document = rig.engine->initial_document(photo);
    ASSERT_TRUE(document.ok()) << describe_error(document.error());
    palomir::testing::set_value(document.value(), "exposure", "exposure_ev", 1.0);

    PictureOutput output;
    output.output_color = pipeline::output_color_of(io::PictureColor::srgb);
    output.bits_per_channel = 8;
    output.hdr = true;
    // Without a quality the picture and its rendition come whole.
    const Result<ExportedPicture> exported =
        rig.engine->render_export(photo, document.value(), {}, 1.0, output, {});
    ASSERT_TRUE(exported.ok()) << describe_error(exported.error());
    const io::OutputPicture& picture = exported->picture;
    ASSERT_TRUE(picture.hdr.has_value());
    const std::vector<float>& rendition = picture.hdr->values;

    // Below middle grey the rendition is the picture, to its 8-bit steps and
    // its dither.
    std::size_t shadows = 0;
    for (std::size_t i = 0; i < rendition.size(); i += 3) {
        const float largest = std::max({rendition[i], rendition[i + 1], rendition[i + 2]});
        if (largest < 0.001f || largest > 0.17f) continue;
        ++shadows;
        for (std::size_t c = i; c < i + 3; ++c) {
            ASSERT_NEAR(srgb_code(rendition[c]), picture.samples[c], 1.5)
                << "sample " << c << ", rendition " << rendition[c];
        }
    }
    EXPECT_GT(shadows, rendition.size() / 300);
    // Between grey and where the picture clips, the rendition is nowhere
    // darker than the picture, to its 8-bit steps.
    std::size_t mid_tones = 0;
    for (std::size_t i = 0; i < rendition.size(); i += 3) {
        const std::uint8_t top =
            std::max({picture.samples[i], picture.samples[i + 1], picture.samples[i + 2]});
        double picture_light = 0.0;
        double rendition_light = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
            const double weight = picture.hdr->luminance[c];
            picture_light += weight * srgb_light(picture.samples[i + c]);
            rendition_light += weight * std::max(rendition[i + c], 0.0f);
        }
        if (picture_light < 0.18 || top >= 250) continue;
        ++mid_tones;
        ASSERT_GT(std::log2(rendition_light / picture_light), -0.03) << "pixel " << i / 3;
    }
    EXPECT_GT(mid_tones, rendition.size() / 300);

    const fs::path whole = folder.path() / "whole.jpg";
    ASSERT_TRUE(io::write_picture(whole, picture, io::PictureFormat::jpeg, io::PictureColor::srgb,
                                  exported->metadata, true, k_quality)
                    .ok());
    // As an export writes it: encoded as it renders.
    output.jpeg_quality = k_quality;
    const Result<ExportedPicture> streamed =
        rig.engine->render_export(photo, document.value(), {}, 1.0, output, {});
    ASSERT_TRUE(streamed.ok() && streamed->jpeg.has_value());
    const fs::path encoded = folder.path() / "streamed.jpg";
    ASSERT_TRUE(io::write_jpeg_stream(encoded, *streamed->jpeg, streamed->metadata, true).ok());
    for (const fs::path& written : {whole, encoded}) {
        SCOPED_TRACE(written.filename().string());
        const std::vector<std::uint8_t> file = io::testing::read_file_bytes(written);
        const std::optional<io::testing::MpIndex> index = io::testing::mp_index(file);
        ASSERT_TRUE(index.has_value()) << "no gain map was written";
        const auto base = io::testing::decode_jpeg(file);
        const auto map = io::testing::decode_jpeg(io::testing::mp_picture(file, *index, 1));
        ASSERT_TRUE(base && map);
        ASSERT_EQ(map->components, 1U);
        ASSERT_EQ(map->samples.size(), std::size_t{base->width} * base->height);
        const auto iso = io::testing::parse_iso_gain_map(
            io::testing::segments_with_prefix(io::testing::mp_picture(file, *index, 1), 0xE2,
                                              {"urn:iso:std:iso:ts:21496:-1\0", 28})
                .at(0));
        ASSERT_TRUE(iso && iso->full);
        // The stated headroom is the rendition's, or the little more that the
        // map reaches on the pictures as they are decoded: both are JPEG
        // pictures, the base with its colour at half resolution, and at sharp
        // edges some pixels come out brighter than the map was made for.
        EXPECT_GE(iso->alternate_headroom, picture.hdr->headroom);
        EXPECT_LT(iso->alternate_headroom, picture.hdr->headroom + 0.1);
        const double peak = applied_peak(*base, *map, *iso);
        EXPECT_LE(peak, iso->alternate_headroom) << "a display of the stated headroom clips";
        EXPECT_GE(peak, iso->alternate_headroom - (iso->gain_map_max - iso->gain_map_min) / 255.0);
    }

    // The HEIF file's map, its hdrgm numbers and its picture as libheif
    // decodes them agree the same way.
    const fs::path heif = folder.path() / "whole.heic";
    ASSERT_TRUE(io::write_picture(heif, picture, io::PictureFormat::heif, io::PictureColor::srgb,
                                  exported->metadata, true, k_quality)
                    .ok());
    const std::optional<io::testing::HeifGainMap> read =
        io::testing::read_heif_gain_map(io::testing::read_file_bytes(heif));
    ASSERT_TRUE(read.has_value() && !read->map_xmp.empty());
    ASSERT_EQ(read->map.size(), std::size_t{read->width} * read->height);
    const std::string& xmp = read->map_xmp.front();
    const Result<io::XmlElement> root =
        io::parse_xml(std::as_bytes(std::span(xmp.data(), xmp.size())));
    ASSERT_TRUE(root.ok());
    const auto number = [&](std::string_view name) {
        return io::testing::xmp_number(io::testing::xmp_value(*root, "Description", name));
    };
    io::testing::IsoGainMapMetadata stated;
    stated.alternate_headroom = number("HDRCapacityMax");
    stated.gain_map_min = number("GainMapMin");
    stated.gain_map_max = number("GainMapMax");
    stated.gamma = number("Gamma");
    stated.base_offset = number("OffsetSDR");
    stated.alternate_offset = number("OffsetHDR");
    EXPECT_GE(stated.alternate_headroom, picture.hdr->headroom);
    EXPECT_LT(stated.alternate_headroom, picture.hdr->headroom + 0.1);
    io::testing::DecodedJpeg base{
        .width = read->width, .height = read->height, .components = 3, .samples = read->base};
    io::testing::DecodedJpeg map{
        .width = read->width, .height = read->height, .components = 1, .samples = read->map};
    const double peak = applied_peak(base, map, stated);
    EXPECT_LE(peak, stated.alternate_headroom) << "a display of the stated headroom clips";
    EXPECT_GE(peak,
              stated.alternate_headroom - (stated.gain_map_max - stated.gain_map_min) / 255.0);
}

class HdrCameraExport : public ::testing::TestWithParam<const char*> {};

TEST_P(HdrCameraExport, OpensAsAnOrdinaryJpegWithTheStandardExportsPixels) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE(GetParam());
    const fs::path photo = palomir::testing::raw_fixture_path(GetParam());
    palomir::testing::EngineRig rig = palomir::testing::make_engine();
    ASSERT_NE(rig.engine, nullptr);
    Result<document::EditDocument> document = rig.engine->initial_document(photo);
    ASSERT_TRUE(document.ok()) << describe_error(document.error());
    // A stop and a half brighter: the sky and the highlights go above white.
    document::AdjustmentState exposure = document->adjustment("exposure");
    exposure.enabled = true;
    exposure.values["exposure_ev"] = 1.5;
    document->set_adjustment("exposure", std::move(exposure));

    const palomir::testing::TempDir folder;
    const fs::path sdr = folder.path() / "sdr.jpg";
    const fs::path hdr = folder.path() / "hdr.jpg";
    for (const bool with_hdr : {false, true}) {
        const Status written =
            export_jpeg(*rig.engine, photo, document.value(), with_hdr, with_hdr ? hdr : sdr);
        ASSERT_TRUE(written.ok()) << describe_error(written.error());
    }
    const std::vector<std::uint8_t> standard_file = io::testing::read_file_bytes(sdr);
    const std::vector<std::uint8_t> hdr_file = io::testing::read_file_bytes(hdr);
    const std::optional<io::testing::MpIndex> index = io::testing::mp_index(hdr_file);
    ASSERT_TRUE(index.has_value()) << "no gain map was written";
    ASSERT_EQ(index->entries.size(), 2U);

    // libjpeg reads the file as its first picture: the standard export's.
    const auto standard = io::testing::decode_jpeg(standard_file);
    const auto whole = io::testing::decode_jpeg(hdr_file);
    const auto map = io::testing::decode_jpeg(io::testing::mp_picture(hdr_file, *index, 1));
    ASSERT_TRUE(standard && whole && map);
    EXPECT_EQ(whole->width, standard->width);
    EXPECT_EQ(whole->height, standard->height);
    EXPECT_TRUE(whole->samples == standard->samples) << "the base pixels differ";
    EXPECT_EQ(map->width, whole->width);
    EXPECT_EQ(map->components, 1U);
    const auto iso = io::testing::parse_iso_gain_map(
        io::testing::segments_with_prefix(io::testing::mp_picture(hdr_file, *index, 1), 0xE2,
                                          {"urn:iso:std:iso:ts:21496:-1\0", 28})
            .at(0));
    ASSERT_TRUE(iso && iso->full);
    EXPECT_GT(iso->alternate_headroom, 0.0);
    EXPECT_GT(iso->gain_map_max, 0.0);
    // Applied in full to the picture as it decodes, the map reaches the
    // headroom the file states and takes no pixel past it.
    const double peak = applied_peak(*whole, *map, *iso);
    EXPECT_LE(peak, iso->alternate_headroom);
    EXPECT_GE(peak, iso->alternate_headroom - (iso->gain_map_max - iso->gain_map_min) / 255.0);

    // ImageMagick, as a user's viewer, reads the same picture.
    if (!io::testing::on_path("identify")) {
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    }
    const auto identified =
        io::testing::run_tool({"identify", "-format", "%m %w %h\n", hdr.string()});
    ASSERT_TRUE(identified && identified->exit_status == 0);
    EXPECT_EQ(identified->output.substr(0, identified->output.find('\n')),
              "JPEG " + std::to_string(standard->width) + " " + std::to_string(standard->height));
}

INSTANTIATE_TEST_SUITE_P(CameraFiles, HdrCameraExport,
                         ::testing::Values("nikon_d1.nef", "canon_eos_d30.crw"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '.' || c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace palomir::engine
