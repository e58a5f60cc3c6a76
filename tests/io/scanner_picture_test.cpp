// Files that store their picture as plain RGB rather than sensor data (a
// film scanner's NEF) are read from that picture, at its own size.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "palomir/io/libraw_decoder.hpp"
#include "palomir/io/raw_decoder.hpp"
#include "raw_fixtures.hpp"
#include "tiff_builder.hpp"

namespace palomir::io {
namespace {

using testing::Bytes;
using testing::TiffBuilder;

// LibRaw opens pictures of at least 22 pixels a side.
constexpr std::uint32_t k_scan_width = 32;
constexpr std::uint32_t k_scan_height = 24;

// The stored RGB of pixel (x, y): greys along the rows, with a red square.
std::array<std::uint16_t, 3> scan_stored(std::uint32_t x, std::uint32_t y, std::uint16_t top) {
    // The square covers columns 16 to 31 of rows 0 to 7, clear of the pixels at which the test
    // samples its greys.
    if (x >= 16 && y < 8) return {top, 0, 0};
    // Reaches `top` exactly at x = 31 and truncates in between: with 8 bits, x = 15 gives 255 × 15
    // / 31 = 123. The product stays within 32 bits even for a `top` of 65535.
    const auto grey = static_cast<std::uint16_t>(top * x / (k_scan_width - 1));
    return {grey, grey, grey};
}

// A scanner's file as the Coolscan writes it, with its picture in the first
// directory and no preview: 8- or 16-bit samples in either byte order.
Bytes scanner_file(std::uint32_t bits, bool little_endian) {
    const std::uint16_t top = bits == 8 ? 255 : 65535;
    testing::ByteWriter samples(little_endian);
    for (std::uint32_t y = 0; y < k_scan_height; ++y) {
        for (std::uint32_t x = 0; x < k_scan_width; ++x) {
            for (const std::uint16_t v : scan_stored(x, y, top)) {
                if (bits == 8) {
                    samples.u8(static_cast<std::uint8_t>(v));
                } else {
                    samples.u16(v);
                }
            }
        }
    }
    // 32 × 24 pixels of three samples: 2304 bytes at 8 bits, 4608 at 16.
    const auto length = static_cast<std::uint32_t>(samples.bytes().size());
    // The directory must state where the samples start, which is known only once its own length
    // is. The offset takes a fixed four-byte field, so building with another offset does not
    // change the length.
    const auto build = [&](std::uint32_t offset) {
        TiffBuilder tiff(little_endian);
        const auto b = static_cast<std::uint16_t>(bits);
        // Describes one uncompressed strip of interleaved RGB that holds all the rows, matching
        // the order in which the samples were written above.
        tiff.longs(254, {0})
            .longs(256, {k_scan_width})
            .longs(257, {k_scan_height})
            .shorts(258, {b, b, b})
            .shorts(259, {1})
            .shorts(262, {2})
            .ascii(271, "Nikon")
            .ascii(272, "Nikon COOLSCAN V ED")
            .entry_field(273, 4, 1, offset)
            .shorts(277, {3})
            .longs(278, {k_scan_height})
            .longs(279, {length})
            .shorts(284, {1});
        return tiff.build();
    };
    // The first build only measures the header; the second stores that length as the offset. The
    // samples must then be appended directly, with nothing in between, or the offset would point
    // to the wrong place.
    Bytes file = build(0);
    file = build(static_cast<std::uint32_t>(file.size()));
    file.insert(file.end(), samples.bytes().begin(), samples.bytes().end());
    return file;
}

// sRGB's curve: a stored share to linear light.
double srgb_linear_of(double share) {
    // The curve is a straight line near black and a power above it; a stored 0.5 becomes about
    // 0.214 of full light.
    return share <= 0.04045 ? share / 12.92 : std::pow((share + 0.055) / 1.055, 2.4);
}

TEST(ScannerPicture, IsDevelopedFromItsOwnSamplesAtTheirSize) {
    struct Case {
        std::uint32_t bits;
        bool little_endian;
    };
    // Byte order changes the samples only at 16 bits, so that depth runs in both orders.
    for (const Case c : {Case{8, true}, Case{16, true}, Case{16, false}}) {
        const Bytes file = scanner_file(c.bits, c.little_endian);
        const std::string label = std::to_string(c.bits) + (c.little_endian ? " II" : " MM");
        const Result<RawMetadata> metadata = read_raw_metadata(file, "nef");
        ASSERT_TRUE(metadata) << label << ": " << describe_error(metadata.error());
        EXPECT_TRUE(metadata->decodable) << label;
        EXPECT_TRUE(metadata->developed) << label;
        EXPECT_EQ(metadata->width, k_scan_width) << label;
        EXPECT_EQ(metadata->height, k_scan_height) << label;

        const Result<RawImage> image = decode_raw(file, "nef");
        ASSERT_TRUE(image) << label << ": " << describe_error(image.error());
        ASSERT_EQ(image->width, k_scan_width) << label;
        ASSERT_EQ(image->height, k_scan_height) << label;
        // The file stores three samples a pixel but the decoded picture holds four, which is why
        // the pixel indices below step by 4.
        ASSERT_EQ(image->components, 4) << label;
        const std::span<const float> values = image->float32_samples();
        const double top = c.bits == 8 ? 255.0 : 65535.0;
        // Greys keep their light (sRGB and the working space share the D65
        // white).
        for (std::uint32_t x = 0; x < 16; ++x) {
            // Row 12 lies below the red square, so its pixels are pure greys.
            const std::size_t pixel = (std::size_t{12} * k_scan_width + x) * 4;
            // Starts from the truncated stored value, not the ideal ramp, so the file's rounding
            // is no part of the error. At 8 bits, x = 15 gives 123 / 255, or about 0.198 in linear
            // light.
            const double expected =
                srgb_linear_of(scan_stored(x, 12, static_cast<std::uint16_t>(top))[0] / top);
            for (std::size_t k = 0; k < 3; ++k) {
                // The fixed part keeps the tolerance usable near black, where one percent of the
                // expected value would be almost nothing.
                EXPECT_NEAR(values[pixel + k], expected, 0.002 + expected * 0.01)
                    << label << " x " << x << " channel " << k;
            }
        }
        // sRGB's red in the Rec. 2020 working space.
        const float* red = &values[(std::size_t{2} * k_scan_width + 20) * 4];
        // Pixel (20, 2) is full red with no green or blue, so the result is just the red column of
        // the matrix from sRGB to Rec. 2020 primaries. Values near 1, 0, 0 would mean that the
        // conversion was left out.
        EXPECT_NEAR(red[0], 0.6274, 0.005) << label;
        EXPECT_NEAR(red[1], 0.0691, 0.005) << label;
        EXPECT_NEAR(red[2], 0.0164, 0.005) << label;
    }
}

std::vector<std::byte> scanner_fixture_bytes(const std::string& name) {
    std::ifstream in(palomir::testing::raw_fixture_path(name), std::ios::binary);
    const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
    std::vector<std::byte> bytes(chars.size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes. A file that cannot be opened also ends up here as no bytes.
    if (!chars.empty()) std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

TEST(ScannerPicture, TheCoolscanFileShowsItsWholePictureNotItsPreview) {
    constexpr const char* k_name = "nikon_coolscan_iv_scanner.nef";
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE(k_name);
    const std::vector<std::byte> bytes = scanner_fixture_bytes(k_name);
    const Result<RawMetadata> metadata = read_raw_metadata(bytes, "nef");
    ASSERT_TRUE(metadata) << describe_error(metadata.error());
    EXPECT_EQ(metadata->width, 869U);
    EXPECT_EQ(metadata->height, 593U);
    const Result<RawImage> image = decode_raw(bytes, "nef");
    ASSERT_TRUE(image) << describe_error(image.error());
    // The loops below use 869 and 593 as literal dimensions, so a picture of another size must
    // stop the test before it is indexed.
    ASSERT_EQ(image->width, 869U);
    ASSERT_EQ(image->height, 593U);

    // The scanner's own 320 × 218 preview of the same picture: the picture,
    // averaged down to it, matches it.
    const Result<RawPreview> preview = read_raw_preview(bytes, 0);
    ASSERT_TRUE(preview) << describe_error(preview.error());
    // The preview's bytes are read below as plain RGB triplets, which holds only for a bitmap and
    // not for an encoded picture.
    ASSERT_TRUE(preview->bitmap);
    ASSERT_EQ(preview->width, 320U);
    const std::span<const float> values = image->float32_samples();
    double difference = 0.0;
    std::size_t count = 0;
    for (std::uint32_t py = 0; py < preview->height; ++py) {
        for (std::uint32_t px = 0; px < preview->width; ++px) {
            // Maps each preview pixel to a box of picture pixels. A box ends where the next
            // begins: px 0 covers columns 0 and 1, px 1 covers 2 to 4, and px 319 ends at 869. The
            // scale is above 2 on both axes, so no box is empty and the division for the mean is
            // never by zero.
            const std::uint32_t x0 = px * 869 / 320;
            const std::uint32_t x1 = (px + 1) * 869 / 320;
            const std::uint32_t y0 = py * 593 / 218;
            const std::uint32_t y1 = (py + 1) * 593 / 218;
            // Compared in luminance-like terms: the mean of the channels.
            double sum = 0.0;
            for (std::uint32_t y = y0; y < y1; ++y) {
                for (std::uint32_t x = x0; x < x1; ++x) {
                    const float* p = &values[(std::size_t{y} * 869 + x) * 4];
                    sum += (p[0] + p[1] + p[2]) / 3.0;
                }
            }
            const double mean = sum / ((x1 - x0) * (y1 - y0));
            // Three bytes a pixel with no padding between rows, unlike the four floats of the
            // decoded picture.
            const auto* rgb = reinterpret_cast<const std::uint8_t*>(
                &preview->bytes[(std::size_t{py} * preview->width + px) * 3]);
            // The preview is brought to linear light before its channels are averaged, because the
            // decoded samples are linear; comparing encoded values with them would show a large
            // difference even for identical pictures.
            const double shown = (srgb_linear_of(rgb[0] / 255.0) + srgb_linear_of(rgb[1] / 255.0) +
                                  srgb_linear_of(rgb[2] / 255.0)) /
                                 3.0;
            difference += std::fabs(mean - shown);
            ++count;
        }
    }
    // Limits the average error, not each pixel's, so differences in resampling at edges are
    // tolerated while a wrong or shifted picture is not. With no pixels compared, 0 / 0 gives NaN,
    // which fails this check too.
    EXPECT_LT(difference / static_cast<double>(count), 0.02);
}

}  // namespace
}  // namespace palomir::io
