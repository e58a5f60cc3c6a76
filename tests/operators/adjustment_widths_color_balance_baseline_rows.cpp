/*
 * Instantiates the colour balance row with its default lanes and no target attribute, so the
 * build's own flags choose the instructions.
 */
#include "adjustment_widths_rows.hpp"
#include "palomir/kernels/fastmath.hpp"

namespace palomir::operators::width_rows {

using kernels::fastmath::WideLanes;

void color_balance_baseline(const kernels::shared::ColorBalanceParameters& p, const float* gamut,
                            const float* in, float* out, std::size_t n) {
    kernels::color_balance_row(p, gamut, in, out, n);
}

}  // namespace palomir::operators::width_rows
