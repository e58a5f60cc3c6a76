// Writes the film simulation's constant data: the spectral records of the 28
// film stocks and the 20 camera films' response grids. See README.md for the
// models; run as
//
//   palomir_film_data_generator backend/src/operators/film_simulation
//
// from the repository root and commit the two files it rewrites there
// (stock_records.cpp and film_response_data.cpp). The output depends only on this file
// and on the colour mathematics it calls, so running it again gives the same
// bytes.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palomir/adjustments/film_simulation.hpp"
#include "palomir/color/spectrum.hpp"
#include "palomir/operators/film_model.hpp"
#include "palomir/operators/film_stocks.hpp"

namespace {

using palomir::adjustments::StockKind;
using palomir::color::Spectrum;
using namespace palomir::operators::film;

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t N = k_samples;

double wavelength(std::size_t k) { return 380.0 + 5.0 * static_cast<double>(k); }

// A bell of height 1 at `centre` with the widths `left` below and `right`
// above it (standard deviations in nm).
double bell(double lambda, double centre, double left, double right) {
    const double s = lambda < centre ? left : right;
    const double z = (lambda - centre) / s;
    return std::exp(-0.5 * z * z);
}

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// ---------------------------------------------------------------------------
// Camera films: the published shapes reduced to a few numbers each.
//
// Sensitivities: one skewed bell per layer (peak wavelength, widths below and
// above), in log10 relative to the layer's peak; no data above 720 nm.
// Dyes: cyan, magenta and yellow bells at unit peak density with the side
// absorptions of real couplers. Base: a clear base plus, for negatives, the
// orange mask. Curves: a logistic characteristic curve per layer with the
// given gamma and density range, placed so that a grey of exposure 1 (log 0)
// lies in the straight part.
struct CameraModel {
    std::string_view name;
    std::array<double, 3> peak;   // sensitivity peaks, nm (red, green, blue layer)
    std::array<double, 3> width;  // sensitivity widths, nm
    std::array<double, 3> gamma;  // slope of each layer's curve
    double range;                 // density range of the curves
    double fog;                   // density at no exposure (negatives) or at full exposure (reversal)
    double mid;                   // density above the minimum for a grey of exposure 1
    std::array<double, 3> dye;    // cyan, magenta, yellow peaks, nm
    double mask;                  // strength of the orange mask (negatives)
};

constexpr CameraModel k_camera_models[] = {
    {"fujifilm_c200", {646, 547, 452}, {22, 26, 24}, {0.62, 0.64, 0.68}, 2.3, 0.22, 0.62, {685, 548, 447}, 1.0},
    {"fujifilm_pro_400h", {640, 545, 450}, {24, 27, 25}, {0.56, 0.58, 0.60}, 2.2, 0.24, 0.58, {682, 546, 446}, 0.95},
    {"fujifilm_provia_100f", {648, 546, 448}, {21, 24, 23}, {1.60, 1.65, 1.62}, 3.3, 0.10, 0.78, {665, 548, 443}, 0.0},
    {"fujifilm_velvia_100", {650, 550, 450}, {19, 22, 21}, {1.90, 1.95, 1.90}, 3.6, 0.10, 0.80, {668, 552, 445}, 0.0},
    {"fujifilm_xtra_400", {645, 548, 452}, {24, 27, 25}, {0.64, 0.66, 0.70}, 2.3, 0.26, 0.63, {684, 547, 447}, 1.0},
    {"kodak_ektachrome_100", {645, 545, 445}, {21, 24, 23}, {1.55, 1.58, 1.55}, 3.2, 0.10, 0.76, {660, 545, 440}, 0.0},
    {"kodak_ektar_100", {650, 549, 448}, {20, 23, 22}, {0.70, 0.72, 0.74}, 2.4, 0.18, 0.66, {690, 550, 445}, 1.05},
    {"kodak_gold_200", {642, 546, 450}, {24, 27, 25}, {0.66, 0.66, 0.70}, 2.3, 0.24, 0.64, {688, 546, 447}, 1.0},
    {"kodak_kodachrome_64", {652, 552, 448}, {20, 22, 22}, {1.70, 1.75, 1.72}, 3.5, 0.10, 0.80, {660, 540, 440}, 0.0},
    {"kodak_portra_160", {640, 546, 450}, {23, 26, 24}, {0.56, 0.57, 0.59}, 2.2, 0.20, 0.58, {690, 548, 446}, 1.0},
    {"kodak_portra_400", {642, 547, 451}, {24, 27, 25}, {0.58, 0.59, 0.61}, 2.2, 0.22, 0.60, {690, 548, 446}, 1.0},
    {"kodak_portra_800", {644, 547, 451}, {25, 28, 26}, {0.60, 0.61, 0.63}, 2.2, 0.26, 0.60, {690, 548, 446}, 1.0},
    {"kodak_portra_800_push1", {644, 547, 451}, {25, 28, 26}, {0.68, 0.69, 0.71}, 2.3, 0.30, 0.66, {690, 548, 446}, 1.0},
    {"kodak_portra_800_push2", {644, 547, 451}, {25, 28, 26}, {0.76, 0.77, 0.79}, 2.4, 0.34, 0.72, {690, 548, 446}, 1.0},
    {"kodak_ultramax_400", {643, 546, 450}, {24, 27, 25}, {0.68, 0.68, 0.72}, 2.3, 0.26, 0.65, {688, 547, 447}, 1.0},
    {"kodak_verita_200d", {646, 548, 450}, {22, 25, 24}, {0.62, 0.63, 0.65}, 2.4, 0.20, 0.62, {692, 550, 446}, 1.1},
    {"kodak_vision3_200t", {648, 548, 448}, {22, 25, 24}, {0.60, 0.61, 0.63}, 2.5, 0.20, 0.60, {692, 550, 446}, 1.1},
    {"kodak_vision3_250d", {648, 548, 448}, {22, 25, 24}, {0.60, 0.61, 0.63}, 2.5, 0.20, 0.60, {692, 550, 446}, 1.1},
    {"kodak_vision3_500t", {646, 547, 449}, {23, 26, 25}, {0.62, 0.63, 0.65}, 2.5, 0.24, 0.61, {692, 550, 446}, 1.1},
    {"kodak_vision3_50d", {650, 549, 447}, {21, 24, 23}, {0.60, 0.61, 0.63}, 2.5, 0.18, 0.60, {692, 550, 446}, 1.1},
};

// Print stocks: sensitivities, dyes and the three-term print curve model
// (amplitudes and widths per term; the centres are placed by calibration).
struct PrintModel {
    std::string_view name;
    std::array<double, 3> peak;
    std::array<double, 3> width;
    std::array<double, 3> dye;
    std::array<double, 3> amplitude;  // of the three terms, the same for every dye
    std::array<double, 3> spread;     // widths of the three terms (log exposure)
    double base;                      // density of the clear base
    std::string_view reference;       // the negative the printer is balanced for
};

constexpr PrintModel k_print_models[] = {
    {"fujifilm_crystal_archive_typeii", {690, 545, 465}, {17, 20, 21}, {655, 545, 445}, {0.9, 0.9, 0.62}, {0.20, 0.27, 0.42}, 0.04, "fujifilm_c200"},
    {"kodak_2383", {680, 550, 455}, {19, 21, 22}, {665, 545, 445}, {1.45, 1.35, 1.0}, {0.17, 0.24, 0.36}, 0.05, "kodak_vision3_250d"},
    {"kodak_2393", {682, 550, 455}, {18, 21, 22}, {668, 547, 445}, {1.55, 1.4, 1.05}, {0.16, 0.23, 0.34}, 0.05, "kodak_vision3_250d"},
    {"kodak_ektacolor_edge", {688, 544, 465}, {18, 21, 22}, {658, 543, 446}, {0.85, 0.85, 0.6}, {0.22, 0.3, 0.45}, 0.045, "kodak_portra_400"},
    {"kodak_endura_premier", {692, 546, 463}, {17, 20, 21}, {660, 546, 446}, {0.92, 0.92, 0.64}, {0.19, 0.26, 0.4}, 0.04, "kodak_portra_400"},
    {"kodak_portra_endura", {690, 546, 463}, {17, 20, 21}, {660, 546, 446}, {0.88, 0.88, 0.6}, {0.21, 0.29, 0.44}, 0.04, "kodak_portra_400"},
    {"kodak_supra_endura", {690, 545, 463}, {17, 20, 21}, {660, 545, 446}, {0.9, 0.9, 0.62}, {0.2, 0.27, 0.42}, 0.04, "kodak_portra_400"},
    {"kodak_ultra_endura", {692, 547, 462}, {16, 19, 20}, {662, 548, 446}, {0.95, 0.95, 0.66}, {0.18, 0.24, 0.38}, 0.04, "kodak_portra_400"},
};

// The printer filtration every print stock is made to balance at with its
// reference negative, and the print density of the printed grey.
constexpr double k_target_magenta = 60.0;
constexpr double k_target_yellow = 70.0;
constexpr double k_print_grey_density = 0.72;

// Unit dye spectra: cyan, magenta, yellow with side absorptions.
void set_dyes(StockData& stock, const std::array<double, 3>& peak) {
    for (std::size_t k = 0; k < N; ++k) {
        const double l = wavelength(k);
        stock.dye_density[k][0] = bell(l, peak[0], 55, 45) + 0.08 * bell(l, 430, 40, 40);
        stock.dye_density[k][1] = bell(l, peak[1], 38, 36) + 0.18 * bell(l, 440, 28, 28) +
                                  0.04 * bell(l, 640, 40, 40);
        stock.dye_density[k][2] = bell(l, peak[2], 34, 30) + 0.05 * bell(l, 540, 40, 40);
    }
}

void set_sensitivities(StockData& stock, const std::array<double, 3>& peak,
                       const std::array<double, 3>& width, double last_wavelength) {
    for (std::size_t k = 0; k < N; ++k) {
        const double l = wavelength(k);
        for (std::size_t c = 0; c < 3; ++c) {
            // A little wider on the short side, as emulsions are.
            const double z_left = (l - peak[c]) / (1.15 * width[c]);
            const double z_right = (l - peak[c]) / width[c];
            const double z = l < peak[c] ? z_left : z_right;
            stock.log_sensitivity[k][c] = l > last_wavelength ? k_nan : -0.5 * z * z / std::log(10.0);
        }
    }
}

StockData camera_stock(const palomir::adjustments::FilmStock& identity, const CameraModel& model) {
    StockData stock;
    static_cast<palomir::adjustments::FilmStock&>(stock) = identity;
    const bool tungsten = model.name == "kodak_vision3_200t" || model.name == "kodak_vision3_500t";
    stock.exposure_illuminant = tungsten ? StockIlluminant::tungsten_3200 : StockIlluminant::daylight_5503;
    stock.viewing_illuminant = StockIlluminant::daylight_5003;
    set_sensitivities(stock, model.peak, model.width, 720.0);
    set_dyes(stock, model.dye);
    const bool reversal = identity.kind == StockKind::reversal;
    for (std::size_t k = 0; k < N; ++k) {
        const double l = wavelength(k);
        stock.base_density[k] =
            reversal ? 0.06 + 0.25 * bell(l, 380, 18, 18)
                     : 0.12 + model.mask * (0.55 * bell(l, 445, 35, 40) + 0.3 * bell(l, 525, 30, 30));
    }
    for (std::size_t i = 0; i < k_curve_entries; ++i) {
        const double x = 7.0 * static_cast<double>(i) / 255.0 - 3.0;
        for (std::size_t c = 0; c < 3; ++c) {
            const double s = model.range / (4.0 * model.gamma[c]);
            if (reversal) {
                // Falls from fog + range; a grey of exposure 1 sits `mid` above fog.
                const double centre = -s * std::log(model.range / model.mid - 1.0);
                stock.curves[i][c] = model.fog + model.range * (1.0 - logistic((x - centre) / s));
            } else {
                const double centre = s * std::log(model.range / model.mid - 1.0);
                stock.curves[i][c] = model.fog + model.range * logistic((x - centre) / s);
            }
        }
    }
    return stock;
}

StockData print_stock(const palomir::adjustments::FilmStock& identity, const PrintModel& model) {
    StockData stock;
    static_cast<palomir::adjustments::FilmStock&>(stock) = identity;
    stock.exposure_illuminant = StockIlluminant::printer_lamp;
    stock.viewing_illuminant = identity.kind == StockKind::paper ? StockIlluminant::daylight_5003
                                                                 : StockIlluminant::projector_lamp;
    set_sensitivities(stock, model.peak, model.width, 760.0);
    set_dyes(stock, model.dye);
    for (std::size_t k = 0; k < N; ++k) {
        stock.base_density[k] = model.base + 0.08 * bell(wavelength(k), 390, 20, 20);
    }
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t j = 0; j < 3; ++j) {
            stock.curve_amplitudes[c][j] = model.amplitude[j];
            stock.curve_widths[c][j] = model.spread[j];
            stock.curve_centres[c][j] = 0.3 * (static_cast<double>(j) - 1.0);
        }
        // Shift the terms so that the grey's exposure (log 0) prints at the
        // grey density: the curve rises with x, so bisect on the shift.
        double lo = -3.0;
        double hi = 3.0;
        for (int iteration = 0; iteration < 200; ++iteration) {
            const double shift = 0.5 * (lo + hi);
            StockData trial = stock;
            for (std::size_t j = 0; j < 3; ++j) trial.curve_centres[c][j] += shift;
            // A larger shift moves the curve right: less density at x = 0.
            if (print_density(trial, c, 0.0) > k_print_grey_density) {
                lo = shift;
            } else {
                hi = shift;
            }
        }
        for (std::size_t j = 0; j < 3; ++j) stock.curve_centres[c][j] += 0.5 * (lo + hi);
    }
    return stock;
}

// Scales the print's green and blue sensitivities so that the reference
// negative's grey prints neutral at the target filtration.
void calibrate_print(StockData& print, const StockData& film) {
    const bool reversal = film.kind == StockKind::reversal;
    const palomir::color::Matrix3 m = detail::interimage_matrix(reversal, 0.0);
    const std::optional<detail::DevelopTables> tables = detail::develop_tables(film, m, reversal);
    if (!tables) std::abort();
    const palomir::color::Vector3 grey = detail::neutral_densities(*tables, m, reversal, 1.0);
    auto error = [&](const StockData& candidate) {
        const detail::PrintBalance balance = detail::print_balance(film, candidate, grey);
        return detail::print_balance_error(balance, k_target_magenta, k_target_yellow);
    };
    auto shifted = [&](double g, double b) {
        StockData candidate = print;
        for (std::size_t k = 0; k < N; ++k) {
            candidate.log_sensitivity[k][1] += g;
            candidate.log_sensitivity[k][2] += b;
        }
        return candidate;
    };
    double g = 0.0;
    double b = 0.0;
    for (int iteration = 0; iteration < 200; ++iteration) {
        const std::array<double, 2> e = error(shifted(g, b));
        if (std::abs(e[0]) < 1e-13 && std::abs(e[1]) < 1e-13) break;
        constexpr double h = 1e-5;
        const std::array<double, 2> eg = error(shifted(g + h, b));
        const std::array<double, 2> eb = error(shifted(g, b + h));
        const double j00 = (eg[0] - e[0]) / h;
        const double j10 = (eg[1] - e[1]) / h;
        const double j01 = (eb[0] - e[0]) / h;
        const double j11 = (eb[1] - e[1]) / h;
        const double det = j00 * j11 - j01 * j10;
        // Damped: the print curves flatten far from the grey.
        double dg = (e[0] * j11 - e[1] * j01) / det;
        double db = (e[1] * j00 - e[0] * j10) / det;
        const double largest = std::max(std::abs(dg), std::abs(db));
        if (largest > 0.1) {
            dg *= 0.1 / largest;
            db *= 0.1 / largest;
        }
        g -= dg;
        b -= db;
    }
    const std::array<double, 2> e = error(shifted(g, b));
    if (!(std::abs(e[0]) < 1e-12 && std::abs(e[1]) < 1e-12)) {
        std::fprintf(stderr, "cannot balance %.*s\n", static_cast<int>(print.name.size()),
                     print.name.data());
        std::exit(1);
    }
    print = shifted(g, b);
}

// ---------------------------------------------------------------------------
// Response grids.
//
// Scene light of film coordinates b is the taking light times a reflectance
// sum_c b_c R_c, where R_c are three smooth reflectances that sum to 1 at
// every wavelength (a neutral surface is b0 = b1 = b2); the exposure of layer
// l is the integral of that light times the layer's sensitivity. Each grid
// point holds the exposure per unit of weight (weights . b), scaled per layer
// so that the neutral point reads 1 / 0.184.

// How sharply the three reflectances part the spectrum between them.
constexpr double k_basis_sharpness = 9.0;

std::array<Spectrum, 3> reflectance_basis() {
    std::array<Spectrum, 3> basis{};
    for (std::size_t k = 0; k < N; ++k) {
        const double l = wavelength(k);
        const double r = std::exp(k_basis_sharpness * bell(l, 650, 40, 120));
        const double g = std::exp(k_basis_sharpness * bell(l, 540, 35, 35));
        const double b = std::exp(k_basis_sharpness * bell(l, 440, 120, 35));
        const double sum = r + g + b;
        basis[0][k] = r / sum;
        basis[1][k] = g / sum;
        basis[2][k] = b / sum;
    }
    return basis;
}

using Grid = std::vector<double>;  // k_response_size values

std::array<double, 3> weights_of(const StockData& film) {
    return film.exposure_illuminant == StockIlluminant::tungsten_3200 ? k_tungsten_response_weights
                                                                      : k_daylight_response_weights;
}

std::array<double, 3> beta(std::size_t i, std::size_t j) {
    const double u0 = static_cast<double>(i) / 64.0;
    const double u1 = static_cast<double>(j) / 64.0;
    return {u0 * (1.0 - u1), u0 * u1, 1.0 - u0};
}

Grid response_grid(const StockData& film) {
    const Spectrum light = illuminant_spectrum(film.exposure_illuminant);
    const std::array<Spectrum, 3> basis = reflectance_basis();
    const std::array<Spectrum, 3> sensitivity = layer_sensitivities(film);
    double K[3][3] = {};
    for (std::size_t l = 0; l < 3; ++l) {
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t k = 0; k < N; ++k) K[l][c] += light[k] * basis[c][k] * sensitivity[l][k];
        }
    }
    const std::array<double, 3> w = weights_of(film);
    Grid grid(k_response_size);
    for (std::size_t i = 0; i < k_grid_size; ++i) {
        for (std::size_t j = 0; j < k_grid_size; ++j) {
            const std::array<double, 3> b = beta(i, j);
            const double weight = w[0] * b[0] + w[1] * b[1] + w[2] * b[2];
            for (std::size_t l = 0; l < 3; ++l) {
                grid[(i * k_grid_size + j) * 3 + l] =
                    (K[l][0] * b[0] + K[l][1] * b[1] + K[l][2] * b[2]) / weight;
            }
        }
    }
    return grid;
}

double at(const Grid& grid, std::size_t i, std::size_t j, std::size_t l) {
    return grid[(i * k_grid_size + j) * 3 + l];
}

// The neutral point u0 = 2/3, u1 = 1/2 lies two thirds of the way from row 42
// to row 43 in column 32.
double neutral_value(const Grid& grid, std::size_t l) {
    return at(grid, 42, 32, l) / 3.0 + 2.0 * at(grid, 43, 32, l) / 3.0;
}

void normalise(Grid& grid) {
    for (std::size_t l = 0; l < 3; ++l) {
        const double scale = (1.0 / 0.184) / neutral_value(grid, l);
        for (std::size_t p = l; p < grid.size(); p += 3) grid[p] *= scale;
    }
}

// The measured values a stock's grid must hold at some points, as (i, j) and
// the three layers' values.
struct Anchor {
    std::size_t i;
    std::size_t j;
    std::array<double, 3> value;
};

constexpr Anchor k_c200_anchors[] = {
    {0, 0, {0.08606701, 5.48071, 110.1823}},
    {64, 0, {26.35279, 0.03540669, 0.09649155}},
    {64, 64, {0.1056042, 6.81989, 0.01773109}},
    {32, 32, {5.217464, 5.402029, 10.16226}},
    {42, 32, {5.424011, 5.433159, 5.669104}},
    {43, 32, {5.440168, 5.435595, 5.317622}},
};

// Solves a x = y in place by Gaussian elimination with partial pivoting.
std::vector<double> solve(std::vector<std::vector<double>> a, std::vector<double> y) {
    const std::size_t n = y.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r) {
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        }
        std::swap(a[col], a[pivot]);
        std::swap(y[col], y[pivot]);
        for (std::size_t r = col + 1; r < n; ++r) {
            const double f = a[r][col] / a[col][col];
            for (std::size_t c = col; c < n; ++c) a[r][c] -= f * a[col][c];
            y[r] -= f * y[col];
        }
    }
    std::vector<double> x(n);
    for (std::size_t r = n; r-- > 0;) {
        double s = y[r];
        for (std::size_t c = r + 1; c < n; ++c) s -= a[r][c] * x[c];
        x[r] = s / a[r][r];
    }
    return x;
}

// Bends the grid through the anchors: per layer, the logarithm of the ratio
// anchor / grid is interpolated over the chromaticity triangle (b0, b1 of a
// unit sum) by a thin-plate spline, which is exact at the anchors and as
// smooth as possible between them, and the grid is multiplied by its
// exponential. Row 0 is one point of the triangle, so it stays constant.
void bend_through(Grid& grid, std::span<const Anchor> anchors) {
    const std::size_t n = anchors.size();
    auto kernel = [](double dx, double dy) {
        const double r2 = dx * dx + dy * dy;
        return r2 > 0.0 ? 0.5 * r2 * std::log(r2) : 0.0;
    };
    std::vector<std::array<double, 2>> points;
    for (const Anchor& a : anchors) {
        const std::array<double, 3> b = beta(a.i, a.j);
        points.push_back({b[0], b[1]});
    }
    for (std::size_t l = 0; l < 3; ++l) {
        std::vector<std::vector<double>> m(n + 3, std::vector<double>(n + 3, 0.0));
        std::vector<double> y(n + 3, 0.0);
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t c = 0; c < n; ++c) {
                m[r][c] = kernel(points[r][0] - points[c][0], points[r][1] - points[c][1]);
            }
            m[r][n] = m[n][r] = 1.0;
            m[r][n + 1] = m[n + 1][r] = points[r][0];
            m[r][n + 2] = m[n + 2][r] = points[r][1];
            y[r] = std::log(anchors[r].value[l] / at(grid, anchors[r].i, anchors[r].j, l));
        }
        const std::vector<double> x = solve(m, y);
        for (std::size_t i = 0; i < k_grid_size; ++i) {
            for (std::size_t j = 0; j < k_grid_size; ++j) {
                const std::array<double, 3> b = beta(i, j);
                double f = x[n] + x[n + 1] * b[0] + x[n + 2] * b[1];
                for (std::size_t r = 0; r < n; ++r) {
                    f += x[r] * kernel(b[0] - points[r][0], b[1] - points[r][1]);
                }
                grid[(i * k_grid_size + j) * 3 + l] *= std::exp(f);
            }
        }
        // Exactly the anchors, whatever the rounding of the spline.
        for (const Anchor& a : anchors) grid[(a.i * k_grid_size + a.j) * 3 + l] = a.value[l];
    }
}

// ---------------------------------------------------------------------------
// Output.

std::string number(double v) {
    if (std::isnan(v)) return "n";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string number(float v) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text + "f";
}

template <typename T>
void write_values(std::ostream& out, std::span<const T> values, std::size_t per_line) {
    out << "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % per_line == 0) out << "\n        ";
        out << number(values[i]) << (i + 1 < values.size() ? "," : "");
        if ((i + 1) % per_line != 0 && i + 1 < values.size()) out << " ";
    }
    out << "}";
}

template <std::size_t R>
std::vector<double> flat(const std::array<LayerValues, R>& rows) {
    std::vector<double> values;
    for (const LayerValues& row : rows) values.insert(values.end(), row.begin(), row.end());
    return values;
}

const char* k_header =
    "// Generated by tools/film_data (palomir_film_data_generator); do not edit.\n"
    "// The models and their numbers are described in tools/film_data/README.md.\n\n";

void write_stocks(const std::string& path, const std::vector<StockData>& stocks) {
    std::ostringstream out;
    out << k_header << "#include <limits>\n\n#include \"stock_records.hpp\"\n\n"
        << "namespace palomir::operators::film::detail {\n\nnamespace {\n\n"
        << "constexpr double n = std::numeric_limits<double>::quiet_NaN();\n\n";
    for (const StockData& s : stocks) {
        const std::string id(s.name);
        std::vector<double> model = flat(s.curve_centres);
        const std::vector<double> amplitudes = flat(s.curve_amplitudes);
        const std::vector<double> widths = flat(s.curve_widths);
        model.insert(model.end(), amplitudes.begin(), amplitudes.end());
        model.insert(model.end(), widths.begin(), widths.end());
        const std::pair<const char*, std::vector<double>> fields[] = {
            {"log_sensitivity", flat(s.log_sensitivity)},
            {"dye_density", flat(s.dye_density)},
            {"base_density", std::vector<double>(s.base_density.begin(), s.base_density.end())},
            {"curves", flat(s.curves)},
            {"print_model", model},
        };
        for (const auto& [field, values] : fields) {
            out << "const double " << id << "_" << field << "[] = ";
            write_values<double>(out, values, 6);
            out << ";\n\n";
        }
    }
    out << "const StockRecord k_records[] = {\n";
    for (const StockData& s : stocks) {
        const std::string id(s.name);
        out << "    {\"" << id << "\", " << static_cast<int>(s.exposure_illuminant) << ", "
            << static_cast<int>(s.viewing_illuminant) << ", " << id << "_log_sensitivity, " << id
            << "_dye_density, " << id << "_base_density, " << id << "_curves, " << id
            << "_print_model},\n";
    }
    out << "};\n\n}  // namespace\n\n"
        << "std::span<const StockRecord> stock_records() { return k_records; }\n\n"
        << "}  // namespace palomir::operators::film::detail\n";
    std::ofstream(path) << out.str();
}

std::string identifier(std::string_view name) { return "k_grid_" + std::string(name); }

void write_responses(const std::string& path, const std::vector<const StockData*>& films,
                     const std::map<std::string, Grid>& grids,
                     const std::map<std::string, std::string>& shared) {
    std::ostringstream out;
    out << k_header << "#include \"palomir/operators/film_stocks.hpp\"\n\n"
        << "namespace palomir::operators::film {\n\nnamespace {\n\n";
    for (const auto& [name, grid] : grids) {
        std::vector<float> values(grid.begin(), grid.end());
        out << "const float " << identifier(name) << "[k_response_size] = ";
        write_values<float>(out, values, 6);
        out << ";\n\n";
    }
    out << "const FilmResponse k_responses[] = {\n";
    for (const StockData* film : films) {
        const std::string name(film->name);
        const bool tungsten = film->exposure_illuminant == StockIlluminant::tungsten_3200;
        const std::string set = tungsten ? "k_tungsten_response" : "k_daylight_response";
        out << "    {\"" << name << "\", std::span<const float, k_response_size>("
            << identifier(shared.at(name)) << "), " << set << "_matrix, " << set << "_weights},\n";
    }
    out << "};\n\n}  // namespace\n\n"
        << "std::span<const FilmResponse> film_responses() { return k_responses; }\n\n"
        << "}  // namespace palomir::operators::film\n";
    std::ofstream(path) << out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<StockData> stocks;
    for (const palomir::adjustments::FilmStock& identity : palomir::adjustments::film_stocks()) {
        bool found = false;
        for (const CameraModel& model : k_camera_models) {
            if (model.name == identity.name) {
                stocks.push_back(camera_stock(identity, model));
                found = true;
            }
        }
        for (const PrintModel& model : k_print_models) {
            if (model.name == identity.name) {
                stocks.push_back(print_stock(identity, model));
                found = true;
            }
        }
        if (!found) {
            std::fprintf(stderr, "no model for the stock %.*s\n", static_cast<int>(identity.name.size()),
                         identity.name.data());
            return 1;
        }
    }
    auto named = [&](std::string_view name) -> StockData& {
        for (StockData& s : stocks) {
            if (s.name == name) return s;
        }
        std::abort();
    };
    for (const PrintModel& model : k_print_models) {
        calibrate_print(named(model.name), named(model.reference));
    }

    std::vector<const StockData*> films;
    std::map<std::string, Grid> grids;
    std::map<std::string, std::string> shared;
    for (const StockData& s : stocks) {
        if (s.kind != StockKind::negative && s.kind != StockKind::reversal) continue;
        films.push_back(&s);
        const std::string name(s.name);
        // The pushed developments of one film share its emulsion.
        const std::string owner =
            name.starts_with("kodak_portra_800") ? std::string("kodak_portra_800") : name;
        shared[name] = owner;
        if (grids.contains(owner)) continue;
        Grid grid = response_grid(s);
        normalise(grid);
        if (owner == "fujifilm_c200") bend_through(grid, k_c200_anchors);
        grids[owner] = std::move(grid);
    }
    std::sort(films.begin(), films.end(),
              [](const StockData* a, const StockData* b) { return a->name < b->name; });

    write_stocks(folder + "/stock_records.cpp", stocks);
    write_responses(folder + "/film_response_data.cpp", films,
                    grids, shared);
    return 0;
}
