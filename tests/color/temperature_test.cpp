/*
 * Tests the conversion between chromaticities and a colour temperature with a tint, in both
 * directions, along with its argument checks. Errors share one shape, which a helper verifies. The
 * strict form fails when a tint leads outside the chromaticities, whereas the limited form
 * shortens the tint to the hull of real colours; a second helper compares the two over random and
 * gridded arguments. The isotherm table underneath is checked directly, and so is the entry point
 * that takes a Rec.2020 colour.
 */
#include "palomir/color/temperature.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "palomir/color/spectral_locus.hpp"
#include "special_numbers.hpp"

namespace palomir::color {
namespace {

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

// Requires the code, the message and exactly two details, so an error with an extra detail fails
// too.
void expect_argument_error(const Error& error, const std::string& argument,
                           const std::string& reason) {
    EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
    EXPECT_EQ(error.message(), "invalid colour temperature argument");
    EXPECT_EQ(error.details().size(), 2u);
    EXPECT_EQ(error.details().at("argument"), DetailValue(argument));
    EXPECT_EQ(error.details().at("reason"), DetailValue(reason));
}

TEST(TemperatureOf, GivesThePublishedTemperatureAndTintOfStandardWhites) {
    struct Case {
        Chromaticity xy;
        double kelvin;
        double tint;
    };
    // D65 and D50 lie off the Planckian locus and so have tints near 10, while illuminant A is
    // itself a Planckian radiator and comes out at almost 0.
    const Case cases[] = {
        {{0.3127, 0.329}, 6503.707, 9.770},     // D65
        {{0.3457, 0.3585}, 5000.707, 9.563},    // D50
        {{0.44757, 0.40745}, 2855.755, 0.008},  // A
    };
    for (const Case& c : cases) {
        const Result<ColorTemperature> t = temperature_of(c.xy);
        // Fatal, because the next lines read the value, which a failed result does not have.
        ASSERT_TRUE(t) << c.kelvin;
        EXPECT_NEAR(t->kelvin, c.kelvin, 1e-3);
        EXPECT_NEAR(t->tint, c.tint, 1e-3);
    }
}

TEST(TemperatureOf, BeyondTheTableGivesItsEndTemperatures) {
    const Result<ColorTemperature> warm = temperature_of(Chromaticity{0.6, 0.38});
    ASSERT_TRUE(warm);
    // This is 1e6 / 600, the temperature of the table's last line at 600 mired. Only the
    // temperature is held at the end; the tint is still measured.
    EXPECT_EQ(warm->kelvin, 1666.6666666666667);
    EXPECT_NEAR(warm->tint, -7.09, 0.01);

    // 150000 K is about 6.7 mired, beyond the 10 mired at which the way back stops. The forward
    // conversion accepts it, but reading the result back gives 100000 K.
    const Result<Chromaticity> hot = chromaticity_of_temperature(150000.0, 0.0);
    ASSERT_TRUE(hot);
    const Result<ColorTemperature> back = temperature_of(*hot);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kelvin, 100000.0);
}

TEST(TemperatureOf, RefusesWhatIsNoChromaticity) {
    struct Case {
        Chromaticity xy;
        const char* reason;
    };
    // The first pair sums to exactly 1, which shows that the limit itself is excluded. The reason
    // quotes both coordinates even when only one is at fault.
    const Case cases[] = {
        {{0.5, 0.5}, "x 0.5 and y 0.5 are not finite with x > 0, y > 0, and x + y < 1"},
        {{0.0, 0.3}, "x 0 and y 0.3 are not finite with x > 0, y > 0, and x + y < 1"},
        {{0.3, -0.1}, "x 0.3 and y -0.1 are not finite with x > 0, y > 0, and x + y < 1"},
        {{k_nan, 0.3}, "x nan and y 0.3 are not finite with x > 0, y > 0, and x + y < 1"},
        {{0.3, k_infinity}, "x 0.3 and y inf are not finite with x > 0, y > 0, and x + y < 1"},
    };
    for (const Case& c : cases) {
        const Result<ColorTemperature> t = temperature_of(c.xy);
        ASSERT_FALSE(t) << c.reason;
        expect_argument_error(t.error(), "chromaticity", c.reason);
    }
}

TEST(ChromaticityOfTemperature, RoundTripsThroughTemperatureOf) {
    // 5000 K is 200 mired, one of the table's own lines, where no interpolation is involved. That
    // is why the tolerance can be as tight as 1e-9.
    const Result<Chromaticity> xy = chromaticity_of_temperature(5000.0, 20.0);
    ASSERT_TRUE(xy);
    const Result<ColorTemperature> back = temperature_of(*xy);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->kelvin, 5000.0, 1e-9);
    EXPECT_NEAR(back->tint, 20.0, 1e-9);
}

// The two directions interpolate differently between the table's lines (the
// forward one along the chord between locus points, the backward one by the
// distances to the lines), so a round trip is close but not exact. Between 275
// and 350 mired the 325-mired row's u of 0.24702 bends the chord and the
// difference grows to about 0.2 K and 0.001 tint.
TEST(ChromaticityOfTemperature, RoundTripsFrom2000To50000Kelvin) {
    for (double kelvin = 2000.0; kelvin <= 50000.0; kelvin *= 1.01) {
        const double mired = 1e6 / kelvin;
        // In temperatures this is roughly 2857 to 3636 K.
        const bool bent = mired > 275.0 && mired < 350.0;
        // Relative to the temperature: at 3000 K, or 333 mired, 0.3 K is allowed, but at 6000 K,
        // outside the bent stretch, just 0.06 K.
        const double kelvin_tolerance = (bent ? 1e-4 : 1e-5) * kelvin;
        const double tint_tolerance = bent ? 2e-3 : 1e-4;
        for (const double tint : {-20.0, -5.0, 0.0, 5.0, 20.0}) {
            const Result<Chromaticity> xy = chromaticity_of_temperature(kelvin, tint);
            ASSERT_TRUE(xy) << kelvin << " K, tint " << tint;
            const Result<ColorTemperature> back = temperature_of(*xy);
            ASSERT_TRUE(back) << kelvin << " K, tint " << tint;
            EXPECT_NEAR(back->kelvin, kelvin, kelvin_tolerance) << kelvin << " K, tint " << tint;
            EXPECT_NEAR(back->tint, tint, tint_tolerance) << kelvin << " K, tint " << tint;
        }
    }
}

TEST(ChromaticityOfTemperature, RoundTripsExactlyOnTheTablesLines) {
    // These values fall on table rows, so both directions work from the same line and the
    // interpolation differences vanish.
    for (const double mired : {100.0, 200.0, 250.0, 400.0, 500.0}) {
        for (const double tint : {-20.0, 0.0, 20.0}) {
            const Result<ColorTemperature> back =
                temperature_of(chromaticity_of_temperature(1e6 / mired, tint).value());
            ASSERT_TRUE(back);
            // The tolerance is one part in 1e9 of the temperature, for instance 1e-5 K at 100
            // mired, which is 10000 K.
            EXPECT_NEAR(back->kelvin, 1e6 / mired, 1e-9 * 1e6 / mired) << mired;
            EXPECT_NEAR(back->tint, tint, 1e-9) << mired;
        }
    }
}

TEST(ChromaticityOfTemperature, PositiveTintsAreGreener) {
    // y is copied into a double before the temporary result is destroyed, so nothing refers to it
    // afterwards.
    const double y_magenta = chromaticity_of_temperature(6500.0, -10.0)->y;
    const double y_neutral = chromaticity_of_temperature(6500.0, 0.0)->y;
    const double y_green = chromaticity_of_temperature(6500.0, 10.0)->y;
    EXPECT_LT(y_magenta, y_neutral);
    EXPECT_LT(y_neutral, y_green);
}

TEST(CheckTemperature, AcceptsTheLowestTemperatureAndRefusesBelowIt) {
    EXPECT_TRUE(check_temperature(1666.6666666666667, 0.0).ok());
    // There is no upper limit on the temperature and no limit on a finite tint here. Whether the
    // pair leads to a chromaticity is decided later, by the strict conversion.
    EXPECT_TRUE(check_temperature(1e12, -1e6).ok());
    struct Case {
        double kelvin;
        const char* reason;
    };
    // 1666.66 is less than 0.01 K below the limit, so a rounded limit would let it through.
    const Case cases[] = {
        {1666.66, "1666.66 K is not a finite temperature of at least 1666.6666666666667 K"},
        {k_nan, "nan K is not a finite temperature of at least 1666.6666666666667 K"},
        {k_infinity, "inf K is not a finite temperature of at least 1666.6666666666667 K"},
        {-k_infinity, "-inf K is not a finite temperature of at least 1666.6666666666667 K"},
        {-5000.0, "-5000 K is not a finite temperature of at least 1666.6666666666667 K"},
    };
    for (const Case& c : cases) {
        // The temperature is checked before the tint.
        const Status status = check_temperature(c.kelvin, k_nan);
        ASSERT_FALSE(status.ok()) << c.reason;
        expect_argument_error(status.error(), "temperature_k", c.reason);
        // With a tint of 0 the temperature is the only invalid argument, and both conversions must
        // report it just as the check does.
        const Result<Chromaticity> strict = chromaticity_of_temperature(c.kelvin, 0.0);
        ASSERT_FALSE(strict);
        expect_argument_error(strict.error(), "temperature_k", c.reason);
        const Result<Chromaticity> limited = real_chromaticity_of_temperature(c.kelvin, 0.0);
        ASSERT_FALSE(limited);
        expect_argument_error(limited.error(), "temperature_k", c.reason);
    }
}

TEST(CheckTemperature, RefusesATintThatIsNotFinite) {
    // An infinite tint is an error even for the limited form; shortening applies to finite tints.
    for (const double tint : {k_nan, k_infinity, -k_infinity}) {
        const Status status = check_temperature(5000.0, tint);
        ASSERT_FALSE(status.ok());
        expect_argument_error(status.error(), "tint", "the tint is not finite");
        const Result<Chromaticity> limited = real_chromaticity_of_temperature(5000.0, tint);
        ASSERT_FALSE(limited);
        expect_argument_error(limited.error(), "tint", "the tint is not finite");
    }
}

TEST(ChromaticityOfTemperature, StrictFormRefusesATintBeyondTheChromaticities) {
    const Result<Chromaticity> strict = chromaticity_of_temperature(6500.0, 1000.0);
    ASSERT_FALSE(strict);
    const Error& error = strict.error();
    // The reason contains computed coordinates, so its beginning and end are compared rather than
    // the whole text.
    const std::string reason = std::get<std::string>(error.details().at("reason"));
    EXPECT_TRUE(reason.starts_with("temperature 6500 K with tint 1000 gives x ")) << reason;
    EXPECT_TRUE(reason.ends_with(", which is not a chromaticity")) << reason;
    // The text just examined is passed back in, so what this adds is the check of the code, the
    // message, the argument name and the number of details.
    expect_argument_error(error, "tint", reason);
}

TEST(RealChromaticityOfTemperature, ShortensATintToTheRealChromaticities) {
    // Both signs, because the line meets the hull at a different place on the green and the
    // magenta side.
    for (const double tint : {1000.0, -1000.0}) {
        const Result<Chromaticity> limited = real_chromaticity_of_temperature(6500.0, tint);
        ASSERT_TRUE(limited) << tint;
        EXPECT_TRUE(is_real_chromaticity(*limited)) << tint;
    }
}

// Checks that the limited form gives a real chromaticity and, when the strict
// form gives none, one on the boundary: a little further along the normal
// the chromaticities are no longer real.
void expect_on_the_real_chromaticities(double kelvin, double tint) {
    const Result<Chromaticity> limited = real_chromaticity_of_temperature(kelvin, tint);
    // A fatal failure leaves just this helper, so the calling loop goes on with its next pair.
    ASSERT_TRUE(limited) << kelvin << " K, tint " << tint;
    ASSERT_TRUE(is_real_chromaticity(*limited)) << kelvin << " K, tint " << tint;
    // A strict success does not say that anything was shortened, so the boundary is examined only
    // when the strict form refuses.
    if (chromaticity_of_temperature(kelvin, tint)) return;
    const Isotherm iso = isotherm_at(1e6 / kelvin);
    const UvChromaticity uv = uv_of_chromaticity(*limited);
    // Projecting onto the unit normal gives the signed distance from the Planckian locus in uv,
    // positive or negative like the tint's side.
    const double along = (uv.u - iso.u) * iso.normal_u + (uv.v - iso.v) * iso.normal_v;
    // Copying the sign keeps the probe moving away from the locus: 0.2 becomes 0.200001 and -0.2
    // becomes -0.200001.
    const double further = along + std::copysign(1e-6, along);
    EXPECT_FALSE(
        is_real_uv(UvChromaticity{iso.u + further * iso.normal_u, iso.v + further * iso.normal_v}))
        << kelvin << " K, tint " << tint << " stopped short of the boundary";
}

TEST(RealChromaticityOfTemperature, FindsTheBoundaryWhereTheLineGrazesTheHull) {
    // Near 1700 K the isotherm's normal runs almost along the hull's edge.
    expect_on_the_real_chromaticities(1706.6451882650074, 343.0298);
    // The fixed seed repeats the same sequence of random numbers, so a failing pair can be
    // reproduced.
    std::mt19937_64 random(79);
    // This is the narrow band around the grazing case, about 552 to 595 mired. Random tints there
    // meet the hull at many slightly different shallow angles.
    std::uniform_real_distribution<double> kelvin(1680.0, 1810.0);
    std::uniform_real_distribution<double> tint(100.0, 1000.0);
    for (int i = 0; i < 20000; ++i) {
        expect_on_the_real_chromaticities(kelvin(random), tint(random));
    }
}

TEST(RealChromaticityOfTemperature, FindsTheBoundaryOverADenseGridOfTemperaturesAndTints) {
    std::vector<double> tints{0.0};
    // Growing by a factor of 3.7 spans 300 orders of magnitude in roughly 530 steps, each used
    // with both signs.
    for (double magnitude = 1.0; magnitude <= 1e300; magnitude *= 3.7) {
        tints.push_back(magnitude);
        tints.push_back(-magnitude);
    }
    // Near the largest double a careless product or square would overflow to infinity. The
    // boundary must be found here just as for a modest tint.
    for (const double huge : {1e300, -1e300, std::numeric_limits<double>::max() / 4}) {
        tints.push_back(huge);
    }
    // From the lowest temperature to 10^6 K in steps of 1 %.
    for (double kelvin = 1667.0; kelvin <= 1e6; kelvin *= 1.01) {
        for (const double tint : tints) {
            expect_on_the_real_chromaticities(kelvin, tint);
        }
    }
}

TEST(RealChromaticityOfTemperature, EqualsTheStrictFormForARealTint) {
    for (const double tint : {-30.0, 0.0, 30.0}) {
        // Exact equality: a tint that needs no shortening must not pick up rounding from the
        // boundary search.
        EXPECT_EQ(real_chromaticity_of_temperature(4200.0, tint).value(),
                  chromaticity_of_temperature(4200.0, tint).value());
    }
}

TEST(IsothermAt, FollowsTheTableRowsAndExtrapolatesBeyond600Mired) {
    const Isotherm at_300 = isotherm_at(300.0);
    EXPECT_DOUBLE_EQ(at_300.u, 0.24010);
    EXPECT_DOUBLE_EQ(at_300.v, 0.34308);
    // The ratio of the components is the slope of the normal, which is independent of its length.
    // The length is checked separately on the next line, because the distances measured along the
    // normal are true uv distances only if it is 1.
    EXPECT_NEAR(at_300.normal_v / at_300.normal_u, -2.0637, 1e-12);
    EXPECT_NEAR(std::hypot(at_300.normal_u, at_300.normal_v), 1.0, 1e-15);
    // Past the last row the last segment continues.
    const Isotherm beyond = isotherm_at(625.0);
    // 625 mired is one 25-mired step past the last row, so u grows by the last difference again:
    // 0.33724 + 0.00793 = 0.34517.
    EXPECT_NEAR(beyond.u, 0.33724 + (0.33724 - 0.32931), 1e-12);
}

TEST(TemperatureOfRec2020, NamesTheLightOfAColour) {
    // Equal Rec.2020 components are its white, D65, so the figures are those of the D65
    // chromaticity above.
    const Result<ColorTemperature> white = temperature_of_rec2020(Vector3{{1, 1, 1}});
    ASSERT_TRUE(white);
    EXPECT_NEAR(white->kelvin, 6503.707, 1e-3);
    EXPECT_NEAR(white->tint, 9.770, 1e-3);
}

TEST(TemperatureOfRec2020, RefusesBlackAndUnrealColours) {
    // Black has no chromaticity because its XYZ sum is 0. {-1, -1, -1} is subtler: dividing by its
    // negative sum would cancel the signs and yield the chromaticity of white, so the sign has to
    // be checked before the division.
    for (const Vector3& colour :
         {Vector3{{0, 0, 0}}, Vector3{{-1, -1, -1}}, Vector3{{k_nan, 1, 1}}}) {
        const Result<ColorTemperature> t = temperature_of_rec2020(colour);
        ASSERT_FALSE(t);
        // The three colours share one reason, so a caller cannot tell black from an unreal colour
        // by the error.
        expect_argument_error(t.error(), "colour",
                              "the colour is black or not a real colour, and names no light");
    }
}

}  // namespace
}  // namespace palomir::color
