/*
 * Runs the green stage sixteen pixels at a time in AVX-512 code, passing null copies so that rows
 * are picked from the planes.
 */
#include "demosaic_widths_rows.hpp"

namespace palomir::operators::demosaic_rows {

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void sixteen_green_picked(
    const Inputs& in, std::int32_t x, std::int32_t y, std::int32_t count, float* out) {
    testing::stage_sites_of<kernels::Float16, Stage::green>(in, x, y, count, nullptr, out);
}

}  // namespace palomir::operators::demosaic_rows
