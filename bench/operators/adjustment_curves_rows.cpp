/*
 * Builds the curves row kernel three ways with the same arguments: the AVX2 and baseline functions
 * share the default lanes and differ only in target, while AVX-512 also switches to WideLanes.
 */
#include "adjustment_rows.hpp"
#include "palomir/kernels/fastmath.hpp"

namespace palomir::operators::bench_rows {

// Flatten pulls the kernel's calls into this body, where the target applies.
__attribute__((target("avx2"), flatten)) void curves_avx2(const kernels::PreparedCurves& p,
                                                          const float* in, float* out,
                                                          std::size_t n) {
    kernels::curves_row(p, in, out, n);
}
__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void curves_avx512(
    const kernels::PreparedCurves& p, const float* in, float* out, std::size_t n) {
    kernels::curves_row<kernels::fastmath::WideLanes>(p, in, out, n);
}
void curves_baseline(const kernels::PreparedCurves& p, const float* in, float* out, std::size_t n) {
    kernels::curves_row(p, in, out, n);
}

}  // namespace palomir::operators::bench_rows
