/*
 * Compiles the same two local-stack row kernels twice, once with AVX2 code generation and once
 * with the instruction set this file is built for, so a pair differs in instructions and not in
 * algorithm.
 */
#include "selection_rows.hpp"

namespace palomir::operators::bench_rows {

// The target attribute covers this function's own body only; flatten inlines the kernel into it,
// as a kernel left out of line would keep the file's instruction set. Call it only on a processor
// with AVX2.
__attribute__((target("avx2"), flatten)) void stack_avx2(
    const kernels::shared::LocalStackParameters& p, const kernels::shared::LocalStackEntry* entries,
    const kernels::selection::StackLuminances& zones, const float* unadjusted, const float* picture,
    float* out, std::size_t n) {
    kernels::selection::local_stack_row(p, entries, zones, unadjusted, picture, out, n);
}

void stack_baseline(const kernels::shared::LocalStackParameters& p,
                    const kernels::shared::LocalStackEntry* entries,
                    const kernels::selection::StackLuminances& zones, const float* unadjusted,
                    const float* picture, float* out, std::size_t n) {
    kernels::selection::local_stack_row(p, entries, zones, unadjusted, picture, out, n);
}

__attribute__((target("avx2"), flatten)) void stack_lightness_avx2(
    const kernels::shared::LocalStackParameters& p, const kernels::shared::LocalStackEntry* entries,
    const float* unadjusted, const float* lightness, float* out, std::size_t n) {
    kernels::selection::local_stack_lightness_row(p, entries, unadjusted, lightness, out, n);
}

// Has no attributes, so build flags that raise the file's instruction set change this baseline
// too.
void stack_lightness_baseline(const kernels::shared::LocalStackParameters& p,
                              const kernels::shared::LocalStackEntry* entries,
                              const float* unadjusted, const float* lightness, float* out,
                              std::size_t n) {
    kernels::selection::local_stack_lightness_row(p, entries, unadjusted, lightness, out, n);
}

}  // namespace palomir::operators::bench_rows
