/*
 * Tests the spectra sampled every 5 nm and their reduction to XYZ through the observer table. The
 * grid and the observer rows are fixed first, since the later tests rely on their indices.
 * Daylight, Planckian and lamp spectra are then checked both sample by sample and, for standard
 * illuminants, by the chromaticity they lead to. Temperatures a generator does not cover must
 * abort.
 */
#include "palomir/color/spectrum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "palomir/color/color_space.hpp"

namespace palomir::color {
namespace {

// The check is non-fatal because a fatal one cannot be used in a function that returns a value. If
// there is no chromaticity, the default one lets the caller continue without reading an empty
// optional.
Chromaticity chromaticity_of_spectrum(const Spectrum& spectrum) {
    const std::optional<Chromaticity> xy = chromaticity_of(xyz_of_spectrum(spectrum));
    EXPECT_TRUE(xy);
    return xy.value_or(Chromaticity{});
}

TEST(SpectralWavelength, RunsFrom380To780InStepsOf5) {
    // The wavelength is 380 + 5 * index, so index 36 gives 560 nm and the last index, 80, gives
    // 780 nm.
    EXPECT_EQ(spectral_wavelength(0), 380.0);
    EXPECT_EQ(spectral_wavelength(36), 560.0);
    EXPECT_EQ(spectral_wavelength(80), 780.0);
    EXPECT_DEATH((void)spectral_wavelength(81),
                 "assertion failed: index < k_spectral_samples: the sample lies on the grid");
}

TEST(Observer, TakesThe5nmRowsOfThe1nmTable) {
    const Observer& o = observer();
    // Compared exactly, since the rows are picked from the finer table and not interpolated. The
    // index is (wavelength - 380) / 5, so 555 nm is 35.
    EXPECT_EQ(o.x[0], 0.001368);  // 380 nm
    EXPECT_EQ(o.z[0], 0.006450001);
    EXPECT_EQ(o.y[35], 1.0);         // 555 nm, the peak of y-bar
    EXPECT_EQ(o.x[44], 1.0622);      // 600 nm
    EXPECT_EQ(o.y[80], 0.00001499);  // 780 nm
}

TEST(XyzOfSpectrum, OfEqualEnergyIsNearlyNeutral) {
    Spectrum equal_energy;
    equal_energy.fill(1.0);
    const Chromaticity xy = chromaticity_of_spectrum(equal_energy);
    EXPECT_NEAR(xy.x, 1.0 / 3.0, 1e-5);
    EXPECT_NEAR(xy.y, 1.0 / 3.0, 1e-5);
    // No wavelength step factor: Y is the plain sum of y-bar on the grid.
    double sum = 0.0;
    for (const double y : observer().y) {
        sum += y;
    }
    // A caller that needs absolute units has to apply the 5 nm step itself.
    EXPECT_DOUBLE_EQ(xyz_of_spectrum(equal_energy)[1], sum);
}

TEST(DaylightSpectrum, Of6504KelvinIsD65) {
    const Spectrum d65 = daylight_spectrum(6504.0);
    EXPECT_DOUBLE_EQ(d65[36], 100.0);  // 560 nm, where S1 and S2 are 0
    const Chromaticity xy = chromaticity_of_spectrum(d65);
    EXPECT_NEAR(xy.x, 0.3127, 1e-4);
    EXPECT_NEAR(xy.y, 0.3290, 1e-4);
}

TEST(DaylightSpectrum, UsesWeightsRoundedToThreeDecimals) {
    // Solve S = S0 + M1 S1 + M2 S2 for M1 and M2 at 380 nm (63.4, 38.5, 3.0)
    // and 400 nm (94.8, 43.4, -1.1).
    for (const double kelvin : {4000.0, 5003.0, 6504.0, 7000.0, 7000.5, 9300.0, 25000.0}) {
        const Spectrum s = daylight_spectrum(kelvin);
        const double r380 = s[0] - 63.4;
        const double r400 = s[4] - 94.8;
        // Cramer's rule for two equations in two unknowns. The determinant is -42.35 - 130.2 =
        // -172.55, far enough from zero for the weights to come back accurately.
        const double det = 38.5 * -1.1 - 3.0 * 43.4;
        const double m1 = (r380 * -1.1 - 3.0 * r400) / det;
        const double m2 = (38.5 * r400 - 43.4 * r380) / det;
        // A weight of 0.123 becomes 123 and passes; an unrounded 0.1234 would become 123.4 and
        // miss by 0.4.
        EXPECT_NEAR(m1 * 1000.0, std::round(m1 * 1000.0), 1e-8) << kelvin;
        EXPECT_NEAR(m2 * 1000.0, std::round(m2 * 1000.0), 1e-8) << kelvin;
    }
}

TEST(DaylightSpectrum, OutsideDaylightTemperaturesIsAContractFailure) {
    const char* report =
        "assertion failed: temperature >= 4000.0 && temperature <= 25000.0: the temperature is "
        "one of daylight";
    EXPECT_DEATH((void)daylight_spectrum(3999.9), report);
    EXPECT_DEATH((void)daylight_spectrum(25000.1), report);
    // NaN fails any ordered comparison, so a check written as "inside the range" rejects it as
    // well.
    EXPECT_DEATH((void)daylight_spectrum(std::numeric_limits<double>::quiet_NaN()), report);
}

TEST(PlanckianSpectrum, IsOneAt560nmForAnyTemperature) {
    // At 560 nm the exponent in Planck's law is about 257 at 100 K and about 0.000026 at 1e9 K.
    // The extremes thus exercise very large exponentials and the loss of digits when 1 is
    // subtracted from a value close to 1.
    for (const double kelvin : {100.0, 1000.0, 2856.0, 6500.0, 1e5, 1e9}) {
        EXPECT_NEAR(planckian_spectrum(kelvin)[36], 1.0, 1e-14) << kelvin;
    }
}

TEST(PlanckianSpectrum, Of2856KelvinIsIlluminantA) {
    const Chromaticity xy = chromaticity_of_spectrum(planckian_spectrum(2856.0));
    EXPECT_NEAR(xy.x, 0.44757, 1e-4);
    EXPECT_NEAR(xy.y, 0.40745, 1e-4);
}

TEST(PlanckianSpectrum, OfANonPositiveOrNonFiniteTemperatureIsAContractFailure) {
    const char* report =
        "assertion failed: std::isfinite\\(temperature\\) && temperature > 0.0: the temperature "
        "is positive";
    EXPECT_DEATH((void)planckian_spectrum(0.0), report);
    EXPECT_DEATH((void)planckian_spectrum(-1.0), report);
    EXPECT_DEATH((void)planckian_spectrum(std::numeric_limits<double>::infinity()), report);
}

TEST(LampSpectrum, KeepsTheMeasuredRowsAndPeaksNear468nm) {
    const double measured[] = {0.0001099667, 0.0003842, 0.0006303,    0.0007768333, 0.000956,
                               0.0009348667, 0.0008777, 0.0008405333, 0.0008289333, 0.0008041667,
                               0.0008118333, 0.0007348, 0.0007402333, 0.0006173333, 0.0005761,
                               0.0003384,    0.0000493, 0.0000149,    0.0000115,    0.00000873,
                               0.0000141};
    const Spectrum& lamp = lamp_spectrum();
    // The 21 measured values are 20 nm apart, which is four grid steps, so they must reappear
    // unaltered at indices 0, 4, 8 and so on up to 80.
    for (std::size_t i = 0; i < 21; ++i) {
        EXPECT_EQ(lamp[4 * i], measured[i]) << spectral_wavelength(4 * i) << " nm";
    }
    // 465 nm and 470 nm lie on either side of the peak of 0.001099 at 468 nm.
    const auto peak = std::max_element(lamp.begin(), lamp.end()) - lamp.begin();
    // Index 18 is 380 + 90 = 470 nm, the grid point closest to the true peak.
    EXPECT_EQ(spectral_wavelength(static_cast<std::size_t>(peak)), 470.0);
    EXPECT_LT(lamp[18], 0.001099);
}

}  // namespace
}  // namespace palomir::color
