/*
 * Runs the interior of one row through whichever stage is asked for, at sixteen or eight pixels;
 * the target attributes need matching processor support, so callers check for it first.
 */
#include "demosaic_widths_rows.hpp"

namespace palomir::operators::demosaic_rows {

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void sixteen(
    const Inputs& in, Stage stage, std::int32_t y, float* out) {
    testing::stage_row<kernels::Float16>(in, stage, y, out);
}

__attribute__((target("avx2"), flatten)) void eight(const Inputs& in, Stage stage, std::int32_t y,
                                                    float* out) {
    testing::stage_row<kernels::Float8>(in, stage, y, out);
}

}  // namespace palomir::operators::demosaic_rows
