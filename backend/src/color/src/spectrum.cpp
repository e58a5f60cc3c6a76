/*
 * Builds spectra of light sources on one wavelength grid, which starts at 380 nm and rises in
 * steps of 5 nm, and sums a spectrum against the observer to get XYZ. Because everything shares
 * the grid, spectra and observer are combined index by index. The observer and the lamp are
 * resampled from their tables on first use and then shared, while daylight and Planckian spectra
 * are computed on each call.
 */
#include "palomir/color/spectrum.hpp"

#include <cmath>

#include "cie_tables.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::color {
namespace {

int wavelength_nm(std::size_t index) { return 380 + 5 * static_cast<int>(index); }

// The 1 nm table starts at 360 nm: grid sample i is row 20 + 5i.
Observer make_observer() {
    const std::span<const detail::ObserverRow> table = detail::cie1931_observer_1nm();
    Observer made;
    for (std::size_t index = 0; index < k_spectral_samples; ++index) {
        const detail::ObserverRow& sample = table[20 + 5 * index];
        PALOMIR_CHECK(sample.wavelength_nm == wavelength_nm(index),
                      "the observer is tabulated in steps of 1 nm");
        made.x[index] = sample.x;
        made.y[index] = sample.y;
        made.z[index] = sample.z;
    }
    return made;
}

// Resamples the 2 nm lamp table onto the 5 nm grid.
Spectrum make_lamp_spectrum() {
    const std::span<const detail::LampRow> table = detail::lamp_2nm();
    Spectrum made{};
    for (std::size_t index = 0; index < k_spectral_samples; ++index) {
        const int wavelength = wavelength_nm(index);
        // Integer division rounds down to the row at or below the wavelength: 385 nm gives row 2,
        // which is 384 nm, and the value is then taken halfway between 384 and 386 nm. At 390 nm
        // row 5 matches exactly.
        const std::size_t j = static_cast<std::size_t>((wavelength - 380) / 2);
        const detail::LampRow& row = table[j];
        // An exact match returns early, so the last grid sample needs no row after it.
        if (row.wavelength_nm == wavelength) {
            made[index] = row.value;
            continue;
        }
        // Between two rows; on this grid row j + 1 always exists.
        const detail::LampRow& next = table[j + 1];
        const double t = static_cast<double>(wavelength - row.wavelength_nm) /
                         static_cast<double>(next.wavelength_nm - row.wavelength_nm);
        made[index] = row.value + (next.value - row.value) * t;
    }
    return made;
}

}  // namespace

double spectral_wavelength(std::size_t index) {
    PALOMIR_CHECK(index < k_spectral_samples, "the sample lies on the grid");
    return static_cast<double>(wavelength_nm(index));
}

const Observer& observer() {
    static const Observer made = make_observer();
    return made;
}

// The sums are neither multiplied by the 5 nm step nor normalised, so XYZ scales with the spectrum
// and only its ratios are independent of that scale.
Vector3 xyz_of_spectrum(const Spectrum& spectrum) {
    const Observer& o = observer();
    Vector3 xyz;
    for (std::size_t i = 0; i < k_spectral_samples; ++i) {
        xyz[0] += spectrum[i] * o.x[i];
        xyz[1] += spectrum[i] * o.y[i];
        xyz[2] += spectrum[i] * o.z[i];
    }
    return xyz;
}

Spectrum daylight_spectrum(double temperature) {
    // A NaN fails both comparisons and is rejected too.
    PALOMIR_CHECK(temperature >= 4000.0 && temperature <= 25000.0,
                  "the temperature is one of daylight");
    const double t = temperature;
    const double t2 = t * t;
    const double t3 = t2 * t;
    // The chromaticity on the CIE daylight locus, with 7000 K itself belonging to the first
    // polynomial. For 6504 K, x_d is about 0.3127 and y_d about 0.3291.
    const double x_d = t <= 7000.0 ? -4.607e9 / t3 + 2.9678e6 / t2 + 99.11 / t + 0.244063
                                   : -2.0064e9 / t3 + 1.9018e6 / t2 + 247.48 / t + 0.23704;
    const double y_d = -3.0 * x_d * x_d + 2.87 * x_d - 0.275;
    const double m = 0.0241 + 0.2562 * x_d - 0.7341 * y_d;
    // The published method rounds the two weights to three decimals before
    // use; std::round rounds halves away from zero.
    const double m1 = std::round((-1.3515 - 1.7703 * x_d + 5.9114 * y_d) / m * 1000.0) / 1000.0;
    const double m2 = std::round((0.03 - 31.4424 * x_d + 30.0717 * y_d) / m * 1000.0) / 1000.0;

    // The components start at 300 nm: grid sample i is row 16 + i.
    const std::span<const detail::DaylightRow> table = detail::cie_daylight_components_5nm();
    Spectrum spectrum{};
    for (std::size_t index = 0; index < k_spectral_samples; ++index) {
        const detail::DaylightRow& sample = table[16 + index];
        PALOMIR_CHECK(sample.wavelength_nm == wavelength_nm(index),
                      "the components are tabulated in steps of 5 nm");
        // The mean component s0 counts in full; the temperature acts only through the weights of
        // s1 and s2.
        spectrum[index] = sample.s0 + m1 * sample.s1 + m2 * sample.s2;
    }
    return spectrum;
}

// Planck's law relative to its value at 560 nm, so the spectrum is 1 there and the constant
// factors cancel. Using expm1 keeps precision at high temperatures, where the exponent is small
// and subtracting 1 from exp would lose digits.
Spectrum planckian_spectrum(double temperature) {
    PALOMIR_CHECK(std::isfinite(temperature) && temperature > 0.0, "the temperature is positive");
    constexpr double c2 = 0.014388;  // second radiation constant, m K
    constexpr double lambda0 = 560e-9;
    const double reference = std::pow(lambda0, 5) * std::expm1(c2 / (lambda0 * temperature));
    Spectrum spectrum{};
    for (std::size_t index = 0; index < k_spectral_samples; ++index) {
        const double lambda = wavelength_nm(index) * 1e-9;
        spectrum[index] =
            reference / (std::pow(lambda, 5) * std::expm1(c2 / (lambda * temperature)));
    }
    return spectrum;
}

const Spectrum& lamp_spectrum() {
    static const Spectrum made = make_lamp_spectrum();
    return made;
}

}  // namespace palomir::color
