/*
 * Builds the HSL row with its default lanes for AVX2; flatten pulls the kernel body into the
 * function, so that it is compiled for that target.
 */
#include "adjustment_widths_rows.hpp"
#include "palomir/kernels/fastmath.hpp"

namespace palomir::operators::width_rows {

using kernels::fastmath::WideLanes;

#define PALOMIR_AVX2 __attribute__((target("avx2"), flatten))

PALOMIR_AVX2 void hsl_avx2(const kernels::shared::HslParameters& p, const float* tables,
                           const float* in, float* out, std::size_t n) {
    kernels::hsl_row(p, tables, in, out, n);
}

#undef PALOMIR_AVX2

}  // namespace palomir::operators::width_rows
