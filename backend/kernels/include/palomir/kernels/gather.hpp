#pragma once

// table[index] in each lane of a Lanes or WideLanes value, for the per-pixel
// kernels that read tables at positions their lanes compute. Sixteen lanes
// (WideLanes, only in code built for AVX-512) are one hardware gather; a
// gather reads each lane's float from its address as a plain load does, so
// the lanes hold the same bits either way. Eight lanes are read one by one:
// the same code serves the baseline rows, and the rows built for AVX and AVX2
// keep their loads.
//
// Pure functions; any thread.

#include <cstring>

#include "palomir/kernels/fastmath.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace palomir::kernels::fastmath {

namespace detail {

#if defined(__x86_64__)
__attribute__((target("avx512f"))) inline WideLanes gather_sixteen(const float* table,
                                                                   IntOf<WideLanes> index) {
    __m512i indices;
    std::memcpy(&indices, &index, sizeof indices);
    const __m512 values = _mm512_i32gather_ps(indices, table, sizeof(float));
    WideLanes result;
    std::memcpy(&result, &values, sizeof result);
    return result;
}
#endif

}  // namespace detail

// `index` must lie within the table in every lane.
template <typename V>
inline V gather(const float* table, IntOf<V> index) {
#if defined(__x86_64__)
    if constexpr (lanes_of<V> == 2 * k_lanes) return detail::gather_sixteen(table, index);
#endif
    V result;
    for (int lane = 0; lane < lanes_of<V>; ++lane) result[lane] = table[index[lane]];
    return result;
}

}  // namespace palomir::kernels::fastmath
