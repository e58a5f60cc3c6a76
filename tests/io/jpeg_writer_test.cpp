/*
 * Checks that a JPEG put together from separately encoded strips holds the same pixels as one
 * encoded in a single piece. The tests encode one raster both ways, count restart markers to prove
 * that strips were or were not used, then decode both results and compare the values exactly. The
 * parameterised test sets the strip height itself through write_jpeg_in_strips, while the last one
 * leaves the choice to write_jpeg.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "palomir/io/picture_decoder.hpp"
#include "picture/picture_writers.hpp"
#include "picture_test_files.hpp"

namespace palomir::io::detail {
namespace {

using palomir::io::testing::as_bytes;
using palomir::io::testing::exif_with_orientation;
using palomir::io::testing::pattern_samples;

struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> values;
};

// Failures are recorded without ending the test, and an empty Decoded is returned. Two failed
// decodes would compare equal, but the test has failed by then.
Decoded decoded(const Result<std::vector<std::uint8_t>>& bytes) {
    EXPECT_TRUE(bytes.ok());
    if (!bytes.ok()) return {};
    Result<Image> image = decode_with_image_io(as_bytes(bytes.value()), SampleType::float32);
    EXPECT_TRUE(image.ok()) << (image.ok() ? "" : describe_error(image.error()));
    if (!image.ok()) return {};
    const std::span<const float> values = image->float_samples();
    // The samples are copied out because the span points into the local image.
    return {image->properties.width, image->properties.height, {values.begin(), values.end()}};
}

std::size_t restart_markers(const std::vector<std::uint8_t>& bytes) {
    std::size_t count = 0;
    // Written as i + 1 < size, since size() - 1 would wrap round for an empty vector.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        // In coded data a literal 0xFF is followed by 0x00, so FF D0 to FF D7 there are restart
        // markers; FF D8 and FF D9, the start and end of the image, lie outside the range.
        count += bytes[i] == 0xFF && bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7 ? 1 : 0;
    }
    return count;
}

struct StripCase {
    std::string name;
    std::uint32_t channels;
    float quality;  // below 0.9 the colour is subsampled, with MCUs of 16 rows
    std::uint32_t strip_rows;
};

class JpegStrips : public ::testing::TestWithParam<StripCase> {};

// Restart markers change how the data are coded, never the pixels: the
// strips decode to exactly the picture one encoding with the same tables gives.
TEST_P(JpegStrips, DecodeToThePictureOfOneEncoding) {
    const StripCase& given = GetParam();
    // Odd sizes: the last strip and the last MCU column are partial.
    const std::uint32_t width = 203;
    // 157 is 19 * 8 + 5 or 9 * 16 + 13, and 203 is 25 * 8 + 3 or 12 * 16 + 11, so both MCU sizes
    // leave a remainder each way.
    const std::uint32_t height = 157;
    const std::vector<std::uint8_t> samples = pattern_samples(width, height, 8, given.channels);
    const std::vector<std::uint8_t> exif = exif_with_orientation(6);
    std::vector<std::uint8_t> marker(6 + exif.size());
    // Six bytes are the four letters, the written zero and the literal's own terminator: the two
    // zeros that follow "Exif" in the marker.
    std::copy_n("Exif\0", 6, marker.begin());
    std::copy(exif.begin(), exif.end(), marker.begin() + 6);
    const RasterToWrite raster{.width = width,
                               .height = height,
                               .channels = given.channels,
                               .bits = 8,
                               .samples = samples.data(),
                               .quality = given.quality,
                               .icc = {},
                               .exif = {}};

    // A strip as high as the picture gives the single encoding used as reference.
    const Result<std::vector<std::uint8_t>> whole = write_jpeg_in_strips(raster, height, marker);
    const Result<std::vector<std::uint8_t>> strips =
        write_jpeg_in_strips(raster, given.strip_rows, marker);
    ASSERT_TRUE(strips.ok());
    EXPECT_EQ(restart_markers(whole.value()), 0U);
    EXPECT_GE(restart_markers(strips.value()), 2U);

    const Decoded expected = decoded(whole);
    const Decoded actual = decoded(strips);
    EXPECT_EQ(actual.width, width);
    EXPECT_EQ(actual.height, height);
    // No tolerance: restarts leave the quantised coefficients alone, so the decoded floats must be
    // identical.
    EXPECT_EQ(actual.values, expected.values);

    // The headers, Exif included, are the first strip's, once.
    const Result<PictureProperties> properties = read_picture_properties(as_bytes(strips.value()));
    ASSERT_TRUE(properties.ok());
    EXPECT_EQ(properties->orientation, 6);
    EXPECT_EQ(properties->height, height);
}

// 24 and 8 rows are whole MCU rows of 8. 20 is not a multiple of the 16-row MCU, so that case also
// covers a strip height that misses an MCU boundary.
INSTANTIATE_TEST_SUITE_P(Cases, JpegStrips,
                         ::testing::Values(StripCase{"FullResolutionColour", 3, 0.9f, 24},
                                           StripCase{"SubsampledColour", 3, 0.8f, 20},
                                           StripCase{"Grey", 1, 0.9f, 8}),
                         [](const ::testing::TestParamInfo<StripCase>& info) {
                             return info.param.name;
                         });

// A picture above a megapixel is written in strips, with the pixels of one
// encoding.
TEST(JpegWriting, LargePicturesDecodeAsOneEncoding) {
    // 1100 * 1000 is 1.1 million pixels; a smaller picture might stay in one piece and fail the
    // marker check below.
    const std::uint32_t width = 1100;
    const std::uint32_t height = 1000;
    const std::vector<std::uint8_t> samples = pattern_samples(width, height, 8);
    const RasterToWrite raster{.width = width,
                               .height = height,
                               .channels = 3,
                               .bits = 8,
                               .samples = samples.data(),
                               .quality = 0.9f,
                               .icc = {},
                               .exif = {}};
    const Result<std::vector<std::uint8_t>> written = write_jpeg(raster);
    ASSERT_TRUE(written.ok());
    EXPECT_GE(restart_markers(written.value()), 1U);
    EXPECT_EQ(decoded(written).values, decoded(write_jpeg_in_strips(raster, height, {})).values);
}

}  // namespace
}  // namespace palomir::io::detail
