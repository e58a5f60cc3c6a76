/*
 * Checks how lens_profile_correction turns a LensProfile and the facts of one shot into sampled
 * radial curves and their centres. Small builders make shots and measurements with simple
 * geometry, so the expected value at the farthest corner can be worked out by hand from
 * k_u_at_corner. The tests cover the choice and blending of measurements by focal length, focus
 * distance and kind of data, the separate weighting of vignetting, and the evaluation of each
 * model. The last ones cover missing, zero and non-finite input.
 */
#include "palomir/io/lens_profile_correction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace palomir::io {
namespace {

// A 3000 × 2000 shot: with the centre in the middle the farthest corner lies
// hypot(1500, 1000) pixels away, and a focal length of 1 is 3000 pixels.
constexpr double k_corner_squared = 1500.0 * 1500.0 + 1000.0 * 1000.0;
// The models take the squared radius in units of the focal length, here 3,250,000 / 9,000,000 ≈
// 0.3611. A corner value is then simply 1 + k1 × 0.3611.
constexpr double k_u_at_corner = k_corner_squared / (3000.0 * 3000.0);

// Focus distance, aperture and sensor format factor are left for each test to set, so a test names
// just the facts it depends on.
LensShot shot(std::optional<double> focal_length = std::nullopt) {
    LensShot s;
    s.raw = true;
    s.width = 3000;
    s.height = 2000;
    s.focal_length = focal_length;
    return s;
}

// One radial term and a focal length of 1 keep the expected distortion at 1 + k1 × u. With k1 = 0
// the measurement has no distortion, which suits the vignetting tests.
LensMeasurement measurement(std::optional<double> focal_length, double k1) {
    LensMeasurement m;
    m.focal_length = focal_length;
    m.focal_length_x = 1;
    m.focal_length_y = 1;
    m.radial = {k1, 0, 0};
    return m;
}

// With the same focal length and centre as measurement(), the corner value is 1 + a1 ×
// k_u_at_corner.
VignetteModel vignette(double a1) { return VignetteModel{1, 1, 0.5, 0.5, {a1, 0, 0}}; }

LensProfile profile_of(std::vector<LensMeasurement> measurements) {
    LensProfile p;
    p.measurements = std::move(measurements);
    return p;
}

// The distortion value at the farthest corner, or 1 without distortion.
double corner_distortion(const std::optional<LensCorrection>& c) {
    // The last sample belongs to radius 1, which is the farthest corner.
    if (!c || !c->distortion) return 1.0;
    return c->distortion->values.back();
}

TEST(LensProfileCorrection, OneMeasurementServesEveryShot) {
    const LensProfile profile = profile_of({measurement(24.0, 0.1)});
    // With one measurement there is nothing to blend, so a missing focal length and ones far from
    // 24 must all give the same curve.
    for (const std::optional<double> focal : {std::optional<double>(), std::optional(10.0),
                                              std::optional(24.0), std::optional(200.0)}) {
        const std::optional<LensCorrection> c = lens_profile_correction(profile, shot(focal));
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(c->source, LensCorrectionSource::profile);
        EXPECT_EQ(c->centre, (LensCentre{0.5, 0.5}));
        ASSERT_TRUE(c->distortion.has_value());
        ASSERT_EQ(c->distortion->radii.size(), 65u);
        EXPECT_EQ(c->distortion->radii[32], 0.5);
        EXPECT_EQ(c->distortion->radii[64], 1.0);
        EXPECT_EQ(c->distortion->values[0], 1.0);
        EXPECT_DOUBLE_EQ(c->distortion->values[64], 1 + 0.1 * k_u_at_corner);
        // u grows with the square of the radius, so half the radius has a quarter of the corner's
        // u: 1 + 0.1 × 0.3611 / 4 ≈ 1.0090, against 1.0361 at the corner.
        EXPECT_DOUBLE_EQ(c->distortion->values[32], 1 + 0.1 * k_u_at_corner / 4);
        EXPECT_FALSE(c->chromatic_red || c->chromatic_blue || c->vignetting);
    }
}

TEST(LensProfileCorrection, BlendsTheFocalLengthsAroundTheShot) {
    LensMeasurement wide = measurement(24.0, 0.1);
    wide.vignette = vignette(-0.5);
    // The longer focal length is listed first, so the pair around the shot has to be found by
    // value and not by position.
    const LensProfile profile = profile_of({measurement(70.0, 0.2), wide});

    const std::optional<LensCorrection> between = lens_profile_correction(profile, shot(35.0));
    // Solves the corner value for the blend weight. The blended k1 is 0.1 + 0.1 × t, so taking off
    // 1, then dividing by u and by 0.1, leaves 1 + t.
    const double t = (corner_distortion(between) - 1) / k_u_at_corner / 0.1 - 1;
    // The weight runs along the logarithm of the focal length: ln(35/24) / ln(70/24) ≈ 0.352. A
    // linear weight would be 11 / 46 ≈ 0.239 and would fail here.
    EXPECT_NEAR(t, std::log(35.0 / 24.0) / std::log(70.0 / 24.0), 1e-12);
    EXPECT_NEAR(t, 0.35, 0.005);

    // Outside the measured range the nearest end is used as it is; nothing is extrapolated.
    EXPECT_DOUBLE_EQ(corner_distortion(lens_profile_correction(profile, shot(18.0))),
                     1 + 0.1 * k_u_at_corner);
    EXPECT_DOUBLE_EQ(corner_distortion(lens_profile_correction(profile, shot(24.0))),
                     1 + 0.1 * k_u_at_corner);
    EXPECT_DOUBLE_EQ(corner_distortion(lens_profile_correction(profile, shot(300.0))),
                     1 + 0.2 * k_u_at_corner);

    // Without a focal length no pair is chosen, but vignetting needs none.
    const std::optional<LensCorrection> unknown = lens_profile_correction(profile, shot());
    ASSERT_TRUE(unknown.has_value());
    EXPECT_FALSE(unknown->distortion.has_value());
    EXPECT_TRUE(unknown->vignetting.has_value());
}

TEST(LensProfileCorrection, PrefersTheFocusDistanceNearestTheShot) {
    LensMeasurement near = measurement(50.0, 0.1);
    near.focus_distance = 1.0;
    LensMeasurement far = measurement(50.0, 0.3);
    far.focus_distance = 5000.0;  // counts as infinity
    LensMeasurement unknown = measurement(50.0, 0.5);
    const LensProfile profile = profile_of({near, far, unknown});

    struct Case {
        std::optional<double> focus;
        double k1;
    };
    // A shot at 1.2 takes the near measurement and one at 2000 the far one. Without a focus
    // distance the far one is used as well, and the measurement that states no distance loses to
    // both.
    for (const Case c : {Case{1.2, 0.1}, Case{2000.0, 0.3}, Case{std::nullopt, 0.3}}) {
        LensShot s = shot(50.0);
        s.focus_distance = c.focus;
        EXPECT_DOUBLE_EQ(corner_distortion(lens_profile_correction(profile, s)),
                         1 + c.k1 * k_u_at_corner);
    }
}

TEST(LensProfileCorrection, PrefersMeasurementsOfTheShotsKindOfData) {
    LensMeasurement rendered = measurement(50.0, 0.3);
    rendered.raw = false;
    // The rendered measurement comes first, so a raw shot that simply took the first entry would
    // get 0.3 and fail.
    const LensProfile both = profile_of({rendered, measurement(50.0, 0.1)});
    LensShot raw = shot(50.0);
    LensShot jpeg = shot(50.0);
    jpeg.raw = false;
    EXPECT_DOUBLE_EQ(corner_distortion(lens_profile_correction(both, raw)),
                     1 + 0.1 * k_u_at_corner);
    EXPECT_DOUBLE_EQ(corner_distortion(lens_profile_correction(both, jpeg)),
                     1 + 0.3 * k_u_at_corner);
    // The kind of data is a preference and not a filter: a profile with rendered data alone still
    // serves a raw shot.
    EXPECT_DOUBLE_EQ(corner_distortion(lens_profile_correction(profile_of({rendered}), raw)),
                     1 + 0.3 * k_u_at_corner);
}

TEST(LensProfileCorrection, WeighsVignettingByNearness) {
    LensMeasurement exact = measurement(35.0, 0);
    // Aperture values are on the APEX scale, where the f-number is 2^(value / 2): 4 is f/4 and 2
    // is f/2. LensShot::aperture is the f-number itself.
    exact.aperture_value = 4.0;  // f/4
    exact.focus_distance = 2.0;
    exact.vignette = vignette(-0.5);
    LensMeasurement other = measurement(50.0, 0);
    other.aperture_value = 2.0;
    other.vignette = vignette(-0.1);
    const LensProfile profile = profile_of({other, exact});

    LensShot matching = shot(35.0);
    matching.aperture = 4.0;
    matching.focus_distance = 2.0;
    const std::optional<LensCorrection> alone = lens_profile_correction(profile, matching);
    const std::optional<LensCorrection> exact_only =
        lens_profile_correction(profile_of({exact}), matching);
    ASSERT_TRUE(alone && exact_only);
    // Exact equality shows that a measurement matching the shot in everything stands alone,
    // without even a small share of the other.
    EXPECT_EQ(alone->vignetting, exact_only->vignetting);
    EXPECT_FALSE(alone->distortion.has_value());  // all radial terms are 0
    EXPECT_DOUBLE_EQ(alone->vignetting->values[64], 1 - 0.5 * k_u_at_corner);

    // Nothing known about the shot: every measurement weighs the same.
    const std::optional<LensCorrection> equal = lens_profile_correction(profile, shot());
    ASSERT_TRUE(equal && equal->vignetting);
    // Equal weights average the terms: (−0.5 − 0.1) / 2 = −0.3, a corner value of about 0.892.
    EXPECT_DOUBLE_EQ(equal->vignetting->values[64], 1 - 0.3 * k_u_at_corner);

    // Nearer the 50 mm measurement in focal length and aperture: it weighs more.
    LensShot longer = shot(45.0);
    longer.aperture = 2.0;
    const std::optional<LensCorrection> weighted = lens_profile_correction(profile, longer);
    ASSERT_TRUE(weighted && weighted->vignetting);
    // The bounds are the equal blend, about 0.892, and the 50 mm measurement alone, about 0.964.
    // The exact weight is left open.
    EXPECT_GT(weighted->vignetting->values[64], 1 - 0.3 * k_u_at_corner);
    EXPECT_LT(weighted->vignetting->values[64], 1 - 0.1 * k_u_at_corner);
}

TEST(LensProfileCorrection, KeepsVignettingBetweenAFloorAndOne) {
    LensMeasurement m = measurement(35.0, 0);
    // A focal length of 0.5 is 1500 pixels, so u reaches 3.25 / 2.25 ≈ 1.444 at the corner. There
    // the polynomial falls to about −40, far below the floor of 0.05.
    m.vignette = VignetteModel{0.5, 0.5, 0.5, 0.5, {0.5, -20, 0}};
    const std::optional<LensCorrection> c = lens_profile_correction(profile_of({m}), shot());
    ASSERT_TRUE(c && c->vignetting);
    const std::vector<double>& values = c->vignetting->values;
    EXPECT_EQ(values[1], 1.0);  // 1 + u × (0.5 − 20u) rises above 1 near the centre
    EXPECT_EQ(values.back(), 0.05);
    for (const double v : values) {
        EXPECT_GE(v, 0.05);
        EXPECT_LE(v, 1.0);
    }
}

TEST(LensProfileCorrection, EvaluatesChromaticAberrationAtTheDistortedRadius) {
    LensMeasurement m = measurement(35.0, 0.1);
    // The 0.9 centre differs from the measurement's on purpose, so using it would move the
    // correction's centre and fail the check below.
    m.red_green = ChromaticModel{1, 1, 0.9, 0.9, 1.001, {0.01, 0, 0}};
    m.blue_green = ChromaticModel{1, 1, 0.5, 0.5, 1, {0, 0, 0}};
    const std::optional<LensCorrection> c = lens_profile_correction(profile_of({m}), shot());
    ASSERT_TRUE(c && c->chromatic_red);
    const double d = 1 + 0.1 * k_u_at_corner;
    // The colour curve takes the radius after distortion. With d ≈ 1.0361, u becomes 0.3611 × d² ≈
    // 0.3877 and the value about 1.00488; the scale factor multiplies the whole polynomial.
    EXPECT_DOUBLE_EQ(c->chromatic_red->values[64], 1.001 * (1 + 0.01 * k_u_at_corner * d * d));
    EXPECT_DOUBLE_EQ(c->chromatic_red->values[0], 1.001);
    EXPECT_FALSE(c->chromatic_blue.has_value());   // 1 everywhere
    EXPECT_EQ(c->centre, (LensCentre{0.5, 0.5}));  // the colour model's own centre is not used
}

TEST(LensProfileCorrection, ScalesACropSensorShot) {
    LensMeasurement m = measurement(35.0, 0.1);
    m.sensor_format_factor = 1.0;
    m.center_x = 0.6;
    m.center_y = 0.4;
    LensShot crop = shot();
    crop.sensor_format_factor = 1.5;
    const std::optional<LensCorrection> c = lens_profile_correction(profile_of({m}), crop);
    ASSERT_TRUE(c && c->distortion);
    // A sensor 1.5 times smaller sees the centre's offset from the middle 1.5 times larger: 0.5 +
    // 0.1 × 1.5 = 0.65, and 0.5 − 0.1 × 1.5 = 0.35 vertically.
    EXPECT_DOUBLE_EQ(c->centre.x, 0.65);
    EXPECT_DOUBLE_EQ(c->centre.y, 0.35);
    // From the centre (0.65, 0.35) the farthest corner is 0.65 × 3000 = 1950 pixels across and
    // 0.65 × 2000 = 1300 down. The focal length grows by the same factor, to 4500 pixels.
    const double corner_squared = 1950.0 * 1950.0 + 1300.0 * 1300.0;
    EXPECT_DOUBLE_EQ(c->distortion->values[64], 1 + 0.1 * corner_squared / (4500.0 * 4500.0));
}

TEST(LensProfileCorrection, FisheyeDistortion) {
    LensMeasurement m = measurement(8.0, 0.05);
    m.fisheye = true;
    const std::optional<LensCorrection> c = lens_profile_correction(profile_of({m}), shot());
    ASSERT_TRUE(c && c->distortion);
    const double x = std::sqrt(k_u_at_corner);
    const double theta = std::atan(x);
    // The fisheye polynomial works on the angle, and dividing by x gives a ratio of radii, about
    // 0.914 here. So even a zero k1 would bend the image.
    EXPECT_DOUBLE_EQ(c->distortion->values[64], theta * (1 + theta * theta * 0.05) / x);
    // At the centre theta / x is 0 / 0, so the limit, 1, has to come out instead of NaN.
    EXPECT_EQ(c->distortion->values[0], 1.0);
}

TEST(LensProfileCorrection, GivesNothingWithoutACorrection) {
    // A correction that would change nothing is reported as none at all, not as one with empty
    // curves.
    EXPECT_FALSE(lens_profile_correction(profile_of({measurement(35.0, 0)}), shot(35.0)));
    EXPECT_FALSE(lens_profile_correction(profile_of({}), shot(35.0)));
    // Width and height are zeroed one at a time, so that each has to be checked by itself.
    LensShot no_width = shot(35.0);
    no_width.width = 0;
    LensShot no_height = shot(35.0);
    no_height.height = 0;
    const LensProfile profile = profile_of({measurement(35.0, 0.1)});
    EXPECT_FALSE(lens_profile_correction(profile, no_width));
    EXPECT_FALSE(lens_profile_correction(profile, no_height));
}

TEST(LensProfileCorrection, ShotValuesThatAreNotNumbersGiveNoNonsense) {
    LensMeasurement a = measurement(24.0, 0.1);
    // The measurement needs a factor of its own, or the shot's NaN factor would have nothing to be
    // compared with.
    a.sensor_format_factor = 1.0;
    a.vignette = vignette(-0.5);
    a.aperture_value = 1e308;
    const LensProfile profile = profile_of({a, measurement(70.0, 0.2)});
    LensShot s = shot(std::nan(""));
    s.aperture = 1e-300;
    s.sensor_format_factor = std::nan("");
    const std::optional<LensCorrection> c = lens_profile_correction(profile, s);
    // Having no correction is an accepted result too; if there is one, its centres must be finite.
    if (c) {
        EXPECT_TRUE(std::isfinite(c->centre.x) && std::isfinite(c->centre.y));
        EXPECT_TRUE(std::isfinite(c->vignetting_centre.x) && std::isfinite(c->vignetting_centre.y));
    }
}

}  // namespace
}  // namespace palomir::io
