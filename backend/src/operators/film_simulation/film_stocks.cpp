/*
 * Joins the list of film stocks with their spectral records into one table of StockData and
 * answers lookups on it. The first call to stocks() assembles the table, and find_stock and
 * stock_summaries both go through stocks(), so they share that one copy. The join is by position,
 * with sizes and names checked as it goes. Responses live in a separate list, which response_of
 * matches by name.
 */
#include "palomir/operators/film_stocks.hpp"

#include <algorithm>
#include <cstddef>

#include "palomir/foundation/check.hpp"
#include "stock_records.hpp"

namespace palomir::operators::film {

namespace {

std::vector<StockData> assemble() {
    const std::span<const adjustments::FilmStock> identities = adjustments::film_stocks();
    const std::span<const detail::StockRecord> records = detail::stock_records();
    PALOMIR_CHECK(identities.size() == records.size(), "every stock has its spectral record");
    std::vector<StockData> result(identities.size());
    for (std::size_t s = 0; s < identities.size(); ++s) {
        const detail::StockRecord& record = records[s];
        // Equal sizes alone would not reveal two swapped entries, which would give a stock another
        // one's spectra.
        PALOMIR_CHECK(record.name == identities[s].name, "the records follow the stock list");
        StockData& stock = result[s];
        // Assigns only the FilmStock base of the StockData; the spectral fields are filled in
        // below.
        static_cast<adjustments::FilmStock&>(stock) = identities[s];
        stock.exposure_illuminant = static_cast<StockIlluminant>(record.exposure_illuminant);
        stock.viewing_illuminant = static_cast<StockIlluminant>(record.viewing_illuminant);
        for (std::size_t k = 0; k < k_samples; ++k) {
            stock.base_density[k] = record.base_density[k];
            for (std::size_t c = 0; c < 3; ++c) {
                // The flat arrays keep the three channels of a sample together: sample 2, channel
                // 1 is at index 7.
                stock.log_sensitivity[k][c] = record.log_sensitivity[3 * k + c];
                stock.dye_density[k][c] = record.dye_density[3 * k + c];
            }
        }
        for (std::size_t i = 0; i < k_curve_entries; ++i) {
            for (std::size_t c = 0; c < 3; ++c) stock.curves[i][c] = record.curves[3 * i + c];
        }
        for (std::size_t d = 0; d < 3; ++d) {
            for (std::size_t j = 0; j < 3; ++j) {
                // Three 3 x 3 blocks follow one another, dye by dye within each: for d = 1, j = 2
                // the centre is at 5, the amplitude at 14 and the width at 23.
                stock.curve_centres[d][j] = record.print_model[3 * d + j];
                stock.curve_amplitudes[d][j] = record.print_model[9 + 3 * d + j];
                stock.curve_widths[d][j] = record.print_model[18 + 3 * d + j];
            }
        }
    }
    return result;
}

}  // namespace

std::span<const StockData> stocks() {
    // Initialised once, even when threads race to the first call, and never changed afterwards, so
    // spans and pointers into it stay valid until the program's static objects are destroyed.
    static const std::vector<StockData> table = assemble();
    return table;
}

// The pointer refers into the shared table and is not the caller's to delete; an unknown name
// gives null.
const StockData* find_stock(std::string_view name) {
    for (const StockData& stock : stocks()) {
        if (stock.name == name) return &stock;
    }
    return nullptr;
}

std::vector<StockSummary> stock_summaries() {
    std::vector<StockSummary> result;
    for (const StockData& stock : stocks()) {
        // Negative and reversal stocks count as camera films. Of these only a negative passes on
        // its default print; every other kind gets an empty string.
        const bool camera = stock.kind == StockKind::negative || stock.kind == StockKind::reversal;
        result.push_back(
            {std::string(stock.name), std::string(stock.label), camera,
             stock.kind == StockKind::reversal, stock.motion_picture != 0,
             stock.kind == StockKind::negative ? std::string(stock.default_print) : std::string()});
    }
    return result;
}

// Call it only for a stock that has an entry in film_responses(); for a missing name the check
// fails instead of a null being returned.
const FilmResponse& response_of(const StockData& stock) {
    const std::span<const FilmResponse> responses = film_responses();
    const auto found = std::ranges::find_if(
        responses, [&](const FilmResponse& response) { return response.name == stock.name; });
    PALOMIR_CHECK(found != responses.end(), "every camera film has a response");
    return *found;
}

}  // namespace palomir::operators::film
