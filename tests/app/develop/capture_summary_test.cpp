// The context line's capture summary as a table, in English and in German
// (a decimal comma).

#include "palomir/develop/capture_summary.hpp"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace palomir::develop {
namespace {

// An empty optional leaves the protobuf field unset, which differs from a recorded zero: a missing
// aperture gives no part, aperture 0 gives "f/0".
struct SummaryCase {
    const char* name;
    std::optional<double> exposure;
    std::optional<double> aperture;
    std::optional<double> iso;
    const char* english;
    const char* german;
};

TEST(CaptureSummary, PartsJoinedByTwoSpacesInTheLocale) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Below one second the exposure is shown as a rounded reciprocal: 0.004 gives 1/250, 0.3 gives
    // 3.33 and so 1/3, and 0.4 gives 2.5 and so 1/3. From one second on it is shown in seconds. A
    // value that cannot be shown drops its own part together with its separator, as with 1e-30,
    // whose reciprocal is too large for 64 bits.
    const std::vector<SummaryCase> cases{
        {"a usual capture", 0.004, 2.8, 100, "1/250  f/2.8  ISO 100", "1/250  f/2,8  ISO 100"},
        {"seconds alone", 2.5, {}, {}, "2.5s", "2,5s"},
        {"a third", 0.3, {}, {}, "1/3", "1/3"},
        {"long exposure", 30, {}, 6400, "30s  ISO 6400", "30s  ISO 6400"},
        {"nothing recorded", {}, {}, {}, "", ""},
        {"one second", 1, {}, {}, "1s", "1s"},
        {"half a second", 0.5, {}, {}, "1/2", "1/2"},
        {"a half rounds away from zero", 1 / 2.5, {}, {}, "1/3", "1/3"},
        {"zero exposure", 0, 8, {}, "f/8", "f/8"},
        {"negative exposure", -1, {}, {}, "", ""},
        {"aperture zero", {}, 0, {}, "f/0", "f/0"},
        {"one fraction digit at most", 1.26, 5.66, {}, "1.3s  f/5.7", "1,3s  f/5,7"},
        {"ISO cut toward zero", {}, {}, 99.9, "ISO 99", "ISO 99"},
        {"large ISO without grouping", {}, {}, 102400, "ISO 102400", "ISO 102400"},
        {"a reciprocal beyond 64 bits", 1e-30, 4, {}, "f/4", "f/4"},
        {"an ISO beyond 64 bits", {}, {}, 1e30, "", ""},
        {"an ISO not a number", {}, {}, nan, "", ""},
        {"an infinite exposure", inf, {}, 200, "ISO 200", "ISO 200"},
        {"an aperture not a number", {}, nan, 200, "ISO 200", "ISO 200"},
    };
    // Both locales are named outright, so the results do not depend on the settings of the machine
    // running the tests.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const SummaryCase& c : cases) {
        // Names the row in failure messages, since all rows share the same two expectations.
        SCOPED_TRACE(c.name);
        palomir::v1::CaptureMetadata capture;
        // Set in all rows but expected in none, so the empty results also show that the camera
        // name stays out of the summary.
        capture.set_camera("Camera");
        if (c.exposure) capture.set_exposure_time(*c.exposure);
        if (c.aperture) capture.set_aperture(*c.aperture);
        if (c.iso) capture.set_iso(*c.iso);
        EXPECT_EQ(captureSummary(capture, english).toStdString(), c.english);
        EXPECT_EQ(captureSummary(capture, german).toStdString(), c.german);
    }
}

}  // namespace
}  // namespace palomir::develop
