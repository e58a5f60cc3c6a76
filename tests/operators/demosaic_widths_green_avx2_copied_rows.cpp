/*
 * Runs the green stage over part of one row, eight pixels at a time in AVX2 code with the stage
 * inlined whole, reading the inputs through the caller's copied rows.
 */
#include "demosaic_widths_rows.hpp"

namespace palomir::operators::demosaic_rows {

__attribute__((target("avx2"), flatten)) void eight_green_copied(const Inputs& in, std::int32_t x,
                                                                 std::int32_t y, std::int32_t count,
                                                                 kernels::rcd::SiteRows& copies,
                                                                 float* out) {
    testing::stage_sites_of<kernels::Float8, Stage::green>(in, x, y, count, copies, out);
}

}  // namespace palomir::operators::demosaic_rows
