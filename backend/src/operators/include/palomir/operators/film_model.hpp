#pragma once

// The film simulation's per-setting computations in double precision: the
// interimage matrix, the develop tables that build the interimage effect into
// the characteristic curves, the densities of a neutral grey, the printer
// light through colour-compensation filters and the printer filtration that
// prints a grey neutral. film_simulation_data stores their results as the
// kernels' tables; the film data generator uses them to calibrate the print
// stocks it authors.
//
// Pure functions; any thread.

#include <array>
#include <optional>

#include "palomir/color/matrix.hpp"
#include "palomir/operators/film_stocks.hpp"

namespace palomir::operators::film::detail {

// M = S x interimage x [[1, .8, .5], [.8, 1, .8], [.5, .8, 1]] with S = 0.08
// for a reversal film and 0.3 for a negative; M.at(r, c) is the inhibition of
// layer c by the density of layer r.
color::Matrix3 interimage_matrix(bool reversal, double interimage);

struct DevelopTables {
    std::array<LayerValues, k_curve_entries> develop{};    // A: density by log exposure
    std::array<LayerValues, k_curve_entries> inhibited{};  // B: density by inhibited log exposure
    LayerValues dmax{};
};

// A from the film's curves (running maximum above the minimum for a negative,
// running minimum for a reversal film) and B, A as a function of the log
// exposure less the inhibition of a grey; empty when the inhibited log
// exposure of some layer does not rise strictly with the log exposure.
std::optional<DevelopTables> develop_tables(const StockData& film, const color::Matrix3& interimage,
                                            bool reversal);

// The developed densities of a grey whose three layers receive `exposure`.
color::Vector3 neutral_densities(const DevelopTables& tables, const color::Matrix3& interimage,
                                 bool reversal, double exposure);

// The printer light of the lamp through filters of (cyan, magenta, yellow)
// colour-compensation units, times each print layer's sensitivity; 0 at
// samples where the camera film has no dye or base data.
std::array<Spectrum, 3> printer_light(const StockData& film, const Spectrum& lamp,
                                      const std::array<Spectrum, 3>& sensitivities,
                                      const color::Vector3& filtration);

// 1 / cube root of the product of the three printer exposures of `grey`.
double print_exposure_scale(const std::array<Spectrum, 3>& printer, const Spectrum& grey);

// What the balance of a negative on a print stock needs.
struct PrintBalance {
    const StockData* film = nullptr;
    const StockData* print = nullptr;
    Spectrum lamp{};
    std::array<Spectrum, 3> sensitivities{};
    std::array<color::Vector3, k_samples> viewer{};
    Spectrum grey{};  // the film's transmittance for the reference grey
};

// The lights, sensitivities and viewer weights of `print`, and the film's
// transmittance at the densities `grey`.
PrintBalance print_balance(const StockData& film, const StockData& print,
                           const color::Vector3& grey);

// (R/G - 1, B/G - 1) of the grey printed through (0, magenta, yellow).
std::array<double, 2> print_balance_error(const PrintBalance& balance, double magenta,
                                          double yellow);

// The (magenta, yellow) filtration that prints the grey neutral, by Newton's
// method from (50, 50); empty when there is none within 1000 units.
std::optional<std::array<double, 2>> balance_printer_filters(const PrintBalance& balance);

}  // namespace palomir::operators::film::detail
