/*
 * Compiles the colour balance row kernel with its default lanes and no target attribute, so the
 * build's own flags decide the instructions.
 */
#include "adjustment_rows.hpp"
#include "palomir/kernels/fastmath.hpp"

namespace palomir::operators::bench_rows {

void color_balance_baseline(const kernels::shared::ColorBalanceParameters& p, const float* gamut,
                            const float* in, float* out, std::size_t n) {
    kernels::color_balance_row(p, gamut, in, out, n);
}

}  // namespace palomir::operators::bench_rows
