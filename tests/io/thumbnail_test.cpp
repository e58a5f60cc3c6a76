/*
 * Makes thumbnails from encoded picture files and from plain RGB samples, and checks their size,
 * colours and refusals. Both ways lead to the same Thumbnail of 8-bit RGBA, which encode_thumbnail
 * turns back into a file. The round-trip test reads that file with thumbnail_of_picture_file, so
 * it depends on both directions. The last test stands apart and checks orientation_transform
 * against the pixel turning table.
 */
#include "palomir/io/thumbnail.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "picture/orientation.hpp"
#include "picture_test_files.hpp"

namespace palomir::io {
namespace {

using testing::as_bytes;
using testing::written;

// A missing key gives an empty string, so the comparison fails with a readable message. A detail
// that holds something other than a string makes std::get throw.
std::string text_detail(const Error& error, const char* key) {
    const auto it = error.details().find(key);
    return it == error.details().end() ? std::string() : std::get<std::string>(it->second);
}

std::vector<std::uint8_t> flat_jpeg(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> exif = {}) {
    // Every sample has the same value, so tests using this picture can check sizes but not where
    // pixels end up.
    const std::vector<std::uint8_t> samples(std::size_t{width} * height * 3, 128);
    return written(PictureFormat::jpeg, width, height, 3, 8, samples, {}, exif);
}

TEST(Thumbnail, ShrinksToTheLongEdgeAndTurns) {
    const std::vector<std::uint8_t> jpeg = flat_jpeg(1200, 800);
    // The long edge goes from 1200 to 256, and the short one to 800 * 256 / 1200 = 170.67, rounded
    // to 171.
    const Result<Thumbnail> wide = thumbnail_of_picture_file(as_bytes(jpeg), 256, 1);
    ASSERT_TRUE(wide) << describe_error(wide.error());
    EXPECT_EQ(wide->width, 256u);
    EXPECT_EQ(wide->height, 171u);
    EXPECT_EQ(wide->rgba.size(), 256u * 171 * 4);
    // Orientation 6 is a quarter turn, so the sides swap while the long edge stays 256.
    const Result<Thumbnail> turned = thumbnail_of_picture_file(as_bytes(jpeg), 256, 6);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width, 171u);
    EXPECT_EQ(turned->height, 256u);

    const std::vector<std::uint8_t> small = flat_jpeg(100, 50);
    // A picture smaller than the long edge keeps its size: 100 by 50 is not enlarged to 256.
    const Result<Thumbnail> kept = thumbnail_of_picture_file(as_bytes(small), 256, 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 100u);
    EXPECT_EQ(kept->height, 50u);
}

TEST(Thumbnail, IgnoresTheFilesOwnOrientationAndOddOrientations) {
    // If the file's own tag were followed, the 40 by 20 picture would come out 20 by 40. The
    // values 0 and 9 lie outside the range 1 to 8 and leave the sides as they are, like 1.
    const std::vector<std::uint8_t> exif = testing::exif_with_orientation(6);
    const std::vector<std::uint8_t> jpeg = flat_jpeg(40, 20, exif);
    for (const std::uint32_t orientation : {1u, 0u, 9u}) {
        const Result<Thumbnail> thumbnail =
            thumbnail_of_picture_file(as_bytes(jpeg), 64, orientation);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->width, 40u) << orientation;
        EXPECT_EQ(thumbnail->height, 20u) << orientation;
    }
}

TEST(Thumbnail, ConvertsColoursToDisplayP3) {
    // Pure sRGB red lies inside Display P3, at about (234, 51, 35).
    const std::vector<std::uint8_t> red = {255, 0, 0, 255, 0, 0};
    // Two equal pixels and a long edge of 10 rule out any effect of scaling, so the numbers below
    // show the colour conversion alone.
    const Result<Thumbnail> thumbnail = thumbnail_of_samples(red, 2, 1, 10, 1);
    ASSERT_TRUE(thumbnail) << describe_error(thumbnail.error());
    EXPECT_NEAR(thumbnail->rgba[0], 234, 1);
    EXPECT_NEAR(thumbnail->rgba[1], 51, 1);
    EXPECT_NEAR(thumbnail->rgba[2], 35, 1);
    // The input has no alpha channel, so the result must be opaque.
    EXPECT_EQ(thumbnail->rgba[3], 255);
}

TEST(Thumbnail, AveragesInLinearLight) {
    // Black and white pixels average to half the light, not to code 128.
    const std::vector<std::uint8_t> samples = {0, 0, 0, 255, 255, 255};
    // A long edge of 1 merges both pixels into one. In linear light they are 0 and 1 with a mean
    // of 0.5, and grey keeps the same code in Display P3 because it shares the curve and white
    // point of sRGB.
    const Result<Thumbnail> thumbnail = thumbnail_of_samples(samples, 2, 1, 1, 1);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width, 1u);
    EXPECT_NEAR(thumbnail->rgba[0], 188, 1);  // the sRGB code of 0.5
}

TEST(Thumbnail, SamplesAreScaledWithRoundedSidesOfAtLeastOnePixel) {
    const struct {
        std::uint32_t width, height, long_edge, expected_width, expected_height;
    } cases[] = {{3, 1, 2, 2, 1}, {1000, 1, 10, 10, 1}, {4, 6, 100, 4, 6}};
    // 3 by 1 at long edge 2 has a short side of 0.67, rounded to 1. 1000 by 1 at 10 would have
    // 0.01, which rounds to 0 and is held at 1. 4 by 6 is already below 100 and stays.
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> samples(std::size_t{c.width} * c.height * 3, 200);
        const Result<Thumbnail> thumbnail =
            thumbnail_of_samples(samples, c.width, c.height, c.long_edge, 1);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->width, c.expected_width);
        EXPECT_EQ(thumbnail->height, c.expected_height);
    }
}

TEST(Thumbnail, RefusesBadArguments) {
    // Twelve samples are exactly a 2 by 2 RGB picture, so each row of the table spoils one
    // argument. The same zeros, read as a file, are no picture, yet a long edge of 0 is reported
    // first: arguments are checked before decoding.
    const std::vector<std::uint8_t> samples(12, 0);
    const struct {
        Result<Thumbnail> result;
        const char* argument;
        const char* reason;
    } cases[] = {
        {thumbnail_of_samples(samples, 2, 2, 0, 1), "long_edge",
         "a thumbnail is at least one pixel across"},
        {thumbnail_of_samples(samples, 0, 2, 8, 1), "width",
         "a picture is at least one pixel across"},
        {thumbnail_of_samples(samples, 3, 2, 8, 1), "samples",
         "the picture holds 12 samples, not the 18 its size needs"},
        {thumbnail_of_picture_file(as_bytes(samples), 0, 1), "long_edge",
         "a thumbnail is at least one pixel across"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(text_detail(c.result.error(), "argument"), c.argument);
        EXPECT_EQ(text_detail(c.result.error(), "reason"), c.reason);
    }
    // An empty file is a decoding failure and not a bad argument, so its code differs from those
    // in the table.
    const Result<Thumbnail> empty = thumbnail_of_picture_file({}, 8, 1);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code(), ErrorCode::decode_unsupported);
    EXPECT_EQ(empty.error().message(), "the thumbnail cannot be read or written");
    EXPECT_EQ(text_detail(empty.error(), "reason"), "the file is empty");
    const Result<Thumbnail> garbage = thumbnail_of_picture_file(as_bytes(samples), 8, 1);
    ASSERT_FALSE(garbage);
    EXPECT_EQ(text_detail(garbage.error(), "reason"),
              "the picture decoder does not recognize the file");
}

TEST(ThumbnailEncoding, RoundTripsThroughEveryFormat) {
    // A translucent pixel, an opaque one and a transparent one.
    Thumbnail thumbnail{3, 1, {100, 50, 20, 128, 200, 100, 50, 255, 0, 0, 0, 0}};
    for (const PictureFormat format :
         {PictureFormat::png, PictureFormat::tiff, PictureFormat::heif, PictureFormat::jpeg}) {
        SCOPED_TRACE(picture_format_name(format));
        const Result<std::vector<std::uint8_t>> bytes = encode_thumbnail(thumbnail, format, 1.0f);
        ASSERT_TRUE(bytes) << describe_error(bytes.error());
        // The long edge of 16 is above the width of 3, so reading back does not resample and the
        // pixels can be compared one by one.
        const Result<Thumbnail> read = thumbnail_of_picture_file(as_bytes(*bytes), 16, 1);
        ASSERT_TRUE(read) << describe_error(read.error());
        ASSERT_EQ(read->width, 3u);
        // PNG and TIFF are lossless and may be off by one code from rounding. HEIF and JPEG get a
        // wider margin for their compression.
        const int tolerance =
            format == PictureFormat::png || format == PictureFormat::tiff ? 1 : 12;
        // Three pixels of four values. For JPEG the first pixel is expected as 100, 50, 20, 255:
        // the colours stay and only the alpha is replaced.
        for (std::size_t i = 0; i < 12; ++i) {
            // JPEG drops the transparency: its colours are those on black.
            const int expected =
                format == PictureFormat::jpeg && i % 4 == 3 ? 255 : thumbnail.rgba[i];
            EXPECT_NEAR(read->rgba[i], expected, tolerance) << i;
        }
    }
}

TEST(ThumbnailEncoding, RefusesBadArguments) {
    const Thumbnail thumbnail{2, 2, std::vector<std::uint8_t>(12, 255)};
    // This thumbnail has the 16 samples it needs, so the quality of 1.5 is the only fault.
    const Result<std::vector<std::uint8_t>> quality = encode_thumbnail(
        Thumbnail{2, 2, std::vector<std::uint8_t>(16, 255)}, PictureFormat::jpeg, 1.5f);
    ASSERT_FALSE(quality);
    EXPECT_EQ(text_detail(quality.error(), "argument"), "quality");
    const Result<std::vector<std::uint8_t>> count =
        encode_thumbnail(thumbnail, PictureFormat::png, 1.0f);
    ASSERT_FALSE(count);
    EXPECT_EQ(text_detail(count.error(), "argument"), "thumbnail");
    EXPECT_EQ(text_detail(count.error(), "reason"),
              "the thumbnail holds 12 samples, not the 16 its size needs");
}

TEST(OrientationTransform, AgreesWithTheTurningOfPixels) {
    // The transform maps a stored pixel's centre, in bottom-up coordinates, to
    // the centre of the upright pixel that the turning table fills from it.
    const std::uint32_t w = 5;
    const std::uint32_t h = 3;
    for (std::uint32_t orientation = 0; orientation <= 9; ++orientation) {
        const OrientationTransform t = orientation_transform(orientation, w, h);
        const detail::OrientedSize size = detail::oriented_size(orientation, w, h);
        EXPECT_EQ(t.width, size.width);
        EXPECT_EQ(t.height, size.height);
        for (std::uint32_t r = 0; r < size.height; ++r) {
            for (std::uint32_t c = 0; c < size.width; ++c) {
                const detail::StoredPosition from =
                    detail::stored_position(orientation, w, h, r, c);
                const double x = from.column + 0.5;
                // Rows count down from the top and y counts up from the bottom: with h = 3, row 0
                // has its centre at y = 2.5.
                const double y = h - (from.row + 0.5);
                const AffineTransform& m = t.transform;
                // The point is mapped as x' = a*x + c*y + tx and y' = b*x + d*y + ty, so swapping
                // b and c would turn the picture the other way.
                EXPECT_DOUBLE_EQ(m.a * x + m.c * y + m.tx, c + 0.5) << orientation;
                EXPECT_DOUBLE_EQ(m.b * x + m.d * y + m.ty, size.height - (r + 0.5)) << orientation;
            }
        }
    }
}

}  // namespace
}  // namespace palomir::io
