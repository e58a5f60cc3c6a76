/*
 * Instantiates the HSL row with default lanes and no target attribute, as the reference for the
 * wider builds.
 */
#include "adjustment_widths_rows.hpp"
#include "palomir/kernels/fastmath.hpp"

namespace palomir::operators::width_rows {

using kernels::fastmath::WideLanes;

void hsl_baseline(const kernels::shared::HslParameters& p, const float* tables, const float* in,
                  float* out, std::size_t n) {
    kernels::hsl_row(p, tables, in, out, n);
}

}  // namespace palomir::operators::width_rows
