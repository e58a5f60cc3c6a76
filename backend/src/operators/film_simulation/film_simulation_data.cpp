/*
 * Checks the settings of a film simulation and computes the tables its kernels read. The checks
 * come first, then the exposure and development tables that both kinds of camera film need. A
 * reversal film ends there with its viewing weights, while a negative goes on to be balanced,
 * filtered and printed on a print stock. The model works in double and is narrowed to float as it
 * is stored, in one set of tables that the returned data shares.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/film_model.hpp"
#include "palomir/operators/film_simulation.hpp"

namespace palomir::operators {

namespace {

using film::StockData;
using film::StockKind;

Error refusal(std::string argument, std::string reason) {
    return invalid_argument(std::move(argument), std::move(reason),
                            "the film simulation cannot be applied");
}

// The finite test has to be explicit in the range checks written as "below or above", since NaN
// compares false with both bounds and would slip through.
bool within(double value, double bound) { return std::isfinite(value) && std::abs(value) <= bound; }

// The other kinds count as print stocks below, so this test decides both which films and which
// prints are accepted.
bool camera_film(const StockData& stock) {
    return stock.kind == StockKind::negative || stock.kind == StockKind::reversal;
}

// The strength of halation of the film's class.
double halation_strength(std::uint8_t halation_class) {
    // A class outside 0 to 2 gets no halation, and the graph then leaves that stage out.
    switch (halation_class) {
        case 0:
            return 0.012;
        case 1:
            return 0.06;
        case 2:
            return 0.3;
        default:
            return 0.0;
    }
}

// The same rule by which printer_light skips a wavelength of the film; the two must agree.
bool has_data(const StockData& stock, std::size_t k) {
    return !std::isnan(stock.base_density[k]) && !std::isnan(stock.dye_density[k][0]) &&
           !std::isnan(stock.dye_density[k][1]) && !std::isnan(stock.dye_density[k][2]);
}

// A stock's dye and base densities as floats; zeros where any is missing.
void copy_dye_tables(const StockData& stock, float (&dye)[kernels::k_film_samples][3],
                     float (&base)[kernels::k_film_samples]) {
    // Zeros keep NaN out of the kernels. A density of zero alone would mean full transmission, but
    // the printer light is zero at the film's missing samples too, so they add nothing to the
    // print exposure.
    for (std::size_t k = 0; k < film::k_samples; ++k) {
        const bool known = has_data(stock, k);
        base[k] = known ? static_cast<float>(stock.base_density[k]) : 0.0f;
        for (std::size_t c = 0; c < 3; ++c) {
            dye[k][c] = known ? static_cast<float>(stock.dye_density[k][c]) : 0.0f;
        }
    }
}

void store_weights(const std::array<color::Vector3, film::k_samples>& weights,
                   float (&table)[kernels::k_film_samples][3]) {
    for (std::size_t k = 0; k < film::k_samples; ++k) {
        for (std::size_t c = 0; c < 3; ++c) table[k][c] = static_cast<float>(weights[k][c]);
    }
}

}  // namespace

// Refuses a bad setting with an error that names it, before any table is built. Two refusals can
// come later, as they depend on computed results: an interimage effect too strong for the curves,
// and a negative that cannot be printed neutral.
Result<FilmSimulationData> film_simulation_data(const FilmSimulationSettings& settings) {
    const StockData* stock = film::find_stock(settings.film);
    if (stock == nullptr || !camera_film(*stock)) return refusal("film", "not a camera film");
    const bool reversal = stock->kind == StockKind::reversal;
    const StockData* print = nullptr;
    // A reversal film is viewed directly, so its print setting is not even looked up. For a
    // negative, an empty name selects the film's default print stock.
    if (!reversal) {
        print = film::find_stock(settings.print.empty() ? std::string(stock->default_print)
                                                        : settings.print);
        if (print == nullptr || camera_film(*print)) return refusal("print", "not a print stock");
    }
    if (!std::isfinite(settings.format) || settings.format < 10.0 || settings.format > 500.0) {
        return refusal("format", "the frame is not from 10 mm to 500 mm long");
    }
    if (!within(settings.exposure, 3.0)) {
        return refusal("exposure", "the exposure is not within 3 stops");
    }
    if (!within(settings.print_exposure, 2.0)) {
        return refusal("print_exposure", "the print exposure is not within 2 stops");
    }
    if (!within(settings.print_warmth, 1.0)) {
        return refusal("print_warmth", "the warmth is not from -1 to 1");
    }
    if (!within(settings.print_tint, 1.0)) {
        return refusal("print_tint", "the tint is not from -1 to 1");
    }
    if (!std::isfinite(settings.halation) || settings.halation < 0.0 || settings.halation > 2.0) {
        return refusal("halation", "the halation is not from 0 to 2");
    }
    if (!std::isfinite(settings.interimage) || settings.interimage < 0.0 ||
        settings.interimage > 1.0) {
        return refusal("interimage", "the interimage effect is not from 0 to 1");
    }
    // Zero is refused as well, so a simulation that gets this far contributes to the picture.
    if (!std::isfinite(settings.amount) || !(settings.amount > 0.0) || settings.amount > 1.0) {
        return refusal("amount", "the amount is not above 0 and at most 1");
    }

    const film::FilmResponse& response = film::response_of(*stock);
    auto tables = std::make_shared<FilmSimulationData::Tables>(response.grid);
    tables->stock = stock;
    for (std::size_t i = 0; i < 9; ++i) {
        tables->exposure.matrix[i] = static_cast<float>(response.matrix.elements[i]);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        tables->exposure.weights[i] = static_cast<float>(response.weights[i]);
    }
    // One stop doubles the factor. The double value is kept because the grey below is developed at
    // the same exposure.
    const double scale = std::exp2(settings.exposure);
    tables->exposure.scale = static_cast<float>(scale);

    const color::Matrix3 m = film::detail::interimage_matrix(reversal, settings.interimage);
    const std::optional<film::detail::DevelopTables> develop =
        film::detail::develop_tables(*stock, m, reversal);
    // Even a strength within 0 to 1 can make a film's shifted curve positions stop rising, which
    // depends on its curves.
    if (!develop)
        return refusal("interimage", "the interimage effect is too strong for the film's curves");
    for (std::size_t i = 0; i < 9; ++i)
        tables->develop.interimage[i] = static_cast<float>(m.elements[i]);
    for (std::size_t c = 0; c < 3; ++c)
        tables->develop.dmax[c] = static_cast<float>(develop->dmax[c]);
    tables->develop.reversal = reversal ? 1 : 0;
    for (std::size_t i = 0; i < film::k_curve_entries; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            tables->curves.develop[i][c] = static_cast<float>(develop->develop[i][c]);
            tables->curves.inhibited[i][c] = static_cast<float>(develop->inhibited[i][c]);
        }
    }
    // Red, green and blue take falling shares of the strength: class 1 gives 0.06, 0.018 and
    // 0.003. The halation setting is not multiplied in here; the graph applies it from the data.
    const double h = halation_strength(stock->halation_class);
    tables->halation = {h, 0.3 * h, 0.05 * h};

    FilmSimulationData data;
    data.format = settings.format;
    data.halation = settings.halation;
    data.interimage = settings.interimage;
    data.amount = settings.amount;
    data.printed = !reversal;

    kernels::shared::FilmPrintTables& out = tables->print;
    copy_dye_tables(*stock, out.film_dye, out.film_base);
    // The film itself is what the viewer sees, so the weights come from its own viewing light, and
    // the steps for filters and print curves are skipped.
    if (reversal) {
        store_weights(
            film::viewer_weights(*stock, film::illuminant_spectrum(stock->viewing_illuminant)),
            out.viewer);
        data.tables = std::move(tables);
        return data;
    }

    // The grey is developed at the chosen exposure instead of at 1. The filters and the print
    // scale therefore make up for the density of an overexposed or underexposed negative.
    const color::Vector3 grey = film::detail::neutral_densities(*develop, m, reversal, scale);
    const film::detail::PrintBalance balance = film::detail::print_balance(*stock, *print, grey);
    const std::optional<std::array<double, 2>> filters =
        film::detail::balance_printer_filters(balance);
    if (!filters)
        return refusal("print", "the negative cannot be printed neutral on the print stock");
    // Tint and warmth are offsets from the neutral balance, so they are applied after it is found.
    // With a balance of 60 magenta, a tint of 0.4 takes off 10 and leaves 50.
    data.magenta = (*filters)[0] - 25.0 * settings.print_tint;
    data.yellow = (*filters)[1] - 25.0 * settings.print_warmth;

    const std::array<color::Spectrum, 3> printer =
        film::detail::printer_light(*stock, balance.lamp, balance.sensitivities,
                                    color::Vector3{{data.cyan, data.magenta, data.yellow}});
    // The scale is computed again for the shifted filters, so tint and warmth keep the geometric
    // mean of the layer exposures. One stop of print exposure halves the printing light.
    const double k = film::detail::print_exposure_scale(printer, balance.grey) *
                     std::exp2(-settings.print_exposure);
    // The scale is folded into the light, and the indices change from layer first to sample first.
    for (std::size_t s = 0; s < film::k_samples; ++s) {
        for (std::size_t l = 0; l < 3; ++l)
            out.printer[s][l] = static_cast<float>(printer[l][s] * k);
    }
    for (std::size_t i = 0; i < kernels::k_film_print_curve_entries; ++i) {
        // Spans log exposures -3 to 4 like the film curves, but with a step of 7 / 1023 or about
        // 0.0068, four times finer.
        const double x = 7.0 * static_cast<double>(i) / 1023.0 - 3.0;
        for (std::size_t c = 0; c < 3; ++c) {
            out.curves[i][c] = static_cast<float>(film::print_density(*print, c, x));
        }
    }
    copy_dye_tables(*print, out.print_dye, out.print_base);
    store_weights(balance.viewer, out.viewer);
    data.tables = std::move(tables);
    return data;
}

}  // namespace palomir::operators
