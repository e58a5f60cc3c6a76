#pragma once

// The film and print stocks that the film simulation adjustment names.
// Constant data for the whole process; any thread may read it.

#include <cstdint>
#include <span>
#include <string_view>

namespace palomir::adjustments {

enum class StockKind : std::uint8_t {
    negative = 0,    // colour negative film
    reversal = 1,    // slide film
    paper = 2,       // print paper
    print_film = 3,  // motion-picture print film
};

// The identity of one stock. The measured data of each stock belongs to the
// film simulation operator.
struct FilmStock {
    std::string_view name;   // the value id of the "film" or "print" parameter
    std::string_view label;  // the English label of that value
    StockKind kind = StockKind::negative;
    std::uint8_t motion_picture = 0;  // 1 for the cinema stocks
    std::uint8_t halation_class = 0;
    // For a colour negative, the print stock it is made for (what "matched"
    // stands for); empty for all other stocks.
    std::string_view default_print;
};

// The 28 stocks (20 films, 8 print stocks) in ascending name order.
std::span<const FilmStock> film_stocks();

}  // namespace palomir::adjustments
