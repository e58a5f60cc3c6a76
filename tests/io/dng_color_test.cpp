/*
 * Builds small TIFF files in memory with chosen DNG tags and reads them back through
 * read_dng_rendering_data, which yields a baseline exposure and, when the first colour matrix is
 * present, a colour profile. The accepting tests check which values come from the file and which
 * fall back to a default. The last test walks a table of damaged or unsupported files and pins the
 * error code, message and reason of each. The same constants go into the files and into the
 * comparisons, so writing and checking cannot drift apart.
 */
#include "palomir/io/dng_color.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tiff_builder.hpp"

namespace palomir::io {
namespace {

using testing::Bytes;
using testing::TiffBuilder;
namespace tag = testing::dng_tag;

// Nine values in the order they are stored. Elements 1 and 3 differ (-0.1 and -0.4), so a
// transposed matrix would fail, and the second matrix differs from this one, so swapped
// calibrations would fail too.
const std::vector<double> k_matrix_1{0.6, -0.1, -0.05, -0.4, 1.2, 0.2, -0.05, 0.15, 0.6};
const std::vector<double> k_matrix_2{0.7, -0.2, -0.02, -0.5, 1.3, 0.2, -0.1, 0.2, 0.7};
const std::vector<double> k_calibration_1{1.01, 0, 0, 0, 1, 0, 0, 0, 0.99};
const std::vector<double> k_calibration_2{1.02, 0, 0, 0, 1, 0, 0, 0, 0.98};

// The tolerance leaves room for rounding on the way through the file, yet is far smaller than the
// 0.01 by which the two camera calibrations differ.
void expect_near(const color::Matrix3& actual, const std::vector<double>& expected) {
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(actual.elements[i], expected[i], 1e-9) << i;
}

// Two calibrations with everything that goes with them, in the given order.
TiffBuilder two_illuminants(bool little_endian = true) {
    // The builder is returned before build is called, so that a test can still add signatures or
    // other tags to it.
    TiffBuilder dng(little_endian);
    dng.decimals(tag::color_matrix_1, k_matrix_1)
        .decimals(tag::color_matrix_2, k_matrix_2)
        .shorts(tag::calibration_illuminant_1, {17})
        .shorts(tag::calibration_illuminant_2, {21})
        .decimals(tag::camera_calibration_1, k_calibration_1)
        .decimals(tag::camera_calibration_2, k_calibration_2);
    return dng;
}

TEST(DngColor, ReadsTwoCalibrationsWithMatchingSignatures) {
    // The same tags are written in both byte orders and must read back as the same numbers.
    for (const bool little : {true, false}) {
        const Bytes file = two_illuminants(little)
                               .ascii(tag::camera_calibration_signature, "unit 1")
                               .ascii(tag::profile_calibration_signature, "unit 1")
                               .rationals(tag::analog_balance, {{1, 1}, {9, 10}, {11, 10}})
                               .decimals(tag::baseline_exposure, {0.5})
                               .build();
        const Result<DngRenderingData> data = read_dng_rendering_data(file);
        ASSERT_TRUE(data.ok()) << describe_error(data.error());
        EXPECT_DOUBLE_EQ(data->baseline_exposure, 0.5);
        ASSERT_TRUE(data->profile.has_value());
        const DngColorProfile& profile = *data->profile;
        ASSERT_EQ(profile.calibrations.size(), 2u);
        EXPECT_EQ(profile.calibrations[0].illuminant, 17);
        EXPECT_EQ(profile.calibrations[1].illuminant, 21);
        // The matrices come back as stored although the file also has an analog balance. Were the
        // balance of 0.9 already multiplied in, the middle element 1.2 would read 1.08.
        expect_near(profile.calibrations[0].color_matrix, k_matrix_1);
        expect_near(profile.calibrations[1].color_matrix, k_matrix_2);
        expect_near(profile.calibrations[0].camera_calibration, k_calibration_1);
        expect_near(profile.calibrations[1].camera_calibration, k_calibration_2);
        // The balance is stored as fractions: 9/10 gives 0.9 and 11/10 gives 1.1.
        EXPECT_DOUBLE_EQ(profile.analog_balance[1], 0.9);
        EXPECT_DOUBLE_EQ(profile.analog_balance[2], 1.1);
    }
}

TEST(DngColor, WithoutColorMatrix1ThereIsNoProfile) {
    const Bytes file = TiffBuilder(false)
                           .decimals(tag::baseline_exposure, {0.5})
                           .decimals(tag::baseline_exposure_offset, {-0.25})
                           .decimals(tag::color_matrix_2, {1, 2, 3})  // not read at all
                           .build();
    const Result<DngRenderingData> data = read_dng_rendering_data(file);
    // Success is itself part of the check: the second matrix has three values instead of nine,
    // which would be refused if it were read. Without the first matrix it is passed over.
    ASSERT_TRUE(data.ok()) << describe_error(data.error());
    EXPECT_FALSE(data->profile.has_value());
    // The exposure is the sum of the two tags, 0.5 + (-0.25), and does not need a colour profile.
    EXPECT_DOUBLE_EQ(data->baseline_exposure, 0.25);
}

TEST(DngColor, OneMatrixAloneGivesOneUncalibratedCalibration) {
    const Bytes file = TiffBuilder()
                           .decimals(tag::color_matrix_1, k_matrix_1)
                           .decimals(tag::camera_calibration_1, k_calibration_1)
                           .build();
    const Result<DngRenderingData> data = read_dng_rendering_data(file);
    ASSERT_TRUE(data.ok()) << describe_error(data.error());
    ASSERT_EQ(data->profile->calibrations.size(), 1u);
    const DngCalibration& only = data->profile->calibrations[0];
    // A missing illuminant tag reads as 0 and is not an error.
    EXPECT_EQ(only.illuminant, 0);
    // Two absent signatures are equal, so the calibration is used.
    expect_near(only.camera_calibration, k_calibration_1);
    // A missing balance means a factor of one for each channel, so it can be applied without
    // testing for its presence.
    EXPECT_EQ(data->profile->analog_balance, (color::Vector3{{1.0, 1.0, 1.0}}));
    EXPECT_EQ(data->baseline_exposure, 0.0);
}

// Camera calibrations count only when both signatures are equal. The three cases are two different
// texts, only the camera's and only the profile's; an absent signature does not match a present
// one, though two absent ones match each other.
TEST(DngColor, DifferentSignaturesLeaveCalibrationsAtIdentity) {
    const std::function<void(TiffBuilder&)> signatures[] = {
        [](TiffBuilder& b) {
            b.ascii(tag::camera_calibration_signature, "unit 1")
                .ascii(tag::profile_calibration_signature, "unit 2");
        },
        [](TiffBuilder& b) { b.ascii(tag::camera_calibration_signature, "unit 1"); },
        [](TiffBuilder& b) { b.ascii(tag::profile_calibration_signature, "unit 1"); },
    };
    for (const auto& sign : signatures) {
        // A fresh builder for each case keeps the signatures of one case out of the next.
        TiffBuilder dng = two_illuminants();
        sign(dng);
        const Result<DngRenderingData> data = read_dng_rendering_data(dng.build());
        ASSERT_TRUE(data.ok()) << describe_error(data.error());
        for (const DngCalibration& calibration : data->profile->calibrations) {
            // The file does hold calibrations of 1.01 and 1.02, so an identity here shows that
            // they were set aside. The illuminants and colour matrices remain, and the file is not
            // refused.
            EXPECT_EQ(calibration.camera_calibration, color::Matrix3::identity());
        }
    }
}

TEST(DngColor, IlluminantValueIsTruncated) {
    const Bytes file = TiffBuilder()
                           .decimals(tag::color_matrix_1, k_matrix_1)
                           .rationals(tag::calibration_illuminant_1, {{43, 2}})
                           .build();
    const Result<DngRenderingData> data = read_dng_rendering_data(file);
    ASSERT_TRUE(data.ok()) << describe_error(data.error());
    // 43/2 is 21.5; rounding to nearest would give 22 instead.
    EXPECT_EQ(data->profile->calibrations[0].illuminant, 21);
}

// One file that must be refused. The file is a function, so it is built when its case runs, and
// reason leaves out the prefix, which the loop adds according to code.
struct Refusal {
    std::string name;
    std::function<Bytes()> file;
    ErrorCode code;
    std::string reason;
};

// Supplies a valid first matrix before the faulty tag. Without that matrix no profile is read, and
// a fault in a profile tag could go unnoticed instead of causing the expected error.
Bytes with_matrix_1(const std::function<void(TiffBuilder&)>& more) {
    TiffBuilder dng;
    dng.decimals(tag::color_matrix_1, k_matrix_1);
    more(dng);
    return dng.build();
}

TEST(DngColor, RefusesUnusableAndUnsupportedData) {
    const Refusal refusals[] = {
        {"not a TIFF file",
         [] { return Bytes{std::byte{'I'}, std::byte{'M'}, {}, {}, {}, {}, {}, {}}; },
         ErrorCode::decode_failed, "the file is not a TIFF file"},
        {"shorter than a header",
         [] {
             // The bytes begin correctly with the byte order and 42, but three bytes cannot hold
             // the eight-byte TIFF header.
             return Bytes{std::byte{'I'}, std::byte{'I'}, std::byte{42}};
         },
         ErrorCode::decode_failed, "the file is not a TIFF file"},
        {"IFD0 beyond the end",
         [] {
             Bytes b = TiffBuilder().build();
             // Bytes 4 to 7 of the header hold the offset of the first IFD. Setting the lowest
             // byte to 0xF0 moves it to 240, the number in the expected message, beyond the end of
             // this small file.
             b[4] = std::byte{0xF0};
             return b;
         },
         ErrorCode::decode_failed, "an IFD at 240 lies beyond the end of the file"},
        {"four colours",
         [] {
             // Twelve values are a well-formed matrix for four colours, so the error is
             // unsupported, not failed. A second matrix of eight values fits no such layout and
             // counts as damage.
             return TiffBuilder()
                 .decimals(tag::color_matrix_1, std::vector<double>(12, 0.5))
                 .build();
         },
         ErrorCode::decode_unsupported, "a colour profile of 12 values, not 3 x 3"},
        {"three illuminants",
         [] {
             // The tag of a third illuminant is enough for refusal, even with no third matrix
             // beside it.
             return with_matrix_1(
                 [](TiffBuilder& b) { b.shorts(tag::calibration_illuminant_3, {17}); });
         },
         ErrorCode::decode_unsupported, "a colour profile of three illuminants"},
        {"zero denominator",
         [] {
             std::vector<std::pair<std::uint32_t, std::uint32_t>> m(9, {1, 1});
             // One bad fraction among nine is enough; the other eight are valid.
             m[4] = {1, 0};
             return TiffBuilder().rationals(tag::color_matrix_1, m).build();
         },
         ErrorCode::decode_failed, "tag 50721: a rational has a denominator of 0"},
        {"illuminant beyond the Exif range",
         [] {
             return with_matrix_1(
                 [](TiffBuilder& b) { b.longs(tag::calibration_illuminant_1, {70000}); });
         },
         ErrorCode::decode_failed,
         "the calibration illuminant 70000 is not an Exif LightSource value"},
        {"negative illuminant",
         [] {
             return with_matrix_1([](TiffBuilder& b) {
                 // A signed rational is needed here, since the unsigned kind cannot express -1.
                 b.srationals(tag::calibration_illuminant_1, {{-1, 1}});
             });
         },
         ErrorCode::decode_failed,
         "the calibration illuminant -1 is not an Exif LightSource value"},
        {"zero in the analog balance",
         [] {
             return with_matrix_1([](TiffBuilder& b) {
                 // The middle fraction is 0/1, a valid number, so it passes the denominator check
                 // and is caught by the later test for positive values.
                 b.rationals(tag::analog_balance, {{1, 1}, {0, 1}, {1, 1}});
             });
         },
         ErrorCode::decode_failed, "the analog balance is not positive"},
        {"analog balance of two values",
         [] {
             return with_matrix_1([](TiffBuilder& b) {
                 b.rationals(tag::analog_balance, {{1, 1}, {1, 1}});
             });
         },
         ErrorCode::decode_failed, "tag 50727 holds 2 values, not 3"},
        {"second matrix of eight values",
         [] {
             return with_matrix_1([](TiffBuilder& b) {
                 b.decimals(tag::color_matrix_2, std::vector<double>(8, 1));
             });
         },
         ErrorCode::decode_failed, "tag 50722 holds 8 values, not 9"},
        {"calibration of four values",
         [] {
             return with_matrix_1([](TiffBuilder& b) {
                 b.decimals(tag::camera_calibration_1, {1, 0, 0, 1});
             });
         },
         ErrorCode::decode_failed, "tag 50723 holds 4 values, not 9"},
        {"two baseline exposures",
         [] {
             return TiffBuilder().decimals(tag::baseline_exposure, {0.5, 0.5}).build();
         },
         ErrorCode::decode_failed, "tag 50730 holds 2 values, not 1"},
        {"infinite matrix value",
         [] {
             std::vector<double> m = k_matrix_1;
             // Stored as a double, because a fraction of two integers with a nonzero denominator
             // cannot express infinity.
             m[0] = std::numeric_limits<double>::infinity();
             return TiffBuilder().doubles(tag::color_matrix_1, m).build();
         },
         ErrorCode::decode_failed, "tag 50721 holds a value that is not finite"},
        {"NaN baseline exposure",
         [] {
             return TiffBuilder()
                 .floats(tag::baseline_exposure, {std::numeric_limits<float>::quiet_NaN()})
                 .build();
         },
         ErrorCode::decode_failed, "tag 50730 holds a value that is not finite"},
        {"baseline exposure summing beyond a double",
         [] {
             // Each value is finite by itself, but their sum of 3e308 exceeds the largest double,
             // about 1.8e308, and becomes infinite. The check therefore has to follow the addition
             // as well.
             return TiffBuilder()
                 .doubles(tag::baseline_exposure, {1.5e308})
                 .doubles(tag::baseline_exposure_offset, {1.5e308})
                 .build();
         },
         ErrorCode::decode_failed, "the baseline exposure is not finite"},
        {"signature of shorts",
         [] {
             // 65 is the code of the letter A, but the stored type decides: shorts are type 3 and
             // are not accepted as text.
             return with_matrix_1(
                 [](TiffBuilder& b) { b.shorts(tag::camera_calibration_signature, {65}); });
         },
         ErrorCode::decode_failed, "tag 50931: expected text, found type 3"},
        {"matrix outside the file",
         [] { return TiffBuilder().entry_field(tag::color_matrix_1, 10, 9, 4000).build(); },
         ErrorCode::decode_failed, "tag 50721: values lie beyond the end of the file"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const Result<DngRenderingData> data = read_dng_rendering_data(refusal.file());
        // The error is read below, so a file accepted by mistake ends the whole test here and the
        // cases after it do not run.
        ASSERT_FALSE(data.ok());
        EXPECT_EQ(data.error().code(), refusal.code);
        // The wording before the reason depends on the code: damaged data are not usable, while
        // sound data of an unhandled kind are not supported.
        const std::string prefix = refusal.code == ErrorCode::decode_failed
                                       ? "the DNG data are not usable: "
                                       : "the DNG data are not supported: ";
        EXPECT_EQ(data.error().message(), prefix + refusal.reason);
        // The details carry the bare reason without the prefix, so a caller can use it without
        // cutting up the message.
        EXPECT_EQ(data.error().details().at("reason"), DetailValue(refusal.reason));
    }
}

}  // namespace
}  // namespace palomir::io
