#pragma once

// Whole numbers of the cluster grid: cell counts and cell keys whose overflow, or
// a position that is not finite, is a contract violation rather than undefined
// behaviour.

#include <cmath>
#include <cstdint>
#include <palomir/foundation/check.hpp>

namespace palomir::map::detail {

inline std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    PALOMIR_CHECK(!__builtin_add_overflow(a, b, &sum), "a map grid's cell keys fit in 64 bits");
    return sum;
}

inline std::int64_t checkedMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    PALOMIR_CHECK(!__builtin_mul_overflow(a, b, &product), "a map grid's cell keys fit in 64 bits");
    return product;
}

// A whole-numbered double as a 64-bit integer; it must be finite and fit.
inline std::int64_t wholeNumber(double whole) {
    PALOMIR_CHECK(std::isfinite(whole) && whole >= -0x1p63 && whole < 0x1p63,
                  "a map grid position is finite and fits in 64 bits");
    return static_cast<std::int64_t>(whole);
}

}  // namespace palomir::map::detail
