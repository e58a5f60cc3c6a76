/*
 * Tests the way from a RAW file's bytes to metadata, image, previews and thumbnail, for files
 * LibRaw reads and for one that falls back to the system's reader. Fixture files supply real
 * layouts, while small DNG files written to a temporary folder supply samples whose exact values
 * are known, and are also damaged byte by byte to check the refusals. Errors are judged by their
 * code and by the text details they carry, such as stage and reason. The last tests skip files
 * altogether: they fill in LibRaw's data structure by hand and check the conversions that read it.
 */
#include "palomir/io/raw_decoder.hpp"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "mosaic_dng.hpp"
#include "palomir/color/camera_color.hpp"
#include "palomir/color/temperature.hpp"
#include "palomir/io/dng_writer.hpp"
#include "palomir/io/file_thumbnail.hpp"
#include "palomir/io/libraw_decoder.hpp"
#include "picture/half_float.hpp"
#include "raw/libraw_conversion.hpp"
#include "raw/tiff_directories.hpp"
#include "raw_fixtures.hpp"
#include "temp_dir.hpp"

namespace palomir::io {
namespace {

// Yields an empty vector when the file cannot be opened, so callers assert on what they decode or
// on the size rather than on the reading itself.
std::vector<std::byte> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

std::vector<std::byte> fixture(const std::string& name) {
    return read_bytes(palomir::testing::raw_fixture_path(name));
}

// An absent key gives an empty string, which lets a test check presence and text in one step. A
// detail that is not a string makes std::get throw, so the numeric libraw_code is read without
// this helper.
std::string raw_text_detail(const Error& error, const char* key) {
    const auto it = error.details().find(key);
    return it == error.details().end() ? std::string() : std::get<std::string>(it->second);
}

// What one fixture must decode to. The size holds for the metadata as well as for the image, so
// both ways of reading a file have to agree on it.
struct FixtureCase {
    const char* name;
    RawDecoder decoder;
    std::uint32_t width, height;
    // 1 for a mosaic, where a site holds a single colour, and 4 for the pictures that arrive with
    // their colours already complete.
    std::uint8_t components;
    SampleType type;
    const char* cfa;  // empty: none
    float black;      // the largest black level
    float white;
    // Whether the image brings an XYZ matrix or a DNG profile. Either one is enough.
    bool colour_data;
};

// Several tests run over this table, so a new row is also decoded with its bytes overwritten and
// in truncated copies.
const FixtureCase k_fixtures[] = {
    {"blackmagic_pocket_cinema_4k.dng", RawDecoder::libraw, 4128, 2176, 1, SampleType::uint16,
     "RG/GB", 512, 65535, true},
    {"canon_eos_6d_linearraw_lossy.dng", RawDecoder::libraw, 1224, 816, 4, SampleType::uint16, "",
     0, 65535, true},
    // The D30's sensor saturates at about 94 % of the 4095 LibRaw gives.
    {"canon_eos_d30.crw", RawDecoder::libraw, 2176, 1448, 1, SampleType::uint16, "RG/GB", 128, 3794,
     true},
    {"nikon_d1.nef", RawDecoder::libraw, 2012, 1324, 1, SampleType::uint16, "BG/GR", 0, 3827, true},
    {"synthetic_bayer_rggb_1200.dng", RawDecoder::libraw, 1200, 674, 1, SampleType::uint16, "RG/GB",
     512, 16383, true},
    {"synthetic_xtrans_1200.dng", RawDecoder::libraw, 1200, 672, 1, SampleType::uint16,
     "GGRGGB/GGBGGR/BRGRBG/GGBGGR/GGRGGB/RBGBRG", 512, 16383, true},
    // LibRaw 0.20 has no colour data for the scanner (and decodes it to a
    // nearly white frame): the fallback develops its 869 × 593 RGB picture.
    {"nikon_coolscan_iv_scanner.nef", RawDecoder::core_image, 869, 593, 4, SampleType::float32, "",
     0, 1, false},
};

TEST(RawDecoding, EveryFixtureDecodesWithItsLayoutAndLevels) {
    palomir::testing::MissingRawFixtures missing;
    for (const FixtureCase& c : k_fixtures) {
        SCOPED_TRACE(c.name);
        if (missing.leave_out(c.name)) continue;
        const std::vector<std::byte> bytes = fixture(c.name);
        ASSERT_FALSE(bytes.empty());
        // The metadata is read without an extension, so the decoder has to be chosen from the
        // bytes alone.
        const Result<RawMetadata> metadata = read_raw_metadata(bytes, "");
        ASSERT_TRUE(metadata) << describe_error(metadata.error());
        EXPECT_EQ(metadata->decoder, c.decoder);
        EXPECT_TRUE(metadata->decodable);
        EXPECT_EQ(metadata->width, c.width);
        EXPECT_EQ(metadata->height, c.height);

        // The same ".NEF" goes with the DNG and CRW files too: an extension that does not fit the
        // content must not change the outcome.
        const Result<RawImage> image = decode_raw(bytes, ".NEF");
        ASSERT_TRUE(image) << describe_error(image.error());
        EXPECT_EQ(image->decoder, c.decoder);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->components, c.components);
        EXPECT_EQ(image->sample_type, c.type);
        // The samples are held as raw bytes, hence the factor for the sample type.
        EXPECT_EQ(image->samples.size(), image->sample_count() * sample_size(c.type));
        // An image without a filter pattern turns into the empty string that the table uses for
        // "none".
        EXPECT_EQ(image->cfa ? to_string(*image->cfa) : std::string(), c.cfa);
        EXPECT_EQ(image->black_levels.maximum(), c.black);
        EXPECT_EQ(image->white_level, c.white);
        EXPECT_EQ(image->xyz_to_camera.size() == 3 || image->dng_profile.has_value(),
                  c.colour_data);
    }
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
}

// A caller may free the file's bytes once the decoder says it is done with
// them: bytes overwritten then change nothing of the image.
TEST(RawDecoding, BytesOverwrittenOnceLetGoChangeNothing) {
    palomir::testing::MissingRawFixtures missing;
    for (const FixtureCase& c : k_fixtures) {
        SCOPED_TRACE(c.name);
        if (missing.leave_out(c.name)) continue;
        std::vector<std::byte> bytes = fixture(c.name);
        // The reference has to be decoded first, while the bytes are still intact.
        const Result<RawImage> whole = decode_raw(bytes, "");
        ASSERT_TRUE(whole) << describe_error(whole.error());
        int calls = 0;
        const Result<RawImage> image = decode_raw(bytes, "", [&] {
            ++calls;
            // Overwrites in place instead of freeing, so a late read gives wrong values that the
            // comparisons below can catch, not undefined behaviour.
            std::fill(bytes.begin(), bytes.end(), std::byte{0xa5});
        });
        ASSERT_TRUE(image) << describe_error(image.error());
        // LibRaw's path lets the bytes go before it copies the samples; the
        // fallback develops from them to the end.
        EXPECT_EQ(calls, c.decoder == RawDecoder::libraw ? 1 : 0);
        // Has to hold before the memcmp, whose length comes from `whole`.
        ASSERT_EQ(image->samples.size(), whole->samples.size());
        EXPECT_EQ(std::memcmp(image->samples.data(), whole->samples.data(), whole->samples.size()),
                  0);
        EXPECT_EQ(image->cfa ? to_string(*image->cfa) : std::string(),
                  whole->cfa ? to_string(*whole->cfa) : std::string());
        EXPECT_EQ(image->black_levels.maximum(), whole->black_levels.maximum());
        EXPECT_EQ(image->white_level, whole->white_level);
        // The fields beside the samples are compared too, as any of them could be filled in after
        // the callback has run.
        EXPECT_EQ(image->default_crop, whole->default_crop);
        EXPECT_EQ(image->dng_profile, whole->dng_profile);
        EXPECT_EQ(image->baseline_exposure, whole->baseline_exposure);
        EXPECT_EQ(image->gain_maps, whole->gain_maps);
        EXPECT_EQ(image->lens_correction, whole->lens_correction);
        EXPECT_EQ(image->capture.lens, whole->capture.lens);
        EXPECT_EQ(image->warnings, whole->warnings);
    }
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
}

TEST(RawDecoding, TheScannerFileIsNotDevelopedAsAWhiteFrame) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("nikon_coolscan_iv_scanner.nef");
    const Result<RawImage> image = decode_raw(fixture("nikon_coolscan_iv_scanner.nef"), "nef");
    ASSERT_TRUE(image);
    const std::span<const float> values = image->float32_samples();
    double sum = 0.0;
    // Steps over pixels of four floats and leaves out the fourth component, which would otherwise
    // distort the mean.
    for (std::size_t i = 0; i < values.size(); i += 4)
        sum += values[i] + values[i + 1] + values[i + 2];
    // A dark scene: far from the white frame LibRaw 0.20 produces.
    const std::size_t samples = values.size() / 4 * 3;
    // The sum covers 869 * 593 * 3 = 1545951 values. A white frame would bring their mean close to
    // 1.
    EXPECT_LT(sum / double(samples), 0.3);
}

TEST(RawDecoding, TruncatedCopiesAreRefused) {
    palomir::testing::MissingRawFixtures missing;
    for (const FixtureCase& c : k_fixtures) {
        if (missing.leave_out(c.name)) continue;
        const std::vector<std::byte> bytes = fixture(c.name);
        // The fractions run from a cut in the first tenth to one that takes only a ten-thousandth
        // off the end, where nearly all of the file is still present and only the tail is gone.
        for (const double fraction : {0.1, 0.5, 0.9, 0.99, 0.9999}) {
            // The product is rounded down and each fraction is below 1, so the copy is shorter
            // than the file in every round.
            const std::span<const std::byte> cut(bytes.data(),
                                                 static_cast<std::size_t>(bytes.size() * fraction));
            const Result<RawImage> image = decode_raw(cut, "");
            ASSERT_FALSE(image) << c.name << " cut at " << fraction;
            const ErrorCode code = image.error().code();
            // Both codes are accepted, because a cut can leave a file that is recognized but
            // incomplete or one that is no longer recognized at all.
            EXPECT_TRUE(code == ErrorCode::decode_failed || code == ErrorCode::decode_unsupported)
                << describe_error(image.error());
            // Whichever code it is, the error must give a reason.
            EXPECT_FALSE(raw_text_detail(image.error(), "reason").empty());
        }
    }
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
}

TEST(RawDecoding, ACutCrwIsDamagedNotOfAnUnknownFormat) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("canon_eos_d30.crw");
    const std::vector<std::byte> bytes = fixture("canon_eos_d30.crw");
    // A CIFF file keeps its root directory at the end, so a cut loses the directory while the
    // signature at the front survives. That signature is what tells a damaged CRW from an unknown
    // format.
    for (const double fraction : {0.02, 0.05, 0.5}) {
        const std::span<const std::byte> cut(bytes.data(),
                                             static_cast<std::size_t>(bytes.size() * fraction));
        const Result<RawMetadata> metadata = read_raw_metadata(cut, "crw");
        if (metadata) continue;  // the facts may lie before the cut
        EXPECT_EQ(metadata.error().code(), ErrorCode::decode_failed)
            << fraction << ": " << describe_error(metadata.error());
    }
    // A twentieth of the file, the same cut as 0.05 above, now through the full decoder, where
    // success is not accepted.
    const std::span<const std::byte> early(bytes.data(), bytes.size() / 20);
    const Result<RawImage> image = decode_raw(early, "crw");
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().code(), ErrorCode::decode_failed) << describe_error(image.error());
    // Without the signature, LibRaw's own word stands.
    EXPECT_FALSE(detail::has_ciff_signature(std::as_bytes(std::span("II*\0HEAPCCDR", 13))));
    // The first 16 bytes suffice, since HEAPCCDR starts at byte 6 in a CIFF file. In the literal
    // above it follows TIFF's four-byte head and so starts at byte 4, which must not count.
    EXPECT_TRUE(detail::has_ciff_signature(std::span(bytes.data(), 16)));
}

// The linear DNG files this system writes hold half floats, for which this
// LibRaw has no reader: the samples arrive as the values they stand for,
// over strips of 256 rows, with a white of 1.
TEST(RawDecoding, FloatingPointLinearSamplesArriveAsTheirValues) {
    const palomir::testing::TempDir dir;
    DngDescription d;
    d.width = 40;
    // More than one strip: 300 rows make a full one of 256 and another of 44, so the reader has to
    // join them at the right row.
    d.height = 300;
    d.camera = {"Maker", "Model X", "", ""};
    // The multipliers expected further down are these values inverted and scaled to green: 0.5 /
    // 1.0 = 0.5 for red and 0.5 / 0.8 = 0.625 for blue.
    d.as_shot_neutral = {1.0, 0.5, 0.8};
    // Differs between neighbouring columns, rows and components, so samples that land in the wrong
    // place are noticed.
    const auto value = [&](std::uint32_t x, std::uint32_t y, std::uint32_t c) {
        return static_cast<float>(x + 2 * y + 7 * c) / 256.0f;  // up to 3.2, beyond white
    };
    const Status written = write_dng(
        dir / "linear.dng", d,
        [&](std::uint32_t first, std::uint32_t rows, std::span<std::uint16_t> s) {
            // The buffer is indexed from the start of the rows asked for, but the value from the
            // top of the picture. Using r for both would repeat the first rows in each later
            // block.
            for (std::uint32_t r = 0; r < rows; ++r) {
                for (std::uint32_t x = 0; x < d.width; ++x) {
                    for (std::uint32_t c = 0; c < 3; ++c) {
                        // The span holds 16-bit words, so the half float goes in as its bit
                        // pattern.
                        s[(std::size_t{r} * d.width + x) * 3 + c] =
                            detail::half_from_float(value(x, first + r, c));
                    }
                }
            }
            return Status();
        },
        ExistingFile::keep);
    ASSERT_TRUE(written.ok()) << describe_error(written.error());

    const Result<RawImage> image = decode_raw(read_bytes(dir / "linear.dng"), "dng");
    ASSERT_TRUE(image) << describe_error(image.error());
    EXPECT_EQ(image->components, 3);
    EXPECT_EQ(image->sample_type, SampleType::float32);
    EXPECT_EQ(image->white_level, 1.0f);
    EXPECT_EQ(image->black_levels.maximum(), 0.0f);
    ASSERT_TRUE(image->dng_profile.has_value());
    ASSERT_TRUE(image->as_shot_multipliers.has_value());
    // A tolerance is needed here because the neutral passes through the file and a division,
    // unlike the levels above, which are compared exactly.
    EXPECT_NEAR((*image->as_shot_multipliers)[0], 0.5, 1e-6);
    EXPECT_NEAR((*image->as_shot_multipliers)[2], 0.625, 1e-6);
    const std::span<const float> samples = image->float32_samples();
    // Guards the indexing below: 40 * 300 * 3 = 36000 floats.
    ASSERT_EQ(samples.size(), std::size_t{40} * 300 * 3);
    // Mismatches are counted, so a broken reader gives one failure and not up to 36000.
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < d.height; ++y) {
        for (std::uint32_t x = 0; x < d.width; ++x) {
            for (std::uint32_t c = 0; c < 3; ++c) {
                // The expected value takes the same trip through a half float, so any rounding is
                // the same on both sides and the comparison can be exact.
                const float expected =
                    detail::float_from_half(detail::half_from_float(value(x, y, c)));
                wrong += samples[(std::size_t{y} * d.width + x) * 3 + c] != expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(RawDecoding, ReadsTheCaptureFacts) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("canon_eos_d30.crw");
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("canon_eos_6d_linearraw_lossy.dng");
    const Result<RawMetadata> metadata = read_raw_metadata(fixture("canon_eos_d30.crw"), "crw");
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->camera.make, "Canon");
    EXPECT_EQ(metadata->camera.model, "EOS D30");
    EXPECT_EQ(metadata->iso, 100u);
    ASSERT_TRUE(metadata->capture.exposure_time);
    // Exposure time and aperture are compared within 0.05, the focal length below exactly.
    EXPECT_NEAR(*metadata->capture.exposure_time, 5.0, 0.05);
    ASSERT_TRUE(metadata->capture.aperture);
    EXPECT_NEAR(*metadata->capture.aperture, 5.6, 0.05);
    EXPECT_EQ(metadata->capture.focal_length, 31.0);
    EXPECT_TRUE(metadata->capture.capture_time.has_value());
    EXPECT_EQ(metadata->orientation, Orientation::upright);

    const Result<RawMetadata> linear =
        read_raw_metadata(fixture("canon_eos_6d_linearraw_lossy.dng"), "dng");
    ASSERT_TRUE(linear);
    // This file holds no mosaic, its colours are already complete at each pixel, and the metadata
    // has to say so without the samples being decoded.
    EXPECT_TRUE(linear->developed);
    EXPECT_EQ(linear->capture.lens, "EF24-105mm f/4L IS USM");
    EXPECT_EQ(linear->iso, 1000u);
}

TEST(RawDecoding, MosaicSamplesArriveUnchangedWithTheirOrientation) {
    palomir::testing::TempDir folder;
    palomir::testing::MosaicDng layout;
    layout.width = 40;
    layout.height = 30;
    // The turn is only reported, not applied: the samples are still compared row by row at the
    // stored width of 40.
    layout.orientation = Orientation::quarter_clockwise;
    // Red rises with x and green with y, both staying below 1, so a mix-up of rows and columns
    // changes the samples.
    const palomir::testing::LinearPicture picture = [](std::uint32_t x, std::uint32_t y) {
        return std::array<float, 3>{x / 40.0f, y / 30.0f, 0.25f};
    };
    ASSERT_TRUE(palomir::testing::write_mosaic_dng(folder / "mosaic.dng", layout, picture));
    const Result<RawImage> image = decode_raw(read_bytes(folder / "mosaic.dng"), "dng");
    ASSERT_TRUE(image) << describe_error(image.error());
    EXPECT_EQ(image->orientation, Orientation::quarter_clockwise);
    EXPECT_EQ(image->cfa, layout.cfa);
    const std::span<const std::uint16_t> samples = image->uint16_samples();
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            ASSERT_EQ(samples[y * layout.width + x],
                      palomir::testing::mosaic_sample(layout, picture, x, y))
                << x << "," << y;
        }
    }
}

TEST(RawDecoding, DamagedTiffStructuresAreRefusedBeforeLibRawParsesThem) {
    palomir::testing::TempDir folder;
    palomir::testing::MosaicDng layout;
    layout.width = 32;
    layout.height = 24;
    const palomir::testing::LinearPicture grey = [](std::uint32_t, std::uint32_t) {
        return std::array<float, 3>{0.5f, 0.5f, 0.5f};
    };
    ASSERT_TRUE(palomir::testing::write_mosaic_dng(folder / "mosaic.dng", layout, grey));
    std::vector<std::byte> bytes = read_bytes(folder / "mosaic.dng");
    // The untouched file must decode, or the refusals below would prove nothing about the damage.
    ASSERT_TRUE(decode_raw(bytes, "dng"));
    // The first entry of the first directory gets a type no TIFF file has.
    ASSERT_EQ(bytes[0], std::byte{'I'});
    // In a TIFF file bytes 4 to 7 give the offset of the first directory. The check for 'I'
    // matters because the edits below write little-endian values.
    std::uint32_t ifd = 0;
    std::memcpy(&ifd, bytes.data() + 4, 4);
    std::vector<std::byte> unknown_type = bytes;
    // Skips the directory's two-byte entry count and the entry's two-byte tag to reach its type.
    // Low byte first, 0x33 and 0x27 make 0x2733, or 10035.
    unknown_type[ifd + 2 + 2] = std::byte{0x33};
    unknown_type[ifd + 2 + 3] = std::byte{0x27};
    const Result<RawMetadata> metadata = read_raw_metadata(unknown_type, "dng");
    ASSERT_FALSE(metadata);
    EXPECT_EQ(metadata.error().code(), ErrorCode::decode_failed);
    // Stage "open" shows that the file is refused before any unpacking.
    EXPECT_EQ(raw_text_detail(metadata.error(), "stage"), "open");
    EXPECT_EQ(raw_text_detail(metadata.error(), "reason"),
              "the file's TIFF structure is damaged: a directory entry has an unknown type");

    // LibRaw parses a TIFF structure whatever its magic number (ORF and RW2
    // have their own), and the one of a JPEG file's Exif segment: both are
    // checked the same way.
    std::vector<std::byte> other_magic = unknown_type;
    // Gives the head "IIRO" in place of TIFF's "II*\0", while the directory and its bad type stay
    // where they were.
    other_magic[2] = std::byte{'R'};
    other_magic[3] = std::byte{'O'};
    // A JPEG start marker and an APP1 segment with "Exif" and two zero bytes, 12 bytes in all. The
    // TIFF structure follows them, so its offsets count from byte 12 and not from the start of the
    // file.
    std::vector<std::byte> in_exif = {std::byte{0xFF}, std::byte{0xD8}, std::byte{0xFF},
                                      std::byte{0xE1}, std::byte{0xFF}, std::byte{0xF0},
                                      std::byte{'E'},  std::byte{'x'},  std::byte{'i'},
                                      std::byte{'f'},  std::byte{0},    std::byte{0}};
    in_exif.insert(in_exif.end(), unknown_type.begin(), unknown_type.end());
    for (const std::vector<std::byte>* file : {&other_magic, &in_exif}) {
        const Result<RawImage> refused = decode_raw(*file, "");
        ASSERT_FALSE(refused);
        EXPECT_EQ(raw_text_detail(refused.error(), "reason"),
                  "the file's TIFF structure is damaged: a directory entry has an unknown type");
    }
    // A CIFF file begins with "II" as well, and holds no TIFF structure.
    std::vector<std::byte> ciff(512, std::byte{0x5A});
    const char ciff_head[] = "II\x1a\0\0\0HEAPCCDR";
    // 6 bytes of head and the 8 of HEAPCCDR make 14, which leaves out the literal's closing zero.
    std::memcpy(ciff.data(), ciff_head, 14);
    const Result<RawImage> not_tiff = decode_raw(ciff, "");
    ASSERT_FALSE(not_tiff);
    // The file is still refused, but the reason must be a different one, as a CIFF head must not
    // send the bytes into the TIFF check.
    EXPECT_EQ(raw_text_detail(not_tiff.error(), "reason").find("TIFF structure"),
              std::string::npos);

    // An X-Trans file whose 6 × 6 repeat entry is renamed: its 36-site
    // pattern would make LibRaw write past its arrays.
    palomir::testing::MosaicDng xtrans = layout;
    // 36 columns, like the 24 rows taken over from the layout, are a multiple of the pattern's 6.
    xtrans.width = 36;
    xtrans.cfa = palomir::testing::xtrans();
    ASSERT_TRUE(palomir::testing::write_mosaic_dng(folder / "xtrans.dng", xtrans, grey));
    std::vector<std::byte> renamed = read_bytes(folder / "xtrans.dng");
    ASSERT_TRUE(decode_raw(renamed, "dng"));
    // The second file has its own first directory, so the offset is read again and not carried
    // over from the first.
    std::memcpy(&ifd, renamed.data() + 4, 4);
    std::uint16_t entries = 0;
    std::memcpy(&entries, renamed.data() + ifd, 2);
    bool found = false;
    for (std::uint16_t i = 0; i < entries; ++i) {
        // Entries follow the two-byte count and take 12 bytes each, with the tag in the first two.
        std::byte* entry = renamed.data() + ifd + 2 + i * 12;
        std::uint16_t tag = 0;
        std::memcpy(&tag, entry, 2);
        if (tag == 33421) {
            // Only the tag changes. The entry's type, count and value stay, so the directory is
            // still well formed and the refusal has to come from the missing repeat.
            const std::uint16_t other = 33420;
            std::memcpy(entry, &other, 2);
            found = true;
        }
    }
    // Without this, a file that never had the entry would show up as a puzzling failure of the
    // refusal below.
    ASSERT_TRUE(found);
    const Result<RawImage> refused = decode_raw(renamed, "dng");
    ASSERT_FALSE(refused);
    EXPECT_EQ(raw_text_detail(refused.error(), "reason"),
              "the file's TIFF structure is damaged: a 36-site colour filter pattern comes without "
              "its 6 x 6 repeat");
}

TEST(RawDecoding, FilesLibRawCannotOpenFailWithItsError) {
    const std::string text(8192, 'x');
    // The "nef" extension does not help: content that LibRaw cannot identify stays unsupported.
    const Result<RawMetadata> metadata =
        read_raw_metadata(std::as_bytes(std::span(text.data(), text.size())), "nef");
    ASSERT_FALSE(metadata);
    EXPECT_EQ(metadata.error().code(), ErrorCode::decode_unsupported);
    EXPECT_EQ(metadata.error().message(), "LibRaw does not support this file");
    EXPECT_EQ(raw_text_detail(metadata.error(), "stage"), "open");
    // LibRaw's numeric code is kept as a 64-bit integer beside the texts.
    EXPECT_EQ(std::get<std::int64_t>(metadata.error().details().at("libraw_code")),
              LIBRAW_FILE_UNSUPPORTED);
}

TEST(RawDecoding, UndecodableFilesNameWhatIsMissing) {
    RawMetadata metadata;
    // Freshly made metadata has no matrix rows, and this is reported as missing colour data.
    Error error = undecodable_reason(metadata);
    EXPECT_EQ(error.code(), ErrorCode::decode_unsupported);
    EXPECT_EQ(error.message(), "the fallback RAW reader does not read the file");
    EXPECT_EQ(raw_text_detail(error, "needs"), "system_raw_support");
    EXPECT_EQ(raw_text_detail(error, "reason"), "LibRaw has no colour data for the camera");
    // Three equal rows make no usable matrix, but here only their presence counts. With colour
    // data there, the reason moves on to the compression.
    metadata.xyz_to_camera.assign(3, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(raw_text_detail(undecodable_reason(metadata), "reason"),
              "LibRaw lists the file's compression as unsupported");
}

TEST(LibRawErrors, MapReturnCodes) {
    // The first three codes each have an error and message of their own. The last stands for codes
    // that are not expected here and must come out as an internal error.
    const struct {
        int code;
        ErrorCode error;
        const char* message;
    } cases[] = {
        {LIBRAW_UNSUFFICIENT_MEMORY, ErrorCode::out_of_memory, "LibRaw ran out of memory"},
        {LIBRAW_DATA_ERROR, ErrorCode::decode_failed, "LibRaw could not decode this file"},
        {LIBRAW_FILE_UNSUPPORTED, ErrorCode::decode_unsupported,
         "LibRaw does not support this file"},
        {LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE, ErrorCode::internal,
         "LibRaw reported an unexpected error"},
    };
    for (const auto& c : cases) {
        const Error error = libraw_error(c.code, "unpack");
        EXPECT_EQ(error.code(), c.error);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(raw_text_detail(error, "stage"), "unpack");
        // The reason is LibRaw's own text for the code, so it stays available beside the engine's
        // message.
        EXPECT_EQ(raw_text_detail(error, "reason"), libraw_strerror(c.code));
    }
    // An error code without a message of its own gets the general one.
    EXPECT_EQ(libraw_failure(ErrorCode::invalid_argument, "identify", "r").message(),
              "LibRaw decoding failed");
}

TEST(RawPreviews, ListLargestFirstAndExtractEach) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("canon_eos_6d_linearraw_lossy.dng");
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("nikon_d1.nef");
    const std::vector<std::byte> bytes = fixture("canon_eos_6d_linearraw_lossy.dng");
    const Result<RawPreviews> previews = read_raw_previews(bytes);
    ASSERT_TRUE(previews);
    ASSERT_EQ(previews->previews.size(), 2u);
    EXPECT_EQ(previews->previews[0].width, 1024u);
    EXPECT_EQ(previews->previews[1].width, 256u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The index follows the order of the list just read, so 0 asks for the largest preview.
        const Result<RawPreview> preview = read_raw_preview(bytes, i);
        ASSERT_TRUE(preview) << describe_error(preview.error());
        EXPECT_FALSE(preview->bitmap);
        ASSERT_GT(preview->bytes.size(), 3u);
        // 0xFF 0xD8 starts a JPEG file: a preview that is not a bitmap is handed over still
        // compressed.
        EXPECT_EQ(preview->bytes[0], 0xFF);
        EXPECT_EQ(preview->bytes[1], 0xD8);
    }
    // Index 2 is the first one past the end. The message counts from 1, which is why it speaks of
    // a third preview.
    const Result<RawPreview> beyond = read_raw_preview(bytes, 2);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(raw_text_detail(beyond.error(), "argument"), "index");
    EXPECT_EQ(raw_text_detail(beyond.error(), "stage"), "identify");
    EXPECT_EQ(raw_text_detail(beyond.error(), "reason"),
              "the file embeds 2 previews the engine reads, not 3");

    const Result<RawPreview> bitmap = read_raw_preview(fixture("nikon_d1.nef"), 0);
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(bitmap->bitmap);
    // Three bytes for each pixel and no padding between rows: 160 * 120 * 3 = 57600.
    EXPECT_EQ(bitmap->bytes.size(), 160u * 120 * 3);
}

TEST(FileThumbnail, TakesTheSmallestPreviewThatReachesTheLongEdge) {
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_bayer_rggb_1200.dng");
    // A file without previews is a success with an empty optional, not an error.
    const Result<std::optional<Thumbnail>> none =
        file_thumbnail(fixture("synthetic_bayer_rggb_1200.dng"), FileKind::raw, 256, 1);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("canon_eos_6d_linearraw_lossy.dng");
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("nikon_d1.nef");
    const std::vector<std::byte> bytes = fixture("canon_eos_6d_linearraw_lossy.dng");
    // 200 is reached by the preview 256 wide and 1000 only by the one 1024 wide. No preview
    // reaches 2000, so the largest is returned at its own size and not enlarged.
    const struct {
        std::uint32_t long_edge, width, height;
    } cases[] = {{200, 200, 134}, {1000, 1000, 667}, {2000, 1024, 683}};
    for (const auto& c : cases) {
        const Result<std::optional<Thumbnail>> thumbnail =
            file_thumbnail(bytes, FileKind::raw, c.long_edge, 6);
        ASSERT_TRUE(thumbnail) << describe_error(thumbnail.error());
        ASSERT_TRUE(thumbnail->has_value());
        // RAW previews turn by their own orientation, not the caller's.
        EXPECT_EQ((*thumbnail)->width, c.width) << c.long_edge;
        EXPECT_EQ((*thumbnail)->height, c.height) << c.long_edge;
    }
    const Result<std::optional<Thumbnail>> bitmap =
        file_thumbnail(fixture("nikon_d1.nef"), FileKind::raw, 64, 1);
    ASSERT_TRUE(bitmap);
    ASSERT_TRUE(bitmap->has_value());
    // The 160 x 120 bitmap shrinks in proportion: 120 * 64 / 160 = 48.
    EXPECT_EQ((*bitmap)->width, 64u);
    EXPECT_EQ((*bitmap)->height, 48u);
}

TEST(FileThumbnail, RefusesBadArguments) {
    // The bytes are empty in both calls, yet the error must name the bad argument and not the
    // missing data.
    const Result<std::optional<Thumbnail>> zero = file_thumbnail({}, FileKind::raw, 0, 1);
    ASSERT_FALSE(zero);
    EXPECT_EQ(raw_text_detail(zero.error(), "argument"), "long_edge");
    const Result<std::optional<Thumbnail>> none = file_thumbnail({}, FileKind::none, 10, 1);
    ASSERT_FALSE(none);
    EXPECT_EQ(raw_text_detail(none.error(), "argument"), "decoder");
    EXPECT_EQ(raw_text_detail(none.error(), "reason"), "the engine reads no such file");
}

TEST(ThumbnailHistogram, CountsVisiblePixels) {
    // Three RGBA pixels: opaque white, an opaque one of 0, 128 and 10, and a fully transparent
    // one.
    const Thumbnail thumbnail{3, 1, {255, 255, 255, 255, 0, 128, 10, 255, 9, 9, 9, 0}};
    const FrameHistogram histogram = thumbnail_histogram(thumbnail);
    EXPECT_EQ(histogram.pixels, 2u);
    // White alone reaches the top in each channel. At the bottom only red counts, for its 0 in the
    // second pixel, while a blue of 10 is not low enough.
    EXPECT_EQ(histogram.high, (std::array<std::uint64_t, 3>{1, 1, 1}));
    EXPECT_EQ(histogram.low, (std::array<std::uint64_t, 3>{1, 0, 0}));
    EXPECT_EQ(histogram.luminance[255], 1u);
    // The weights are in thousandths and the 500 rounds to nearest: (88576 + 790 + 500) / 1000 =
    // 89. Red is 0 here, so its term is left out.
    EXPECT_EQ(histogram.luminance[(692 * 128 + 79 * 10 + 500) / 1000], 1u);
    EXPECT_EQ(histogram.red[9], 0u);  // the transparent pixel counts nowhere
    // 2 x 2 pixels need 16 bytes. With only 3, the result is an empty histogram and nothing is
    // read.
    EXPECT_EQ(thumbnail_histogram(Thumbnail{2, 2, {1, 2, 3}}), FrameHistogram{});
}

TEST(LibRawConversion, FlipsWarningsAndWhiteLevels) {
    // Indexed by LibRaw's flip, with the orientation's number as the value. The two do not run in
    // step: flip 5 gives 8, while flip 6 gives 6.
    const int expected[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    for (int flip = 0; flip < 8; ++flip) {
        EXPECT_EQ(static_cast<int>(*detail::orientation_of_flip(flip)), expected[flip]);
    }
    // Flips past 7 have no orientation and give an empty optional, so the loop above may
    // dereference only up to there.
    EXPECT_EQ(detail::orientation_of_flip(8), std::nullopt);

    std::vector<std::string> warnings;
    // Two bits are set, 0x4 and 0x40000000. The known one gets its text, and what is left over is
    // reported as a hexadecimal number so that it is not lost.
    detail::append_libraw_warnings(0x40000004, warnings);
    EXPECT_EQ(warnings, (std::vector<std::string>{"camera white balance is invalid",
                                                  "unrecognized LibRaw warning flags 0x40000000"}));

    // No file is opened: the processor only provides the data structure, whose fields the test
    // sets itself. It lives on the heap because a LibRaw object is large for the stack.
    auto processor = std::make_unique<LibRaw>(0);
    libraw_data_t& data = processor->imgdata;
    // Zero stands for a channel without a linear limit, so the general maximum applies at first.
    std::memset(data.color.linear_max, 0, sizeof data.color.linear_max);
    const BlackLevels black(1, 1, 1, {100.0f});
    data.color.maximum = 16383;
    EXPECT_EQ(*detail::white_level_of(data, false, black), 16383.0f);
    data.color.linear_max[1] = 15000;
    data.color.linear_max[2] = 16383;
    // The smallest limit that is set wins, 15000 over 16383. The channels still at zero are passed
    // over, or the white level would be 0.
    EXPECT_EQ(*detail::white_level_of(data, false, black), 15000.0f);
    // With the flag set the white level is 1, whatever maximum and limits the data still holds.
    EXPECT_EQ(*detail::white_level_of(data, true, BlackLevels(1, 1, 1, {0.0f})), 1.0f);
    // Black and white are both 15000 here: equal levels are refused as well, since they leave no
    // range between them.
    const Result<float> below =
        detail::white_level_of(data, false, BlackLevels(1, 1, 1, {15000.0f}));
    ASSERT_FALSE(below);
    EXPECT_EQ(below.error().message(), "white level is not above the black levels");
}

TEST(LibRawConversion, CombinesFilterAndBlackPatterns) {
    auto processor = std::make_unique<LibRaw>(0);
    libraw_data_t& data = processor->imgdata;
    // Names the colours behind the filter pattern's indices 0 to 3, so the second green has an
    // index of its own.
    std::strcpy(data.idata.cdesc, "RGBG");
    std::memset(data.color.cblack, 0, sizeof data.color.cblack);
    data.idata.filters = 0x94949494;  // RGGB repeating every two rows
    Result<std::optional<CfaPattern>> bayer = detail::cfa_of(*processor, 1);
    ASSERT_TRUE(bayer);
    ASSERT_TRUE(bayer->has_value());
    EXPECT_EQ(to_string(**bayer), "RG/GB");

    // Equal levels on the four sites reduce to one.
    data.color.black = 100;
    // The level is the sum of a common part, a part for the channel and a repeating pattern. Only
    // the common 100 is set so far, so a single value describes the sensor.
    Result<BlackLevels> equal = detail::black_levels_of(*processor, *bayer, 1);
    ASSERT_TRUE(equal);
    EXPECT_EQ(equal->width(), 1);
    // A 3 × 3 pattern over the 2 × 2 layout, whose red sites have a level of
    // their own, combines to 6 × 6.
    data.color.cblack[0] = 10;
    // Entries 4 and 5 give the pattern's size, and its values start at entry 6.
    data.color.cblack[4] = 3;
    data.color.cblack[5] = 3;
    // Each value is its own position, 3 * row + column, so a sum shows which pattern entry went
    // into it.
    for (int i = 0; i < 9; ++i) data.color.cblack[6 + i] = static_cast<unsigned>(i);
    Result<BlackLevels> combined = detail::black_levels_of(*processor, *bayer, 1);
    ASSERT_TRUE(combined);
    // 6 is the least common multiple of the pattern's 3 and the filter layout's 2.
    EXPECT_EQ(combined->width(), 6);
    EXPECT_EQ(combined->height(), 6);
    EXPECT_EQ(combined->at(0, 0, 0), 100.0f + 10);
    EXPECT_EQ(combined->at(4, 1, 0), 100.0f + 4);  // a green site, pattern entry (1, 1)
    // A red site at pattern entry (2, 2), so all three parts add up: 100 + 10 + 8 = 118.
    EXPECT_EQ(combined->at(2, 2, 0), 100.0f + 10 + 8);
    // A 5 × 5 pattern over X-Trans would repeat every 30 pixels.
    data.idata.filters = LIBRAW_XTRANS;
    data.color.cblack[4] = 5;
    data.color.cblack[5] = 5;
    // The colours do not matter for this refusal, hence the all-green pattern. Only its period of
    // 6 does, whose least common multiple with 5 is 30.
    Result<BlackLevels> too_long = detail::black_levels_of(
        *processor, CfaPattern(6, 6, std::vector<CfaColor>(36, CfaColor::green)), 1);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message(), "combined black level period 30x30 is not supported");

    data.idata.filters = 0x9494B4B4;  // the layout changes after two rows
    const Result<std::optional<CfaPattern>> four_rows = detail::cfa_of(*processor, 1);
    ASSERT_FALSE(four_rows);
    EXPECT_EQ(four_rows.error().message(),
              "colour filter layouts with a period of more than 2 rows are not supported");
    // Small values are codes and not packed patterns, and one that is not known must be refused by
    // its number.
    data.idata.filters = 7;
    EXPECT_EQ(detail::cfa_of(*processor, 1).error().message(),
              "colour filter layout code 7 is not supported");
    // With three components there is no mosaic to describe, so the code 7 that is still set does
    // not lead to an error.
    EXPECT_FALSE(detail::cfa_of(*processor, 3)->has_value());
}

TEST(LibRawConversion, CropFactorFromTheCameraFormat) {
    auto processor = std::make_unique<LibRaw>(0);
    libraw_data_t& data = processor->imgdata;
    data.sizes.flip = 0;
    // With both 35 mm equivalents at zero, the crop factor has to come from the camera format.
    data.lens.FocalLengthIn35mmFormat = 0;
    data.lens.makernotes.FocalLengthIn35mmFormat = 0.0f;
    data.other.focal_len = 23.0f;
    data.lens.makernotes.CameraFormat = LIBRAW_FORMAT_APSC;
    std::strcpy(data.idata.normalized_make, "Fujifilm");
    EXPECT_EQ(detail::common_fields(data).capture.crop_factor, 1.5);
    // Same format, different make: Canon's APS-C sensors are smaller, so the factor is 1.6 and not
    // 1.5.
    std::strcpy(data.idata.normalized_make, "Canon");
    EXPECT_EQ(detail::common_fields(data).capture.crop_factor, 1.6);
    data.lens.FocalLengthIn35mmFormat = 46;
    // A 35 mm equivalent takes precedence over the format: 46 / 23 = 2.0.
    EXPECT_EQ(detail::common_fields(data).capture.crop_factor, 2.0);
}

TEST(LibRawConversion, TheMatrixOfACameraThatAmplifiesItsDataDescribesTheStoredValues) {
    // LibRaw 0.20's rows for the Nikon D1 and its successors, and the as-shot
    // multipliers it reports for a D1 in daylight: the camera stores red and
    // blue amplified, so its balance is near 1 in every channel.
    const float d1[3][3] = {
        {0.7637f, -0.2199f, -0.0974f}, {-0.9109f, 1.7099f, 0.2043f}, {-0.2822f, 0.3306f, 0.8372f}};
    // The D1X and the D1H share these rows.
    const float d1x[3][3] = {
        {0.7702f, -0.2245f, -0.0975f}, {-0.9114f, 1.7242f, 0.1875f}, {-0.2679f, 0.3055f, 0.8521f}};
    struct Case {
        const char* model;
        // Points at the arrays above, which have to outlive the cases.
        const float (*rows)[3];
        std::array<float, 3> gains;  // of each row, against LibRaw's
    };
    // Only the D1's rows are scaled: its first entry becomes 0.7637 * 2.21875, about 1.694. The
    // D1X and D1H start with the same name and must keep LibRaw's rows, so the model has to match
    // as a whole.
    const Case cases[] = {
        {"D1", d1, {2.21875f, 1.0f, 1.148438f}},
        {"D1X", d1x, {1.0f, 1.0f, 1.0f}},
        {"D1H", d1x, {1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        auto processor = std::make_unique<LibRaw>(0);
        libraw_data_t& data = processor->imgdata;
        data.sizes.flip = 0;
        data.idata.colors = 3;
        std::strcpy(data.idata.normalized_make, "Nikon");
        std::strcpy(data.idata.normalized_model, c.model);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                data.color.cam_xyz[row][column] = c.rows[row][column];
            }
        }
        // Equal multipliers describe a camera whose as-shot balance is already neutral.
        for (float& multiplier : data.color.cam_mul) multiplier = 1.0f;
        const detail::CommonFields fields = detail::common_fields(data);
        // The loops below index three rows, so their number has to be certain first.
        ASSERT_EQ(fields.xyz_to_camera.size(), 3u) << c.model;
        color::Matrix3 matrix;
        for (std::size_t row = 0; row < 3; ++row) {
            for (std::size_t column = 0; column < 3; ++column) {
                EXPECT_FLOAT_EQ(fields.xyz_to_camera[row][column],
                                c.rows[row][column] * c.gains[row])
                    << c.model << " row " << row;
                // Collects the matrix row by row for the temperature check after the loops.
                matrix.elements[row * 3 + column] = fields.xyz_to_camera[row][column];
            }
        }
        if (c.gains[0] == 1.0f) continue;
        // Balanced as shot, the D1's neutral is daylight, not a magenta light
        // of 2600 K.
        const Result<color::Chromaticity> neutral =
            color::neutral_chromaticity(matrix, color::Vector3{{1.0, 1.0, 1.0}});
        ASSERT_TRUE(neutral);
        const Result<color::ColorTemperature> light = color::temperature_of(*neutral);
        ASSERT_TRUE(light);
        // Accepts 5000 to 5600 K, far from the 2600 K of the unscaled rows.
        EXPECT_NEAR(light->kelvin, 5300.0, 300.0);
        EXPECT_LT(std::fabs(light->tint), 20.0);
    }
}

}  // namespace
}  // namespace palomir::io
