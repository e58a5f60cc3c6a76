/*
 * Checks the short texts made from a photo's exposure time, aperture, ISO value and focal length,
 * in American English and in German. Each row of the table gives optional values, which are copied
 * into a metadata message with only the present ones set, and the list of texts expected in each
 * language. A value that gives no text leaves no gap in the list. The rows pin the rounding, the
 * separators of each locale and the values that are left out.
 */
#include "palomir/client/exposure_texts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "qt_printers.hpp"
#include "special_numbers.hpp"

namespace palomir::client {
namespace {

// An absent value is not the same as 0: without an aperture there is no text, while an aperture of
// 0 gives "f/0".
struct Exposure {
    std::optional<double> time;
    std::optional<double> aperture;
    std::optional<double> iso;
    std::optional<double> focalLength;
};

palomir::v1::CaptureMetadata metadata(const Exposure& exposure) {
    palomir::v1::CaptureMetadata message;
    if (exposure.time) message.set_exposure_time(*exposure.time);
    if (exposure.aperture) message.set_aperture(*exposure.aperture);
    if (exposure.iso) message.set_iso(*exposure.iso);
    if (exposure.focalLength) message.set_focal_length(*exposure.focalLength);
    return message;
}

struct ExposureCase {
    const char* name;
    Exposure exposure;
    QStringList english;
    QStringList german;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for a failing case;
// without it the parameter would be dumped as bytes.
void PrintTo(const ExposureCase& c, std::ostream* out) { *out << c.name; }

class ExposureTextsTest : public ::testing::TestWithParam<ExposureCase> {};

TEST_P(ExposureTextsTest, InEnglishAndGerman) {
    const ExposureCase& c = GetParam();
    // Both locales are named with their country, so the result does not depend on the locale of
    // the machine.
    EXPECT_EQ(exposureTexts(metadata(c.exposure), QLocale(QLocale::English, QLocale::UnitedStates)),
              c.english);
    EXPECT_EQ(exposureTexts(metadata(c.exposure), QLocale(QLocale::German, QLocale::Germany)),
              c.german);
}

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

INSTANTIATE_TEST_SUITE_P(
    Records, ExposureTextsTest,
    ::testing::Values(
        ExposureCase{"allFour",
                     {0.004, 2.8, 12800, 35},
                     {"1/250 s", "f/2.8", "ISO 12800", "35 mm"},
                     {"1/250 s", "f/2,8", "ISO 12800", "35 mm"}},
        ExposureCase{"shortTime", {0.0003, {}, {}, {}}, {"1/3333 s"}, {"1/3333 s"}},
        ExposureCase{"nearlyASecond", {0.8, {}, {}, {}}, {"1/1 s"}, {"1/1 s"}},
        ExposureCase{"half", {0.5, {}, {}, {}}, {"1/2 s"}, {"1/2 s"}},
        ExposureCase{"roundsToTwo", {0.6, {}, {}, {}}, {"1/2 s"}, {"1/2 s"}},
        ExposureCase{"oneSecond", {1, {}, {}, {}}, {"1 s"}, {"1 s"}},
        ExposureCase{"longTime", {2.5, {}, {}, {}}, {"2.5 s"}, {"2,5 s"}},
        ExposureCase{"thirtySeconds", {30, {}, {}, {}}, {"30 s"}, {"30 s"}},
        ExposureCase{"oneFractionDigit", {2.96, 5.6, {}, {}}, {"3 s", "f/5.6"}, {"3 s", "f/5,6"}},
        ExposureCase{"grouping", {1234.5, {}, {}, {}}, {"1,234.5 s"}, {"1.234,5 s"}},
        ExposureCase{"wholeAperture", {{}, 8, {}, {}}, {"f/8"}, {"f/8"}},
        ExposureCase{"isoOnly", {{}, {}, 400, {}}, {"ISO 400"}, {"ISO 400"}},
        ExposureCase{"isoTruncated", {{}, {}, 99.9, {}}, {"ISO 99"}, {"ISO 99"}},
        ExposureCase{"focalRoundsHalfUp", {{}, {}, {}, 23.5}, {"24 mm"}, {"24 mm"}},
        ExposureCase{"zeroTimeZeroAperture", {0, 0, {}, {}}, {"f/0"}, {"f/0"}},
        ExposureCase{"negativeTime", {-1, {}, {}, {}}, {}, {}},
        ExposureCase{"allAbsent", {}, {}, {}},
        // Values no camera records: no text, and no stop.
        ExposureCase{"notANumber", {k_nan, k_nan, k_nan, k_nan}, {}, {}},
        ExposureCase{"infinite", {k_infinity, k_infinity, k_infinity, k_infinity}, {}, {}},
        ExposureCase{"beyond64Bits", {1e-300, {}, 1e19, -1e19}, {}, {}},
        ExposureCase{"largestIso",
                     {{}, {}, 9223372036854774784.0, {}},
                     {"ISO 9223372036854774784"},
                     {"ISO 9223372036854774784"}}),
    [](const ::testing::TestParamInfo<ExposureCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here and needs each name once,
        // so a new row needs such a name of its own.
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace palomir::client
