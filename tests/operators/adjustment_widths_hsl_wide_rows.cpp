/*
 * Instantiates the HSL row over WideLanes for AVX-512; the target attribute and the lane type
 * belong together, and flatten carries the target into the kernel body.
 */
#include "adjustment_widths_rows.hpp"
#include "palomir/kernels/fastmath.hpp"

namespace palomir::operators::width_rows {

using kernels::fastmath::WideLanes;

#define PALOMIR_WIDE __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten))

PALOMIR_WIDE void hsl_wide(const kernels::shared::HslParameters& p, const float* tables,
                           const float* in, float* out, std::size_t n) {
    kernels::hsl_row<WideLanes>(p, tables, in, out, n);
}

#undef PALOMIR_WIDE

}  // namespace palomir::operators::width_rows
