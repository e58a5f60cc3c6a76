// The white balance of the camera files: the temperature a photo opens with
// is the light its camera recorded, as peers read it, and a preset names the
// same light on every camera.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/engine/plan.hpp"
#include "plan_fixture.hpp"

namespace palomir::engine {
namespace {

struct AsShotCase {
    const char* name;
    double kelvin;  // the reference temperature of the file's as-shot white
};

// Where each reference comes from:
// - nikon_d1.nef: darktable 4.2 balances it by (0.960, 1, 1.041) through its
//   own colour matrix for the camera; that white is 5000 K (the temperature
//   on the same isotherms as ours).
// - canon_eos_6d_linearraw_lossy.dng: the file records ColorTemperature 6200.
// - blackmagic_pocket_cinema_4k.dng: its AsShotNeutral through the file's two
//   colour matrices, as DNG readers interpolate them: 4109 K.
// - canon_eos_d30.crw: the camera records no as-shot balance that is used,
//   so the photo opens with its recorded Daylight preset: 5500 K.
// - The synthetic mosaics are balanced for D65; the scanner's picture is
//   balanced already (the working space's D65 white).
constexpr AsShotCase k_as_shot[] = {
    {"nikon_d1.nef", 5000.0},
    {"canon_eos_6d_linearraw_lossy.dng", 6200.0},
    {"blackmagic_pocket_cinema_4k.dng", 4109.0},
    {"canon_eos_d30.crw", 5500.0},
    {"synthetic_bayer_rggb_1200.dng", 6504.0},
    {"synthetic_xtrans_1200.dng", 6504.0},
    {"nikon_coolscan_iv_scanner.nef", 6504.0},
};

TEST(CameraWhiteBalance, EveryFileOpensWithinATenthOfItsRecordedLight) {
    palomir::testing::MissingRawFixtures missing;
    palomir::testing::OperatorRig rig;
    for (const AsShotCase& c : k_as_shot) {
        if (missing.leave_out(c.name)) continue;
        const Source source = palomir::testing::raw_fixture(rig.device(), c.name);
        const document::EditDocument document = palomir::testing::default_document_of(source);
        const adjustments::AdjustmentValues& values = document.adjustment("white_balance").values;
        EXPECT_EQ(values.enumeration("mode"), "as_shot") << c.name;
        EXPECT_NEAR(values.number("temperature_k"), c.kelvin, 0.1 * c.kelvin) << c.name;
        // A real light lies near the daylight and Planckian loci.
        EXPECT_LT(std::fabs(values.number("tint")), 30.0) << c.name;
    }
    PALOMIR_SKIP_IF_ANY_RAW_FIXTURE_MISSING(missing);
}

// CIE L*a*b* (D65 white) of a Display P3 pixel with the sRGB curve.
std::array<double, 3> lab_of(const float* rgb) {
    std::array<double, 3> linear{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double v = std::clamp(static_cast<double>(rgb[i]), 0.0, 1.0);
        linear[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    // Display P3 to XYZ, D65.
    const double x = 0.4865709 * linear[0] + 0.2656677 * linear[1] + 0.1982173 * linear[2];
    const double y = 0.2289746 * linear[0] + 0.6917385 * linear[1] + 0.0792869 * linear[2];
    const double z = 0.0000000 * linear[0] + 0.0451134 * linear[1] + 1.0439444 * linear[2];
    const auto f = [](double t) {
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    const double fx = f(x / 0.95047);
    const double fy = f(y);
    const double fz = f(z / 1.08883);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// The picture of the document, as the display shows it.
std::vector<float> rendered(palomir::testing::OperatorRig& rig, const Source& source,
                            const document::EditDocument& document) {
    const Result<RenderPlan> planned =
        plan(source, document, palomir::testing::request(RenderPurpose::output, 0.25), {}, {});
    EXPECT_TRUE(planned.ok()) << describe_error(planned.error());
    if (!planned.ok()) return {};
    const pipeline::PixelRegion whole = pipeline::bounds(planned.value().output_size);
    Result<pipeline::CpuImage> image =
        rig.render(planned.value().graph, planned.value().sink, whole, 512);
    EXPECT_TRUE(image.ok()) << describe_error(image.error());
    if (!image.ok()) return {};
    return std::move(image.value().values);
}

// The mean colour difference (CIE 1976) of two renders of one photo.
double mean_difference(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    double sum = 0.0;
    const std::size_t pixels = std::min(a.size(), b.size()) / 4;
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::array<double, 3> one = lab_of(&a[p * 4]);
        const std::array<double, 3> other = lab_of(&b[p * 4]);
        sum += std::hypot(one[0] - other[0], one[1] - other[1], one[2] - other[2]);
    }
    return pixels == 0 ? 0.0 : sum / static_cast<double>(pixels);
}

TEST(CameraWhiteBalance, TheDaylightPresetOfADaylightSceneLooksAsShot) {
    // A city square in sunshine.
    constexpr const char* k_name = "nikon_d1.nef";
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE(k_name);
    palomir::testing::OperatorRig rig;
    const Source source = palomir::testing::raw_fixture(rig.device(), k_name);
    const document::EditDocument as_shot = palomir::testing::default_document_of(source);
    document::EditDocument daylight = as_shot;
    palomir::testing::set_value(daylight, "white_balance", "mode", std::string("daylight"));
    const std::vector<float> shot = rendered(rig, source, as_shot);
    const std::vector<float> preset = rendered(rig, source, daylight);
    ASSERT_FALSE(shot.empty());
    EXPECT_LT(mean_difference(shot, preset), 5.0);
}

}  // namespace
}  // namespace palomir::engine
