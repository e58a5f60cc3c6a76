#pragma once

// Light as spectra on a 5 nm grid from 380 nm to 780 nm: the CIE 1931 observer
// on that grid, CIE daylight, black bodies and the print-viewing lamp, and the
// XYZ of a spectrum. The film simulation builds its illuminants and viewer
// weights from these.
//
// Pure functions; the observer and the lamp spectrum are made once, on first
// use, under thread-safe one-time initialisation. Callable from any thread.
// Every failure is a contract failure: callers pass checked arguments.

#include <array>
#include <cstddef>

#include "palomir/color/matrix.hpp"

namespace palomir::color {

inline constexpr std::size_t k_spectral_samples = 81;

// The value at 380 + 5i nm for sample i.
using Spectrum = std::array<double, k_spectral_samples>;

// The colour-matching functions x-bar, y-bar, z-bar on the grid.
struct Observer {
    Spectrum x;
    Spectrum y;
    Spectrum z;
};

// 380 + 5 * index. Contract: index < k_spectral_samples.
double spectral_wavelength(std::size_t index);

const Observer& observer();

// The sums of s_i times each colour-matching function over the 81 samples,
// with no wavelength step factor and no normalisation.
Vector3 xyz_of_spectrum(const Spectrum& spectrum);

// CIE daylight of a correlated colour temperature (kelvin). Contract: the
// temperature is from 4000 K to 25000 K.
Spectrum daylight_spectrum(double temperature);

// A black body, normalised to 1 at 560 nm. Contract: the temperature is finite
// and positive.
Spectrum planckian_spectrum(double temperature);

// The print-viewing lamp on the grid.
const Spectrum& lamp_spectrum();

}  // namespace palomir::color
