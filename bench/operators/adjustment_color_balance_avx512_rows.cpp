/*
 * Compiles the colour balance row kernel with WideLanes for AVX-512; a caller must first check
 * that the processor has all four extensions named.
 */
#include "adjustment_rows.hpp"
#include "palomir/kernels/fastmath.hpp"

namespace palomir::operators::bench_rows {

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void color_balance_avx512(
    const kernels::shared::ColorBalanceParameters& p, const float* gamut, const float* in,
    float* out, std::size_t n) {
    kernels::color_balance_row<kernels::fastmath::WideLanes>(p, gamut, in, out, n);
}

}  // namespace palomir::operators::bench_rows
