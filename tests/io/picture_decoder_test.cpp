/*
 * Builds small pictures in memory, runs them through the decoding, property and mask functions,
 * and compares the results with computed references or exact literals. File bytes come from the
 * shared writers, written for ordinary pictures and libtiff_file for TIFF layouts that need tiles,
 * planes, alpha or floats. Decoded images are checked as four linear Rec. 2020 channels a pixel,
 * while RgbSamples are checked as stored values without conversion. Failures are expected as error
 * values with a fixed code and reason, and broken contracts as process deaths. One test changes
 * the process-wide TZ variable and puts it back before it compares anything.
 */
#include "palomir/io/picture_decoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "death_pattern.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "palomir/io/thumbnail.hpp"
#include "picture/half_float.hpp"
#include "picture/picture_properties.hpp"
#include "picture_test_files.hpp"
#include "temp_dir.hpp"

namespace palomir::io {
namespace {

using testing::as_bytes;
using testing::pattern_samples;
using testing::written;

// Gives an empty string when the error has no reason, so a comparison fails with readable text
// instead of dereferencing end(). A reason held as another type than a string makes std::get
// throw.
std::string reason_of(const Error& error) {
    const auto it = error.details().find("reason");
    return it == error.details().end() ? std::string() : std::get<std::string>(it->second);
}

// Holds the message and decoder name that picture errors share, so a test passes only the code and
// reason that differ. The expectations are EXPECT, so one wrong part does not hide the others; an
// error with no decoder detail makes at() throw, which also fails the test.
void expect_picture_error(const Error& error, ErrorCode code, const std::string& reason) {
    EXPECT_EQ(error.code(), code);
    EXPECT_EQ(error.message(), "the picture cannot be decoded");
    EXPECT_EQ(std::get<std::string>(error.details().at("decoder")), "image_io");
    EXPECT_EQ(reason_of(error), reason);
}

// One row of the round trip test. Both bounds are absolute differences in linear light,
// largest_error for the worst single channel value and mean_error over all of them, so a lossy
// format may miss badly at an edge but not everywhere.
struct RoundTrip {
    PictureFormat format;
    PictureColor color;
    std::uint32_t bits;
    bool embed_profile;
    double largest_error;  // lossless formats: rounding only
    double mean_error;
};

TEST(PictureDecoding, DecodesEveryFormatAndDepthAsLittleCmsConvertsIt) {
    // The PNG and TIFF rows share one tight bound whatever their colour space or depth, while JPEG
    // and HEIF get looser ones because their compression changes the samples. The first row is the
    // one without an embedded profile.
    const RoundTrip cases[] = {
        {PictureFormat::png, PictureColor::srgb, 8, false, 2e-4, 1e-4},
        {PictureFormat::png, PictureColor::display_p3, 8, true, 2e-4, 1e-4},
        {PictureFormat::png, PictureColor::linear_rec2020, 16, true, 2e-4, 1e-4},
        {PictureFormat::tiff, PictureColor::adobe_rgb, 8, true, 2e-4, 1e-4},
        {PictureFormat::tiff, PictureColor::rec2020, 16, true, 2e-4, 1e-4},
        {PictureFormat::tiff, PictureColor::linear_display_p3, 16, true, 2e-4, 1e-4},
        {PictureFormat::jpeg, PictureColor::srgb, 8, true, 0.03, 0.004},
        {PictureFormat::jpeg, PictureColor::display_p3, 8, true, 0.03, 0.004},
        {PictureFormat::heif, PictureColor::srgb, 8, true, 0.05, 0.006},
    };
    constexpr std::uint32_t width = 48;
    constexpr std::uint32_t height = 32;
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(std::string(picture_format_name(c.format)) + " " + std::to_string(c.bits) +
                     " bits, colour " + std::to_string(static_cast<int>(c.color)));
        const std::vector<std::uint8_t> samples = pattern_samples(width, height, c.bits);
        // An empty profile means that none is embedded. The same vector goes to the file and to
        // the reference conversion below, so both sides start from the same statement about
        // colour.
        const std::vector<std::uint8_t> icc =
            c.embed_profile ? detail::icc_profile_of(c.color) : std::vector<std::uint8_t>{};
        const std::vector<std::uint8_t> file =
            written(c.format, width, height, 3, c.bits, samples, icc);
        ASSERT_FALSE(file.empty());

        const Result<Image> image = decode_with_image_io(as_bytes(file), SampleType::float32);
        // The text after << is evaluated only when the assertion fails, so error() is not called
        // on a result that holds an image.
        ASSERT_TRUE(image) << describe_error(image.error());
        EXPECT_EQ(image->properties.width, width);
        EXPECT_EQ(image->properties.height, height);
        const std::vector<double> expected =
            testing::reference_linear_rec2020(icc, samples, c.bits);
        const std::span<const float> values = image->float_samples();
        double largest = 0.0;
        double total = 0.0;
        for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
            for (std::size_t k = 0; k < 3; ++k) {
                // The decoded image has four floats a pixel and the reference three, hence the two
                // strides. Pixel 2, green is values[9] against expected[7].
                const double error = std::fabs(values[i * 4 + k] - expected[i * 3 + k]);
                largest = std::max(largest, error);
                total += error;
            }
            // The source has no alpha channel, so the decoder must fill in exactly 1; a near miss
            // would make an opaque picture slightly transparent.
            ASSERT_EQ(values[i * 4 + 3], 1.0f);
        }
        EXPECT_LE(largest, c.largest_error);
        EXPECT_LE(total / (width * height * 3), c.mean_error);

        // Half floats carry the same values to their precision.
        const Result<Image> halves = decode_with_image_io(as_bytes(file), SampleType::float16);
        ASSERT_TRUE(halves);
        // The samples are held as raw bytes whatever the sample type, so the half floats are read
        // through a cast. Index i then names the same channel of the same pixel as values[i].
        const auto* half = reinterpret_cast<const std::uint16_t*>(halves->samples.data());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // A half float has 11 significant bits, so rounding moves a normal value by at most
            // about 0.0005 of itself, within the relative part. The absolute part covers values
            // near zero, where halves are evenly spaced and the relative error grows.
            ASSERT_NEAR(detail::float_from_half(half[i]), values[i],
                        1e-3 * std::fabs(values[i]) + 1e-6);
        }
    }
}

TEST(PictureDecoding, ReadsStoredValuesWithoutConversion) {
    const std::vector<std::uint8_t> samples = pattern_samples(5, 4, 16);
    const std::vector<std::uint8_t> icc = detail::icc_profile_of(PictureColor::adobe_rgb);
    // Adobe RGB is embedded so that a conversion would show: the values must come back as the file
    // stores them, with the profile left unapplied.
    for (const PictureFormat format : {PictureFormat::png, PictureFormat::tiff}) {
        const std::vector<std::uint8_t> file = written(format, 5, 4, 3, 16, samples, icc);
        const Result<RgbSamples> rgb = read_rgb_samples(as_bytes(file));
        ASSERT_TRUE(rgb) << describe_error(rgb.error());
        ASSERT_EQ(rgb->values.size(), 5u * 4 * 3);
        for (std::size_t i = 0; i < rgb->values.size(); ++i) {
            // The pattern keeps 16-bit samples low byte first. Bytes 0x34, 0x12 give 0x1234 =
            // 4660, which must read as 4660 / 65535, about 0.0711.
            const unsigned stored = samples[i * 2] | (samples[i * 2 + 1] << 8);
            ASSERT_FLOAT_EQ(rgb->values[i], static_cast<float>(stored) / 65535.0f);
        }
    }
}

TEST(PictureDecoding, FloatTiffKeepsValuesOutsideTheUnitRange) {
    palomir::testing::TempDir folder;
    // Two RGB pixels with values below 0 and above 1, which a clamp anywhere on the way would
    // change. Each of them is exact as a half float, so both depths can share one tolerance.
    const std::vector<float> values = {-0.25f, 0.0f, 1.0f, 2.5f, 0.5f, 8.0f};
    // This is already the space the decoder delivers, so the expected output is the input itself
    // and needs no reference conversion.
    const std::vector<std::uint8_t> icc = detail::icc_profile_of(PictureColor::linear_rec2020);
    // 32-bit floats, and the same values as half floats.
    for (const std::uint16_t bits : {std::uint16_t{32}, std::uint16_t{16}}) {
        // Six values take 24 bytes as 32-bit floats and 12 as halves.
        std::vector<std::uint8_t> pixels(values.size() * bits / 8);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (bits == 32) {
                std::memcpy(pixels.data() + i * 4, &values[i], 4);
            } else {
                const std::uint16_t half = detail::half_from_float(values[i]);
                std::memcpy(pixels.data() + i * 2, &half, 2);
            }
        }
        testing::TiffLayout layout;
        layout.width = 2;
        layout.height = 1;
        layout.bits = bits;
        // A TIFF without this field is read as unsigned integers, and the float bit patterns would
        // turn into unrelated numbers.
        layout.sample_format = SAMPLEFORMAT_IEEEFP;
        layout.icc = icc;
        const std::vector<std::uint8_t> file =
            testing::libtiff_file(layout, pixels, folder / "float.tif");

        const Result<Image> image = decode_with_image_io(as_bytes(file), SampleType::float32);
        ASSERT_TRUE(image) << describe_error(image.error());
        const std::span<const float> decoded = image->float_samples();
        // Compares the colour channels only; the fourth float of each pixel is the alpha the
        // decoder adds.
        for (std::size_t i = 0; i < 2; ++i) {
            for (std::size_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(decoded[i * 4 + c], values[i * 3 + c], 1e-4) << bits << " bits";
            }
        }
    }
}

TEST(PictureDecoding, TiledAndPlanarTiffsReadLikeStrips) {
    palomir::testing::TempDir folder;
    // TIFF tiles measure a multiple of 16 on each side, so 37 × 21 leaves partly filled tiles at
    // the right and bottom edges. A reader that does not crop their padding gives different
    // values.
    const std::uint32_t width = 37;
    const std::uint32_t height = 21;
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4 * 2);
    for (std::size_t i = 0; i < pixels.size() / 2; ++i) {
        // The product wraps at 16 bits: sample 676 is 65572 - 65536 = 36. As 97 is odd and there
        // are only 3108 samples, no two are equal, so a swapped tile, row or plane cannot go
        // unnoticed.
        const auto value = static_cast<std::uint16_t>(i * 97 % 65536);
        std::memcpy(pixels.data() + i * 2, &value, 2);
    }
    testing::TiffLayout contiguous;
    contiguous.width = width;
    contiguous.height = height;
    contiguous.bits = 16;
    contiguous.samples_per_pixel = 4;
    contiguous.extra_sample = EXTRASAMPLE_UNASSALPHA;
    // The striped, contiguous file is the yardstick. Whatever read_rgb_samples makes of the alpha
    // channel, it must make the same of it in each other layout.
    const std::vector<std::uint8_t> reference =
        testing::libtiff_file(contiguous, pixels, folder / "strips.tif");
    const Result<RgbSamples> expected = read_rgb_samples(as_bytes(reference));
    ASSERT_TRUE(expected) << describe_error(expected.error());

    for (const bool tiled : {false, true}) {
        for (const std::uint16_t planar :
             {std::uint16_t{PLANARCONFIG_CONTIG}, std::uint16_t{PLANARCONFIG_SEPARATE}}) {
            // Starts from the reference layout and changes only the arrangement. The first round,
            // untiled and contiguous, repeats the reference, which shows that the comparison
            // itself holds.
            testing::TiffLayout layout = contiguous;
            layout.tiled = tiled;
            layout.planar = planar;
            const std::vector<std::uint8_t> file =
                testing::libtiff_file(layout, pixels, folder / "other.tif");
            const Result<RgbSamples> rgb = read_rgb_samples(as_bytes(file));
            ASSERT_TRUE(rgb) << tiled << planar;
            // Exact equality, because a layout only moves samples about and gives no cause for
            // rounding.
            EXPECT_EQ(rgb->values, expected->values) << tiled << " " << planar;
        }
    }
}

TEST(PictureDecoding, AlphaIsPremultipliedInLinearLight) {
    palomir::testing::TempDir folder;
    // One pixel of sRGB 255, 128, 0 at half coverage, one transparent pixel.
    const std::vector<std::uint8_t> pixels = {255, 128, 0, 128, 10, 20, 30, 0};
    for (const std::uint16_t kind :
         {std::uint16_t{EXTRASAMPLE_UNASSALPHA}, std::uint16_t{EXTRASAMPLE_ASSOCALPHA}}) {
        testing::TiffLayout layout;
        layout.width = 2;
        layout.height = 1;
        layout.samples_per_pixel = 4;
        layout.extra_sample = kind;
        std::vector<std::uint8_t> stored = pixels;
        // Associated alpha means that the file already holds colour times alpha: 255 × 128 / 255 =
        // 128, and 128 × 128 / 255 = 64.25, stored as 64. The transparent pixel can then hold
        // nothing but zeros.
        if (kind == EXTRASAMPLE_ASSOCALPHA) stored = {128, 64, 0, 128, 0, 0, 0, 0};
        const std::vector<std::uint8_t> file =
            testing::libtiff_file(layout, stored, folder / "alpha.tif");
        const Result<Image> image = decode_with_image_io(as_bytes(file), SampleType::float32);
        ASSERT_TRUE(image) << describe_error(image.error());
        const std::span<const float> values = image->float_samples();
        const double alpha = 128.0 / 255.0;
        EXPECT_NEAR(values[3], alpha, 1e-6);
        // The reference converts the colour without alpha, and the multiplication follows below,
        // on linear values. Multiplying the encoded values instead would give other numbers:
        // encoded 128 is about 0.216 in linear light, not 0.502.
        const std::vector<double> straight =
            testing::reference_linear_rec2020({}, {255, 128, 0}, 8);
        // The wide tolerance is for the associated file. Dividing its stored 64 by the alpha gives
        // 127.5 where the straight file has 128.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(values[c], straight[c] * alpha, 3e-3) << c;
        // Colour under zero alpha must vanish. The unassociated file still stores 10, 20, 30
        // there, and without the multiplication they would show up here.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(values[4 + c], 0.0f);
    }
}

TEST(PictureDecoding, CmykWithoutProfileAndInvertedGreyAreConverted) {
    palomir::testing::TempDir folder;
    testing::TiffLayout cmyk;
    cmyk.width = 2;
    cmyk.height = 1;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.samples_per_pixel = 4;
    // No ink, and full black ink.
    const std::vector<std::uint8_t> file =
        testing::libtiff_file(cmyk, {0, 0, 0, 0, 0, 0, 0, 255}, folder / "cmyk.tif");
    const Result<Image> image = decode_with_image_io(as_bytes(file), SampleType::float32);
    ASSERT_TRUE(image) << describe_error(image.error());
    const std::span<const float> values = image->float_samples();
    // Bare paper must become white and full black ink black in all three channels, which also
    // catches a decoder that reads ink amounts as light.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(values[c], 1.0, 1e-4);
        EXPECT_NEAR(values[4 + c], 0.0, 1e-4);
    }
    // The full decoder converts CMYK, but the mask and RGB readers work on stored values and have
    // no grey or RGB values to take, so they refuse the same file, each with its own reason.
    const Result<DecodedMask> mask = decode_mask_image(as_bytes(file));
    ASSERT_FALSE(mask);
    expect_picture_error(mask.error(), ErrorCode::decode_unsupported,
                         "the picture is neither grey nor RGB");
    const Result<RgbSamples> rgb = read_rgb_samples(as_bytes(file));
    ASSERT_FALSE(rgb);
    expect_picture_error(rgb.error(), ErrorCode::decode_unsupported,
                         "the picture has no RGB pixels");

    // White-is-zero grey goes through libtiff's own conversion.
    testing::TiffLayout inverted;
    inverted.width = 2;
    inverted.height = 1;
    inverted.photometric = PHOTOMETRIC_MINISWHITE;
    inverted.samples_per_pixel = 1;
    const std::vector<std::uint8_t> grey =
        testing::libtiff_file(inverted, {0, 255}, folder / "grey.tif");
    const Result<Image> white = decode_with_image_io(as_bytes(grey), SampleType::float32);
    ASSERT_TRUE(white) << describe_error(white.error());
    // Indices 0 and 4 are the red channels of the two pixels. Stored 0 is white in this
    // photometric, so the results run opposite to the stored numbers.
    EXPECT_NEAR(white->float_samples()[0], 1.0, 1e-4);
    EXPECT_NEAR(white->float_samples()[4], 0.0, 1e-4);
}

TEST(PictureDecoding, RefusesFilesItCannotRead) {
    const Result<Image> empty = decode_with_image_io({}, SampleType::float32);
    ASSERT_FALSE(empty);
    expect_picture_error(empty.error(), ErrorCode::decode_unsupported, "the file is empty");

    const std::string text = "this is not a picture at all";
    // The text is not empty, so it passes the check for an empty file and fails at recognising the
    // format, which has another reason.
    const Result<PictureProperties> garbage =
        read_picture_properties(std::as_bytes(std::span(text.data(), text.size())));
    ASSERT_FALSE(garbage);
    expect_picture_error(garbage.error(), ErrorCode::decode_unsupported,
                         "the picture decoder does not recognize the file");

    // A PNG cut in the middle of its pixel data is recognised but not decoded.
    const std::vector<std::uint8_t> samples = pattern_samples(64, 64, 8);
    std::vector<std::uint8_t> png = written(PictureFormat::png, 64, 64, 3, 8, samples);
    // Half of the bytes keeps the PNG signature and header, so the format is known and the failure
    // moves from decode_unsupported to decode_failed.
    png.resize(png.size() / 2);
    const Result<Image> truncated = decode_with_image_io(as_bytes(png), SampleType::float32);
    ASSERT_FALSE(truncated);
    expect_picture_error(truncated.error(), ErrorCode::decode_failed,
                         "the picture decoder cannot decode the picture");

    // A JPEG cut in half (a card copied halfway) reads its header as a whole
    // one does, but its picture, in full and reduced, is not decoded grey.
    std::vector<std::uint8_t> jpeg =
        written(PictureFormat::jpeg, 256, 256, 3, 8, pattern_samples(256, 256, 8));
    jpeg.resize(jpeg.size() / 2);
    // Properties need only the header, so this must succeed. It also shows that a successful
    // property read does not promise that the pixels can be decoded.
    EXPECT_TRUE(read_picture_properties(as_bytes(jpeg)));
    const Result<Image> cut = decode_with_image_io(as_bytes(jpeg), SampleType::float32);
    ASSERT_FALSE(cut);
    expect_picture_error(cut.error(), ErrorCode::decode_failed,
                         "the file ends before the picture's last row");
    // The reduced decode is a route of its own and must fail too, or a damaged file would get a
    // thumbnail that looks like a picture.
    const Result<Thumbnail> small = thumbnail_of_picture_file(as_bytes(jpeg), 64, 1);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().code(), ErrorCode::decode_failed);
}

TEST(PictureDecoding, HalfFloatImagesTakeEightBytesAPixel) {
    const std::vector<std::uint8_t> png = written(PictureFormat::png, 1, 1, 3, 8, {10, 20, 30});
    const Result<Image> image = decode_with_image_io(as_bytes(png), SampleType::float16);
    ASSERT_TRUE(image);
    // One pixel of four half floats is 4 × 2 = 8 bytes. The buffer is mapped in whole pages, so
    // the mapping next to it is one full page even for this size.
    EXPECT_EQ(image->samples.size(), 8u);
    EXPECT_EQ(image->samples.mapped_size(), PageAlignedBuffer::page_size());
    // Asking for floats from a half float image is a broken contract rather than an error value,
    // so it ends the process. EXPECT_DEATH runs the call in a child process, and the test goes on
    // afterwards.
    EXPECT_DEATH((void)image->float_samples(),
                 palomir::testing::contract_report("sample_type == SampleType::float32",
                                                   "Image samples are not float32"));
    EXPECT_DEATH((void)decode_with_image_io(as_bytes(png), SampleType::uint16),
                 palomir::testing::contract_report(
                     "sample_type == SampleType::float32 || sample_type == SampleType::float16",
                     "a picture is decoded into 32-bit or 16-bit floats"));
}

TEST(PictureProperties, FollowTheRulesForEveryFact) {
    // The width and height stay fixed, as only the facts and the upright flag matter to these
    // checks.
    const auto properties = [](const detail::PictureFacts& facts, bool upright = false) {
        return detail::properties_from_facts(facts, 10, 20, upright);
    };
    // One facts object is changed step by step through the whole test, so fields set earlier stay
    // set. Moving a block changes what the blocks after it start from.
    detail::PictureFacts facts;
    EXPECT_EQ(properties(facts).orientation, 1);
    // Exif orientations run from 1 to 8. Anything outside falls back to 1, the upright case, and a
    // fraction is cut off, so 6.7 becomes 6.
    for (const auto& [stored, expected] :
         std::vector<std::pair<double, int>>{{9, 1}, {0, 1}, {-3, 1}, {6.7, 6}, {8, 8}}) {
        facts.orientation = stored;
        EXPECT_EQ(properties(facts).orientation, expected) << stored;
    }
    facts.orientation = 6;
    // When the caller states that the pixels are upright already, the stored 6 must not be
    // reported, or they would be turned twice.
    EXPECT_EQ(properties(facts, true).orientation, 1);

    // Zero stands for no usable speed, whether the list is empty, zero or negative. Otherwise the
    // first entry counts, rounded to nearest: 99.5 gives 100, and 200, 400 gives 200.
    for (const auto& [iso, expected] : std::vector<std::pair<std::vector<double>, std::uint32_t>>{
             {{}, 0}, {{0}, 0}, {{-100}, 0}, {{99.5}, 100}, {{200, 400}, 200}}) {
        facts.iso = iso;
        EXPECT_EQ(properties(facts).iso, expected);
    }

    facts.date_time_original = "2024:05:01 12:00:00";
    facts.offset_time_original = "+02:00";
    PictureProperties read = properties(facts);
    EXPECT_EQ(read.capture.capture_time, 1714557600);   // 10:00:00 UTC
    EXPECT_EQ(read.capture.capture_clock, 1714564800);  // 12:00:00 as if UTC
    EXPECT_TRUE(read.capture.zone_known);
    // An offset that is not read as a zone leaves the clock alone and gives no instant. This
    // differs from an empty offset below, where an instant is still worked out.
    facts.offset_time_original = "Z";
    read = properties(facts);
    EXPECT_EQ(read.capture.capture_time, std::nullopt);
    EXPECT_EQ(read.capture.capture_clock, 1714564800);
    EXPECT_FALSE(read.capture.zone_known);
    // Without an offset the instant is the wall time read here: no zone.
    facts.offset_time_original = "";
    read = properties(facts);
    // Only its presence is checked, since the value depends on the zone of the machine that runs
    // the test.
    EXPECT_TRUE(read.capture.capture_time.has_value());
    EXPECT_FALSE(read.capture.zone_known);
    // 30 February has the right shape but does not exist. It must be dropped, not carried over to
    // 1 March as mktime would do.
    facts.date_time_original = "2024:02:30 12:00:00";
    EXPECT_EQ(properties(facts).capture.capture_clock, std::nullopt);

    facts.focal_length = 50;
    // The crop factor is the 35 mm equivalent over the real focal length, 75 / 50 = 1.5. A zero
    // equivalent gives no factor at all, not a factor of 0.
    facts.focal_length_35mm = 75;
    EXPECT_EQ(properties(facts).capture.crop_factor, 1.5);
    facts.focal_length_35mm = 0;
    EXPECT_EQ(properties(facts).capture.crop_factor, std::nullopt);
    facts.exposure_time = -1;
    EXPECT_EQ(properties(facts).capture.exposure_time, std::nullopt);

    // A name of nothing but spaces counts as missing, so the auxiliary name is used, with its
    // inner run of two spaces reduced to one.
    facts.lens_model = "  ";
    facts.aux_lens_model = "EF50mm  f/1.8 II";
    EXPECT_EQ(properties(facts).capture.lens, "EF50mm f/1.8 II");

    facts.gps_latitude = 33.9;
    // The stored latitude has no sign; the letter S turns 33.9 into -33.9, while E leaves the
    // longitude positive.
    facts.gps_latitude_ref = "S";
    facts.gps_longitude = 151.2;
    facts.gps_longitude_ref = "E";
    EXPECT_EQ(properties(facts).capture.location, (CaptureLocation{-33.9, 151.2}));
}

TEST(PictureProperties, LocalTimesDependOnTheZoneAndClocksDoNot) {
    const char* previous = std::getenv("TZ");
    // Copies the text, because setenv may invalidate the pointer from getenv. After that, previous
    // serves only to tell an unset variable from an empty one.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TZ", "UTC+05", 1);  // five hours west of Greenwich
    tzset();
    // The flag decides how the text is read: false takes it as wall time in the machine's zone,
    // true as if it were UTC. Both calls must come before TZ is restored.
    const std::optional<std::int64_t> local = detail::parse_exif_date("2024:05:01 12:00:00", false);
    const std::optional<std::int64_t> clock = detail::parse_exif_date("2024:05:01 12:00:00", true);
    if (previous != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    // Noon five hours west of Greenwich is 17:00 UTC, so the local reading lies 18000 seconds
    // after the clock reading.
    EXPECT_EQ(local, 1714564800 + 5 * 3600);
    EXPECT_EQ(clock, 1714564800);
}

TEST(PictureProperties, ComeFromTheFileAndItsExif) {
    palomir::testing::TempDir folder;
    const std::vector<std::uint8_t> exif = testing::exif_with_orientation(6);
    const std::vector<std::uint8_t> jpeg =
        written(PictureFormat::jpeg, 30, 20, 3, 8, pattern_samples(30, 20, 8), {}, exif);
    const Result<PictureProperties> properties = read_picture_properties(as_bytes(jpeg));
    ASSERT_TRUE(properties);
    // Orientation 6 means a quarter turn, yet width and height are those of the stored pixels. A
    // caller that wants the upright size has to swap them itself.
    EXPECT_EQ(properties->width, 30u);
    EXPECT_EQ(properties->height, 20u);
    EXPECT_EQ(properties->orientation, 6);
    // The pixels stay as stored.
    const Result<Image> image = decode_with_image_io(as_bytes(jpeg), SampleType::float16);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->properties.width, 30u);
    EXPECT_EQ(image->properties.orientation, 6);

    const auto path = folder / "photo.jpg";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back by path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));
    const Result<PictureProperties> from_file = read_file_properties(path);
    ASSERT_TRUE(from_file) << describe_error(from_file.error());
    EXPECT_EQ(*from_file, *properties);

    // The bytes FF and FE never occur in UTF-8, so the path itself is refused, with a reason of
    // its own.
    const Result<PictureProperties> not_utf8 = read_file_properties(folder / "\xff\xfe.jpg");
    ASSERT_FALSE(not_utf8);
    expect_picture_error(not_utf8.error(), ErrorCode::decode_unsupported, "the path is not UTF-8");
    // A missing file and a directory give the same error as unknown content; callers cannot tell
    // them apart by the reason.
    for (const auto& unreadable : {folder / "missing.jpg", folder.path()}) {
        const Result<PictureProperties> missing = read_file_properties(unreadable);
        ASSERT_FALSE(missing);
        expect_picture_error(missing.error(), ErrorCode::decode_unsupported,
                             "the picture decoder does not recognize the file");
    }
    // No lens in the Exif data and no data at all both give an empty string, as this function
    // reports no error.
    EXPECT_EQ(lens_model_of_picture(as_bytes(jpeg)), "");
    EXPECT_EQ(lens_model_of_picture({}), "");
}

// A grey PNG of the weights with the given Exif orientation.
std::vector<std::uint8_t> grey_png(std::uint32_t width, std::uint32_t height,
                                   const std::vector<std::uint8_t>& weights,
                                   std::uint16_t orientation) {
    const std::vector<std::uint8_t> exif = testing::exif_with_orientation(orientation);
    return written(PictureFormat::png, width, height, 1, 8, weights, {}, exif);
}

TEST(MaskDecoding, TurnsTheWeightsUpright) {
    // Stored 3 × 2: row 0 is 1 2 3, row 1 is 4 5 6.
    const std::vector<std::uint8_t> png = grey_png(3, 2, {1, 2, 3, 4, 5, 6}, 6);
    const Result<DecodedMask> mask = decode_mask_image(as_bytes(png));
    ASSERT_TRUE(mask) << describe_error(mask.error());
    // A quarter turn swaps the sides. Upright row r, column c comes from stored row 1 - c, column
    // r: row 1, column 0 is stored row 1, column 1, which is 5.
    EXPECT_EQ(mask->width, 2u);
    EXPECT_EQ(mask->height, 3u);
    EXPECT_FALSE(mask->from_transparency);
    // The first upright row is the stored first column read from the bottom up.
    EXPECT_EQ(mask->weights, (std::vector<std::uint8_t>{4, 1, 5, 2, 6, 3}));
}

TEST(MaskDecoding, UsesTransparencyOnlyWhenSomePixelIsNotOpaque) {
    std::vector<std::uint8_t> rgba = {255, 255, 255, 255, 0, 0, 0, 255, 255, 0, 0, 255};
    const std::vector<std::uint8_t> opaque = written(PictureFormat::png, 3, 1, 4, 8, rgba);
    const Result<DecodedMask> brightness = decode_mask_image(as_bytes(opaque));
    ASSERT_TRUE(brightness);
    EXPECT_FALSE(brightness->from_transparency);
    // Luminance of the stored values: white, black, and red (0.2126).
    EXPECT_EQ(brightness->weights, (std::vector<std::uint8_t>{255, 0, 54}));

    // Byte 7 is the alpha of the second pixel. One step below opaque in a single pixel is enough
    // to make the whole mask come from alpha, and the colours then count for nothing.
    rgba[7] = 254;
    const std::vector<std::uint8_t> translucent = written(PictureFormat::png, 3, 1, 4, 8, rgba);
    const Result<DecodedMask> transparency = decode_mask_image(as_bytes(translucent));
    ASSERT_TRUE(transparency);
    EXPECT_TRUE(transparency->from_transparency);
    EXPECT_EQ(transparency->weights, (std::vector<std::uint8_t>{255, 254, 255}));
}

TEST(MaskDecoding, RefusesPicturesLongerThanTheLimit) {
    // 8192 itself is still accepted, so the limit is inclusive.
    const std::vector<std::uint8_t> edge = grey_png(8192, 1, std::vector<std::uint8_t>(8192, 7), 1);
    const Result<DecodedMask> accepted = decode_mask_image(as_bytes(edge));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->weights.size(), 8192u);

    // The picture is only 10 pixels high, which shows that the limit applies to the longer side
    // and not to the pixel count.
    const std::vector<std::uint8_t> long_png =
        grey_png(8193, 10, std::vector<std::uint8_t>(81930, 7), 1);
    const Result<DecodedMask> refused = decode_mask_image(as_bytes(long_png));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(refused.error().message(), "the picture is too large for a mask");
    EXPECT_EQ(std::get<std::string>(refused.error().details().at("argument")), "file");
    EXPECT_EQ(reason_of(refused.error()), "the long edge is 8193 pixels, more than 8192");
}

TEST(HalfFloats, ConvertExactlyAndRoundToNearestEven) {
    // The edges of the format: 65504 is the largest finite half, and 65520 lies midway to the next
    // step and overflows to infinity. 2^-24 is the smallest subnormal and 2^-14 the smallest
    // normal value. The tie 1 + 2^-11 goes down to 1, whose last bit is even.
    const std::pair<float, std::uint16_t> cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {1e9f, 0x7C00},
        {5.960464477539063e-08f, 0x0001},
        {1.0009765625f, 0x3C01},
        {1.00048828125f, 0x3C00},  // a tie rounds to even
        {6.103515625e-05f, 0x0400},
    };
    for (const auto& [value, bits] : cases) {
        EXPECT_EQ(detail::half_from_float(value), bits) << value;
        // Three inputs do not survive the trip: the two that overflow come back as infinity and
        // the tie as 1. The others must return unchanged.
        EXPECT_EQ(detail::float_from_half(bits), value == 65520.0f || value == 1e9f
                                                     ? std::numeric_limits<float>::infinity()
                                                 : value == 1.00048828125f ? 1.0f
                                                                           : value);
    }
    // NaN is unequal to itself, so it cannot stand in the table above.
    EXPECT_TRUE(std::isnan(detail::float_from_half(detail::half_from_float(NAN))));
    // The vectorised conversion agrees with the scalar one.
    std::vector<float> many(1000);
    // Scales -500 to 499 by powers of two from 2^-30 to 2^9. This reaches zero, subnormals, values
    // too small to keep and overflow: the last entry is 499 × 512 = 255488.
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = std::ldexp(static_cast<float>(i) - 500.0f, static_cast<int>(i % 40) - 30);
    std::vector<std::uint16_t> halves(many.size());
    detail::halves_from_floats(many.data(), halves.data(), many.size());
    for (std::size_t i = 0; i < many.size(); ++i)
        ASSERT_EQ(halves[i], detail::half_from_float(many[i])) << many[i];
}

}  // namespace
}  // namespace palomir::io
