/*
 * Exercises what the denoise operator takes in, without building a graph: validated settings with
 * their matrices, the grid of camera gains, the mapping from picture to sensor, and the working
 * scale. Refusals go through expect_refused, which pins the error code, the message and both
 * details. The gain tests make a SiteGains from an exposure and optional gain maps, pass it to
 * camera_gains_of, and compare the grid with known numbers, with another grid, or with gains read
 * site by site through gain_lookup and gain_at. Broken preconditions end the process, so they are
 * death tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "palomir/operators/denoise.hpp"
#include "palomir/operators/orientation.hpp"
#include "raw_mosaics.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

// Each row adds up to 1 (1.6 - 0.4 - 0.2), and the matrix is invertible, so a refusal in a test
// that passes it must come from another argument.
const color::Matrix3 k_camera{{1.6, -0.4, -0.2, -0.2, 1.4, -0.2, 0.0, -0.5, 1.5}};

void expect_refused(const Result<DenoiseData>& data, const std::string& message,
                    const std::string& argument, const std::string& reason) {
    // The fatal assertion leaves only this helper, before error() is read from a result that holds
    // data; a caller's loop still goes on to its next case. The message tells the cases apart.
    ASSERT_FALSE(data.ok()) << message;
    EXPECT_EQ(data.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(data.error().message(), message);
    EXPECT_EQ(data.error().details().at("argument"), DetailValue(argument));
    EXPECT_EQ(data.error().details().at("reason"), DetailValue(reason));
}

// The interval is closed: 0 and 1 are both valid settings. The default CameraGains is valid too,
// and stands for a single point of gain 1 in each channel.
TEST(DenoiseData, AcceptsFractionsAtBothEnds) {
    const DenoiseSettings settings{1.0, 0.0, 0.0, 1.0};
    const Result<DenoiseData> data = denoise_data(settings, k_camera, CameraGains{});
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(data->settings.luminance, 1.0);
    // The inverse is computed in floating point, so the product is the identity only to within a
    // small tolerance.
    const color::Matrix3 product = data->camera_to_working * data->working_to_camera;
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(product.at(r, c), r == c ? 1.0 : 0.0, 1e-12);
    }
    EXPECT_EQ(data->camera_gains.gains, (std::vector<float>{1.0f, 1.0f, 1.0f}));
}

TEST(DenoiseData, RefusesTheFirstSettingOutsideTheUnitInterval) {
    struct Case {
        DenoiseSettings settings;
        const char* named;
    };
    // The first four rows break one setting each, in the order luminance, luminance_detail, color,
    // color_detail. The last two break several at once and show that the earliest bad one is
    // named: with 2.0, -1.0 and NaN after a good luminance, the error names luminance_detail.
    const Case cases[] = {
        {{1.0000001, 0.5, 0.5, 0.5}, "luminance"},
        {{0.5, -0.0000001, 0.5, 0.5}, "luminance_detail"},
        {{0.5, 0.5, k_nan, 0.5}, "color"},
        {{0.5, 0.5, 0.5, k_infinity}, "color_detail"},
        {{0.5, 2.0, -1.0, k_nan}, "luminance_detail"},
        {{-k_infinity, 2.0, -1.0, k_nan}, "luminance"},
    };
    for (const Case& c : cases) {
        expect_refused(
            denoise_data(c.settings, k_camera, CameraGains{}),
            std::string("the denoise setting ") + c.named + " is not usable: not in [0, 1]",
            c.named, "not in [0, 1]");
    }
}

TEST(DenoiseData, RefusesASingularOrNonFiniteMatrix) {
    color::Matrix3 with_nan = k_camera;
    with_nan.elements[4] = k_nan;
    // The second row is twice the first, so the determinant is zero although every element is
    // finite.
    const color::Matrix3 singular{{1.0, 2.0, 3.0, 2.0, 4.0, 6.0, 0.0, 0.0, 1.0}};
    for (const color::Matrix3& m : {with_nan, singular}) {
        expect_refused(denoise_data({0.5, 0.5, 0.5, 0.5}, m, CameraGains{}),
                       "the denoise matrix is not usable", "camera_to_working",
                       "an element is not finite, or the matrix is not invertible");
    }
}

TEST(DenoiseData, RefusesGainsThatDoNotFillTheGrid) {
    const float denormal = std::numeric_limits<float>::denorm_min();
    // The first grid has no points, and its empty list agrees with 0 x 5 x 3 = 0 values, so
    // comparing the counts alone would let it through. The second holds four values where one
    // point needs three. The others have the right count and one bad value each: zero, negative,
    // infinite and NaN.
    const CameraGains refused[] = {
        {0, 5, {}},
        {1, 1, {1.0f, 1.0f, 1.0f, 1.0f}},
        {2, 1, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f}},
        {1, 1, {1.0f, -1.0f, 1.0f}},
        {1, 1, {1.0f, std::numeric_limits<float>::infinity(), 1.0f}},
        {1, 1, {1.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()}},
    };
    for (const CameraGains& gains : refused) {
        expect_refused(denoise_data({0.5, 0.5, 0.5, 0.5}, k_camera, gains),
                       "the denoise camera gains are not usable", "camera_gains",
                       "not three positive, finite gains per point of the grid");
    }
    // The smallest positive float is still positive and finite, so the lower bound is strictly
    // zero and not some small threshold.
    EXPECT_TRUE(denoise_data({0.5, 0.5, 0.5, 0.5}, k_camera, {1, 1, {denormal, 1.0f, 1.0f}}).ok());
}

// Only luminance and color decide: with both at zero, detail settings of 0.3 and 1.0 have nothing
// to act on.
TEST(DenoiseData, IdentityIgnoresTheDetailSettings) {
    EXPECT_TRUE(is_identity({0.0, 0.3, 0.0, 1.0}));
    EXPECT_FALSE(is_identity({0.0, 0.0, 0.01, 0.0}));
    EXPECT_FALSE(is_identity({0.01, 0.0, 0.0, 0.0}));
}

TEST(DenoiseOrientation, UnorientedPointsFollowTheStoredPhoto) {
    // The coordinates and their complements 0.75 and 0.875 are four different values, so a swapped
    // or unmirrored axis cannot pass by chance. All are exact in binary, which allows comparison
    // with EXPECT_EQ. A quarter turn clockwise, for example, gives (y, 1 - x) = (0.125, 0.75).
    const FractionPoint p{0.25, 0.125};
    struct Case {
        io::Orientation orientation;
        FractionPoint stored;
    };
    const Case cases[] = {
        {io::Orientation::upright, {0.25, 0.125}},
        {io::Orientation::mirrored_left_right, {0.75, 0.125}},
        {io::Orientation::half_turn, {0.75, 0.875}},
        {io::Orientation::mirrored_top_bottom, {0.25, 0.875}},
        {io::Orientation::transposed, {0.125, 0.25}},
        {io::Orientation::quarter_clockwise, {0.125, 0.75}},
        {io::Orientation::transversed, {0.875, 0.75}},
        {io::Orientation::quarter_anticlockwise, {0.875, 0.25}},
    };
    for (const Case& c : cases) {
        const FractionPoint q = unoriented_point(c.orientation, p);
        EXPECT_EQ(q.x, c.stored.x) << static_cast<int>(c.orientation);
        EXPECT_EQ(q.y, c.stored.y) << static_cast<int>(c.orientation);
    }
}

// Takes the value without a check, so the exposure and the maps must be ones that site_gains_of
// accepts.
SiteGains gains_of(double exposure, std::vector<io::GainMap> maps = {}) {
    io::RawImage image;
    image.baseline_exposure = exposure;
    image.gain_maps = std::move(maps);
    return site_gains_of(image).value();
}

// A baseline exposure of 1 is one stop, a gain of 2 to the power 1 = 2. With no map the gain is
// the same over the whole sensor, so neither the pattern nor the orientation may change the single
// point.
TEST(CameraGains, WithoutGainMapsOnePointOfTheBaseGain) {
    for (const io::Orientation o : {io::Orientation::upright, io::Orientation::quarter_clockwise}) {
        for (const io::CfaPattern& cfa : {palomir::testing::rggb(), palomir::testing::xtrans()}) {
            const CameraGains gains = camera_gains_of(gains_of(1.0), cfa, o, {600, 400});
            EXPECT_EQ(gains.width, 1u);
            EXPECT_EQ(gains.height, 1u);
            EXPECT_EQ(gains.gains, (std::vector<float>{2.0f, 2.0f, 2.0f}));
        }
    }
}

// A map over the whole sensor whose gain rises from left to right and from
// top to bottom, so that every photosite's gain differs from its neighbours'.
SiteGains sloped_gains(std::uint32_t width, std::uint32_t height, std::uint32_t pitch = 1) {
    // The exposure of zero makes the base gain 1, which leaves the map's own values as the only
    // source of variation.
    return gains_of(0.0, {palomir::testing::gain_map(0, 0, height, width, pitch, 2, 2,
                                                     {1.0f, 2.0f, 3.0f, 5.0f})});
}

TEST(CameraGains, AveragesTheSitesOfEachColourInThePeriod) {
    const pipeline::ImageSize sensor{640, 320};
    const SiteGains site = sloped_gains(sensor.width, sensor.height);
    const GainLookup lookup = gain_lookup(site, sensor);
    struct Case {
        io::CfaPattern cfa;
        std::uint32_t period;
    };
    // For both patterns the period is the side of the repeating square: 2 photosites for RGGB and
    // 6 for X-Trans.
    for (const Case& c : {Case{palomir::testing::rggb(), 2}, Case{palomir::testing::xtrans(), 6}}) {
        const CameraGains gains = camera_gains_of(site, c.cfa, io::Orientation::upright, sensor);
        ASSERT_EQ(gains.width, 64u);
        ASSERT_EQ(gains.height, 64u);
        ASSERT_EQ(gains.gains.size(), 64u * 64u * 3u);
        // Point (i, m) = (5, 9): centre (5.5 / 64, 9.5 / 64) of the sensor.
        const auto x0 = static_cast<std::uint32_t>(5.5 / 64 * sensor.width) / c.period * c.period;
        // Row 9.5 / 64 x 320 = 47.5 is cut to 47, then moved down to a multiple of the period: 46
        // for RGGB, 42 for X-Trans. The column is 55, which becomes 54 for both.
        const auto y0 = static_cast<std::uint32_t>(9.5 / 64 * sensor.height) / c.period * c.period;
        double sums[3] = {0, 0, 0};
        double counts[3] = {0, 0, 0};
        for (std::uint32_t y = y0; y < y0 + c.period; ++y) {
            for (std::uint32_t x = x0; x < x0 + c.period; ++x) {
                const std::uint32_t colour = palomir::testing::site_colors_at(c.cfa, x, y);
                sums[colour] += gain_at(lookup, x, y);
                counts[colour] += 1;
            }
        }
        // Grid values are stored row by row with three gains per point. The mean is taken in
        // double and rounded to float once, as an exact comparison needs.
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(gains.gains[(9 * 64 + 5) * 3 + k], static_cast<float>(sums[k] / counts[k]))
                << k;
        }
        // Guards the test's own count: green has 2 of the 4 sites of an RGGB period and 20 of the
        // 36 of X-Trans.
        EXPECT_EQ(counts[1], c.period == 2 ? 2.0 : 20.0);
    }
}

TEST(CameraGains, RowsFollowTheOrientedPicture) {
    const pipeline::ImageSize sensor{640, 320};
    const SiteGains site = sloped_gains(sensor.width, sensor.height);
    const CameraGains upright =
        camera_gains_of(site, palomir::testing::rggb(), io::Orientation::upright, sensor);
    const CameraGains turned =
        camera_gains_of(site, palomir::testing::rggb(), io::Orientation::quarter_clockwise, sensor);
    // Reads the green gain of column i and row m; the 64 is the grid's width.
    const auto at = [](const CameraGains& g, std::uint32_t i, std::uint32_t m) {
        return g.gains[(m * 64 + i) * 3 + 1];
    };
    // Upright, the first row samples the top of the sensor, where gains are low.
    EXPECT_LT(at(upright, 0, 0), at(upright, 0, 63));
    // Turned a quarter clockwise, the picture's top row is the sensor's left
    // column read from the bottom up, and its right column the sensor's top row.
    EXPECT_EQ(at(turned, 0, 0), at(upright, 0, 63));
    EXPECT_EQ(at(turned, 63, 0), at(upright, 0, 0));
    // The picture's bottom right corner is the sensor's top right one.
    EXPECT_EQ(at(turned, 63, 63), at(upright, 63, 0));
}

TEST(CameraGains, PeriodsNeverReachPastTheSensor) {
    // 7 photosites wide: the last whole period starts at column 5 (not 6),
    // and the rightmost points read columns 5 and 6.
    const pipeline::ImageSize sensor{7, 6};
    const SiteGains site = sloped_gains(sensor.width, sensor.height);
    const GainLookup lookup = gain_lookup(site, sensor);
    const CameraGains gains =
        camera_gains_of(site, palomir::testing::rggb(), io::Orientation::upright, sensor);
    const double red = gain_at(lookup, 5, 4);
    EXPECT_EQ(gains.gains[(63 * 64 + 63) * 3], static_cast<float>(red));
}

// The 10 x 10 sensor holds the 2 x 2 period, so only the C in the pattern can trip the first
// contract. In the second, the colours are fine and a width of 5 is one short of the X-Trans
// period of 6.
TEST(CameraGainsDeathTest, RefusesPatternsOfOtherColours) {
    EXPECT_DEATH((void)camera_gains_of(gains_of(0.0), palomir::testing::cfa_of(2, 2, "RGCB"),
                                       io::Orientation::upright, {10, 10}),
                 palomir::testing::contract_report("!colors.empty()",
                                                   "the pattern's sites are red, green, and blue"));
    EXPECT_DEATH((void)camera_gains_of(gains_of(0.0), palomir::testing::xtrans(),
                                       io::Orientation::upright, {5, 10}),
                 palomir::testing::contract_report(
                     "sensor_size.width >= cfa.width() && sensor_size.height >= cfa.height()",
                     "the sensor holds the pattern's period"));
}

TEST(DenoiseScale, FollowsThePictureSize) {
    struct Case {
        pipeline::ImageSize size;
        std::uint32_t scale;
        double sigma;
    };
    // The longer side decides, as 10000 x 200 shows. Small pictures stay at scale 4 with sigma 4.
    // Above that the blur spans 0.004 of the longer side in picture pixels, divided by the scale:
    // 6000 gives 24 / 6 = 4, and 5184 gives 20.736 / 5.
    const Case cases[] = {
        {{800, 600}, 4, 4.0}, {{6000, 4000}, 6, 4.0},        {{10000, 200}, 10, 4.0},
        {{100, 50}, 4, 4.0},  {{5184, 3456}, 5, 20.736 / 5},
    };
    for (const Case& c : cases) {
        const detail::DenoiseScale s = detail::denoise_scale(c.size);
        EXPECT_EQ(s.scale, c.scale) << c.size.width;
        EXPECT_DOUBLE_EQ(s.sigma, c.sigma) << c.size.width;
    }
}

}  // namespace
}  // namespace palomir::operators
