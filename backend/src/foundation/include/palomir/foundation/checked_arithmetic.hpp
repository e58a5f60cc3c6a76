#pragma once

// Whole-number arithmetic whose overflow is a contract violation rather than
// undefined behaviour: sums, products, floor division and doubles taken as
// 64-bit integers (clock seconds, bin indices, grid cells). A caller may name
// what must fit, so that a violation says what it was about.

#include <cmath>
#include <cstdint>
#include <string_view>

#include "palomir/foundation/check.hpp"

namespace palomir {

inline std::int64_t checked_add(std::int64_t a, std::int64_t b,
                                std::string_view what = "a sum of whole numbers fits in 64 bits") {
    std::int64_t sum = 0;
    PALOMIR_CHECK(!__builtin_add_overflow(a, b, &sum), what);
    return sum;
}

inline std::int64_t checked_multiply(
    std::int64_t a, std::int64_t b,
    std::string_view what = "a product of whole numbers fits in 64 bits") {
    std::int64_t product = 0;
    PALOMIR_CHECK(!__builtin_mul_overflow(a, b, &product), what);
    return product;
}

// Division rounding toward minus infinity (b > 0).
inline std::int64_t floor_divide(std::int64_t a, std::int64_t b) {
    const std::int64_t quotient = a / b;
    return (a % b != 0 && a < 0) ? quotient - 1 : quotient;
}

// The remainder of floor_divide, in [0, b) (b > 0).
inline std::int64_t floor_modulo(std::int64_t a, std::int64_t b) {
    const std::int64_t remainder = a % b;
    return remainder < 0 ? remainder + b : remainder;
}

// A whole-numbered double as a 64-bit integer; it must be finite and fit.
inline std::int64_t whole_number(
    double whole, std::string_view what = "a whole number is finite and fits in 64 bits") {
    PALOMIR_CHECK(std::isfinite(whole) && whole >= -0x1p63 && whole < 0x1p63, what);
    return static_cast<std::int64_t>(whole);
}

}  // namespace palomir
