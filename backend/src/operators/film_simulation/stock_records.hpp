#pragma once

// The spectral records of the film stocks as tools/film_data writes them
// (stock_records.cpp): flat arrays of each of StockData's fields, one record
// per stock in the order of adjustments::film_stocks().

#include <cstdint>
#include <span>
#include <string_view>

namespace palomir::operators::film::detail {

struct StockRecord {
    std::string_view name;
    std::uint8_t exposure_illuminant;
    std::uint8_t viewing_illuminant;
    const double* log_sensitivity;  // 81 x 3
    const double* dye_density;      // 81 x 3
    const double* base_density;     // 81
    const double* curves;           // 256 x 3
    const double* print_model;      // centres, amplitudes, widths: 3 x 3 each
};

std::span<const StockRecord> stock_records();

}  // namespace palomir::operators::film::detail
