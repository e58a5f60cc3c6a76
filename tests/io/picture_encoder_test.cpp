/*
 * Checks that pictures are refused or encoded as their format allows, and reads encoded files back
 * through the decoder to compare pixels, profile and metadata. Small builders supply valid
 * pictures, renditions and metadata, and the refusal tests spoil one property of them at a time.
 * Reading back ties these tests to the decoder, so a failure may come from either side. The date
 * tests rely on capture_clock, capture_time and zone_known agreeing with each other, and one of
 * them changes the process-wide TZ variable for the length of an encode.
 */
#include "palomir/io/picture_encoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "palomir/io/picture_decoder.hpp"
#include "picture/picture_properties.hpp"
#include "picture/picture_source.hpp"
#include "picture_test_files.hpp"
#include "temp_dir.hpp"

namespace palomir::io {
namespace {

using testing::as_bytes;
using testing::pattern_samples;

// Looks up any textual detail, and gives an empty string when the key is absent so that the
// comparison reports it. The exists flag is a bool and has to be read with std::get<bool> instead.
std::string text_detail(const Error& error, const char* key) {
    const auto it = error.details().find(key);
    return it == error.details().end() ? std::string() : std::get<std::string>(it->second);
}

// The sample buffer is sized by the depth, three channels of one or two bytes, and there is no HDR
// rendition unless a test adds one. A 2 × 2 picture holds 12 bytes at 8 bits and 24 at 16 bits.
OutputPicture picture_of(std::uint32_t width, std::uint32_t height, std::uint8_t bits) {
    const std::vector<std::uint8_t> samples = pattern_samples(width, height, bits);
    return {width, height, bits, BulkBytes(samples.begin(), samples.end()), std::nullopt};
}

// Three floats a pixel, sized from the picture so that the counts agree. The constant 1.5 lies
// above 1, the brightest an ordinary sample can say.
HdrRendition rendition_of(const OutputPicture& picture, double headroom) {
    return {headroom,
            std::vector<float>(std::size_t{picture.width} * picture.height * 3, 1.5f),
            {0.2627, 0.678, 0.0593}};
}

PictureMetadata full_metadata() {
    PictureMetadata metadata;
    metadata.camera.make = "Nikon";
    metadata.camera.model = "Z 6";
    metadata.capture.capture_time = 1714557600;   // 2024-05-01 10:00:00 UTC
    // The clock runs 7200 seconds ahead of the instant, which together with zone_known stands for
    // an offset of +02:00. Changing one of the two times alone changes the offset that gets
    // written.
    metadata.capture.capture_clock = 1714564800;  // 12:00:00 on the camera's clock
    metadata.capture.zone_known = true;
    metadata.capture.exposure_time = 1.0 / 250.0;
    metadata.capture.aperture = 5.6;
    metadata.capture.focal_length = 35.0;
    metadata.capture.lens = "NIKKOR Z 35mm f/1.8 S";
    metadata.capture.location = CaptureLocation{-33.9, 151.2};
    metadata.iso = 400;
    metadata.software = "Palomir";
    // As cameras write it, padded with spaces.
    metadata.description = "Harbour at dawn   ";
    return metadata;
}

// One call of check_output_picture with the answer it must give. The argument is the name that the
// error must blame.
struct CheckCase {
    OutputPicture picture;
    PictureFormat format;
    PictureColor color;
    float quality;
    std::string argument;  // empty: passes
    std::string reason;
};

TEST(OutputPictureCheck, RefusesWhatTheFormatAndColourCannotStore) {
    const OutputPicture eight = picture_of(2, 2, 8);
    const OutputPicture sixteen = picture_of(2, 2, 16);
    OutputPicture with_hdr = eight;
    with_hdr.hdr = rendition_of(eight, 2.0);
    OutputPicture short_samples = sixteen;
    // 2 × 2 pixels of three 16-bit channels need 24 bytes, so this is one byte short.
    short_samples.samples.resize(23);
    OutputPicture no_headroom = with_hdr;
    no_headroom.hdr->headroom = 0.0;
    OutputPicture infinite_headroom = with_hdr;
    infinite_headroom.hdr->headroom = INFINITY;
    OutputPicture few_values = with_hdr;
    // The rendition needs 2 × 2 × 3 = 12 values, whatever the depth of the picture beside it.
    few_values.hdr->values.resize(11);
    OutputPicture empty = eight;
    empty.width = 0;
    OutputPicture twelve_bits = sixteen;
    // Only the stated depth changes and the buffer stays as it was, so the refusal must come from
    // the depth and not from the byte count.
    twelve_bits.bits = 12;

    // Quality includes both ends, and -0.0 passes because it compares equal to 0. NaN fails every
    // comparison, so a check written as less than 0 or greater than 1 would let it through; its
    // row guards against that.
    const CheckCase cases[] = {
        {eight, PictureFormat::jpeg, PictureColor::srgb, 1.0f, "", ""},
        {eight, PictureFormat::jpeg, PictureColor::srgb, 0.0f, "", ""},
        {eight, PictureFormat::jpeg, PictureColor::srgb, -0.0f, "", ""},
        {eight, PictureFormat::jpeg, PictureColor::srgb, 1.01f, "quality", "1.01 is not in [0, 1]"},
        {eight, PictureFormat::jpeg, PictureColor::srgb, NAN, "quality", "nan is not in [0, 1]"},
        {empty, PictureFormat::png, PictureColor::srgb, 1.0f, "picture",
         "a picture is at least one pixel across"},
        {with_hdr, PictureFormat::jpeg, PictureColor::srgb, 1.0f, "", ""},
        {with_hdr, PictureFormat::heif, PictureColor::display_p3, 1.0f, "", ""},
        {with_hdr, PictureFormat::png, PictureColor::srgb, 1.0f, "picture",
         "png does not store 8 bits a channel in this colour"},
        {sixteen, PictureFormat::jpeg, PictureColor::srgb, 1.0f, "picture",
         "jpeg does not store 16 bits a channel in this colour"},
        {eight, PictureFormat::png, PictureColor::linear_display_p3, 1.0f, "picture",
         "png does not store 8 bits a channel in this colour"},
        {twelve_bits, PictureFormat::tiff, PictureColor::srgb, 1.0f, "picture",
         "tiff does not store 12 bits a channel in this colour"},
        {sixteen, PictureFormat::tiff, PictureColor::linear_rec2020, 1.0f, "", ""},
        {short_samples, PictureFormat::tiff, PictureColor::srgb, 1.0f, "picture",
         "the picture holds 23 bytes, not the 24 its size needs"},
        {no_headroom, PictureFormat::jpeg, PictureColor::srgb, 1.0f, "hdr",
         "the headroom is not a positive number of stops"},
        {infinite_headroom, PictureFormat::jpeg, PictureColor::srgb, 1.0f, "hdr",
         "the headroom is not a positive number of stops"},
        {few_values, PictureFormat::jpeg, PictureColor::srgb, 1.0f, "hdr",
         "the HDR rendition holds 11 values, not the 12 its size needs"},
    };
    for (const CheckCase& c : cases) {
        const Status status = check_output_picture(c.picture, c.format, c.color, c.quality);
        if (c.argument.empty()) {
            EXPECT_TRUE(status) << c.reason << " " << describe_error(status.error());
            continue;
        }
        // ASSERT, because the lines below call error(), which needs a failed status.
        ASSERT_FALSE(status) << c.reason;
        EXPECT_EQ(status.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(status.error().message(), "an argument is not valid");
        EXPECT_EQ(text_detail(status.error(), "argument"), c.argument);
        EXPECT_EQ(text_detail(status.error(), "reason"), c.reason);
    }
}

// JPEG and HEIF files carry the rendition as a gain map; PNG and TIFF files
// cannot, and a rendition asked of them is refused rather than dropped, as
// requests are before they render.
TEST(PictureEncoding, HdrRenditionsAreWrittenOrRefusedNotDropped) {
    OutputPicture picture = picture_of(4, 4, 8);
    picture.hdr = rendition_of(picture, 1.0);
    // Encoding must succeed and the separate check must agree, since callers ask that check before
    // they render. The gain map itself is not read back here.
    for (const PictureFormat format : {PictureFormat::jpeg, PictureFormat::heif}) {
        const Result<std::vector<std::uint8_t>> bytes =
            encode_picture(picture, format, PictureColor::srgb, {}, 0.9f);
        ASSERT_TRUE(bytes) << describe_error(bytes.error());
        EXPECT_TRUE(check_hdr_rendition_writable(format));
    }
    for (const PictureFormat format : {PictureFormat::png, PictureFormat::tiff}) {
        const Status writable = check_hdr_rendition_writable(format);
        ASSERT_FALSE(writable.ok());
        EXPECT_EQ(writable.error().message(), "the HDR rendition cannot be written here");
        EXPECT_EQ(text_detail(writable.error(), "argument"), "hdr");
    }
}

// A HEIF file at a quality reads back as close to its samples as a JPEG file
// at the same quality does, on a picture with edges, fine stripes and grain
// where a quick encoder would lose most.
TEST(PictureEncoding, HeifFilesKeepTheDetailOfJpegFilesAtTheSameQuality) {
    constexpr std::uint32_t width = 384;
    constexpr std::uint32_t height = 256;
    std::vector<std::uint8_t> samples(std::size_t{width} * height * 3);
    // A fixed seed and a multiply and add step give the same grain on each run. The unsigned
    // arithmetic wraps at 32 bits by definition, so the sequence does not depend on the platform.
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Grey detail: HEIF files halve the colour's resolution, as JPEG
            // files at lower qualities do.
            noise = noise * 1664525u + 1013904223u;
            // The stripes get finer towards the bottom, from a period of about 31 pixels in row 0
            // to about 7.5 in the last row, so detail of several sizes is tested at once.
            const double stripes = 0.5 + 0.4 * std::sin(x * (0.2 + y / 400.0));
            const double squares = ((x / 24 + y / 24) % 2 == 0) ? 0.2 : -0.2;
            // Takes the top eight bits, as the low bits of such a generator repeat after short
            // periods. The grain stays within -0.05 and 0.05.
            const double grain = (static_cast<double>(noise >> 24) / 255.0 - 0.5) * 0.1;
            for (std::uint32_t c = 0; c < 3; ++c) {
                const double tint = 0.05 * c;
                // The sum can leave the range, from -0.25 up to 1.15, and a byte converted from
                // outside 0 to 255 would not hold a sensible sample.
                const double v = std::clamp(stripes + squares + grain - tint, 0.0, 1.0);
                samples[(std::size_t{y} * width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::lround(v * 255));
            }
        }
    }
    const OutputPicture picture{width, height, 8, BulkBytes(samples.begin(), samples.end()),
                                std::nullopt};
    // Returns the root mean square difference over all channels, on a scale of 0 to 1. It uses
    // EXPECT and returns by hand because ASSERT macros return nothing and do not compile in a
    // function with a double result. A failure gives 1.0, the worst possible error.
    const auto error = [&](PictureFormat format, float quality) {
        const Result<std::vector<std::uint8_t>> bytes =
            encode_picture(picture, format, PictureColor::srgb, {}, quality);
        EXPECT_TRUE(bytes) << describe_error(bytes.error());
        if (!bytes) return 1.0;
        const Result<RgbSamples> read = read_rgb_samples(as_bytes(*bytes));
        EXPECT_TRUE(read) << describe_error(read.error());
        // The size is checked before the loop, which indexes both arrays with the same i.
        if (!read || read->values.size() != samples.size()) return 1.0;
        double sum = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double d = read->values[i] - samples[i] / 255.0;
            sum += d * d;
        }
        return std::sqrt(sum / static_cast<double>(samples.size()));
    };
    for (const float quality : {0.6f, 0.9f}) {
        const double heif = error(PictureFormat::heif, quality);
        const double jpeg = error(PictureFormat::jpeg, quality);
        // Compares the two formats with each other and not with a fixed bound, so the test holds
        // no figure that depends on a codec's tuning.
        EXPECT_LE(heif, jpeg) << "quality " << quality << ": HEIF " << heif << ", JPEG " << jpeg;
    }
}

TEST(PictureEncoding, WritesProfileAndMetadataInEveryFormat) {
    // Each format gets another colour space, so a writer that embeds one fixed profile fails. The
    // 16-bit rows are the lossless formats, which the exact comparison at the end relies on.
    const struct {
        PictureFormat format;
        PictureColor color;
        std::uint8_t bits;
    } cases[] = {
        {PictureFormat::jpeg, PictureColor::display_p3, 8},
        {PictureFormat::png, PictureColor::linear_rec2020, 16},
        {PictureFormat::tiff, PictureColor::adobe_rgb, 16},
        {PictureFormat::heif, PictureColor::rec2020, 8},
    };
    const PictureMetadata metadata = full_metadata();
    for (const auto& c : cases) {
        SCOPED_TRACE(picture_format_name(c.format));
        const OutputPicture picture = picture_of(24, 16, c.bits);
        const Result<std::vector<std::uint8_t>> bytes =
            encode_picture(picture, c.format, c.color, metadata, 0.9f);
        ASSERT_TRUE(bytes) << describe_error(bytes.error());

        const detail::OpenedSource source = detail::open_picture_source(as_bytes(*bytes));
        ASSERT_TRUE(source.source);
        // The profile must come back byte for byte, not merely describe a similar colour space.
        EXPECT_EQ(source.source->color().icc, detail::icc_profile_of(c.color));

        const Result<PictureProperties> read = read_picture_properties(as_bytes(*bytes));
        ASSERT_TRUE(read) << describe_error(read.error());
        EXPECT_EQ(read->width, 24u);
        EXPECT_EQ(read->height, 16u);
        EXPECT_EQ(read->orientation, 1);
        EXPECT_EQ(read->camera.make, "Nikon");
        EXPECT_EQ(read->camera.model, "Z 6");
        // The padding is part of the text and must survive, unlike the spaces in lens names, which
        // the reader tidies.
        EXPECT_EQ(read->description, "Harbour at dawn   ");
        EXPECT_EQ(read->iso, 400u);
        const CaptureDetails& capture = read->capture;
        // Both times can match only if the file carries the clock and the offset: the reader works
        // out the instant from the two.
        EXPECT_EQ(capture.capture_time, metadata.capture.capture_time);
        EXPECT_EQ(capture.capture_clock, metadata.capture.capture_clock);
        ASSERT_TRUE(capture.exposure_time);
        EXPECT_DOUBLE_EQ(*capture.exposure_time, 1.0 / 250.0);
        EXPECT_EQ(capture.aperture, 5.6);
        EXPECT_EQ(capture.focal_length, 35.0);
        EXPECT_EQ(capture.lens, "NIKKOR Z 35mm f/1.8 S");
        ASSERT_TRUE(capture.location);
        // Exif keeps a coordinate as fractions with a letter for the hemisphere. The sign must
        // return from the letter, and the fractions may cost the last digits, so the comparison is
        // not exact.
        EXPECT_NEAR(capture.location->latitude, -33.9, 1e-9);
        EXPECT_NEAR(capture.location->longitude, 151.2, 1e-9);

        if (c.bits == 16) {
            // Lossless 16-bit samples come back exactly.
            const Result<RgbSamples> rgb = read_rgb_samples(as_bytes(*bytes));
            ASSERT_TRUE(rgb);
            for (std::size_t i = 0; i < rgb->values.size(); ++i) {
                // The buffer has the low byte first, so the second byte of each pair is shifted up
                // by eight bits.
                const unsigned stored = picture.samples[i * 2] | (picture.samples[i * 2 + 1] << 8);
                ASSERT_FLOAT_EQ(rgb->values[i], static_cast<float>(stored) / 65535.0f);
            }
        }
    }
}

TEST(PictureEncoding, DatesCarryTheClockAndTheZoneOffset) {
    EXPECT_EQ(detail::format_exif_date(1714564800), "2024:05:01 12:00:00");
    // The offset is the clock minus the instant: 1714564800 - 1714557600 = 7200 seconds, or two
    // hours. No difference gives +00:00, and -19800 seconds gives -05:30.
    EXPECT_EQ(detail::exif_offset_text(1714564800, 1714557600), "+02:00");
    EXPECT_EQ(detail::exif_offset_text(1714557600, 1714557600), "+00:00");
    EXPECT_EQ(detail::exif_offset_text(1714557600 - 19800, 1714557600), "-05:30");
    // The clock is 7230 seconds ahead, two hours and 30 seconds. An offset has no field for
    // seconds, so none is given rather than a rounded one.
    EXPECT_EQ(detail::exif_offset_text(1714564830, 1714557600), std::nullopt);
    // Fifteen hours is further than any zone lies from UTC and is taken for a wrong clock, while
    // the fourteen hours below are accepted.
    EXPECT_EQ(detail::exif_offset_text(1714557600 + 15 * 3600, 1714557600), std::nullopt);
    EXPECT_EQ(detail::exif_offset_text(1714557600 + 14 * 3600, 1714557600), "+14:00");

    // With only the instant, the date is the machine's wall time then.
    const char* previous = std::getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    // POSIX zone strings count westward, so a minus sign means east of Greenwich.
    setenv("TZ", "UTC-03", 1);  // three hours east of Greenwich
    tzset();
    PictureMetadata metadata;
    metadata.capture.capture_time = 1714557600;
    metadata.capture.zone_known = true;
    // The encode has to run while TZ is changed, because the wall time is worked out from the
    // instant during this call.
    const Result<std::vector<std::uint8_t>> bytes =
        encode_picture(picture_of(2, 2, 8), PictureFormat::png, PictureColor::srgb, metadata, 1.0f);
    // The zone goes back before the first assertion. ASSERT_TRUE leaves the test at once, and the
    // changed zone would then stay in force for the tests that follow.
    if (previous != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    ASSERT_TRUE(bytes);
    const Result<PictureProperties> read = read_picture_properties(as_bytes(*bytes));
    ASSERT_TRUE(read);
    // 10:00 UTC is 13:00 three hours to the east, 10800 seconds later.
    EXPECT_EQ(read->capture.capture_clock, 1714557600 + 3 * 3600);
    // The zone is already restored here, so the instant does not come from the machine's setting
    // but from the +03:00 written in the file.
    EXPECT_EQ(read->capture.capture_time, 1714557600);
}

// A raw file has the camera's wall time only; its instant is that time read
// in this machine's zone, and the export states no zone it never had.
TEST(PictureEncoding, WritesAZoneOffsetOnlyWhereTheSourceStatedOne) {
    for (const bool stated : {false, true}) {
        SCOPED_TRACE(stated);
        PictureMetadata metadata;
        metadata.capture.capture_clock = 1714564800;  // 12:00:00 on the camera's clock
        // With a stated zone the instant lies two hours before the clock. Without one both numbers
        // are equal, which alone would look like UTC, so only zone_known tells the encoder to
        // leave the offset out.
        metadata.capture.capture_time = stated ? 1714557600 : 1714564800;
        metadata.capture.zone_known = stated;
        for (const PictureFormat format : {PictureFormat::jpeg, PictureFormat::heif}) {
            SCOPED_TRACE(picture_format_name(format));
            const Result<std::vector<std::uint8_t>> bytes =
                encode_picture(picture_of(8, 8, 8), format, PictureColor::srgb, metadata, 0.9f);
            ASSERT_TRUE(bytes) << describe_error(bytes.error());
            const Result<PictureProperties> read = read_picture_properties(as_bytes(*bytes));
            ASSERT_TRUE(read) << describe_error(read.error());
            EXPECT_EQ(read->capture.capture_clock, 1714564800);
            EXPECT_EQ(read->capture.zone_known, stated);
            // Without an offset the reader uses the machine's own zone, so the instant differs
            // from machine to machine and is compared only when stated.
            if (stated) {
                EXPECT_EQ(read->capture.capture_time, 1714557600);
            }
        }
    }
}

TEST(PictureWriting, KeepsAnExistingFileUnlessReplacing) {
    palomir::testing::TempDir folder;
    const auto target = folder / "export.tif";
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // write_picture looks at the path.
    std::ofstream(target) << "precious";
    const OutputPicture picture = picture_of(8, 8, 16);
    const Status kept = write_picture(target, picture, PictureFormat::tiff, PictureColor::srgb,
                                      full_metadata(), false, 1.0f);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(text_detail(kept.error(), "reason"), "a file exists at the path");
    // The flag lets a caller tell an occupied path from other write failures without comparing the
    // text of the reason.
    EXPECT_EQ(std::get<bool>(kept.error().details().at("exists")), true);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    // One entry in the folder means that the refused write left no partial or temporary file
    // beside the target. The same count is taken again after the replacement.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    ASSERT_TRUE(write_picture(target, picture, PictureFormat::tiff, PictureColor::srgb,
                              full_metadata(), true, 1.0f));
    std::ifstream written(target, std::ios::binary);
    // The empty braces are a default istreambuf_iterator, which marks the end of the stream.
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(written), {});
    const Result<PictureProperties> read = read_picture_properties(as_bytes(bytes));
    ASSERT_TRUE(read) << describe_error(read.error());
    EXPECT_EQ(read->width, 8u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(GreyPng, EncodesOneBytePerPixel) {
    const std::vector<std::uint8_t> weights = {0, 50, 100, 150, 200, 250};
    const Result<std::vector<std::uint8_t>> png = encode_grey_png(weights, 2, 3);
    ASSERT_TRUE(png);
    // The mask decoder reads grey pixels as weights without scaling, so the input must return
    // exactly. Unequal sides, 2 × 3, reveal a swap of width and height.
    const Result<DecodedMask> mask = decode_mask_image(as_bytes(*png));
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->width, 2u);
    EXPECT_EQ(mask->height, 3u);
    EXPECT_EQ(mask->weights, weights);

    const Result<std::vector<std::uint8_t>> refused =
        encode_grey_png(std::span(weights).first(5), 2, 3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(refused.error().message(), "the image cannot be encoded");
    EXPECT_EQ(text_detail(refused.error(), "argument"), "samples");
    EXPECT_EQ(text_detail(refused.error(), "reason"), "5 values are not an image of 2 x 3");
}

}  // namespace
}  // namespace palomir::io
