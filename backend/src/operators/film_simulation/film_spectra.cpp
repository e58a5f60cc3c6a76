/*
 * Turns a film stock's tabulated densities and sensitivities into spectra and weights on one
 * shared grid of k_samples wavelengths. A light from illuminant_spectrum goes into viewer_weights,
 * and the weights it returns pair with stock_transmittance: multiplied sample by sample and
 * summed, they give linear Rec. 2020. Missing samples are NaN in the tables and become 0 in the
 * spectra, so they add nothing to such a sum. The functions keep no state between calls.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/film_stocks.hpp"

namespace palomir::operators::film {

namespace {

// The KG3 heat-absorbing glass from 370 nm to 790 nm by 10 nm.
constexpr std::array<double, 43> k_kg3{
    0.9455, 0.9509, 0.9379, 0.9217, 0.9079, 0.8992, 0.9037, 0.9112, 0.9159, 0.9109, 0.9167,
    0.925,  0.9288, 0.9282, 0.9265, 0.9194, 0.9162, 0.9202, 0.9298, 0.9303, 0.9267, 0.9189,
    0.9059, 0.8899, 0.8645, 0.8381, 0.8054, 0.7704, 0.7303, 0.6891, 0.6451, 0.5988, 0.5497,
    0.4982, 0.4482, 0.3989, 0.3535, 0.3084, 0.2645, 0.2263, 0.1901, 0.1584, 0.1302};

constexpr double k_daylight_5003 = 5002.78164116829;
constexpr double k_daylight_5503 = 5503.059805285119;

// 10^-density, 0 where the density is not a number.
double transmittance_of(double density) {
    // A density of 0.3 gives about 0.501. Returning 0 for NaN keeps one missing sample from
    // turning a whole sum over the wavelengths into NaN.
    return std::isnan(density) ? 0.0 : std::pow(10.0, -density);
}

// One missing value among the base and the three dyes rules the sample out, since the total
// density would be NaN even with that dye at 0.
bool has_data(const StockData& stock, std::size_t k) {
    return !std::isnan(stock.base_density[k]) && !std::isnan(stock.dye_density[k][0]) &&
           !std::isnan(stock.dye_density[k][1]) && !std::isnan(stock.dye_density[k][2]);
}

}  // namespace

Spectrum kg3_transmittance() {
    Spectrum result{};
    for (std::size_t k = 0; k < k_samples; ++k) {
        // Linear interpolation between table entries: 385 nm gives a = 1.5, so below = 1, f = 0.5
        // and the result is 0.9444, midway between 0.9509 and 0.9379.
        const double a = (color::spectral_wavelength(k) - 370.0) / 10.0;
        const auto below = static_cast<std::size_t>(std::floor(a));
        // Both neighbours are read, so the grid must start at 370 nm or later and end before 790
        // nm; at exactly 790 nm the upper neighbour would be past the table.
        PALOMIR_CHECK(below + 1 < k_kg3.size(), "the table covers the grid");
        const double f = a - static_cast<double>(below);
        result[k] = k_kg3[below] + f * (k_kg3[below + 1] - k_kg3[below]);
    }
    return result;
}

Spectrum illuminant_spectrum(StockIlluminant illuminant) {
    switch (illuminant) {
        case StockIlluminant::daylight_5003:
            return color::daylight_spectrum(k_daylight_5003);
        case StockIlluminant::daylight_5503:
            return color::daylight_spectrum(k_daylight_5503);
        case StockIlluminant::tungsten_3200:
            return color::planckian_spectrum(3200.0);
        case StockIlluminant::printer_lamp: {
            Spectrum lamp = color::planckian_spectrum(3400.0);
            const Spectrum glass = kg3_transmittance();
            // The filter acts on the light wavelength by wavelength, so the lamp is the 3400 K
            // spectrum with the glass's absorption already in it.
            for (std::size_t k = 0; k < k_samples; ++k) lamp[k] *= glass[k];
            return lamp;
        }
        case StockIlluminant::projector_lamp:
            return color::lamp_spectrum();
    }
    // Reached only by a value outside the enumerators, which is possible because the stock table
    // casts its illuminants from raw bytes.
    PALOMIR_CHECK(false, "every illuminant is handled");
    return {};
}

std::array<Spectrum, 3> layer_sensitivities(const StockData& stock) {
    std::array<Spectrum, 3> result{};
    for (std::size_t k = 0; k < k_samples; ++k) {
        // Swaps the index order as it leaves the log domain: the stock stores wavelength then
        // layer, the result is one whole spectrum per layer.
        for (std::size_t l = 0; l < 3; ++l) {
            const double log_value = stock.log_sensitivity[k][l];
            result[l][k] = std::isnan(log_value) ? 0.0 : std::pow(10.0, log_value);
        }
    }
    return result;
}

// Folds light, observer, white adaptation and the change to Rec. 2020 into one vector per
// wavelength, so that a caller needs only a weighted sum of transmittances for each colour.
std::array<color::Vector3, k_samples> viewer_weights(const StockData& stock,
                                                     const Spectrum& light) {
    const color::Observer& observer = color::observer();
    color::Vector3 white{};
    for (std::size_t k = 0; k < k_samples; ++k) {
        // The white is the light seen through the base alone, without any dye, so the clear film
        // is what gets adapted to D65.
        const double t = transmittance_of(stock.base_density[k]);
        white[0] += t * light[k] * observer.x[k];
        white[1] += t * light[k] * observer.y[k];
        white[2] += t * light[k] * observer.z[k];
    }
    const color::Vector3 d65 = color::xyz_of({0.3127, 0.329});
    const std::optional<color::Matrix3> adaptation =
        color::adaptation_matrix(color::k_cat16, white, d65);
    PALOMIR_CHECK(adaptation.has_value() && white[1] > 0.0, "the stock's white is a colour");
    // Applied right to left: adaptation works on XYZ and so has to come before the conversion to
    // Rec. 2020.
    const color::Matrix3 m = color::xyz_to_rec2020() * *adaptation;
    std::array<color::Vector3, k_samples> weights{};
    for (std::size_t k = 0; k < k_samples; ++k) {
        // The weight stays zero here, in step with stock_transmittance, which gives 0 for the same
        // samples.
        if (!has_data(stock, k)) continue;
        weights[k] = m * color::Vector3{{light[k] * observer.x[k], light[k] * observer.y[k],
                                         light[k] * observer.z[k]}};
    }
    return weights;
}

Spectrum stock_transmittance(const StockData& stock, const color::Vector3& densities) {
    Spectrum result{};
    for (std::size_t k = 0; k < k_samples; ++k) {
        const double t = stock.base_density[k] + stock.dye_density[k][0] * densities[0] +
                         stock.dye_density[k][1] * densities[1] +
                         stock.dye_density[k][2] * densities[2];
        result[k] = transmittance_of(t);
    }
    return result;
}

// Sums three scaled normal cumulative curves. Each contributes half its amplitude at its centre,
// about 0.84 of it one width above, and nearly all of it far above, so density rises with exposure
// when the amplitudes and widths are positive. The widths must not be zero, as they divide.
double print_density(const StockData& stock, std::size_t dye, double log_exposure) {
    PALOMIR_CHECK(dye < 3, "a stock has three dyes");
    double density = 0.0;
    for (std::size_t j = 0; j < 3; ++j) {
        const double z = -(log_exposure - stock.curve_centres[dye][j]) /
                         (stock.curve_widths[dye][j] * std::sqrt(2.0));
        density += stock.curve_amplitudes[dye][j] * 0.5 * std::erfc(z);
    }
    return density;
}

}  // namespace palomir::operators::film
