// HDR exports of real camera files: the JPEG file opens as an ordinary JPEG
// picture, the one the same export without HDR writes, and carries the gain
// map of the rendition measured above white.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "gain_map_reader.hpp"
#include "outside_tool.hpp"
#include "palomir/engine/export_render.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/picture_encoder.hpp"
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

// A RAW photo a stop brighter has deep shadows and highlights past white: the
// rendition adds the highlights and leaves the shadows as the
// picture has them, and its gain map, applied in full to the file's picture,
// reaches the headroom the file states and no further.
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
        EXPECT_NEAR(iso->alternate_headroom, picture.hdr->headroom, 1e-6);
        // Each pixel's brightest channel with the map applied in full, as a
        // display of exactly the stated headroom shows it.
        double peak = 0.0;
        std::size_t over = 0;
        for (std::size_t i = 0; i < map->samples.size(); ++i) {
            const double weight = std::pow(map->samples[i] / 255.0, 1.0 / iso->gamma);
            const double gain =
                std::exp2(iso->gain_map_min + weight * (iso->gain_map_max - iso->gain_map_min));
            double brightest = 0.0;
            for (std::size_t c = 0; c < 3; ++c) {
                const double light = srgb_light(base->samples[3 * i + c]);
                brightest =
                    std::max(brightest, (light + iso->base_offset) * gain - iso->alternate_offset);
            }
            peak = std::max(peak, brightest);
            if (std::log2(brightest) > iso->alternate_headroom + 1.0 / 16.0) ++over;
        }
        // Both pictures are JPEG pictures, the base with its colour at half
        // resolution: at sharp edges a few pixels come out a little brighter
        // than the map was made for, fewer than the share of the brightest
        // pixels the headroom is measured short of.
        EXPECT_LT(over, map->samples.size() / 1000);
        EXPECT_GE(std::log2(peak), iso->alternate_headroom - 0.1);
    }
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
