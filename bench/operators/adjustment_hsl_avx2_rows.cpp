/*
 * Compiles the HSL row kernel with its default lanes for AVX2, inlined by flatten so that the
 * target reaches the kernel's own code.
 */
#include "adjustment_rows.hpp"
#include "palomir/kernels/fastmath.hpp"

namespace palomir::operators::bench_rows {

__attribute__((target("avx2"), flatten)) void hsl_avx2(const kernels::shared::HslParameters& p,
                                                       const float* tables, const float* in,
                                                       float* out, std::size_t n) {
    kernels::hsl_row(p, tables, in, out, n);
}

}  // namespace palomir::operators::bench_rows
