/*
 * Instantiates the two local stack row kernels with WideLanes as AVX-512 code, behind plain
 * functions that pass their arguments straight through.
 */
#include "palomir/kernels/fastmath.hpp"
#include "selection_widths_rows.hpp"

namespace palomir::operators::width_rows {

using kernels::fastmath::WideLanes;

// flatten inlines the calls made in each body, so the kernel itself is built for these four
// AVX-512 extensions and not just the thin wrapper around it. Running either function on a CPU
// without them can end in an illegal instruction.
#define PALOMIR_WIDE __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten))

PALOMIR_WIDE void stack_wide(const kernels::shared::LocalStackParameters& p,
                             const kernels::shared::LocalStackEntry* entries,
                             const kernels::selection::StackLuminances& zones,
                             const float* unadjusted, const float* picture, float* out,
                             std::size_t n) {
    kernels::selection::local_stack_row<WideLanes>(p, entries, zones, unadjusted, picture, out, n);
}

PALOMIR_WIDE void stack_lightness_wide(const kernels::shared::LocalStackParameters& p,
                                       const kernels::shared::LocalStackEntry* entries,
                                       const float* unadjusted, const float* lightness, float* out,
                                       std::size_t n) {
    kernels::selection::local_stack_lightness_row<WideLanes>(p, entries, unadjusted, lightness, out,
                                                             n);
}

#undef PALOMIR_WIDE

}  // namespace palomir::operators::width_rows
