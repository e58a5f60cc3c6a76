/*
 * Compiles the HSL row kernel with WideLanes for AVX-512; calling it without all four extensions
 * can stop on an illegal instruction.
 */
#include "adjustment_rows.hpp"
#include "palomir/kernels/fastmath.hpp"

namespace palomir::operators::bench_rows {

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void hsl_avx512(
    const kernels::shared::HslParameters& p, const float* tables, const float* in, float* out,
    std::size_t n) {
    kernels::hsl_row<kernels::fastmath::WideLanes>(p, tables, in, out, n);
}

}  // namespace palomir::operators::bench_rows
