#pragma once

// Integer arithmetic of clock seconds and bin indices: floor division, and sums,
// products and conversions from doubles whose overflow is a contract violation
// rather than undefined behaviour.

#include <cmath>
#include <cstdint>
#include <palomir/foundation/check.hpp>

namespace palomir::library::detail {

inline std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    PALOMIR_CHECK(!__builtin_add_overflow(a, b, &sum), "clock arithmetic fits in 64 bits");
    return sum;
}

inline std::int64_t checkedMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    PALOMIR_CHECK(!__builtin_mul_overflow(a, b, &product), "clock arithmetic fits in 64 bits");
    return product;
}

// Division rounding toward minus infinity (b > 0).
inline std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
    const std::int64_t quotient = a / b;
    return (a % b != 0 && a < 0) ? quotient - 1 : quotient;
}

// The remainder of floorDivide, in [0, b) (b > 0).
inline std::int64_t floorModulo(std::int64_t a, std::int64_t b) {
    const std::int64_t remainder = a % b;
    return remainder < 0 ? remainder + b : remainder;
}

// A whole-numbered double as a bin index; it must be finite and fit in 64 bits.
inline std::int64_t binIndexOf(double whole) {
    PALOMIR_CHECK(std::isfinite(whole) && whole >= -0x1p63 && whole < 0x1p63,
                  "a bin index is finite and fits in 64 bits");
    return static_cast<std::int64_t>(whole);
}

}  // namespace palomir::library::detail
