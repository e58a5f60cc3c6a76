// HDR exports of real camera files: the JPEG file opens as an ordinary JPEG
// picture, the one the same export without HDR writes, and carries the gain
// map of the rendition measured above white.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine_fixture.hpp"
#include "gain_map_reader.hpp"
#include "outside_tool.hpp"
#include "palomir/engine/export_render.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/picture_encoder.hpp"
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
