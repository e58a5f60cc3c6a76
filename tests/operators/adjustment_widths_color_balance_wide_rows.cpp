/*
 * Instantiates the colour balance row over WideLanes for AVX-512 registers.
 */
#include "adjustment_widths_rows.hpp"
#include "palomir/kernels/fastmath.hpp"

namespace palomir::operators::width_rows {

using kernels::fastmath::WideLanes;

// Without flatten, the row template could stay a separate function built for the default target.
#define PALOMIR_WIDE __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten))

PALOMIR_WIDE void color_balance_wide(const kernels::shared::ColorBalanceParameters& p,
                                     const float* gamut, const float* in, float* out,
                                     std::size_t n) {
    kernels::color_balance_row<WideLanes>(p, gamut, in, out, n);
}

#undef PALOMIR_WIDE

}  // namespace palomir::operators::width_rows
