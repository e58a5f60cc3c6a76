/*
 * Models film development and printing in double precision, to prepare the tables that the image
 * kernels read. Development turns characteristic curves into a monotone table and a second one
 * that cancels the inhibition between layers for neutral exposures. The densities of a neutral
 * grey then feed the print side, where a Newton iteration looks for the magenta and yellow
 * filtration that prints that grey neutral. print_balance must come before the iteration, since it
 * gathers what stays fixed while the filters change.
 */
#include "palomir/operators/film_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace palomir::operators::film::detail {

namespace {

// The curve entries lie evenly over log exposures -3 to 4, a step of 7 / 255 or about 0.0275.
// read_table inverts this mapping, so the two must change together.
double log_exposure_at(std::size_t i) { return 7.0 * static_cast<double>(i) / 255.0 - 3.0; }

// A 256-entry table read at log exposure x by linear interpolation.
double read_table(const std::array<LayerValues, k_curve_entries>& table, double x, std::size_t c) {
    // Log exposures outside -3 to 4 read the end entries. For x = 0, u is 109.29, so entry 109 is
    // mixed with 28.6 % of the way to entry 110.
    const double u = std::clamp((x + 3.0) / 7.0, 0.0, 1.0) * 255.0;
    // The cap at 254 keeps i + 1 inside the table: at x = 4, u is 255, i stays 254 and f becomes
    // 1, which gives the last entry.
    const std::size_t i = std::min(static_cast<std::size_t>(std::floor(u)), std::size_t{254});
    const double f = u - static_cast<double>(i);
    return table[i][c] + f * (table[i + 1][c] - table[i][c]);
}

double sigmoid(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// Missing measurements are marked by NaN. A single gap among the base and the three dyes discards
// the wavelength.
bool film_has_data(const StockData& film, std::size_t k) {
    return !std::isnan(film.base_density[k]) && !std::isnan(film.dye_density[k][0]) &&
           !std::isnan(film.dye_density[k][1]) && !std::isnan(film.dye_density[k][2]);
}

// The exposure of the three print layers through the grey negative, summed over the samples. No
// wavelength interval is multiplied in, because the callers divide by the geometric mean and a
// constant factor cancels.
std::array<double, 3> exposures(const std::array<Spectrum, 3>& printer, const Spectrum& grey) {
    std::array<double, 3> h{};
    for (std::size_t k = 0; k < k_samples; ++k) {
        for (std::size_t l = 0; l < 3; ++l) h[l] += grey[k] * printer[l][k];
    }
    return h;
}

}  // namespace

// How strongly the density of layer r holds back layer c. For a negative at full strength the
// layer itself counts 0.3, an adjacent one 0.24 and the far one 0.15.
color::Matrix3 interimage_matrix(bool reversal, double interimage) {
    const double s = (reversal ? 0.08 : 0.3) * interimage;
    return {{s, 0.8 * s, 0.5 * s,  //
             0.8 * s, s, 0.8 * s,  //
             0.5 * s, 0.8 * s, s}};
}

// Builds the curves in two passes, since the inhibition of one layer needs the finished curves and
// maxima of all three. Returns nothing if the inhibition is too strong for the curves to be
// inverted.
std::optional<DevelopTables> develop_tables(const StockData& film, const color::Matrix3& m,
                                            bool reversal) {
    DevelopTables tables;
    for (std::size_t c = 0; c < 3; ++c) {
        double lowest = film.curves[0][c];
        for (const LayerValues& row : film.curves) lowest = std::min(lowest, row[c]);
        double running = film.curves[0][c] - lowest;
        double dmax = 0.0;
        for (std::size_t i = 0; i < k_curve_entries; ++i) {
            const double d = film.curves[i][c] - lowest;
            // The running extreme flattens bumps, so a negative's curve never falls and a reversal
            // film's never rises. Densities 0.50, 0.48, 0.60 of a negative become 0.50, 0.50,
            // 0.60.
            running = reversal ? std::min(running, d) : std::max(running, d);
            tables.develop[i][c] = running;
            dmax = std::max(dmax, running);
        }
        tables.dmax[c] = dmax;
    }
    for (std::size_t c = 0; c < 3; ++c) {
        std::array<double, k_curve_entries> e{};
        for (std::size_t i = 0; i < k_curve_entries; ++i) {
            double inhibition = 0.0;
            for (std::size_t r = 0; r < 3; ++r) {
                const double a = tables.develop[i][r];
                // A reversal film's inhibition grows with the density lost from the maximum, as
                // its curve falls with exposure.
                inhibition += (reversal ? tables.dmax[r] - a : a) * m.at(r, c);
            }
            // The log exposure that remains at entry i once a neutral exposure has caused its own
            // inhibition.
            e[i] = log_exposure_at(i) - inhibition;
            // The positions must rise strictly: the search below needs them sorted and the
            // interpolation divides by their differences. The negated comparison also turns NaN
            // away.
            if (i > 0 && !(e[i] > e[i - 1])) return std::nullopt;
        }
        // Resamples the curve over the reduced positions. Looking up an inhibited neutral exposure
        // then gives back, up to interpolation, the density of the plain curve, so the effect
        // alters colours and leaves greys alone.
        for (std::size_t k = 0; k < k_curve_entries; ++k) {
            const double x = log_exposure_at(k);
            double value;
            if (x <= e.front()) {
                value = tables.develop.front()[c];
            } else if (x >= e.back()) {
                value = tables.develop.back()[c];
            } else {
                // x lies strictly between the ends here, so j is from 1 to 255 and e[j - 1] <= x <
                // e[j]. With neighbours 0.10 and 0.12, x = 0.115 gives f = 0.75.
                const std::size_t j =
                    static_cast<std::size_t>(std::upper_bound(e.begin(), e.end(), x) - e.begin());
                const double f = (x - e[j - 1]) / (e[j] - e[j - 1]);
                value = tables.develop[j - 1][c] +
                        f * (tables.develop[j][c] - tables.develop[j - 1][c]);
            }
            tables.inhibited[k][c] = value;
        }
    }
    return tables;
}

// Develops one exposure common to the three layers, first for the inhibition it causes and then at
// the position shifted by it.
color::Vector3 neutral_densities(const DevelopTables& tables, const color::Matrix3& m,
                                 bool reversal, double exposure) {
    // The floor keeps the logarithm finite for a zero exposure; -10 lies far below the table and
    // reads its first entry.
    const double x = std::log10(std::max(exposure, 1e-10));
    LayerValues a{};
    for (std::size_t c = 0; c < 3; ++c) {
        const double value = read_table(tables.develop, x, c);
        a[c] = reversal ? tables.dmax[c] - value : value;
    }
    color::Vector3 result;
    for (std::size_t c = 0; c < 3; ++c) {
        double position = x;
        for (std::size_t r = 0; r < 3; ++r) position -= a[r] * m.at(r, c);
        result[c] = read_table(tables.inhibited, position, c);
    }
    return result;
}

// The lamp's light after the filters, weighted by the sensitivity of the print layers. Samples the
// film has no data for stay zero and add nothing to an exposure.
std::array<Spectrum, 3> printer_light(const StockData& film, const Spectrum& lamp,
                                      const std::array<Spectrum, 3>& sensitivities,
                                      const color::Vector3& filtration) {
    // Each filter edge rises from 10 % to 90 % over 20 nm.
    constexpr double s = 4.551196133134186;  // 10 / ln 9
    // Filtration is in hundredths of a density: 30 lets 10^-0.3 or 50 % through, so the strength
    // is 0.5. A negative amount gives a negative strength and raises the light in its band.
    const double cyan = 1.0 - std::pow(10.0, -filtration[0] / 100.0);
    const double magenta = 1.0 - std::pow(10.0, -filtration[1] / 100.0);
    const double yellow = 1.0 - std::pow(10.0, -filtration[2] / 100.0);
    std::array<Spectrum, 3> result{};
    for (std::size_t k = 0; k < k_samples; ++k) {
        if (!film_has_data(film, k)) continue;
        const double lambda = color::spectral_wavelength(k);
        const double filter =
            (1.0 - sigmoid((lambda - 590.0) / s) * cyan) *
            (1.0 - sigmoid((lambda - 485.0) / s) * sigmoid((610.0 - lambda) / s) * magenta) *
            (1.0 - sigmoid((515.0 - lambda) / s) * yellow);
        for (std::size_t l = 0; l < 3; ++l) result[l][k] = lamp[k] * filter * sensitivities[l][k];
    }
    return result;
}

// The factor that brings the geometric mean of the layer exposures to 1: exposures 2, 4 and 8 have
// the mean 4, so the factor is 0.25.
double print_exposure_scale(const std::array<Spectrum, 3>& printer, const Spectrum& grey) {
    const std::array<double, 3> h = exposures(printer, grey);
    return 1.0 / std::cbrt(h[0] * h[1] * h[2]);
}

// Gathers what does not depend on the filtration, so that the solver can try filters without
// computing it again. The balance keeps pointers to both stocks, which must outlive it.
PrintBalance print_balance(const StockData& film, const StockData& print,
                           const color::Vector3& grey) {
    PrintBalance balance;
    balance.film = &film;
    balance.print = &print;
    balance.lamp = illuminant_spectrum(print.exposure_illuminant);
    balance.sensitivities = layer_sensitivities(print);
    balance.viewer = viewer_weights(print, illuminant_spectrum(print.viewing_illuminant));
    balance.grey = stock_transmittance(film, grey);
    return balance;
}

// Prints the grey through trial filters and returns how far red and blue of the viewed print are
// from green, as ratios minus one. Both are zero for a neutral print. Cyan stays at 0, which
// leaves two unknowns for two errors.
std::array<double, 2> print_balance_error(const PrintBalance& balance, double magenta,
                                          double yellow) {
    const std::array<Spectrum, 3> printer = printer_light(
        *balance.film, balance.lamp, balance.sensitivities, color::Vector3{{0.0, magenta, yellow}});
    const std::array<double, 3> h = exposures(printer, balance.grey);
    // Rescaling for the filters under trial keeps the print's overall exposure fixed, so the
    // errors measure colour rather than lightness.
    const double s = 1.0 / std::cbrt(h[0] * h[1] * h[2]);
    color::Vector3 densities;
    for (std::size_t c = 0; c < 3; ++c) {
        densities[c] = print_density(*balance.print, c, std::log10(std::max(s * h[c], 1e-10)));
    }
    const Spectrum t = stock_transmittance(*balance.print, densities);
    color::Vector3 rgb;
    for (std::size_t k = 0; k < k_samples; ++k) {
        for (std::size_t c = 0; c < 3; ++c) rgb[c] += t[k] * balance.viewer[k][c];
    }
    return {rgb[0] / rgb[1] - 1.0, rgb[2] / rgb[1] - 1.0};
}

// Newton's method from 50 units of magenta and yellow, with the derivatives taken as forward
// differences over 0.01 unit. It gives up on a singular system, a value that is not finite, or a
// filter beyond 1000 units.
std::optional<std::array<double, 2>> balance_printer_filters(const PrintBalance& balance) {
    constexpr double step = 0.01;
    double d = 50.0;
    double y = 50.0;
    for (int iteration = 0; iteration < 50; ++iteration) {
        const std::array<double, 2> e = print_balance_error(balance, d, y);
        if (std::abs(e[0]) < 1e-12 && std::abs(e[1]) < 1e-12) return std::array<double, 2>{d, y};
        const std::array<double, 2> ed = print_balance_error(balance, d + step, y);
        const std::array<double, 2> ey = print_balance_error(balance, d, y + step);
        const double j00 = (ed[0] - e[0]) / step;
        const double j10 = (ed[1] - e[1]) / step;
        const double j01 = (ey[0] - e[0]) / step;
        const double j11 = (ey[1] - e[1]) / step;
        const double det = j00 * j11 - j01 * j10;
        if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
        // Solves the two linear equations by Cramer's rule. Both corrections use the errors from
        // before the step.
        d -= (e[0] * j11 - e[1] * j01) / det;
        y -= (e[1] * j00 - e[0] * j10) / det;
        if (!std::isfinite(d) || !std::isfinite(y) || std::abs(d) > 1000.0 ||
            std::abs(y) > 1000.0) {
            return std::nullopt;
        }
    }
    // The last step of the loop has not been tested yet. Its result passes under a looser bound,
    // for cases where rounding keeps the errors above 1e-12.
    const std::array<double, 2> e = print_balance_error(balance, d, y);
    if (std::abs(e[0]) < 1e-9 && std::abs(e[1]) < 1e-9) return std::array<double, 2>{d, y};
    return std::nullopt;
}

}  // namespace palomir::operators::film::detail
