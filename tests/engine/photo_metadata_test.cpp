/*
 * Checks the metadata taken from an opened source, whether RAW file or ordinary picture: camera
 * names, description, capture data and ISO. The first test reads a RAW fixture and a generated
 * picture; the second writes a DNG and a JPEG with known names, opens both through the source
 * cache and compares the text. Names and descriptions must come back exactly as the file has them,
 * spaces included.
 */
#include "palomir/engine/photo_metadata.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "mosaic_dng.hpp"
#include "operator_rig.hpp"
#include "palomir/engine/source_cache.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "plan_fixture.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

TEST(MetadataOf, CarriesTheCameraCaptureAndIsoOfEitherKindOfSource) {
    // The RAW part depends on a fixture file, so the whole test is skipped when it is absent.
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("nikon_d1.nef");
    palomir::testing::OperatorRig rig;
    const Source raw = palomir::testing::raw_fixture(rig.device(), "nikon_d1.nef");
    const io::PictureMetadata from_raw = metadata_of(raw);
    const io::RawImage& image = raw_source_of(raw)->image;
    // The names as the file writes them, its trailing space too ("Nikon" and
    // "D1" are LibRaw's);
    // the cleaned names stay the decoder's.
    EXPECT_EQ(from_raw.camera.make, "NIKON CORPORATION");
    EXPECT_EQ(from_raw.camera.model, "NIKON D1 ");
    // The normalized names are compared with the decoded image's, since they may differ from the
    // text in the file.
    EXPECT_EQ(from_raw.camera.normalized_make, image.camera.normalized_make);
    EXPECT_EQ(from_raw.camera.normalized_model, image.camera.normalized_model);
    // The camera writes its empty description as spaces.
    EXPECT_EQ(from_raw.description, std::string(31, ' '));
    EXPECT_EQ(from_raw.capture, image.capture);
    EXPECT_EQ(from_raw.iso, 200U);
    EXPECT_TRUE(from_raw.software.empty());

    const Source picture = palomir::testing::sized_picture(40, 30, io::Orientation::upright, 35.0);
    const io::PictureMetadata from_picture = metadata_of(picture);
    EXPECT_EQ(from_picture.capture.focal_length, 35.0);
    EXPECT_TRUE(from_picture.camera.make.empty());
    // The generated picture is given a focal length but no ISO, and a missing ISO reads as 0.
    EXPECT_EQ(from_picture.iso, 0U);
}

TEST(MetadataOf, KeepsTheNamesAndDescriptionTheFileWrites) {
    palomir::testing::TempDir folder;
    // A RAW file whose model begins with its make, which LibRaw drops.
    palomir::testing::MosaicDng layout;
    // The model repeats the make on purpose: if the name were taken after LibRaw's shortening,
    // "Test Mosaic" would come back and the check below would fail.
    layout.camera = io::CameraNames{"Palomir", "Palomir Test Mosaic", "", ""};
    const std::filesystem::path dng = folder / "mosaic.dng";
    ASSERT_TRUE(palomir::testing::write_mosaic_dng(dng, layout, [](std::uint32_t, std::uint32_t) {
                    return std::array<float, 3>{0.2f, 0.3f, 0.25f};
                }).ok());
    // A picture with a description.
    io::PictureMetadata written;
    written.camera.make = "OLYMPUS IMAGING CORP.";
    written.camera.model = "E-M5";
    // The trailing spaces are part of the value and must survive both encoding and reading.
    written.description = "OLYMPUS DIGITAL CAMERA         ";
    const io::OutputPicture pixels{
        .width = 8, .height = 8, .bits = 8, .samples = {}, .hdr = std::nullopt};
    io::OutputPicture filled = pixels;
    // 8 × 8 pixels of three 8-bit samples, all mid grey; the test looks at the metadata alone.
    filled.samples.assign(8 * 8 * 3, std::uint8_t{128});
    const Result<std::vector<std::uint8_t>> jpeg =
        io::encode_picture(filled, io::PictureFormat::jpeg, io::PictureColor::srgb, written, 0.9f);
    ASSERT_TRUE(jpeg.ok()) << describe_error(jpeg.error());
    const std::filesystem::path picture = folder / "picture.jpg";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the cache opens it.
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.value().data()),
               static_cast<std::streamsize>(jpeg.value().size()));

    palomir::testing::OperatorRig rig;
    // The second argument is 2^28 bytes, or 256 MiB.
    SourceCache cache(rig.device(), std::uint64_t{1} << 28);
    const Result<Source> raw = cache.open(dng);
    ASSERT_TRUE(raw.ok()) << describe_error(raw.error());
    const io::PictureMetadata from_raw = metadata_of(raw.value());
    EXPECT_EQ(from_raw.camera.make, "Palomir");
    EXPECT_EQ(from_raw.camera.model, "Palomir Test Mosaic");

    const Result<Source> opened = cache.open(picture);
    ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
    const io::PictureMetadata from_picture = metadata_of(opened.value());
    EXPECT_EQ(from_picture.camera.make, "OLYMPUS IMAGING CORP.");
    EXPECT_EQ(from_picture.camera.model, "E-M5");
    EXPECT_EQ(from_picture.description, "OLYMPUS DIGITAL CAMERA         ");
}

}  // namespace
}  // namespace palomir::engine
