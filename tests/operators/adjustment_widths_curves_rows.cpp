/*
 * Builds the curves row for AVX-512, AVX2 and the default target from one template, all taking the
 * same prepared curves.
 */
#include "adjustment_widths_rows.hpp"
#include "palomir/kernels/fastmath.hpp"

namespace palomir::operators::width_rows {

using kernels::fastmath::WideLanes;

#define PALOMIR_WIDE __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten))
// Raises only the instruction set: the AVX2 function makes the same call as the baseline one, with
// the template's default lanes.
#define PALOMIR_AVX2 __attribute__((target("avx2"), flatten))

PALOMIR_WIDE void curves_wide(const kernels::PreparedCurves& c, const float* in, float* out,
                              std::size_t n) {
    kernels::curves_row<WideLanes>(c, in, out, n);
}
PALOMIR_AVX2 void curves_avx2(const kernels::PreparedCurves& c, const float* in, float* out,
                              std::size_t n) {
    kernels::curves_row(c, in, out, n);
}
void curves_baseline(const kernels::PreparedCurves& c, const float* in, float* out, std::size_t n) {
    kernels::curves_row(c, in, out, n);
}

#undef PALOMIR_WIDE
#undef PALOMIR_AVX2

}  // namespace palomir::operators::width_rows
