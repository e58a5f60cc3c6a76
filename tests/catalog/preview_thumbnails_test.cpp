// Thumbnails from the previews in photo files, stored in a real thumbnail
// cache: pictures turned by the photo's orientation, RAW fixtures with and
// without previews, files no reader takes, and the encoding of thumbnail
// pictures.

#include "palomir/catalog/preview_thumbnails.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disk_photos_fixture.hpp"
#include "palomir/io/file_thumbnail.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "raw_fixtures.hpp"
#include "resource_fixture.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using testing::detail_text;
using testing::integer_of;

// Thumbnails are both made and looked up with this key, so a lookup in these tests asks for
// exactly what was stored.
constexpr Hash128 k_key{0x0123456789abcdefULL, 0xfedcba9876543210ULL};

fs::path fixture(std::string_view name) { return palomir::testing::raw_fixture_path(name); }

// A picture of 600 × 400 pixels, lighter to the right.
io::OutputPicture wide_picture() {
    io::OutputPicture picture;
    picture.width = 600;
    picture.height = 400;
    // Three samples per pixel, with no padding between rows.
    picture.samples.resize(std::size_t{600} * 400 * 3);
    for (std::size_t i = 0; i < picture.samples.size(); ++i) {
        // i / 3 is the pixel and the remainder by 600 its column, so the value depends on the
        // column alone: column 0 gives 0, column 300 gives 127 and column 599 gives 255. Since
        // only left and right differ, a picture turned the wrong way has other pixels.
        picture.samples[i] = static_cast<std::uint8_t>((i / 3) % 600 * 255 / 599);
    }
    return picture;
}

// The result is a view into the vector, which must outlive it.
std::span<const std::byte> as_bytes(const std::vector<std::uint8_t>& bytes) {
    return std::as_bytes(std::span(bytes));
}

class PreviewThumbnails : public testing::DiskPhotosTest {
  protected:
    // A photo of the file at `path` (on disk already) with `orientation` as
    // its stored orientation (NULL when none).
    AddedPhoto photo_of(const fs::path& path, std::optional<std::int64_t> orientation = 1) {
        AddedPhoto added = add(NewPhoto{.file = on_disk(path), .document = document_});
        // The orientation is written directly into the asset's row, which lets a test store values
        // that no proper photo has, such as 0 or 9, or NULL for none.
        const Status set =
            connection().run("UPDATE assets SET orientation = ? WHERE id = ?",
                             {orientation ? detail::Parameter(*orientation) : detail::Parameter(),
                              added.asset.value()});
        EXPECT_TRUE(set.ok());
        return added;
    }

    // The photo of a file that the test links to a fixture.
    AddedPhoto photo_of_fixture(std::string_view fixture_name, std::string_view name,
                                std::optional<std::int64_t> orientation = 1) {
        const fs::path path = root_.path / name;
        // The link gives the photo a path and name of its own inside the test's folder without
        // copying the fixture. It also lets two photos share one fixture.
        fs::create_symlink(fixture(fixture_name), path);
        return photo_of(path, orientation);
    }

    fs::path written_picture(std::string_view name) {
        fs::path path = root_.path / name;
        // Stored upright and without any turn, so every difference in a thumbnail's shape comes
        // from the orientation in the catalog.
        const Status written = io::write_picture(path, wide_picture(), io::PictureFormat::jpeg,
                                                 io::PictureColor::srgb, {}, false, 0.9f);
        EXPECT_TRUE(written.ok()) << describe_error(written.error());
        return path;
    }

    Result<ThumbnailImage> make(const AddedPhoto& photo, ThumbnailLevel level) {
        return thumbnail_from_embedded_preview(catalog_, cache_, photo.version, photo.asset, level,
                                               k_key);
    }

    // The thumbnail the cache holds for the version, read back.
    std::optional<ThumbnailImage> cached(VersionId version, ThumbnailLevel level) {
        Result<std::optional<ThumbnailImage>> found = cache_.lookup(version, level, k_key);
        EXPECT_TRUE(found.ok()) << describe_error(found.error());
        return found.ok() ? *found : std::nullopt;
    }

    // Counts the rows for all photos and levels, so zero means that nothing was stored under any
    // key.
    std::int64_t stored() {
        return integer_of(connection(), "SELECT count(*) FROM thumbnail_index");
    }

    // The record that the preview reading and the encoder make of the file
    // for the long edge and orientation.
    static ThumbnailImage expected(const fs::path& path, io::FileKind kind, ThumbnailLevel level,
                                   std::uint32_t orientation) {
        Result<io::FileData> file = io::read_file(path);
        EXPECT_TRUE(file.ok());
        // The orientation is passed in by the test and not read from the catalog. The comparison
        // with a made thumbnail thus shows which orientation was really applied.
        Result<std::optional<io::Thumbnail>> preview =
            io::file_thumbnail(std::span(file->contents.data(), file->contents.size()), kind,
                               thumbnail_long_edge(level), orientation);
        EXPECT_TRUE(preview.ok() && preview->has_value());
        Result<ThumbnailImage> record =
            detail::preview_thumbnail(**preview, level, k_key, ThumbnailOrigin::embedded_preview);
        EXPECT_TRUE(record.ok());
        return *record;
    }

    // Opened while the fixture is constructed. The catalog and folder it uses belong to the base
    // classes, which are constructed before this member.
    ThumbnailCache cache_ = [this] {
        Result<ThumbnailCache> opened =
            ThumbnailCache::open(catalog_, top_ / "thumbnails", std::uint64_t{1} << 30);
        EXPECT_TRUE(opened.ok()) << describe_error(opened.error());
        return std::move(opened).value();
    }();
};

TEST_F(PreviewThumbnails, APictureIsTurnedByThePhotosOrientationAndStored) {
    // Separates the stored orientation from the one that should take effect. Values 6 and 8 are
    // quarter turns and swap width and height, and 3 is a half turn that keeps them.
    const struct {
        std::optional<std::int64_t> orientation;  // as stored
        std::uint32_t applied;
        ThumbnailLevel level;
        // The long edge becomes 256 at level_0 and 512 at level_1. From 600 × 400 that gives 400 ×
        // 256 / 600 = 170.7, so 171, and 400 × 512 / 600 = 341.3, so 341.
        std::uint32_t width, height;
    } cases[] = {
        {1, 1, ThumbnailLevel::level_0, 256, 171},
        {6, 6, ThumbnailLevel::level_0, 171, 256},
        {8, 8, ThumbnailLevel::level_1, 341, 512},
        {3, 3, ThumbnailLevel::level_1, 512, 341},
        // Unknown orientations count as upright.
        {0, 1, ThumbnailLevel::level_0, 256, 171},
        {9, 1, ThumbnailLevel::level_0, 256, 171},
        {std::nullopt, 1, ThumbnailLevel::level_0, 256, 171},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(index);
        // Each case writes its own file, so each gets a photo and a cache entry of its own.
        const fs::path path = written_picture("picture" + std::to_string(index++) + ".jpg");
        const AddedPhoto photo = photo_of(path, c.orientation);

        Result<ThumbnailImage> made = make(photo, c.level);
        ASSERT_TRUE(made.ok()) << describe_error(made.error());
        EXPECT_EQ(made->origin, ThumbnailOrigin::embedded_preview);
        EXPECT_EQ(made->format, io::PictureFormat::jpeg);
        EXPECT_EQ(made->level, c.level);
        EXPECT_EQ(made->render_key, k_key);
        // One pixel of tolerance leaves room for the rounding of the short edge. The exact picture
        // is compared just below.
        EXPECT_NEAR(made->width, c.width, 1);
        EXPECT_NEAR(made->height, c.height, 1);
        // Compares the whole record, bytes included, with one made for the expected orientation.
        // Sizes alone could not tell 1 from 3, or 6 from 8.
        EXPECT_EQ(*made, expected(path, io::FileKind::picture, c.level, c.applied));
        // The bytes are a JPEG of the size the record gives.
        Result<io::PictureProperties> decoded = io::read_picture_properties(made->bytes);
        ASSERT_TRUE(decoded.ok()) << describe_error(decoded.error());
        EXPECT_EQ(decoded->width, made->width);
        EXPECT_EQ(decoded->height, made->height);

        EXPECT_EQ(cached(photo.version, c.level), *made);
    }
    // Each case must have added exactly one row with this origin. std::ssize gives a signed count
    // to match the signed query result.
    EXPECT_EQ(integer_of(connection(),
                         "SELECT count(*) FROM thumbnail_index"
                         " WHERE origin = 'embedded_preview'"),
              std::ssize(cases));
}

TEST_F(PreviewThumbnails, ARawFilesPreviewTurnsByItsOwnOrientation) {
    const struct {
        std::string fixture, name;
        ThumbnailLevel level;
        std::uint32_t width, height;
    } cases[] = {
        // JPEG previews of 1024 and 256 pixels: the smallest that reaches the
        // long edge.
        {"canon_eos_6d_linearraw_lossy.dng", "6d.dng", ThumbnailLevel::level_0, 256, 171},
        {"canon_eos_6d_linearraw_lossy.dng", "6d_large.dng", ThumbnailLevel::level_1, 512, 341},
        // A bitmap preview of 160 × 120, never enlarged.
        {"nikon_d1.nef", "d1.nef", ThumbnailLevel::level_0, 160, 120},
    };
    // Collects the names of absent fixtures, so the cases that can run are still checked. The
    // macro at the end then reports the test as skipped if anything was left out.
    palomir::testing::MissingRawFixtures missing;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (missing.leave_out(c.fixture)) continue;
        // The photo's orientation is that of a picture turned a quarter; the
        // preview keeps its own.
        const AddedPhoto photo = photo_of_fixture(c.fixture, c.name, 6);
        Result<ThumbnailImage> made = make(photo, c.level);
        ASSERT_TRUE(made.ok()) << describe_error(made.error());
        EXPECT_NEAR(made->width, c.width, 1);
        EXPECT_NEAR(made->height, c.height, 1);
        // The expected record uses orientation 1 although the photo's row says 6. If the stored
        // value were applied, the first case would come out as 171 × 256 and not 256 × 171.
        EXPECT_EQ(*made, expected(root_.path / c.name, io::FileKind::raw, c.level, 1));
        EXPECT_EQ(cached(photo.version, c.level), *made);
    }
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
}

TEST_F(PreviewThumbnails, AFileWithoutAPreviewFailsAndStoresNothing) {
    // Has to come before the photo is made, because the link would otherwise point to a file that
    // does not exist.
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE("synthetic_bayer_rggb_1200.dng");
    const AddedPhoto photo = photo_of_fixture("synthetic_bayer_rggb_1200.dng", "bayer.dng");
    Result<ThumbnailImage> made = make(photo, ThumbnailLevel::level_0);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code(), ErrorCode::decode_unsupported);
    EXPECT_EQ(made.error().message(), "the photo holds no preview the engine reads");
    // The error gives the path under which the photo was catalogued, not that of the fixture
    // behind the link.
    EXPECT_EQ(detail_text(made.error(), "path"), (root_.path / "bayer.dng").string());
    EXPECT_EQ(detail_text(made.error(), "format"), "dng");
    EXPECT_EQ(stored(), 0);
}

TEST_F(PreviewThumbnails, FilesNoReaderTakesFailWithTheReadersErrorAndStoreNothing) {
    // A JPEG's first marker, then nothing a decoder can use.
    const std::string damaged = std::string("\xFF\xD8\xFF\xDB", 4) + std::string(200, '\x5A');
    const struct {
        std::string name;
        std::optional<std::string> bytes;  // none: catalogued, then removed
        // Content that is neither RAW file nor picture counts as failed decoding, while a file
        // that starts like a JPEG and then breaks off into filler counts as unsupported.
        ErrorCode code;
        std::string argument;
    } cases[] = {
        // Neither RAW file nor picture: a damaged photo, not a bad argument.
        {"notes.jpg", "plain text, no picture", ErrorCode::decode_failed, "(none)"},
        {"fake.nef", "named like a RAW file, but none", ErrorCode::decode_failed, "(none)"},
        {"damaged.jpg", damaged, ErrorCode::decode_unsupported, "(none)"},
        {"gone.jpg", std::nullopt, ErrorCode::file_missing, "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = root_.path / c.name;
        // The file has to be on disk when the photo is added, so even the case of the missing file
        // starts with some placeholder text.
        write(path, c.bytes.value_or("soon gone"));
        const AddedPhoto photo = photo_of(path);
        // Removed only after cataloguing: the catalog still lists the file when the thumbnail is
        // asked for.
        if (!c.bytes) fs::remove(path);

        Result<ThumbnailImage> made = make(photo, ThumbnailLevel::level_0);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().code(), c.code) << describe_error(made.error());
        EXPECT_EQ(detail_text(made.error(), "argument"), c.argument);
    }
    EXPECT_EQ(stored(), 0);
}

TEST_F(PreviewThumbnails, APhotoWithoutFilesIsNotFound) {
    const AddedPhoto photo = photo_of(written_picture("a.jpg"));
    // The version is real, but the asset id is one above that of the only photo, so no file
    // belongs to it. The good picture on disk must not be used in its place.
    Result<ThumbnailImage> made = thumbnail_from_embedded_preview(
        catalog_, cache_, photo.version, Identifier<AssetTable>(photo.asset.value() + 1),
        ThumbnailLevel::level_0, k_key);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code(), ErrorCode::not_found);
    EXPECT_EQ(made.error().message(), "the catalog has no such entry");
    EXPECT_EQ(detail_text(made.error(), "entity"), "file");
    EXPECT_EQ(stored(), 0);
}

TEST_F(PreviewThumbnails, EncodingKeepsTheGivenDescriptionAndThePicturesSize) {
    // Four bytes per pixel here, unlike the three of an OutputPicture: 64 × 48 × 4 = 12288 bytes.
    io::Thumbnail picture{64, 48, std::vector<std::uint8_t>(std::size_t{64} * 48 * 4, 200)};
    // Level and origin are only recorded. The picture keeps its 64 × 48 pixels and is not scaled
    // to the long edge of the level.
    Result<ThumbnailImage> record = detail::preview_thumbnail(
        picture, ThumbnailLevel::level_2, k_key, ThumbnailOrigin::partial_render);
    ASSERT_TRUE(record.ok()) << describe_error(record.error());
    EXPECT_EQ(record->level, ThumbnailLevel::level_2);
    EXPECT_EQ(record->render_key, k_key);
    EXPECT_EQ(record->origin, ThumbnailOrigin::partial_render);
    EXPECT_EQ(record->format, io::PictureFormat::jpeg);
    EXPECT_EQ(record->width, 64u);
    EXPECT_EQ(record->height, 48u);
    // The bytes match only while preview_thumbnail encodes with this same quality of 0.85, so a
    // change there has to be made here too.
    Result<std::vector<std::uint8_t>> encoded =
        io::encode_thumbnail(picture, io::PictureFormat::jpeg, 0.85f);
    ASSERT_TRUE(encoded.ok());
    const std::span<const std::byte> expected_bytes = as_bytes(*encoded);
    EXPECT_EQ(record->bytes, std::vector<std::byte>(expected_bytes.begin(), expected_bytes.end()));

    // Sixteen bytes hold four pixels, far fewer than 64 × 48 needs. The result must be an error
    // and not a record.
    const io::Thumbnail short_buffer{64, 48, std::vector<std::uint8_t>(16)};
    EXPECT_FALSE(detail::preview_thumbnail(short_buffer, ThumbnailLevel::level_0, k_key,
                                           ThumbnailOrigin::render)
                     .ok());
}

}  // namespace
}  // namespace palomir::catalog
