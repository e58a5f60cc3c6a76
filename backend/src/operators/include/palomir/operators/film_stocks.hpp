#pragma once

// The film stocks as the film simulation reads them, and the spectral
// primitives it is built from: each stock's identity (from the adjustment's
// stock list) extended by its spectral records, the lights stocks are exposed
// and seen under, the transmittance of a developed stock, the print curve
// model, the weights that turn a transmittance into linear Rec.2020, and each
// camera film's precomputed response to scene colour.
//
// Stock records and responses are constant data authored by
// tools/film_data (see its README); the records are assembled once, on first
// use, under thread-safe one-time initialisation and never change afterwards.
// Every function may be called from any thread. Every failure here is a
// contract failure: the tables are fixed data that settings cannot reach.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/adjustments/film_simulation.hpp"
#include "palomir/color/matrix.hpp"
#include "palomir/color/spectrum.hpp"

namespace palomir::operators::film {

using adjustments::StockKind;
using color::Spectrum;

inline constexpr std::size_t k_samples = color::k_spectral_samples;  // 380 nm to 780 nm by 5 nm
inline constexpr std::size_t k_curve_entries = 256;                  // log exposure 7i/255 - 3
inline constexpr std::size_t k_grid_size = 65;
inline constexpr std::size_t k_response_size = k_grid_size * k_grid_size * 3;

// The lights of exposure and viewing.
enum class StockIlluminant : std::uint8_t {
    daylight_5003 = 0,   // CIE daylight at 5002.78 K: papers are seen under it
    daylight_5503 = 1,   // CIE daylight at 5503.06 K: daylight camera films
    tungsten_3200 = 2,   // Planckian radiator at 3200 K: tungsten camera films
    printer_lamp = 3,    // Planckian radiator at 3400 K through a KG3 heat filter
    projector_lamp = 4,  // the tabulated print-viewing lamp: print films are seen under it
};

using LayerValues = std::array<double, 3>;

// One stock: its identity and the records the film model reads. Arrays are
// indexed by spectral sample first, then by layer or dye (0 red-sensitive /
// cyan, 1 green / magenta, 2 blue / yellow). NaN marks a sample without data.
struct StockData : adjustments::FilmStock {
    StockIlluminant exposure_illuminant = StockIlluminant::daylight_5503;
    StockIlluminant viewing_illuminant = StockIlluminant::daylight_5003;
    std::array<LayerValues, k_samples> log_sensitivity{};  // base-10 logarithms
    std::array<LayerValues, k_samples> dye_density{};      // at unit density
    std::array<double, k_samples> base_density{};
    // Camera films: the density of each layer at log exposure 7i/255 - 3.
    std::array<LayerValues, k_curve_entries> curves{};
    // Print stocks: the print curve model, by dye and then by term.
    std::array<LayerValues, 3> curve_centres{};
    std::array<LayerValues, 3> curve_amplitudes{};
    std::array<LayerValues, 3> curve_widths{};
};

// The 28 stocks in the order of adjustments::film_stocks().
std::span<const StockData> stocks();

// The stock named exactly `name` (case and length), or null.
const StockData* find_stock(std::string_view name);

struct StockSummary {
    std::string name;
    std::string label;
    bool camera = false;  // a film for the camera (negative or reversal)
    bool reversal = false;
    bool motion_picture = false;
    std::string default_print;  // a negative's print stock; empty otherwise
};

std::vector<StockSummary> stock_summaries();

// The spectrum of a light. Contract: one of the five values.
Spectrum illuminant_spectrum(StockIlluminant illuminant);

// The KG3 heat-absorbing glass's transmittance on the spectral grid.
Spectrum kg3_transmittance();

// 10^log_sensitivity per layer; samples without data give 0.
std::array<Spectrum, 3> layer_sensitivities(const StockData& stock);

// Per sample, the linear Rec.2020 colour that unit transmittance there gives
// when the stock is seen under `light`, adapted (CAT16) so that the clear base
// is (1, 1, 1); (0, 0, 0) at samples where the base or a dye has no data.
// Contract: the base's white under the light is a colour.
std::array<color::Vector3, k_samples> viewer_weights(const StockData& stock, const Spectrum& light);

// 10^-(base + sum of dye x density) per sample; 0 where that is NaN.
Spectrum stock_transmittance(const StockData& stock, const color::Vector3& densities);

// The density of dye `dye` (0 to 2) at base-10 log exposure `log_exposure`:
// a sum of three cumulative normal distributions.
double print_density(const StockData& stock, std::size_t dye, double log_exposure);

// The precomputed response of one camera film to scene colour (constant
// data). Grid point (i, j), i and j from 0 to 64, stands for the chromaticity
// u0 = i/64 = (b0 + b1) / (b0 + b1 + b2), u1 = j/64 = b1 / (b0 + b1) of the
// film's coordinates b = matrix x linear Rec.2020; element (i * 65 + j) * 3 + c
// is the exposure of layer c by light of that chromaticity and of weight
// (weights . b) 1. Every value is positive, row 0 holds one value, and each
// layer interpolates to 1 / 0.184 at the neutral point.
struct FilmResponse {
    std::string_view name;
    std::span<const float, k_response_size> grid;
    color::Matrix3 matrix;
    std::array<double, 3> weights;
};

// The 20 camera films' responses, in byte order of their names.
std::span<const FilmResponse> film_responses();

// The response of a camera film. Contract: every camera film has one.
const FilmResponse& response_of(const StockData& stock);

// The two sets of response matrix and weights: daylight films and the
// tungsten films.
inline constexpr color::Matrix3 k_daylight_response_matrix{
    {0.96619920704029272, 0.029810715009429528, 0.0039900779502782813,   //
     -0.0052789039528392725, 0.99219612913858124, 0.013082774814256988,  //
     -0.0018642029444792679, -0.009695306901687694, 1.0115595098461667}};
inline constexpr std::array<double, 3> k_daylight_response_weights{
    0.27671854349450992, 0.67334164645419192, 0.049939810051297835};
inline constexpr color::Matrix3 k_tungsten_response_matrix{
    {0.82849813448657961, 0.15303368720153132, 0.018468178311889821,   //
     -0.03826510016361101, 0.98806541165272421, 0.050199688510886187,  //
     -0.014544444789225178, -0.075993822996170843, 1.0905382677853959}};
inline constexpr std::array<double, 3> k_tungsten_response_weights{
    0.35547409471359837, 0.62107213516928073, 0.023453770117120531};

}  // namespace palomir::operators::film
