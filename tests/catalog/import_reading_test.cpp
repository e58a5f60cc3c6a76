// Reading files for an import: kinds and formats from the first bytes, the
// preparation of pictures and RAW files written by the tests or kept as
// fixtures, and the facts recorded of photos and files.

#include "palomir/catalog/import_reading.hpp"

#include <fmt/chrono.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mosaic_dng.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/io/picture_format.hpp"
#include "palomir/io/raw_decoder.hpp"
#include "raw_fixtures.hpp"
#include "resource_fixture.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog::detail {
namespace {

using testing::detail_text;

// Reads the whole file in binary mode. The characters go through a char vector first because
// istreambuf_iterator<char> yields char and not std::byte. A path that cannot be opened gives an
// empty vector and no test failure of its own, so callers notice only when a later comparison
// fails.
std::vector<std::byte> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Replaces what the file held before. The view is written by its length, so zero bytes inside it
// reach the file; the TIFF and JPEG heads below depend on that.
void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Expected and prepared documents are compared as JSON text, so both sides of a comparison have to
// come from the same serialiser. A document that cannot be written records a failure and becomes
// an empty string, which lets the calling test run on.
std::string document_text(const document::EditDocument& document) {
    Result<std::string> text = document::document_json(document);
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : std::string();
}

// What the tests' pictures say about themselves.
io::PictureMetadata picture_metadata() {
    io::PictureMetadata metadata;
    metadata.camera.make = "Nikon";
    metadata.camera.model = "Z 6";
    metadata.capture.capture_time = 1714557600;   // 2024-05-01 10:00:00 UTC
    // The clock is kept as if its reading were UTC. It is 7200 seconds ahead of capture_time, and
    // those two hours are the offset the files state.
    metadata.capture.capture_clock = 1714564800;  // 12:00:00 on the camera's clock
    metadata.capture.zone_known = true;           // so the files state the offset +02:00
    metadata.capture.exposure_time = 1.0 / 250.0;
    metadata.capture.aperture = 5.6;
    metadata.capture.focal_length = 35.0;
    metadata.capture.lens = "NIKKOR Z 35mm f/1.8 S";
    metadata.capture.location = io::CaptureLocation{-33.9, 151.2};
    metadata.iso = 400;
    return metadata;
}

// Builds a picture of three samples per pixel in which every byte is 0x80. At 24 × 16 this gives
// 24 * 16 * 3 * 8 / 8 = 1152 bytes for 8 bits and 2304 for 16 bits. A 16-bit sample reads 0x8080
// in either byte order, so the fill needs no care about endianness.
io::OutputPicture grey_picture(std::uint32_t width, std::uint32_t height, std::uint8_t bits) {
    io::OutputPicture picture;
    picture.width = width;
    picture.height = height;
    picture.bits = bits;
    // Widening before the first multiplication makes the whole product run in std::size_t and not
    // in 32 bits.
    picture.samples.assign(std::size_t{width} * height * 3 * bits / 8, 0x80);
    return picture;
}

// The first directory's entry of `tag` in a little-endian TIFF.
std::byte* tiff_entry(std::vector<std::byte>& file, std::uint16_t tag) {
    std::uint32_t ifd = 0;
    // Bytes 4 to 7 of a TIFF header hold the offset of the first directory. The fields are copied
    // with memcpy because they may lie at unaligned addresses, and copied without swapping, so the
    // host has to be little-endian like the file.
    std::memcpy(&ifd, file.data() + 4, 4);
    std::uint16_t entries = 0;
    std::memcpy(&entries, file.data() + ifd, 2);
    for (std::uint16_t i = 0; i < entries; ++i) {
        // A directory starts with a two-byte entry count, followed by entries of 12 bytes each:
        // tag at 0, type at 2, value count at 4, value or offset at 8. Entry 2 therefore starts at
        // ifd + 2 + 24.
        std::byte* entry = file.data() + ifd + 2 + std::size_t{i} * 12;
        std::uint16_t found = 0;
        std::memcpy(&found, entry, 2);
        if (found == tag) return entry;
    }
    ADD_FAILURE() << "no entry " << tag;
    // Callers write through the returned pointer without checking it. After a failed search they
    // get this buffer, as large as one entry, so even the four bytes written at offset 8 stay
    // inside it. It is static so that the pointer outlives the call.
    static std::byte nowhere[12];
    return nowhere;
}

// A CR2 as a damaged copy might look: a TIFF whose sensor mosaic comes from a
// Canon camera LibRaw has no colour data for, whose one strip lies past the
// end of the file, and without an embedded preview.
void write_cr2_with_broken_strips(const fs::path& path) {
    // Starts from a valid mosaic DNG and then patches single fields of it, so everything not
    // touched below stays as the DNG writer made it.
    palomir::testing::MosaicDng layout;
    layout.camera = {"Canon", "Canon EOS Palomir", "", ""};
    const palomir::testing::LinearPicture grey = [](std::uint32_t, std::uint32_t) {
        return std::array<float, 3>{0.4f, 0.4f, 0.4f};
    };
    // A failed assertion returns from this helper only; the calling test carries on with whatever
    // is at the path.
    ASSERT_TRUE(palomir::testing::write_mosaic_dng(path, layout, grey).ok());
    std::vector<std::byte> file = bytes_of(path);
    // No longer a DNG: the version tags become private ones, in tag order.
    for (const auto& [tag, renamed] : {std::pair<std::uint16_t, std::uint16_t>{50706, 50700},
                                       std::pair<std::uint16_t, std::uint16_t>{50707, 50701}}) {
        // Just the two tag bytes change. Type, count and value of the entry stay, so the directory
        // keeps its size and no offset in the file has to be moved.
        std::memcpy(tiff_entry(file, tag), &renamed, 2);
    }
    // 1 << 24 is 16,777,216, far more bytes than the small mosaic file has.
    const std::uint32_t past_the_end = 1u << 24;
    // Tag 273 is StripOffsets. With a single strip the offset itself sits in the entry's value
    // field, 8 bytes in, so overwriting it there redirects the strip; with several strips the
    // field would point to a list instead.
    std::memcpy(tiff_entry(file, 273) + 8, &past_the_end, 4);
    write_bytes(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

// GoogleTest builds a new fixture object for each test, so each one works in its own directory and
// file names may repeat between tests.
class ImportReading : public ::testing::Test {
  protected:
    fs::path write(std::string_view name, std::string_view bytes) {
        fs::path path = dir_ / name;
        write_bytes(path, bytes);
        return path;
    }

    // For files that must be found. A failure is recorded and an empty candidate returned, so the
    // test goes on; tests that expect an error call candidate_of themselves. The message is
    // evaluated only when the check fails, which is why error() can be used in it.
    ImportCandidate candidate(const fs::path& path) {
        Result<ImportCandidate> found = candidate_of(path);
        EXPECT_TRUE(found.ok()) << path << ": " << describe_error(found.error());
        return found.ok() ? *found : ImportCandidate{};
    }

    const palomir::testing::TempDir dir_;
};

TEST_F(ImportReading, CandidatesTakeTheirKindFromTheFirstBytesAndTheirFormatFromTheName) {
    // The lengths are given because the heads contain zero bytes: without the 8, the string would
    // end after "II*" and no longer be a TIFF header.
    const std::string tiff_head("II*\0\x08\0\0\0", 8);
    const std::string jpeg_head("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
    struct Case {
        std::string name;
        std::string bytes;
        io::FileKind kind;
        std::string format;
    };
    // The same TIFF head is a picture as IMG.Tif but RAW as IMG_1.CR2, so the kind needs the name
    // as well as the bytes where a RAW format is built on TIFF. The format comes from the
    // extension in any letter case, with jpg and jpe both read as jpeg. Without an extension the
    // bytes decide: "scan" becomes tiff, and README, whose bytes fit nothing, becomes unknown. Too
    // few bytes, as in short.png or empty.jpg, leave the kind at none while the format still
    // follows the name.
    const Case cases[] = {
        {"IMG.JPG", jpeg_head, io::FileKind::picture, "jpeg"},
        {"IMG.jpe", jpeg_head, io::FileKind::picture, "jpeg"},
        {"IMG.Tif", tiff_head, io::FileKind::picture, "tiff"},
        {"IMG_1.CR2", tiff_head, io::FileKind::raw, "cr2"},
        {"DSC_1.nef", tiff_head, io::FileKind::raw, "nef"},
        {"scan", tiff_head, io::FileKind::picture, "tiff"},
        {"header", jpeg_head, io::FileKind::picture, "jpeg"},
        {"short.png", std::string("\x89PN", 3), io::FileKind::none, "png"},
        {"notes.txt", "a text, not a photo\n", io::FileKind::none, "txt"},
        {"README", "a text, not a photo\n", io::FileKind::none, "unknown"},
        {"empty.jpg", "", io::FileKind::none, "jpeg"},
    };
    for (const Case& c : cases) {
        const fs::path path = write(c.name, c.bytes);
        const ImportCandidate found = candidate(path);
        // Taken after the candidate was read, with no write in between, so inode and times have to
        // agree with what the candidate recorded.
        Result<io::FileStat> stat = io::stat_file(path);
        ASSERT_TRUE(stat.ok());
        // Comparing the whole struct also covers members not named here: they have to hold their
        // default values.
        EXPECT_EQ(found, (ImportCandidate{.path = path,
                                          .device = stat->device,
                                          .inode = stat->inode,
                                          .size = static_cast<std::int64_t>(c.bytes.size()),
                                          .modification_time = stat->modification_time,
                                          .change_time = stat->change_time,
                                          .kind = c.kind,
                                          .format = c.format}))
            << c.name;
    }
}

TEST_F(ImportReading, CandidatesFailWithTheReadersErrors) {
    Result<ImportCandidate> missing = candidate_of(dir_ / "gone.jpg");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::file_missing);

    // A directory with a picture's extension exists and can be found, yet must be refused because
    // it is not a regular file. It fails with file_read_failed, unlike the missing path above.
    fs::create_directory(dir_ / "folder.jpg");
    Result<ImportCandidate> folder = candidate_of(dir_ / "folder.jpg");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code(), ErrorCode::file_read_failed);
    EXPECT_EQ(detail_text(folder.error(), "reason"), "not a regular file");
}

TEST_F(ImportReading, PreparesPicturesOfEveryFormatWithTheirExif) {
    const io::PictureMetadata metadata = picture_metadata();
    // Each format is paired with a colour space and a bit depth, so that both 8-bit and 16-bit
    // files and three colour spaces pass through the reader in four runs.
    const struct {
        io::PictureFormat format;
        io::PictureColor color;
        std::uint8_t bits;
        std::string name;
    } cases[] = {
        {io::PictureFormat::jpeg, io::PictureColor::srgb, 8, "picture.jpg"},
        {io::PictureFormat::png, io::PictureColor::srgb, 16, "picture.png"},
        {io::PictureFormat::tiff, io::PictureColor::adobe_rgb, 16, "picture.tif"},
        {io::PictureFormat::heif, io::PictureColor::display_p3, 8, "picture.heic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / c.name;
        const Status written = io::write_picture(path, grey_picture(24, 16, c.bits), c.format,
                                                 c.color, metadata, false, 0.9f);
        ASSERT_TRUE(written.ok()) << describe_error(written.error());
        const ImportCandidate found = candidate(path);
        EXPECT_EQ(found.kind, io::FileKind::picture);

        Result<PreparedPhoto> prepared = prepare_photo(found);
        ASSERT_TRUE(prepared.ok()) << describe_error(prepared.error());
        // The hash covers the complete file as it lies on disk, metadata included, so it can be
        // computed only after write_picture has finished.
        const Hash128 hash = hash_bytes(bytes_of(path));
        EXPECT_EQ(prepared->content_hash, hash);
        // Pictures start from the plain default document, in which the source hash is the one
        // input. RAW files get camera defaults instead, as the DNG test below shows.
        EXPECT_EQ(prepared->document,
                  document_text(document::default_document(document::DocumentSource{hash})));
        EXPECT_EQ(prepared->make, "Nikon");
        EXPECT_EQ(prepared->model, "Z 6");
        // For these files the normalised names stay empty and make and model are kept as the file
        // states them; joining them into one camera name happens in the facts.
        EXPECT_EQ(prepared->normalised_make, "");
        EXPECT_EQ(prepared->normalised_model, "");
        EXPECT_EQ(prepared->capture_instant, 1714557600);

        const AssetFacts& facts = prepared->facts;
        // The instant carries a Z for UTC, the camera's clock no zone at all. Here they differ by
        // the two hours of the offset.
        EXPECT_EQ(facts.capture_time, "2024-05-01T10:00:00Z");
        EXPECT_EQ(facts.capture_clock, "2024-05-01T12:00:00");
        EXPECT_EQ(facts.camera, "Nikon Z 6");
        EXPECT_EQ(facts.lens, "NIKKOR Z 35mm f/1.8 S");
        EXPECT_EQ(facts.width, 24u);
        EXPECT_EQ(facts.height, 16u);
        EXPECT_EQ(facts.orientation, 1u);
        ASSERT_TRUE(facts.exposure_time);
        // Exif stores the exposure time as a fraction of integers, so the value read back is
        // allowed a rounding difference.
        EXPECT_DOUBLE_EQ(*facts.exposure_time, 1.0 / 250.0);
        EXPECT_EQ(facts.aperture, 5.6);
        EXPECT_EQ(facts.iso, 400.0);
        EXPECT_EQ(facts.focal_length, 35.0);
        ASSERT_TRUE(facts.position);
        // Exif keeps a position as unsigned degrees, minutes and seconds plus a letter for the
        // hemisphere. The tolerance covers the conversion, and the negative latitude shows that
        // the southern hemisphere survives it.
        EXPECT_NEAR(facts.position->latitude, -33.9, 1e-9);
        EXPECT_NEAR(facts.position->longitude, 151.2, 1e-9);
    }
}

TEST_F(ImportReading, PreparesDngFilesFromTheCameraDefaults) {
    palomir::testing::MosaicDng layout;
    layout.camera = {"Palomir", "Test Mosaic", "", ""};
    layout.date_time = "2026:03:14 09:26:53";
    layout.orientation = io::Orientation::quarter_clockwise;
    const palomir::testing::LinearPicture grey = [](std::uint32_t, std::uint32_t) {
        return std::array<float, 3>{0.4f, 0.4f, 0.4f};
    };
    // The extension is in capitals, while the candidate's format is expected as lower-case "dng".
    const fs::path path = dir_ / "MOSAIC_0001.DNG";
    ASSERT_TRUE(palomir::testing::write_mosaic_dng(path, layout, grey).ok());
    const ImportCandidate found = candidate(path);
    EXPECT_EQ(found.kind, io::FileKind::raw);
    EXPECT_EQ(found.format, "dng");

    Result<PreparedPhoto> prepared = prepare_photo(found);
    ASSERT_TRUE(prepared.ok()) << describe_error(prepared.error());
    const std::vector<std::byte> bytes = bytes_of(path);
    const Hash128 hash = hash_bytes(bytes);
    // The expected document is built here from a separate reading of the same bytes, so the test
    // follows the camera defaults when they change and needs no fixed JSON text.
    Result<io::RawMetadata> reading = io::read_raw_metadata(bytes, ".DNG");
    ASSERT_TRUE(reading.ok());
    Result<document::EditDocument> defaults =
        document::camera_default_document(document::DocumentSource{hash}, *reading);
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(prepared->content_hash, hash);
    EXPECT_EQ(prepared->document, document_text(*defaults));
    // Guards the comparison above: if the camera defaults were equal to the plain default
    // document, that check could not tell which of the two had been used.
    EXPECT_NE(prepared->document,
              document_text(document::default_document(document::DocumentSource{hash})));
    EXPECT_EQ(prepared->make, "Palomir");
    EXPECT_EQ(prepared->model, "Test Mosaic");
    ASSERT_TRUE(prepared->capture_instant);
    // The file records the camera's clock; the instant depends on the zone
    // the reader assumes, the clock does not.
    EXPECT_EQ(prepared->facts.capture_clock, "2026-03-14T09:26:53");
    // The expected text is formatted from the instant that was prepared, so the test passes
    // whatever time zone the machine is set to.
    EXPECT_EQ(prepared->facts.capture_time,
              fmt::format("{:%FT%TZ}",
                          fmt::gmtime(static_cast<std::time_t>(*prepared->capture_instant))));
    EXPECT_EQ(prepared->facts.width, 64u);
    EXPECT_EQ(prepared->facts.height, 48u);
    // 6 is the TIFF and Exif code for a picture that has to be turned a quarter clockwise for
    // viewing, as set in the layout.
    EXPECT_EQ(prepared->facts.orientation, 6u);
    // A value the file does not give is absent from the facts, not zero or an empty text.
    EXPECT_EQ(prepared->facts.iso, std::nullopt);
    EXPECT_EQ(prepared->facts.lens, std::nullopt);
}

TEST_F(ImportReading, PreparesTheRawFixtures) {
    struct Case {
        std::string name;
        io::FileKind kind;
        std::string camera;  // empty: not prepared
        std::string error;   // the preparation's error message; empty: prepared
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    const Case cases[] = {
        {"blackmagic_pocket_cinema_4k.dng", io::FileKind::raw, "Blackmagic Pocket Cinema Camera 4K",
         "", 4128, 2176},
        {"canon_eos_6d_linearraw_lossy.dng", io::FileKind::raw, "Canon EOS 6D", "", 1224, 816},
        {"nikon_d1.nef", io::FileKind::raw, "Nikon D1", "", 2012, 1324},
        {"synthetic_bayer_rggb_1200.dng", io::FileKind::raw, "Synthetic Mosaic bayer from sRGB", "",
         1200, 674},
        {"synthetic_xtrans_1200.dng", io::FileKind::raw, "Synthetic Mosaic xtrans from sRGB", "",
         1200, 672},
        // Developed from its own RGB picture, which the scanner balanced
        // already, not from its 320 × 218 preview.
        {"nikon_coolscan_iv_scanner.nef", io::FileKind::raw, "Nikon COOLSCAN IV ED", "", 869, 593},
        // A CIFF container.
        {"canon_eos_d30.crw", io::FileKind::raw, "Canon EOS D30", "", 2176, 1448},
    };
    palomir::testing::MissingRawFixtures missing;
    // A fixture that is not there is noted and passed over, so the remaining ones are still
    // checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (missing.leave_out(c.name)) continue;
        const fs::path path = palomir::testing::raw_fixture_path(c.name);
        const ImportCandidate found = candidate(path);
        EXPECT_EQ(found.kind, c.kind);
        if (found.kind == io::FileKind::none) continue;
        Result<PreparedPhoto> prepared = prepare_photo(found);
        if (!c.error.empty()) {
            ASSERT_FALSE(prepared.ok());
            EXPECT_EQ(prepared.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(prepared.ok()) << describe_error(prepared.error());
        const std::vector<std::byte> bytes = bytes_of(path);
        Result<io::RawMetadata> reading = io::read_raw_metadata(bytes, path.extension().string());
        ASSERT_TRUE(reading.ok());
        // As in the DNG test, the expectation comes from the metadata reader and the camera
        // defaults, here for files of real cameras and for other containers.
        Result<document::EditDocument> defaults = document::camera_default_document(
            document::DocumentSource{hash_bytes(bytes)}, *reading);
        ASSERT_TRUE(defaults.ok());
        EXPECT_EQ(prepared->content_hash, hash_bytes(bytes));
        EXPECT_EQ(prepared->document, document_text(*defaults));
        EXPECT_EQ(prepared->facts.camera, c.camera);
        // The size is checked twice: against the metadata reader, so both ways of reading agree,
        // and against the table, so a change that moves both together is noticed too.
        EXPECT_EQ(prepared->facts.width, reading->width);
        EXPECT_EQ(prepared->facts.height, reading->height);
        EXPECT_EQ(prepared->facts.width, c.width);
        EXPECT_EQ(prepared->facts.height, c.height);
        EXPECT_EQ(prepared->make, reading->camera.make);
        EXPECT_EQ(prepared->model, reading->camera.model);
        EXPECT_EQ(prepared->capture_instant, reading->capture.capture_time);
    }
    // Stands after the loop, because a skip placed earlier would leave the fixtures that are
    // present unchecked.
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
}

TEST_F(ImportReading, ARawFileNoReaderDevelopsIsNotPrepared) {
    const fs::path path = dir_ / "IMG_0001.CR2";
    // The TIFF header is left intact by the helper, so together with the CR2 name the file still
    // counts as RAW and the failure comes from the preparation, not from finding the candidate.
    write_cr2_with_broken_strips(path);
    const ImportCandidate found = candidate(path);
    EXPECT_EQ(found.kind, io::FileKind::raw);
    Result<PreparedPhoto> prepared = prepare_photo(found);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error().code(), ErrorCode::decode_unsupported);
    EXPECT_EQ(prepared.error().message(), "the fallback RAW reader does not read the file");
    EXPECT_EQ(detail_text(prepared.error(), "reason"), "LibRaw has no colour data for the camera");
}

TEST_F(ImportReading, PreparationFailsWithTheReadersErrors) {
    // Not a picture at all, and a file gone since it was found.
    const ImportCandidate text = candidate(write("notes.jpg", "a text, not a photo\n"));
    Result<PreparedPhoto> prepared = prepare_photo(text);
    ASSERT_FALSE(prepared.ok());
    EXPECT_TRUE(prepared.error().code() == ErrorCode::decode_failed ||
                prepared.error().code() == ErrorCode::decode_unsupported)
        << describe_error(prepared.error());

    // The order matters: the candidate has to exist before the file is removed, so that preparing
    // it runs into a path that was valid when it was found.
    const ImportCandidate gone = candidate(write("gone.jpg", "x"));
    fs::remove(gone.path);
    prepared = prepare_photo(gone);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error().code(), ErrorCode::file_missing);
}

TEST(AssetFactsOf, TakesTheCameraAndTheFactsTheMetadataGives) {
    io::CaptureDetails full;
    full.capture_time = 1714557600;
    full.capture_clock = 1714564800;
    full.exposure_time = 0.004;
    full.aperture = 2.8;
    full.focal_length = 50.0;
    full.lens = "RF50mm F1.8 STM";
    full.location = io::CaptureLocation{48.8566, 2.3522};
    // Only the camera and the facts that are always there.
    const auto sized = [](std::optional<std::string> camera) {
        AssetFacts facts;
        facts.camera = std::move(camera);
        facts.width = 6000;
        facts.height = 4000;
        facts.orientation = 8;
        return facts;
    };
    struct Case {
        std::string what;
        io::CameraNames camera;
        std::uint32_t iso;
        io::CaptureDetails capture;
        AssetFacts facts;
    };
    // An ISO of 0 means unknown and gives no value, while 800 gives 800.0. For the camera,
    // normalised names win over plain ones, and a maker the model already begins with is not
    // repeated, whatever its letter case: "NIKON" with "Nikon D1" gives "Nikon D1". The model has
    // to contain the whole maker for that, so "Hasselblad" with "Has" stays "Hasselblad Has".
    const Case cases[] = {
        {"make and model",
         {"Canon", "EOS R6", "", ""},
         800,
         full,
         AssetFacts{.capture_time = "2024-05-01T10:00:00Z",
                    .capture_clock = "2024-05-01T12:00:00",
                    .camera = "Canon EOS R6",
                    .lens = "RF50mm F1.8 STM",
                    .width = 6000,
                    .height = 4000,
                    .orientation = 8,
                    .exposure_time = 0.004,
                    .aperture = 2.8,
                    .iso = 800.0,
                    .focal_length = 50.0,
                    .position = io::CaptureLocation{48.8566, 2.3522}}},
        {"nothing known", {"", "", "", ""}, 0, {}, sized(std::nullopt)},
        {"a model alone", {"", "EOS R6", "", ""}, 0, {}, sized("EOS R6")},
        {"a make alone", {"Canon", "", "", ""}, 0, {}, sized("Canon")},
        {"normalised names replace the plain ones",
         {"NIKON CORPORATION", "NIKON Z 6", "Nikon", "Z 6"},
         0,
         {},
         sized("Nikon Z 6")},
        {"a normalised model alone",
         {"Canon", "Canon EOS R6", "", "EOS R6"},
         0,
         {},
         sized("Canon EOS R6")},
        {"spaces around the names dropped",
         {" Canon ", "EOS R6 ", "", ""},
         0,
         {},
         sized("Canon EOS R6")},
        {"a JPEG's maker in the RAW reader's spelling, not repeated",
         {"NIKON CORPORATION", "NIKON Z 6_2", "", ""},
         0,
         {},
         sized("Nikon Z 6_2")},
        {"another maker's Exif spelling",
         {"SONY", "ILCE-7M3", "", ""},
         0,
         {},
         sized("Sony ILCE-7M3")},
        {"a maker of one spelling as it is",
         {"Apple", "iPhone 12", "", ""},
         0,
         {},
         sized("Apple iPhone 12")},
        {"a model that is the maker alone",
         {"NIKON CORPORATION", "NIKON", "", ""},
         0,
         {},
         sized("Nikon")},
        {"a model that begins with its maker",
         {"Canon", "Canon EOS 350D DIGITAL", "", ""},
         0,
         {},
         sized("Canon EOS 350D DIGITAL")},
        {"the maker's letters in another case",
         {"NIKON", "Nikon D1", "", ""},
         0,
         {},
         sized("Nikon D1")},
        {"a model shorter than the maker",
         {"Hasselblad", "Has", "", ""},
         0,
         {},
         sized("Hasselblad Has")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asset_facts_of(c.camera, 6000, 4000, 8, c.iso, c.capture), c.facts) << c.what;
    }
    // Without an instant there is no capture time, even with the clock.
    io::CaptureDetails clock_only;
    // The clock alone does not say which instant it was, since the zone is missing, so no capture
    // time may be derived from it.
    clock_only.capture_clock = 1714564800;
    const AssetFacts facts = asset_facts_of({}, 1, 1, 1, 0, clock_only);
    EXPECT_EQ(facts.capture_time, std::nullopt);
    EXPECT_EQ(facts.capture_clock, "2024-05-01T12:00:00");
}

TEST(FileFactsOf, RecordsTheCandidateWithItsHash) {
    // The numbers are all different, and the two times differ by one, so a fact copied from the
    // wrong member would show.
    const ImportCandidate candidate{.path = "/photos/IMG_1.CR2",
                                    .device = 1,
                                    .inode = 2,
                                    .size = 24'000'000,
                                    .modification_time = 1'700'000'000'000'000'001,
                                    .change_time = 1'700'000'000'000'000'002,
                                    .kind = io::FileKind::raw,
                                    .format = "cr2"};
    const Hash128 hash{.high = 7, .low = 9};
    const NewFile file = file_facts_of(candidate, hash);
    EXPECT_EQ(file.path, candidate.path);
    EXPECT_EQ(file.size, 24'000'000);
    EXPECT_EQ(file.modification_time, 1'700'000'000'000'000'001);
    EXPECT_EQ(file.format, "cr2");
    EXPECT_EQ(file.content_hash, hash);
}

}  // namespace
}  // namespace palomir::catalog::detail
