/*
 * Checks how a lens correction and an image size become pixel geometry: a centre, a radius, a zoom
 * and one factor table per channel. Small helpers build corrections from radii and factors, and
 * another compares a refusal with the expected argument and reason. The geometry tests build the
 * tables, read them through radial_factor, then map points with distorted_point and back with
 * undistorted_point. The remaining tests deal with the corrections themselves: scaled, set by
 * hand, merged or turned. No state is shared between tests, so their order does not matter.
 */
#include "palomir/operators/lens_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

io::RadialProfile profile(std::vector<double> radii, std::vector<double> values) {
    return {std::move(radii), std::move(values)};
}

// Leaving the centre out gives the middle of the picture: PixelGeometryAndZoom gets 3000, 2000
// from a 6000 x 4000 image. The chromatic and vignetting profiles stay unset until a test adds
// them.
io::LensCorrection with_distortion(io::RadialProfile distortion, io::LensCentre centre = {}) {
    io::LensCorrection correction;
    correction.source = io::LensCorrectionSource::profile;
    correction.centre = centre;
    correction.distortion = std::move(distortion);
    return correction;
}

// Barrel distortion as a camera records it: the recorded radius grows more
// slowly than the corrected one, so the factors fall below 1 outwards.
io::RadialProfile barrel() { return profile({0.0, 0.5, 1.0, 1.5}, {1.0, 0.985, 0.94, 0.87}); }

// Refusals share one code and one message; the two details tell them apart, so both are compared
// in full.
void expect_unusable(const Error& error, const std::string& argument, const std::string& reason) {
    EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
    EXPECT_EQ(error.message(), "the lens correction is not usable");
    EXPECT_EQ(error.details().at("argument"), DetailValue(argument));
    EXPECT_EQ(error.details().at("reason"), DetailValue(reason));
}

// The result succeeds and holds an empty optional: a correction without geometry is valid input,
// not an error.
TEST(LensGeometry, NothingWithoutAGeometricProfile) {
    io::LensCorrection vignetting_only;
    vignetting_only.vignetting = profile({0.0, 1.0}, {1.0, 0.5});
    EXPECT_FALSE(lens_geometry(vignetting_only, {600, 400}).value().has_value());
}

TEST(LensGeometry, RefusesBadSizesCentresAndFoldingProfiles) {
    expect_unusable(lens_geometry(with_distortion(barrel()), {0, 400}).error(), "size",
                    "the image is empty");
    // The limit is 2^24, up to which a float holds every whole number; 16777217 is the first size
    // beyond it.
    expect_unusable(lens_geometry(with_distortion(barrel()), {16777217, 4}).error(), "size",
                    "the image is larger than 16777216 pixels on a side");
    EXPECT_TRUE(lens_geometry(with_distortion(barrel(), {0.0, 1.0}), {600, 400}).ok());
    // The bounds themselves are accepted, as the corner {0, 1} above shows, so these centres miss
    // them narrowly. NaN needs its own row because it fails every ordered comparison and would
    // slip through a test for below 0 or above 1.
    for (const io::LensCentre centre :
         {io::LensCentre{1.0000001, 0.5}, io::LensCentre{0.5, -1e-9}, io::LensCentre{k_nan, 0.5}}) {
        expect_unusable(lens_geometry(with_distortion(barrel(), centre), {600, 400}).error(),
                        "correction", "the optical centre lies outside the image");
    }
    // r * D(r) turns back at about r = 1.46, outside the image (whose corners lie at 1).
    const io::RadialProfile turning = profile({0.0, 1.0, 1.6, 2.0}, {1.0, 0.8, 0.55, 0.3});
    // Between 1.0 and 1.6 the factor is 1.2167 - 0.4167 * r, so r * D(r) peaks at r = 1.46 with
    // 0.888 and is down to 0.88 at 1.6. Checking the radii up to the corners would miss this.
    expect_unusable(lens_geometry(with_distortion(turning), {600, 400}).error(), "correction",
                    "it does not map radii to increasing radii");
    // A factor of 0 at the centre folds the picture there; no radius above it shows it.
    const io::RadialProfile zero_centre = profile({0.0, 1.0 / 512.0}, {0.0, 1.0});
    // Up to 1/512 the product is 512 * r^2, which rises throughout, so the factor at radius 0 has
    // to be checked for itself.
    expect_unusable(lens_geometry(with_distortion(zero_centre), {600, 400}).error(), "correction",
                    "it does not map radii to increasing radii");
    io::LensCorrection chromatic;
    chromatic.chromatic_blue = profile({0.0, 1.0}, {1.0, -0.5});
    // A chromatic profile alone is enough to need a geometry, and it meets the same rule: r * (1 -
    // 1.5 * r) turns back at r = 1/3.
    expect_unusable(lens_geometry(chromatic, {600, 400}).error(), "correction",
                    "it does not map radii to increasing radii");
}

TEST(LensGeometry, PixelGeometryAndZoom) {
    const LensGeometry flat =
        *lens_geometry(with_distortion(profile({0.0, 1.0}, {1.0, 1.0})), {6000, 4000}).value();
    EXPECT_EQ(flat.centre_x, 3000.0);
    EXPECT_EQ(flat.centre_y, 2000.0);
    // The unit of radius is the distance from the centre to the farthest corner, here sqrt(3000^2
    // + 2000^2).
    EXPECT_NEAR(flat.radius, 3605.55, 0.01);
    EXPECT_EQ(flat.zoom, 1.0);
    EXPECT_EQ(flat.extent, flat.zoom);
    for (const LensFactorTable& table : flat.factors) {
        for (const float f : table) EXPECT_EQ(f, 1.0f);
    }

    // Falling factors pull the edge inwards: the zoom rises above 1.
    const LensGeometry barrel_geometry =
        *lens_geometry(with_distortion(barrel()), {6000, 4000}).value();
    // At a zoom of 1 the nearest edge, at radius 2000 / 3605.55 = 0.555, would read at 0.98 of its
    // own distance and leave recorded picture out, so there is room for a larger zoom.
    EXPECT_GT(barrel_geometry.zoom, 1.0);
    // Rising factors (pincushion) need an enlargement.
    const LensGeometry pincushion =
        *lens_geometry(with_distortion(profile({0.0, 1.0, 1.5}, {1.0, 1.05, 1.1})), {6000, 4000})
             .value();
    EXPECT_LT(pincushion.zoom, 1.0);
    // The zoom is the largest with which the frame's edge reads the picture:
    // at h (the nearest edge) the pincushion reaches exactly 1.
    const double h = 2000.0 / pincushion.radius;
    double worst = 0.0;
    // Points on the frame's edge have radii from h to 1, and each is read at zoom * D(zoom * rho)
    // times its own distance; a product above 1 would read outside the picture. Here D(r) = 1 +
    // 0.05 * r grows with the radius, so the last step, the corner, sets the worst value: zoom *
    // (1 + 0.05 * zoom) = 1 gives a zoom of about 0.954.
    for (int k = 0; k <= 255; ++k) {
        const double rho = h + (1.0 - h) * k / 255.0;
        worst = std::max(worst, pincushion.zoom * pincushion.factors[1][0] *
                                    (1.0 + 0.05 * pincushion.zoom * rho));
    }
    EXPECT_NEAR(worst, 1.0, 1e-9);

    // Tables: red and blue carry the chromatic ratios on top of distortion.
    io::LensCorrection chromatic = with_distortion(barrel());
    chromatic.chromatic_red = profile({0.0, 1.0}, {1.0, 1.002});
    const LensGeometry g = *lens_geometry(chromatic, {600, 400}).value();
    // The 65 entries bound 64 equal steps, and entry k belongs to the radius after zooming, so
    // entry 64 is the corner at r = zoom.
    for (std::uint32_t k = 0; k < 65; ++k) {
        const double r = g.zoom * k / 64.0;
        // Exact equality holds because the product is formed in double and rounded to float once;
        // multiplying two rounded factors could differ in the last bit.
        EXPECT_EQ(g.factors[0][k],
                  static_cast<float>(barrel().at(r) * chromatic.chromatic_red->at(r)));
        EXPECT_EQ(g.factors[1][k], static_cast<float>(barrel().at(r)));
        // Without a blue profile the blue table equals the green one bit for bit.
        EXPECT_EQ(g.factors[2][k], g.factors[1][k]);
    }
}

TEST(LensGeometry, RadialFactorInterpolatesAndHoldsTheLastEntry) {
    const LensGeometry g = *lens_geometry(with_distortion(barrel()), {600, 400}).value();
    EXPECT_EQ(radial_factor(g, 1, 0.0), g.factors[1][0]);
    // Position 10.25 lies a quarter of the way from entry 10 to entry 11, so swapped weights would
    // show.
    const double t = 10.25;
    EXPECT_DOUBLE_EQ(radial_factor(g, 1, g.extent * t / 64.0),
                     g.factors[1][10] + 0.25 * (double{g.factors[1][11]} - g.factors[1][10]));
    EXPECT_EQ(radial_factor(g, 1, 5.0), g.factors[1][64]);
    // A channel number past the last one is held at 2, just as a radius past the extent is held at
    // entry 64.
    EXPECT_EQ(radial_factor(g, 7, 5.0), g.factors[2][64]);

    const ImagePoint centre{g.centre_x, g.centre_y};
    EXPECT_EQ(distorted_point(g, 1, centre), centre);
    // Far beyond the image the last factor applies.
    const ImagePoint far = distorted_point(g, 1, {g.centre_x + 1e5, g.centre_y});
    EXPECT_DOUBLE_EQ(far.x, g.centre_x + 1e5 * g.zoom * g.factors[1][64]);
    EXPECT_EQ(far.y, g.centre_y);
}

TEST(LensGeometry, UndistortedPointInvertsTheGreenChannel) {
    const LensGeometry g =
        *lens_geometry(with_distortion(barrel(), {0.45, 0.55}), {6000, 4000}).value();
    const ImagePoint centre{g.centre_x, g.centre_y};
    EXPECT_EQ(undistorted_point(g, centre), centre);
    // The centre is at (2700, 2200). The points are two opposite corners, one about 16 pixels from
    // the centre, and one outside the image, which must be inverted as well.
    const ImagePoint points[] = {{0.0, 0.0}, {6000.0, 4000.0}, {2711.3, 2211.9}, {-300.0, 4500.0}};
    for (const ImagePoint p : points) {
        const ImagePoint q = distorted_point(g, 1, p);
        const std::optional<ImagePoint> back = undistorted_point(g, q);
        ASSERT_TRUE(back.has_value());
        EXPECT_NEAR(back->x, p.x, 1e-6);
        EXPECT_NEAR(back->y, p.y, 1e-6);
    }
    // Far points end (the interval stops shrinking before 1e-9 pixels) and
    // points that are not finite have no answer.
    const std::optional<ImagePoint> far = undistorted_point(g, {1e12, 3e11});
    ASSERT_TRUE(far.has_value());
    const ImagePoint again = distorted_point(g, 1, *far);
    // Near 1e12 neighbouring doubles are about 1.2e-4 apart, so the error is measured relative to
    // the distance and not in pixels.
    EXPECT_NEAR(again.x / 1e12, 1.0, 1e-9);
    EXPECT_FALSE(undistorted_point(g, {k_infinity, 0.0}).has_value());
    EXPECT_FALSE(undistorted_point(g, {0.0, k_nan}).has_value());
    // Both coordinates are finite, but their squares overflow a double, so finite input alone does
    // not ensure an answer.
    EXPECT_FALSE(undistorted_point(g, {1e308, 1e308}).has_value());
}

TEST(LensCorrections, StrengthsScaleDeviations) {
    io::LensCorrection c = with_distortion(barrel(), {0.4, 0.6});
    c.chromatic_red = profile({0.0, 1.0}, {1.0, 1.002});
    c.vignetting = profile({0.0, 1.0}, {1.0, 0.25});
    c.vignetting_centre = {0.3, 0.3};

    EXPECT_EQ(scaled_lens_correction(c, {1.0, 1.0, 1.0}).value(), c);
    // Strength 0, with either sign, drops a profile entirely instead of keeping one full of ones.
    // The centres survive.
    const io::LensCorrection none = scaled_lens_correction(c, {0.0, -0.0, 0.0}).value();
    EXPECT_FALSE(none.distortion || none.chromatic_red || none.vignetting);
    EXPECT_EQ(none.centre, c.centre);
    EXPECT_EQ(none.vignetting_centre, c.vignetting_centre);
    const io::LensCorrection doubled = scaled_lens_correction(c, {2.0, 2.0, 2.0}).value();
    EXPECT_EQ(doubled.distortion->radii, c.distortion->radii);
    // Distortion and chromatic factors scale their distance from 1: 0.87 becomes 1 - 2 * 0.13 =
    // 0.74.
    EXPECT_DOUBLE_EQ(doubled.distortion->values[3], 1.0 - 2 * 0.13);
    EXPECT_DOUBLE_EQ(doubled.chromatic_red->values[1], 1.004);
    // Brightness is raised to the power of the strength: 0.25^2 = 0.0625. Scaling the distance
    // from 1 would give 1 - 2 * 0.75 = -0.5, which is no brightness.
    EXPECT_DOUBLE_EQ(doubled.vignetting->values[1], 0.0625);

    // The second row breaks two limits at once and expects the chromatic argument, which fixes the
    // order of the checks: chromatic aberration before vignetting.
    const struct {
        LensStrengths strengths;
        const char* argument;
    } bad[] = {
        {{2.0000001, 1.0, 1.0}, "distortion"},
        {{1.0, k_nan, 3.0}, "chromatic_aberration"},
        {{1.0, 1.0, -0.01}, "vignetting"},
        {{1.0, 1.0, k_infinity}, "vignetting"},
    };
    for (const auto& b : bad) {
        expect_unusable(scaled_lens_correction(c, b.strengths).error(), b.argument,
                        "the strength is not in [0, 2]");
    }
}

TEST(LensCorrections, ManualSettings) {
    // The settings are distortion, vignetting, midpoint, red and blue, in that order. A midpoint
    // of 0.5 with no vignetting strength creates no profile.
    const io::LensCorrection red_only = manual_lens_correction({0.0, 0.0, 0.5, 0.5, 0.0}).value();
    EXPECT_EQ(red_only.source, io::LensCorrectionSource::manual);
    EXPECT_FALSE(red_only.distortion || red_only.chromatic_blue || red_only.vignetting);
    ASSERT_TRUE(red_only.chromatic_red);
    // The 97 radii run from 0 to 1.5 in steps of 1/64. The size is asserted because entry 96 is
    // read next.
    ASSERT_EQ(red_only.chromatic_red->radii.size(), 97u);
    EXPECT_EQ(red_only.chromatic_red->radii[96], 1.5);
    // The red factor is 1 + 0.002 * setting * r^2, so 0.5 at r = 1.5 gives 1.00225.
    EXPECT_DOUBLE_EQ(red_only.chromatic_red->values[96], 1.0 + 0.001 * 2.25);

    const io::LensCorrection all = manual_lens_correction({-0.5, 1.0, 0.0, 0.0, -0.25}).value();
    EXPECT_DOUBLE_EQ(all.distortion->at(1.0), 1.05);
    EXPECT_DOUBLE_EQ(all.chromatic_blue->at(1.0), 1.0 - 0.0005);
    // Midpoint 0: the brightness falls as 2^-r.
    EXPECT_DOUBLE_EQ(all.vignetting->at(1.0), 0.5);
    EXPECT_EQ(all.centre, (io::LensCentre{0.5, 0.5}));
    EXPECT_TRUE(manual_lens_correction({0.0, 0.0, -0.0, 0.0, 0.0}).ok());

    // Each row has a single bad setting, so no order among the checks is fixed here. The midpoint
    // has a range of its own, starting at 0.
    const struct {
        ManualLensSettings settings;
        const char* argument;
        const char* reason;
    } bad[] = {
        {{1.5, 0.0, 0.0, 0.0, 0.0}, "distortion", "not in [-1, 1]"},
        {{0.0, k_nan, 0.0, 0.0, 0.0}, "vignetting", "not in [-1, 1]"},
        {{0.0, 0.0, 0.0, -1.01, 0.0}, "red", "not in [-1, 1]"},
        {{0.0, 0.0, 0.0, 0.0, k_infinity}, "blue", "not in [-1, 1]"},
        {{0.0, 0.0, 1.2, 0.0, 0.0}, "vignetting_midpoint", "not in [0, 1]"},
        {{0.0, 0.0, -0.1, 0.0, 0.0}, "vignetting_midpoint", "not in [0, 1]"},
    };
    for (const auto& b : bad) {
        expect_unusable(manual_lens_correction(b.settings).error(), b.argument, b.reason);
    }
}

TEST(LensCorrections, CombinedAndOriented) {
    io::LensCorrection a = with_distortion(barrel(), {0.4, 0.6});
    a.vignetting_centre = {0.2, 0.7};
    const io::LensCorrection empty;
    EXPECT_EQ(combined_lens_correction(a, empty), a);

    const io::LensCorrection manual = manual_lens_correction({0.3, 0.0, 0.0, 0.2, 0.0}).value();
    const io::LensCorrection both = combined_lens_correction(a, manual);
    // The first correction decides the source and the centre; a profile that one side alone has is
    // taken over as it is.
    EXPECT_EQ(both.source, a.source);
    EXPECT_EQ(both.centre, a.centre);
    EXPECT_EQ(both.chromatic_red, manual.chromatic_red);
    // Radii 0, 0.5, 1, 1.5 are already among the 97; nothing is doubled.
    EXPECT_EQ(both.distortion->radii, manual.distortion->radii);
    // Where both have a profile the factors multiply: at 0.3125 that is 0.990625 * 0.99707. The
    // radii are multiples of 1/64, where the manual profile holds its exact value and is not
    // interpolated.
    for (const double r : {0.0, 0.3125, 1.0, 1.5}) {
        EXPECT_DOUBLE_EQ(both.distortion->at(r), barrel().at(r) * (1.0 - 0.03 * r * r));
    }

    const io::LensCorrection turned =
        oriented_lens_correction(a, io::Orientation::quarter_clockwise);
    // A clockwise quarter turn moves (x, y) to (1 - y, x). The expected values keep the
    // subtraction because 1.0 - 0.7 in double is not the literal 0.3. Profiles depend on the
    // radius alone, so they do not change.
    EXPECT_EQ(turned.centre, (io::LensCentre{1.0 - 0.6, 0.4}));
    EXPECT_EQ(turned.vignetting_centre, (io::LensCentre{1.0 - 0.7, 0.2}));
    EXPECT_EQ(turned.distortion, a.distortion);
}

}  // namespace
}  // namespace palomir::operators
