/*
 * Builds one colour balance row template three ways, differing in target attribute and lane type,
 * so that their outputs can be compared bit for bit.
 */
#include "adjustment_widths_rows.hpp"
#include "palomir/kernels/fastmath.hpp"

namespace palomir::operators::width_rows {

using kernels::fastmath::WideLanes;

// flatten inlines the calls made in the body, so the row's code is compiled for this target too.
// Call such a function only on a processor that has these instructions.
#define PALOMIR_WIDE __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten))
#define PALOMIR_AVX2 __attribute__((target("avx2"), flatten))

PALOMIR_WIDE void color_balance_wide(const kernels::shared::ColorBalanceParameters& p,
                                     const float* gamut, const float* in, float* out,
                                     std::size_t n) {
    kernels::color_balance_row<WideLanes>(p, gamut, in, out, n);
}
PALOMIR_AVX2 void color_balance_avx2(const kernels::shared::ColorBalanceParameters& p,
                                     const float* gamut, const float* in, float* out,
                                     std::size_t n) {
    kernels::color_balance_row(p, gamut, in, out, n);
}
void color_balance_baseline(const kernels::shared::ColorBalanceParameters& p, const float* gamut,
                            const float* in, float* out, std::size_t n) {
    kernels::color_balance_row(p, gamut, in, out, n);
}

#undef PALOMIR_WIDE
#undef PALOMIR_AVX2

}  // namespace palomir::operators::width_rows
