#pragma once

// What the tests of rows built for several register widths share: whether
// this processor runs the AVX-512 subsets the wide rows are built for, and
// bit-for-bit equality of two results (any NaN equals any NaN).

#include <bit>
#include <cmath>
#include <cstdint>

namespace palomir::operators::testing {

inline bool has_avx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}

inline bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

}  // namespace palomir::operators::testing
